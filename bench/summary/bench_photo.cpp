/*
 * Builds a synthetic camera photo in two passes: the pixels are generated and compressed in memory
 * and written to disk, then Exiv2 reopens that file and adds the tags. The same generator makes
 * the main picture and the small embedded thumbnail. The file must be complete and closed before
 * the tagging pass, which works on the path rather than on the bytes in memory. Nothing depends on
 * the clock or on a random source, so repeated calls feed the encoder the same pixels.
 */
#include "bench_photo.h"

#include <jpeglib.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <exiv2/exiv2.hpp>
#include <fstream>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

namespace {

// Smooth gradients plus a little noise, so that the file has the size of a
// real photo rather than of a flat picture.
std::string photo_like_jpeg(int width, int height, int quality) {
    jpeg_compress_struct cinfo{};
    jpeg_error_mgr jerr{};
    cinfo.err = jpeg_std_error(&jerr);
    jpeg_create_compress(&cinfo);
    unsigned char* buffer = nullptr;
    unsigned long size = 0;
    // A null buffer makes libjpeg allocate the output with malloc and enlarge it as needed.
    // Pointer and size are final only after jpeg_finish_compress, and the caller has to free the
    // buffer.
    jpeg_mem_dest(&cinfo, &buffer, &size);
    cinfo.image_width = static_cast<JDIMENSION>(width);
    cinfo.image_height = static_cast<JDIMENSION>(height);
    cinfo.input_components = 3;
    cinfo.in_color_space = JCS_RGB;
    // The defaults depend on in_color_space, so that is set first; they also reset the quality, so
    // jpeg_set_quality has to follow.
    jpeg_set_defaults(&cinfo);
    jpeg_set_quality(&cinfo, quality, TRUE);
    jpeg_start_compress(&cinfo, TRUE);
    std::vector<JSAMPLE> row(static_cast<std::size_t>(width) * 3);
    std::uint32_t noise = 12345;
    while (cinfo.next_scanline < cinfo.image_height) {
        const int y = static_cast<int>(cinfo.next_scanline);
        for (int x = 0; x < width; ++x) {
            // The unsigned product wraps at 32 bits by design. The grain comes from high bits,
            // since the low bits of such a generator repeat after short cycles; it ranges from -16
            // to 15.
            noise = noise * 1664525u + 1013904223u;
            const int grain = static_cast<int>((noise >> 24) & 0x1F) - 16;
            const auto channel = [&](int base) {
                // Without the clamp a base of 0 with grain -16 would wrap to 240, a bright speck
                // in a dark area.
                return static_cast<JSAMPLE>(std::clamp(base + grain, 0, 255));
            };
            const std::size_t i = static_cast<std::size_t>(x) * 3;
            row[i] = channel(x * 255 / width);
            row[i + 1] = channel(y * 255 / height);
            // Blocks of 97 by 89 pixels in seven levels from 0 to 216: x 200, y 100 gives (2 + 1)
            // % 7 = 3, so 108.
            row[i + 2] = channel(((x / 97 + y / 89) % 7) * 36);
        }
        JSAMPROW rows[] = {row.data()};
        jpeg_write_scanlines(&cinfo, rows, 1);
    }
    jpeg_finish_compress(&cinfo);
    jpeg_destroy_compress(&cinfo);
    std::string bytes(reinterpret_cast<const char*>(buffer), size);
    std::free(buffer);
    return bytes;
}

void add_camera_exif(const std::filesystem::path& path) {
    const std::unique_ptr<Exiv2::Image> image(Exiv2::ImageFactory::open(path.string()).release());
    image->readMetadata();
    Exiv2::ExifData& exif = image->exifData();
    exif["Exif.Image.Make"] = "Canon";
    exif["Exif.Image.Model"] = "Canon EOS R6m2";
    exif["Exif.Image.Orientation"] = std::uint16_t{1};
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
    // This and the aperture are APEX values: 2 to the power 8 is 256, close to the 1/250 s above,
    // and the square root of 2 to the power 4 is F/4.
    exif["Exif.Photo.ShutterSpeedValue"] = Exiv2::Rational(8, 1);
    exif["Exif.Photo.ApertureValue"] = Exiv2::URational(4, 1);
    exif["Exif.Photo.ExposureBiasValue"] = Exiv2::Rational(0, 1);
    exif["Exif.Photo.MeteringMode"] = std::uint16_t{5};
    exif["Exif.Photo.Flash"] = std::uint16_t{16};
    exif["Exif.Photo.FocalLength"] = Exiv2::URational(50, 1);
    exif["Exif.Photo.ColorSpace"] = std::uint16_t{1};
    // Has to agree with the size that write_bench_photo encodes.
    exif["Exif.Photo.PixelXDimension"] = std::uint32_t{6000};
    exif["Exif.Photo.PixelYDimension"] = std::uint32_t{4000};
    exif["Exif.Photo.WhiteBalance"] = std::uint16_t{0};
    exif["Exif.Photo.BodySerialNumber"] = "012345678901";
    exif["Exif.Photo.LensModel"] = "RF24-105mm F4 L IS USM";
    exif["Exif.Photo.LensSerialNumber"] = "0000c1234";
    const std::string thumbnail = photo_like_jpeg(160, 107, 80);
    Exiv2::ExifThumb(exif).setJpegThumbnail(reinterpret_cast<const Exiv2::byte*>(thumbnail.data()),
                                            static_cast<long>(thumbnail.size()));
    image->writeMetadata();
}

}  // namespace

void write_bench_photo(const std::filesystem::path& path) {
    const std::string jpeg = photo_like_jpeg(6000, 4000, 90);
    {
        // The inner scope closes the stream, and so flushes it, before Exiv2 opens the same path.
        std::ofstream out(path, std::ios::binary | std::ios::trunc);
        out.write(jpeg.data(), static_cast<std::streamsize>(jpeg.size()));
        if (!out) throw std::runtime_error("cannot write " + path.string());
    }
    add_camera_exif(path);
}
