#pragma once
// Anti-aliased coverage of shaped text, glyph by glyph.

#include <cstdint>
#include <limits>
#include <string_view>
#include <vector>

#include "caption_font_impl.h"

namespace render {

// One glyph's coverage bitmap (0..255) and where its top-left pixel lies.
struct GlyphInk {
    int left = 0;
    int top = 0;
    int width = 0;
    int height = 0;
    std::vector<std::uint8_t> coverage;  // width * height, row-major
};

// Columns [first, last] in which ink is wanted.
struct ColumnRange {
    std::int64_t first = std::numeric_limits<std::int64_t>::min() / 2;
    std::int64_t last = std::numeric_limits<std::int64_t>::max() / 2;
};

// Shapes `text` and rasterises every glyph that has ink, with the pen
// starting at column `pen_x` on row `baseline`. Glyphs keep their fractional
// positions. A glyph that fails to load is left out, and so is one that
// cannot reach `columns`, so an endless word costs no more than the picture
// is wide.
std::vector<GlyphInk> rasterise_text(const CaptionFont::Impl& font, std::string_view text,
                                     int pen_x, int baseline, ColumnRange columns = {});

}  // namespace render
