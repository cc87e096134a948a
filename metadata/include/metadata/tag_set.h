#pragma once
// The tag set: what reading one file's EXIF data gives, keyed like
// "Image Make" or "EXIF FocalLength" (directory name, blank, tag name).

#include <cstdint>
#include <map>
#include <string>
#include <vector>

namespace metadata {

struct Rational {
    std::int64_t numerator = 0;
    std::int64_t denominator = 0;

    friend bool operator==(const Rational&, const Rational&) = default;
};

struct TagValue {
    std::string text;                 // display text, always valid UTF-8
    bool is_rational = false;         // the tag's type is RATIONAL or SRATIONAL
    std::vector<Rational> rationals;  // its values, in order, when is_rational

    friend bool operator==(const TagValue&, const TagValue&) = default;
};

using TagSet = std::map<std::string, TagValue>;

}  // namespace metadata
