// Qt's own raster readers: BMP, GIF, ICO, PNM and the few others Qt recognises (TGA, XPM, XBM,
// WBMP). Each decodes the whole picture before it is scaled, so what the
// header claims is checked against the file's size first; a GIF and an icon
// are checked by the size they really decode, which Qt's reader does not say.

#include <QBuffer>
#include <QByteArray>
#include <QImageReader>
#include <algorithm>
#include <array>
#include <string_view>

#include "decoder_table.h"
#include "qt_picture.h"

namespace {

bool starts_with(std::span<const std::uint8_t> head, std::string_view signature,
                 std::size_t offset = 0) {
    if (head.size() < offset + signature.size()) return false;
    return std::equal(signature.begin(), signature.end(), head.begin() + std::ptrdiff_t(offset),
                      [](char a, std::uint8_t b) { return static_cast<std::uint8_t>(a) == b; });
}

std::uint32_t little_endian(std::span<const std::uint8_t> bytes, std::size_t at, int size) {
    std::uint32_t value = 0;
    for (int i = size - 1; i >= 0; --i) value = value << 8 | bytes[at + std::size_t(i)];
    return value;
}

std::uint32_t big_endian_32(std::span<const std::uint8_t> bytes, std::size_t at) {
    return std::uint32_t(bytes[at]) << 24 | std::uint32_t(bytes[at + 1]) << 16 |
           std::uint32_t(bytes[at + 2]) << 8 | bytes[at + 3];
}

QSize size_of(std::uint32_t width, std::uint32_t height) {
    constexpr std::uint32_t kMost = 1U << 30;
    return {int(std::min(width, kMost)), int(std::min(height, kMost))};
}

// The data sub-blocks of a GIF extension or image, skipped; where they end.
std::size_t after_sub_blocks(std::span<const std::uint8_t> gif, std::size_t at) {
    while (at < gif.size() && gif[at] != 0) at += std::size_t(gif[at]) + 1;
    return at + 1;
}

// The size Qt's GIF reader decodes into: the logical screen, grown to the
// first image where that reaches beyond it.
QSize gif_claim(std::span<const std::uint8_t> gif) {
    if (gif.size() < 13) return {};
    QSize claim = size_of(little_endian(gif, 6, 2), little_endian(gif, 8, 2));
    std::size_t at = 13;
    if ((gif[10] & 0x80) != 0) at += 3 * (std::size_t(2) << (gif[10] & 7));
    while (at + 10 <= gif.size() && gif[at] == 0x21) at = after_sub_blocks(gif, at + 2);
    if (at + 10 > gif.size() || gif[at] != 0x2C) return claim;
    const std::uint32_t right = little_endian(gif, at + 1, 2) + little_endian(gif, at + 5, 2);
    const std::uint32_t bottom = little_endian(gif, at + 3, 2) + little_endian(gif, at + 7, 2);
    return claim.expandedTo(size_of(right, bottom));
}

// The size of the first icon as it decodes: an embedded PNG by its own
// header, a bitmap by its info header (which counts the mask's rows too).
QSize ico_claim(std::span<const std::uint8_t> ico) {
    if (ico.size() < 22) return {};
    const std::size_t offset = little_endian(ico, 18, 4);
    const std::span<const std::uint8_t> icon = ico.subspan(std::min(offset, ico.size()));
    if (icon.size() >= 24 && starts_with(icon, "\x89PNG\r\n\x1a\n")) {
        return size_of(big_endian_32(icon, 16), big_endian_32(icon, 20));
    }
    if (icon.size() < 12) return {};
    return size_of(little_endian(icon, 4, 4), little_endian(icon, 8, 4) & 0x7fffffff);
}

bool is_white_space_byte(std::uint8_t b) {
    return b == ' ' || b == '\t' || b == '\n' || b == '\r' || b == '\v' || b == '\f';
}

// What Qt makes of the first bytes, by the content alone.
QByteArray qt_format_of_head(std::span<const std::uint8_t> head) {
    QBuffer buffer;
    buffer.setData(reinterpret_cast<const char*>(head.data()), int(head.size()));
    buffer.open(QIODevice::ReadOnly);
    return QImageReader::imageFormat(&buffer);
}

// The raster formats Qt recognises by content that no row of their own
// takes. Never SVG (its reader opens the files a picture names), nor any
// format whose container can hold pictures of another size than it claims
// (ICNS, MNG).
constexpr std::array<std::string_view, 4> kOtherQtRasters = {"tga", "xpm", "xbm", "wbmp"};

}  // namespace

// "BM", then the size of the info header that follows the 14-byte file header.
bool is_bmp_file(std::span<const std::uint8_t> head) {
    if (!starts_with(head, "BM") || head.size() < 18) return false;
    static constexpr std::array<std::uint32_t, 7> kInfoSizes = {12, 40, 52, 56, 64, 108, 124};
    return std::find(kInfoSizes.begin(), kInfoSizes.end(), little_endian(head, 14, 4)) !=
           kInfoSizes.end();
}

base::Outcome<Preview> decode_bmp_file(PictureFile& file, int box) {
    return read_file_through_qt(file, "bmp", box);
}

bool is_gif_file(std::span<const std::uint8_t> head) {
    return starts_with(head, "GIF87a") || starts_with(head, "GIF89a");
}

base::Outcome<Preview> decode_gif_file(PictureFile& file, int box) {
    return read_file_through_qt(file, "gif", box, gif_claim(file.whole()));
}

// Icons and cursors: a reserved zero, the type (1 or 2), at least one icon.
bool is_ico_file(std::span<const std::uint8_t> head) {
    return head.size() >= 6 && head[0] == 0 && head[1] == 0 && (head[2] == 1 || head[2] == 2) &&
           head[3] == 0 && (head[4] != 0 || head[5] != 0);
}

base::Outcome<Preview> decode_ico_file(PictureFile& file, int box) {
    return read_file_through_qt(file, "ico", box, ico_claim(file.whole()));
}

// PBM, PGM and PPM, plain and raw: "P1" to "P6" followed by white space.
bool is_pnm_file(std::span<const std::uint8_t> head) {
    return head.size() >= 3 && head[0] == 'P' && head[1] >= '1' && head[1] <= '6' &&
           is_white_space_byte(head[2]);
}

base::Outcome<Preview> decode_pnm_file(PictureFile& file, int box) {
    return read_file_through_qt(file, "ppm", box);
}

bool is_other_qt_raster(std::span<const std::uint8_t> head) {
    const QByteArray format = qt_format_of_head(head);
    return std::find(kOtherQtRasters.begin(), kOtherQtRasters.end(), format.toStdString()) !=
           kOtherQtRasters.end();
}

base::Outcome<Preview> decode_other_qt_raster(PictureFile& file, int box) {
    const QByteArray format = qt_format_of_head(file.head());
    return read_file_through_qt(file, format.constData(), box);
}
