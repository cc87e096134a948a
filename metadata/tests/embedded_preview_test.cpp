#include <gtest/gtest.h>

#include "metadata/metadata.h"
#include "test_support.h"

namespace {

using metadata::read_embedded_preview;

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
    const std::optional<metadata::EmbeddedPreview> preview = read_embedded_preview(path);
    ASSERT_TRUE(preview.has_value());
    EXPECT_EQ(preview->jpeg, thumbnail);
    EXPECT_EQ(preview->orientation, 1);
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
        const auto preview = read_embedded_preview(path);
        ASSERT_TRUE(preview.has_value());
        EXPECT_EQ(preview->orientation, orientation <= 8 ? orientation : 1) << orientation;
    }
}

TEST(EmbeddedPreview, NothingWhereThereIsNoPreview) {
    test_support::ScratchFolder dir;
    const auto plain = test_support::write_camera_jpeg(dir.path() / "camera.jpg");
    const auto ppm =
        test_support::write_file(dir.path() / "grey.ppm", "P5\n2 2\n255\n\x80\x80\x80\x80");
    const auto corrupt = test_support::write_file(dir.path() / "cut.jpg",
                                                  test_support::read_file(plain).substr(0, 60));
    EXPECT_EQ(read_embedded_preview(plain), std::nullopt);
    EXPECT_EQ(read_embedded_preview(ppm), std::nullopt);
    EXPECT_EQ(read_embedded_preview(corrupt), std::nullopt);
    EXPECT_EQ(read_embedded_preview(dir.path() / "missing.nef"), std::nullopt);
    EXPECT_EQ(read_embedded_preview(dir.path()), std::nullopt);
}

}  // namespace
