#include "jpeg_error.h"

#include <cstdlib>
#include <type_traits>

namespace render {

// libjpeg hands back the jpeg_error_mgr, the first member.
static_assert(std::is_standard_layout_v<JpegErrorManager>);

JpegErrorManager::JpegErrorManager(jpeg_common_struct& object) {
    object.err = jpeg_std_error(&manager_);
    manager_.error_exit = &JpegErrorManager::on_error_exit;
    manager_.emit_message = &JpegErrorManager::on_emit_message;
}

void JpegErrorManager::on_error_exit(j_common_ptr object) {
    reinterpret_cast<JpegErrorManager*>(object->err)->fail(object);
}

void JpegErrorManager::on_emit_message(j_common_ptr object, int level) {
    if (level < 0) reinterpret_cast<JpegErrorManager*>(object->err)->fail(object);
}

void JpegErrorManager::fail(j_common_ptr object) {
    // A failure outside `guarded` has no frame to return to.
    if (!armed_) std::abort();
    manager_.format_message(object, message_);
    std::longjmp(jump_, 1);
}

}  // namespace render
