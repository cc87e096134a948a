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

// The marker codes this program reads or writes. A marker is kMarker
// followed by its code.
namespace jpeg {
inline constexpr std::uint8_t kMarker = 0xFF;
inline constexpr std::uint8_t kTemporary = 0x01;               // TEM, no length
inline constexpr std::uint8_t kFirstFrame = 0xC0;              // SOF0, baseline
inline constexpr std::uint8_t kLastFrame = 0xCF;               // SOF15
inline constexpr std::uint8_t kHuffmanTables = 0xC4;           // DHT
inline constexpr std::uint8_t kExtension = 0xC8;               // JPG, reserved
inline constexpr std::uint8_t kArithmeticConditioning = 0xCC;  // DAC
inline constexpr std::uint8_t kFirstRestart = 0xD0;            // RST0; RST7 is followed by RST0
inline constexpr std::uint8_t kLastRestart = 0xD7;             // RST7
inline constexpr std::uint8_t kStartOfImage = 0xD8;            // SOI
inline constexpr std::uint8_t kEndOfImage = 0xD9;              // EOI
inline constexpr std::uint8_t kStartOfScan = 0xDA;             // SOS
inline constexpr std::uint8_t kFirstApplication = 0xE0;  // APP0; APPn is kFirstApplication + n

// SOF0 to SOF15, less DHT, JPG and DAC, which share their range.
constexpr bool is_frame_marker(std::uint8_t code) {
    return code >= kFirstFrame && code <= kLastFrame && code != kHuffmanTables &&
           code != kExtension && code != kArithmeticConditioning;
}

constexpr bool is_restart_marker(std::uint8_t code) {
    return code >= kFirstRestart && code <= kLastRestart;
}
}  // namespace jpeg

// Whether `head` starts a JPEG: the start-of-image marker alone decides, as
// libjpeg and Qt's reader take it.
bool is_jpeg(std::span<const std::uint8_t> head);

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

// What a decoder keeps whole for a progressive or arithmetic-coded picture:
// a block of coefficients for every 8 x 8 block. Zero for a sequential
// Huffman-coded picture, which decodes row by row.
std::uint64_t jpeg_coefficient_bytes(const JpegFrame& frame);

// Nothing when the frame of a file of `file_bytes` bytes may be decoded;
// otherwise why not: Reason::too_large above the budget or when its
// coefficients (jpeg_coefficient_bytes) are more than working_allowance
// grants the file; Reason::damaged_picture for more than kMaxJpegScans
// scans, for data that ends before the end-of-image marker and for
// Huffman-coded data too short to hold the claimed picture (every block
// takes at least one bit, so fewer than blocks / 8 bytes are necessarily cut
// short).
std::optional<Failure> check_jpeg_frame(const JpegFrame& frame, std::uint64_t file_bytes,
                                        const DecodeBudget& budget = {});

}  // namespace base
