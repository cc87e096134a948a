#include "heif_picture.h"

#include <libheif/heif.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QColorSpace>
#include <QPointF>
#include <QSize>
#include <algorithm>
#include <cerrno>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "base/decode_budget.h"
#include "heif_grid.h"
#include "preview/preview.h"

namespace {

template <auto release>
struct Releaser {
    template <class T>
    void operator()(T* object) const {
        release(object);
    }
};

using Context = std::unique_ptr<heif_context, Releaser<heif_context_free>>;
using Handle = std::unique_ptr<const heif_image_handle, Releaser<heif_image_handle_release>>;
using Image = std::unique_ptr<const heif_image, Releaser<heif_image_release>>;
using DecodingOptions =
    std::unique_ptr<heif_decoding_options, Releaser<heif_decoding_options_free>>;
using Nclx = std::unique_ptr<heif_color_profile_nclx, Releaser<heif_nclx_color_profile_free>>;

// libheif's widest picture side while the file is read; once the picture's
// own size is known, that becomes the limit, so that a grid cannot put
// together more than the file claims. Coded pictures may be padded beyond
// their size to whole coding blocks (608 x 400 for 600 x 400).
constexpr int kSideLimit = 1 << 16;
constexpr int kCodedMargin = 256;

// What decoding costs a pixel at most while libheif's planes (up to 16 bits
// a sample) and the RGBA picture made of them are held at once.
constexpr std::uint64_t kDecodeBytesPerPixel = 10;

// libheif reads the file through the descriptor that was opened and checked,
// within the size the file had then.
struct DescriptorReader {
    int descriptor = -1;
    std::int64_t size = 0;
    std::int64_t position = 0;

    static DescriptorReader& of(void* userdata) {
        return *static_cast<DescriptorReader*>(userdata);
    }

    static std::int64_t get_position(void* userdata) { return of(userdata).position; }

    static int read(void* data, std::size_t size, void* userdata) {
        DescriptorReader& reader = of(userdata);
        auto* bytes = static_cast<std::uint8_t*>(data);
        while (size > 0) {
            const ssize_t got = ::pread(reader.descriptor, bytes, size, reader.position);
            if (got < 0 && errno == EINTR) continue;
            if (got <= 0) return 1;
            bytes += got;
            size -= static_cast<std::size_t>(got);
            reader.position += got;
        }
        return 0;
    }

    static int seek(std::int64_t position, void* userdata) {
        DescriptorReader& reader = of(userdata);
        if (position < 0 || position > reader.size) return 1;
        reader.position = position;
        return 0;
    }

    static heif_reader_grow_status wait_for_file_size(std::int64_t target, void* userdata) {
        return target <= of(userdata).size ? heif_reader_grow_status_size_reached
                                           : heif_reader_grow_status_size_beyond_eof;
    }

    static constexpr heif_reader kCallbacks{1, get_position, read, seek, wait_for_file_size};
};

void set_up_libheif_once() {
    static std::once_flag once;
    // Loads the decoder plugins where libheif has them; never undone.
    std::call_once(once, [] { heif_init(nullptr); });
}

base::Failure failure_of(const heif_error& error) {
    if (error.subcode == heif_suberror_Security_limit_exceeded) {
        return {base::Reason::too_large,
                std::string("libheif: ") + (error.message ? error.message : "limit exceeded")};
    }
    const bool unsupported = error.code == heif_error_Unsupported_filetype ||
                             error.code == heif_error_Unsupported_feature;
    return {unsupported ? base::Reason::unsupported_format : base::Reason::damaged_picture,
            std::string("libheif: ") + (error.message ? error.message : "unknown error")};
}

QSize size_of(const heif_image_handle* handle) {
    return {heif_image_handle_get_width(handle), heif_image_handle_get_height(handle)};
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
bool is_plausible_grid(const GridClaim& grid) {
    const std::uint64_t tiles = std::uint64_t(grid.rows) * std::uint64_t(grid.columns);
    const std::uint64_t pixels = std::uint64_t(grid.width) * grid.height;
    return tiles <= std::max<std::uint64_t>(256, pixels / 65536);
}

// The grid of the primary picture, when it is one, checked against the
// budget before libheif puts it together.
std::optional<base::Failure> check_grid(heif_context* context, int descriptor, std::uint64_t size) {
    heif_item_id primary = 0;
    if (heif_context_get_primary_image_ID(context, &primary).code != heif_error_Ok) {
        return std::nullopt;
    }
    const base::Outcome<std::optional<GridClaim>> claim =
        primary_grid_claim(descriptor, size, primary);
    if (!claim) return claim.failure();
    if (!*claim) return std::nullopt;
    const GridClaim& grid = **claim;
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

// The smallest thumbnail that still fills `needed`, which decodes far faster
// than the full picture; otherwise the primary picture itself.
Handle picture_to_decode(Handle primary, QSize needed) {
    const int count = heif_image_handle_get_number_of_thumbnails(primary.get());
    if (count <= 0) return primary;
    std::vector<heif_item_id> ids(static_cast<std::size_t>(count));
    heif_image_handle_get_list_of_thumbnail_IDs(primary.get(), ids.data(), count);
    Handle best;
    for (const heif_item_id id : ids) {
        heif_image_handle* raw = nullptr;
        if (heif_image_handle_get_thumbnail(primary.get(), id, &raw).code != heif_error_Ok) {
            continue;
        }
        Handle thumbnail(raw);
        const QSize size = size_of(thumbnail.get());
        // The same shape as the picture, or it is no scaled copy of it.
        const bool same_turn =
            (size.width() >= size.height()) == (needed.width() >= needed.height());
        if (!same_turn || size.width() < needed.width() || size.height() < needed.height()) {
            continue;
        }
        if (!best || qint64(size.width()) * size.height() <
                         qint64(size_of(best.get()).width()) * size_of(best.get()).height()) {
            best = std::move(thumbnail);
        }
    }
    return best ? std::move(best) : std::move(primary);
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

QColorSpace colour_space_of(const heif_image_handle* handle) {
    switch (heif_image_handle_get_color_profile_type(handle)) {
        case heif_color_profile_type_prof:
        case heif_color_profile_type_rICC: {
            QByteArray icc(
                static_cast<qsizetype>(heif_image_handle_get_raw_color_profile_size(handle)),
                Qt::Uninitialized);
            if (icc.isEmpty() ||
                heif_image_handle_get_raw_color_profile(handle, icc.data()).code != heif_error_Ok) {
                return {};
            }
            return QColorSpace::fromIccProfile(icc);
        }
        case heif_color_profile_type_nclx: {
            heif_color_profile_nclx* raw = nullptr;
            const heif_error error = heif_image_handle_get_nclx_color_profile(handle, &raw);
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
                               QPointF(nclx->color_primary_blue_x, nclx->color_primary_blue_y),
                               *transfer);
        }
        default:
            return {};
    }
}

}  // namespace

bool is_heif_file(std::span<const std::uint8_t> head) {
    if (head.size() < 12) return false;
    const heif_filetype_result result =
        heif_check_filetype(head.data(), static_cast<int>(std::min<std::size_t>(head.size(), 64)));
    return result != heif_filetype_no;
}

base::Outcome<QImage> read_heif_picture(int descriptor, int box) {
    set_up_libheif_once();
    struct stat status {};
    if (::fstat(descriptor, &status) != 0 || !S_ISREG(status.st_mode)) {
        return base::Failure{base::Reason::unexpected, "libheif: no regular file to read"};
    }
    const Context context(heif_context_alloc());
    if (!context) return base::Failure{base::Reason::unexpected, "libheif: no context"};
    heif_context_set_maximum_image_size_limit(context.get(), kSideLimit);
    DescriptorReader reader{descriptor, status.st_size};
    heif_error error = heif_context_read_from_reader(context.get(), &DescriptorReader::kCallbacks,
                                                     &reader, nullptr);
    if (error.code != heif_error_Ok) return failure_of(error);

    heif_image_handle* raw_handle = nullptr;
    error = heif_context_get_primary_image_handle(context.get(), &raw_handle);
    if (error.code != heif_error_Ok) return failure_of(error);
    Handle primary(raw_handle);
    const QSize claimed = size_of(primary.get());
    if (claimed.isEmpty())
        return base::Failure{base::Reason::damaged_picture, "libheif: empty picture"};
    if (auto refused = over_budget(primary.get())) return *refused;
    if (auto refused = check_grid(context.get(), descriptor, std::uint64_t(status.st_size))) {
        return *refused;
    }
    // Thumbnails often carry no colour description of their own.
    const QColorSpace colour_space = colour_space_of(primary.get());
    const Handle handle =
        picture_to_decode(std::move(primary), preview_decode_size(claimed, false, box));
    if (auto refused = over_budget(handle.get())) return *refused;
    const QSize decoded_claim = size_of(handle.get());
    heif_context_set_maximum_image_size_limit(
        context.get(), std::max(decoded_claim.width(), decoded_claim.height()) + kCodedMargin);

    const bool alpha = heif_image_handle_has_alpha_channel(handle.get()) != 0;
    const DecodingOptions options(heif_decoding_options_alloc());
    options->convert_hdr_to_8bit = 1;
    heif_image* raw_image = nullptr;
    // Four bytes a pixel, the layout Qt's smooth scaling works on directly.
    error = heif_decode_image(handle.get(), &raw_image, heif_colorspace_RGB,
                              heif_chroma_interleaved_RGBA, options.get());
    if (error.code != heif_error_Ok) return failure_of(error);
    const Image image(raw_image);

    int stride = 0;
    const std::uint8_t* pixels =
        heif_image_get_plane_readonly(image.get(), heif_channel_interleaved, &stride);
    const int width = heif_image_get_width(image.get(), heif_channel_interleaved);
    const int height = heif_image_get_height(image.get(), heif_channel_interleaved);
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
    if (colour_space.isValid()) picture.setColorSpace(colour_space);
    return picture;
}
