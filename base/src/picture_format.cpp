#include <unistd.h>

#include <algorithm>
#include <array>
#include <string_view>

#include "base/picture.h"
#include "base/regular_file.h"

namespace base {
namespace {

bool starts_with(std::span<const std::uint8_t> head, std::string_view signature,
                 std::size_t offset = 0) {
    if (head.size() < offset + signature.size()) return false;
    return std::equal(signature.begin(), signature.end(), head.begin() + std::ptrdiff_t(offset),
                      [](char a, std::uint8_t b) { return static_cast<std::uint8_t>(a) == b; });
}

bool is_white_space_byte(std::uint8_t b) {
    return b == ' ' || b == '\t' || b == '\n' || b == '\r' || b == '\v' || b == '\f';
}

// PBM, PGM, PPM (plain and raw) and PAM: "P1" to "P7" followed by white space.
bool is_netpbm(std::span<const std::uint8_t> head) {
    return head.size() >= 3 && head[0] == 'P' && head[1] >= '1' && head[1] <= '7' &&
           is_white_space_byte(head[2]);
}

// The ISO base media file format ("....ftyp<brand>") with a still-picture
// brand: HEIF, AVIF and Canon's CR3.
bool is_heif_family(std::span<const std::uint8_t> head) {
    if (!starts_with(head, "ftyp", 4)) return false;
    static constexpr std::array<std::string_view, 11> kBrands = {
        "heic", "heix", "heim", "heis", "hevc", "hevx", "mif1", "msf1", "avif", "avis", "crx "};
    return std::any_of(kBrands.begin(), kBrands.end(),
                       [&](std::string_view brand) { return starts_with(head, brand, 8); });
}

// "BM", then the size of the info header that follows the 14-byte file header.
bool is_bmp(std::span<const std::uint8_t> head) {
    if (!starts_with(head, "BM") || head.size() < 18) return false;
    const auto info_size = std::uint32_t(head[14]) | std::uint32_t(head[15]) << 8 |
                           std::uint32_t(head[16]) << 16 | std::uint32_t(head[17]) << 24;
    static constexpr std::array<std::uint32_t, 7> kInfoSizes = {12, 40, 52, 56, 64, 108, 124};
    return std::find(kInfoSizes.begin(), kInfoSizes.end(), info_size) != kInfoSizes.end();
}

bool is_other_picture(std::span<const std::uint8_t> head) {
    using namespace std::string_view_literals;
    static constexpr std::array<std::string_view, 16> kSignatures = {
        "\x89PNG\r\n\x1a\n"sv,  // PNG
        "GIF87a"sv,
        "GIF89a"sv,  // GIF
        "II*\0"sv,
        "MM\0*"sv,  // TIFF
        "II+\0"sv,
        "MM\0+"sv,  // BigTIFF
        "\0\0\1\0"sv,
        "\0\0\2\0"sv,                  // ICO, CUR
        "\0\0\0\x0cjP  \r\n\x87\n"sv,  // JPEG 2000 (JP2)
        "\xff\x4f\xff\x51"sv,          // JPEG 2000 code stream
        "\xff\x0a"sv,                  // JPEG XL code stream
        "\0\0\0\x0cJXL \r\n\x87\n"sv,  // JPEG XL container
        "8BPS"sv,                      // Photoshop
        "qoif"sv,                      // QOI
        "icns"sv,                      // Apple icon
    };
    const bool webp = starts_with(head, "RIFF") && starts_with(head, "WEBP", 8);
    return webp || is_bmp(head) || is_netpbm(head) || is_heif_family(head) ||
           std::any_of(kSignatures.begin(), kSignatures.end(),
                       [&](std::string_view signature) { return starts_with(head, signature); });
}

}  // namespace

PictureFormat recognise_picture_format(std::span<const std::uint8_t> head) {
    if (is_jpeg(head)) return PictureFormat::jpeg;
    if (is_other_picture(head)) return PictureFormat::other_picture;
    return PictureFormat::unknown;
}

PictureFormat recognise_picture_format(const std::filesystem::path& path) {
    const Outcome<RegularFile> file = open_regular_file(path);
    if (!file) return PictureFormat::unknown;
    std::array<std::uint8_t, kPictureSignatureBytes> head{};
    const ssize_t got = ::read(file->descriptor.get(), head.data(), head.size());
    if (got <= 0) return PictureFormat::unknown;
    return recognise_picture_format(std::span(head.data(), static_cast<std::size_t>(got)));
}

}  // namespace base
