// Writes the fuzz drivers' seed corpora, one folder per driver:
//   metadata_fuzz/  small photos of the formats and shapes the readers meet
//                   (tagged JPEG, progressive, CMYK, turned, with an ICC
//                   profile, TIFF with text tags, a PNG and PPM header, a cut
//                   file; an iOS 18-like HDR HEIC, HEIF image sequences, a
//                   cut CR3, hostile item references and box sizes);
//   burn_fuzz/      the same photos behind the byte that makes the driver
//                   burn them, and captions behind the byte that makes it lay
//                   them out (with two bytes of picture size);
//   load_fuzz/      the same photos, and what the window decodes besides:
//                   HEIC (plain, with a thumbnail, of brand mif1, a grid of
//                   one repeated tile), AVIF, DNG with JPEG previews (in a
//                   SubIFD and as the thumbnail; two entries sharing data;
//                   one entry past the end of the file), a progressive JPEG
//                   and a JPEG whose EXIF thumbnail is progressive, a cut
//                   CR2-like TIFF, a TIFF with a reduced copy and a page, a
//                   JPEG with a LUT-based RGB profile, a turned WebP with an
//                   ICC profile; pictures whose headers claim more than
//                   their bytes hold (an RLE8 BMP, an arithmetic-coded
//                   progressive JPEG, a lossless WebP, a WebP animation, a
//                   GIF, an icon holding a PNG), a cut JPEG, an SVG naming
//                   another file and a Minolta MRW; PNGs (16-bit, interlaced
//                   with alpha, zeros claiming 1500 x 1500) and TIFFs (G4,
//                   one claiming 15000 x 15000; 16-bit Deflate with alpha;
//                   tiled grey).
// Usage: make_fuzz_seeds FOLDER

#include <libheif/heif.h>
#include <webp/encode.h>

#include <algorithm>
#include <cstdint>
#include <exception>
#include <filesystem>
#include <iostream>
#include <memory>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "test_support.h"

namespace ts = test_support;

namespace {

// --- Bytes ---------------------------------------------------------------------

std::string be(std::uint32_t value, int bytes) {
    std::string out;
    for (int i = bytes - 1; i >= 0; --i) out += static_cast<char>((value >> (8 * i)) & 0xFF);
    return out;
}

std::string le(std::uint32_t value, int bytes) {
    std::string out;
    for (int i = 0; i < bytes; ++i) out += static_cast<char>((value >> (8 * i)) & 0xFF);
    return out;
}

std::uint32_t read_be(std::string_view bytes, std::size_t at, int size) {
    if (at + std::size_t(size) > bytes.size()) throw std::runtime_error("cut box");
    std::uint32_t value = 0;
    for (int i = 0; i < size; ++i) value = value << 8 | std::uint8_t(bytes[at + std::size_t(i)]);
    return value;
}

std::string text(const ts::Bytes& bytes) {
    return std::string(bytes.begin(), bytes.end());
}

// --- HEIF ----------------------------------------------------------------------

void check(const heif_error& error) {
    if (error.code != heif_error_Ok) throw std::runtime_error(error.message);
}

template <class T, void (*release)(T*)>
struct Releaser {
    void operator()(T* pointer) const { release(pointer); }
};
using HeifContext = std::unique_ptr<heif_context, Releaser<heif_context, heif_context_free>>;
using HeifImage = std::unique_ptr<heif_image, Releaser<const heif_image, heif_image_release>>;

HeifImage heif_image_of(const ts::Picture& picture) {
    heif_image* raw = nullptr;
    check(heif_image_create(picture.width, picture.height, heif_colorspace_RGB,
                            heif_chroma_interleaved_RGB, &raw));
    HeifImage image(raw);
    check(heif_image_add_plane(image.get(), heif_channel_interleaved, picture.width, picture.height,
                               8));
    int stride = 0;
    std::uint8_t* plane = heif_image_get_plane(image.get(), heif_channel_interleaved, &stride);
    for (int y = 0; y < picture.height; ++y)
        std::copy_n(picture.samples.data() + std::size_t(y) * std::size_t(picture.width) * 3,
                    std::size_t(picture.width) * 3, plane + std::size_t(y) * std::size_t(stride));
    return image;
}

// The picture as HEIC or AVIF, with EXIF data (the camera tags of
// `exif_tiff`) and, when `thumbnail` is not 0, a thumbnail of that size.
std::string encode_heif(const ts::Picture& picture, bool avif, const std::string& exif_tiff,
                        int thumbnail = 0) {
    HeifContext context(heif_context_alloc());
    heif_encoder* encoder = nullptr;
    check(heif_context_get_encoder_for_format(
        context.get(), avif ? heif_compression_AV1 : heif_compression_HEVC, &encoder));
    const std::unique_ptr<heif_encoder, Releaser<heif_encoder, heif_encoder_release>> owned(
        encoder);
    check(heif_encoder_set_lossy_quality(encoder, 80));
    check(avif ? heif_encoder_set_parameter(encoder, "speed", "9")
               : heif_encoder_set_parameter(encoder, "preset", "ultrafast"));
    const HeifImage image = heif_image_of(picture);
    heif_image_handle* handle = nullptr;
    check(heif_context_encode_image(context.get(), image.get(), encoder, nullptr, &handle));
    if (thumbnail > 0) {
        heif_image_handle* small = nullptr;
        check(heif_context_encode_thumbnail(context.get(), image.get(), handle, encoder, nullptr,
                                            thumbnail, &small));
        heif_image_handle_release(small);
    }
    if (!exif_tiff.empty())
        check(heif_context_add_exif_metadata(context.get(), handle, exif_tiff.data(),
                                             int(exif_tiff.size())));
    heif_image_handle_release(handle);
    std::string bytes;
    heif_writer writer{1, [](heif_context*, const void* data, size_t size, void* out) {
                           static_cast<std::string*>(out)->append(static_cast<const char*>(data),
                                                                  size);
                           return heif_error{heif_error_Ok, heif_suberror_Unspecified, "ok"};
                       }};
    check(heif_context_write(context.get(), &writer, &bytes));
    return bytes;
}

// An ISO base media box: size, type, payload; a full box has version and
// flags in front of its payload.
std::string box(std::string_view type, std::string_view payload) {
    return be(std::uint32_t(8 + payload.size()), 4) + std::string(type) + std::string(payload);
}

std::string full_box(std::string_view type, int version, std::string_view payload) {
    return box(type, be(std::uint32_t(version) << 24, 4) + std::string(payload));
}

// The first box of `type` among the boxes in `bytes`, whole (header included).
std::string_view find_box(std::string_view bytes, std::string_view type) {
    for (std::size_t at = 0; at + 8 <= bytes.size();) {
        const std::size_t size = read_be(bytes, at, 4);
        if (size < 8 || at + size > bytes.size()) throw std::runtime_error("bad box size");
        if (bytes.substr(at + 4, 4) == type) return bytes.substr(at, size);
        at += size;
    }
    throw std::runtime_error("no " + std::string(type) + " box");
}

std::string_view children(std::string_view whole_box, bool full) {
    return whole_box.substr(full ? 12 : 8);
}

// The hvcC property and the coded picture of a one-picture HEIC as libheif
// writes it.
struct HevcTile {
    std::string hvcc;
    std::string data;
};

HevcTile tile_of(std::string_view heic) {
    const std::string_view meta = children(find_box(heic, "meta"), true);
    const std::string_view ipco =
        children(find_box(children(find_box(meta, "iprp"), false), "ipco"), false);
    const std::string_view iloc = find_box(meta, "iloc");
    const int version = std::uint8_t(iloc[8]);
    const std::size_t offset_size = std::uint8_t(iloc[12]) >> 4;
    const std::size_t length_size = std::uint8_t(iloc[12]) & 15;
    const std::size_t base_size = std::uint8_t(iloc[13]) >> 4;
    const std::size_t index_size = version >= 1 ? std::uint8_t(iloc[13]) & 15 : 0;
    std::size_t at = version < 2 ? 16 : 18;  // past the item count
    at += version < 2 ? 2 : 4;               // the first item's ID
    if (version >= 1) at += 2;               // construction method
    at += 2;                                 // data reference index
    const std::uint32_t base = base_size ? read_be(iloc, at, int(base_size)) : 0;
    at += base_size + 2 + index_size;  // past the extent count (one extent)
    const std::uint32_t offset = read_be(iloc, at, int(offset_size));
    const std::uint32_t length = read_be(iloc, at + offset_size, int(length_size));
    return {std::string(find_box(ipco, "hvcC")), std::string(heic.substr(base + offset, length))};
}

// A HEIC whose primary picture is a grid of `columns` x `rows` uses of one
// tile, `width` x `height` pixels in all.
std::string heic_grid(const HevcTile& tile, int tile_side, int columns, int rows, int width,
                      int height) {
    const std::string ftyp = box("ftyp", std::string("heic") + be(0, 4) + "mif1heic");
    const std::string grid = be(0, 2) + be(std::uint32_t(rows - 1), 1) +
                             be(std::uint32_t(columns - 1), 1) + be(std::uint32_t(width), 2) +
                             be(std::uint32_t(height), 2);
    const auto item_info = [](int id, std::string_view type) {
        return full_box("infe", 2, be(std::uint32_t(id), 2) + be(0, 2) + std::string(type) + '\0');
    };
    std::string references = be(1, 2) + be(std::uint32_t(columns * rows), 2);
    for (int i = 0; i < columns * rows; ++i) references += be(2, 2);
    const auto ispe = [](int w, int h) {
        return full_box("ispe", 0, be(std::uint32_t(w), 4) + be(std::uint32_t(h), 4));
    };
    const std::string properties =
        box("iprp", box("ipco", tile.hvcc + ispe(tile_side, tile_side) + ispe(width, height)) +
                        full_box("ipma", 0,
                                 be(2, 4) + be(1, 2) + be(1, 1) + be(3, 1) +  // grid: ispe
                                     be(2, 2) + be(2, 1) + be(0x81, 1) + be(2, 1)));
    const auto meta_with = [&](std::uint32_t data_offset) {
        const std::string iloc =
            full_box("iloc", 1,
                     be(0x44, 1) + be(0, 1) + be(2, 2) +
                         // the grid in idat, the tile in mdat
                         be(1, 2) + be(1, 2) + be(0, 2) + be(1, 2) + be(0, 4) +
                         be(std::uint32_t(grid.size()), 4) + be(2, 2) + be(0, 2) + be(0, 2) +
                         be(1, 2) + be(data_offset, 4) + be(std::uint32_t(tile.data.size()), 4));
        return full_box(
            "meta", 0,
            full_box("hdlr", 0, be(0, 4) + "pict" + std::string(13, '\0')) +
                full_box("pitm", 0, be(1, 2)) +
                full_box("iinf", 0, be(2, 2) + item_info(1, "grid") + item_info(2, "hvc1")) +
                full_box("iref", 0, box("dimg", references)) + properties + box("idat", grid) +
                iloc);
    };
    const std::size_t meta_size = meta_with(0).size();
    const std::string meta = meta_with(std::uint32_t(ftyp.size() + meta_size + 8));
    return ftyp + meta + box("mdat", tile.data);
}

// --- TIFF and DNG --------------------------------------------------------------

// One directory entry; its value is `bytes`, or the offsets of `directories`
// or of blob `blob`.
struct Entry {
    std::uint16_t tag;
    std::uint16_t type;
    std::uint32_t count;
    std::string bytes;
    std::vector<int> directories = {};
    int blob = -1;

    std::size_t value_size() const {
        if (blob >= 0) return 4;
        return directories.empty() ? bytes.size() : 4 * directories.size();
    }
};

struct Directory {
    std::vector<Entry> entries;  // in tag order
    int next = -1;               // the directory chained after this one
};

// A little-endian TIFF: the directories one after the other from offset 8,
// each followed by its longer values, then the blobs.
std::string tiff_file(const std::vector<Directory>& directories,
                      const std::vector<std::string>& blobs) {
    const auto padded = [](std::size_t size) { return std::uint32_t(size + size % 2); };
    const auto entries_size = [](const Directory& directory) {
        return std::uint32_t(2 + 12 * directory.entries.size() + 4);
    };
    std::vector<std::uint32_t> directory_at;
    std::uint32_t at = 8;
    for (const Directory& directory : directories) {
        directory_at.push_back(at);
        at += entries_size(directory);
        for (const Entry& entry : directory.entries)
            if (entry.value_size() > 4) at += padded(entry.value_size());
    }
    std::vector<std::uint32_t> blob_at;
    for (const std::string& blob : blobs) {
        blob_at.push_back(at);
        at += padded(blob.size());
    }
    std::string out = std::string("II*\0", 4) + le(8, 4);
    for (std::size_t d = 0; d < directories.size(); ++d) {
        const Directory& directory = directories[d];
        std::string values;
        const std::uint32_t values_at = directory_at[d] + entries_size(directory);
        out += le(std::uint32_t(directory.entries.size()), 2);
        for (const Entry& entry : directory.entries) {
            std::string value = entry.bytes;
            if (entry.blob >= 0) value = le(blob_at[std::size_t(entry.blob)], 4);
            if (!entry.directories.empty()) {
                value.clear();
                for (const int target : entry.directories)
                    value += le(directory_at[std::size_t(target)], 4);
            }
            out += le(entry.tag, 2) + le(entry.type, 2) + le(entry.count, 4);
            if (value.size() <= 4) {
                out += value + std::string(4 - value.size(), '\0');
            } else {
                out += le(values_at + std::uint32_t(values.size()), 4);
                values += value + std::string(value.size() % 2, '\0');
            }
        }
        out += le(directory.next < 0 ? 0 : directory_at[std::size_t(directory.next)], 4);
        out += values;
    }
    for (const std::string& blob : blobs) out += blob + std::string(blob.size() % 2, '\0');
    return out;
}

Entry short_entry(std::uint16_t tag, std::uint32_t value) {
    return {tag, 3, 1, le(value, 2)};
}
Entry long_entry(std::uint16_t tag, std::uint32_t value) {
    return {tag, 4, 1, le(value, 4)};
}
Entry ascii_entry(std::uint16_t tag, const std::string& value) {
    return {tag, 2, std::uint32_t(value.size() + 1), value + '\0'};
}
Entry blob_entry(std::uint16_t tag, int blob) {
    return {tag, 4, 1, {}, {}, blob};
}

// A JPEG preview as a DNG lists it: its size, and its data in blob `blob`
// (`size` bytes), or at `offset` when `blob` is negative.
struct PreviewEntry {
    int width;
    int height;
    int blob;
    std::uint32_t size;
    std::uint32_t offset = 0;
};

Directory preview_directory(const PreviewEntry& preview) {
    return {{long_entry(254, 1),  // NewSubfileType: a reduced picture
             short_entry(256, std::uint32_t(preview.width)),
             short_entry(257, std::uint32_t(preview.height)),
             {258, 3, 3, le(8, 2) + le(8, 2) + le(8, 2)},
             short_entry(259, 7),  // Compression: JPEG
             short_entry(262, 6),  // PhotometricInterpretation: YCbCr
             preview.blob >= 0 ? blob_entry(273, preview.blob) : long_entry(273, preview.offset),
             short_entry(277, 3),
             short_entry(278, std::uint32_t(preview.height)),
             long_entry(279, preview.size)}};
}

// A DNG: one grey raw pixel (blob 0) with the camera's name, the previews in
// SubIFDs, and the JPEG thumbnail blob `thumbnail` in IFD1 unless negative.
std::string dng(const std::vector<PreviewEntry>& previews, const std::vector<std::string>& blobs,
                int thumbnail) {
    std::vector<Directory> directories(1);
    std::vector<Entry> raw = {long_entry(254, 0),        short_entry(256, 1),
                              short_entry(257, 1),       short_entry(258, 8),
                              short_entry(259, 1),       short_entry(262, 1),
                              ascii_entry(271, "Canon"), ascii_entry(272, "Canon EOS R5"),
                              blob_entry(273, 0),        short_entry(277, 1),
                              short_entry(278, 1),       long_entry(279, 1)};
    Entry sub_ifds{330, 4, std::uint32_t(previews.size()), {}};
    for (const PreviewEntry& preview : previews) {
        sub_ifds.directories.push_back(int(directories.size()));
        directories.push_back(preview_directory(preview));
    }
    if (!previews.empty()) raw.push_back(sub_ifds);
    raw.push_back({50706, 1, 4, std::string("\x01\x04\x00\x00", 4)});  // DNGVersion 1.4
    directories[0].entries = std::move(raw);
    if (thumbnail >= 0) {
        directories[0].next = int(directories.size());
        directories.push_back(
            {{short_entry(259, 6), blob_entry(513, thumbnail),
              long_entry(514, std::uint32_t(blobs[std::size_t(thumbnail)].size()))}});
    }
    return tiff_file(directories, blobs);
}

// --- Seeds ---------------------------------------------------------------------

// Pictures whose headers claim more pixels than their bytes hold, with small
// claims as well, so that mutations find both sides of each bound.
void write_claim_seeds(const std::filesystem::path& folder) {
    ts::write_file(folder / "rle8.bmp", ts::bmp_rle8_claiming(15000, 15000));
    ts::write_file(folder / "small_rle8.bmp", ts::bmp_rle8_claiming(64, 48));
    ts::write_file(folder / "arithmetic.jpg",
                   ts::arithmetic_progressive_jpeg_claiming(15000, 15000));
    ts::write_file(folder / "small_arithmetic.jpg",
                   ts::arithmetic_progressive_jpeg_claiming(16, 16));
    ts::write_file(folder / "lossless.webp", ts::lossless_webp_claiming(15800, 15800));
    ts::write_file(folder / "animated.webp", ts::animated_webp(15000, 15000, 100));
    ts::write_file(folder / "small_animated.webp", ts::animated_webp(32, 32, 3));
    ts::write_file(folder / "large.gif", ts::gif_claiming(15000, 15000));
    ts::write_file(folder / "small.gif", ts::gif_claiming(64, 48));
    ts::write_file(folder / "large_png.ico", ts::ico_holding(ts::png_claiming(30000, 30000)));
    ts::write_file(folder / "picture.svg", ts::svg_naming("other.png"));
    const ts::Bytes jpeg = ts::encode_jpeg(ts::noisy_picture(64, 48, 8));
    ts::write_file(folder / "cut.jpg", ts::Bytes(jpeg.begin(), jpeg.begin() + 300));
    Exiv2::ExifData exif;
    exif["Exif.Image.Make"] = "Minolta Co., Ltd.";
    exif["Exif.Image.Model"] = "DiMAGE A2";
    ts::write_file(folder / "minolta.mrw", ts::minolta_mrw(exif, jpeg));
}

void write_load_seeds(const std::filesystem::path& folder,
                      const std::filesystem::path& metadata_seeds) {
    std::filesystem::create_directories(folder);
    for (const auto& entry : std::filesystem::directory_iterator(metadata_seeds))
        if (entry.path().extension() != ".txt")
            std::filesystem::copy_file(entry.path(), folder / entry.path().filename());

    const ts::Picture photo = ts::noisy_picture(64, 48, 2);
    const std::string exif = ts::tiff_bytes(
        {{271, 2, 6, std::string("Canon\0", 6)}, {272, 2, 13, std::string("Canon EOS R5\0", 13)}});
    const std::string heic = encode_heif(photo, false, exif);
    ts::write_file(folder / "photo.heic", heic);
    ts::write_file(folder / "thumbnail.heic", encode_heif(photo, false, exif, 16));
    std::string mif1 = heic;
    mif1.replace(8, 4, "mif1");  // the major brand
    ts::write_file(folder / "mif1.heic", mif1);
    ts::write_file(folder / "photo.avif", encode_heif(photo, true, exif));
    const HevcTile tile = tile_of(encode_heif(ts::noisy_picture(64, 64, 3), false, ""));
    ts::write_file(folder / "grid.heic", heic_grid(tile, 64, 2, 2, 128, 120));

    ts::write_file(folder / "progressive.jpg",
                   ts::encode_jpeg(ts::noisy_picture(320, 240, 4),
                                   ts::EncodeOptions().in_progressive_scans()));
    const std::filesystem::path with_thumbnail =
        ts::write_file(folder / "progressive_thumbnail.jpg", ts::encode_jpeg(photo));
    const ts::Bytes thumbnail =
        ts::encode_jpeg(ts::noisy_picture(32, 24, 5), ts::EncodeOptions().in_progressive_scans());
    ts::edit_exif(with_thumbnail, [&](Exiv2::ExifData& data) {
        data["Exif.Image.Model"] = "Canon EOS R5";
        Exiv2::ExifThumb(data).setJpegThumbnail(thumbnail.data(), long(thumbnail.size()));
    });

    const std::vector<std::string> blobs = {std::string(1, '\x80'),
                                            text(ts::encode_jpeg(ts::noisy_picture(96, 64, 6))),
                                            text(ts::encode_jpeg(ts::noisy_picture(24, 16, 7)))};
    const auto size_of = [&](int blob) { return std::uint32_t(blobs[std::size_t(blob)].size()); };
    ts::write_file(folder / "preview.dng", dng({{96, 64, 1, size_of(1)}}, blobs, 2));
    ts::write_file(folder / "shared_preview.dng",
                   dng({{96, 64, 1, size_of(1)}, {96, 64, 1, size_of(1)}}, blobs, 1));
    ts::write_file(folder / "preview_past_the_end.dng",
                   dng({{96, 64, -1, 0x200, 0xFFFFFF00u}, {96, 64, 1, size_of(1)}}, blobs, -1));
    const std::string cr2 =
        ts::raw_like_tiff(64, 48, {blobs[2]}, {{0}}, text(ts::encode_jpeg(photo)));
    ts::write_file(folder / "cut.cr2", cr2.substr(0, cr2.size() - 200));
    ts::write_file(folder / "pyramid.tif",
                   ts::tiff_pages({{64, 48, 200}, {32, 24, 60, true}, {16, 16, 90}}));

    // PNG and TIFF shapes the row-by-row readers take apart, and claims their
    // bytes cannot hold.
    ts::write_file(folder / "sixteen_bit.png", ts::png_file({64, 48, 16}));
    ts::write_file(folder / "interlaced_alpha.png", ts::png_file({61, 47, 8, false, true}, true));
    ts::write_file(folder / "zeros_claiming.png", ts::zero_png_claiming(1500, true, false));
    ts::write_file(folder / "g4.tif", ts::tiff_file({{64, 48, 1}, 4, 0, 48}));
    ts::write_file(folder / "g4_claiming.tif", ts::tiff_file({{15000, 15000, 1}, 4, 0, 15000}));
    ts::write_file(folder / "deflate_alpha16.tif", ts::tiff_file({{64, 48, 16, false, true}, 8}));
    ts::write_file(folder / "tiled_grey.tif", ts::tiff_file({{40, 36, 8, true}, 5, 16}));

    const ts::Bytes profile = ts::faded_green_profile();
    ts::write_file(folder / "lut_profile.jpg",
                   ts::encode_jpeg(photo, ts::EncodeOptions().with_icc(profile)));
    // A lossless WebP with an ICC profile and a turn, in the extended format.
    std::uint8_t* webp = nullptr;
    const std::size_t webp_size = WebPEncodeLosslessRGB(photo.samples.data(), photo.width,
                                                        photo.height, photo.width * 3, &webp);
    const std::filesystem::path webp_path = ts::write_file(
        folder / "turned.webp", std::string_view(reinterpret_cast<char*>(webp), webp_size));
    WebPFree(webp);
    auto image = Exiv2::ImageFactory::open(webp_path.string());
    image->readMetadata();
    Exiv2::DataBuf icc(profile.data(), long(profile.size()));
    image->setIccProfile(icc);
    image->exifData()["Exif.Image.Orientation"] = std::uint16_t{6};
    image->writeMetadata();
    write_claim_seeds(folder);
}

// Newer and hostile ISO base media files, for both drivers (the load seeds
// take the metadata seeds over).
void write_iso_media_seeds(const std::filesystem::path& folder) {
    Exiv2::ExifData exif;
    exif["Exif.Image.Model"] = "iPhone 15 Pro";
    exif["Exif.Photo.FNumber"] = Exiv2::URational(178, 100);
    const ts::Bytes heic = ts::encode_heif(64, 48, exif);
    ts::write_file(folder / "ios18.heic", ts::ios18_like_heic(heic));
    ts::write_file(folder / "ios18_exif_in_idat.heic", ts::ios18_like_heic(heic, true));
    ts::write_file(folder / "exif_targets_of_no_item.heic",
                   ts::heic_with_exif_targets(heic, {999, 65535}));
    ts::write_file(folder / "exif_count_past_its_box.heic",
                   ts::heic_with_exif_targets(heic, {}, 60000));
    ts::write_file(folder / "exif_of_4_gb.heic",
                   ts::ios18_like_heic_claiming_exif_of(heic, 0xfffffff0u));
    ts::write_file(folder / "huge_meta.heic", ts::with_huge_meta_box(heic));
    ts::write_file(folder / "sequence.heic", ts::with_sequence_track(heic));
    ts::write_file(folder / "sequence_only.heic", ts::sequence_only(heic));
    ts::write_file(folder / "hevc_sequence.heic", ts::hevc_sequence(ts::encode_heif(64, 64, {})));
    exif["Exif.Image.Model"] = "Canon EOS R6";
    exif["Exif.Image.Orientation"] = std::uint16_t{8};
    ts::Bytes cr3 = ts::cr3_like(exif, ts::noisy_picture(48, 32, 9));
    cr3.resize(ts::cr3_picture_data_offset(cr3) + 64);
    ts::write_file(folder / "cut.cr3", cr3);
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 2) {
        std::cerr << "usage: make_fuzz_seeds FOLDER\n";
        return 2;
    }
    try {
        const std::filesystem::path folder = std::filesystem::path(argv[1]) / "metadata_fuzz";
        std::filesystem::create_directories(folder);
        const ts::Picture photo = ts::noisy_picture(48, 32, 1);
        ts::write_file(folder / "plain.jpg", ts::encode_jpeg(photo));
        ts::write_camera_jpeg(folder / "camera.jpg");
        ts::write_file(folder / "progressive.jpg",
                       ts::encode_jpeg(photo, ts::EncodeOptions().in_progressive_scans()));
        ts::write_file(
            folder / "turned.jpg",
            ts::encode_jpeg(photo, ts::EncodeOptions().with_app1(ts::exif_with_orientation(6))));
        ts::write_file(folder / "icc.jpg",
                       ts::encode_jpeg(
                           photo, ts::EncodeOptions().with_icc(ts::fake_icc_profile(600, "RGB "))));
        ts::Picture cmyk{16, 16, 4, ts::Bytes(16 * 16 * 4, 90)};
        ts::write_file(folder / "cmyk.jpg",
                       ts::encode_jpeg(cmyk, ts::EncodeOptions().as_adobe_cmyk()));
        ts::write_file(folder / "tags.tif",
                       ts::tiff_bytes({{271, 2, 6, std::string("Canon\0", 6)},
                                       {272, 2, 8, std::string("EOS R5\0\0", 8)}}));
        const std::string camera = ts::read_file(folder / "camera.jpg");
        ts::write_file(folder / "cut.jpg", camera.substr(0, camera.size() / 2));
        ts::write_file(folder / "header.png", std::string("\x89PNG\r\n\x1a\n", 8));
        ts::write_file(folder / "grey.ppm", std::string("P5\n2 2\n255\n\x80\x80\x80\x80"));
        ts::write_file(folder / "lens.txt", std::string("18-50mm F2.8 DC DN | Contemporary 021"));

        const std::filesystem::path burn = std::filesystem::path(argv[1]) / "burn_fuzz";
        std::filesystem::create_directories(burn);
        for (const auto& entry : std::filesystem::directory_iterator(folder))
            ts::write_file(burn / entry.path().filename(),
                           std::string(1, '\0') + ts::read_file(entry.path()));
        // Small files claiming large pictures, refused before they decode, and
        // their honest small sizes.
        ts::write_file(
            burn / "arithmetic_claiming.jpg",
            std::string(1, '\0') + text(ts::arithmetic_progressive_jpeg_claiming(15000, 15000)));
        ts::write_file(
            burn / "arithmetic.jpg",
            std::string(1, '\0') + text(ts::arithmetic_progressive_jpeg_claiming(16, 16)));
        ts::write_file(burn / "baseline_claiming.jpg",
                       std::string(1, '\0') +
                           text(ts::with_jpeg_frame_size(ts::encode_jpeg(photo), 15000, 15000)));
        const std::string captions[] = {
            "Abendlicht am See \u2014 EOS R5, 50mm \u0192/4, 1/250 s, ISO 100 \u00A9 Jane Doe",
            "\u05E9\u05DC\u05D5\u05DD \u0633\u0644\u0627\u0645 \u6771\u4EAC \U0001F4F7 "
            "a\u0301\u0300 \u0E17\u0E35\u0E48",
            "\u200B \u200B \u200B\u200B  \u00A0x y\u00A0 \u3000",
            "line\nbreak\ttab\r\nand\u2028separators\u2029",
        };
        // Found by fuzzing: a cut UTF-8 sequence on a 1-pixel picture loads the
        // fallback fonts first (fontconfig's one-time leak, suppressed).
        ts::write_file(burn / "cut_utf8.txt", std::string("\x01\x00\xc2\x00", 4));
        int number = 0;
        for (const std::string& caption : captions) {
            // Odd first byte, then the picture's width and height / 8 and / 4.
            ts::write_file(burn / ("caption" + std::to_string(++number) + ".txt"),
                           std::string("\x01\x40\x20") + caption);
        }
        write_iso_media_seeds(folder);
        write_load_seeds(std::filesystem::path(argv[1]) / "load_fuzz", folder);
    } catch (const std::exception& error) {
        std::cerr << "make_fuzz_seeds: " << error.what() << '\n';
        return 1;
    }
    return 0;
}
