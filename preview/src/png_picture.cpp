// PNG through libpng, row by row, each row reduced into the preview as it
// comes: the memory is the preview's and one row's, whatever the picture's
// size. Palette, grey, 16-bit and transparency are expanded to 8-bit RGBA
// row by row; an interlaced picture is read pass by pass, each pass's pixels
// added where they belong, so it needs no whole picture either. The colour
// profile (iCCP) is attached for the conversion to sRGB, the EXIF
// orientation applied.

#include <png.h>

#include <QColorSpace>
#include <QFile>
#include <cmath>
#include <csetjmp>
#include <cstring>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "area_reduction.h"
#include "decode_bounds.h"
#include "decoder_table.h"
#include "metadata/metadata.h"
#include "orientation.h"
#include "preview/preview.h"

namespace {

// Deflate's best ratio: the most a byte of a PNG's data can decode to.
constexpr std::uint64_t kMostDeflateRatio = 1032;
// Text, profile and other chunks libpng inflates are kept to this much.
constexpr png_alloc_size_t kMostChunkBytes = png_alloc_size_t{16} << 20;
constexpr std::size_t kMostMessage = 200;

// What libpng's callbacks share with the reading code.
struct PngRead {
    QFile* device = nullptr;
    char message[kMostMessage] = {};  // libpng's error, or the file's early end
};

void on_png_error(png_structp png, png_const_charp message) {
    auto* read = static_cast<PngRead*>(png_get_error_ptr(png));
    std::strncpy(read->message, message, kMostMessage - 1);
    png_longjmp(png, 1);
}

void on_png_warning(png_structp, png_const_charp) {}

void read_png_bytes(png_structp png, png_bytep data, png_size_t length) {
    auto* read = static_cast<PngRead*>(png_get_io_ptr(png));
    if (read->device->read(reinterpret_cast<char*>(data), qint64(length)) != qint64(length)) {
        png_error(png, "the file ends before the picture does");
    }
}

// libpng's read structures, freed together.
struct PngReader {
    png_structp png = nullptr;
    png_infop info = nullptr;
    PngReader(const PngReader&) = delete;
    PngReader& operator=(const PngReader&) = delete;
    explicit PngReader(PngRead& read) {
        png = png_create_read_struct(PNG_LIBPNG_VER_STRING, &read, on_png_error, on_png_warning);
        if (png != nullptr) info = png_create_info_struct(png);
        if (info == nullptr) return;
        png_set_read_fn(png, &read, read_png_bytes);
        png_set_chunk_malloc_max(png, kMostChunkBytes);
        // Sizes are checked against the file below, not by libpng's fixed limits.
        png_set_user_limits(png, 0x7fffffff, 0x7fffffff);
        png_set_crc_action(png, PNG_CRC_DEFAULT, PNG_CRC_WARN_USE);
    }
    ~PngReader() { png_destroy_read_struct(&png, info != nullptr ? &info : nullptr, nullptr); }
};

// Reads the header and the chunks before the picture data; false on an error
// (libpng jumps back here, so nothing here owns anything).
bool read_png_header(png_structp png, png_infop info) {
    if (setjmp(png_jmpbuf(png)) != 0) return false;
    png_read_info(png, info);
    return true;
}

// Every pixel of the picture comes as 8-bit RGBA.
bool expand_to_rgba(png_structp png, png_infop info) {
    if (setjmp(png_jmpbuf(png)) != 0) return false;
    png_set_expand(png);
    png_set_strip_16(png);
    png_set_gray_to_rgb(png);
    png_set_add_alpha(png, 0xff, PNG_FILLER_AFTER);
    png_read_update_info(png, info);
    return true;
}

// How many of `all` columns (or rows) an interlace pass holds: every
// (1 << shift)th, from `start` on.
png_uint_32 in_pass(png_uint_32 all, unsigned start, unsigned shift) {
    return all > start ? ((all - start - 1) >> shift) + 1 : 0;
}

// Reads the picture's rows (of one interlace pass, or all of a picture that
// is not interlaced) into the reduction; false on an error.
bool read_png_rows(png_structp png, png_bytep row, int pass, png_uint_32 width, png_uint_32 height,
                   bool interlaced, AreaReduction* reduction) {
    if (setjmp(png_jmpbuf(png)) != 0) return false;
    const png_uint_32 columns = interlaced ? in_pass(width, unsigned(PNG_PASS_START_COL(pass)),
                                                     unsigned(PNG_PASS_COL_SHIFT(pass)))
                                           : width;
    const png_uint_32 rows = interlaced ? in_pass(height, unsigned(PNG_PASS_START_ROW(pass)),
                                                  unsigned(PNG_PASS_ROW_SHIFT(pass)))
                                        : height;
    if (columns == 0 || rows == 0) return true;
    const int x = interlaced ? int(PNG_COL_FROM_PASS_COL(0, pass)) : 0;
    const int step = interlaced ? 1 << PNG_PASS_COL_SHIFT(pass) : 1;
    for (png_uint_32 r = 0; r < rows; ++r) {
        png_read_row(png, row, nullptr);
        const auto y = int(interlaced ? PNG_ROW_FROM_PASS_ROW(r, pass) : r);
        reduction->add(y, x, step, row, int(columns));
    }
    return true;
}

// The colour space the picture's chunks give it: its ICC profile (kept even
// where Qt cannot read it, for Little CMS), or sRGB with its own gamma.
QColorSpace png_colour_space(png_structp png, png_infop info) {
    png_charp name = nullptr;
    int compression = 0;
    png_bytep profile = nullptr;
    png_uint_32 length = 0;
    if (png_get_iCCP(png, info, &name, &compression, &profile, &length) != 0 && length > 0) {
        return QColorSpace::fromIccProfile(
            QByteArray(reinterpret_cast<const char*>(profile), int(length)));
    }
    double gamma = 0;
    if (png_get_valid(png, info, PNG_INFO_sRGB) == 0 && png_get_gAMA(png, info, &gamma) != 0 &&
        gamma > 0 && std::abs(gamma - 1 / 2.2) > 0.01) {
        return {QColorSpace::Primaries::SRgb, float(1 / gamma)};
    }
    return {};
}

// Why a picture with this header must not be decoded from a file of this
// size: more than its bytes can hold, or more work than the file may cause.
std::optional<base::Failure> png_refusal(png_structp png, png_infop info,
                                         std::uint64_t file_bytes) {
    const png_uint_32 width = png_get_image_width(png, info);
    const png_uint_32 height = png_get_image_height(png, info);
    const std::uint64_t row_bytes =
        (std::uint64_t(width) * png_get_channels(png, info) * png_get_bit_depth(png, info) + 7) / 8;
    const std::uint64_t raw = std::uint64_t(height) * (row_bytes + 1);
    if (auto refusal = check_compression_ratio(raw, file_bytes, kMostDeflateRatio)) {
        return refusal;
    }
    const QSize claimed(int(std::min<png_uint_32>(width, 1U << 30)),
                        int(std::min<png_uint_32>(height, 1U << 30)));
    return check_decoding_work(claimed, row_bytes / std::max<png_uint_32>(width, 1), file_bytes);
}

base::Failure damaged(const PngRead& read) {
    return {base::Reason::damaged_picture, std::string("libpng: ") + read.message};
}

}  // namespace

bool is_png_file(std::span<const std::uint8_t> head) {
    static constexpr std::uint8_t kSignature[] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1a, '\n'};
    return head.size() >= sizeof kSignature &&
           std::memcmp(head.data(), kSignature, sizeof kSignature) == 0;
}

base::Outcome<Preview> decode_png_file(PictureFile& file, int box) {
    file.device().seek(0);
    PngRead read{&file.device(), {}};
    PngReader reader(read);
    if (reader.info == nullptr) return base::Failure{base::Reason::unexpected, "libpng: no memory"};
    if (!read_png_header(reader.png, reader.info)) return damaged(read);
    if (auto refusal = png_refusal(reader.png, reader.info, file.size())) return *refusal;
    const QSize stored(int(png_get_image_width(reader.png, reader.info)),
                       int(png_get_image_height(reader.png, reader.info)));
    const bool interlaced = png_get_interlace_type(reader.png, reader.info) != PNG_INTERLACE_NONE;
    const bool alpha = (png_get_color_type(reader.png, reader.info) & PNG_COLOR_MASK_ALPHA) != 0 ||
                       png_get_valid(reader.png, reader.info, PNG_INFO_tRNS) != 0;
    const QColorSpace colour_space = png_colour_space(reader.png, reader.info);
    if (!expand_to_rgba(reader.png, reader.info)) return damaged(read);

    const QImageIOHandler::Transformations turn =
        exif_turn(metadata::read_orientation(file.path()));
    AreaReduction reduction(stored, preview_decode_size(stored, swaps_sides(turn), box),
                            alpha ? AreaReduction::Alpha::straight : AreaReduction::Alpha::none);
    std::vector<png_byte> row(std::size_t(stored.width()) * 4);
    const png_uint_32 width = png_get_image_width(reader.png, reader.info);
    const png_uint_32 height = png_get_image_height(reader.png, reader.info);
    for (int pass = 0; pass < (interlaced ? PNG_INTERLACE_ADAM7_PASSES : 1); ++pass) {
        if (!read_png_rows(reader.png, row.data(), pass, width, height, interlaced, &reduction)) {
            return damaged(read);
        }
    }
    QImage picture = reduction.result();
    if (picture.isNull()) return base::Failure{base::Reason::unexpected, "out of memory"};
    picture.setColorSpace(colour_space);
    return Preview{apply_orientation(std::move(picture), turn), upright_size(stored, turn), {}};
}
