#pragma once
// The wrapping rule as caption_layout.h states it, every candidate line
// measured whole: what wrap_words must agree with, for its tests and the
// fuzz driver. Quadratic on purpose; for short texts only.

#include <string>
#include <string_view>
#include <vector>

#include "base/text.h"
#include "caption_layout.h"

namespace typeset {

inline std::vector<std::string> line_by_line(std::string_view text, int max_width,
                                             const AdvanceMeasure& measure) {
    std::vector<std::string> lines;
    std::string current;
    std::size_t start = 0;
    while (true) {
        const std::size_t blank = text.find(' ', start);
        const std::string_view word = text.substr(
            start, blank == std::string_view::npos ? std::string_view::npos : blank - start);
        const std::string joined = current + " " + std::string(word);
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

}  // namespace typeset
