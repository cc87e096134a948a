/*
 * Turns Exiv2 values into tag values holding UTF-8 text. Text and packet tags take the stored
 * bytes of byte-sized types and the printed form of other types, then pass either through the
 * decoders of exif_text. Numeric tags keep their rationals next to a text made from the first
 * value alone.
 */
#include "exif_tag_value.h"

#include <numeric>
#include <string>
#include <vector>

#include "exif_text.h"

namespace metadata {
namespace {

// For these types the stored bytes are the text itself; Exiv2's toString() would print byte values
// as decimal numbers.
bool is_byte_sized(Exiv2::TypeId type) {
    return type == Exiv2::asciiString || type == Exiv2::unsignedByte || type == Exiv2::signedByte ||
           type == Exiv2::undefined;
}

bool is_integer(Exiv2::TypeId type) {
    return type == Exiv2::unsignedByte || type == Exiv2::signedByte ||
           type == Exiv2::unsignedShort || type == Exiv2::signedShort ||
           type == Exiv2::unsignedLong || type == Exiv2::signedLong;
}

std::string raw_bytes(const Exiv2::Value& value) {
    const long size = value.size();
    if (size <= 0) return {};
    std::string bytes(static_cast<std::size_t>(size), '\0');
    // The byte order has no effect here, because callers pass only values with one-byte elements.
    value.copy(reinterpret_cast<Exiv2::byte*>(bytes.data()), Exiv2::littleEndian);
    return bytes;
}

// Exiv2 keeps unsigned rationals as 32-bit pairs; reading them through its
// signed accessor would turn numerators above 2^31 negative.
std::vector<Rational> rationals_of(const Exiv2::Value& value) {
    std::vector<Rational> out;
    if (const auto* unsigned_values = dynamic_cast<const Exiv2::URationalValue*>(&value)) {
        for (const auto& [num, den] : unsigned_values->value_) out.push_back({num, den});
    } else if (const auto* signed_values = dynamic_cast<const Exiv2::RationalValue*>(&value)) {
        for (const auto& [num, den] : signed_values->value_) out.push_back({num, den});
    }
    // Stays empty for a value of neither class, which leaves the tag's text empty too.
    return out;
}

}  // namespace

std::string reduced_fraction_text(const Rational& rational) {
    const std::int64_t divisor = std::gcd(rational.numerator, rational.denominator);
    // The divisor is 0 only for 0/0, so this avoids dividing by zero. 10/2500 has divisor 10 and
    // gives "1/250"; 5/0 has divisor 5 and gives "1/0".
    if (divisor == 0) return std::to_string(rational.numerator) + "/0";
    const std::int64_t num = rational.numerator / divisor;
    const std::int64_t den = rational.denominator / divisor;
    if (den == 1) return std::to_string(num);
    return std::to_string(num) + "/" + std::to_string(den);
}

TagValue text_tag_value(const Exiv2::Value& value) {
    if (value.typeId() == Exiv2::asciiString) return {ascii_tag_text(raw_bytes(value)), false, {}};
    if (is_byte_sized(value.typeId())) return {utf8_or_latin1(raw_bytes(value)), false, {}};
    return {utf8_or_latin1(value.toString()), false, {}};
}

TagValue packet_tag_value(const Exiv2::Value& value) {
    // Unlike text_tag_value, ASCII is not cut at a NUL here.
    if (is_byte_sized(value.typeId())) return {utf8_or_latin1(raw_bytes(value)), false, {}};
    return {utf8_or_latin1(value.toString()), false, {}};
}

TagValue numeric_tag_value(const Exiv2::Value& value) {
    TagValue tag;
    const Exiv2::TypeId type = value.typeId();
    tag.is_rational = type == Exiv2::unsignedRational || type == Exiv2::signedRational;
    if (tag.is_rational) {
        tag.rationals = rationals_of(value);
        if (!tag.rationals.empty()) tag.text = reduced_fraction_text(tag.rationals.front());
    } else if (value.count() > 0) {
        // Floating-point values go through toString, since toLong would drop their fraction. The
        // count check above makes index 0 valid.
        tag.text =
            is_integer(type) ? std::to_string(value.toLong(0)) : utf8_or_latin1(value.toString(0));
    }
    return tag;
}

}  // namespace metadata
