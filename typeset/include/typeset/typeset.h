#pragma once
// The typeset library: the caption as it is drawn onto a picture. The text
// is wrapped to the picture's width, centred near its lower edge and drawn
// white over a black shadow, in the first caption font that loads (a
// built-in one where none does), with fallback fonts for the characters it
// lacks. Two uses: the caption band, blended into the rows of a full
// picture as they stream past (the burn-in), and the caption on a
// scaled-down copy (the window's preview).

#include <cstddef>
#include <cstdint>
#include <string_view>
#include <vector>

namespace typeset {

// The caption as it lies on the picture: coverage masks of the black shadow
// and of the white text for the band of rows the caption touches, and the
// colours of colour glyphs (emoji) when it has any. Rendered once per
// picture, then blended into each row.
struct CaptionBand {
    int top = 0;     // first picture row of the band
    int width = 0;   // picture width; every mask row holds this many bytes
    int height = 0;  // rows in the band, all inside the picture (0: nothing to draw)
    std::vector<std::uint8_t> shadow;  // coverage 0..255, row-major, width * height
    std::vector<std::uint8_t> text;    // coverage 0..255, row-major, width * height
    // Empty without colour glyphs; else premultiplied RGBA, 4 * width * height.
    std::vector<std::uint8_t> colour;
};

// The caption band of `text` for an upright picture of the given size.
// Throws std::exception (out of memory, a caption too long for the picture
// or for the text engines) where the burn-in must fail.
CaptionBand render_caption_band(std::string_view text, int picture_width, int picture_height);

// Blends picture row `y` (packed RGB, 3 * band.width bytes): towards black by
// the shadow coverage, then towards white by the text coverage, then the
// colour glyphs over that. Rows outside the band stay as they are.
void composite_caption_row(const CaptionBand& band, int y, std::uint8_t* rgb_row);

// A picture in memory: `height` rows of `width` packed RGB pixels, each row
// `stride` bytes after the one above.
struct RgbPicture {
    std::uint8_t* pixels = nullptr;
    int width = 0;
    int height = 0;
    std::size_t stride = 0;
};

// Draws `text` onto `preview`, a scaled-down copy of an upright picture of
// `full_width` x `full_height` pixels, as the band would lie on the full
// picture: the same font and size, the same lines wrapped for the full
// width, the same places; each preview pixel takes the caption's average
// cover of the full pixels it stands for. The work grows with the caption's
// glyphs, not with the full picture, so it can follow typing. Draws nothing
// where either size is empty, or where the caption cannot be laid out.
// Never throws.
void draw_caption_preview(std::string_view text, int full_width, int full_height,
                          const RgbPicture& preview);

}  // namespace typeset
