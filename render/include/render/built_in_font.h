#pragma once
// The font compiled into the program, so a caption can always be drawn.

#include <span>

namespace render {

std::span<const unsigned char> built_in_font_data();

}  // namespace render
