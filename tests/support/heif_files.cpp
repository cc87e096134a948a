// HEIF and AVIF files encoded with libheif, and hostile ones made from them.

#include <libheif/heif.h>

#include <algorithm>
#include <memory>
#include <stdexcept>
#include <string>

#include "test_support.h"

namespace test_support {
namespace {

// Encodes a computed RGB picture with libheif into memory and turns such output into files whose
// headers disagree with their coded data. Two helpers patch a copy of a finished file at known
// byte positions, while the nested and grid files are written box by box. Boxes are built from the
// inside out, because a box starts with its own length and so needs its finished content first.
// The grid builder encodes one tile, lifts the coded data and decoder configuration out of that
// file and wraps them in a new box tree. Failed libheif calls and missing boxes end in
// std::runtime_error.
void check(const heif_error& error, const char* what) {
    if (error.code != heif_error_Ok) {
        throw std::runtime_error(std::string(what) + ": " + (error.message ? error.message : "?"));
    }
}

// One deleter with an overload for each libheif type, so the pointer's type picks the matching
// release function. unique_ptr does not call it for a null pointer.
struct HeifFree {
    void operator()(heif_context* context) const { heif_context_free(context); }
    void operator()(heif_encoder* encoder) const { heif_encoder_release(encoder); }
    void operator()(heif_image* image) const { heif_image_release(image); }
    void operator()(heif_image_handle* handle) const { heif_image_handle_release(handle); }
};
// Locals of this type are released in reverse order of declaration: in encode_heif the handle,
// image and encoder go before the context they were used with.
template <class T>
using HeifPointer = std::unique_ptr<T, HeifFree>;

// Callback that heif_context_write hands the finished bytes to; userdata is the Bytes object
// passed to that call. It adds at the end, so the result is right whether the data comes in one
// call or several.
heif_error append(heif_context*, const void* data, std::size_t size, void* userdata) {
    auto* bytes = static_cast<Bytes*>(userdata);
    const auto* begin = static_cast<const std::uint8_t*>(data);
    bytes->insert(bytes->end(), begin, begin + size);
    return {heif_error_Ok, heif_suberror_Unspecified, "ok"};
}

// Overwrites four bytes in place, most significant first: 0x00010203 becomes 00 01 02 03. The
// caller must have checked that at + 4 lies within the buffer.
void put_32(Bytes& bytes, std::size_t at, std::uint32_t value) {
    for (int i = 0; i < 4; ++i) bytes[at + std::size_t(i)] = std::uint8_t(value >> (24 - 8 * i));
}

}  // namespace

// Needs a libheif with an encoder for the chosen format, otherwise it throws. The pixels depend
// just on width and height; EXIF data and a colour profile are added when they are not empty.
Bytes encode_heif(int width, int height, const Exiv2::ExifData& exif, const HeifOptions& options) {
    HeifPointer<heif_context> context(heif_context_alloc());
    heif_encoder* raw_encoder = nullptr;
    // libheif returns new objects through a raw pointer. It goes into a HeifPointer after check
    // has passed, so an error leaves nothing to release.
    check(heif_context_get_encoder_for_format(
              context.get(), options.avif ? heif_compression_AV1 : heif_compression_HEVC,
              &raw_encoder),
          "no encoder");
    HeifPointer<heif_encoder> encoder(raw_encoder);
    check(heif_encoder_set_lossy_quality(encoder.get(), 90), "quality");
    // The AV1 and HEVC encoders name their speed setting differently, so the parameter has to
    // follow the format.
    check(options.avif ? heif_encoder_set_parameter(encoder.get(), "speed", "9")
                       : heif_encoder_set_parameter(encoder.get(), "preset", "ultrafast"),
          "speed");

    heif_image* raw_image = nullptr;
    check(heif_image_create(width, height, heif_colorspace_RGB, heif_chroma_interleaved_RGB,
                            &raw_image),
          "heif_image_create");
    HeifPointer<heif_image> image(raw_image);
    check(heif_image_add_plane(image.get(), heif_channel_interleaved, width, height, 8),
          "heif_image_add_plane");
    int stride = 0;
    // The stride is the distance in bytes between row starts and may exceed width * 3 because of
    // padding, so rows are addressed by it and not by the width.
    std::uint8_t* plane = heif_image_get_plane(image.get(), heif_channel_interleaved, &stride);
    for (int y = 0; y < height; ++y) {
        // x counts bytes, three to a pixel, and the value wraps at 256: the first pixel of row 1
        // is 3, 10, 17, and byte 40 of row 0 is 280 - 256 = 24.
        for (int x = 0; x < width * 3; ++x) plane[y * stride + x] = std::uint8_t(x * 7 + y * 3);
    }
    // The profile has to be on the image before it is encoded, since the encoding step is what
    // carries it into the context.
    if (!options.icc_profile.empty()) {
        check(heif_image_set_raw_color_profile(image.get(), "prof", options.icc_profile.data(),
                                               options.icc_profile.size()),
              "heif_image_set_raw_color_profile");
    }
    heif_image_handle* raw_handle = nullptr;
    // The null options select libheif's defaults. The returned handle names the encoded picture,
    // which the EXIF data below is attached to.
    check(
        heif_context_encode_image(context.get(), image.get(), encoder.get(), nullptr, &raw_handle),
        "heif_context_encode_image");
    HeifPointer<heif_image_handle> handle(raw_handle);
    if (!exif.empty()) {
        Exiv2::Blob tiff;
        Exiv2::ExifParser::encode(tiff, Exiv2::littleEndian, exif);
        check(heif_context_add_exif_metadata(context.get(), handle.get(), tiff.data(),
                                             static_cast<int>(tiff.size())),
              "heif_context_add_exif_metadata");
    }
    Bytes file;
    heif_writer writer{1, append};
    // Writing comes last because it serialises what the context holds at that moment; append fills
    // file during this call.
    check(heif_context_write(context.get(), &writer, &file), "heif_context_write");
    return file;
}

// Works on its own copy, so the caller's file stays as it was. The compatible brands are left
// alone, and the new brand may therefore contradict them.
Bytes with_major_brand(Bytes file, std::string_view brand) {
    if (file.size() < 12 || brand.size() != 4) throw std::runtime_error("no ftyp box to patch");
    // Bytes 0 to 3 hold the ftyp box's size and 4 to 7 its type, so the major brand is at 8 to 11.
    // Four characters replace four, and no size or offset changes.
    std::copy(brand.begin(), brand.end(), file.begin() + 8);
    return file;
}

// Rewrites the image size properties and leaves the coded picture as it is, so the header can
// claim a size the data does not have. The boxes are found by their name in the raw bytes, at
// whatever depth they sit.
Bytes with_claimed_size(Bytes file, std::uint32_t width, std::uint32_t height) {
    const std::string_view ispe = "ispe";
    int patched = 0;
    // A file can hold several such boxes, for example one for a tile and one for the whole
    // picture, so the search goes on one byte past each match.
    for (auto at = file.begin();
         (at = std::search(at, file.end(), ispe.begin(), ispe.end())) != file.end(); ++at) {
        // offset is where the type starts. With the type at 100, version and flags are at 104, the
        // width at 108 and the height at 112, so 116 bytes must exist.
        const auto offset = static_cast<std::size_t>(at - file.begin());
        if (offset + 16 > file.size()) break;
        put_32(file, offset + 8, width);  // after the type: version and flags, then the sizes
        put_32(file, offset + 12, height);
        ++patched;
    }
    // Without this, a test would go on with an unchanged file and pass for the wrong reason.
    if (patched == 0) throw std::runtime_error("no ispe box to patch");
    return file;
}

// Writes a 20-byte ftyp box and then depth boxes, each inside the one before, for readers that
// descend by recursion. The brand must have four characters, as the ftyp size is fixed at 20.
Bytes nested_boxes(std::string_view brand, int depth) {
    Bytes file = {0, 0, 0, 20, 'f', 't', 'y', 'p'};
    file.insert(file.end(), brand.begin(), brand.end());
    file.insert(file.end(), {0, 0, 0, 0});
    file.insert(file.end(), brand.begin(), brand.end());
    for (int level = 0; level < depth; ++level) {
        // A box here contains nothing but the deeper boxes' 8-byte headers, so its size is 8 times
        // the levels left. For depth 3 the sizes are 24, 16 and 8, the last being an empty box.
        const auto size = std::uint32_t(8 * (depth - level));
        file.insert(file.end(), {std::uint8_t(size >> 24), std::uint8_t(size >> 16),
                                 std::uint8_t(size >> 8), std::uint8_t(size), 'm', 'o', 'o', 'v'});
    }
    return file;
}

}  // namespace test_support

namespace test_support {
namespace {

// ISO base media boxes written byte by byte.
struct BoxWriter {
    Bytes bytes;

    // The writers return the object itself so that calls chain in file order. Wider numbers are
    // split into halves, high half first, which gives the big-endian order of the format:
    // u16(0x1234) adds 12, then 34.
    BoxWriter& u8(std::uint8_t value) {
        bytes.push_back(value);
        return *this;
    }
    BoxWriter& u16(std::uint16_t value) {
        return u8(std::uint8_t(value >> 8)).u8(std::uint8_t(value));
    }
    BoxWriter& u32(std::uint32_t value) {
        return u16(std::uint16_t(value >> 16)).u16(std::uint16_t(value));
    }
    BoxWriter& text(std::string_view text) {
        bytes.insert(bytes.end(), text.begin(), text.end());
        return *this;
    }
    BoxWriter& append(const Bytes& more) {
        bytes.insert(bytes.end(), more.begin(), more.end());
        return *this;
    }
};

// The size field counts its own 8-byte header: 12 bytes of content give a box of 20.
Bytes box(std::string_view type, const Bytes& content) {
    return BoxWriter().u32(std::uint32_t(8 + content.size())).text(type).append(content).bytes;
}

// A full box: version and flags before the content.
Bytes full_box(std::string_view type, std::uint8_t version, std::uint32_t flags,
               const Bytes& content) {
    // Flags take 24 bits: the top 8 go out as one byte and the low 16 after them, so that version
    // and flags fill four bytes.
    return box(type, BoxWriter()
                         .u8(version)
                         .u8(std::uint8_t(flags >> 16))
                         .u16(std::uint16_t(flags))
                         .append(content)
                         .bytes);
}

// The content of the first box of `type` in `file` (found by its name).
Bytes box_content(const Bytes& file, std::string_view type) {
    // Searching the raw bytes reaches a nested box without parsing its parents. The size field
    // lies in the four bytes before the type, so a match nearer the start than that is refused.
    const auto at = std::search(file.begin(), file.end(), type.begin(), type.end());
    if (at == file.end() || at - file.begin() < 4) throw std::runtime_error("no box to copy");
    const auto start = static_cast<std::size_t>(at - file.begin()) - 4;
    const std::uint32_t size = std::uint32_t(file[start]) << 24 |
                               std::uint32_t(file[start + 1]) << 16 |
                               std::uint32_t(file[start + 2]) << 8 | file[start + 3];
    // Sizes 0 and 1, which the format gives special meanings, are refused here too, along with a
    // box that runs past the end of the file.
    if (size < 8 || start + size > file.size()) throw std::runtime_error("box to copy is cut");
    return Bytes(file.begin() + std::ptrdiff_t(start + 8),
                 file.begin() + std::ptrdiff_t(start + size));
}

Bytes ispe(std::uint32_t width, std::uint32_t height) {
    return full_box("ispe", 0, 0, BoxWriter().u32(width).u32(height).bytes);
}

}  // namespace

// Lays out ftyp, meta and mdat for two items: item 1 is the grid and primary picture, item 2 the
// one coded tile. All cells refer to item 2, so a grid of many cells costs just two bytes more for
// each.
Bytes heif_grid(const HeifGrid& grid) {
    // One tile, encoded by libheif, whose coded data and decoder set-up the
    // grid takes over.
    const Bytes tile_file = encode_heif(grid.tile_size, grid.tile_size, {});
    const Bytes tile = box_content(tile_file, "mdat");
    const Bytes hvcc = box_content(tile_file, "hvcC");
    // The output size is stored in 16-bit fields up to 65535. From 65536 on, flag bit 0 is set and
    // both fields become 32 bits wide.
    const bool wide = grid.output_width > 0xffff || grid.output_height > 0xffff;
    BoxWriter grid_data;
    // Rows and columns are stored minus one, so a byte covers 1 to 256: 256 rows are written as
    // 255.
    grid_data.u8(0)
        .u8(wide ? 1 : 0)
        .u8(std::uint8_t(grid.rows - 1))
        .u8(std::uint8_t(grid.columns - 1));
    if (wide) {
        grid_data.u32(grid.output_width).u32(grid.output_height);
    } else {
        grid_data.u16(std::uint16_t(grid.output_width)).u16(std::uint16_t(grid.output_height));
    }

    const Bytes ftyp = box("ftyp", BoxWriter().text("heic").u32(0).text("mif1heic").bytes);
    BoxWriter references;
    // One reference from item 1 with a target for each cell. A grid of 2 rows and 3 columns gives
    // a count of 6 followed by six times item 2.
    references.u16(1).u16(std::uint16_t(grid.rows * grid.columns));
    for (int i = 0; i < grid.rows * grid.columns; ++i) references.u16(2);
    // Builds the whole meta box for a given tile position. The position fills a fixed four bytes,
    // so the box has the same size whatever value is passed.
    const auto meta_with_tile_at = [&](std::uint32_t tile_offset) {
        const Bytes hdlr = full_box(
            "hdlr", 0, 0, BoxWriter().u32(0).text("pict").u32(0).u32(0).u32(0).u8(0).bytes);
        const Bytes pitm = full_box("pitm", 0, 0, BoxWriter().u16(1).bytes);
        const Bytes iinf = full_box(
            "iinf", 0, 0,
            BoxWriter()
                .u16(2)
                .append(full_box("infe", 2, 0, BoxWriter().u16(1).u16(0).text("grid").u8(0).bytes))
                .append(full_box("infe", 2, 0, BoxWriter().u16(2).u16(0).text("hvc1").u8(0).bytes))
                .bytes);
        // Version 1 is needed for the construction method field. Item 1 uses method 1, an offset
        // into idat where the grid data lies; item 2 uses method 0, an offset from the start of
        // the file.
        const Bytes iloc = full_box("iloc", 1, 0,
                                    BoxWriter()
                                        .u8(0x44)  // 4-byte offsets and lengths
                                        .u8(0x00)  // no base offset, no index
                                        .u16(2)
                                        .u16(1)
                                        .u16(1)
                                        .u16(0)
                                        .u16(1)
                                        .u32(0)
                                        .u32(std::uint32_t(grid_data.bytes.size()))
                                        .u16(2)
                                        .u16(0)
                                        .u16(0)
                                        .u16(1)
                                        .u32(tile_offset)
                                        .u32(std::uint32_t(tile.size()))
                                        .bytes);
        const Bytes iref = full_box("iref", 0, 0, box("dimg", references.bytes));
        const Bytes idat = box("idat", grid_data.bytes);
        // The order matters: ipma refers to these properties by position, counted from 1. The
        // claimed size is separate from the output size in the grid data, so the two can disagree.
        const Bytes ipco = box(
            "ipco", BoxWriter()
                        .append(box("hvcC", hvcc))
                        .append(ispe(std::uint32_t(grid.tile_size), std::uint32_t(grid.tile_size)))
                        .append(ispe(grid.claimed_width, grid.claimed_height))
                        .bytes);
        // The top bit of an association marks the property as essential: 0x81 is property 1, the
        // decoder configuration, which a reader must understand to decode the tile.
        const Bytes ipma = full_box("ipma", 0, 0,
                                    BoxWriter()
                                        .u32(2)
                                        .u16(1)
                                        .u8(1)
                                        .u8(3)  // the grid: its ispe
                                        .u16(2)
                                        .u8(2)
                                        .u8(0x81)
                                        .u8(2)  // the tile: hvcC, ispe
                                        .bytes);
        const Bytes iprp = box("iprp", BoxWriter().append(ipco).append(ipma).bytes);
        return full_box("meta", 0, 0,
                        BoxWriter()
                            .append(hdlr)
                            .append(pitm)
                            .append(iinf)
                            .append(iloc)
                            .append(iref)
                            .append(idat)
                            .append(iprp)
                            .bytes);
    };
    // The first pass with offset 0 serves to measure the box. ftyp has 24 bytes, so with a meta
    // box of 400 the tile starts at 24 + 400 + 8 = 432, the 8 being the mdat header.
    const std::size_t meta_size = meta_with_tile_at(0).size();
    const auto tile_offset = std::uint32_t(ftyp.size() + meta_size + 8);
    return BoxWriter()
        .append(ftyp)
        .append(meta_with_tile_at(tile_offset))
        .append(box("mdat", tile))
        .bytes;
}

}  // namespace test_support
