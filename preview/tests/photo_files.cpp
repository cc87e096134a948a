/*
 * Makes picture files and picture bytes for tests, with chosen Exif tags, colour profile,
 * orientation and thumbnail. Ordinary formats are saved by Qt and then tagged in place, while HEIF
 * and AVIF files are built up in a libheif context and written out at the end. A failed save or
 * libheif call throws std::runtime_error, so a test stops there instead of running on a missing or
 * partial fixture.
 */
#include "photo_files.h"

#include <libheif/heif.h>

#include <QBuffer>
#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QPainter>
#include <algorithm>
#include <cstring>
#include <memory>
#include <stdexcept>
#include <string>

std::filesystem::path path_of(const QString& path) {
    return std::filesystem::path(QFile::encodeName(path).toStdString());
}

QString file_in(const test_support::ScratchFolder& folder, const QString& name) {
    return QDir(QFile::decodeName(folder.path().c_str())).filePath(name);
}

ExifTags canon_r5_tags() {
    // Fractions stay as numerator/denominator text, which Exiv2 parses by each key's own type when
    // the tags are set: 28/10 stands for 2.8.
    return {{"Exif.Image.Make", QStringLiteral("Canon")},
            {"Exif.Image.Model", QStringLiteral("Canon EOS R5")},
            {"Exif.Photo.FocalLength", QStringLiteral("50/1")},
            {"Exif.Photo.FNumber", QStringLiteral("28/10")},
            {"Exif.Photo.ExposureTime", QStringLiteral("1/250")},
            {"Exif.Photo.ISOSpeedRatings", QStringLiteral("400")}};
}

QImage two_tone_picture(QSize size, QColor top, QColor bottom) {
    QImage picture(size, QImage::Format_RGB32);
    QPainter painter(&picture);
    painter.fillRect(0, 0, size.width(), size.height() / 2, top);
    // The bottom part takes the odd row: a height of 5 gives 2 rows on top and 3 below, so no row
    // of the uninitialised image is left unpainted.
    painter.fillRect(0, size.height() / 2, size.width(), size.height() - size.height() / 2, bottom);
    return picture;
}

QString write_photo(const QString& path, const QImage& picture, const char* format,
                    const ExifTags& tags) {
    if (!picture.save(path, format, 90)) throw std::runtime_error("cannot save fixture");
    if (tags.isEmpty()) return path;
    // The tags go in after the save because they are edited into a file that already exists.
    test_support::edit_exif(path_of(path), [&](Exiv2::ExifData& exif) {
        for (const auto& [key, value] : tags) exif[key].setValue(value.toStdString());
    });
    return path;
}

namespace {

void check(const heif_error& error, const char* what) {
    if (error.code != heif_error_Ok) {
        throw std::runtime_error(std::string(what) + ": " + (error.message ? error.message : ""));
    }
}

// One deleter with an overload for each libheif type, so a HeifPointer finds the matching release
// call from its pointer type; unique_ptr does not call it for null.
struct HeifFree {
    void operator()(heif_context* context) const { heif_context_free(context); }
    void operator()(heif_encoder* encoder) const { heif_encoder_release(encoder); }
    void operator()(heif_image* image) const { heif_image_release(image); }
    void operator()(heif_image_handle* handle) const { heif_image_handle_release(handle); }
    void operator()(heif_encoding_options* options) const { heif_encoding_options_free(options); }
};
template <class T>
using HeifPointer = std::unique_ptr<T, HeifFree>;

HeifPointer<heif_image> heif_image_of(const QImage& picture, const QColorSpace& profile) {
    const QImage rgb = picture.convertToFormat(QImage::Format_RGB888);
    heif_image* raw = nullptr;
    check(heif_image_create(rgb.width(), rgb.height(), heif_colorspace_RGB,
                            heif_chroma_interleaved_RGB, &raw),
          "heif_image_create");
    // Owned before the next call that may throw, so a later failure still releases the image.
    HeifPointer<heif_image> image(raw);
    check(heif_image_add_plane(image.get(), heif_channel_interleaved, rgb.width(), rgb.height(), 8),
          "heif_image_add_plane");
    int stride = 0;
    std::uint8_t* plane = heif_image_get_plane(image.get(), heif_channel_interleaved, &stride);
    for (int y = 0; y < rgb.height(); ++y) {
        // Rows are copied one by one because the strides can differ: QImage pads a row to 4 bytes,
        // so a width of 5 has 15 bytes of pixels in a 16-byte row, while libheif reports a stride
        // of its own.
        std::memcpy(plane + static_cast<std::ptrdiff_t>(y) * stride, rgb.constScanLine(y),
                    static_cast<std::size_t>(rgb.width()) * 3);
    }
    if (profile.isValid()) {
        const QByteArray icc = profile.iccProfile();
        check(heif_image_set_raw_color_profile(image.get(), "prof", icc.constData(),
                                               static_cast<std::size_t>(icc.size())),
              "heif_image_set_raw_color_profile");
    }
    return image;
}

}  // namespace

QString write_heif(const QString& path, const QImage& picture, const ExifTags& tags,
                   const HeifExtras& extras) {
    const bool avif = path.endsWith(QStringLiteral(".avif"), Qt::CaseInsensitive);
    // Declared first so that it is destroyed last, after the encoder, image and handles used with
    // it.
    HeifPointer<heif_context> context(heif_context_alloc());
    heif_encoder* raw_encoder = nullptr;
    check(heif_context_get_encoder_for_format(
              context.get(), avif ? heif_compression_AV1 : heif_compression_HEVC, &raw_encoder),
          "no encoder");
    HeifPointer<heif_encoder> encoder(raw_encoder);
    check(heif_encoder_set_lossy_quality(encoder.get(), 95), "quality");
    // The fastest settings: fixtures are made for every test run.
    if (avif) {
        check(heif_encoder_set_parameter(encoder.get(), "speed", "9"), "speed");
    } else {
        check(heif_encoder_set_parameter(encoder.get(), "preset", "ultrafast"), "preset");
    }

    const HeifPointer<heif_image> image = heif_image_of(picture, extras.profile);
    HeifPointer<heif_encoding_options> options(heif_encoding_options_alloc());
    // libheif numbers orientations as Exif does, 1 to 8, so the value is cast and not mapped.
    options->image_orientation = static_cast<heif_orientation>(extras.orientation);
    heif_image_handle* raw_handle = nullptr;
    check(heif_context_encode_image(context.get(), image.get(), encoder.get(), options.get(),
                                    &raw_handle),
          "heif_context_encode_image");
    HeifPointer<heif_image_handle> handle(raw_handle);

    if (!extras.thumbnail.isNull()) {
        // libheif scales the picture it is given down to the thumbnail's size
        // and refuses one that is not larger.
        const HeifPointer<heif_image> small =
            heif_image_of(extras.thumbnail.scaled(extras.thumbnail.size() * 2), extras.profile);
        heif_image_handle* raw_thumbnail = nullptr;
        // The size limit applies to the longer side: a 160x120 thumbnail is handed over at 320x240
        // and comes out at 160x120. It is attached to the main picture's handle, so that picture
        // has to be encoded first.
        check(heif_context_encode_thumbnail(
                  context.get(), small.get(), handle.get(), encoder.get(), nullptr,
                  std::max(extras.thumbnail.width(), extras.thumbnail.height()), &raw_thumbnail),
              "heif_context_encode_thumbnail");
        HeifPointer<heif_image_handle> thumbnail(raw_thumbnail);
    }
    if (!tags.isEmpty()) {
        Exiv2::ExifData exif;
        for (const auto& [key, value] : tags) exif[key].setValue(value.toStdString());
        Exiv2::Blob tiff;
        Exiv2::ExifParser::encode(tiff, Exiv2::littleEndian, exif);
        check(heif_context_add_exif_metadata(context.get(), handle.get(), tiff.data(),
                                             static_cast<int>(tiff.size())),
              "heif_context_add_exif_metadata");
    }
    // The file is written only here, so the thumbnail and the Exif block must already be in the
    // context.
    check(heif_context_write_to_file(context.get(), path_of(path).c_str()),
          "heif_context_write_to_file");
    return path;
}

QByteArray jpeg_with_broken_segment() {
    QByteArray jpeg;
    QBuffer buffer(&jpeg);
    buffer.open(QIODevice::WriteOnly);
    if (!two_tone_picture({64, 48}, Qt::red, Qt::blue).save(&buffer, "JPEG")) {
        throw std::runtime_error("cannot encode fixture");
    }
    // libjpeg skips the broken segment with a warning; Exiv2 gives up.
    return jpeg.insert(2, QByteArray::fromHex("ffef0000"));
}

QString write_bytes(const QString& path, const QByteArray& bytes) {
    // The string keeps the array's full length, zero bytes included, so binary content is passed
    // on whole.
    test_support::write_file(path_of(path), bytes.toStdString());
    return path;
}
