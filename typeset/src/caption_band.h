#pragma once
// The caption as it lies on the picture: coverage masks of the black shadow
// and of the white text for the band of rows the caption touches, and the
// colours of colour glyphs (emoji) when it has any. Rendered once per
// picture, then blended into each decoded row as it streams past.

#include <cstdint>
#include <string_view>
#include <vector>

#include "text/caption_layout.h"

namespace render {

// The shadow lies this many pixels right of and below the text.
inline constexpr int kShadowOffset = 2;

struct CaptionBand {
    int top = 0;     // first picture row of the band
    int width = 0;   // picture width; every mask row holds this many bytes
    int height = 0;  // rows in the band, all inside the picture (0: nothing to draw)
    std::vector<std::uint8_t> shadow;  // coverage 0..255, row-major, width * height
    std::vector<std::uint8_t> text;    // coverage 0..255, row-major, width * height
    // Empty without colour glyphs; else premultiplied RGBA, 4 * width * height.
    std::vector<std::uint8_t> colour;
};

// The caption band for a picture of the given size: font choice and size,
// layout, then rasterise_caption.
CaptionBand render_caption_band(std::string_view text, int picture_width, int picture_height,
                                Fallback fallback = Fallback::on);

// The shadow (offset 2 right, 2 down) of every glyph, the coverage of the
// glyphs drawn white and the colours of colour glyphs, clipped to the
// picture; the band spans exactly the rows with ink.
CaptionBand rasterise_caption(const FontStack& fonts, const CaptionLayout& layout,
                              int picture_width, int picture_height);

// The ink of the glyphs of every line that can reach the picture, placed in
// picture pixels as drawn in white; each one's shadow lies kShadowOffset
// pixels right and down. Glyph parts beyond the side edges are left out.
std::vector<GlyphInk> caption_inks(const FontStack& fonts, const CaptionLayout& layout,
                                   int picture_width, int picture_height);

// Blends picture row `y` (packed RGB, 3 * band.width bytes): towards black by
// the shadow coverage, then towards white by the text coverage, then the
// colour glyphs over that. Rows outside the band stay as they are.
void composite_caption_row(const CaptionBand& band, int y, std::uint8_t* rgb_row);

}  // namespace render
