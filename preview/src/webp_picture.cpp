#include "webp_picture.h"

#include <webp/decode.h>
#include <webp/demux.h>

#include <QByteArray>
#include <QColorSpace>
#include <algorithm>
#include <memory>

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

std::optional<QSize> still_webp_size(std::span<const std::uint8_t> webp) {
    WebPBitstreamFeatures features{};
    if (WebPGetFeatures(webp.data(), webp.size(), &features) != VP8_STATUS_OK ||
        features.has_animation) {
        return std::nullopt;
    }
    return QSize(features.width, features.height);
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
    picture.setColorSpace(colour_space_of(webp));
    return picture;
}
