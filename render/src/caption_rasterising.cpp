/*
 * Draws a laid-out caption into two coverage masks, one for the text and one for its shadow, which
 * cover the full picture width but only the rows that hold ink. Lines that cannot reach the
 * picture are dropped first, the remaining glyphs are rasterised, and their visible extent fixes
 * the band's top and height. Only then are the masks allocated and every glyph blitted twice, once
 * shifted for the shadow.
 */
#include "render/caption_rasterising.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <limits>

#include "caption_font_impl.h"
#include "glyph_rasterising.h"

namespace render {
namespace {

constexpr int kShadowOffset = 2;  // right and down

struct InkBounds {
    int above = 0;  // rows of ink the font may have above the baseline
    int below = 0;  // and below it
};

// A safe bound from the font's bounding box, to skip lines far off the
// picture without rasterising them.
InkBounds font_ink_bounds(const CaptionFont::Impl& font) {
    // y_scale is a 16.16 factor from font units to 64ths of a pixel, hence the two divisions. At a
    // scale of 0.02, a yMax of 2000 gives 40 + 2 = 42 rows above the baseline.
    const FT_Face face = font.face;
    const double scale = static_cast<double>(face->size->metrics.y_scale) / 65536.0 / 64.0;
    return {static_cast<int>(std::ceil(static_cast<double>(face->bbox.yMax) * scale)) + 2,
            static_cast<int>(std::ceil(-static_cast<double>(face->bbox.yMin) * scale)) + 2};
}

// Clips the shifted glyph to the band, so the copy loop needs no bounds checks. The glyph's left
// and top may be negative; column_begin - left then skips its hidden columns.
void blit(const GlyphInk& ink, int dx, int dy, int band_top, const CaptionBand& band,
          std::vector<std::uint8_t>& mask) {
    const int left = ink.left + dx;
    const int top = ink.top + dy;
    const int row_begin = std::max(top, band.top);
    const int row_end = std::min(top + ink.height, band.top + band.height);
    const int column_begin = std::max(left, 0);
    const int column_end = std::min(left + ink.width, band.width);
    if (row_begin >= row_end || column_begin >= column_end) return;
    for (int row = row_begin; row < row_end; ++row) {
        const std::uint8_t* source =
            ink.coverage.data() +
            static_cast<std::size_t>(row - top) * static_cast<std::size_t>(ink.width) +
            static_cast<std::size_t>(column_begin - left);
        std::uint8_t* target =
            mask.data() +
            static_cast<std::size_t>(row - band_top) * static_cast<std::size_t>(band.width) +
            static_cast<std::size_t>(column_begin);
        for (int column = 0; column < column_end - column_begin; ++column) {
            // Keeps the larger coverage where glyphs overlap: 200 over 100 stays 200, while a sum
            // could pass 255 and wrap.
            target[column] = std::max(target[column], source[column]);
        }
    }
}

}  // namespace

CaptionBand rasterise_caption(const CaptionFont& font, const CaptionLayout& layout,
                              int picture_width, int picture_height) {
    CaptionBand band;
    band.width = std::max(picture_width, 0);
    if (picture_width <= 0 || picture_height <= 0) return band;

    const InkBounds bounds = font_ink_bounds(font.impl());
    std::vector<GlyphInk> inks;
    for (const CaptionLine& line : layout.lines) {
        if (line.text.empty()) continue;
        // Added in 64 bits so that a line placed very far away cannot overflow before the two
        // range tests below discard it.
        const std::int64_t baseline = static_cast<std::int64_t>(line.y) + layout.ascender;
        if (baseline + bounds.below + kShadowOffset < 0) continue;
        if (baseline - bounds.above >= picture_height) continue;
        // The column range begins at -kShadowOffset because ink at column -2 still casts its
        // shadow into column 0.
        std::vector<GlyphInk> line_inks =
            rasterise_text(font.impl(), line.text, line.x, static_cast<int>(baseline),
                           {-kShadowOffset, picture_width - 1});
        for (GlyphInk& ink : line_inks) inks.push_back(std::move(ink));
    }

    int top = std::numeric_limits<int>::max();
    int bottom = std::numeric_limits<int>::min();
    for (const GlyphInk& ink : inks) {
        // Text and shadow are tested apart, since a glyph just left of the picture can show only
        // its shadow and should then add only the shadow's rows.
        const bool text_visible = ink.left < picture_width && ink.left + ink.width > 0;
        const bool shadow_visible =
            ink.left + kShadowOffset < picture_width && ink.left + kShadowOffset + ink.width > 0;
        if (text_visible) {
            top = std::min(top, ink.top);
            bottom = std::max(bottom, ink.top + ink.height);
        }
        if (shadow_visible) {
            top = std::min(top, ink.top + kShadowOffset);
            bottom = std::max(bottom, ink.top + kShadowOffset + ink.height);
        }
    }
    top = std::max(top, 0);
    bottom = std::min(bottom, picture_height);
    // Also taken when no ink was visible, as top and bottom then still hold their opposite
    // extremes.
    if (top >= bottom) return band;

    band.top = top;
    band.height = bottom - top;
    const std::size_t size =
        static_cast<std::size_t>(band.width) * static_cast<std::size_t>(band.height);
    band.shadow.assign(size, 0);
    band.text.assign(size, 0);
    for (const GlyphInk& ink : inks) {
        blit(ink, kShadowOffset, kShadowOffset, band.top, band, band.shadow);
        blit(ink, 0, 0, band.top, band, band.text);
    }
    return band;
}

}  // namespace render
