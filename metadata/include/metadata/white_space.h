#pragma once
// One definition of "white space" for every trim and every lens rule:
// the Unicode White_Space property.

#include <string>
#include <string_view>

namespace metadata {

bool is_white_space(char32_t code_point);

// The text without white space at either end. Expects UTF-8; a byte that is
// not part of a valid sequence counts as text, never as white space.
std::string_view trim_white_space(std::string_view utf8);

// The same set as a PCRE2 character class, for patterns compiled in UTF mode.
const std::string& white_space_class();

}  // namespace metadata
