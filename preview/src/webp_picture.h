#pragma once
// WebP pictures through libwebp, which scales while it decodes: Qt's reader
// decodes every pixel at full size first (180 MB for a 45 MP photo), then
// scales.

#include <QImage>
#include <QSize>
#include <cstdint>
#include <optional>
#include <span>

// Whether the first bytes of a file (at least 12) are a WebP file's.
bool is_webp_file(std::span<const std::uint8_t> head);

// The stored size of a still WebP picture, as its header claims; nothing
// for an animation or a file libwebp does not take (Qt's reader then gives
// the first frame or says why).
std::optional<QSize> still_webp_size(std::span<const std::uint8_t> webp);

// The still picture decoded at `size` (its stored size or smaller), with
// its ICC profile as colour space; a null image when it does not decode.
// The pixels are as stored: no orientation applied.
QImage decode_webp(std::span<const std::uint8_t> webp, QSize size);
