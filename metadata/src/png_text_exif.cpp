// Reading the hex-coded EXIF profile of a PNG text chunk.

#include "png_text_exif.h"

#include <zlib.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstring>
#include <optional>
#include <string>
#include <string_view>

namespace metadata {
namespace {

// EXIF data beyond this is no camera's; the hex text takes twice as much.
constexpr std::size_t kMaxExifBytes = std::size_t{16} << 20;
// This comes to 33,558,528 bytes. It bounds the length of a text chunk as stored and the text
// inflated from it, so neither a large length field nor a small, highly packed stream decides how
// much memory is used.
constexpr std::size_t kMaxProfileText = 2 * kMaxExifBytes + 4096;
// A keyword is at most 79 bytes, then its NUL.
constexpr std::size_t kKeywordRoom = 80;

// Compared whole and with case, so a longer or differently cased keyword does not match.
constexpr std::array<std::string_view, 2> kKeywords = {"Raw profile type exif",
                                                       "Raw profile type APP1"};

// PNG stores its numbers with the highest byte first. Each byte is widened before the shift,
// because a byte promoted to int could be shifted into the sign bit. The bytes 00 00 01 02 give
// 258.
std::uint32_t big_endian_u32(const Exiv2::byte* bytes) {
    return (std::uint32_t{bytes[0]} << 24) | (std::uint32_t{bytes[1]} << 16) |
           (std::uint32_t{bytes[2]} << 8) | std::uint32_t{bytes[3]};
}

bool is_text_chunk(std::string_view type) {
    return type == "tEXt" || type == "zTXt" || type == "iTXt";
}

// Without a NUL, find gives npos, the keyword is then the whole of `data`, and the equal sizes
// refuse it. A chunk accepted here therefore has a NUL after its keyword, which profile_text
// relies on.
bool names_raw_exif_profile(std::string_view data) {
    const std::string_view keyword = data.substr(0, data.find('\0'));
    if (keyword.size() == data.size()) return false;
    return std::find(kKeywords.begin(), kKeywords.end(), keyword) != kKeywords.end();
}

// Inflates a zlib stream, giving up past kMaxProfileText bytes.
std::optional<std::string> inflated(std::string_view compressed) {
    // The zeroed fields make zlib use its own allocator; inflateInit reads them, so they must be
    // set before the call.
    z_stream stream{};
    if (inflateInit(&stream) != Z_OK) return std::nullopt;
    stream.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(compressed.data()));
    // The cast loses nothing, since find_profile_chunk passes on no chunk longer than
    // kMaxProfileText.
    stream.avail_in = static_cast<uInt>(compressed.size());
    std::string out;
    std::array<char, 1 << 16> block{};
    int status = Z_OK;
    // A stream that is cut short ends the loop too: with no input left and no progress made,
    // inflate returns Z_BUF_ERROR. The size is tested before each block, so `out` can pass the
    // limit by at most one block of 65,536 bytes.
    while (status == Z_OK && out.size() <= kMaxProfileText) {
        stream.next_out = reinterpret_cast<Bytef*>(block.data());
        stream.avail_out = static_cast<uInt>(block.size());
        status = inflate(&stream, Z_NO_FLUSH);
        // The last block is usually only partly filled; avail_out tells how much of it was left
        // unused.
        out.append(block.data(), block.size() - stream.avail_out);
    }
    inflateEnd(&stream);
    // Only Z_STREAM_END means that the whole stream was there and its checksum matched, so partial
    // output is dropped.
    if (status != Z_STREAM_END || out.size() > kMaxProfileText) return std::nullopt;
    return out;
}

// The profile's text from a text chunk's data: plain in tEXt, deflated in
// zTXt, either in iTXt (after its language tag and translated keyword).
std::optional<std::string> profile_text(std::string_view type, std::string_view data) {
    std::string_view rest = data.substr(data.find('\0') + 1);
    if (type == "tEXt") return std::string(rest);
    if (type == "zTXt") {
        // The byte after the keyword's NUL is the compression method, and 0 (deflate) is the only
        // one PNG defines.
        if (rest.empty() || rest.front() != '\0') return std::nullopt;
        return inflated(rest.substr(1));
    }
    if (rest.size() < 2) return std::nullopt;
    // An iTXt chunk has a compression flag and then a method byte here. The method matters only
    // when the flag is 1; any other flag value is taken as plain text.
    const bool compressed = rest[0] == '\1';
    if (compressed && rest[1] != '\0') return std::nullopt;
    rest.remove_prefix(2);
    // Both fields may be empty but still end in a NUL, so two NULs must be found before the text
    // starts.
    for (int skipped = 0; skipped < 2; ++skipped) {  // language tag, translated keyword
        const std::size_t end = rest.find('\0');
        if (end == std::string_view::npos) return std::nullopt;
        rest.remove_prefix(end + 1);
    }
    if (!compressed) return std::string(rest);
    return inflated(rest);
}

int hex_value(char digit) {
    if (digit >= '0' && digit <= '9') return digit - '0';
    if (digit >= 'a' && digit <= 'f') return digit - 'a' + 10;
    if (digit >= 'A' && digit <= 'F') return digit - 'A' + 10;
    return -1;
}

bool is_blank(char c) {
    return c == ' ' || c == '\n' || c == '\r' || c == '\t';
}

// "\n<name>\n<length>\n<hex digits in lines>": the bytes, exactly <length>
// of them.
std::optional<std::string> profile_bytes(std::string_view text) {
    // If the text is nothing but line breaks, `at` becomes npos, the next find also gives npos,
    // and the text is refused.
    std::size_t at = text.find_first_not_of("\r\n");
    at = text.find('\n', at);  // past the name
    if (at == std::string_view::npos) return std::nullopt;
    while (at < text.size() && is_blank(text[at])) ++at;
    // Stays 0 when no digit follows, which the last check refuses. Testing the limit after each
    // digit keeps a long run of digits from overflowing the number.
    std::size_t length = 0;
    for (; at < text.size() && text[at] >= '0' && text[at] <= '9'; ++at) {
        length = length * 10 + static_cast<std::size_t>(text[at] - '0');
        if (length > kMaxExifBytes) return std::nullopt;
    }
    std::string bytes;
    // Two digits make one byte, so a short text that claims a great length reserves no more than
    // its own digits could fill.
    bytes.reserve(std::min(length, text.size() / 2));
    // The first digit of a pair while its second is awaited, or -1 between pairs. It outlives
    // blanks, so a pair may be split across two lines. For "4d" it holds 4, then 4 * 16 + 13 gives
    // 77, the letter M.
    int high = -1;
    for (; at < text.size() && bytes.size() < length; ++at) {
        if (is_blank(text[at])) continue;
        const int value = hex_value(text[at]);
        if (value < 0) return std::nullopt;
        if (high < 0) {
            high = value;
        } else {
            bytes += static_cast<char>(high * 16 + value);
            high = -1;
        }
    }
    // Too few digits are refused here. Whatever follows the last needed digit is not looked at, as
    // the loop stops once `length` bytes are there.
    if (length == 0 || bytes.size() != length) return std::nullopt;
    return bytes;
}

// The TIFF structure of the EXIF data, with or without "Exif\0\0" before it.
Exiv2::ExifData decoded_exif(std::string_view bytes) {
    // The lengths here and below are given because a view made from the bare literal would end at
    // its first NUL.
    constexpr std::string_view kExifHeader("Exif\0\0", 6);
    if (bytes.starts_with(kExifHeader)) bytes.remove_prefix(kExifHeader.size());
    constexpr std::string_view kIntel("II*\0", 4);
    constexpr std::string_view kMotorola("MM\0*", 4);
    Exiv2::ExifData exif;
    // Data that starts with neither byte order mark gives an empty result, which add_png_text_exif
    // takes as nothing to set.
    if (!bytes.starts_with(kIntel) && !bytes.starts_with(kMotorola)) return exif;
    Exiv2::ExifParser::decode(exif, reinterpret_cast<const Exiv2::byte*>(bytes.data()),
                              static_cast<std::uint32_t>(bytes.size()));
    return exif;
}

// The data of the first text chunk that holds a raw EXIF profile.
std::optional<std::pair<std::string, std::string>> find_profile_chunk(Exiv2::BasicIo& io) {
    // Expects `io` to be open and at its start.
    constexpr std::array<Exiv2::byte, 8> kSignature = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
    std::array<Exiv2::byte, 8> head{};
    if (io.read(head.data(), 8) != 8 || head != kSignature) return std::nullopt;
    const auto file_size = static_cast<std::uint64_t>(io.size());
    while (io.read(head.data(), 8) == 8) {
        // Held in 64 bits so that adding the chunk's start and its 4 checksum bytes cannot wrap,
        // even for a length of 0xFFFFFFFF.
        const std::uint64_t length = big_endian_u32(head.data());
        const std::string type(reinterpret_cast<const char*>(head.data() + 4), 4);
        const auto start = static_cast<std::uint64_t>(io.tell());
        if (type == "IEND" || start + length + 4 > file_size) return std::nullopt;
        if (is_text_chunk(type) && length <= kMaxProfileText) {
            // Only the first 80 bytes are read to test the keyword, so a long text of another kind
            // is never loaded whole.
            std::string data(std::min<std::uint64_t>(length, kKeywordRoom), '\0');
            if (io.read(reinterpret_cast<Exiv2::byte*>(data.data()),
                        static_cast<long>(data.size())) != static_cast<long>(data.size())) {
                return std::nullopt;
            }
            if (names_raw_exif_profile(data)) {
                const std::size_t have = data.size();
                // Keeps the bytes already read; the next read goes on in the file right where they
                // ended.
                data.resize(length);
                const auto rest = static_cast<long>(length - have);
                if (io.read(reinterpret_cast<Exiv2::byte*>(data.data() + have), rest) != rest) {
                    return std::nullopt;
                }
                return std::make_pair(type, std::move(data));
            }
        }
        // Seeks from the file's start, because the position depends on whether a keyword was read.
        // An IHDR chunk's 13 data bytes start at 16, so the next chunk is at 16 + 13 + 4 = 33.
        if (io.seek(static_cast<long>(start + length + 4), Exiv2::BasicIo::beg) != 0)
            return std::nullopt;
    }
    return std::nullopt;
}

}  // namespace

// Call after the image's metadata has been read: before that its EXIF data is empty whatever the
// file holds, and a later read could replace what is set here.
void add_png_text_exif(Exiv2::Image& image) {
    if (image.imageType() != Exiv2::ImageType::png || !image.exifData().empty()) return;
    Exiv2::BasicIo& io = image.io();
    if (io.open() != 0) return;
    const auto chunk = find_profile_chunk(io);
    // The chunk is a copy in memory by now, so the file can be closed before the text is decoded.
    io.close();
    if (!chunk) return;
    const std::optional<std::string> text = profile_text(chunk->first, chunk->second);
    if (!text) return;
    const std::optional<std::string> bytes = profile_bytes(*text);
    if (!bytes) return;
    try {
        // Decoded into a separate object, so an exception half way leaves the image's own EXIF
        // data untouched.
        Exiv2::ExifData exif = decoded_exif(*bytes);
        if (!exif.empty()) image.setExifData(exif);
    } catch (const Exiv2::Error&) {
        // Damaged EXIF data in a text chunk: the PNG stays without.
    }
}

}  // namespace metadata
