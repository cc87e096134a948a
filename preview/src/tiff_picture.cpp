// TIFF through libtiff, strip by strip (scanline by scanline within a strip)
// or tile row by tile row, each piece reduced into the preview as it comes:
// the memory is the preview's and one strip's or tile's. The smallest
// reduced copy that still covers the preview is read where the file holds
// one (a pyramid), and a TIFF-based RAW file (NEF, DNG, CR2, ARW) shows its
// embedded preview where that is larger than its first picture, or where
// that picture is cut or refused. What the data claims is checked against
// the file first: data past the file's end, more pixels than the compressed
// bytes can hold, more work than the file's size allows.

#include <sys/stat.h>
#include <tiffio.h>
#include <unistd.h>

#include <QColorSpace>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "area_reduction.h"
#include "decode_bounds.h"
#include "decoder_table.h"
#include "metadata/metadata.h"
#include "orientation.h"
#include "preview/preview.h"
#include "raw_previews.h"
#include "tiff_samples.h"

namespace {

// libtiff's largest single allocation (a strip, a tile, a tag's values).
constexpr tmsize_t kMostTiffAllocation = tmsize_t{256} << 20;
// A file of thousands of directories is no pyramid; the first few decide.
constexpr int kMostDirectories = 16;

// --- Reading through the opened descriptor -----------------------------------

struct TiffSource {
    int descriptor;
    toff_t position = 0;
    std::string first_error;  // libtiff's first complaint, for the detail
};

tmsize_t read_tiff_bytes(thandle_t handle, void* buffer, tmsize_t size) {
    auto* source = static_cast<TiffSource*>(handle);
    const ssize_t got =
        pread(source->descriptor, buffer, std::size_t(size), off_t(source->position));
    if (got > 0) source->position += toff_t(got);
    return got;
}

tmsize_t write_no_bytes(thandle_t, void*, tmsize_t) {
    return -1;
}

toff_t seek_tiff(thandle_t handle, toff_t offset, int whence) {
    auto* source = static_cast<TiffSource*>(handle);
    struct stat status {};
    switch (whence) {
        case SEEK_SET:
            source->position = offset;
            break;
        case SEEK_CUR:
            source->position += offset;
            break;
        default:
            if (fstat(source->descriptor, &status) != 0) return toff_t(-1);
            source->position = toff_t(status.st_size) + offset;
    }
    return source->position;
}

int close_nothing(thandle_t) {
    return 0;
}

toff_t tiff_file_size(thandle_t handle) {
    struct stat status {};
    if (fstat(static_cast<TiffSource*>(handle)->descriptor, &status) != 0) return 0;
    return toff_t(status.st_size);
}

int map_nothing(thandle_t, void**, toff_t*) {
    return 0;
}
void unmap_nothing(thandle_t, void*, toff_t) {}

// libtiff's errors are kept for the detail, its warnings dropped; neither
// reaches the standard error.
int on_tiff_error(TIFF*, void* user, const char* module, const char* format, va_list arguments) {
    auto* source = static_cast<TiffSource*>(user);
    if (source->first_error.empty()) {
        char text[256];
        std::vsnprintf(text, sizeof text, format, arguments);
        source->first_error = std::string(module != nullptr ? module : "libtiff") + ": " + text;
    }
    return 1;
}

int on_tiff_warning(TIFF*, void*, const char*, const char*, va_list) {
    return 1;
}

struct TiffCloser {
    void operator()(TIFF* tiff) const { TIFFClose(tiff); }
};
using Tiff = std::unique_ptr<TIFF, TiffCloser>;

Tiff open_tiff(TiffSource& source) {
    TIFFOpenOptions* options = TIFFOpenOptionsAlloc();
    if (options == nullptr) return nullptr;
    TIFFOpenOptionsSetErrorHandlerExtR(options, on_tiff_error, &source);
    TIFFOpenOptionsSetWarningHandlerExtR(options, on_tiff_warning, nullptr);
    TIFFOpenOptionsSetMaxSingleMemAlloc(options, kMostTiffAllocation);
    TIFF* tiff =
        TIFFClientOpenExt("photo", "rm", &source, read_tiff_bytes, write_no_bytes, seek_tiff,
                          close_nothing, tiff_file_size, map_nothing, unmap_nothing, options);
    TIFFOpenOptionsFree(options);
    return Tiff(tiff);
}

base::Failure damaged(const TiffSource& source, const char* what) {
    return {base::Reason::damaged_picture,
            source.first_error.empty() ? std::string(what) : source.first_error};
}

// --- The directory to read ---------------------------------------------------

QSize directory_size(TIFF* tiff) {
    std::uint32_t width = 0;
    std::uint32_t height = 0;
    TIFFGetField(tiff, TIFFTAG_IMAGEWIDTH, &width);
    TIFFGetField(tiff, TIFFTAG_IMAGELENGTH, &height);
    constexpr std::uint32_t kMost = 1U << 30;
    return {int(std::min(width, kMost)), int(std::min(height, kMost))};
}

int directory_orientation(TIFF* tiff) {
    std::uint16_t orientation = ORIENTATION_TOPLEFT;
    TIFFGetField(tiff, TIFFTAG_ORIENTATION, &orientation);
    return orientation;
}

// A TIFF may hold its picture again at reduced sizes in later directories (a
// pyramid, a reduced copy); the smallest that still covers the preview
// decodes far faster than the full picture. Returns its number (0 for the
// first); the reader is left on it.
int choose_reduced_directory(TIFF* tiff, QSize full, int box) {
    const QSize needed = preview_decode_size(full, false, box);
    int chosen = 0;
    QSize chosen_size = full;
    for (int i = 1; i < kMostDirectories && TIFFReadDirectory(tiff) != 0; ++i) {
        const QSize size = directory_size(tiff);
        if (size.isEmpty() || size.width() >= chosen_size.width() ||
            size.height() >= chosen_size.height()) {
            continue;
        }
        // The same aspect ratio up to rounding: the same picture, not another page.
        const qint64 skew =
            qint64(size.width()) * full.height() - qint64(size.height()) * full.width();
        const bool same_shape = std::abs(skew) <= qint64(full.width()) + full.height();
        if (same_shape && size.width() >= needed.width() && size.height() >= needed.height()) {
            chosen = i;
            chosen_size = size;
        }
    }
    TIFFSetDirectory(tiff, tdir_t(chosen));
    return chosen;
}

// --- What the directory claims -----------------------------------------------

std::uint16_t tag16(TIFF* tiff, ttag_t tag) {
    std::uint16_t value = 0;
    TIFFGetFieldDefaulted(tiff, tag, &value);
    return value;
}

// The most a byte of data can decode to, by compression; 0 where a tiny
// code stands for a whole row (the fax codes of 1-bit pictures).
std::uint64_t most_ratio(std::uint16_t compression) {
    switch (compression) {
        case COMPRESSION_NONE:
            return 1;
        case COMPRESSION_PACKBITS:
            return 64;
        case COMPRESSION_LZW:
            return 2800;
        case COMPRESSION_CCITTRLE:
        case COMPRESSION_CCITTRLEW:
        case COMPRESSION_CCITTFAX3:
        case COMPRESSION_CCITTFAX4:
            return 0;
        default:
            return 1032;
    }
}

// Why the directory's picture must not be decoded: data past the file's
// end, more than its bytes can hold, more work than the file may cause.
std::optional<base::Failure> tiff_refusal(TIFF* tiff, std::uint64_t file_bytes) {
    const QSize size = directory_size(tiff);
    if (size.isEmpty())
        return base::Failure{base::Reason::damaged_picture, "TIFF: no picture size"};
    std::uint64_t data = 0;
    const auto pieces =
        std::uint32_t(TIFFIsTiled(tiff) != 0 ? TIFFNumberOfTiles(tiff) : TIFFNumberOfStrips(tiff));
    for (std::uint32_t i = 0; i < pieces; ++i) {
        const std::uint64_t offset = TIFFGetStrileOffset(tiff, i);
        const std::uint64_t bytes = TIFFGetStrileByteCount(tiff, i);
        if (offset > file_bytes || bytes > file_bytes - offset) {
            return base::Failure{base::Reason::damaged_picture,
                                 "TIFF: the picture's data reaches past the end of the file"};
        }
        data += bytes;
    }
    const std::uint64_t pixel_bits =
        std::uint64_t(tag16(tiff, TIFFTAG_BITSPERSAMPLE)) * tag16(tiff, TIFFTAG_SAMPLESPERPIXEL);
    const std::uint64_t raw =
        (std::uint64_t(size.width()) * pixel_bits + 7) / 8 * std::uint64_t(size.height());
    if (const std::uint64_t ratio = most_ratio(tag16(tiff, TIFFTAG_COMPRESSION)); ratio != 0) {
        if (auto refusal = check_compression_ratio(raw, data, ratio)) return refusal;
    }
    return check_decoding_work(size, (pixel_bits + 7) / 8, file_bytes);
}

// --- How its samples are stored ------------------------------------------------

std::vector<std::uint8_t> palette_of(TIFF* tiff, int bits) {
    std::uint16_t* red = nullptr;
    std::uint16_t* green = nullptr;
    std::uint16_t* blue = nullptr;
    if (bits > 8 || TIFFGetField(tiff, TIFFTAG_COLORMAP, &red, &green, &blue) == 0) return {};
    const std::size_t entries = std::size_t(1) << unsigned(bits);
    // Some writers store 8-bit values where 16 bits belong.
    bool eight_bit = true;
    for (std::size_t i = 0; i < entries; ++i)
        eight_bit = eight_bit && red[i] < 256 && green[i] < 256 && blue[i] < 256;
    const unsigned shift = eight_bit ? 0 : 8;
    std::vector<std::uint8_t> palette;
    for (std::size_t i = 0; i < entries; ++i) {
        palette.insert(palette.end(),
                       {std::uint8_t(red[i] >> shift), std::uint8_t(green[i] >> shift),
                        std::uint8_t(blue[i] >> shift)});
    }
    return palette;
}

// Where the alpha sample is, and whether it is multiplied in already.
void find_alpha(TIFF* tiff, TiffSamples& samples, AreaReduction::Alpha& alpha) {
    std::uint16_t count = 0;
    std::uint16_t* kinds = nullptr;
    alpha = AreaReduction::Alpha::none;
    if (TIFFGetField(tiff, TIFFTAG_EXTRASAMPLES, &count, &kinds) == 0 || count == 0) return;
    const int at = samples.samples - count;
    if (at < 1) return;
    if (kinds[0] == EXTRASAMPLE_ASSOCALPHA) alpha = AreaReduction::Alpha::premultiplied;
    if (kinds[0] == EXTRASAMPLE_UNASSALPHA) alpha = AreaReduction::Alpha::straight;
    if (alpha != AreaReduction::Alpha::none) samples.alpha_at = at;
}

// The samples as this reader converts them itself; nothing where libtiff's
// own RGBA conversion has to do it (separate planes, old-style JPEG, other
// colour models).
std::optional<TiffSamples> own_samples(TIFF* tiff, AreaReduction::Alpha& alpha) {
    TiffSamples samples;
    samples.bits = tag16(tiff, TIFFTAG_BITSPERSAMPLE);
    samples.samples = tag16(tiff, TIFFTAG_SAMPLESPERPIXEL);
    const std::uint16_t compression = tag16(tiff, TIFFTAG_COMPRESSION);
    if (tag16(tiff, TIFFTAG_SAMPLEFORMAT) != SAMPLEFORMAT_UINT ||
        compression == COMPRESSION_OJPEG ||
        (samples.samples > 1 && tag16(tiff, TIFFTAG_PLANARCONFIG) != PLANARCONFIG_CONTIG)) {
        return std::nullopt;
    }
    switch (tag16(tiff, TIFFTAG_PHOTOMETRIC)) {
        case PHOTOMETRIC_MINISBLACK:
            samples.colour = TiffSamples::Colour::grey;
            break;
        case PHOTOMETRIC_MINISWHITE:
            samples.colour = TiffSamples::Colour::inverted_grey;
            break;
        case PHOTOMETRIC_RGB:
            samples.colour = TiffSamples::Colour::rgb;
            break;
        case PHOTOMETRIC_PALETTE:
            samples.colour = TiffSamples::Colour::palette;
            samples.palette = palette_of(tiff, samples.bits);
            break;
        case PHOTOMETRIC_SEPARATED:
            if (tag16(tiff, TIFFTAG_INKSET) != INKSET_CMYK) return std::nullopt;
            samples.colour = TiffSamples::Colour::cmyk;
            break;
        case PHOTOMETRIC_YCBCR:
            // libjpeg converts to RGB; other YCbCr data goes through libtiff's conversion.
            if (compression != COMPRESSION_JPEG) return std::nullopt;
            TIFFSetField(tiff, TIFFTAG_JPEGCOLORMODE, JPEGCOLORMODE_RGB);
            samples.colour = TiffSamples::Colour::rgb;
            break;
        default:
            return std::nullopt;
    }
    find_alpha(tiff, samples, alpha);
    if (!samples.convertible()) return std::nullopt;
    return samples;
}

// --- Reading the pixels --------------------------------------------------------

bool read_strips(TIFF* tiff, const TiffSamples& samples, QSize size, AreaReduction& reduction) {
    std::vector<std::uint8_t> line(std::size_t(TIFFScanlineSize64(tiff)));
    std::vector<std::uint8_t> rgba(std::size_t(size.width()) * 4);
    std::vector<std::uint8_t> work;
    const bool white_bit = samples.colour == TiffSamples::Colour::grey;
    for (int y = 0; y < size.height(); ++y) {
        if (TIFFReadScanline(tiff, line.data(), std::uint32_t(y), 0) < 0) return false;
        if (samples.bilevel()) {
            reduction.add_bilevel(y, 0, line.data(), size.width(), white_bit);
            continue;
        }
        samples.to_rgba(line.data(), size.width(), work, rgba.data());
        reduction.add(y, 0, 1, rgba.data(), size.width());
    }
    return true;
}

bool read_tiles(TIFF* tiff, const TiffSamples& samples, QSize size, AreaReduction& reduction) {
    std::uint32_t tile_width = 0;
    std::uint32_t tile_height = 0;
    TIFFGetField(tiff, TIFFTAG_TILEWIDTH, &tile_width);
    TIFFGetField(tiff, TIFFTAG_TILELENGTH, &tile_height);
    if (tile_width == 0 || tile_height == 0) return false;
    std::vector<std::uint8_t> tile(std::size_t(TIFFTileSize64(tiff)));
    const auto row_bytes = std::size_t(TIFFTileRowSize64(tiff));
    std::vector<std::uint8_t> rgba(std::size_t(tile_width) * 4);
    std::vector<std::uint8_t> work;
    const auto width = std::uint32_t(size.width());
    const auto height = std::uint32_t(size.height());
    const bool white_bit = samples.colour == TiffSamples::Colour::grey;
    for (std::uint32_t y = 0; y < height; y += tile_height) {
        for (std::uint32_t x = 0; x < width; x += tile_width) {
            if (TIFFReadTile(tiff, tile.data(), x, y, 0, 0) < 0) return false;
            const int columns = int(std::min(tile_width, width - x));
            for (std::uint32_t r = 0; r < tile_height && y + r < height; ++r) {
                const std::uint8_t* row = tile.data() + r * row_bytes;
                if (samples.bilevel()) {
                    reduction.add_bilevel(int(y + r), int(x), row, columns, white_bit);
                    continue;
                }
                samples.to_rgba(row, columns, work, rgba.data());
                reduction.add(int(y + r), int(x), 1, rgba.data(), columns);
            }
        }
    }
    return true;
}

// libtiff's own conversion to RGBA, a strip's or a row of tiles' rows at a
// time, in the order they are stored; for what own_samples leaves to it.
base::Outcome<bool> read_through_rgba(TIFF* tiff, QSize size, std::uint64_t file_bytes,
                                      AreaReduction& reduction) {
    char message[1024] = {};
    TIFFRGBAImage image{};
    if (TIFFRGBAImageOK(tiff, message) == 0 || TIFFRGBAImageBegin(&image, tiff, 0, message) == 0) {
        return base::Failure{base::Reason::unsupported_format, std::string("libtiff: ") + message};
    }
    std::uint32_t band = 0;
    if (TIFFIsTiled(tiff) != 0) {
        TIFFGetField(tiff, TIFFTAG_TILELENGTH, &band);
    } else {
        TIFFGetFieldDefaulted(tiff, TIFFTAG_ROWSPERSTRIP, &band);
    }
    band = std::clamp<std::uint32_t>(band, 1, std::uint32_t(size.height()));
    const std::uint64_t raster_bytes = std::uint64_t(size.width()) * band * 4;
    if (auto refusal = check_working_memory(size, raster_bytes, file_bytes)) {
        TIFFRGBAImageEnd(&image);
        return *refusal;
    }
    // The rows as stored, top first: libtiff turns nothing.
    image.req_orientation = image.orientation;
    std::vector<std::uint32_t> raster(std::size_t(size.width()) * band);
    bool read = true;
    for (std::uint32_t y = 0; read && y < std::uint32_t(size.height()); y += band) {
        const std::uint32_t rows = std::min(band, std::uint32_t(size.height()) - y);
        image.row_offset = int(y);
        image.col_offset = 0;
        read = TIFFRGBAImageGet(&image, raster.data(), std::uint32_t(size.width()), rows) != 0;
        for (std::uint32_t r = 0; read && r < rows; ++r) {
            const auto* row =
                reinterpret_cast<const std::uint8_t*>(&raster[r * std::size_t(size.width())]);
            reduction.add(int(y + r), 0, 1, row, size.width());
        }
    }
    TIFFRGBAImageEnd(&image);
    return read;
}

QColorSpace tiff_colour_space(TIFF* tiff, const std::optional<TiffSamples>& samples) {
    std::uint32_t length = 0;
    void* profile = nullptr;
    if (samples && samples->colour == TiffSamples::Colour::cmyk) return {};
    if (TIFFGetField(tiff, TIFFTAG_ICCPROFILE, &length, &profile) == 0 || length == 0) return {};
    return QColorSpace::fromIccProfile(QByteArray(static_cast<const char*>(profile), int(length)));
}

// The directory's picture reduced to `target`, or why not.
base::Outcome<QImage> read_directory(TIFF* tiff, QSize target, std::uint64_t file_bytes) {
    const QSize size = directory_size(tiff);
    AreaReduction::Alpha alpha = AreaReduction::Alpha::none;
    const std::optional<TiffSamples> samples = own_samples(tiff, alpha);
    // libtiff's conversion multiplies alpha in.
    if (!samples) alpha = AreaReduction::Alpha::premultiplied;
    AreaReduction reduction(size, target, alpha);
    bool read = false;
    if (samples) {
        read = TIFFIsTiled(tiff) != 0 ? read_tiles(tiff, *samples, size, reduction)
                                      : read_strips(tiff, *samples, size, reduction);
    } else {
        base::Outcome<bool> through = read_through_rgba(tiff, size, file_bytes, reduction);
        if (!through) return through.failure();
        read = *through;
    }
    if (!read) return base::Failure{base::Reason::damaged_picture, ""};
    QImage picture = reduction.result();
    if (picture.isNull()) return base::Failure{base::Reason::unexpected, "out of memory"};
    picture.setColorSpace(tiff_colour_space(tiff, samples));
    return picture;
}

bool is_larger(const QImage& a, const QImage& b) {
    return qint64(a.width()) * a.height() > qint64(b.width()) * b.height();
}

// A TIFF-based RAW file whose first picture cannot be shown (cut, pruned of
// its sensor data while its tags still claim it, too large to decode from so
// small a file) shows its largest complete embedded preview; the reason
// stands where it has none.
base::Outcome<Preview> embedded_or(base::Failure why, const PictureFile& file, int box) {
    if (std::optional<Preview> embedded = embedded_preview(file.path(), box)) {
        return std::move(*embedded);
    }
    return why;
}

}  // namespace

bool is_tiff_file(std::span<const std::uint8_t> head) {
    if (head.size() < 4) return false;
    const bool intel = head[0] == 'I' && head[1] == 'I' && head[3] == 0;
    const bool motorola = head[0] == 'M' && head[1] == 'M' && head[2] == 0;
    const std::uint8_t version = intel ? head[2] : head[3];
    return (intel || motorola) && (version == 42 || version == 43);
}

base::Outcome<Preview> decode_tiff_file(PictureFile& file, int box) {
    TiffSource source{file.device().handle(), 0, {}};
    const Tiff tiff = open_tiff(source);
    if (!tiff)
        return embedded_or(damaged(source, "libtiff cannot read the file's header"), file, box);
    const QSize full = directory_size(tiff.get());
    const int first_orientation = directory_orientation(tiff.get());
    const int chosen = choose_reduced_directory(tiff.get(), full, box);
    // A cut first picture (a CR2's large JPEG): any complete embedded preview is better.
    if (chosen == 0 && !metadata::main_picture_complete(file.path())) {
        if (std::optional<Preview> embedded = embedded_preview(file.path(), box)) {
            return std::move(*embedded);
        }
    }
    if (auto refusal = tiff_refusal(tiff.get(), file.size())) {
        return embedded_or(*refusal, file, box);
    }
    const int own_orientation = directory_orientation(tiff.get());
    const QImageIOHandler::Transformations turn =
        exif_turn(own_orientation != ORIENTATION_TOPLEFT ? own_orientation : first_orientation);
    const QSize stored = directory_size(tiff.get());
    base::Outcome<QImage> picture = read_directory(
        tiff.get(), preview_decode_size(stored, swaps_sides(turn), box), file.size());
    if (!picture) {
        const base::Failure& failure = picture.failure();
        // Nothing this reader can show (a RAW file's sensor data): its embedded previews come next.
        if (failure.reason == base::Reason::unsupported_format) return Preview{{}, {}, failure};
        if (failure.detail.empty()) {
            return embedded_or(damaged(source, "libtiff cannot decode the picture"), file, box);
        }
        return embedded_or(failure, file, box);
    }
    Preview read{apply_orientation(std::move(*picture), turn), upright_size(full, turn), {}};
    // A TIFF-based RAW file's first directory is a small picture; the
    // preview embedded in it is the better one.
    if (read.picture.width() < box && read.picture.height() < box) {
        std::optional<Preview> embedded = embedded_preview(file.path(), box);
        if (embedded && is_larger(embedded->picture, read.picture)) return std::move(*embedded);
    }
    return read;
}
