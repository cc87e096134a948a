#pragma once
// An image sequence's first frame as a still picture libheif 1.15 reads.

#include <cstdint>
#include <optional>

#include "iso/iso.h"

namespace iso {

// A HEIF file in memory holding the first sample of the first track of the
// file open as `descriptor` (HEVC or AV1, a key frame) as its one picture;
// nothing when the track cannot be read. Costs the sample's bytes, which lie
// inside the file.
std::optional<Bytes> first_frame_as_still(int descriptor, std::uint64_t size);

}  // namespace iso
