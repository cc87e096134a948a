#pragma once
// Recognises a picture format from the first bytes of a file, never from
// its name: whether a file is a JPEG that can be captioned, another picture,
// or no picture at all.

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <span>

namespace base {

enum class PictureFormat {
    jpeg,           // JPEG, including the multi-picture form (MPO)
    other_picture,  // a picture format that is not JPEG (PNG, GIF, TIFF, ...)
    unknown,        // no picture format recognised
};

// How many leading bytes `recognise_picture_format` looks at.
inline constexpr std::size_t kPictureSignatureBytes = 32;

PictureFormat recognise_picture_format(std::span<const std::uint8_t> head);

// The same for the first bytes of an open file or a path; unknown when they
// cannot be read.
PictureFormat recognise_picture_format(const std::filesystem::path& path);

}  // namespace base
