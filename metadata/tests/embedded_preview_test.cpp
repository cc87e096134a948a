/*
 * Tests the previews embedded in photo files, the orientation reported with them, and the check
 * that a file's main picture is whole. Each test writes its files into a scratch folder, as small
 * JPEGs given a thumbnail through Exiv2 or as TIFF-like bytes put together in memory, and then
 * asks the metadata functions about them. Damaged, missing and unsuitable files are expected to
 * give plain answers, not exceptions.
 */
#include <gtest/gtest.h>

#include "metadata/metadata.h"
#include "test_support.h"

namespace {

using namespace test_support;

// Every preview the door offers when nothing is taken.
std::vector<metadata::EmbeddedPreview> offered(const std::filesystem::path& path) {
    std::vector<metadata::EmbeddedPreview> all;
    const bool taken =
        metadata::for_each_embedded_preview(path, [&](const metadata::EmbeddedPreview& preview) {
            // Copies the preview, then returns false to decline it, so the walk goes on to the
            // next one and finally reports that none was taken.
            all.push_back(preview);
            return false;
        });
    EXPECT_FALSE(taken);
    return all;
}

// Writes the camera JPEG first and then adds the thumbnail and orientation to its EXIF data,
// replacing any file already at `path`.
std::filesystem::path jpeg_with_thumbnail(const std::filesystem::path& path,
                                          const std::string& thumbnail, long orientation = 1) {
    write_camera_jpeg(path);
    auto image = Exiv2::ImageFactory::open(path.string());
    image->readMetadata();
    Exiv2::ExifThumb(image->exifData())
        .setJpegThumbnail(reinterpret_cast<const Exiv2::byte*>(thumbnail.data()),
                          static_cast<long>(thumbnail.size()));
    // The cast picks the type of the tag: Exiv2 stores an assigned uint16_t as an unsigned short,
    // the type EXIF gives to Orientation.
    image->exifData()["Exif.Image.Orientation"] = static_cast<uint16_t>(orientation);
    image->writeMetadata();
    return path;
}

TEST(EmbeddedPreview, OffersTheExifThumbnailOfAJpeg) {
    ScratchFolder dir;
    const std::string thumbnail = jpeg_bytes(32, 24);
    const auto previews = offered(jpeg_with_thumbnail(dir / "camera.jpg", thumbnail));
    // An ASSERT, so that the test ends here and does not index an empty list.
    ASSERT_EQ(previews.size(), 1u);
    EXPECT_EQ(previews[0].bytes, thumbnail);
    EXPECT_EQ(previews[0].mime_type, "image/jpeg");
    EXPECT_EQ(previews[0].orientation, 1);
}

TEST(EmbeddedPreview, CarriesTheFileOrientation) {
    ScratchFolder dir;
    // EXIF defines the orientations 1 to 8. 6 and 8 must come through unchanged, while 9 lies
    // outside and must be reported as 1, both with the preview and by read_orientation.
    for (const long orientation : {6L, 8L, 9L}) {
        const auto path = jpeg_with_thumbnail(dir / "camera.jpg", jpeg_bytes(32, 24), orientation);
        const auto previews = offered(path);
        ASSERT_FALSE(previews.empty());
        const int expected = orientation <= 8 ? int(orientation) : 1;
        EXPECT_EQ(previews[0].orientation, expected) << orientation;
        EXPECT_EQ(metadata::read_orientation(path), expected) << orientation;
    }
}

TEST(EmbeddedPreview, NothingWhereThereIsNoPreview) {
    ScratchFolder dir;
    const auto plain = write_camera_jpeg(dir / "camera.jpg");
    // A valid grey picture of 2 by 2 pixels, in a format that has no place for EXIF data.
    const auto ppm = write_file(dir / "grey.ppm", "P5\n2 2\n255\n\x80\x80\x80\x80");
    const auto corrupt = write_file(dir / "cut.jpg", read_file(plain).substr(0, 60));
    // The last two are a file that does not exist and a folder; both must give no preview and
    // orientation 1, like the readable files.
    for (const auto& path : {plain, ppm, corrupt, dir / "missing.nef", dir.path()}) {
        EXPECT_TRUE(offered(path).empty()) << path;
        EXPECT_EQ(metadata::read_orientation(path), 1) << path;
    }
}

// Guards against a RAW file whose entries all point at one preview being
// copied once for each entry, and against one overflowing entry making Exiv2
// throw away every other preview with it.
TEST(EmbeddedPreview, OffersSharedDataOnceAndSkipsBrokenEntries) {
    ScratchFolder dir;
    const std::string large = jpeg_bytes(1024, 768);
    const std::string small = jpeg_bytes(160, 120);
    // Of the six entries, three share the large picture and one has the small one. The other two
    // are broken: 0xFFFFFF00 + 0x200 is 0x100000100, more than 32 bits hold, and offset 4000000
    // lies far beyond the data.
    const auto path = write_file(
        dir / "raw.dng",
        raw_like_tiff(1, 1, {large, small},
                      {{0}, {-1, 0xFFFFFF00u, 0x200}, {0}, {1}, {0}, {-1, 4000000, 64}}));
    const auto previews = offered(path);
    // Six entries come down to two previews, and the small one is still found although it stands
    // after the overflowing entry.
    ASSERT_EQ(previews.size(), 2u);
    EXPECT_EQ(previews[0].bytes, large);
    EXPECT_EQ(previews[1].bytes, small);

    // Taking the first stops the walk there.
    int calls = 0;
    // Returning true takes the preview, which also becomes the result of the whole call.
    EXPECT_TRUE(metadata::for_each_embedded_preview(path, [&](const metadata::EmbeddedPreview&) {
        ++calls;
        return true;
    }));
    EXPECT_EQ(calls, 1);
}

// Guards against a cut RAW or TIFF file's first picture counting as whole:
// a reader fills its missing part with grey and reports success.
TEST(EmbeddedPreview, TellsWhetherTheFirstPictureIsWhole) {
    ScratchFolder dir;
    const std::string tiff = raw_like_tiff(64, 64, {jpeg_bytes(32, 24)}, {{0}});
    // Has no preview entries; its JPEG is passed as the last argument and stands for the main
    // picture, so the cut below falls into that.
    const std::string cr2 = raw_like_tiff(64, 48, {}, {}, jpeg_bytes(64, 48));
    // The TIFF loses a single byte, the least that can be missing, and the CR2 its last 100.
    const struct {
        const char* name;
        std::string bytes;
        bool complete;
    } cases[] = {
        {"whole.tif", tiff, true},
        {"cut.tif", tiff.substr(0, tiff.size() - 1), false},
        {"whole.cr2", cr2, true},
        {"cut.cr2", cr2.substr(0, cr2.size() - 100), false},
        {"camera.jpg", read_file(write_camera_jpeg(dir / "camera.jpg")), true},
        {"header-only.tif", tiff.substr(0, 8), true},  // unreadable: nothing to say
    };
    for (const auto& [name, bytes, complete] : cases) {
        // A file that cannot be judged counts as complete, as the case with only the 8 header
        // bytes shows, so false means that a cut was actually found.
        EXPECT_EQ(metadata::main_picture_complete(write_file(dir / name, bytes)), complete) << name;
    }
}

}  // namespace
