// Writes the summary benchmark's large TIFF: one grey pixel and a camera's
// tags, then padding up to the size of a large TIFF or RAW file, which a
// reader of its tags should not have to touch.
// Usage: make_bench_tiff OUT.tif MEGABYTES

#include <exception>
#include <fstream>
#include <iostream>
#include <string>

#include "test_support.h"

int main(int argc, char** argv) {
    if (argc != 3) {
        std::cerr << "usage: make_bench_tiff OUT.tif MEGABYTES\n";
        return 2;
    }
    try {
        const long megabytes = std::stol(argv[2]);
        if (megabytes <= 0 || megabytes > 4096) {
            std::cerr << "make_bench_tiff: MEGABYTES from 1 to 4096\n";
            return 2;
        }
        test_support::write_file(argv[1], test_support::tiff_bytes({}));
        test_support::edit_exif(argv[1], [](Exiv2::ExifData& exif) {
            exif["Exif.Image.Make"] = "Canon";
            exif["Exif.Image.Model"] = "Canon EOS R5";
            exif["Exif.Photo.LensModel"] = "RF24-105mm F4 L IS USM";
            exif["Exif.Photo.FocalLength"] = Exiv2::URational(50, 1);
            exif["Exif.Photo.FNumber"] = Exiv2::URational(4, 1);
            exif["Exif.Photo.ExposureTime"] = Exiv2::URational(1, 250);
            exif["Exif.Photo.ISOSpeedRatings"] = std::uint16_t{400};
        });
        std::ofstream out(argv[1], std::ios::binary | std::ios::app);
        const std::string block(1 << 20, '\x55');
        for (long i = 0; i < megabytes; ++i) out << block;
        if (!out.flush()) throw std::runtime_error("cannot write " + std::string(argv[1]));
    } catch (const std::exception& error) {
        std::cerr << "make_bench_tiff: " << error.what() << '\n';
        return 1;
    }
    return 0;
}
