#pragma once

#include <string>
#include <string_view>

namespace metadata {

// The content of the first <aux:Lens> element that opens and closes on one
// line of an XMP packet, unchanged; empty when there is none.
std::string xmp_lens_name(std::string_view packet);

}  // namespace metadata
