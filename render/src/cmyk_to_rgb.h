#pragma once

#include <cstdint>

namespace render {

// Converts one row of CMYK samples to RGB by the plain ink formula
// R = (1 - C)(1 - K) and so on. Adobe files (those with an APP14 "Adobe"
// marker, as Photoshop writes them) store the inks inverted.
void cmyk_row_to_rgb(const std::uint8_t* cmyk, std::uint8_t* rgb, int width, bool inverted);

}  // namespace render
