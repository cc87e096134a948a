#pragma once
// One budget for every decode: the window's preview, the embedded previews
// of a RAW file and the burn-in. The size a picture's own header claims is
// checked against it before anything large is allocated, so that a file of a
// few bytes cannot make the program take gigabytes.

#include <cstdint>
#include <optional>
#include <string>

#include "base/outcome.h"

namespace base {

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

}  // namespace base
