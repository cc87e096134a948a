// Writes the fuzz drivers' seed corpus: small photos of the formats and
// shapes the readers meet (tagged JPEG, progressive, CMYK, turned, with an
// ICC profile, TIFF with text tags, a PNG and PPM header, a cut file).
// Usage: make_fuzz_seeds FOLDER

#include <exception>
#include <iostream>
#include <string>

#include "test_support.h"

namespace ts = test_support;

int main(int argc, char** argv) {
    if (argc != 2) {
        std::cerr << "usage: make_fuzz_seeds FOLDER\n";
        return 2;
    }
    try {
        const std::filesystem::path folder = argv[1];
        std::filesystem::create_directories(folder);
        const ts::Picture photo = ts::noisy_picture(48, 32, 1);
        ts::write_file(folder / "plain.jpg", ts::encode_jpeg(photo));
        ts::write_camera_jpeg(folder / "camera.jpg");
        ts::write_file(folder / "progressive.jpg",
                       ts::encode_jpeg(photo, ts::EncodeOptions().in_progressive_scans()));
        ts::write_file(folder / "turned.jpg",
                       ts::encode_jpeg(photo, ts::EncodeOptions().with_app1(
                                                  ts::exif_with_orientation(6))));
        ts::write_file(folder / "icc.jpg",
                       ts::encode_jpeg(photo, ts::EncodeOptions().with_icc(
                                                  ts::fake_icc_profile(600, "RGB "))));
        ts::Picture cmyk{16, 16, 4, ts::Bytes(16 * 16 * 4, 90)};
        ts::write_file(folder / "cmyk.jpg",
                       ts::encode_jpeg(cmyk, ts::EncodeOptions().as_adobe_cmyk()));
        ts::write_file(folder / "tags.tif",
                       ts::tiff_bytes({{271, 2, 6, std::string("Canon\0", 6)},
                                       {272, 2, 8, std::string("EOS R5\0\0", 8)}}));
        const std::string camera = ts::read_file(folder / "camera.jpg");
        ts::write_file(folder / "cut.jpg", camera.substr(0, camera.size() / 2));
        ts::write_file(folder / "header.png", std::string("\x89PNG\r\n\x1a\n", 8));
        ts::write_file(folder / "grey.ppm", std::string("P5\n2 2\n255\n\x80\x80\x80\x80"));
        ts::write_file(folder / "lens.txt", std::string("18-50mm F2.8 DC DN | Contemporary 021"));
    } catch (const std::exception& error) {
        std::cerr << "make_fuzz_seeds: " << error.what() << '\n';
        return 1;
    }
    return 0;
}
