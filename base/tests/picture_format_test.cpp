/*
 * Checks which format recognise_picture_format reports for the first bytes of a file. A table of
 * cases feeds one parameterised test, and two small helpers build the byte vectors, one from text
 * and one for BMP headers. Many cases come as near pairs, a picture and something that begins
 * alike but is none, so that a looser match on the opening bytes alone would fail.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "base/picture.h"

namespace {

using base::PictureFormat;
using base::recognise_picture_format;

struct Case {
    const char* name;
    // Holds just the start of a file, sometimes only two bytes or none, so the function under test
    // has to cope with input shorter than a signature.
    std::vector<std::uint8_t> head;
    PictureFormat expected;
};

class PictureFormats : public testing::TestWithParam<Case> {};

TEST_P(PictureFormats, AreRecognisedByTheirFirstBytes) {
    EXPECT_EQ(recognise_picture_format(GetParam().head), GetParam().expected);
}

// Takes a view so that zero bytes survive: a literal with the sv suffix carries its full length,
// while a plain one ends at its first zero. Signatures containing \0 therefore need the suffix.
std::vector<std::uint8_t> bytes(std::string_view text) {
    return {text.begin(), text.end()};
}

// Eighteen bytes, up to the end of the info header's size field. That field is little-endian and
// starts at offset 14, so a size below 256 fits in its first byte.
std::vector<std::uint8_t> bmp(std::uint8_t info_size) {
    return {'B', 'M', 0, 0, 0, 0, 0, 0, 0, 0, 54, 0, 0, 0, info_size, 0, 0, 0};
}

using namespace std::string_view_literals;

// The near pairs: "BMW 320i, Baujahr 1999" starts with BM but has the letters "ahr " where a BMP
// keeps its header size; WEBP and WAVE differ only from byte 8 on; heic and isom share the ftyp
// box and differ in the brand after it. The literals are split before "ftyp" because the f would
// otherwise be read as another digit of the \x escape.
INSTANTIATE_TEST_SUITE_P(
    Recognition, PictureFormats,
    testing::Values(Case{"jpeg", {0xFF, 0xD8, 0xFF, 0xE0}, PictureFormat::jpeg},
                    Case{"jpeg_exif", {0xFF, 0xD8, 0xFF, 0xE1}, PictureFormat::jpeg},
                    Case{"png", bytes("\x89PNG\r\n\x1a\n"sv), PictureFormat::other_picture},
                    Case{"gif87", bytes("GIF87a"), PictureFormat::other_picture},
                    Case{"gif89", bytes("GIF89a"), PictureFormat::other_picture},
                    Case{"bmp", bmp(40), PictureFormat::other_picture},
                    Case{"bmp_v5", bmp(124), PictureFormat::other_picture},
                    Case{"bm_text", bytes("BMW 320i, Baujahr 1999"), PictureFormat::unknown},
                    Case{"tiff_intel", bytes("II*\0"sv), PictureFormat::other_picture},
                    Case{"tiff_motorola", bytes("MM\0*"sv), PictureFormat::other_picture},
                    Case{"webp", bytes("RIFF\0\0\0\0WEBPVP8 "sv), PictureFormat::other_picture},
                    Case{"riff_wave", bytes("RIFF\0\0\0\0WAVEfmt "sv), PictureFormat::unknown},
                    Case{"ppm_raw", bytes("P6\n3 2\n255\n"), PictureFormat::other_picture},
                    Case{"pgm_plain", bytes("P2 3 2 255"), PictureFormat::other_picture},
                    Case{"pam", bytes("P7\nWIDTH 3\n"), PictureFormat::other_picture},
                    Case{"p_word", bytes("Photo"), PictureFormat::unknown},
                    Case{"ico", bytes("\0\0\1\0\1\0"sv), PictureFormat::other_picture},
                    Case{"heic",
                         bytes("\0\0\0\x18"
                               "ftypheic"sv),
                         PictureFormat::other_picture},
                    Case{"avif",
                         bytes("\0\0\0\x1c"
                               "ftypavif"sv),
                         PictureFormat::other_picture},
                    Case{"cr3",
                         bytes("\0\0\0\x18"
                               "ftypcrx "sv),
                         PictureFormat::other_picture},
                    Case{"mp4_video",
                         bytes("\0\0\0\x18"
                               "ftypisom"sv),
                         PictureFormat::unknown},
                    Case{"jpeg_2000", bytes("\0\0\0\x0cjP  \r\n\x87\n"sv),
                         PictureFormat::other_picture},
                    Case{"jpeg_xl", {0xFF, 0x0A, 0x00}, PictureFormat::other_picture},
                    Case{"psd", bytes("8BPS\0\1"sv), PictureFormat::other_picture},
                    Case{"empty", {}, PictureFormat::unknown},
                    Case{"start_of_image_alone", {0xFF, 0xD8}, PictureFormat::jpeg},
                    Case{"text", bytes("hello world"), PictureFormat::unknown},
                    Case{"pdf", bytes("%PDF-1.7"), PictureFormat::unknown}),
    [](const testing::TestParamInfo<Case>& p) { return std::string(p.param.name); });

}  // namespace
