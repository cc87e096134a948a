#pragma once
// Cleaning a lens name as the camera recorded it. Private to the library;
// its tests reach it through their own include path.

#include <string>
#include <string_view>

namespace metadata {

// Trims a lens name, drops a trailing model code ("A063", "| Art 023") and
// shortens a trailing product line ("| Contemporary" becomes " Cont.").
std::string _clean_lens_name(std::string_view raw_lens);

}  // namespace metadata
