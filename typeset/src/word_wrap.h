#pragma once
// The caption's words wrapped to a width.

#include <functional>
#include <string>
#include <string_view>
#include <vector>

namespace typeset {

// Advance width of a piece of text in pixels.
using AdvanceMeasure = std::function<double(std::string_view)>;

// Splits `text` at every single blank (two blanks in a row give an empty word)
// and fills lines greedily: a word joins the current line when the joined,
// trimmed line measures at most `max_width`; otherwise the current line is
// closed (even when empty) and the word starts the next one. A word wider
// than `max_width` is never broken. The last line is kept when not empty.
std::vector<std::string> wrap_words(std::string_view text, int max_width,
                                    const AdvanceMeasure& measure);

}  // namespace typeset
