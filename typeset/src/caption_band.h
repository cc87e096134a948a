#pragma once
// The caption band (typeset.h) from a laid-out caption: the masks of its
// glyphs, clipped to the picture.

#include <cstdint>
#include <string_view>
#include <vector>

#include "caption_layout.h"
#include "typeset/typeset.h"

namespace typeset {

// The shadow lies this many pixels right of and below the text.
inline constexpr int kShadowOffset = 2;

// The caption band of typeset.h, with or without fallback fonts: font
// choice and size, layout, then rasterise_caption.
CaptionBand render_caption_band(std::string_view text, int picture_width, int picture_height,
                                Fallback fallback);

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

}  // namespace typeset
