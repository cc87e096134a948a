/*
 * Works on raw byte strings that need not be valid UTF-8. decode_utf8 alone judges whether a
 * sequence is well formed; the backward decoder, the validity check and the trimming go through
 * it, so they accept and refuse the same bytes. Malformed input comes back as an empty optional,
 * which callers treat as a place to stop or as a reason to read the bytes as Latin-1. The code
 * point tests search the constant tables, and nothing is kept between calls.
 */
#include "base/text.h"

#include <algorithm>
#include <array>
#include <utility>

namespace base {
namespace {

// Unicode PropList.txt, property White_Space.
constexpr std::array<std::pair<char32_t, char32_t>, 10> kWhiteSpace{{
    {0x0009, 0x000D},
    {0x0020, 0x0020},
    {0x0085, 0x0085},
    {0x00A0, 0x00A0},
    {0x1680, 0x1680},
    {0x2000, 0x200A},
    {0x2028, 0x2029},
    {0x202F, 0x202F},
    {0x205F, 0x205F},
    {0x3000, 0x3000},
}};

// Unicode 15, category Nd: every script's digits form one run of ten, zero
// first; these are the zeros, in order.
constexpr std::array<char32_t, 68> kDigitZeros{
    0x30,    0x660,   0x6F0,   0x7C0,   0x966,   0x9E6,   0xA66,   0xAE6,   0xB66,   0xBE6,
    0xC66,   0xCE6,   0xD66,   0xDE6,   0xE50,   0xED0,   0xF20,   0x1040,  0x1090,  0x17E0,
    0x1810,  0x1946,  0x19D0,  0x1A80,  0x1A90,  0x1B50,  0x1BB0,  0x1C40,  0x1C50,  0xA620,
    0xA8D0,  0xA900,  0xA9D0,  0xA9F0,  0xAA50,  0xABF0,  0xFF10,  0x104A0, 0x10D30, 0x11066,
    0x110F0, 0x11136, 0x111D0, 0x112F0, 0x11450, 0x114D0, 0x11650, 0x116C0, 0x11730, 0x118E0,
    0x11950, 0x11C50, 0x11D50, 0x11DA0, 0x11F50, 0x16A60, 0x16AC0, 0x16B50, 0x1D7CE, 0x1D7D8,
    0x1D7E2, 0x1D7EC, 0x1D7F6, 0x1E140, 0x1E2F0, 0x1E4F0, 0x1E950, 0x1FBF0,
};

bool is_continuation(unsigned char byte) {
    return (byte & 0xC0) == 0x80;
}

}  // namespace

// The lead byte gives the length and the first payload bits, and each further byte adds six: E2 82
// AC gives 2, then 2 * 64 + 2 = 130, then 130 * 64 + 44 = 8364, which is U+20AC. A pos at or past
// the end gives nullopt.
std::optional<CodePoint> decode_utf8(std::string_view text, std::size_t pos) {
    if (pos >= text.size()) return std::nullopt;
    const auto at = [&](std::size_t i) { return static_cast<unsigned char>(text[pos + i]); };
    const unsigned char lead = at(0);
    if (lead < 0x80) return CodePoint{lead, 1};
    std::size_t length = 0;
    unsigned char low = 0x80;
    unsigned char high = 0xBF;
    char32_t value = 0;
    // C0 and C1 are left out: they could only begin overlong forms of values below 0x80.
    if (lead >= 0xC2 && lead <= 0xDF) {
        length = 2;
        value = lead & 0x1Fu;
    } else if (lead >= 0xE0 && lead <= 0xEF) {
        length = 3;
        value = lead & 0x0Fu;
        if (lead == 0xE0) low = 0xA0;   // no overlong forms
        if (lead == 0xED) high = 0x9F;  // no surrogates
    } else if (lead >= 0xF0 && lead <= 0xF4) {
        length = 4;
        value = lead & 0x07u;
        if (lead == 0xF0) low = 0x90;
        if (lead == 0xF4) high = 0x8F;  // nothing above U+10FFFF
    } else {
        return std::nullopt;
    }
    // pos is below the size here, so the subtraction cannot wrap, and the reads below stay inside
    // the text.
    if (text.size() - pos < length) return std::nullopt;
    if (at(1) < low || at(1) > high) return std::nullopt;
    for (std::size_t i = 1; i < length; ++i) {
        if (!is_continuation(at(i))) return std::nullopt;
        value = (value << 6) | (at(i) & 0x3Fu);
    }
    return CodePoint{value, length};
}

std::optional<CodePoint> decode_utf8_before(std::string_view text, std::size_t end) {
    // A sequence is at most four bytes: look back past continuation bytes only.
    std::size_t start = end;
    while (start > 0 && end - start < 4) {
        --start;
        if (!is_continuation(static_cast<unsigned char>(text[start]))) break;
    }
    if (start == end) return std::nullopt;
    const auto decoded = decode_utf8(text, start);
    // The sequence must stop exactly at end. In "a\x80" with end 2 the look-back reaches 'a',
    // whose length of 1 falls short, so the stray byte is reported and not skipped.
    if (!decoded || start + decoded->length != end) return std::nullopt;
    return decoded;
}

bool is_valid_utf8(std::string_view bytes) {
    for (std::size_t pos = 0; pos < bytes.size();) {
        const auto decoded = decode_utf8(bytes, pos);
        if (!decoded) return false;
        pos += decoded->length;
    }
    return true;
}

// The choice is made for the whole string: one malformed byte turns every byte above 0x7F into
// two, even those that form good sequences.
std::string utf8_or_latin1(std::string_view bytes) {
    if (is_valid_utf8(bytes)) return std::string(bytes);
    std::string out;
    out.reserve(bytes.size() * 2);
    for (const char byte : bytes) {
        const auto c = static_cast<unsigned char>(byte);
        if (c < 0x80) {
            out += byte;
        } else {
            // E9 becomes C3 A9: the top two bits go into the first byte, the low six into the
            // second.
            out += static_cast<char>(0xC0 | (c >> 6));
            out += static_cast<char>(0x80 | (c & 0x3F));
        }
    }
    return out;
}

bool is_white_space(char32_t code_point) {
    return std::any_of(kWhiteSpace.begin(), kWhiteSpace.end(), [&](const auto& range) {
        return code_point >= range.first && code_point <= range.second;
    });
}

bool is_decimal_digit(char32_t code_point) {
    // Finds the first zero above the code point, so the entry before it is the nearest zero at or
    // below. 0x669 lies 9 past 0x660 and is a digit, 0x66A lies 10 past and is not. Below 0x30
    // there is no entry before.
    const auto after = std::upper_bound(kDigitZeros.begin(), kDigitZeros.end(), code_point);
    return after != kDigitZeros.begin() && code_point - *(after - 1) < 10;
}

// The result points into the caller's bytes and lives no longer than they do.
std::string_view trim_white_space(std::string_view utf8) {
    std::size_t begin = 0;
    while (const auto decoded = decode_utf8(utf8, begin)) {
        if (!is_white_space(decoded->value)) break;
        begin += decoded->length;
    }
    std::size_t end = utf8.size();
    // Text of white space alone has begin at its end already, so this loop is skipped and the
    // result is empty.
    while (end > begin) {
        const auto decoded = decode_utf8_before(utf8, end);
        if (!decoded || !is_white_space(decoded->value)) break;
        end -= decoded->length;
    }
    return utf8.substr(begin, end - begin);
}

}  // namespace base
