#include "webp_picture.h"

#include <webp/decode.h>
#include <webp/demux.h>

#include <QByteArray>
#include <QColorSpace>
#include <algorithm>
#include <memory>
#include <optional>
#include <utility>

#include "decode_bounds.h"
#include "decoder_table.h"
#include "metadata/metadata.h"
#include "orientation.h"
#include "preview/preview.h"

namespace {

struct DemuxerDeleter {
    void operator()(WebPDemuxer* demuxer) const { WebPDemuxDelete(demuxer); }
};

// The ICC profile the file carries, as a colour space; the default (none)
// when there is none.
QColorSpace colour_space_of(std::span<const std::uint8_t> webp) {
    const WebPData data{webp.data(), webp.size()};
    const std::unique_ptr<WebPDemuxer, DemuxerDeleter> demuxer(WebPDemux(&data));
    if (!demuxer || (WebPDemuxGetI(demuxer.get(), WEBP_FF_FORMAT_FLAGS) & ICCP_FLAG) == 0) {
        return {};
    }
    WebPChunkIterator chunk{};
    if (!WebPDemuxGetChunk(demuxer.get(), "ICCP", 1, &chunk)) return {};
    const QByteArray profile(reinterpret_cast<const char*>(chunk.chunk.bytes),
                             static_cast<qsizetype>(chunk.chunk.size));
    WebPDemuxReleaseChunkIterator(&chunk);
    return QColorSpace::fromIccProfile(profile);
}

}  // namespace

bool is_webp_file(std::span<const std::uint8_t> head) {
    return head.size() >= 12 && std::equal(head.begin(), head.begin() + 4, "RIFF") &&
           std::equal(head.begin() + 8, head.begin() + 12, "WEBP");
}

QImage decode_webp(std::span<const std::uint8_t> webp, QSize size) {
    WebPDecoderConfig config{};
    if (!WebPInitDecoderConfig(&config) ||
        WebPGetFeatures(webp.data(), webp.size(), &config.input) != VP8_STATUS_OK) {
        return {};
    }
    const bool alpha = config.input.has_alpha != 0;
    QImage picture(size, alpha ? QImage::Format_RGBA8888 : QImage::Format_RGB888);
    if (picture.isNull()) return {};
    if (size != QSize(config.input.width, config.input.height)) {
        config.options.use_scaling = 1;
        config.options.scaled_width = size.width();
        config.options.scaled_height = size.height();
    }
    // Decoded straight into the picture's own rows.
    config.output.colorspace = alpha ? MODE_RGBA : MODE_RGB;
    config.output.is_external_memory = 1;
    config.output.u.RGBA.rgba = picture.bits();
    config.output.u.RGBA.stride = static_cast<int>(picture.bytesPerLine());
    config.output.u.RGBA.size = static_cast<std::size_t>(picture.sizeInBytes());
    const VP8StatusCode status = WebPDecode(webp.data(), webp.size(), &config);
    WebPFreeDecBuffer(&config.output);
    if (status != VP8_STATUS_OK) return {};
    return picture;
}

namespace {

// The picture a WebP file shows first: a still picture's bitstream, or an
// animation's first frame (the canvas is never composed).
struct FirstFrame {
    std::span<const std::uint8_t> bytes;
    QSize size;
    QSize canvas;
    bool lossless = false;
    bool animated = false;
};

std::optional<FirstFrame> frame_of(std::span<const std::uint8_t> bytes, QSize canvas) {
    WebPBitstreamFeatures features{};
    if (WebPGetFeatures(bytes.data(), bytes.size(), &features) != VP8_STATUS_OK) {
        return std::nullopt;
    }
    const QSize size(features.width, features.height);
    return FirstFrame{bytes, size, canvas.isEmpty() ? size : canvas, features.format == 2,
                      !canvas.isEmpty()};
}

std::optional<FirstFrame> first_frame(std::span<const std::uint8_t> webp) {
    WebPBitstreamFeatures features{};
    if (WebPGetFeatures(webp.data(), webp.size(), &features) != VP8_STATUS_OK) {
        return std::nullopt;
    }
    if (!features.has_animation) return frame_of(webp, {});
    const WebPData data{webp.data(), webp.size()};
    const std::unique_ptr<WebPDemuxer, DemuxerDeleter> demuxer(WebPDemux(&data));
    if (!demuxer) return std::nullopt;
    const QSize canvas(int(WebPDemuxGetI(demuxer.get(), WEBP_FF_CANVAS_WIDTH)),
                       int(WebPDemuxGetI(demuxer.get(), WEBP_FF_CANVAS_HEIGHT)));
    WebPIterator frame{};
    if (!WebPDemuxGetFrame(demuxer.get(), 1, &frame)) return std::nullopt;
    // The fragment lies in `webp`, which outlives the demuxer.
    const std::span<const std::uint8_t> fragment(frame.fragment.bytes, frame.fragment.size);
    WebPDemuxReleaseIterator(&frame);
    return frame_of(fragment, canvas);
}

// A lossless picture is decoded whole before it is scaled (its backward
// references reach any earlier pixel): four bytes a pixel. A lossy one
// decodes row by row at the preview's size, in time that grows with its
// pixels: two bytes a pixel keep that in proportion to the file. An
// animation's canvas counts as the picture it shows, as other readers
// compose it.
std::optional<base::Failure> check_webp_bounds(const FirstFrame& frame, std::uint64_t file_bytes) {
    const std::uint64_t canvas =
        std::uint64_t(frame.canvas.width()) * std::uint64_t(frame.canvas.height());
    if (frame.animated) {
        if (auto refusal = check_working_memory(frame.canvas, canvas * 4, file_bytes)) {
            return refusal;
        }
    }
    const std::uint64_t pixels =
        std::uint64_t(frame.size.width()) * std::uint64_t(frame.size.height());
    return check_working_memory(frame.size, pixels * (frame.lossless ? 4 : 2), file_bytes);
}

}  // namespace

base::Outcome<Preview> decode_webp_file(PictureFile& file, int box) {
    const std::span<const std::uint8_t> webp = file.whole();
    const std::optional<FirstFrame> frame = first_frame(webp);
    if (!frame || frame->size.isEmpty()) {
        return base::Failure{base::Reason::damaged_picture,
                             "libwebp cannot read the picture's header"};
    }
    if (auto refusal = check_webp_bounds(*frame, webp.size())) return *refusal;
    const QImageIOHandler::Transformations turn =
        exif_turn(metadata::read_orientation(file.path()));
    QImage picture =
        decode_webp(frame->bytes, preview_decode_size(frame->size, swaps_sides(turn), box));
    if (picture.isNull()) {
        return base::Failure{base::Reason::damaged_picture, "libwebp cannot decode the picture"};
    }
    picture.setColorSpace(colour_space_of(webp));
    return Preview{
        apply_orientation(std::move(picture), turn), upright_size(frame->size, turn), {}};
}
