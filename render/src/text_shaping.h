#pragma once
// HarfBuzz shaping of one line of text.

#include <hb.h>

#include <cstdint>
#include <string_view>
#include <vector>

namespace render {

// Positions are in 1/64 pixel, relative to the pen at the start of the text;
// y grows downwards.
struct ShapedGlyph {
    std::uint32_t glyph_index = 0;
    std::int64_t x = 0;
    std::int64_t y = 0;
};

struct ShapedText {
    std::vector<ShapedGlyph> glyphs;  // in visual order, left to right
    std::int64_t advance = 0;         // sum of the x advances
};

ShapedText shape_text(hb_font_t* font, std::string_view utf8);

}  // namespace render
