#include "jpeg_error.h"

#include <cstdlib>

namespace render {

JpegErrorManager::JpegErrorManager(jpeg_common_struct& object) {
    object.err = jpeg_std_error(&manager_);
    object.client_data = this;
    manager_.error_exit = &JpegErrorManager::on_error_exit;
    manager_.emit_message = &JpegErrorManager::on_emit_message;
}

void JpegErrorManager::on_error_exit(j_common_ptr object) {
    static_cast<JpegErrorManager*>(object->client_data)->fail(object);
}

void JpegErrorManager::on_emit_message(j_common_ptr object, int level) {
    if (level < 0) static_cast<JpegErrorManager*>(object->client_data)->fail(object);
}

void JpegErrorManager::fail(j_common_ptr object) {
    // A failure outside `guarded` has no frame to return to.
    if (!armed_) std::abort();
    manager_.format_message(object, message_);
    std::longjmp(jump_, 1);
}

}  // namespace render
