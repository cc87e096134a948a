#pragma once
// Pictures before they are decoded: which format a file is by its first
// bytes, the one budget every decode is checked against, and what a JPEG's
// markers say before any of its data is decoded.

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <span>
#include <string>

#include "base/outcome.h"

namespace base {

// --- Picture formats ---------------------------------------------------------

// Recognises a picture format from the first bytes of a file, never from
// its name: whether a file is a JPEG that can be captioned, another picture,
// or no picture at all.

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

// --- The decode budget -------------------------------------------------------

// One budget for every decode: the window's preview, the embedded previews
// of a RAW file and the burn-in. The size a picture's own header claims is
// checked against it before anything large is allocated, so that a file of a
// few bytes cannot make the program take gigabytes.

// The most pixels any picture may have: 250 megapixels.
inline constexpr std::uint64_t kPixelLimit = 250'000'000;

// The most memory one decode may take, by the decoder's own estimate.
inline constexpr std::uint64_t kMemoryLimit = std::uint64_t{4} << 30;

struct DecodeBudget {
    std::uint64_t pixel_limit = kPixelLimit;
    std::uint64_t memory_limit = kMemoryLimit;
};

// What a picture's header claims, and what the decoder working on it takes
// for each of its pixels at full size (buffers, coefficients, the output).
struct DecodeClaim {
    std::uint64_t width = 0;
    std::uint64_t height = 0;
    std::uint64_t bytes_per_pixel = 4;
};

// Nothing when the claim fits the budget; otherwise a failure with the reason
// Reason::too_large and what was over as detail ("40000 x 40000 pixels, more than the
// limit of 250 megapixels"). A claim of zero pixels fits: whether it is a
// picture at all is the decoder's business.
std::optional<Failure> check_decode_budget(const DecodeClaim& claim,
                                           const DecodeBudget& budget = {});

// Every file may take this much working memory beyond what its decoder
// makes, whatever its size: 48 megapixels decoded whole at four bytes a
// pixel. With Qt and the fonts loaded (about 75 MB) a small file stays under
// 300 MB.
inline constexpr std::uint64_t kWorkingFloor = std::uint64_t{192} << 20;

// Beyond the floor, this much for each byte of the file (a 4 MB file may take
// 512 MB): a compressed photo seldom decodes to more than 30 times its size.
inline constexpr std::uint64_t kWorkingPerFileByte = 128;

// The working memory a decode of a file of `file_bytes` bytes may take: the
// floor, or more in proportion to the file.
std::uint64_t working_allowance(std::uint64_t file_bytes);

// "12.5" for 12'500'000 pixels.
std::string megapixels(std::uint64_t pixels);

// --- JPEG frames -------------------------------------------------------------

// What a JPEG's markers say before any picture data is decoded: the frame's
// size and components, and how many scans follow. Found in one pass over the
// bytes that skips the entropy-coded data, so a decoder can be refused a file
// whose header claims a picture its data cannot hold, or whose scans would
// keep it busy for a minute.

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
