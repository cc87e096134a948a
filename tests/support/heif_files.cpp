// HEIF and AVIF files encoded with libheif, and hostile ones made from them.

#include <libheif/heif.h>

#include <algorithm>
#include <memory>
#include <stdexcept>
#include <string>

#include "test_support.h"

namespace test_support {
namespace {

void check(const heif_error& error, const char* what) {
    if (error.code != heif_error_Ok) {
        throw std::runtime_error(std::string(what) + ": " + (error.message ? error.message : "?"));
    }
}

struct HeifFree {
    void operator()(heif_context* context) const { heif_context_free(context); }
    void operator()(heif_encoder* encoder) const { heif_encoder_release(encoder); }
    void operator()(heif_image* image) const { heif_image_release(image); }
    void operator()(heif_image_handle* handle) const { heif_image_handle_release(handle); }
};
template <class T>
using HeifPointer = std::unique_ptr<T, HeifFree>;

heif_error append(heif_context*, const void* data, std::size_t size, void* userdata) {
    auto* bytes = static_cast<Bytes*>(userdata);
    const auto* begin = static_cast<const std::uint8_t*>(data);
    bytes->insert(bytes->end(), begin, begin + size);
    return {heif_error_Ok, heif_suberror_Unspecified, "ok"};
}

void put_32(Bytes& bytes, std::size_t at, std::uint32_t value) {
    for (int i = 0; i < 4; ++i) bytes[at + std::size_t(i)] = std::uint8_t(value >> (24 - 8 * i));
}

}  // namespace

Bytes encode_heif(int width, int height, const Exiv2::ExifData& exif, const HeifOptions& options) {
    HeifPointer<heif_context> context(heif_context_alloc());
    heif_encoder* raw_encoder = nullptr;
    check(heif_context_get_encoder_for_format(
              context.get(), options.avif ? heif_compression_AV1 : heif_compression_HEVC,
              &raw_encoder),
          "no encoder");
    HeifPointer<heif_encoder> encoder(raw_encoder);
    check(heif_encoder_set_lossy_quality(encoder.get(), 90), "quality");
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
    std::uint8_t* plane = heif_image_get_plane(image.get(), heif_channel_interleaved, &stride);
    for (int y = 0; y < height; ++y) {
        for (int x = 0; x < width * 3; ++x) plane[y * stride + x] = std::uint8_t(x * 7 + y * 3);
    }
    if (!options.icc_profile.empty()) {
        check(heif_image_set_raw_color_profile(image.get(), "prof", options.icc_profile.data(),
                                               options.icc_profile.size()),
              "heif_image_set_raw_color_profile");
    }
    heif_image_handle* raw_handle = nullptr;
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
    check(heif_context_write(context.get(), &writer, &file), "heif_context_write");
    return file;
}

Bytes with_major_brand(Bytes file, std::string_view brand) {
    if (file.size() < 12 || brand.size() != 4) throw std::runtime_error("no ftyp box to patch");
    std::copy(brand.begin(), brand.end(), file.begin() + 8);
    return file;
}

Bytes with_claimed_size(Bytes file, std::uint32_t width, std::uint32_t height) {
    const std::string_view ispe = "ispe";
    int patched = 0;
    for (auto at = file.begin();
         (at = std::search(at, file.end(), ispe.begin(), ispe.end())) != file.end(); ++at) {
        const auto offset = static_cast<std::size_t>(at - file.begin());
        if (offset + 16 > file.size()) break;
        put_32(file, offset + 8, width);  // after the type: version and flags, then the sizes
        put_32(file, offset + 12, height);
        ++patched;
    }
    if (patched == 0) throw std::runtime_error("no ispe box to patch");
    return file;
}

Bytes nested_boxes(std::string_view brand, int depth) {
    Bytes file = {0, 0, 0, 20, 'f', 't', 'y', 'p'};
    file.insert(file.end(), brand.begin(), brand.end());
    file.insert(file.end(), {0, 0, 0, 0});
    file.insert(file.end(), brand.begin(), brand.end());
    for (int level = 0; level < depth; ++level) {
        const auto size = std::uint32_t(8 * (depth - level));
        file.insert(file.end(), {std::uint8_t(size >> 24), std::uint8_t(size >> 16),
                                 std::uint8_t(size >> 8), std::uint8_t(size), 'm', 'o', 'o', 'v'});
    }
    return file;
}

}  // namespace test_support
