/*
 * Builds small TIFF and JPEG files whose tags and layout the tests control. The TIFFs are
 * assembled as little-endian strings: a header, directories of 12-byte entries, then the data they
 * point to. Offsets are worked out from sizes before the target bytes are appended, so the size
 * formulas and the order of appending must change together. The JPEG and metadata helpers go
 * through Exiv2 instead and work on a file already on disk.
 */
#include <algorithm>
#include <array>
#include <atomic>
#include <cstdio>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <vector>

#include "test_support.h"

namespace test_support {

namespace {

// Emits the lowest `bytes` bytes, least significant first, whatever the host's byte order: 0x0102
// in two bytes becomes 02 01. Higher bytes are dropped, and `bytes` must not exceed 4, the width
// of the value.
void append_le(std::string& out, std::uint32_t value, int bytes) {
    for (int i = 0; i < bytes; ++i) out += static_cast<char>((value >> (8 * i)) & 0xFF);
}

std::string le16(std::uint16_t value) {
    std::string out;
    append_le(out, value, 2);
    return out;
}

std::string le32(std::uint32_t value) {
    std::string out;
    append_le(out, value, 4);
    return out;
}

}  // namespace

// Describes a one-pixel grey picture and merges the caller's entries into its directory. Type,
// count and bytes are written as given, without checking that they agree. A tag that is also in
// the base list appears twice.
std::string tiff_bytes(const std::vector<TiffEntry>& entries) {
    std::vector<TiffEntry> all = {
        {256, 3, 1, le16(1)},  // ImageWidth
        {257, 3, 1, le16(1)},  // ImageLength
        {258, 3, 1, le16(8)},  // BitsPerSample
        {259, 3, 1, le16(1)},  // Compression: none
        {262, 3, 1, le16(1)},  // PhotometricInterpretation: black is zero
        {273, 4, 1, {}},       // StripOffsets, filled in below
        {277, 3, 1, le16(1)},  // SamplesPerPixel
        {278, 3, 1, le16(1)},  // RowsPerStrip
        {279, 4, 1, le32(1)},  // StripByteCounts
    };
    all.insert(all.end(), entries.begin(), entries.end());
    // TIFF directories are ordered by tag. The stable sort keeps entries with equal tags in
    // insertion order, so a base entry precedes the caller's.
    std::stable_sort(all.begin(), all.end(),
                     [](const TiffEntry& a, const TiffEntry& b) { return a.tag < b.tag; });

    const std::uint32_t ifd_offset = 8;
    // Two bytes of entry count, 12 per entry and four for the next-directory link. The nine base
    // entries alone take 114 bytes, so data starts at offset 122.
    const auto ifd_size = static_cast<std::uint32_t>(2 + 12 * all.size() + 4);
    std::uint32_t data_offset = ifd_offset + ifd_size;
    std::string data;  // values longer than four bytes, then the pixel
    std::string ifd;
    append_le(ifd, static_cast<std::uint32_t>(all.size()), 2);
    std::size_t strip_entry = 0;
    for (const TiffEntry& entry : all) {
        if (entry.tag == 273) strip_entry = ifd.size();
        append_le(ifd, entry.tag, 2);
        append_le(ifd, entry.type, 2);
        append_le(ifd, entry.count, 4);
        // A value of up to four bytes sits in the entry itself, padded with zeros; a longer one
        // goes to `data` and the entry holds its offset.
        if (entry.bytes.size() <= 4) {
            ifd += entry.bytes + std::string(4 - entry.bytes.size(), '\0');
        } else {
            append_le(ifd, data_offset + static_cast<std::uint32_t>(data.size()), 4);
            data += entry.bytes;
            // Padding keeps the next value on an even offset, as TIFF asks; the start of the data
            // is even already.
            if (data.size() % 2) data += '\0';
        }
    }
    append_le(ifd, 0, 4);  // no next directory
    // The pixel follows all long values, so its offset is known only now. Skipping 8 bytes passes
    // the tag, type and count of the strip entry. With no extra entries the offset is 122 and the
    // file is 123 bytes long.
    ifd.replace(strip_entry + 8, 4, le32(data_offset + static_cast<std::uint32_t>(data.size())));
    data += '\x80';
    // The explicit length keeps the zero byte, at which a plain C string would end.
    return std::string("II*\0", 4) + le32(ifd_offset) + ifd + data;
}

namespace {

// A directory of `entries` (tag, type, count, value of four bytes at most),
// sorted by tag, with no next directory.
std::string directory(std::vector<std::array<std::uint32_t, 4>> entries) {
    // Arrays compare element by element, so the tag decides first.
    std::sort(entries.begin(), entries.end());
    std::string out;
    append_le(out, static_cast<std::uint32_t>(entries.size()), 2);
    for (const auto& [tag, type, count, value] : entries) {
        append_le(out, tag, 2);
        append_le(out, type, 2);
        append_le(out, count, 4);
        // A short fills the first two value bytes and zeros fill the rest, so each entry stays 12
        // bytes long. Only the low 16 bits of a short are kept.
        append_le(out, value, type == 3 ? 2 : 4);
        if (type == 3) append_le(out, 0, 2);
    }
    append_le(out, 0, 4);
    return out;
}

}  // namespace

// Lays out the header, main directory, list of sub-directory offsets, sub-directories, blobs and
// main picture, in that order. An entry with a blob index points at that blob; a negative index
// uses the entry's own offset and length, which are not checked against the file.
std::string raw_like_tiff(int width, int height, const std::vector<std::string>& blobs,
                          const std::vector<PreviewEntry>& entries, const std::string& main_jpeg) {
    constexpr std::uint32_t kShort = 3;
    constexpr std::uint32_t kLong = 4;
    // Must match the number of entries passed to directory() below, as must kSubEntries; otherwise
    // the later offsets are wrong.
    constexpr std::uint32_t kFirstEntries = 11;
    constexpr std::uint32_t kSubEntries = 3;
    const auto size_of = [](std::uint32_t count) { return 2 + 12 * count + 4; };
    const auto n = static_cast<std::uint32_t>(entries.size());
    const std::uint32_t first = 8;
    // The main directory takes 2 + 12 * 11 + 4 = 138 bytes, so this is 146. With two entries the
    // sub-directories start at 154 and, at 42 bytes each, the blobs at 238.
    const std::uint32_t sub_list = first + size_of(kFirstEntries);  // n offsets
    const std::uint32_t subs = sub_list + 4 * n;
    std::uint32_t blob_at = subs + n * size_of(kSubEntries);
    std::vector<std::uint32_t> blob_offsets;
    for (const std::string& blob : blobs) {
        blob_offsets.push_back(blob_at);
        blob_at += static_cast<std::uint32_t>(blob.size());
    }
    const std::uint32_t pixels = blob_at;
    const bool jpeg = !main_jpeg.empty();
    const std::uint32_t pixel_bytes =
        jpeg ? std::uint32_t(main_jpeg.size()) : std::uint32_t(width) * std::uint32_t(height);

    std::string out("II*\0", 4);
    append_le(out, first, 4);
    out += directory({{254, kLong, 1, 0},  // NewSubfileType: the main picture
                      {256, kLong, 1, std::uint32_t(width)},
                      {257, kLong, 1, std::uint32_t(height)},
                      {258, kShort, 1, 8},
                      {259, kShort, 1, jpeg ? 6u : 1u},  // Compression: old-style JPEG or none
                      {262, kShort, 1, jpeg ? 6u : 1u},  // YCbCr or grey
                      {273, kLong, 1, pixels},
                      {277, kShort, 1, jpeg ? 3u : 1u},
                      {278, kLong, 1, std::uint32_t(height)},
                      {279, kLong, 1, pixel_bytes},
                      {330, kLong, n, n == 1 ? subs : sub_list}});  // SubIFDs
    // Written even for a single entry, because `subs` counts these bytes. Tag 330 then skips the
    // list, since one offset fits in the entry itself.
    for (std::uint32_t i = 0; i < n; ++i) append_le(out, subs + i * size_of(kSubEntries), 4);
    for (const PreviewEntry& entry : entries) {
        // An index past the last blob throws from at(), which is evaluated before the unchecked
        // blobs[] access.
        const bool blob = entry.blob >= 0;
        out += directory(
            {{254, kLong, 1, 1},  // a reduced picture
             {513, kLong, 1, blob ? blob_offsets.at(std::size_t(entry.blob)) : entry.offset},
             {514, kLong, 1,
              blob ? std::uint32_t(blobs[std::size_t(entry.blob)].size()) : entry.length}});
    }
    for (const std::string& blob : blobs) out += blob;
    out += jpeg ? main_jpeg : std::string(pixel_bytes, '\x80');
    return out;
}

// Each page is its directory followed directly by its pixels, one byte each, and the directories
// are chained in the order given.
std::string tiff_pages(const std::vector<TiffPage>& pages) {
    constexpr std::uint32_t kShort = 3;
    constexpr std::uint32_t kLong = 4;
    // Ten entries make 126 bytes. A first page of 2 x 2 has its directory at 8, its pixels at 134
    // and the next directory at 138.
    constexpr std::uint32_t kDirectoryBytes = 2 + 12 * 10 + 4;
    std::string out("II*\0", 4);
    append_le(out, 8, 4);
    for (std::size_t i = 0; i < pages.size(); ++i) {
        const TiffPage& page = pages[i];
        const auto pixels = static_cast<std::uint32_t>(page.width) * std::uint32_t(page.height);
        const auto here = static_cast<std::uint32_t>(out.size());
        std::string entries = directory({{254, kLong, 1, page.reduced ? 1u : 0u},
                                         {256, kLong, 1, std::uint32_t(page.width)},
                                         {257, kLong, 1, std::uint32_t(page.height)},
                                         {258, kShort, 1, 8},
                                         {259, kShort, 1, 1},
                                         {262, kShort, 1, 1},
                                         {273, kLong, 1, here + kDirectoryBytes},
                                         {277, kShort, 1, 1},
                                         {278, kLong, 1, std::uint32_t(page.height)},
                                         {279, kLong, 1, pixels}});
        const bool last = i + 1 == pages.size();
        // directory() ends with a zero link; here it is replaced by the next page's offset, and
        // the last page keeps zero to end the chain.
        entries.replace(entries.size() - 4, 4, le32(last ? 0 : here + kDirectoryBytes + pixels));
        out += entries;
        out += std::string(pixels, static_cast<char>(page.grey));
    }
    return out;
}

// The edit runs on a copy of the existing tags, which is set back before writing. If `edit`
// throws, the file is left as it was.
void edit_exif(const std::filesystem::path& path,
               const std::function<void(Exiv2::ExifData&)>& edit) {
    auto image = Exiv2::ImageFactory::open(path.string());
    image->readMetadata();
    Exiv2::ExifData exif = image->exifData();
    edit(exif);
    image->setExifData(exif);
    image->writeMetadata();
}

// Reads the value from its binary form rather than from text: the bytes 90 01 as an unsigned short
// give 400.
std::unique_ptr<Exiv2::Value> raw_value(Exiv2::TypeId type, std::string_view bytes) {
    std::unique_ptr<Exiv2::Value> value(Exiv2::Value::create(type).release());
    value->read(reinterpret_cast<const Exiv2::byte*>(bytes.data()), static_cast<long>(bytes.size()),
                Exiv2::littleEndian);
    return value;
}

std::filesystem::path write_camera_jpeg(const std::filesystem::path& path) {
    // The file has to exist first, as edit_exif() opens it.
    write_file(path, jpeg_bytes());
    edit_exif(path, [](Exiv2::ExifData& exif) {
        exif["Exif.Image.Make"] = "Canon";
        exif["Exif.Image.Model"] = "Canon EOS R6m2";
        exif["Exif.Photo.LensModel"] = "RF24-105mm F4 L IS USM";
        // The fractions are deliberately unreduced in form: 500/10 is 50, and 10/2500 below is
        // 1/250, so a reader has to divide or reduce them.
        exif["Exif.Photo.FocalLength"] = Exiv2::URational(500, 10);
        exif["Exif.Photo.FNumber"] = Exiv2::URational(4, 1);
        exif["Exif.Photo.ExposureTime"] = Exiv2::URational(10, 2500);
        exif["Exif.Photo.ISOSpeedRatings"] = std::uint16_t{400};
    });
    return path;
}

}  // namespace test_support
