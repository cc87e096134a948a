#include "render/built_in_font.h"

namespace render {
namespace {

// The bytes of the font file, generated at configure time.
constexpr unsigned char kFontBytes[] = {
#include "built_in_font_bytes.inc"
};

}  // namespace

std::span<const unsigned char> built_in_font_data() {
    return kFontBytes;
}

}  // namespace render
