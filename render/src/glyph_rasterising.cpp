/*
 * Turns text into one coverage bitmap per visible glyph, placed in picture pixels. rasterise_text
 * shapes the text, skips glyphs whose farthest possible ink misses the wanted columns, and has
 * FreeType render the rest after shifting each outline by its subpixel remainder. The face's glyph
 * slot is reused by each load, so a bitmap is copied out before the next glyph.
 */
#include "glyph_rasterising.h"

#include FT_OUTLINE_H

#include <cmath>
#include <cstring>

#include "text_shaping.h"

namespace render {
namespace {

struct SplitPosition {
    std::int64_t whole;  // pixels
    FT_Pos fraction;     // 0..63, in 1/64 pixel
};

// Rounds down, also below zero, so that the fraction is never negative: -70 gives whole -2 and
// fraction 58, as -2 * 64 + 58 = -70.
SplitPosition split(std::int64_t position) {
    const std::int64_t whole = position >= 0 ? position / 64 : -((-position + 63) / 64);
    return {whole, static_cast<FT_Pos>(position - whole * 64)};
}

// How far any glyph's ink may reach left and right of its origin, in whole
// pixels, from the font's bounding box (with a pixel to spare).
struct HorizontalReach {
    std::int64_t left;
    std::int64_t right;
};

HorizontalReach horizontal_reach(FT_Face face) {
    // x_scale is a 16.16 factor from font units to 1/64 pixel, hence both divisions. With x_scale
    // 65536, an xMax of 1000 is 15.625 pixels and gives 16 + 1 = 17.
    const double scale = static_cast<double>(face->size->metrics.x_scale) / 65536.0 / 64.0;
    return {static_cast<std::int64_t>(std::ceil(-static_cast<double>(face->bbox.xMin) * scale)) + 1,
            static_cast<std::int64_t>(std::ceil(static_cast<double>(face->bbox.xMax) * scale)) + 1};
}

}  // namespace

std::vector<GlyphInk> rasterise_text(const CaptionFont::Impl& font, std::string_view text,
                                     int pen_x, int baseline, ColumnRange columns) {
    const ShapedText shaped = shape_text(font.shaper, text);
    std::vector<GlyphInk> inks;
    FT_Face face = font.face;
    const HorizontalReach reach = horizontal_reach(face);
    for (const ShapedGlyph& glyph : shaped.glyphs) {
        const std::int64_t origin = pen_x + glyph.x / 64;
        // Tested before the costly loading and rendering. The division above drops less than a
        // pixel, which the spare pixel in `reach` absorbs.
        if (origin + reach.right < columns.first || origin - reach.left > columns.last) continue;
        if (FT_Load_Glyph(face, glyph.glyph_index, FT_LOAD_NO_HINTING | FT_LOAD_NO_BITMAP) != 0) {
            continue;
        }
        if (face->glyph->format != FT_GLYPH_FORMAT_OUTLINE) continue;
        const SplitPosition x = split(static_cast<std::int64_t>(pen_x) * 64 + glyph.x);
        const SplitPosition y = split(static_cast<std::int64_t>(baseline) * 64 + glyph.y);
        // FreeType's y axis points up, the picture's down.
        FT_Outline_Translate(&face->glyph->outline, x.fraction, -y.fraction);
        if (FT_Render_Glyph(face->glyph, FT_RENDER_MODE_NORMAL) != 0) continue;

        const FT_Bitmap& bitmap = face->glyph->bitmap;
        if (bitmap.width == 0 || bitmap.rows == 0) continue;
        GlyphInk ink;
        ink.left = static_cast<int>(x.whole + face->glyph->bitmap_left);
        ink.top = static_cast<int>(y.whole - face->glyph->bitmap_top);
        ink.width = static_cast<int>(bitmap.width);
        ink.height = static_cast<int>(bitmap.rows);
        ink.coverage.resize(static_cast<std::size_t>(ink.width) * bitmap.rows);
        for (unsigned int row = 0; row < bitmap.rows; ++row) {
            // With a negative pitch the buffer starts at the bottom row, so rows are counted from
            // the end to keep coverage top-down. Rows are copied singly because the pitch may
            // exceed the width.
            const unsigned char* source =
                bitmap.pitch >= 0
                    ? bitmap.buffer + static_cast<std::ptrdiff_t>(row) * bitmap.pitch
                    : bitmap.buffer +
                          static_cast<std::ptrdiff_t>(bitmap.rows - 1 - row) * -bitmap.pitch;
            std::memcpy(ink.coverage.data() + static_cast<std::size_t>(row) * bitmap.width, source,
                        bitmap.width);
        }
        inks.push_back(std::move(ink));
    }
    return inks;
}

}  // namespace render
