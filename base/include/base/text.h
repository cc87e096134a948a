#pragma once
// Unicode text as the core sees it: UTF-8 bytes, decoded strictly, and one
// definition of white space (the Unicode White_Space property) for every trim
// and every text rule.

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

namespace base {

struct CodePoint {
    char32_t value = 0;
    std::size_t length = 0;  // bytes of its UTF-8 sequence, 1 to 4
};

// The well-formed UTF-8 sequence that starts at `pos` (Unicode table 3-7: no
// overlong forms, no surrogates, nothing above U+10FFFF); nullopt for a
// malformed or cut one, or when `pos` is at the end.
std::optional<CodePoint> decode_utf8(std::string_view text, std::size_t pos);

// The well-formed sequence that ends just before `end`; nullopt when the bytes
// before `end` are no complete sequence.
std::optional<CodePoint> decode_utf8_before(std::string_view text, std::size_t end);

bool is_valid_utf8(std::string_view bytes);

// The bytes as they are when they are valid UTF-8, otherwise read as Latin-1;
// the result is always valid UTF-8.
std::string utf8_or_latin1(std::string_view bytes);

bool is_white_space(char32_t code_point);

// A decimal digit of any script (Unicode category Nd).
bool is_decimal_digit(char32_t code_point);

// The text without white space at either end. A byte that is not part of a
// well-formed sequence counts as text, never as white space.
std::string_view trim_white_space(std::string_view utf8);

}  // namespace base
