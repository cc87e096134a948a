#include "caption_layout.h"

#include <cmath>
#include <cstdint>
#include <limits>
#include <stdexcept>

#include "base/text.h"

namespace typeset {
namespace {

constexpr int kSideMargins = 40;   // both sides together
constexpr int kBottomMargin = 25;  // below the last line
constexpr int kLineGap = 3;        // added to the ink depth of "Ag"

// Line and paragraph breaks, tabs and other control characters would show
// as boxes or as nothing at all; a photographer expects them to read as a
// word break, so each becomes one blank (U+0000..U+001F, U+007F..U+009F,
// U+2028, U+2029).
std::string blank_out_control_characters(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    for (std::size_t i = 0; i < text.size(); ++i) {
        const auto byte = static_cast<unsigned char>(text[i]);
        const auto next = [&](std::size_t k) {
            return i + k < text.size() ? static_cast<unsigned char>(text[i + k]) : 0u;
        };
        if (byte < 0x20 || byte == 0x7F) {
            out.push_back(' ');
        } else if (byte == 0xC2 && next(1) >= 0x80 && next(1) <= 0x9F) {
            out.push_back(' ');
            i += 1;
        } else if (byte == 0xE2 && next(1) == 0x80 && (next(2) == 0xA8 || next(2) == 0xA9)) {
            out.push_back(' ');
            i += 2;
        } else {
            out.push_back(static_cast<char>(byte));
        }
    }
    return out;
}

int to_int(std::int64_t value) {
    if (value < std::numeric_limits<int>::min() || value > std::numeric_limits<int>::max()) {
        throw std::overflow_error("caption too long for the picture");
    }
    return static_cast<int>(value);
}

}  // namespace

CaptionLayout lay_out_caption(const FontStack& fonts, std::string_view text, int picture_width,
                              int picture_height) {
    const std::string cleaned = blank_out_control_characters(text);
    CaptionLayout layout;
    if (fonts.fallback() == Fallback::on) layout.direction = paragraph_direction(cleaned);
    const auto measure = [&fonts, &layout](std::string_view piece) {
        return fonts.advance(piece, layout.direction);
    };
    std::vector<std::string> lines = wrap_words(cleaned, picture_width - kSideMargins, measure);

    const CaptionFont& font = fonts.primary();
    layout.ascender = font.ascender();
    layout.line_height = layout.ascender + font.ink_bottom("Ag") + kLineGap;

    const auto count = static_cast<std::int64_t>(lines.size());
    std::int64_t y = picture_height - count * layout.line_height - kBottomMargin;
    layout.lines.reserve(lines.size());
    for (std::string& line : lines) {
        CaptionLine placed;
        placed.advance = measure(line);
        placed.x = to_int(static_cast<std::int64_t>(
            std::floor((static_cast<double>(picture_width) - placed.advance) / 2.0)));
        placed.y = to_int(y);
        placed.text = std::move(line);
        layout.lines.push_back(std::move(placed));
        y += layout.line_height;
    }
    return layout;
}

}  // namespace typeset
