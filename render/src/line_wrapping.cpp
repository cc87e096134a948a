/*
 * Breaks text greedily at blanks: each word joins the current line if the trimmed result measures
 * at most `max_width`, and otherwise opens the next line. A word that is too wide by itself is not
 * split.
 */
#include "render/line_wrapping.h"

#include "base/text.h"

namespace render {

std::vector<std::string> wrap_words(std::string_view text, int max_width,
                                    const AdvanceMeasure& measure) {
    std::vector<std::string> lines;
    std::string current;
    std::string joined;
    std::size_t start = 0;
    while (true) {
        const std::size_t blank = text.find(' ', start);
        const std::string_view word = text.substr(
            start, blank == std::string_view::npos ? std::string_view::npos : blank - start);
        // Built apart from `current`, which must survive unchanged if the candidate is too wide.
        joined.assign(current).append(" ").append(word);
        const std::string_view candidate = base::trim_white_space(joined);
        if (measure(candidate) > max_width) {
            lines.push_back(current);
            current.assign(word);
        } else {
            current.assign(candidate);
        }
        if (blank == std::string_view::npos) break;
        start = blank + 1;
    }
    if (!current.empty()) lines.push_back(current);
    return lines;
}

}  // namespace render
