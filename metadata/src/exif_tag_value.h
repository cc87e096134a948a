#pragma once
// Turning one Exiv2 value into a tag value of the tag set.

#include <exiv2/exiv2.hpp>

#include "metadata/tag_set.h"

namespace metadata {

// A text tag (Make, Model, LensModel): an ASCII value up to its first NUL,
// valid UTF-8 kept, anything else read as Latin-1.
TagValue text_tag_value(const Exiv2::Value& value);

// A byte packet (the XMP packet of tag 0x02BC): all its bytes as text.
TagValue packet_tag_value(const Exiv2::Value& value);

// A numeric tag. Rationals keep every value, unreduced; the display text
// shows the first value: a rational as a reduced fraction ("1/250", "2"),
// an integer in decimal. No value gives an empty text.
TagValue numeric_tag_value(const Exiv2::Value& value);

// "n/d" reduced to lowest terms, or "n" when the denominator becomes 1.
std::string reduced_fraction_text(const Rational& rational);

}  // namespace metadata
