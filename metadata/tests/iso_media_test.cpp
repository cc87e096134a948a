// HEIF, AVIF and CR3 files: EXIF data through libheif, and containers that
// are cut or nested too deep.

#include <gtest/gtest.h>
#include <libheif/heif.h>

#include <string>

#include "base/picture.h"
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

// Whether libheif itself (Debian 12's 1.15) refuses the file.
bool libheif_refuses(const Bytes& file) {
    heif_context* context = heif_context_alloc();
    const heif_error error =
        heif_context_read_from_memory_without_copy(context, file.data(), file.size(), nullptr);
    heif_context_free(context);
    return error.code != heif_error_Ok;
}

// Regression: iPhones since iOS 18 link the EXIF item to the picture and to
// its gain map in one reference, which libheif 1.15 refuses as a whole
// ("Metadata not correctly assigned to image"): the photo had no line.
TEST_F(IsoMediaTest, Ios18HdrHeicGivesItsLine) {
    const Bytes heic = encode_heif(64, 48, camera_exif());
    const struct {
        const char* name;
        Bytes bytes;
    } cases[] = {
        {"EXIF data in mdat", test_support::ios18_like_heic(heic)},
        {"EXIF data in idat", test_support::ios18_like_heic(heic, true)},
        {"AVIF", test_support::ios18_like_heic(encode_heif(64, 48, camera_exif(), {true, {}}))},
        {"sequence with a cover picture", test_support::with_sequence_track(heic)},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const auto tags = metadata::read_exif_data(write("photo.heic", c.bytes));
        ASSERT_TRUE(tags) << tags.failure().text();
        EXPECT_EQ(*metadata::compose_summary_line(*tags), kCameraLine);
    }
    EXPECT_TRUE(libheif_refuses(cases[0].bytes)) << "the fixture no longer shows the fault";
}

// Regression: a reference whose targets name no item, or whose count claims
// more targets than its box holds, must give a reason or the line, never
// a crash or a read past the box.
TEST_F(IsoMediaTest, HostileReferencesGiveTheLineOrAReason) {
    const Bytes heic = encode_heif(64, 48, camera_exif());
    const struct {
        const char* name;
        Bytes bytes;
        std::string outcome;  // the line, or the reason's text
    } cases[] = {
        {"targets of no item", test_support::heic_with_exif_targets(heic, {999, 65535}),
         kCameraLine},
        {"count past the box", test_support::heic_with_exif_targets(heic, {}, 60000),
         std::string(base::reason_text(base::Reason::no_tag_set))},
        {"EXIF item claiming 4 GB",
         test_support::ios18_like_heic_claiming_exif_of(heic, 0xfffffff0u),
         std::string(base::reason_text(base::Reason::no_tag_set))},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const auto tags = metadata::read_exif_data(write("photo.heic", c.bytes));
        const std::string outcome = tags ? *metadata::compose_summary_line(*tags)
                                         : std::string(base::reason_text(tags.failure().reason));
        EXPECT_EQ(outcome, c.outcome) << (tags ? "" : tags.failure().detail);
        if (!tags) {
            EXPECT_EQ(tags.failure().detail.find('\n'), std::string::npos);
        }
    }
}

TEST_F(IsoMediaTest, SequenceOfOneFrameGivesItsEmptyLine) {
    const auto tags = metadata::read_exif_data(
        write("sequence.heic", test_support::hevc_sequence(encode_heif(64, 64, {}))));
    ASSERT_TRUE(tags) << tags.failure().text();
    EXPECT_TRUE(tags->empty());
}

TEST_F(IsoMediaTest, SequenceWithoutStillPictureGivesAOneLineReason) {
    const auto tags = metadata::read_exif_data(
        write("sequence.heic", test_support::sequence_only(encode_heif(64, 48, camera_exif()))));
    ASSERT_FALSE(tags);
    EXPECT_EQ(tags.failure().reason, base::Reason::no_tag_set);
    EXPECT_NE(tags.failure().detail.find("image sequence"), std::string::npos)
        << tags.failure().detail;
    EXPECT_EQ(tags.failure().detail.find('\n'), std::string::npos) << tags.failure().detail;
}

// Regression: a CR3 cut after its metadata and its preview, in its picture
// data, was refused as damaged though its tags and preview are all there.
TEST_F(IsoMediaTest, Cr3CutInItsPictureDataGivesItsLineAndPreview) {
    Exiv2::ExifData exif = camera_exif();
    exif["Exif.Image.Orientation"] = std::uint16_t{6};
    const Bytes whole = test_support::cr3_like(exif, test_support::noisy_picture(324, 216, 3));
    const std::size_t picture_data = test_support::cr3_picture_data_offset(whole);
    const struct {
        const char* name;
        std::size_t keep;
    } cases[] = {
        {"whole", whole.size()},
        {"cut in its picture data", picture_data + 1000},
        {"cut right after its preview", picture_data - 8},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const auto path =
            write("photo.cr3", Bytes(whole.begin(), whole.begin() + std::ptrdiff_t(c.keep)));
        const auto tags = metadata::read_exif_data(path);
        ASSERT_TRUE(tags) << tags.failure().text();
        EXPECT_EQ(*metadata::compose_summary_line(*tags), kCameraLine);
        int width = 0;
        int orientation = 0;
        EXPECT_TRUE(metadata::for_each_embedded_preview(path, [&](const auto& preview) {
            const auto decoded =
                test_support::decode_jpeg(Bytes(preview.bytes.begin(), preview.bytes.end()));
            width = decoded.picture.width;
            orientation = preview.orientation;
            return true;
        }));
        EXPECT_EQ(width, 324);
        EXPECT_EQ(orientation, 6);
    }
    // Cut inside its metadata boxes, it has nothing to give.
    const auto cut =
        metadata::read_exif_data(write("cut.cr3", Bytes(whole.begin(), whole.begin() + 200)));
    ASSERT_FALSE(cut);
    EXPECT_EQ(cut.failure().reason, base::Reason::damaged_picture) << cut.failure().text();
}

}  // namespace
