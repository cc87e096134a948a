/*
 * Decides from claimed sizes alone whether a decode may start, before pixels are allocated. The
 * check for row-by-row reading turns pixels into bytes and passes them to the memory check, which
 * applies the shared budget first and then the allowance for the file's size. The compression
 * check stands apart and reports damage rather than excess. An empty optional means go ahead.
 */
#include "decode_bounds.h"

#include <algorithm>
#include <string>

#include "base/picture.h"

namespace {

constexpr std::uint64_t kMiB = std::uint64_t{1} << 20;

std::string size_text(QSize size) {
    return std::to_string(size.width()) + " x " + std::to_string(size.height());
}

}  // namespace

std::optional<base::Failure> check_working_memory(QSize claimed, std::uint64_t working_bytes,
                                                  std::uint64_t file_bytes) {
    // An invalid QSize has sides of -1, which would wrap to huge numbers if cast unclamped.
    const auto width = std::uint64_t(std::max(claimed.width(), 0));
    const auto height = std::uint64_t(std::max(claimed.height(), 0));
    if (auto refusal = base::check_decode_budget({width, height, 0})) return refusal;
    const std::uint64_t allowed = base::working_allowance(file_bytes);
    if (working_bytes <= allowed) return std::nullopt;
    return base::Failure{base::Reason::too_large,
                         size_text(claimed) + " pixels from " + std::to_string(file_bytes) +
                             " bytes need about " + std::to_string(working_bytes / kMiB) +
                             " MB to decode, more than the " + std::to_string(allowed / kMiB) +
                             " MB a file of this size may take"};
}

std::optional<base::Failure> check_decoding_work(QSize claimed, std::uint64_t bytes_per_pixel,
                                                 std::uint64_t file_bytes) {
    // A row and a table of its columns are held whole.
    constexpr int kWidestRow = 1 << 22;
    // Exactly 4194304 pixels still pass. The limit also keeps the product below far from
    // overflowing 64 bits.
    if (claimed.width() > kWidestRow) {
        return base::Failure{base::Reason::too_large, size_text(claimed) +
                                                          " pixels: rows wider than " +
                                                          std::to_string(kWidestRow) + " pixels"};
    }
    const auto pixels =
        std::uint64_t(std::max(claimed.width(), 0)) * std::uint64_t(std::max(claimed.height(), 0));
    // At least four bytes count for each pixel: 1000 x 1000 grey pixels of one byte weigh
    // 4,000,000 bytes.
    return check_working_memory(claimed, pixels * std::max<std::uint64_t>(bytes_per_pixel, 4),
                                file_bytes);
}

std::optional<base::Failure> check_compression_ratio(std::uint64_t raw_bytes,
                                                     std::uint64_t data_bytes,
                                                     std::uint64_t most_ratio) {
    // With a ratio of 1032, 100 bytes may claim up to 103200. Empty data counts as one byte, so a
    // claim within the ratio itself still passes.
    if (raw_bytes <= std::max<std::uint64_t>(data_bytes, 1) * most_ratio) return std::nullopt;
    return base::Failure{base::Reason::damaged_picture,
                         std::to_string(data_bytes) + " bytes of data cannot hold the " +
                             std::to_string(raw_bytes) + " bytes the picture claims"};
}

std::uint64_t qt_bytes_per_pixel(QImage::Format decoded) {
    const auto bits =
        std::uint64_t(std::max(int(QImage::toPixelFormat(decoded).bitsPerPixel()), 1));
    // Bits are rounded up to whole bytes. A 1-bit picture gives 4 + 1 = 5, a 24-bit one 4 + 3 = 7,
    // a 32-bit one 4 and a 64-bit one 8.
    const std::uint64_t whole = std::max<std::uint64_t>(4, (bits + 7) / 8);
    // The decoded picture itself where it is smaller than its 32-bit copy.
    return whole + (bits < 32 ? (bits + 7) / 8 : 0);
}
