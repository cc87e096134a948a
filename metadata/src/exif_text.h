#pragma once
// Turning the raw bytes of an EXIF text tag into display text.

#include <string>
#include <string_view>

namespace metadata {

bool is_valid_utf8(std::string_view bytes);

// The bytes as UTF-8 when they are valid UTF-8, otherwise read as Latin-1;
// the result is always valid UTF-8.
std::string utf8_or_latin1(std::string_view bytes);

// An ASCII tag's characters: everything before the first NUL byte, decoded
// as by utf8_or_latin1.
std::string ascii_tag_text(std::string_view bytes);

}  // namespace metadata
