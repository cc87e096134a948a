// HEIF, AVIF and CR3 files: EXIF data through libheif, and containers that
// are cut or nested too deep.

#include <gtest/gtest.h>

#include <string>

#include "base/picture_format.h"
#include "metadata/metadata.h"
#include "test_support.h"

namespace {

using test_support::Bytes;
using test_support::encode_heif;
using test_support::write_file;

Exiv2::ExifData camera_exif() {
    Exiv2::ExifData exif;
    exif["Exif.Image.Make"] = "Canon";
    exif["Exif.Image.Model"] = "Canon EOS R5";
    exif["Exif.Photo.FocalLength"] = Exiv2::URational(50, 1);
    exif["Exif.Photo.FNumber"] = Exiv2::URational(28, 10);
    exif["Exif.Photo.ExposureTime"] = Exiv2::URational(1, 250);
    exif["Exif.Photo.ISOSpeedRatings"] = std::uint16_t{400};
    return exif;
}
const std::string kCameraLine = "EOS R5, 50mm F/2.8, 1/250s, ISO 400";

// An ICC profile whose header gives another length than it has: libheif
// stores it as it is, Exiv2's reader of these containers throws.
Bytes profile_exiv2_refuses() {
    Bytes profile(132, 0);
    profile[2] = 0x10;  // claims 4096 bytes
    return profile;
}

class IsoMediaTest : public ::testing::Test {
  protected:
    std::filesystem::path write(const std::string& name, const Bytes& bytes) {
        return write_file(dir_.path() / name, bytes);
    }
    test_support::ScratchFolder dir_;
};

TEST_F(IsoMediaTest, HeifAndAvifGiveTheirExifThroughLibheif) {
    const Bytes heic = encode_heif(64, 48, camera_exif());
    const struct {
        const char* name;
        Bytes bytes;
    } cases[] = {
        {"photo.heic", heic},
        {"photo.avif", encode_heif(64, 48, camera_exif(), {true, {}})},
        {"major brand mif1.heic", test_support::with_major_brand(heic, "mif1")},
        {"profile.heic", encode_heif(64, 48, camera_exif(), {false, profile_exiv2_refuses()})},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const auto tags = metadata::read_exif_data(write(c.name, c.bytes));
        ASSERT_TRUE(tags) << tags.failure().text();
        EXPECT_EQ(tags->at("Image Model").text, "Canon EOS R5");
        EXPECT_EQ(*metadata::compose_summary_line(*tags), kCameraLine);
    }
}

// Regression: Exiv2 refused a HEIC whose ICC profile it did not like, and the
// photo got no line although its EXIF data is fine.
TEST_F(IsoMediaTest, ExifOfAHeifThatExiv2RefusesIsRead) {
    const auto path =
        write("profile.heic", encode_heif(64, 48, camera_exif(), {false, profile_exiv2_refuses()}));
    Exiv2::enableBMFF(true);
    auto image = Exiv2::ImageFactory::open(path.string());
    ASSERT_TRUE(image.get() != nullptr);
    EXPECT_THROW(image->readMetadata(), Exiv2::Error) << "the fixture no longer shows the fault";
    const auto tags = metadata::read_exif_data(path);
    ASSERT_TRUE(tags) << tags.failure().text();
    EXPECT_EQ(*metadata::compose_summary_line(*tags), kCameraLine);
}

TEST_F(IsoMediaTest, HeifWithoutExifGivesAnEmptySetAndACutOneAReason) {
    const Bytes heic = encode_heif(64, 48, {});
    const auto plain = metadata::read_exif_data(write("plain.heic", heic));
    ASSERT_TRUE(plain) << plain.failure().text();
    EXPECT_TRUE(plain->empty());

    const Bytes cut(heic.begin(), heic.begin() + 40);
    const auto failed = metadata::read_exif_data(write("cut.heic", cut));
    ASSERT_FALSE(failed);
    EXPECT_EQ(failed.failure().reason, base::Reason::no_tag_set);
    EXPECT_TRUE(failed.failure().detail.starts_with("libheif: ")) << failed.failure().detail;
}

// Regression: Exiv2's reader of ISO base media files takes time quadratic in
// the boxes' nesting (seconds and gigabytes for a file of a few hundred kB),
// a cut CR3 was called no picture at all, and a movie reached Exiv2's video
// readers.
TEST_F(IsoMediaTest, NestedOrCutContainersFailWithAReason) {
    Bytes cut_cr3 = test_support::nested_boxes("crx ", 1);
    cut_cr3[23] = 0xff;  // the moov box claims more than the file holds
    Bytes movie = test_support::nested_boxes("qt  ", 800);
    movie.erase(movie.begin(), movie.begin() + 20);  // no ftyp box: a QuickTime movie
    const struct {
        const char* name;
        Bytes bytes;
        base::Reason reason;
    } cases[] = {
        {"HEIC of 8000 nested boxes", test_support::nested_boxes("heic", 8000),
         base::Reason::no_tag_set},
        {"HEIC of 32000 nested boxes", test_support::nested_boxes("heic", 32000),
         base::Reason::no_tag_set},
        {"CR3 of 8000 nested boxes", test_support::nested_boxes("crx ", 8000),
         base::Reason::damaged_picture},
        {"CR3 of 32000 nested boxes", test_support::nested_boxes("crx ", 32000),
         base::Reason::damaged_picture},
        {"cut CR3", cut_cr3, base::Reason::damaged_picture},
        // Exiv2's QuickTime reader took 512 MB for one of these.
        {"QuickTime movie of 800 nested boxes", movie, base::Reason::no_picture},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const auto tags = metadata::read_exif_data(write("file", c.bytes));
        ASSERT_FALSE(tags);
        EXPECT_EQ(tags.failure().reason, c.reason) << tags.failure().text();
    }
}

TEST_F(IsoMediaTest, Cr3WithinTheBoundsIsHandedToExiv2) {
    // Sixteen levels pass the walk; Exiv2 then judges the empty boxes itself.
    const auto tags =
        metadata::read_exif_data(write("deep.cr3", test_support::nested_boxes("crx ", 16)));
    ASSERT_FALSE(tags);
    EXPECT_EQ(tags.failure().reason, base::Reason::no_tag_set);
    EXPECT_EQ(tags.failure().detail, "corrupted image metadata");
}

}  // namespace
