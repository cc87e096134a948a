// PNG and TIFF files written by libpng and libtiff, row by row.

#include <png.h>
#include <tiffio.h>
#include <unistd.h>
#include <zlib.h>

#include <cstdlib>
#include <stdexcept>

#include "test_support.h"

namespace test_support {
namespace {

// One row of the shape: the left half in one colour, the right in the other,
// the right half half transparent when there is alpha.
Bytes raster_row(const RasterShape& shape) {
    const int channels = (shape.grey ? 1 : 3) + (shape.alpha ? 1 : 0);
    // Every depth other than 16 takes one whole byte a sample. A 16-bit RGB pixel with alpha is
    // thus 4 x 2 = 8 bytes.
    const int bytes = shape.bits == 16 ? 2 : 1;
    Bytes row;
    row.reserve(std::size_t(shape.width) * std::size_t(channels * bytes));
    for (std::uint32_t x = 0; x < shape.width; ++x) {
        // An odd width gives the spare column to the right: at width 5, columns 0 and 1 are left
        // and 2 to 4 right. A width of 1 is all right.
        const bool left = x < shape.width / 2;
        const std::array<std::uint8_t, 3>& colour = left ? shape.left : shape.right;
        // Grey takes just the first of the three colour bytes, with no mixing of the others.
        std::vector<std::uint8_t> values(colour.begin(),
                                         shape.grey ? colour.begin() + 1 : colour.end());
        if (shape.alpha) values.push_back(left ? 255 : 128);
        for (const std::uint8_t value : values) {
            row.push_back(value);
            // Doubling multiplies by 257, so 255 becomes 65535 and full scale stays full scale. It
            // also reads the same in either byte order, so PNG and TIFF can share the row.
            if (bytes == 2) row.push_back(value);  // 16 bits: the same byte twice
        }
    }
    return row;
}

// libpng's write callback. The pointer it fetches is the `Bytes` that `png_file` registered, which
// must outlive the writing.
void append_bytes(png_structp png, png_bytep data, png_size_t length) {
    auto* out = static_cast<Bytes*>(png_get_io_ptr(png));
    out->insert(out->end(), data, data + length);
}

void put_be32(Bytes& out, std::uint32_t value) {
    for (int shift = 24; shift >= 0; shift -= 8) out.push_back(std::uint8_t(value >> shift));
}

// `type` must point to at least four characters. The CRC covers them and the data, but not the
// length in front.
void put_chunk(Bytes& out, const char* type, const Bytes& data) {
    put_be32(out, std::uint32_t(data.size()));
    Bytes typed(type, type + 4);
    typed.insert(typed.end(), data.begin(), data.end());
    out.insert(out.end(), typed.begin(), typed.end());
    put_be32(out, std::uint32_t(crc32(0, typed.data(), uInt(typed.size()))));
}

// Raw Deflate of `count` zero bytes, ended by a full flush (byte-aligned,
// with nothing referring past its start) or finished.
Bytes deflated_zeros(std::size_t count, bool finish) {
    z_stream stream{};
    // Negative window bits select raw Deflate, with no zlib header or checksum, so that
    // `zlib_zeros` can join pieces and add its own single header and trailer.
    if (deflateInit2(&stream, 9, Z_DEFLATED, -15, 9, Z_DEFAULT_STRATEGY) != Z_OK) {
        throw std::runtime_error("zlib");
    }
    Bytes zeros(count);
    // The bound is for a stream finished in one call; the extra 64 bytes leave room for the flush
    // marker.
    Bytes out(deflateBound(&stream, uLong(count)) + 64);
    stream.next_in = zeros.data();
    stream.avail_in = uInt(count);
    stream.next_out = out.data();
    stream.avail_out = uInt(out.size());
    // A full flush leaves the last block unmarked as final, so more may follow. Finishing sets
    // that mark, after which a decoder stops.
    deflate(&stream, finish ? Z_FINISH : Z_FULL_FLUSH);
    out.resize(out.size() - stream.avail_out);
    deflateEnd(&stream);
    return out;
}

// The zlib stream of `count` zero bytes, a compressed megabyte repeated.
Bytes zlib_zeros(std::uint64_t count) {
    // Just one megabyte is compressed, however large `count` is, and its output is copied. For 3
    // MiB + 5 zeros that means three copies of the piece and a finished rest of 5.
    constexpr std::size_t kPiece = std::size_t{1} << 20;
    const Bytes piece = deflated_zeros(kPiece, false);
    Bytes out = {0x78, 0xDA};
    for (std::uint64_t i = 0; i < count / kPiece; ++i)
        out.insert(out.end(), piece.begin(), piece.end());
    // Needed even when the remainder is 0: the pieces hold no final block, and the stream would
    // otherwise never end.
    const Bytes rest = deflated_zeros(std::size_t(count % kPiece), true);
    out.insert(out.end(), rest.begin(), rest.end());
    // Adler-32 of zeros: the first sum stays 1, the second counts the bytes.
    put_be32(out, std::uint32_t((count % 65521) << 16 | 1));
    return out;
}

// Counts the positions start, start + 2^shift, ... below `all`, rounding up: 10 columns from 1 in
// steps of 2 give (8 >> 1) + 1 = 5. The test keeps the unsigned subtraction from wrapping when the
// pass starts past the edge.
std::uint64_t pass_extent(std::uint64_t all, unsigned start, unsigned shift) {
    return all > start ? ((all - start - 1) >> shift) + 1 : 0;
}

// One row of 8-bit inks: cyan, magenta and yellow the opposites of the
// shape's colours, no black.
Bytes cmyk_row(const RasterShape& shape) {
    Bytes row;
    for (std::uint32_t x = 0; x < shape.width; ++x) {
        const std::array<std::uint8_t, 3>& colour = x < shape.width / 2 ? shape.left : shape.right;
        // Pure red, 255 0 0, becomes the inks 0 255 255 and then 0 for black: four bytes a pixel.
        for (const std::uint8_t value : colour) row.push_back(std::uint8_t(255 - value));
        row.push_back(0);
    }
    return row;
}

// Each sample's plane of 8-bit rows, one after the other.
bool write_planes(TIFF* tiff, const Bytes& row, int samples, std::uint32_t height) {
    // `row` is interleaved with one byte a sample, so this division gives pixels. Sample s of
    // pixel x lies at x * samples + s. Each plane repeats its one row for the full height, as the
    // picture doesn't change downwards.
    const std::size_t width = row.size() / std::size_t(samples);
    Bytes plane_row(width);
    for (int sample = 0; sample < samples; ++sample) {
        for (std::size_t x = 0; x < width; ++x)
            plane_row[x] = row[x * std::size_t(samples) + std::size_t(sample)];
        for (std::uint32_t y = 0; y < height; ++y) {
            if (TIFFWriteScanline(tiff, plane_row.data(), y, std::uint16_t(sample)) < 0)
                return false;
        }
    }
    return true;
}

}  // namespace

Bytes png_file(const RasterShape& shape, bool interlaced) {
    Bytes out;
    png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    png_infop info = png == nullptr ? nullptr : png_create_info_struct(png);
    // Later libpng errors jump back here with a nonzero value, which frees both structs and
    // throws. The null test comes first because `png_jmpbuf` needs a live struct.
    if (info == nullptr || setjmp(png_jmpbuf(png)) != 0) {
        png_destroy_write_struct(&png, &info);
        throw std::runtime_error("libpng cannot write the PNG");
    }
    png_set_write_fn(png, &out, append_bytes, nullptr);
    const int type = (shape.grey ? PNG_COLOR_TYPE_GRAY : PNG_COLOR_TYPE_RGB) |
                     (shape.alpha ? PNG_COLOR_MASK_ALPHA : 0);
    png_set_IHDR(png, info, shape.width, shape.height, shape.bits, type,
                 interlaced ? PNG_INTERLACE_ADAM7 : PNG_INTERLACE_NONE,
                 PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
    png_write_info(png, info);
    // Gives 7 for Adam7 and 1 otherwise. In each pass libpng expects all full-width rows and picks
    // the pixels it needs itself.
    const int passes = png_set_interlace_handling(png);
    Bytes row = raster_row(shape);
    for (int pass = 0; pass < passes; ++pass) {
        for (std::uint32_t y = 0; y < shape.height; ++y) png_write_row(png, row.data());
    }
    png_write_end(png, info);
    png_destroy_write_struct(&png, &info);
    return out;
}

Bytes zero_png_claiming(std::uint32_t side, bool sixteen_bit_grey, bool interlaced) {
    const std::uint64_t pixel_bytes = sixteen_bit_grey ? 2 : 3;
    // Size of the decompressed picture, which the zeros must fill exactly. Each row has one filter
    // byte: side 4 in RGB is 4 x (1 + 12) = 52 bytes, or 55 interlaced, where the passes hold 7
    // rows.
    std::uint64_t raw = 0;
    for (int pass = 0; pass < (interlaced ? 7 : 1); ++pass) {
        const std::uint64_t columns = interlaced
                                          ? pass_extent(side, unsigned(PNG_PASS_START_COL(pass)),
                                                        unsigned(PNG_PASS_COL_SHIFT(pass)))
                                          : side;
        const std::uint64_t rows = interlaced
                                       ? pass_extent(side, unsigned(PNG_PASS_START_ROW(pass)),
                                                     unsigned(PNG_PASS_ROW_SHIFT(pass)))
                                       : side;
        // A pass without columns has no rows in the stream, not even filter bytes. At side 4 the
        // second pass starts at column 4 and must add nothing.
        if (columns > 0) raw += rows * (1 + columns * pixel_bytes);
    }
    Bytes out = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
    Bytes header;
    put_be32(header, side);
    put_be32(header, side);
    // Depth, colour type (0 grey, 2 RGB), compression, filtering and interlacing, in IHDR's order.
    header.insert(header.end(),
                  {std::uint8_t(sixteen_bit_grey ? 16 : 8), std::uint8_t(sixteen_bit_grey ? 0 : 2),
                   0, 0, std::uint8_t(interlaced ? 1 : 0)});
    put_chunk(out, "IHDR", header);
    // A zero filter byte means no filtering, so every row decodes to black samples.
    put_chunk(out, "IDAT", zlib_zeros(raw));
    put_chunk(out, "IEND", {});
    return out;
}

Bytes tiff_file(const TiffShape& shape) {
    char name[] = "/tmp/tiff_file_XXXXXX";
    // Creates the file and fills in the Xs of `name`. The descriptor can be closed at once because
    // libtiff reopens the file by name.
    const int descriptor = mkstemp(name);
    if (descriptor < 0) throw std::runtime_error("no temporary file");
    ::close(descriptor);
    TIFF* tiff = TIFFOpen(name, "w");
    if (tiff == nullptr) throw std::runtime_error("libtiff cannot write a TIFF");
    const RasterShape& picture = shape.picture;
    const bool bilevel = picture.bits == 1;
    const int samples =
        shape.cmyk ? 4 : (picture.grey || bilevel ? 1 : 3) + (picture.alpha ? 1 : 0);
    TIFFSetField(tiff, TIFFTAG_IMAGEWIDTH, picture.width);
    TIFFSetField(tiff, TIFFTAG_IMAGELENGTH, picture.height);
    TIFFSetField(tiff, TIFFTAG_BITSPERSAMPLE, picture.bits);
    TIFFSetField(tiff, TIFFTAG_SAMPLESPERPIXEL, samples);
    TIFFSetField(tiff, TIFFTAG_PLANARCONFIG,
                 shape.separate ? PLANARCONFIG_SEPARATE : PLANARCONFIG_CONTIG);
    TIFFSetField(tiff, TIFFTAG_PHOTOMETRIC,
                 bilevel        ? PHOTOMETRIC_MINISWHITE
                 : picture.grey ? PHOTOMETRIC_MINISBLACK
                                : PHOTOMETRIC_RGB);
    // Replaces the photometric value chosen just before, which knows nothing of inks.
    if (shape.cmyk) TIFFSetField(tiff, TIFFTAG_PHOTOMETRIC, PHOTOMETRIC_SEPARATED);
    TIFFSetField(tiff, TIFFTAG_COMPRESSION, shape.compression);
    // Rows are still handed over as RGB and the codec converts them to YCbCr. The colour mode
    // belongs to the JPEG codec, so the compression must be set before it.
    if (shape.compression == COMPRESSION_JPEG && samples >= 3) {
        TIFFSetField(tiff, TIFFTAG_PHOTOMETRIC, PHOTOMETRIC_YCBCR);
        TIFFSetField(tiff, TIFFTAG_JPEGCOLORMODE, JPEGCOLORMODE_RGB);
    }
    if (picture.alpha) {
        // Unassociated, because `raster_row` leaves the colours unmultiplied where the alpha is
        // 128.
        const std::uint16_t kind = EXTRASAMPLE_UNASSALPHA;
        TIFFSetField(tiff, TIFFTAG_EXTRASAMPLES, 1, &kind);
    }
    if (shape.tile_side != 0) {
        TIFFSetField(tiff, TIFFTAG_TILEWIDTH, shape.tile_side);
        TIFFSetField(tiff, TIFFTAG_TILELENGTH, shape.tile_side);
    } else {
        TIFFSetField(tiff, TIFFTAG_ROWSPERSTRIP, shape.rows_per_strip);
    }
    Bytes row;
    if (bilevel) {
        // Min-is-white: 0 bits white on the left, 1 bits black on the right.
        row.assign((picture.width + 7) / 8, 0);
        // The highest bit is the leftmost pixel. Width 10 takes two bytes and sets columns 5 to 9,
        // giving 0x07 0xC0.
        for (std::uint32_t x = picture.width / 2; x < picture.width; ++x)
            row[x / 8] |= std::uint8_t(0x80 >> (x % 8));
    } else if (shape.cmyk) {
        row = cmyk_row(picture);
    } else {
        row = raster_row(picture);
    }
    // A failed write ends the loops but does not throw yet, so the file is closed and removed
    // first.
    bool written = true;
    if (shape.separate) {
        written = write_planes(tiff, row, samples, picture.height);
    } else if (shape.tile_side == 0) {
        for (std::uint32_t y = 0; written && y < picture.height; ++y)
            written = TIFFWriteScanline(tiff, row.data(), y, 0) >= 0;
    } else {
        const std::size_t row_bytes = row.size() / picture.width;  // whole bytes a pixel
        // The tile size follows from the tags, so they must all be set by now. The buffer is
        // reused for each tile.
        Bytes tile(std::size_t(TIFFTileSize(tiff)));
        for (std::uint32_t y = 0; written && y < picture.height; y += shape.tile_side) {
            for (std::uint32_t x = 0; written && x < picture.width; x += shape.tile_side) {
                for (std::uint32_t r = 0; r < shape.tile_side; ++r) {
                    for (std::uint32_t c = 0; c < shape.tile_side; ++c) {
                        // Tiles are stored whole, so those past the right edge repeat the last
                        // column: at width 20 and side 16, the second tile holds columns 16 to 19
                        // and then 12 more copies of 19. The bottom needs no such limit, as all
                        // rows are alike.
                        const std::uint32_t column = std::min(x + c, picture.width - 1);
                        std::copy_n(
                            row.begin() + std::ptrdiff_t(column * row_bytes), row_bytes,
                            tile.begin() + std::ptrdiff_t((r * shape.tile_side + c) * row_bytes));
                    }
                }
                written = TIFFWriteTile(tiff, tile.data(), x, y, 0, 0) >= 0;
            }
        }
    }
    // Closing writes out what libtiff still holds, including the directory, so it must come before
    // the file is read back.
    TIFFClose(tiff);
    Bytes bytes = read_bytes(name);
    std::remove(name);
    if (!written) throw std::runtime_error("libtiff cannot write the picture");
    return bytes;
}

}  // namespace test_support
