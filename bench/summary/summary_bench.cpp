// In-process cost of the summary line of a 24-megapixel camera JPEG, and of
// its parts. The whole-process comparison with the exiv2 program is run.sh.

#include <benchmark/benchmark.h>
#include <unistd.h>

#include <filesystem>
#include <string>

#include "bench_photo.h"
#include "metadata/exif_reader.h"
#include "metadata/lens_name.h"
#include "metadata/summary_line.h"

namespace {

// The photo, written once per run into a folder removed at exit.
class BenchPhoto {
  public:
    BenchPhoto()
        : dir_(std::filesystem::temp_directory_path() /
               ("summary_bench_" + std::to_string(getpid()))) {
        std::filesystem::create_directories(dir_);
        write_bench_photo(path());
    }
    ~BenchPhoto() {
        std::error_code ignored;
        std::filesystem::remove_all(dir_, ignored);
    }
    BenchPhoto(const BenchPhoto&) = delete;
    BenchPhoto& operator=(const BenchPhoto&) = delete;
    std::filesystem::path path() const { return dir_ / "IMG_0001.JPG"; }

  private:
    std::filesystem::path dir_;
};

const std::filesystem::path& photo() {
    static const BenchPhoto bench_photo;
    static const std::filesystem::path path = bench_photo.path();
    return path;
}

void BM_SummaryOf24MegapixelJpeg(benchmark::State& state) {
    const auto& path = photo();
    for (auto _ : state) {
        std::string line = metadata::extract_exif_info(metadata::get_exif_data(path));
        benchmark::DoNotOptimize(line);
    }
}
BENCHMARK(BM_SummaryOf24MegapixelJpeg)->Unit(benchmark::kMicrosecond);

void BM_ReadTagSet(benchmark::State& state) {
    const auto& path = photo();
    for (auto _ : state) {
        auto tags = metadata::get_exif_data(path);
        benchmark::DoNotOptimize(tags);
    }
}
BENCHMARK(BM_ReadTagSet)->Unit(benchmark::kMicrosecond);

void BM_ComposeSummaryLine(benchmark::State& state) {
    const auto tags = metadata::get_exif_data(photo());
    for (auto _ : state) {
        std::string line = metadata::extract_exif_info(tags);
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

}  // namespace

BENCHMARK_MAIN();
