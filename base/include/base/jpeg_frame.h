#pragma once
// What a JPEG's markers say before any picture data is decoded: the frame's
// size and components, and how many scans follow. Found in one pass over the
// bytes that skips the entropy-coded data, so a decoder can be refused a file
// whose header claims a picture its data cannot hold, or whose scans would
// keep it busy for a minute.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>

#include "base/decode_budget.h"
#include "base/outcome.h"

namespace base {

// The reason for a picture whose data is cut short or broken.

// More scans than this are refused. An encoder writes about ten (a
// progressive script) and at most one for each component (sequential); a
// progressive decode reads every scan over the whole picture.
inline constexpr int kMaxJpegScans = 100;

struct JpegFrame {
    std::uint32_t width = 0;
    std::uint32_t height = 0;
    int components = 0;
    bool progressive = false;
    bool arithmetic = false;          // arithmetic rather than Huffman coding
    std::uint64_t blocks = 0;         // 8 x 8 blocks of all components together
    int scans = 0;                    // start-of-scan markers up to the end marker
    std::uint64_t entropy_bytes = 0;  // bytes of entropy-coded data of all scans
    bool ended = false;               // the end-of-image marker was reached
};

// The frame of the JPEG data in `bytes`, which must start with the
// start-of-image marker; nothing when they do not, or hold no frame header
// before the first scan.
std::optional<JpegFrame> read_jpeg_frame(std::span<const std::uint8_t> bytes);

// The JPEG decoders take up to this much memory a pixel: a progressive
// picture's coefficients, two bytes for each sample of up to four components.
std::uint64_t jpeg_bytes_per_pixel(const JpegFrame& frame);

// Nothing when the frame may be decoded; otherwise why not: Reason::too_large above
// the budget, Reason::damaged_picture for more than kMaxJpegScans scans and for
// Huffman-coded data too short to hold the claimed picture (every block
// takes at least one bit, so fewer than blocks / 8 bytes are necessarily
// cut short).
std::optional<Failure> check_jpeg_frame(const JpegFrame& frame, const DecodeBudget& budget = {});

}  // namespace base
