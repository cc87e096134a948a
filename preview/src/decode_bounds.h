#pragma once
// What a decode may take beyond the preview it makes: memory in proportion
// to the file's own size, above a floor that any small honest picture fits
// into. A picture whose claimed size its bytes cannot plausibly hold (64
// bytes claiming 15000 x 15000 pixels) is refused before it is decoded.

#include <QImage>
#include <QSize>
#include <cstdint>
#include <optional>

#include "base/outcome.h"

// Nothing when a decode of a picture claiming `claimed` pixels that takes
// `working_bytes` beyond its preview may start for a file of `file_bytes`
// (base::working_allowance);
// otherwise base::Reason::too_large with what was over. The shared budget
// (base::check_decode_budget) applies as well.
std::optional<base::Failure> check_working_memory(QSize claimed, std::uint64_t working_bytes,
                                                  std::uint64_t file_bytes);

// Nothing when a picture claiming `claimed` pixels may be read row by row
// and reduced as it comes, from a file of `file_bytes` bytes. Such a read
// takes little memory but time in proportion to its pixels and their bytes
// (`bytes_per_pixel` as stored, at least the four of a reduced pixel), which
// are bounded like working memory: what a 1 MB file claims decodes within
// about a second. Rows wider than about four million pixels are refused
// too (a row is held whole). Otherwise base::Reason::too_large.
std::optional<base::Failure> check_decoding_work(QSize claimed, std::uint64_t bytes_per_pixel,
                                                 std::uint64_t file_bytes);

// Nothing when `data_bytes` of compressed data can plausibly hold the
// `raw_bytes` they claim to decode to, at most `most_ratio` to one (zlib's
// Deflate tops out near 1032:1); otherwise base::Reason::damaged_picture.
std::optional<base::Failure> check_compression_ratio(std::uint64_t raw_bytes,
                                                     std::uint64_t data_bytes,
                                                     std::uint64_t most_ratio);

// What Qt takes for each pixel of a picture it decodes whole and then
// scales: the picture in the format it decodes into (a 1-bit or indexed
// picture is converted to 32 bits before it is scaled) and the scaled copy's
// working rows.
std::uint64_t qt_bytes_per_pixel(QImage::Format decoded);
