// Feeds arbitrary bytes to the burn-in. The first byte picks what the rest
// is, so that each input costs milliseconds:
//   even  a dropped photo, burned with a fixed caption (photos above a
//         megapixel are refused after their header, as the limit refuses
//         large ones);
//   odd   caption text, laid out and rasterised on a picture whose size the
//         next two bytes give, with a font loaded once per process; short
//         texts are also wrapped by measuring every candidate whole, which
//         must give the same lines.
// Every input must end in true or false (with the console line), never in a
// crash, a hang or a leak.

#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <string_view>
#include <system_error>
#include <vector>

#include "base/text.h"
#include "processor_time_limit.h"
#include "render/render.h"
#include "text/caption_band.h"
#include "text/font_choice.h"
#include "text/font_stack.h"
#include "wrap_reference.h"

namespace {

constexpr std::uint64_t kPixelLimit = 1'000'000;
constexpr std::size_t kComparedText = 512;

class Scratch {
  public:
    Scratch() {
        const char* dir = std::getenv("TMPDIR");
        const std::filesystem::path base(dir && *dir ? dir : "/tmp");
        source = base / ("burn_fuzz_" + std::to_string(getpid()) + "_in.jpg");
        output = base / ("burn_fuzz_" + std::to_string(getpid()) + "_out.jpg");
    }
    ~Scratch() {
        std::error_code ignored;
        std::filesystem::remove(source, ignored);
        std::filesystem::remove(output, ignored);
    }
    Scratch(const Scratch&) = delete;
    Scratch& operator=(const Scratch&) = delete;

    std::filesystem::path source;
    std::filesystem::path output;
};

void burn_photo(std::string_view bytes) {
    static const Scratch scratch;
    {
        std::ofstream file(scratch.source, std::ios::binary | std::ios::trunc);
        file.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    }
    render::BurnSettings settings;
    settings.pixel_limit = kPixelLimit;
    settings.threads = bytes.size() % 2 == 0 ? 2 : 1;
    const auto burned =
        render::burn_caption(scratch.source, "Abendlicht - EOS R5, 50mm F/4 - www.example.org",
                             scratch.output, settings);
    // A failure is one line, for the console and the message box.
    if (!burned && burned.failure().text().find('\n') != std::string::npos) std::abort();
}

void lay_out_text(const std::uint8_t* data, std::size_t size) {
    // The fonts once per process: starting the font engine for every input
    // would cost more than the layout.
    static const render::FontStack fonts(render::choose_caption_font(17).font);
    if (size < 2) return;
    const int width = 1 + data[0] * 8;
    const int height = 1 + data[1] * 4;
    const std::string_view text(reinterpret_cast<const char*>(data + 2), size - 2);
    const render::CaptionLayout layout = render::lay_out_caption(fonts, text, width, height);
    const render::CaptionBand band = render::rasterise_caption(fonts, layout, width, height);
    if (band.height > 0) {
        std::string row(std::size_t(width) * 3, '\x80');
        render::composite_caption_row(band, band.top, reinterpret_cast<std::uint8_t*>(row.data()));
    }
    if (text.size() <= kComparedText) {
        const render::AdvanceMeasure measure = [](std::string_view piece) {
            return fonts.advance(piece);
        };
        const int max_width = width - 40;
        if (render::wrap_words(text, max_width, measure) !=
            render::line_by_line(text, max_width, measure))
            std::abort();
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const ProcessorTimeLimit limit;
    if (size == 0) return 0;
    if (data[0] % 2 == 0) {
        burn_photo(std::string_view(reinterpret_cast<const char*>(data + 1), size - 1));
    } else {
        lay_out_text(data + 1, size - 1);
    }
    return 0;
}
