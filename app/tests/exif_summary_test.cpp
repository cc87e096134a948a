// The summary line as the drop reads it: a tag set and silence for a
// readable photo, an empty set and silence for a file of no picture format,
// no tag set and exactly one console line for a failed read; composing
// throws SummaryError for no tag set and for a tag it cannot divide.

#include "exif_summary.h"

#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "test_support.h"

namespace {

using namespace test_support;

struct Reading {
    std::optional<metadata::TagSet> tags;
    std::string console;
};

Reading read(const std::filesystem::path& path) {
    testing::internal::CaptureStdout();
    std::optional<metadata::TagSet> tags = get_exif_data(path);
    return {std::move(tags), testing::internal::GetCapturedStdout()};
}

// The reason extract_exif_info throws with, or what it returned.
std::string failure_of(const std::optional<metadata::TagSet>& tags, base::Reason* reason) {
    try {
        return "line: " + extract_exif_info(tags);
    } catch (const SummaryError& error) {
        *reason = error.failure().reason;
        EXPECT_EQ(std::string(error.what()), error.failure().detail);
        return error.failure().detail;
    }
}

TEST(ExifSummary, ReadsAPhotoSilently) {
    ScratchFolder folder;
    const Reading reading = read(write_camera_jpeg(folder / "camera.jpg"));
    EXPECT_EQ(reading.console, "");
    ASSERT_TRUE(reading.tags.has_value());
    EXPECT_EQ(extract_exif_info(reading.tags),
              "EOS R6 II, RF24-105mm F4 L IS USM, 50mm F/4, 1/250s, ISO 400");
}

TEST(ExifSummary, FileOfNoPictureFormatGivesAnEmptySetSilently) {
    ScratchFolder folder;
    const Reading reading = read(write_file(folder / "notes.txt", std::string("hello\n")));
    EXPECT_EQ(reading.console, "");
    EXPECT_EQ(reading.tags, metadata::TagSet{});
    EXPECT_EQ(extract_exif_info(reading.tags), "");
}

// Guards against a failed read that prints nothing, prints twice, loses its
// description or its second blank, or still hands on a tag set.
TEST(ExifSummary, FailedReadPrintsOneLineAndGivesNoTagSet) {
    ScratchFolder folder;
    const std::string camera = read_file(write_camera_jpeg(folder / "camera.jpg"));
    write_file(folder / "cut.jpg", camera.substr(0, 60));
    const std::string prefix = "Fehler beim Lesen der EXIF-Daten:  ";
    for (const char* name : {"cut.jpg", "no such photo.jpg"}) {
        SCOPED_TRACE(name);
        const Reading reading = read(folder / name);
        EXPECT_EQ(reading.tags, std::nullopt);
        ASSERT_TRUE(reading.console.starts_with(prefix)) << reading.console;
        EXPECT_GT(reading.console.size(), prefix.size() + 1) << "no description";
        EXPECT_NE(reading.console[prefix.size()], ' ') << reading.console;
        EXPECT_EQ(reading.console.find('\n'), reading.console.size() - 1) << reading.console;

        base::Reason reason{};
        EXPECT_EQ(failure_of(reading.tags, &reason), "no EXIF data could be read");
        EXPECT_EQ(reason, base::Reason::no_tag_set);
    }
    EXPECT_NE(read(folder / "no such photo.jpg").console.find("no such photo.jpg"),
              std::string::npos);
}

TEST(ExifSummary, TagThatCannotBeDividedThrowsItsReason) {
    const metadata::TagSet tags{{"EXIF FocalLength", {"0/0", true, {{0, 0}}}}};
    base::Reason reason{};
    EXPECT_NE(failure_of(tags, &reason).find("EXIF FocalLength"), std::string::npos);
    EXPECT_EQ(reason, base::Reason::focal_length_zero_denominator);
}

TEST(ExifSummary, LinesOfReadsSideBySideStayWhole) {
    ScratchFolder folder;
    constexpr int kThreads = 4;
    testing::internal::CaptureStdout();
    {
        std::vector<std::jthread> threads;
        for (int t = 0; t < kThreads; ++t) {
            threads.emplace_back([&] {
                for (int i = 0; i < 10; ++i) (void)get_exif_data(folder / "missing.jpg");
            });
        }
    }
    std::istringstream console(testing::internal::GetCapturedStdout());
    int count = 0;
    for (std::string line; std::getline(console, line); ++count) {
        EXPECT_TRUE(line.starts_with("Fehler beim Lesen der EXIF-Daten:  ")) << line;
        EXPECT_NE(line.find("missing.jpg"), std::string::npos) << line;
    }
    EXPECT_EQ(count, kThreads * 10);
}

}  // namespace
