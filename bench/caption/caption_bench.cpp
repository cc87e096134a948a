// The caption's share of a burn-in of a 24-megapixel photo: choosing the
// font, laying out and rasterising the caption band, and blending it into
// every row it covers. Each caption is drawn with fallback fonts and
// without them (the caption font alone, as before fallback fonts); run.sh
// compares the two for a plain Latin caption.

#include <benchmark/benchmark.h>

#include <cstdint>
#include <string>
#include <vector>

#include "text/caption_band.h"

namespace {

constexpr int kWidth = 6000;
constexpr int kHeight = 4000;

const std::string kPlainLatin =
    "Abendlicht über dem Rhein - EOS R6 II, RF24-105mm F4 L IS USM, 50mm F/4, 1/250s, ISO 400 "
    "- © Jane Doe";
const std::string kManyScripts =
    "Straße 📷😀 👍🏽 🇩🇪 שלום 2024 مرحبا 東京の夜景 "
    "- EOS R6 II, 50mm F/4, 1/250s - © Jane Doe";

void burn_caption(benchmark::State& state, const std::string& text, render::Fallback fallback) {
    std::vector<std::uint8_t> row(3 * static_cast<std::size_t>(kWidth), 128);
    for (auto _ : state) {
        const render::CaptionBand band =
            render::render_caption_band(text, kWidth, kHeight, fallback);
        for (int y = band.top; y < band.top + band.height; ++y) {
            render::composite_caption_row(band, y, row.data());
        }
        benchmark::DoNotOptimize(row.data());
    }
}

BENCHMARK_CAPTURE(burn_caption, plain_latin_with_fallback, kPlainLatin, render::Fallback::on)
    ->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(burn_caption, plain_latin_without_fallback, kPlainLatin, render::Fallback::off)
    ->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(burn_caption, many_scripts_with_fallback, kManyScripts, render::Fallback::on)
    ->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(burn_caption, many_scripts_without_fallback, kManyScripts, render::Fallback::off)
    ->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
