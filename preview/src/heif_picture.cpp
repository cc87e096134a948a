// HEIF and AVIF pictures decoded through the shared libheif bridge.

#include "heif_picture.h"

#include <sys/stat.h>

#include <QColorSpace>
#include <QPointF>
#include <QSize>
#include <algorithm>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "base/picture.h"
#include "iso/iso.h"
#include "preview/preview.h"

namespace {

const iso::Libheif& heif() {
    return *iso::libheif();
}

struct ImageRelease {
    void operator()(const heif_image* image) const { heif().image_release(image); }
};
struct OptionsFree {
    void operator()(heif_decoding_options* options) const { heif().decoding_options_free(options); }
};
struct NclxFree {
    void operator()(heif_color_profile_nclx* nclx) const { heif().nclx_color_profile_free(nclx); }
};
using Image = std::unique_ptr<const heif_image, ImageRelease>;
using DecodingOptions = std::unique_ptr<heif_decoding_options, OptionsFree>;
using Nclx = std::unique_ptr<heif_color_profile_nclx, NclxFree>;
using Handle = iso::HeifHandle;

// Coded pictures may be padded beyond their size to whole coding blocks
// (608 x 400 for 600 x 400); once the picture's own size is known, it and
// this margin become libheif's side limit, so that a grid cannot put
// together more than the file claims.
constexpr int kCodedMargin = 256;

// What decoding costs a pixel at most while libheif's planes (up to 16 bits
// a sample) and the RGBA picture made of them are held at once.
constexpr std::uint64_t kDecodeBytesPerPixel = 10;

QSize size_of(const heif_image_handle* handle) {
    return {heif().image_handle_get_width(handle), heif().image_handle_get_height(handle)};
}

// Why decoding the picture of `handle`, at the size it claims, would break
// the budget; nothing when it fits.
std::optional<base::Failure> over_budget(const heif_image_handle* handle) {
    const QSize size = size_of(handle);
    return base::check_decode_budget({std::uint64_t(std::max(size.width(), 0)),
                                      std::uint64_t(std::max(size.height(), 0)),
                                      kDecodeBytesPerPixel});
}

// Whether a grid of this many tiles is one a camera or phone writes: tiles of
// 65536 pixels on average at the least (phones use 512 x 512). libheif sets
// up a decoder for every tile, a few milliseconds each.
bool is_plausible_grid(const iso::GridClaim& grid) {
    const std::uint64_t tiles = std::uint64_t(grid.rows) * std::uint64_t(grid.columns);
    const std::uint64_t pixels = std::uint64_t(grid.width) * grid.height;
    return tiles <= std::max<std::uint64_t>(256, pixels / 65536);
}

// The grid of the primary picture, when it is one, checked against the
// budget before libheif puts it together.
std::optional<base::Failure> check_grid(int descriptor, std::uint64_t size) {
    const base::Outcome<std::optional<iso::GridClaim>> claim =
        iso::primary_grid_claim(descriptor, size);
    if (!claim) return claim.failure();
    if (!*claim) return std::nullopt;
    const iso::GridClaim& grid = **claim;
    if (auto refused = base::check_decode_budget({grid.width, grid.height, kDecodeBytesPerPixel})) {
        refused->detail = "HEIF grid: " + refused->detail;
        return refused;
    }
    if (!is_plausible_grid(grid)) {
        return base::Failure{base::Reason::too_large,
                             "HEIF grid: " + std::to_string(grid.rows) + " x " +
                                 std::to_string(grid.columns) + " tiles for " +
                                 base::megapixels(std::uint64_t(grid.width) * grid.height) +
                                 " megapixels"};
    }
    return std::nullopt;
}

// A thumbnail that fills `needed` with the picture's shape.
bool fills(QSize size, QSize needed) {
    const bool same_turn = (size.width() >= size.height()) == (needed.width() >= needed.height());
    return same_turn && size.width() >= needed.width() && size.height() >= needed.height();
}

// The smallest thumbnail that still fills `needed`, which decodes far faster
// than the full picture; otherwise the primary picture itself.
Handle picture_to_decode(Handle primary, QSize needed) {
    const int count = heif().get_number_of_thumbnails(primary.get());
    if (count <= 0) return primary;
    std::vector<heif_item_id> ids(static_cast<std::size_t>(count));
    heif().get_list_of_thumbnail_ids(primary.get(), ids.data(), count);
    std::optional<Handle> best;
    for (const heif_item_id id : ids) {
        heif_image_handle* raw = nullptr;
        if (heif().get_thumbnail(primary.get(), id, &raw).code != heif_error_Ok) continue;
        Handle thumbnail(raw, primary.get_deleter());
        const QSize size = size_of(thumbnail.get());
        if (!fills(size, needed)) continue;
        if (!best || qint64(size.width()) * size.height() <
                         qint64(size_of(best->get()).width()) * size_of(best->get()).height()) {
            best = std::move(thumbnail);
        }
    }
    return best ? std::move(*best) : std::move(primary);
}

// Qt's colour space for an nclx colour description; none for HDR transfer
// curves (PQ, HLG), which would need tone mapping rather than conversion.
std::optional<QColorSpace::TransferFunction> transfer_of(heif_transfer_characteristics curve) {
    switch (curve) {
        case heif_transfer_characteristic_linear:
            return QColorSpace::TransferFunction::Linear;
        case heif_transfer_characteristic_ITU_R_BT_709_5:
        case heif_transfer_characteristic_unspecified:
        case heif_transfer_characteristic_ITU_R_BT_601_6:
        case heif_transfer_characteristic_IEC_61966_2_1:
        case heif_transfer_characteristic_ITU_R_BT_2020_2_10bit:
        case heif_transfer_characteristic_ITU_R_BT_2020_2_12bit:
            // Video curves are shown the way a screen shows sRGB.
            return QColorSpace::TransferFunction::SRgb;
        default:
            return std::nullopt;
    }
}

QColorSpace icc_colour_space(const heif_image_handle* handle) {
    QByteArray icc(static_cast<qsizetype>(heif().get_raw_color_profile_size(handle)),
                   Qt::Uninitialized);
    if (icc.isEmpty() || heif().get_raw_color_profile(handle, icc.data()).code != heif_error_Ok) {
        return {};
    }
    return QColorSpace::fromIccProfile(icc);
}

QColorSpace nclx_colour_space(const heif_image_handle* handle) {
    heif_color_profile_nclx* raw = nullptr;
    const heif_error error = heif().get_nclx_color_profile(handle, &raw);
    // libheif may have allocated the profile before it found the error.
    const Nclx nclx(raw);
    if (error.code != heif_error_Ok || !nclx) return {};
    if (nclx->color_primaries == heif_color_primaries_unspecified) return {};
    const std::optional<QColorSpace::TransferFunction> transfer =
        transfer_of(nclx->transfer_characteristics);
    if (!transfer) return {};
    return QColorSpace(QPointF(nclx->color_primary_white_x, nclx->color_primary_white_y),
                       QPointF(nclx->color_primary_red_x, nclx->color_primary_red_y),
                       QPointF(nclx->color_primary_green_x, nclx->color_primary_green_y),
                       QPointF(nclx->color_primary_blue_x, nclx->color_primary_blue_y), *transfer);
}

QColorSpace colour_space_of(const heif_image_handle* handle) {
    switch (heif().get_color_profile_type(handle)) {
        case heif_color_profile_type_prof:
        case heif_color_profile_type_rICC:
            return icc_colour_space(handle);
        case heif_color_profile_type_nclx:
            return nclx_colour_space(handle);
        default:
            return {};
    }
}

// The picture of `handle` decoded and fitted into a square of `box` pixels.
base::Outcome<QImage> decode_fitted(const iso::HeifFile& file, const Handle& handle, int box) {
    const QSize claim = size_of(handle.get());
    heif().set_maximum_image_size_limit(file.context(),
                                        std::max(claim.width(), claim.height()) + kCodedMargin);
    const bool alpha = heif().image_handle_has_alpha_channel(handle.get()) != 0;
    const DecodingOptions options(heif().decoding_options_alloc());
    options->convert_hdr_to_8bit = 1;
    heif_image* raw_image = nullptr;
    // Four bytes a pixel, the layout Qt's smooth scaling works on directly.
    const heif_error error = heif().decode_image(handle.get(), &raw_image, heif_colorspace_RGB,
                                                 heif_chroma_interleaved_RGBA, options.get());
    if (error.code != heif_error_Ok) return iso::failure_of(error);
    const Image image(raw_image);
    int stride = 0;
    const std::uint8_t* pixels =
        heif().image_get_plane_readonly(image.get(), heif_channel_interleaved, &stride);
    const int width = heif().image_get_width(image.get(), heif_channel_interleaved);
    const int height = heif().image_get_height(image.get(), heif_channel_interleaved);
    if (pixels == nullptr || width <= 0 || height <= 0) {
        return base::Failure{base::Reason::damaged_picture, "libheif: no picture decoded"};
    }
    // The size libheif decoded, not the one the file claims.
    const QSize shown = preview_decode_size(QSize(width, height), false, box);
    // Wraps libheif's buffer; scaled() and copy() below make Qt's own.
    const QImage decoded(pixels, width, height, stride,
                         alpha ? QImage::Format_RGBA8888 : QImage::Format_RGBX8888);
    QImage picture = decoded.size() == shown
                         ? decoded.copy()
                         : decoded.scaled(shown, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
    if (picture.isNull()) return base::Failure{base::Reason::unexpected, "out of memory"};
    return picture;
}

}  // namespace

bool is_heif_file(std::span<const std::uint8_t> head) {
    return iso::is_for_libheif(head);
}

base::Outcome<QImage> read_heif_picture(int descriptor, int box) {
    struct stat status {};
    if (::fstat(descriptor, &status) != 0 || !S_ISREG(status.st_mode)) {
        return base::Failure{base::Reason::unexpected, "libheif: no regular file to read"};
    }
    const auto size = std::uint64_t(status.st_size);
    base::Outcome<iso::HeifFile> file = iso::open_heif(descriptor, size);
    if (!file) return file.failure();
    base::Outcome<Handle> primary = iso::primary_handle(*file);
    if (!primary) return primary.failure();
    const QSize claimed = size_of(primary->get());
    if (claimed.isEmpty())
        return base::Failure{base::Reason::damaged_picture, "libheif: empty picture"};
    if (auto refused = over_budget(primary->get())) return *refused;
    if (auto refused = check_grid(descriptor, size)) return *refused;
    // Thumbnails often carry no colour description of their own.
    const QColorSpace colour_space = colour_space_of(primary->get());
    const Handle handle =
        picture_to_decode(std::move(*primary), preview_decode_size(claimed, false, box));
    if (auto refused = over_budget(handle.get())) return *refused;
    base::Outcome<QImage> picture = decode_fitted(*file, handle, box);
    if (picture && colour_space.isValid()) picture->setColorSpace(colour_space);
    return picture;
}
