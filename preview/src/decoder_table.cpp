#include "decoder_table.h"

#include <algorithm>
#include <array>

#include "base/picture.h"
#include "heif_picture.h"

// HEIF and AVIF through libheif (heif_picture.h), read through the opened
// descriptor; a file libheif refuses (a CR3, whose brand is HEIF-like) shows
// its embedded previews instead, or libheif's reason.
base::Outcome<Preview> decode_heif_file(PictureFile& file, int box) {
    base::Outcome<QImage> picture = read_heif_picture(file.device().handle(), box);
    if (!picture) return Preview{{}, {}, picture.failure()};
    return Preview{std::move(*picture), {}, {}};
}

namespace {

// In order: the first row that recognises the first bytes decodes the file.
constexpr std::array<Decoder, 12> kDecoders = {{
    {"jpeg", base::is_jpeg, decode_jpeg_file},
    {"heif", is_heif_file, decode_heif_file},
    {"webp", is_webp_file, decode_webp_file},
    {"png", is_png_file, decode_png_file},
    // Before the RAW row: a TIFF-based RAW file (NEF, DNG, CR2, ARW) is a TIFF.
    {"tiff", is_tiff_file, decode_tiff_file},
    {"bmp", is_bmp_file, decode_bmp_file},
    {"gif", is_gif_file, decode_gif_file},
    {"ico", is_ico_file, decode_ico_file},
    {"pnm", is_pnm_file, decode_pnm_file},
    {"mrw", is_mrw_file, decode_mrw_file},
    {"raw", is_raw_file, decode_raw_file},
    // Last: Qt's guess from a few bytes is the weakest.
    {"qt", is_other_qt_raster, decode_other_qt_raster},
}};

constexpr Decoder kUnknown = {"unknown", nullptr, decode_unknown_file};

}  // namespace

const Decoder& decoder_for(std::span<const std::uint8_t> head) {
    const auto* row = std::find_if(kDecoders.begin(), kDecoders.end(), [&](const Decoder& decoder) {
        return decoder.recognises(head);
    });
    return row == kDecoders.end() ? kUnknown : *row;
}
