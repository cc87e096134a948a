/*
 * Checks a picture's claimed size against fixed limits and words the refusal when it is too large.
 * The pixel count is tested first, then the memory it implies, so the detail names the first limit
 * exceeded. Nothing is stored between calls.
 */
#include <algorithm>
#include <limits>

#include "base/picture.h"

namespace base {

std::string megapixels(std::uint64_t pixels) {
    const std::string whole = std::to_string(pixels / 1'000'000);
    // Adding 1'000'000 and cutting off the leading 1 keeps the zeros after the point: 12'050'000
    // leaves 50000, then "050000", then "12.05".
    if (pixels % 1'000'000 == 0) return whole;
    std::string decimals = std::to_string(pixels % 1'000'000 + 1'000'000).substr(1);
    decimals.erase(decimals.find_last_not_of('0') + 1);
    return whole + "." + decimals;
}

std::optional<Failure> check_decode_budget(const DecodeClaim& claim, const DecodeBudget& budget) {
    const std::string size = std::to_string(claim.width) + " x " + std::to_string(claim.height);
    constexpr std::uint64_t kMost = std::numeric_limits<std::uint64_t>::max();
    // Both sides come from 32-bit fields at most; a claim that still
    // overflows is over any budget.
    const bool pixels_overflow = claim.height != 0 && claim.width > kMost / claim.height;
    const std::uint64_t pixels = pixels_overflow ? kMost : claim.width * claim.height;
    if (pixels > budget.pixel_limit) {
        return Failure{Reason::too_large, size + " pixels, more than the limit of " +
                                              megapixels(budget.pixel_limit) + " megapixels"};
    }
    // Dividing before multiplying matters, because a wrapped product could look small enough to
    // pass.
    const bool bytes_overflow =
        claim.bytes_per_pixel != 0 && pixels > kMost / claim.bytes_per_pixel;
    // For example, 250'000'000 pixels at 20 bytes each are 5'000'000'000 bytes, reported as 4768
    // MB against 4096 MB.
    const std::uint64_t bytes = bytes_overflow ? kMost : pixels * claim.bytes_per_pixel;
    if (bytes > budget.memory_limit) {
        constexpr std::uint64_t kMiB = 1 << 20;
        return Failure{Reason::too_large, size + " pixels need about " +
                                              std::to_string(bytes / kMiB) +
                                              " MB to decode, more than the limit of " +
                                              std::to_string(budget.memory_limit / kMiB) + " MB"};
    }
    return std::nullopt;
}

std::uint64_t working_allowance(std::uint64_t file_bytes) {
    // The two are equal at 1.5 MiB; smaller files get the floor.
    return std::max(kWorkingFloor, file_bytes * kWorkingPerFileByte);
}

}  // namespace base
