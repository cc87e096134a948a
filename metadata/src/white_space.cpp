/*
 * Trims Unicode white space from both ends of UTF-8 text and offers the same set of characters as
 * a regular expression class. One table of ranges feeds both, so a change to it reaches the
 * trimming and the pattern alike. Trimming decodes whole sequences, forwards from the front and
 * backwards from the end, and stops at the first one that is malformed or not white space.
 */
#include "metadata/white_space.h"

#include <array>
#include <cstdio>
#include <optional>
#include <utility>

namespace metadata {
namespace {

// Unicode PropList.txt, property White_Space.
constexpr std::array<std::pair<char32_t, char32_t>, 10> kRanges{{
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

struct Decoded {
    char32_t code_point;
    std::size_t length;
};

// Decodes the sequence starting at `pos`; nullopt for a malformed one.
std::optional<Decoded> decode_at(std::string_view s, std::size_t pos) {
    // Without the cast, a byte from 0x80 up would be negative where char is signed, and the tests
    // below would go wrong.
    const auto lead = static_cast<unsigned char>(s[pos]);
    std::size_t length = 0;
    char32_t cp = 0;
    if (lead < 0x80) return Decoded{lead, 1};
    if ((lead & 0xE0) == 0xC0) {
        length = 2;
        cp = lead & 0x1Fu;
    } else if ((lead & 0xF0) == 0xE0) {
        length = 3;
        cp = lead & 0x0Fu;
    } else if ((lead & 0xF8) == 0xF0) {
        length = 4;
        cp = lead & 0x07u;
    } else {
        return std::nullopt;
    }
    // Comes before the loop so that a sequence cut off by the end of the text is not read past it.
    if (pos + length > s.size()) return std::nullopt;
    for (std::size_t i = 1; i < length; ++i) {
        const auto c = static_cast<unsigned char>(s[pos + i]);
        if ((c & 0xC0) != 0x80) return std::nullopt;
        // Each further byte adds six bits: E3 80 80 starts as 3 and becomes 0x3000, the
        // ideographic space.
        cp = (cp << 6) | (c & 0x3Fu);
    }
    return Decoded{cp, length};
}

// Start of the sequence that ends just before `end`, or nullopt.
std::optional<std::size_t> last_sequence_start(std::string_view s, std::size_t end) {
    std::size_t start = end;
    // Steps back over continuation bytes, at most four bytes in all, the longest sequence
    // decode_at accepts.
    while (start > 0 && end - start < 4) {
        --start;
        if ((static_cast<unsigned char>(s[start]) & 0xC0) != 0x80) {
            auto d = decode_at(s, start);
            // The sequence must end exactly at `end`; a stray continuation byte after a complete
            // character fails this.
            if (d && start + d->length == end) return start;
            return std::nullopt;
        }
    }
    return std::nullopt;
}

}  // namespace

bool is_white_space(char32_t code_point) {
    for (const auto& [first, last] : kRanges) {
        if (code_point >= first && code_point <= last) return true;
    }
    return false;
}

// The result points into the caller's text and is valid only as long as that is. Text of nothing
// but white space gives an empty view, as the first loop then moves `begin` to the end.
std::string_view trim_white_space(std::string_view utf8) {
    std::size_t begin = 0;
    while (begin < utf8.size()) {
        auto d = decode_at(utf8, begin);
        if (!d || !is_white_space(d->code_point)) break;
        begin += d->length;
    }
    std::size_t end = utf8.size();
    while (end > begin) {
        auto start = last_sequence_start(utf8, end);
        if (!start || *start < begin) break;
        // Needs no check for nullopt: last_sequence_start has already decoded this same sequence.
        auto d = decode_at(utf8, *start);
        if (!is_white_space(d->code_point)) break;
        end = *start;
    }
    return utf8.substr(begin, end - begin);
}

// Built on the first call and kept, so the reference stays valid. The first range becomes
// \x{9}-\x{D}, a single character such as 0x85 becomes \x{85}.
const std::string& white_space_class() {
    static const std::string cls = [] {
        std::string out = "[";
        char buf[32];
        for (const auto& [first, last] : kRanges) {
            if (first == last) {
                std::snprintf(buf, sizeof buf, "\\x{%X}", static_cast<unsigned>(first));
            } else {
                std::snprintf(buf, sizeof buf, "\\x{%X}-\\x{%X}", static_cast<unsigned>(first),
                              static_cast<unsigned>(last));
            }
            out += buf;
        }
        return out + "]";
    }();
    return cls;
}

}  // namespace metadata
