#pragma once
// JPEG fixtures made in the test with libjpeg, and a decoder that reports
// what a test needs to know about a written file.

#include <array>
#include <cstdint>
#include <filesystem>
#include <string>
#include <utility>
#include <vector>

namespace pipeline_test {

using Bytes = std::vector<std::uint8_t>;
using Rgb = std::array<std::uint8_t, 3>;

// Samples of a picture, `components` per pixel (1 grey, 3 RGB, 4 CMYK).
struct Picture {
    int width = 0;
    int height = 0;
    int components = 3;
    Bytes samples;

    Rgb rgb_at(int x, int y) const;
};

Picture filled_picture(int width, int height, Rgb colour);
// Four quadrants: top left, top right, bottom left, bottom right.
Picture quadrant_picture(int width, int height, const std::array<Rgb, 4>& colours);
// Gradients with noise, like a photo; the same for the same seed.
Picture noisy_picture(int width, int height, unsigned seed);

struct EncodeOptions {
    bool subsample_420 = true;
    bool progressive = false;
    int quality = 90;
    bool cmyk_adobe = false;  // components == 4: write as Photoshop does (inverted inks)
    std::vector<Bytes> app1_segments;
    std::vector<Bytes> app2_segments;
    Bytes icc_profile;

    EncodeOptions& without_subsampling() {
        subsample_420 = false;
        return *this;
    }
    EncodeOptions& in_progressive_scans() {
        progressive = true;
        return *this;
    }
    EncodeOptions& at_quality(int q) {
        quality = q;
        return *this;
    }
    EncodeOptions& as_adobe_cmyk() {
        cmyk_adobe = true;
        return *this;
    }
    EncodeOptions& with_app1(Bytes payload) {
        app1_segments.push_back(std::move(payload));
        return *this;
    }
    EncodeOptions& with_app2(Bytes payload) {
        app2_segments.push_back(std::move(payload));
        return *this;
    }
    EncodeOptions& with_icc(Bytes profile) {
        icc_profile = std::move(profile);
        return *this;
    }
};

Bytes encode_jpeg(const Picture& picture, const EncodeOptions& options = {});

struct DecodedJpeg {
    Picture picture;  // RGB
    int components = 0;
    std::vector<std::pair<int, int>> sampling;  // h, v of each component
    bool progressive = false;
    std::vector<int> markers;  // every marker code before the first scan, in order
    Bytes icc_profile;
    std::vector<Bytes> huffman_tables;  // DHT segment payloads
};

DecodedJpeg decode_jpeg(const Bytes& jpeg);

// An APP1 payload "Exif\0\0" with one IFD0 entry: the orientation.
Bytes exif_with_orientation(int orientation, bool big_endian = true);
// An ICC profile of `size` bytes whose header names the colour space.
Bytes fake_icc_profile(std::size_t size, const char colour_space[4]);

Bytes read_file(const std::filesystem::path& path);
void write_file(const std::filesystem::path& path, const Bytes& bytes);

// A fresh folder, removed with its content at the end of the test.
class TempFolder {
  public:
    TempFolder();
    ~TempFolder();
    TempFolder(const TempFolder&) = delete;
    TempFolder& operator=(const TempFolder&) = delete;
    const std::filesystem::path& path() const { return path_; }
    std::filesystem::path operator/(const std::string& name) const { return path_ / name; }
    std::vector<std::string> names() const;  // sorted

  private:
    std::filesystem::path path_;
};

}  // namespace pipeline_test
