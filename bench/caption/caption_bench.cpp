// The caption's share of a burn-in of a 24-megapixel photo: choosing the
// font, laying out and rasterising the caption band, and blending it into
// every row it covers. Each caption is drawn with fallback fonts and
// without them (the caption font alone, as before fallback fonts); run.sh
// compares the two for a plain Latin caption. The window's caption preview
// is timed as well: one update while the user types, drawn onto a 550-pixel
// preview of a 45-megapixel photo and of a 2-megapixel one.

#include <benchmark/benchmark.h>

#include <cstdint>
#include <string>
#include <vector>

#include "caption_band.h"
#include "typeset/typeset.h"

namespace {

constexpr int kWidth = 6000;
constexpr int kHeight = 4000;

const std::string kPlainLatin =
    "Abendlicht über dem Rhein - EOS R6 II, RF24-105mm F4 L IS USM, 50mm F/4, 1/250s, ISO 400 "
    "- © Jane Doe";
const std::string kManyScripts =
    "Straße 📷😀 👍🏽 🇩🇪 שלום 2024 مرحبا 東京の夜景 "
    "- EOS R6 II, 50mm F/4, 1/250s - © Jane Doe";

void burn_caption(benchmark::State& state, const std::string& text, typeset::Fallback fallback) {
    std::vector<std::uint8_t> row(3 * static_cast<std::size_t>(kWidth), 128);
    for (auto _ : state) {
        const typeset::CaptionBand band =
            typeset::render_caption_band(text, kWidth, kHeight, fallback);
        for (int y = band.top; y < band.top + band.height; ++y) {
            typeset::composite_caption_row(band, y, row.data());
        }
        benchmark::DoNotOptimize(row.data());
    }
}

BENCHMARK_CAPTURE(burn_caption, plain_latin_with_fallback, kPlainLatin, typeset::Fallback::on)
    ->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(burn_caption, plain_latin_without_fallback, kPlainLatin, typeset::Fallback::off)
    ->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(burn_caption, many_scripts_with_fallback, kManyScripts, typeset::Fallback::on)
    ->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(burn_caption, many_scripts_without_fallback, kManyScripts, typeset::Fallback::off)
    ->Unit(benchmark::kMillisecond);

// One update of the window's caption preview: the preview is drawn afresh
// from the plain picture each time, as the window does.
void caption_preview(benchmark::State& state, int full_width, int full_height) {
    constexpr int kPreviewWidth = 550;
    const int preview_height = kPreviewWidth * full_height / full_width;
    const std::size_t stride = 3 * std::size_t{kPreviewWidth};
    const std::vector<std::uint8_t> plain(stride * static_cast<std::size_t>(preview_height), 128);
    std::vector<std::uint8_t> shown;
    for (auto _ : state) {
        shown = plain;
        typeset::draw_caption_preview(kPlainLatin, full_width, full_height,
                                      {shown.data(), kPreviewWidth, preview_height, stride});
        benchmark::DoNotOptimize(shown.data());
    }
}

BENCHMARK_CAPTURE(caption_preview, of_45_megapixels, 8256, 5504)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(caption_preview, of_2_megapixels, 1800, 1200)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
