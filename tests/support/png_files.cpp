// PNG files made byte by byte, chunk by chunk.

#include <zlib.h>

#include <cstdio>
#include <exiv2/exiv2.hpp>
#include <stdexcept>
#include <string>

#include "test_support.h"

namespace test_support {
namespace {

// Builds small PNG files in memory for tests, together with the Exif data they can carry. A TIFF
// block from `camera_exif_tiff`, or other bytes, is turned into hex profile text by
// `raw_exif_profile`. That text goes into a text chunk of the chosen kind, and
// `png_with_text_chunk` places it between the header and the pixels of a tiny picture. The chunks
// pass through one helper that adds length and checksum, and these big-endian numbers are written
// highest byte first.
void put_u32(std::string& out, std::uint32_t value) {
    for (int shift = 24; shift >= 0; shift -= 8) out += static_cast<char>((value >> shift) & 0xFF);
}

// The length counts the data alone, while the CRC covers type and data together, hence the joined
// `typed` string. An empty `data`, as for IEND, still gives a 12-byte chunk.
std::string chunk(std::string_view type, std::string_view data) {
    std::string out;
    put_u32(out, static_cast<std::uint32_t>(data.size()));
    const std::string typed = std::string(type) + std::string(data);
    out += typed;
    put_u32(out, static_cast<std::uint32_t>(crc32(0, reinterpret_cast<const Bytef*>(typed.data()),
                                                  static_cast<uInt>(typed.size()))));
    return out;
}

std::string deflated(std::string_view data) {
    // `size` goes in as the room available, the worst case for this input, and comes back as the
    // length used. The final resize depends on that, or the chunk would end in padding zeros.
    uLongf size = compressBound(static_cast<uLong>(data.size()));
    std::string out(size, '\0');
    if (compress(reinterpret_cast<Bytef*>(out.data()), &size,
                 reinterpret_cast<const Bytef*>(data.data()),
                 static_cast<uLong>(data.size())) != Z_OK) {
        throw std::runtime_error("zlib could not compress");
    }
    out.resize(size);
    return out;
}

}  // namespace

std::string camera_exif_tiff() {
    Exiv2::ExifData exif;
    exif["Exif.Image.Make"] = "Canon";
    exif["Exif.Image.Model"] = "Canon EOS R6m2";
    exif["Exif.Photo.LensModel"] = "RF24-105mm F4 L IS USM";
    // Rationals are stored unreduced: 500/10 is 50 mm, and 10/2500 below is 1/250 s. Readers must
    // divide, not just take the numerator.
    exif["Exif.Photo.FocalLength"] = Exiv2::URational(500, 10);
    exif["Exif.Photo.FNumber"] = Exiv2::URational(4, 1);
    exif["Exif.Photo.ExposureTime"] = Exiv2::URational(10, 2500);
    exif["Exif.Photo.ISOSpeedRatings"] = std::uint16_t{400};
    Exiv2::Blob blob;
    Exiv2::ExifParser::encode(blob, Exiv2::littleEndian, exif);
    return {blob.begin(), blob.end()};
}

// ImageMagick's layout: a blank line, the profile's name, its length right
// aligned in 8 columns, then the bytes in lower-case hex, 36 bytes a line.
std::string raw_exif_profile(std::string_view bytes) {
    std::string text = "\nexif\n";
    char length[16];
    std::snprintf(length, sizeof length, "%8zu\n", bytes.size());
    text += length;
    static constexpr char kDigits[] = "0123456789abcdef";
    for (std::size_t at = 0; at < bytes.size(); ++at) {
        const auto byte = static_cast<unsigned char>(bytes[at]);
        text += kDigits[byte >> 4];
        text += kDigits[byte & 0xF];
        // The two conditions share one newline, so 36 bytes give one line, not an extra blank one;
        // 40 bytes give lines of 72 and 8 digits. Empty input ends after the length line.
        if (at % 36 == 35 || at + 1 == bytes.size()) text += '\n';
    }
    return text;
}

std::string png_with_text_chunk(PngTextChunk kind, std::string_view keyword,
                                std::string_view text) {
    const std::string named = std::string(keyword) + '\0';
    std::string text_chunk;
    switch (kind) {
        case PngTextChunk::tEXt:
            text_chunk = chunk("tEXt", named + std::string(text));
            break;
        case PngTextChunk::zTXt:
            // The second zero byte is the compression method, deflate, which the format puts
            // between the keyword's terminator and the data.
            text_chunk = chunk("zTXt", named + '\0' + deflated(text));
            break;
        case PngTextChunk::iTXt:
            // Compressed, no language tag, no translated keyword.
            text_chunk = chunk("iTXt", named + std::string("\1\0\0\0", 4) + deflated(text));
            break;
    }
    // A 2 x 2 RGB picture, each row led by its filter byte.
    std::string header;
    put_u32(header, 2);
    put_u32(header, 2);
    // Depth 8, colour type 2 (RGB), then default compression, default filtering and no
    // interlacing. The explicit length keeps the zero bytes, at which a plain literal would end.
    header += std::string("\x08\x02\x00\x00\x00", 5);
    const std::string rows =
        std::string("\0\x80\x40\x20\x80\x40\x20\0\x80\x40\x20\x80\x40\x20", 14);
    return "\x89PNG\r\n\x1a\n" + chunk("IHDR", header) + text_chunk +
           chunk("IDAT", deflated(rows)) + chunk("IEND", "");
}

std::string png_with_raw_exif_profile(std::string_view tiff, PngTextChunk kind, bool exif_header) {
    // The TIFF block starts directly with its own header, so the six-byte Exif marker is added
    // only on request. It counts towards the length written in the profile.
    const std::string bytes =
        (exif_header ? std::string("Exif\0\0", 6) : std::string()) + std::string(tiff);
    return png_with_text_chunk(kind, "Raw profile type exif", raw_exif_profile(bytes));
}

}  // namespace test_support
