// In-process cost of the summary line of a 24-megapixel camera JPEG, and of
// its parts. The whole-process comparison with the exiv2 program is run.sh.

#include <benchmark/benchmark.h>

#include <filesystem>
#include <string>
#include <utility>

#include "lens_name.h"
#include "metadata/metadata.h"
#include "test_support.h"

namespace {

// The photo, written once per run into a folder removed at exit.
const std::filesystem::path& photo() {
    // Both statics are set up on the first call, so a run filtered to benchmarks without the photo
    // never writes it. The folder comes first because the path's initialiser writes into it.
    static const test_support::ScratchFolder folder;
    static const std::filesystem::path path = [] {
        test_support::write_bench_photo(folder / "IMG_0001.JPG");
        return folder / "IMG_0001.JPG";
    }();
    return path;
}

// Reading and composing together; the two benchmarks below time each half alone, which shows where
// a change in this figure comes from.
void BM_SummaryOf24MegapixelJpeg(benchmark::State& state) {
    const auto& path = photo();
    for (auto _ : state) {
        auto line = metadata::compose_summary_line(*metadata::read_exif_data(path));
        benchmark::DoNotOptimize(line);
    }
}
BENCHMARK(BM_SummaryOf24MegapixelJpeg)->Unit(benchmark::kMicrosecond);

void BM_ReadTagSet(benchmark::State& state) {
    const auto& path = photo();
    for (auto _ : state) {
        auto tags = metadata::read_exif_data(path);
        benchmark::DoNotOptimize(tags);
    }
}
BENCHMARK(BM_ReadTagSet)->Unit(benchmark::kMicrosecond);

void BM_ComposeSummaryLine(benchmark::State& state) {
    // Read once outside the loop, so that no file access enters the timing.
    const auto tags = *metadata::read_exif_data(photo());
    for (auto _ : state) {
        auto line = metadata::compose_summary_line(tags);
        benchmark::DoNotOptimize(line);
    }
}
BENCHMARK(BM_ComposeSummaryLine);

void BM_CleanLensName(benchmark::State& state) {
    for (auto _ : state) {
        std::string name = metadata::_clean_lens_name("18-50mm F2.8 DC DN | Contemporary 021");
        benchmark::DoNotOptimize(name);
    }
}
BENCHMARK(BM_CleanLensName);

// Hostile tag texts of 64 kB: every text rule must stay linear in its input.
const std::pair<const char*, std::string> kLongTexts[] = {
    {"blanks between two letters", "A" + std::string(65534, ' ') + "B"},
    {"blanks before a code", "A" + std::string(65530, ' ') + "A063"},
    {"bars and blanks",
     [] {
         std::string text;
         while (text.size() < 65536) text += "| \t";
         return text + "Art 021";
     }()},
    {"digits", std::string(65536, '7')},
    {"no-break spaces",
     [] {
         std::string text = "X";
         while (text.size() < 65536) text += "\u00a0";
         return text + "021";
     }()},
};

void BM_SummaryOfA64kLensName(benchmark::State& state) {
    // The benchmark's argument is an index into kLongTexts, and the label shows which text a
    // result belongs to.
    const auto& [name, text] = kLongTexts[state.range(0)];
    state.SetLabel(name);
    metadata::TagSet tags;
    // The text goes straight into the tag set, so no file has to carry a name this long.
    tags["EXIF LensModel"].text = text;
    for (auto _ : state) {
        auto line = metadata::compose_summary_line(tags);
        benchmark::DoNotOptimize(line);
    }
}
// DenseRange includes both ends, so 0 to 4 covers the five texts; a text added to the table needs
// a higher upper end.
BENCHMARK(BM_SummaryOfA64kLensName)->DenseRange(0, 4)->Unit(benchmark::kMillisecond);

void BM_SummaryOfA64kXmpPacket(benchmark::State& state) {
    // Opening tags that are never closed: a search for the end of each one that ran to the end of
    // the packet would make the time grow with the square of its length. The 20-byte piece is
    // repeated 3277 times, giving 65540 bytes.
    std::string packet;
    while (packet.size() < 65536) packet += "<aux:Lens><aux:Lens>";
    metadata::TagSet tags;
    tags["Image ApplicationNotes"].text = packet;
    for (auto _ : state) {
        auto line = metadata::compose_summary_line(tags);
        benchmark::DoNotOptimize(line);
    }
}
BENCHMARK(BM_SummaryOfA64kXmpPacket)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
