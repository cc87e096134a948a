#pragma once

#include <optional>
#include <stdexcept>
#include <string>

#include "metadata/tag_set.h"

namespace metadata {

// Why a summary line could not be composed; what() is a readable description.
class SummaryError : public std::runtime_error {
  public:
    using std::runtime_error::runtime_error;
};

// The summary line in house style, such as
// "EOS R6 II, RF24-105mm F4 L IS USM, 50mm F/4, 1/250s, ISO 400".
// Throws SummaryError for no tag set, a zero denominator, a rational tag
// without value, or a first value that is not a rational.
std::string extract_exif_info(const std::optional<TagSet>& tags);

}  // namespace metadata
