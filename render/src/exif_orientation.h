#pragma once

#include <cstdint>
#include <span>

namespace render {

// The orientation tag (1 to 8) of IFD0 in an APP1 payload that starts with
// "Exif\0\0"; 1 when the payload is no EXIF block, the tag is missing or its
// value is out of range. Reads only inside the payload, whatever it holds.
int exif_orientation(std::span<const std::uint8_t> app1_payload);

}  // namespace render
