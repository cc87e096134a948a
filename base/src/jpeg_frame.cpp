#include <algorithm>
#include <cstring>
#include <string>

#include "base/picture.h"

namespace base {
namespace {

using jpeg::is_frame_marker;
using jpeg::is_restart_marker;
using jpeg::kEndOfImage;
using jpeg::kStartOfImage;
using jpeg::kStartOfScan;
constexpr std::uint8_t kMarkerByte = jpeg::kMarker;

constexpr std::uint64_t kMiB = std::uint64_t{1} << 20;

// Markers without a length: TEM, RST0 to RST7, SOI (EOI ends the walk).
bool stands_alone(std::uint8_t code) {
    return code == jpeg::kTemporary || is_restart_marker(code) || code == kStartOfImage;
}

std::string size_text(const JpegFrame& frame) {
    return std::to_string(frame.width) + " x " + std::to_string(frame.height) + " pixels";
}

// The progressive and arithmetic-coded pictures' coefficients against what
// the file may take.
std::optional<Failure> check_coefficients(const JpegFrame& frame, std::uint64_t file_bytes) {
    const std::uint64_t coefficients = jpeg_coefficient_bytes(frame);
    const std::uint64_t allowed = working_allowance(file_bytes);
    if (coefficients <= allowed) return std::nullopt;
    return Failure{Reason::too_large,
                   size_text(frame) + " from " + std::to_string(file_bytes) + " bytes need about " +
                       std::to_string(coefficients / kMiB) + " MB to decode, more than the " +
                       std::to_string(allowed / kMiB) + " MB a file of this size may take"};
}

std::uint32_t big_endian_16(std::span<const std::uint8_t> bytes, std::size_t at) {
    return (std::uint32_t{bytes[at]} << 8) | bytes[at + 1];
}

std::uint64_t blocks_across(std::uint64_t samples) {
    return (samples + 7) / 8;
}

// Reads a frame header's payload (after its length) into `frame`.
bool read_frame_header(std::span<const std::uint8_t> payload, std::uint8_t code, JpegFrame& frame) {
    if (payload.size() < 6) return false;
    frame.height = big_endian_16(payload, 1);
    frame.width = big_endian_16(payload, 3);
    frame.components = payload[5];
    if (payload.size() < 6 + 3 * std::size_t(frame.components)) return false;
    std::uint64_t most_h = 1;
    std::uint64_t most_v = 1;
    for (int c = 0; c < frame.components; ++c) {
        const std::uint8_t sampling = payload[6 + 3 * std::size_t(c) + 1];
        most_h = std::max<std::uint64_t>(most_h, sampling >> 4);
        most_v = std::max<std::uint64_t>(most_v, sampling & 0x0F);
    }
    frame.blocks = 0;
    for (int c = 0; c < frame.components; ++c) {
        const std::uint8_t sampling = payload[6 + 3 * std::size_t(c) + 1];
        const std::uint64_t h = std::max<std::uint64_t>(1, sampling >> 4);
        const std::uint64_t v = std::max<std::uint64_t>(1, sampling & 0x0F);
        const std::uint64_t width = (std::uint64_t{frame.width} * h + most_h - 1) / most_h;
        const std::uint64_t height = (std::uint64_t{frame.height} * v + most_v - 1) / most_v;
        frame.blocks += blocks_across(width) * blocks_across(height);
    }
    frame.progressive = code == 0xC2 || code == 0xC6 || code == 0xCA || code == 0xCE;
    frame.arithmetic = code >= 0xC9;
    return true;
}

// The position of the marker that ends the entropy-coded data starting at
// `at` (its first 0xFF), or the end of the bytes. Stuffed zero bytes and
// restart markers belong to the data.
std::size_t end_of_entropy_data(std::span<const std::uint8_t> bytes, std::size_t at) {
    while (at < bytes.size()) {
        const void* found = std::memchr(bytes.data() + at, kMarkerByte, bytes.size() - at);
        if (found == nullptr) return bytes.size();
        const std::size_t marker =
            std::size_t(static_cast<const std::uint8_t*>(found) - bytes.data());
        std::size_t code = marker + 1;
        while (code < bytes.size() && bytes[code] == kMarkerByte) ++code;
        if (code >= bytes.size()) return bytes.size();
        if (bytes[code] != 0x00 && !is_restart_marker(bytes[code])) return code - 1;
        at = code + 1;
    }
    return bytes.size();
}

// Takes a segment's payload into `frame`; false when the JPEG has no usable
// frame. After a scan header, `at` moves past the scan's entropy-coded data.
bool take_segment(std::span<const std::uint8_t> bytes, std::uint8_t code,
                  std::span<const std::uint8_t> payload, std::size_t& at, JpegFrame& frame,
                  bool& have_frame) {
    if (is_frame_marker(code) && !have_frame) {
        if (!read_frame_header(payload, code, frame)) return false;
        have_frame = true;
    }
    if (code == kStartOfScan) {
        if (!have_frame) return false;
        ++frame.scans;
        const std::size_t end = end_of_entropy_data(bytes, at);
        frame.entropy_bytes += end - at;
        at = end;
    }
    return true;
}

}  // namespace

bool is_jpeg(std::span<const std::uint8_t> head) {
    return head.size() >= 2 && head[0] == kMarkerByte && head[1] == kStartOfImage;
}

std::optional<JpegFrame> read_jpeg_frame(std::span<const std::uint8_t> bytes) {
    if (!is_jpeg(bytes)) return std::nullopt;
    JpegFrame frame;
    bool have_frame = false;
    std::size_t at = 2;
    while (at + 1 < bytes.size()) {
        // Bytes between segments are skipped, as decoders do.
        if (bytes[at] != kMarkerByte || bytes[at + 1] == kMarkerByte) {
            ++at;
            continue;
        }
        const std::uint8_t code = bytes[at + 1];
        at += 2;
        if (code == kEndOfImage) {
            frame.ended = true;
            break;
        }
        if (stands_alone(code)) continue;
        if (at + 2 > bytes.size()) break;
        const std::size_t length = big_endian_16(bytes, at);
        // libjpeg takes a length below 2 as an empty segment and looks for
        // the next marker after it; so must this walk, or it misses the
        // frame that libjpeg decodes.
        if (length < 2) {
            at += 2;
            continue;
        }
        if (at + length > bytes.size()) break;
        const std::span<const std::uint8_t> payload = bytes.subspan(at + 2, length - 2);
        at += length;
        if (!take_segment(bytes, code, payload, at, frame, have_frame)) return std::nullopt;
    }
    if (!have_frame) return std::nullopt;
    return frame;
}

std::uint64_t jpeg_bytes_per_pixel(const JpegFrame& frame) {
    constexpr std::uint64_t kOutput = 4;  // a decoded pixel, 8-bit RGB or ARGB
    if (!frame.progressive) return kOutput;
    return 2 * std::uint64_t(std::max(frame.components, 1)) + kOutput;
}

std::uint64_t jpeg_coefficient_bytes(const JpegFrame& frame) {
    if (!frame.progressive && !frame.arithmetic) return 0;
    constexpr std::uint64_t kCoefficientBlock = 64 * sizeof(short);
    return frame.blocks * kCoefficientBlock;
}

std::optional<Failure> check_jpeg_frame(const JpegFrame& frame, std::uint64_t file_bytes,
                                        const DecodeBudget& budget) {
    if (auto refusal =
            check_decode_budget({frame.width, frame.height, jpeg_bytes_per_pixel(frame)}, budget)) {
        return refusal;
    }
    if (frame.scans > kMaxJpegScans) {
        return Failure{Reason::damaged_picture, std::to_string(frame.scans) + " scans, more than " +
                                                    std::to_string(kMaxJpegScans)};
    }
    if (!frame.arithmetic && frame.entropy_bytes < (frame.blocks + 7) / 8) {
        return Failure{Reason::damaged_picture, std::to_string(frame.entropy_bytes) +
                                                    " bytes of picture data cannot hold " +
                                                    size_text(frame)};
    }
    if (!frame.ended) {
        return Failure{Reason::damaged_picture, "the data ends before the end-of-image marker"};
    }
    return check_coefficients(frame, file_bytes);
}

}  // namespace base
