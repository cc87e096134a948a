#include <gtest/gtest.h>

#include "metadata/metadata.h"
#include "test_support.h"

namespace {

using metadata::read_embedded_previews;

TEST(EmbeddedPreview, ReturnsTheExifThumbnailOfAJpeg) {
    test_support::ScratchFolder dir;
    const auto path = test_support::write_camera_jpeg(dir.path() / "camera.jpg");
    const std::string thumbnail = test_support::jpeg_bytes(32, 24);
    {
        auto image = Exiv2::ImageFactory::open(path.string());
        image->readMetadata();
        Exiv2::ExifThumb(image->exifData())
            .setJpegThumbnail(reinterpret_cast<const Exiv2::byte*>(thumbnail.data()),
                              static_cast<long>(thumbnail.size()));
        image->writeMetadata();
    }
    const std::vector<metadata::EmbeddedPreview> previews = read_embedded_previews(path);
    ASSERT_EQ(previews.size(), 1u);
    EXPECT_EQ(previews[0].bytes, thumbnail);
    EXPECT_EQ(previews[0].mime_type, "image/jpeg");
    EXPECT_EQ(previews[0].orientation, 1);
}

TEST(EmbeddedPreview, CarriesTheFileOrientation) {
    test_support::ScratchFolder dir;
    const auto path = test_support::write_camera_jpeg(dir.path() / "camera.jpg");
    const std::string thumbnail = test_support::jpeg_bytes(32, 24);
    for (const long orientation : {6L, 8L, 9L}) {
        {
            auto image = Exiv2::ImageFactory::open(path.string());
            image->readMetadata();
            Exiv2::ExifThumb(image->exifData())
                .setJpegThumbnail(reinterpret_cast<const Exiv2::byte*>(thumbnail.data()),
                                  static_cast<long>(thumbnail.size()));
            image->exifData()["Exif.Image.Orientation"] = static_cast<uint16_t>(orientation);
            image->writeMetadata();
        }
        const auto previews = read_embedded_previews(path);
        ASSERT_FALSE(previews.empty());
        EXPECT_EQ(previews[0].orientation, orientation <= 8 ? orientation : 1) << orientation;
    }
}

TEST(EmbeddedPreview, NothingWhereThereIsNoPreview) {
    test_support::ScratchFolder dir;
    const auto plain = test_support::write_camera_jpeg(dir.path() / "camera.jpg");
    const auto ppm =
        test_support::write_file(dir.path() / "grey.ppm", "P5\n2 2\n255\n\x80\x80\x80\x80");
    const auto corrupt = test_support::write_file(dir.path() / "cut.jpg",
                                                  test_support::read_file(plain).substr(0, 60));
    EXPECT_TRUE(read_embedded_previews(plain).empty());
    EXPECT_TRUE(read_embedded_previews(ppm).empty());
    EXPECT_TRUE(read_embedded_previews(corrupt).empty());
    EXPECT_TRUE(read_embedded_previews(dir.path() / "missing.nef").empty());
    EXPECT_TRUE(read_embedded_previews(dir.path()).empty());
}

}  // namespace
