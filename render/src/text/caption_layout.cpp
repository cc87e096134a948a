#include "text/caption_layout.h"

#include <cmath>
#include <cstdint>
#include <limits>
#include <stdexcept>

#include "base/text.h"

namespace render {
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

std::vector<std::string> wrap_words(std::string_view text, int max_width,
                                    const AdvanceMeasure& measure) {
    // Measuring every candidate line whole costs the square of the text on a
    // line that keeps growing (thousands of zero-width words). So each word
    // is measured once and a line is filled on the sum of its words' and
    // blanks' widths. Shaping a word inside a line can make the sum miss
    // (kerning at the blank; a script guessed from the line's first word, so
    // that marks gain or lose a dotted circle and Arabic letters their
    // joining forms), so the sums are checked against whole measures: a
    // candidate whose sum comes near the limit is measured whole, and so is a
    // line filled on sums alone before it is closed. A line that turns out
    // too wide is cut before its first word that did not fit, found by
    // bisection (a longer candidate never measures narrower), and the words
    // after the cut are laid out again. Whole measures and words laid out
    // again draw on a budget of a few times the text, which keeps the work
    // linear whatever the text; past it the sums decide alone.
    const double limit = max_width;
    const double blank = measure(" ");
    std::size_t budget = 4 * text.size() + 65536;
    const auto measure_whole = [&](std::string_view candidate) -> std::optional<double> {
        if (candidate.size() > budget) return std::nullopt;
        budget -= candidate.size();
        return measure(candidate);
    };

    // A word taken on the sum: where it starts in the text, and the size of
    // the line before and after it.
    struct Taken {
        std::size_t word_start;
        std::size_t line_before;
        std::size_t line_after;
    };

    std::vector<std::string> lines;
    std::string current;       // the line as the rule builds it
    bool has_text = false;     // whether it holds more than white space
    bool as_opened = false;    // still the word that opened it, white space and all
    double width = 0;          // of `current` without leading white space
    double opening_core = 0;   // width of the opening word without white space
    std::vector<Taken> taken;  // since `current` was last measured whole

    // Closes the current line (even when empty); `word` opens the next one.
    const auto close_line = [&](std::string_view word, std::string_view core, double core_width) {
        lines.push_back(std::move(current));
        current.assign(word);
        has_text = !core.empty();
        as_opened = true;
        opening_core = width = core_width;
        const auto core_end = std::size_t(core.data() + core.size() - word.data());
        if (has_text && core_end < word.size()) width += measure(word.substr(core_end));
        taken.clear();
    };
    // Which of the words taken on the sum is the first that did not fit, when
    // the line has grown too wide and the budget allows laying out again the
    // text from that word up to `reached`.
    const auto first_misfit = [&](std::size_t reached) -> std::optional<std::size_t> {
        if (taken.empty()) return std::nullopt;
        const std::optional<double> whole = measure_whole(current);
        if (!whole || !(*whole > limit)) {
            width = whole.value_or(width);
            taken.clear();
            return std::nullopt;
        }
        std::size_t low = 0;
        std::size_t high = taken.size() - 1;
        while (low < high) {
            const std::size_t middle = low + (high - low) / 2;
            const auto part =
                measure_whole(std::string_view(current).substr(0, taken[middle].line_after));
            if (!part) break;
            if (*part > limit) {
                high = middle;
            } else {
                low = middle + 1;
            }
        }
        const std::size_t again = reached - taken[high].word_start;
        if (again > budget) {
            taken.clear();
            return std::nullopt;
        }
        budget -= again;
        return high;
    };

    std::size_t start = 0;
    bool opens_line = false;  // the word at `start` opens a line
    while (true) {
        const std::size_t blank_at = text.find(' ', start);
        const std::size_t end = blank_at == std::string_view::npos ? text.size() : blank_at;
        const std::string_view word = text.substr(start, end - start);
        // The candidate is trim(current + " " + word).
        const std::string_view core = base::trim_white_space(word);
        std::optional<std::size_t> misfit;
        if (opens_line) {
            close_line(word, core, core.empty() ? 0 : measure(core));
            opens_line = false;
        } else if (!has_text) {
            // White space alone before the word: the candidate is its core.
            const double core_width = measure(core);
            if (core_width > limit) {
                close_line(word, core, core_width);
            } else {
                current.assign(core);
                has_text = !core.empty();
                as_opened = false;
                width = core_width;
            }
        } else if (core.empty()) {
            // White space alone after the line: the candidate is the line
            // trimmed, which is the line itself once a word has joined it.
            if (as_opened) {
                const std::string_view trimmed = base::trim_white_space(current);
                if (opening_core > limit) {
                    close_line(word, core, 0);
                } else {
                    const auto from = std::size_t(trimmed.data() - current.data());
                    current.resize(from + trimmed.size());
                    current.erase(0, from);
                    as_opened = false;
                    width = opening_core;
                }
            }
        } else {
            const std::string_view leading = word.substr(0, std::size_t(core.data() - word.data()));
            const double core_width = measure(core);
            const double joined = (leading.empty() ? 0 : measure(leading)) + core_width;
            const double estimate = width + blank + joined;
            // Kerning at the blank and the like: near enough to measure whole at once.
            const double near = (std::abs(blank) + std::abs(joined)) / 4 + 1;
            const std::size_t before = current.size();
            current.append(" ").append(leading).append(core);
            const std::string_view candidate = base::trim_white_space(current);
            const bool front_trimmed = candidate.data() == current.data();
            if (front_trimmed && estimate + near <= limit) {
                taken.push_back({start, before, current.size()});
                as_opened = false;
                width = estimate;
            } else {
                const std::optional<double> whole = measure_whole(candidate);
                if (whole ? !(*whole > limit) : !(estimate > limit)) {
                    current.erase(0, std::size_t(candidate.data() - current.data()));
                    as_opened = false;
                    width = whole.value_or(estimate);
                    taken.clear();
                } else {
                    current.resize(before);
                    misfit = first_misfit(end);
                    if (!misfit) close_line(word, core, core_width);
                }
            }
        }
        if (!misfit && blank_at == std::string_view::npos) misfit = first_misfit(end);
        if (misfit) {
            const Taken cut = taken[*misfit];
            current.resize(cut.line_before);
            taken.clear();
            start = cut.word_start;
            opens_line = true;
            continue;
        }
        if (blank_at == std::string_view::npos) break;
        start = blank_at + 1;
    }
    if (!current.empty()) lines.push_back(current);
    return lines;
}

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

}  // namespace render
