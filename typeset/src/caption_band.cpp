/*
 * Turns caption text into coverage layers for a band of picture rows, then blends those layers
 * into RGB rows. Rendering chooses a font, lays out the text, rasterises its glyphs and measures
 * the rows they touch before it allocates and fills the layers. Glyph inks are placed in picture
 * coordinates, whereas the layers count rows from the band's top. Blending only reads the finished
 * band, so picture rows may be processed in any order.
 */
#include "caption_band.h"

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <limits>

#include "font_choice.h"

namespace typeset {
namespace {

// Clips the shifted ink to the band, then starts reading at the matching ink column. An ink at
// left = -3 and 10 wide gets column_begin 0, so reading starts at its column 3 and 7 columns are
// copied.
void blit(const GlyphInk& ink, int dx, int dy, const CaptionBand& band,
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
            static_cast<std::size_t>(row - band.top) * static_cast<std::size_t>(band.width) +
            static_cast<std::size_t>(column_begin);
        for (int column = 0; column < column_end - column_begin; ++column) {
            // Taking the larger coverage keeps overlapping glyphs within 0..255 and avoids a seam
            // where they meet: 200 over 100 stays 200, where a sum would wrap.
            target[column] = std::max(target[column], source[column]);
        }
    }
}

// value / 255, rounded to nearest, for 0 <= value <= 255 * 255.
inline unsigned divide_by_255(unsigned value) {
    // Adding 128 rounds to nearest, and adding value >> 8 corrects for dividing by 256 instead of
    // 255. 382 becomes 510, then 511 >> 8 = 1; 383 becomes 511, then 512 >> 8 = 2.
    value += 128;
    return (value + (value >> 8)) >> 8;
}

// Premultiplied colour pixels laid over the band's colour layer.
void blit_colour(const GlyphInk& ink, CaptionBand& band) {
    const int row_begin = std::max(ink.top, band.top);
    const int row_end = std::min(ink.top + ink.height, band.top + band.height);
    const int column_begin = std::max(ink.left, 0);
    const int column_end = std::min(ink.left + ink.width, band.width);
    for (int row = row_begin; row < row_end; ++row) {
        for (int column = column_begin; column < column_end; ++column) {
            const std::uint8_t* source =
                ink.colour.data() +
                4 * (static_cast<std::size_t>(row - ink.top) * static_cast<std::size_t>(ink.width) +
                     static_cast<std::size_t>(column - ink.left));
            std::uint8_t* target =
                band.colour.data() + 4 * (static_cast<std::size_t>(row - band.top) *
                                              static_cast<std::size_t>(band.width) +
                                          static_cast<std::size_t>(column));
            // A premultiplied channel is at most its alpha, so source plus the kept share of the
            // target fits in a byte. The alpha channel follows the same formula: 128 over 128
            // gives 128 + 64 = 192. Later inks lie over earlier ones.
            const unsigned keep = 255u - source[3];
            for (int channel = 0; channel < 4; ++channel) {
                target[channel] = static_cast<std::uint8_t>(source[channel] +
                                                            divide_by_255(target[channel] * keep));
            }
        }
    }
}

void composite_colour_row(const std::uint8_t* colour, std::size_t width, std::uint8_t* rgb_row) {
    std::size_t x = 0;
    while (x < width) {
        // Skip bare pixels two at a time.
        if (x + 2 <= width) {
            // Eight bytes are two RGBA pixels, and memcpy reads them without any alignment demand.
            // If just one of the two is inked, the loop advances by a single pixel and the alpha
            // test below decides; the last pixel of an odd width also takes that path.
            std::uint64_t pair = 0;
            std::memcpy(&pair, colour + 4 * x, 8);
            if (pair == 0) {
                x += 2;
                continue;
            }
        }
        const std::uint8_t* source = colour + 4 * x;
        if (source[3] != 0) {
            std::uint8_t* pixel = rgb_row + 3 * x;
            const unsigned keep = 255u - source[3];
            for (int channel = 0; channel < 3; ++channel) {
                pixel[channel] = static_cast<std::uint8_t>(source[channel] +
                                                           divide_by_255(pixel[channel] * keep));
            }
        }
        ++x;
    }
}

}  // namespace

CaptionBand render_caption_band(std::string_view text, int picture_width, int picture_height) {
    return render_caption_band(text, picture_width, picture_height, Fallback::on);
}

CaptionBand render_caption_band(std::string_view text, int picture_width, int picture_height,
                                Fallback fallback) {
    ChosenFont chosen = choose_caption_font(caption_font_size(picture_width));
    // One font stack serves both layout and rasterising, because caption_inks shapes each line
    // again and places it at the position the layout computed.
    const FontStack fonts(std::move(chosen.font), fallback);
    const CaptionLayout layout = lay_out_caption(fonts, text, picture_width, picture_height);
    return rasterise_caption(fonts, layout, picture_width, picture_height);
}

std::vector<GlyphInk> caption_inks(const FontStack& fonts, const CaptionLayout& layout,
                                   int picture_width, int picture_height) {
    // Lines far off the picture are skipped without rasterising them.
    std::vector<GlyphInk> inks;
    for (const CaptionLine& line : layout.lines) {
        if (line.text.empty()) continue;
        // The sum is made in 64 bits so that a line far off the picture cannot overflow; the cast
        // back to int happens after the range tests have dropped such lines.
        const std::int64_t baseline = static_cast<std::int64_t>(line.y) + layout.ascender;
        const ShapedLine shaped = fonts.shape(line.text, layout.direction);
        const InkReach reach = fonts.ink_reach(shaped);
        // The shadow lies kShadowOffset rows below the text, so a line just above the picture may
        // still cast a shadow into it. The test at the lower edge needs no such allowance, as the
        // text is reached first there.
        if (baseline + reach.below + kShadowOffset < 0) continue;
        if (baseline - reach.above >= picture_height) continue;
        std::vector<GlyphInk> line_inks = fonts.rasterise(
            shaped, line.x, static_cast<int>(baseline), {-kShadowOffset, picture_width - 1});
        for (GlyphInk& ink : line_inks) inks.push_back(std::move(ink));
    }
    return inks;
}

CaptionBand rasterise_caption(const FontStack& fonts, const CaptionLayout& layout,
                              int picture_width, int picture_height) {
    CaptionBand band;
    band.width = std::max(picture_width, 0);
    // The height is still 0 here, so composite_caption_row leaves every row alone and never
    // touches the empty masks.
    if (picture_width <= 0 || picture_height <= 0) return band;
    const std::vector<GlyphInk> inks = caption_inks(fonts, layout, picture_width, picture_height);

    // These starting values are an inverted range: if no ink is visible, top stays above bottom
    // even after clamping, and the empty band is returned.
    int top = std::numeric_limits<int>::max();
    int bottom = std::numeric_limits<int>::min();
    bool any_colour = false;
    for (const GlyphInk& ink : inks) {
        // Text and shadow are tested apart because the shadow is shifted right. An ink at left =
        // -5 and 5 wide ends before column 0, yet with an offset of 2 its shadow still covers
        // columns 0 and 1. Only the visible parts stretch the band.
        const bool text_visible = ink.left < picture_width && ink.left + ink.width > 0;
        const bool shadow_visible =
            ink.left + kShadowOffset < picture_width && ink.left + kShadowOffset + ink.width > 0;
        if (text_visible) {
            top = std::min(top, ink.top);
            bottom = std::max(bottom, ink.top + ink.height);
            any_colour = any_colour || !ink.colour.empty();
        }
        if (shadow_visible) {
            top = std::min(top, ink.top + kShadowOffset);
            bottom = std::max(bottom, ink.top + kShadowOffset + ink.height);
        }
    }
    top = std::max(top, 0);
    bottom = std::min(bottom, picture_height);
    if (top >= bottom) return band;

    band.top = top;
    band.height = bottom - top;
    // Both factors are widened before multiplying, since a band of 60000 x 40000 would already
    // exceed a 32-bit int.
    const std::size_t size =
        static_cast<std::size_t>(band.width) * static_cast<std::size_t>(band.height);
    band.shadow.assign(size, 0);
    band.text.assign(size, 0);
    if (any_colour) band.colour.assign(4 * size, 0);
    for (const GlyphInk& ink : inks) {
        blit(ink, kShadowOffset, kShadowOffset, band, band.shadow);
        if (ink.colour.empty()) {
            blit(ink, 0, 0, band, band.text);
        } else if (any_colour) {
            // A colour glyph whose own columns are all off the picture may still cast a shadow. If
            // no other colour glyph is visible, the colour layer was never allocated and must not
            // be written.
            blit_colour(ink, band);
        }
    }
    return band;
}

void composite_caption_row(const CaptionBand& band, int y, std::uint8_t* rgb_row) {
    if (y < band.top || y >= band.top + band.height) return;
    const std::size_t width = static_cast<std::size_t>(band.width);
    const std::size_t offset = static_cast<std::size_t>(y - band.top) * width;
    const std::uint8_t* shadow = band.shadow.data() + offset;
    const std::uint8_t* text = band.text.data() + offset;

    std::size_t x = 0;
    while (x < width) {
        // Most of a band row is bare picture: skip it eight pixels at a time.
        if (x + 8 <= width) {
            std::uint64_t s = 0;
            std::uint64_t t = 0;
            std::memcpy(&s, shadow + x, 8);
            std::memcpy(&t, text + x, 8);
            if ((s | t) == 0) {
                x += 8;
                continue;
            }
        }
        const unsigned s = shadow[x];
        const unsigned t = text[x];
        if ((s | t) != 0) {
            std::uint8_t* pixel = rgb_row + 3 * x;
            for (int channel = 0; channel < 3; ++channel) {
                // With pixel 200, shadow 128 and text 64, the shadow step gives 200 * 127 / 255 =
                // 100, and the text step adds 155 * 64 / 255 = 39, for 139. The added part is at
                // most 255 - c, so the result fits in a byte.
                unsigned c = divide_by_255(pixel[channel] * (255u - s));
                c += divide_by_255((255u - c) * t);
                pixel[channel] = static_cast<std::uint8_t>(c);
            }
        }
        ++x;
    }
    // Colour glyphs leave the text mask untouched, so pixels skipped as bare above may still hold
    // colour; the whole row is therefore walked again. The offset counts pixels, hence the factor
    // 4 for RGBA.
    if (!band.colour.empty()) composite_colour_row(band.colour.data() + 4 * offset, width, rgb_row);
}

}  // namespace typeset
