// Composing the summary line from a tag set.

#include <array>
#include <charconv>
#include <cmath>
#include <string_view>
#include <utility>

#include "base/text.h"
#include "lens_name.h"
#include "metadata/metadata.h"

namespace metadata {
namespace {

// Lower-cases ASCII letters only. Every text compared against is ASCII, and
// no other character lower-cases to one of the letters they use.
std::string ascii_lower(std::string_view text) {
    std::string out(text);
    for (char& c : out) {
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    }
    return out;
}

bool contains(std::string_view text, std::string_view part) {
    return text.find(part) != std::string_view::npos;
}

const TagValue* find_tag(const TagSet& tags, const std::string& key) {
    const auto it = tags.find(key);
    return it == tags.end() ? nullptr : &it->second;
}

std::string tag_text(const TagSet& tags, const std::string& key) {
    const TagValue* tag = find_tag(tags, key);
    return tag ? tag->text : std::string();
}

std::string trimmed_tag_text(const TagSet& tags, const std::string& key) {
    return std::string(base::trim_white_space(tag_text(tags, key)));
}

// The content of the first <aux:Lens> element that opens and closes on one
// line of an XMP packet, unchanged; empty when there is none.
std::string xmp_lens_name(std::string_view packet) {
    constexpr std::string_view open = "<aux:Lens>";
    constexpr std::string_view close = "</aux:Lens>";
    std::size_t line_start = 0;
    while (line_start < packet.size()) {
        std::size_t line_end = packet.find('\n', line_start);
        if (line_end == std::string_view::npos) line_end = packet.size();
        const std::string_view line = packet.substr(line_start, line_end - line_start);
        // A later opening tag on the same line cannot find a closing tag that
        // the first one did not, so only the first opening of a line counts.
        const std::size_t opening = line.find(open);
        if (opening != std::string_view::npos) {
            const std::size_t content = opening + open.size();
            const std::size_t closing = line.find(close, content);
            if (closing != std::string_view::npos) {
                return std::string(line.substr(content, closing - content));
            }
        }
        line_start = line_end + 1;
    }
    return {};
}

// Every occurrence of `part` removed in one left-to-right pass.
std::string remove_all(std::string_view text, std::string_view part) {
    std::string out;
    std::size_t pos = 0;
    for (std::size_t hit; (hit = text.find(part, pos)) != std::string_view::npos;
         pos = hit + part.size()) {
        out.append(text, pos, hit - pos);
    }
    out.append(text, pos);
    return out;
}

std::string camera_piece(const std::string& make, const std::string& model) {
    if (ascii_lower(model) == "canon eos r6m2") return "EOS R6 II";
    if (ascii_lower(make).starts_with("canon")) return remove_all(model, "Canon ");
    return model;
}

std::string lens_piece(const std::string& make, const std::string& lens) {
    if (lens.empty()) return {};
    const std::string lens_clean = _clean_lens_name(lens);
    const std::string name = ascii_lower(lens_clean);
    const std::string maker = ascii_lower(make);
    // The cleaned name already carries the maker's name in the first two cases,
    // so the prefix is "mit " alone there too.
    if (contains(name, "sigma") && contains(name, "dc dn")) return "mit " + lens_clean;
    if (contains(name, "tamron") && (contains(name, "di iii") || contains(name, "vxd"))) {
        return "mit " + lens_clean;
    }
    if (maker.starts_with("sigma") || maker.starts_with("tamron")) return "mit " + lens_clean;
    return lens_clean;
}

// A rational tag that the line divides, with the reasons of a value it
// cannot divide.
struct DividedTag {
    const char* key;
    base::Reason not_a_fraction;
    base::Reason without_value;
    base::Reason zero_denominator;
};
constexpr DividedTag kFocalLength{"EXIF FocalLength", base::Reason::focal_length_not_a_fraction,
                                  base::Reason::focal_length_without_value,
                                  base::Reason::focal_length_zero_denominator};
constexpr DividedTag kFNumber{"EXIF FNumber", base::Reason::aperture_not_a_fraction,
                              base::Reason::aperture_without_value,
                              base::Reason::aperture_zero_denominator};

base::Failure invalid_tag(const DividedTag& divided, base::Reason reason, const char* detail) {
    return {reason, std::string(divided.key) + ": " + detail};
}

// The first value of a rational tag as a double, or why it is none: the
// quotient is never turned into an infinite or undefined number.
base::Outcome<double> first_quotient(const TagValue& tag, const DividedTag& divided) {
    if (!tag.is_rational) {
        return invalid_tag(divided, divided.not_a_fraction,
                           "the first value is not a rational number");
    }
    if (tag.rationals.empty())
        return invalid_tag(divided, divided.without_value, "the tag has no value");
    const Rational& first = tag.rationals.front();
    if (first.denominator == 0) {
        return invalid_tag(divided, divided.zero_denominator, "division by zero (denominator 0)");
    }
    return static_cast<double>(first.numerator) / static_cast<double>(first.denominator);
}

// Fixed notation with `digits` decimals, rounded from the exact binary value.
// std::to_chars ignores the C locale, which a GUI toolkit may have switched
// to one with a decimal comma.
std::string fixed(double value, int digits) {
    std::array<char, 400> buffer{};  // wide enough for any double
    const auto result = std::to_chars(buffer.data(), buffer.data() + buffer.size(), value,
                                      std::chars_format::fixed, digits);
    return std::string(buffer.data(), result.ptr);
}

// Nearest whole number, an exact half to the even neighbour (the default
// rounding mode), written without sign for zero.
std::string focal_length_text(double quotient) {
    return fixed(std::nearbyint(quotient) + 0.0, 0) + "mm";
}

// One decimal, rounded from the exact binary value; a trailing ".0" dropped.
std::string f_number_text(double quotient) {
    std::string text = fixed(quotient, 1);
    if (text.ends_with(".0")) text.resize(text.size() - 2);
    return text;
}

base::Outcome<std::string> focal_piece(const TagSet& tags) {
    std::string piece;
    if (const TagValue* tag = find_tag(tags, kFocalLength.key)) {
        const base::Outcome<double> focal_length = first_quotient(*tag, kFocalLength);
        if (!focal_length) return focal_length.failure();
        piece = focal_length_text(*focal_length);
    }
    if (const TagValue* tag = find_tag(tags, kFNumber.key)) {
        const base::Outcome<double> f_number = first_quotient(*tag, kFNumber);
        if (!f_number) return f_number.failure();
        piece += " F/" + f_number_text(*f_number);
    }
    return piece;
}

std::string suffixed_piece(const TagSet& tags, const std::string& key, std::string_view prefix,
                           std::string_view suffix) {
    const TagValue* tag = find_tag(tags, key);
    if (!tag) return {};
    return std::string(prefix) + tag->text + std::string(suffix);
}

}  // namespace

base::Outcome<std::string> compose_summary_line(const TagSet& tags) {
    const std::string make = trimmed_tag_text(tags, "Image Make");
    const std::string model = trimmed_tag_text(tags, "Image Model");
    std::string lens = trimmed_tag_text(tags, "EXIF LensModel");
    if (lens.empty()) lens = xmp_lens_name(tag_text(tags, "Image ApplicationNotes"));
    base::Outcome<std::string> focal_and_aperture = focal_piece(tags);
    if (!focal_and_aperture) return focal_and_aperture.failure();

    const std::string pieces[] = {
        camera_piece(make, model),
        lens_piece(make, lens),
        *focal_and_aperture,
        suffixed_piece(tags, "EXIF ExposureTime", "", "s"),
        suffixed_piece(tags, "EXIF ISOSpeedRatings", "ISO ", ""),
    };
    std::string line;
    for (const std::string& piece : pieces) {
        if (piece.empty()) continue;
        if (!line.empty()) line += ", ";
        line += piece;
    }
    return line;
}

}  // namespace metadata
