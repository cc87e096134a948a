/*
 * Makes a synthetic JPEG with the traits of a camera photo: broad colour gradients, wavy texture,
 * pixel grain, Exif tags and an embedded thumbnail. Rows are computed one at a time and fed to
 * libjpeg, which encodes into memory; the bytes go to disk, and Exiv2 then reopens that file to
 * add the tags. The grain comes from a fixed seed, so the same size gives the same pixels on each
 * run.
 */
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <exiv2/exiv2.hpp>
#include <fstream>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include "test_support.h"

// clang-format off
#include <jpeglib.h>  // after <cstdio>: it needs FILE and size_t
// clang-format on

namespace test_support {
namespace {

// Clamps before the cast, since converting an out-of-range double to an 8-bit integer is
// undefined. Fractions are dropped: 254.9 becomes 254.
std::uint8_t clamp_sample(double value) {
    return static_cast<std::uint8_t>(value < 0 ? 0 : value > 255 ? 255 : value);
}

// The grain state carries on from pixel to pixel and row to row, so rows must be filled from the
// top down to reproduce a picture. `row` needs room for 3 * width bytes.
void fill_row(std::vector<std::uint8_t>& row, int y, int width, int height, std::uint32_t& grain) {
    const double fy = double(y) / height;
    for (int x = 0; x < width; ++x) {
        // Both fractions stay below 1, so gradients and waves stretch with the picture and a
        // thumbnail resembles the full size.
        const double fx = double(x) / width;
        const double texture = 18 * std::sin(fx * 37 + std::sin(fy * 11) * 3) *
                               std::cos(fy * 29 + std::sin(fx * 7) * 2);
        const double base[3] = {60 + 150 * fx, 40 + 170 * fy, 200 - 120 * (fx + fy) / 2};
        for (int c = 0; c < 3; ++c) {
            grain = grain * 1664525u + 1013904223u;
            // Uses the top byte because the low bits of such a generator repeat quickly. Byte 0
            // gives -14 and byte 255 gives +14.
            const double noise = double(grain >> 24) / 255.0 * 28 - 14;
            row[std::size_t(x) * 3 + std::size_t(c)] = clamp_sample(base[c] + texture + noise);
        }
    }
}

std::string photo_like_jpeg(BenchPhotoSize size, int quality) {
    jpeg_compress_struct encoder{};
    jpeg_error_mgr errors{};
    encoder.err = jpeg_std_error(&errors);  // exits the program on a failure
    jpeg_create_compress(&encoder);
    unsigned char* buffer = nullptr;
    unsigned long length = 0;
    // With a null buffer libjpeg allocates and grows its own; pointer and length are final only
    // after jpeg_finish_compress().
    jpeg_mem_dest(&encoder, &buffer, &length);
    encoder.image_width = JDIMENSION(size.width);
    encoder.image_height = JDIMENSION(size.height);
    encoder.input_components = 3;
    encoder.in_color_space = JCS_RGB;
    // The defaults depend on in_color_space, so that is set first; the quality follows because the
    // defaults would overwrite it.
    jpeg_set_defaults(&encoder);
    jpeg_set_quality(&encoder, quality, TRUE);
    jpeg_start_compress(&encoder, TRUE);
    std::vector<std::uint8_t> row(std::size_t(size.width) * 3);
    std::uint32_t grain = 12345;
    for (int y = 0; y < size.height; ++y) {
        fill_row(row, y, size.width, size.height, grain);
        JSAMPROW rows[1] = {row.data()};
        jpeg_write_scanlines(&encoder, rows, 1);
    }
    jpeg_finish_compress(&encoder);
    jpeg_destroy_compress(&encoder);
    std::string bytes(reinterpret_cast<const char*>(buffer), length);
    // jpeg_destroy_compress() leaves the memory buffer to the caller, so it is freed here once
    // copied.
    std::free(buffer);
    return bytes;
}

void add_camera_exif(const std::filesystem::path& path, BenchPhotoSize size, int orientation) {
    // release() fits whichever smart pointer type the installed Exiv2 returns.
    const std::unique_ptr<Exiv2::Image> image(Exiv2::ImageFactory::open(path.string()).release());
    image->readMetadata();
    Exiv2::ExifData& exif = image->exifData();
    exif["Exif.Image.Make"] = "Canon";
    exif["Exif.Image.Model"] = "Canon EOS R6m2";
    // Only the tag changes; the pixels are not rotated to match.
    exif["Exif.Image.Orientation"] = std::uint16_t(orientation);
    exif["Exif.Image.XResolution"] = Exiv2::URational(72, 1);
    exif["Exif.Image.YResolution"] = Exiv2::URational(72, 1);
    exif["Exif.Image.ResolutionUnit"] = std::uint16_t{2};
    exif["Exif.Image.DateTime"] = "2024:06:01 19:42:07";
    exif["Exif.Image.Artist"] = "Jane Doe";
    exif["Exif.Image.Copyright"] = "(c) Jane Doe";
    exif["Exif.Photo.ExposureTime"] = Exiv2::URational(1, 250);
    exif["Exif.Photo.FNumber"] = Exiv2::URational(4, 1);
    exif["Exif.Photo.ExposureProgram"] = std::uint16_t{3};
    exif["Exif.Photo.ISOSpeedRatings"] = std::uint16_t{400};
    exif["Exif.Photo.DateTimeOriginal"] = "2024:06:01 19:42:07";
    exif["Exif.Photo.DateTimeDigitized"] = "2024:06:01 19:42:07";
    exif["Exif.Photo.ShutterSpeedValue"] = Exiv2::Rational(8, 1);
    exif["Exif.Photo.ApertureValue"] = Exiv2::URational(4, 1);
    exif["Exif.Photo.ExposureBiasValue"] = Exiv2::Rational(0, 1);
    exif["Exif.Photo.MeteringMode"] = std::uint16_t{5};
    exif["Exif.Photo.Flash"] = std::uint16_t{16};
    exif["Exif.Photo.FocalLength"] = Exiv2::URational(50, 1);
    exif["Exif.Photo.ColorSpace"] = std::uint16_t{1};
    exif["Exif.Photo.PixelXDimension"] = std::uint32_t(size.width);
    exif["Exif.Photo.PixelYDimension"] = std::uint32_t(size.height);
    exif["Exif.Photo.WhiteBalance"] = std::uint16_t{0};
    exif["Exif.Photo.BodySerialNumber"] = "012345678901";
    exif["Exif.Photo.LensModel"] = "RF24-105mm F4 L IS USM";
    exif["Exif.Photo.LensSerialNumber"] = "0000c1234";
    const std::string thumbnail = photo_like_jpeg({160, 107}, 80);
    Exiv2::ExifThumb(exif).setJpegThumbnail(reinterpret_cast<const Exiv2::byte*>(thumbnail.data()),
                                            static_cast<long>(thumbnail.size()));
    image->writeMetadata();
}

}  // namespace

void write_bench_photo(const std::filesystem::path& path, BenchPhotoSize size, int orientation) {
    const std::string jpeg = photo_like_jpeg(size, 92);
    {
        // The inner scope closes the stream, so all bytes are flushed before Exiv2 opens the same
        // path.
        std::ofstream out(path, std::ios::binary | std::ios::trunc);
        out.write(jpeg.data(), static_cast<std::streamsize>(jpeg.size()));
        if (!out) throw std::runtime_error("cannot write " + path.string());
    }
    add_camera_exif(path, size, orientation);
}

}  // namespace test_support
