#pragma once
// Small real photo files for the reader tests, made in the test.

#include <cstdint>
#include <exiv2/exiv2.hpp>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace test_photo {

// A folder of its own under the system's temporary folder, removed at the end.
class TempDir {
  public:
    TempDir();
    ~TempDir();
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;
    const std::filesystem::path& path() const { return path_; }

  private:
    std::filesystem::path path_;
};

// A baseline JPEG of a grey picture, `width` x `height` pixels, no metadata.
std::string jpeg_bytes(int width = 16, int height = 8);

// One entry of a TIFF directory: its tag, TIFF type number, value count and
// value bytes (little-endian).
struct TiffEntry {
    std::uint16_t tag;
    std::uint16_t type;
    std::uint32_t count;
    std::string bytes;
};

// A little-endian TIFF of one grey pixel whose first directory also holds
// `entries`, written byte by byte so that any value can be put in.
std::string tiff_bytes(const std::vector<TiffEntry>& entries);

std::filesystem::path write_file(const std::filesystem::path& path, std::string_view bytes);
std::string read_file(const std::filesystem::path& path);

// Lets `edit` change the photo's EXIF data, then writes it into the file.
void edit_exif(const std::filesystem::path& path,
               const std::function<void(Exiv2::ExifData&)>& edit);

// An Exiv2 value of `type` read from raw bytes (for NUL padding, Latin-1 text,
// packets, values without any element).
std::unique_ptr<Exiv2::Value> raw_value(Exiv2::TypeId type, std::string_view bytes);

// A JPEG with the tags of a typical camera photo.
std::filesystem::path write_camera_jpeg(const std::filesystem::path& path);

}  // namespace test_photo
