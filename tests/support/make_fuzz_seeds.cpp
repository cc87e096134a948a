// Writes the fuzz drivers' seed corpora, one folder per driver:
//   metadata_fuzz/  small photos of the formats and shapes the readers meet
//                   (tagged JPEG, progressive, CMYK, turned, with an ICC
//                   profile, TIFF with text tags, a PNG and PPM header, a cut
//                   file);
//   burn_fuzz/      the same photos behind the byte that makes the driver
//                   burn them, and captions behind the byte that makes it lay
//                   them out (with two bytes of picture size).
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
        const std::filesystem::path folder = std::filesystem::path(argv[1]) / "metadata_fuzz";
        std::filesystem::create_directories(folder);
        const ts::Picture photo = ts::noisy_picture(48, 32, 1);
        ts::write_file(folder / "plain.jpg", ts::encode_jpeg(photo));
        ts::write_camera_jpeg(folder / "camera.jpg");
        ts::write_file(folder / "progressive.jpg",
                       ts::encode_jpeg(photo, ts::EncodeOptions().in_progressive_scans()));
        ts::write_file(
            folder / "turned.jpg",
            ts::encode_jpeg(photo, ts::EncodeOptions().with_app1(ts::exif_with_orientation(6))));
        ts::write_file(folder / "icc.jpg",
                       ts::encode_jpeg(
                           photo, ts::EncodeOptions().with_icc(ts::fake_icc_profile(600, "RGB "))));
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

        const std::filesystem::path burn = std::filesystem::path(argv[1]) / "burn_fuzz";
        std::filesystem::create_directories(burn);
        for (const auto& entry : std::filesystem::directory_iterator(folder))
            ts::write_file(burn / entry.path().filename(),
                           std::string(1, '\0') + ts::read_file(entry.path()));
        const std::string captions[] = {
            "Abendlicht am See \u2014 EOS R5, 50mm \u0192/4, 1/250 s, ISO 100 \u00A9 Jane Doe",
            "\u05E9\u05DC\u05D5\u05DD \u0633\u0644\u0627\u0645 \u6771\u4EAC \U0001F4F7 "
            "a\u0301\u0300 \u0E17\u0E35\u0E48",
            "\u200B \u200B \u200B\u200B  \u00A0x y\u00A0 \u3000",
            "line\nbreak\ttab\r\nand\u2028separators\u2029",
        };
        // Found by fuzzing: a cut UTF-8 sequence on a 1-pixel picture loads the
        // fallback fonts first (fontconfig's one-time leak, suppressed).
        ts::write_file(burn / "cut_utf8.txt", std::string("\x01\x00\xc2\x00", 4));
        int number = 0;
        for (const std::string& caption : captions) {
            // Odd first byte, then the picture's width and height / 8 and / 4.
            ts::write_file(burn / ("caption" + std::to_string(++number) + ".txt"),
                           std::string("\x01\x40\x20") + caption);
        }
    } catch (const std::exception& error) {
        std::cerr << "make_fuzz_seeds: " << error.what() << '\n';
        return 1;
    }
    return 0;
}
