#pragma once
// The box structure of an ISO base media file (CR3, JPEG XL in its
// container), walked before Exiv2's reader of such files sees it: that
// reader takes time quadratic in the boxes' nesting.

#include <cstdint>
#include <optional>
#include <string>

namespace metadata {

// Whether the file open as `descriptor` is an ISO base media file ("ftyp"
// box first, or a JPEG XL container).
bool is_iso_media(int descriptor);

// The most deeply nested boxes and the most boxes a file may have.
inline constexpr int kBoxNestingLimit = 16;
inline constexpr std::uint64_t kBoxCountLimit = 100'000;

// What is wrong with the box structure of the file open as `descriptor`
// (`size` bytes): a top-level box that runs past the end of the file (a cut
// file), boxes nested deeper than kBoxNestingLimit, more than kBoxCountLimit
// boxes, or a read error. Nothing when it is sound.
std::optional<std::string> box_structure_problem(int descriptor, std::uint64_t size);

}  // namespace metadata
