// Files whose headers claim far more pixels than their bytes hold, built byte
// by byte: each is the shape of a decode that once took gigabytes.

#include <webp/encode.h>

#include <algorithm>
#include <array>
#include <stdexcept>

#include "base/picture.h"
#include "test_support.h"

namespace test_support {
namespace {

void put_le(Bytes& out, std::uint64_t value, int size) {
    for (int i = 0; i < size; ++i) out.push_back(std::uint8_t(value >> (8 * i)));
}

void put_be(Bytes& out, std::uint64_t value, int size) {
    for (int i = size - 1; i >= 0; --i) out.push_back(std::uint8_t(value >> (8 * i)));
}

void put_text(Bytes& out, std::string_view text) {
    out.insert(out.end(), text.begin(), text.end());
}

std::uint32_t crc32_of(const Bytes& bytes, std::size_t from) {
    std::uint32_t crc = 0xFFFFFFFFu;
    for (std::size_t i = from; i < bytes.size(); ++i) {
        crc ^= bytes[i];
        for (int bit = 0; bit < 8; ++bit) crc = (crc >> 1) ^ (0xEDB88320u & (0u - (crc & 1u)));
    }
    return ~crc;
}

void put_png_chunk(Bytes& out, std::string_view type, const Bytes& data) {
    put_be(out, data.size(), 4);
    const std::size_t start = out.size();
    put_text(out, type);
    out.insert(out.end(), data.begin(), data.end());
    put_be(out, crc32_of(out, start), 4);
}

// A lossless WebP file of a 16 x 16 picture in one colour: its VP8L data
// codes every pixel in no bits at all.
Bytes uniform_lossless_webp() {
    std::array<std::uint8_t, 16 * 16 * 4> pixels{};
    pixels.fill(0x80);
    std::uint8_t* encoded = nullptr;
    const std::size_t size = WebPEncodeLosslessRGBA(pixels.data(), 16, 16, 16 * 4, &encoded);
    if (size == 0) throw std::runtime_error("cannot encode a lossless WebP");
    Bytes webp(encoded, encoded + size);
    WebPFree(encoded);
    return webp;
}

// The 14-bit sizes of a VP8L header (at `at`, after its signature byte).
void set_vp8l_size(Bytes& webp, std::size_t at, std::uint32_t width, std::uint32_t height) {
    std::uint32_t bits = std::uint32_t(webp[at]) | std::uint32_t(webp[at + 1]) << 8 |
                         std::uint32_t(webp[at + 2]) << 16 | std::uint32_t(webp[at + 3]) << 24;
    bits = (bits & 0xF0000000u) | ((height - 1) & 0x3FFF) << 14 | ((width - 1) & 0x3FFF);
    for (int i = 0; i < 4; ++i) webp[at + std::size_t(i)] = std::uint8_t(bits >> (8 * i));
}

}  // namespace

Bytes bmp_rle8_claiming(std::uint32_t width, std::uint32_t height) {
    Bytes bmp;
    put_text(bmp, "BM");
    put_le(bmp, 64, 4);
    put_le(bmp, 0, 4);
    put_le(bmp, 62, 4);  // the data's offset: after the two-colour palette
    put_le(bmp, 40, 4);
    put_le(bmp, width, 4);
    put_le(bmp, height, 4);
    put_le(bmp, 1, 2);
    put_le(bmp, 8, 2);
    put_le(bmp, 1, 4);  // RLE8
    put_le(bmp, 2, 4);
    put_le(bmp, 2835, 4);
    put_le(bmp, 2835, 4);
    put_le(bmp, 2, 4);
    put_le(bmp, 0, 4);
    put_le(bmp, 0x00000000, 4);
    put_le(bmp, 0x00FFFFFF, 4);
    put_le(bmp, 0x0100, 2);  // end of bitmap
    return bmp;
}

Bytes arithmetic_progressive_jpeg_claiming(int width, int height) {
    EncodeOptions options;
    options.progressive = true;
    options.arithmetic = true;
    return with_jpeg_frame_size(encode_jpeg(filled_picture(16, 16, {90, 90, 90}), options), width,
                                height);
}

Bytes flat_grey_jpeg(int width, int height) {
    namespace jpeg = base::jpeg;
    Bytes out;
    const auto segment = [&](std::uint8_t code, const Bytes& payload) {
        put_be(out, std::uint64_t{jpeg::kMarker} << 8 | code, 2);
        put_be(out, payload.size() + 2, 2);
        out.insert(out.end(), payload.begin(), payload.end());
    };
    put_be(out, std::uint64_t{jpeg::kMarker} << 8 | jpeg::kStartOfImage, 2);
    constexpr std::uint8_t kQuantisationTable = 0xDB;  // DQT
    Bytes table(65, 1);
    table[0] = 0;  // 8-bit entries, table 0
    segment(kQuantisationTable, table);
    segment(jpeg::kFirstFrame, {8, std::uint8_t(height >> 8), std::uint8_t(height),
                                std::uint8_t(width >> 8), std::uint8_t(width), 1, 1, 0x11, 0});
    // One symbol in each table, coded as a single 0-bit: a DC difference of
    // 0, then the end of the block.
    for (const std::uint8_t table_class : {std::uint8_t{0x00}, std::uint8_t{0x10}}) {
        Bytes huffman{table_class, 1};
        huffman.resize(17, 0);
        huffman.push_back(0);
        segment(jpeg::kHuffmanTables, huffman);
    }
    segment(jpeg::kStartOfScan, {1, 1, 0x00, 0, 63, 0});
    const std::uint64_t blocks = std::uint64_t((width + 7) / 8) * std::uint64_t((height + 7) / 8);
    out.resize(out.size() + std::size_t((blocks * 2 + 7) / 8), 0);
    put_be(out, std::uint64_t{jpeg::kMarker} << 8 | jpeg::kEndOfImage, 2);
    return out;
}

Bytes lossless_webp_claiming(std::uint32_t width, std::uint32_t height) {
    Bytes webp = uniform_lossless_webp();
    // "RIFF" size "WEBP" "VP8L" size, then the signature byte 0x2f.
    if (webp.size() < 25 || webp[20] != 0x2F) throw std::runtime_error("not a simple VP8L file");
    set_vp8l_size(webp, 21, width, height);
    return webp;
}

Bytes animated_webp(std::uint32_t canvas_width, std::uint32_t canvas_height, int frames) {
    const Bytes still = uniform_lossless_webp();
    const Bytes frame(still.begin() + 12, still.end());  // the VP8L chunk, padded
    Bytes webp;
    put_text(webp, "RIFF");
    put_le(webp, 0, 4);  // set below
    put_text(webp, "WEBPVP8X");
    put_le(webp, 10, 4);
    put_le(webp, 0x02, 4);  // animation
    put_le(webp, canvas_width - 1, 3);
    put_le(webp, canvas_height - 1, 3);
    put_text(webp, "ANIM");
    put_le(webp, 6, 4);
    put_le(webp, 0, 4);
    put_le(webp, 0, 2);
    for (int i = 0; i < frames; ++i) {
        put_text(webp, "ANMF");
        put_le(webp, 16 + frame.size(), 4);
        put_le(webp, 0, 3);
        put_le(webp, 0, 3);
        put_le(webp, 15, 3);
        put_le(webp, 15, 3);
        put_le(webp, 100, 3);
        webp.push_back(0);
        webp.insert(webp.end(), frame.begin(), frame.end());
    }
    const std::uint64_t riff = webp.size() - 8;
    for (int i = 0; i < 4; ++i) webp[4 + std::size_t(i)] = std::uint8_t(riff >> (8 * i));
    return webp;
}

Bytes gif_claiming(std::uint16_t width, std::uint16_t height) {
    Bytes gif;
    put_text(gif, "GIF89a");
    put_le(gif, width, 2);
    put_le(gif, height, 2);
    gif.insert(gif.end(), {0x80, 0, 0});  // a global table of two colours
    gif.insert(gif.end(), {0, 0, 0, 0xFF, 0xFF, 0xFF});
    gif.push_back(0x2C);
    put_le(gif, 0, 2);
    put_le(gif, 0, 2);
    put_le(gif, width, 2);
    put_le(gif, height, 2);
    gif.push_back(0);
    // LZW of two-bit codes: clear, one pixel, end.
    gif.insert(gif.end(), {2, 2, 0x44, 0x01, 0, 0x3B});
    return gif;
}

Bytes png_claiming(std::uint32_t width, std::uint32_t height) {
    Bytes png;
    put_text(png, "\x89PNG\r\n\x1a\n");
    Bytes header;
    put_be(header, width, 4);
    put_be(header, height, 4);
    header.insert(header.end(), {8, 6, 0, 0, 0});
    put_png_chunk(png, "IHDR", header);
    // A zlib stream of no bytes.
    put_png_chunk(png, "IDAT", {0x78, 0x01, 0x01, 0x00, 0x00, 0xFF, 0xFF, 0, 0, 0, 1});
    put_png_chunk(png, "IEND", {});
    return png;
}

Bytes ico_holding(const Bytes& png) {
    Bytes ico = {0, 0, 1, 0, 1, 0};
    // The directory gives the PNG's own size where it fits a byte, and 0
    // (256) above, as icon writers do.
    const auto side = [&](std::size_t at) {
        const std::uint32_t value = std::uint32_t(png[at]) << 24 |
                                    std::uint32_t(png[at + 1]) << 16 |
                                    std::uint32_t(png[at + 2]) << 8 | png[at + 3];
        return std::uint8_t(value < 256 ? value : 0);
    };
    ico.insert(ico.end(), {side(16), side(20), 0, 0});
    put_le(ico, 1, 2);
    put_le(ico, 32, 2);
    put_le(ico, png.size(), 4);
    put_le(ico, 22, 4);
    ico.insert(ico.end(), png.begin(), png.end());
    return ico;
}

std::string svg_naming(const std::string& file) {
    return "<?xml version=\"1.0\"?>\n<svg xmlns=\"http://www.w3.org/2000/svg\" "
           "xmlns:xlink=\"http://www.w3.org/1999/xlink\" width=\"64\" height=\"64\">"
           "<image x=\"0\" y=\"0\" width=\"64\" height=\"64\" xlink:href=\"" +
           file + "\"/></svg>\n";
}

Bytes minolta_mrw(const Exiv2::ExifData& exif, const Bytes& preview) {
    // The maker note: one big-endian directory naming the preview's offset
    // and length, which are put in once the TIFF around it is laid out.
    Bytes note;
    put_be(note, 2, 2);
    for (std::uint32_t tag : {0x0088u, 0x0089u}) {
        put_be(note, tag, 2);
        put_be(note, 4, 2);  // LONG
        put_be(note, 1, 4);
        put_be(note, tag == 0x0088 ? 0xDEADBEEFu : 0xCAFEBABEu, 4);
    }
    put_be(note, 0, 4);
    Exiv2::ExifData tags = exif;
    tags["Exif.Photo.MakerNote"] =
        *raw_value(Exiv2::undefined,
                   std::string_view(reinterpret_cast<const char*>(note.data()), note.size()));
    Exiv2::Blob encoded;
    Exiv2::ExifParser::encode(encoded, Exiv2::bigEndian, tags);
    Bytes tiff(encoded.begin(), encoded.end());
    const auto found = std::search(tiff.begin(), tiff.end(), note.begin(), note.end());
    if (found == tiff.end()) throw std::runtime_error("the maker note was not written as given");
    const auto at = std::size_t(found - tiff.begin());
    const std::uint64_t offset = tiff.size();
    for (int i = 0; i < 4; ++i) {
        tiff[at + 10 + std::size_t(i)] = std::uint8_t(offset >> (8 * (3 - i)));
        tiff[at + 22 + std::size_t(i)] = std::uint8_t(preview.size() >> (8 * (3 - i)));
    }
    // As some of these cameras write it: the JPEG's first byte 0x00.
    tiff.insert(tiff.end(), preview.begin(), preview.end());
    tiff[offset] = 0x00;

    Bytes blocks;
    put_text(blocks, std::string_view("\0PRD", 4));
    put_be(blocks, 24, 4);
    put_text(blocks, "21810002");
    for (int side : {1544, 2080, 1544, 2080}) put_be(blocks, std::uint64_t(side), 2);
    blocks.insert(blocks.end(), {12, 12, 0x52, 0, 0, 0, 0, 1});
    put_text(blocks, std::string_view("\0TTW", 4));
    put_be(blocks, tiff.size(), 4);
    blocks.insert(blocks.end(), tiff.begin(), tiff.end());
    Bytes mrw;
    put_text(mrw, std::string_view("\0MRM", 4));
    put_be(mrw, blocks.size(), 4);
    mrw.insert(mrw.end(), blocks.begin(), blocks.end());
    // A few rows of sensor data.
    mrw.insert(mrw.end(), 4096, 0x40);
    return mrw;
}

}  // namespace test_support
