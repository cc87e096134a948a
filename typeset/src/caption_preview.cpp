// The caption on a scaled-down picture, for a preview before the burn-in:
// laid out and rasterised at the full picture's size, glyph by glyph, and
// each glyph's cover averaged into the preview pixels it falls on. No mask
// as wide as the full picture is made.

#include <algorithm>
#include <cstdint>
#include <exception>
#include <vector>

#include "caption_band.h"
#include "caption_layout.h"
#include "font_choice.h"
#include "font_stack.h"
#include "typeset/typeset.h"

namespace typeset {
namespace {

// Which preview row or column each full row or column falls on, and how
// many full ones fall on each preview one.
struct AxisScale {
    int full = 0;
    int shown = 0;
    std::vector<int> count;  // full pixels per preview pixel

    AxisScale(int full_size, int shown_size)
        : full(full_size), shown(shown_size), count(static_cast<std::size_t>(shown_size), 0) {
        for (int i = 0; i < full; ++i) ++count[static_cast<std::size_t>(at(i))];
    }
    int at(int i) const { return static_cast<int>(static_cast<std::int64_t>(i) * shown / full); }
};

// Sums of cover (0..255 each) per preview pixel of the rows the caption
// touches; colour sums are premultiplied RGBA.
struct CoverSums {
    int top = 0;
    int rows = 0;
    int width = 0;
    std::vector<std::uint32_t> shadow;
    std::vector<std::uint32_t> text;
    std::vector<std::uint32_t> colour;  // 4 per pixel, empty without colour glyphs

    std::size_t index(int x, int y) const {
        return static_cast<std::size_t>(y - top) * static_cast<std::size_t>(width) +
               static_cast<std::size_t>(x);
    }
};

void add_ink(const GlyphInk& ink, int offset, bool as_shadow, const AxisScale& across,
             const AxisScale& down, CoverSums& sums) {
    for (int row = 0; row < ink.height; ++row) {
        const int y = ink.top + offset + row;
        if (y < 0 || y >= down.full) continue;
        const int shown_y = down.at(y);
        for (int column = 0; column < ink.width; ++column) {
            const int x = ink.left + offset + column;
            if (x < 0 || x >= across.full) continue;
            const std::size_t pixel =
                static_cast<std::size_t>(row) * static_cast<std::size_t>(ink.width) +
                static_cast<std::size_t>(column);
            const std::size_t target = sums.index(across.at(x), shown_y);
            if (as_shadow) {
                sums.shadow[target] += ink.coverage[pixel];
            } else if (ink.colour.empty()) {
                sums.text[target] += ink.coverage[pixel];
            } else {
                for (std::size_t channel = 0; channel < 4; ++channel) {
                    sums.colour[4 * target + channel] += ink.colour[4 * pixel + channel];
                }
            }
        }
    }
}

std::uint8_t average(std::uint32_t sum, std::uint32_t count) {
    return static_cast<std::uint8_t>(std::min<std::uint32_t>((sum + count / 2) / count, 255));
}

unsigned divide_by_255(unsigned value) {
    value += 128;
    return (value + (value >> 8)) >> 8;
}

// The blend of composite_caption_row, with averaged cover.
void blend(const CoverSums& sums, const AxisScale& across, const AxisScale& down,
           const RgbPicture& preview) {
    for (int y = sums.top; y < sums.top + sums.rows; ++y) {
        std::uint8_t* row = preview.pixels + static_cast<std::size_t>(y) * preview.stride;
        for (int x = 0; x < sums.width; ++x) {
            const std::uint32_t count =
                static_cast<std::uint32_t>(across.count[static_cast<std::size_t>(x)] *
                                           down.count[static_cast<std::size_t>(y)]);
            if (count == 0) continue;
            const std::size_t at = sums.index(x, y);
            const unsigned s = average(sums.shadow[at], count);
            const unsigned t = average(sums.text[at], count);
            std::uint8_t* pixel = row + 3 * static_cast<std::size_t>(x);
            if ((s | t) != 0) {
                for (int channel = 0; channel < 3; ++channel) {
                    unsigned c = divide_by_255(pixel[channel] * (255u - s));
                    c += divide_by_255((255u - c) * t);
                    pixel[channel] = static_cast<std::uint8_t>(c);
                }
            }
            if (sums.colour.empty()) continue;
            const unsigned alpha = average(sums.colour[4 * at + 3], count);
            if (alpha == 0) continue;
            for (std::size_t channel = 0; channel < 3; ++channel) {
                const unsigned c = average(sums.colour[4 * at + channel], count);
                pixel[channel] = static_cast<std::uint8_t>(
                    std::min(255u, c + divide_by_255(pixel[channel] * (255u - alpha))));
            }
        }
    }
}

}  // namespace

void draw_caption_preview(std::string_view text, int full_width, int full_height,
                          const RgbPicture& preview) {
    if (full_width <= 0 || full_height <= 0 || preview.width <= 0 || preview.height <= 0 ||
        preview.pixels == nullptr) {
        return;
    }
    try {
        ChosenFont chosen = choose_caption_font(caption_font_size(full_width));
        const FontStack fonts(std::move(chosen.font));
        const CaptionLayout layout = lay_out_caption(fonts, text, full_width, full_height);
        const std::vector<GlyphInk> inks = caption_inks(fonts, layout, full_width, full_height);
        if (inks.empty()) return;

        const AxisScale across(full_width, preview.width);
        const AxisScale down(full_height, preview.height);
        int top = full_height;
        int bottom = 0;
        bool any_colour = false;
        for (const GlyphInk& ink : inks) {
            top = std::min(top, ink.top);
            bottom = std::max(bottom, ink.top + kShadowOffset + ink.height);
            any_colour = any_colour || !ink.colour.empty();
        }
        top = std::clamp(top, 0, full_height - 1);
        bottom = std::clamp(bottom, top + 1, full_height);
        CoverSums sums;
        sums.top = down.at(top);
        sums.rows = down.at(bottom - 1) - sums.top + 1;
        sums.width = preview.width;
        const std::size_t size =
            static_cast<std::size_t>(sums.rows) * static_cast<std::size_t>(sums.width);
        sums.shadow.assign(size, 0);
        sums.text.assign(size, 0);
        if (any_colour) sums.colour.assign(4 * size, 0);
        for (const GlyphInk& ink : inks) {
            add_ink(ink, kShadowOffset, true, across, down, sums);
            add_ink(ink, 0, false, across, down, sums);
        }
        blend(sums, across, down, preview);
    } catch (const std::exception&) {
        // Out of memory for an absurd caption: the preview stays without it.
    }
}

}  // namespace typeset
