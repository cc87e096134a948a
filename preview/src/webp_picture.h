#pragma once
// WebP pictures through libwebp, which scales while it decodes: Qt's reader
// decodes every pixel at full size first (180 MB for a 45 MP photo), then
// scales, and composes an animation's frames on a canvas of any claimed
// size. The preview is the first frame; the file's decoder row is
// decode_webp_file (decoder_table.h).

#include <QImage>
#include <QSize>
#include <cstdint>
#include <optional>
#include <span>

// Whether the first bytes of a file (at least 12) are a WebP file's.
bool is_webp_file(std::span<const std::uint8_t> head);

// A still picture's bitstream (a WebP file, or an animation frame's VP8 or
// VP8L data) decoded at `size` (its stored size or smaller); a null image
// when it does not decode. The pixels are as stored: no orientation applied,
// no colour space attached.
QImage decode_webp(std::span<const std::uint8_t> webp, QSize size);
