#pragma once
// Recognises a picture format from the first bytes of a file, never from
// its name.

#include <cstddef>
#include <cstdint>
#include <span>

namespace render {

enum class PictureFormat {
    jpeg,           // JPEG, including the multi-picture form (MPO)
    other_picture,  // a picture format that is not JPEG (PNG, GIF, TIFF, ...)
    unknown,        // no picture format recognised
};

// How many leading bytes `recognise_picture_format` looks at.
inline constexpr std::size_t kPictureSignatureBytes = 32;

PictureFormat recognise_picture_format(std::span<const std::uint8_t> head);

}  // namespace render
