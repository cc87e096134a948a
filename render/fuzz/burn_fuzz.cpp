// Feeds arbitrary bytes to the burn-in as a dropped photo, and the same bytes
// as caption text to the layout. Every input must end in true or false (with
// the console line), never in a crash, a hang or a leak.

#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <string_view>

#include "caption/caption_band.h"
#include "render/render.h"

namespace {

std::filesystem::path scratch(const char* name) {
    const char* dir = std::getenv("TMPDIR");
    return std::filesystem::path(dir && *dir ? dir : "/tmp") /
           ("burn_fuzz_" + std::to_string(getpid()) + "_" + name);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    static const std::filesystem::path source = scratch("in.jpg");
    static const std::filesystem::path output = scratch("out.jpg");
    const std::string_view bytes(reinterpret_cast<const char*>(data), size);
    {
        std::ofstream file(source, std::ios::binary | std::ios::trunc);
        file.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    }
    (void)render::draw_text_on_image(source, "Abendlicht - EOS R5, 50mm F/4 - www.example.org",
                                     output);

    // The first two bytes pick a small picture size; the rest is the caption.
    if (size >= 2) {
        const int width = 1 + data[0] * 8;
        const int height = 1 + data[1] * 4;
        const render::CaptionBand band =
            render::render_caption_band(bytes.substr(2), width, height);
        if (band.height > 0) {
            std::string row(std::size_t(width) * 3, '\x80');
            render::composite_caption_row(band, band.top,
                                          reinterpret_cast<std::uint8_t*>(row.data()));
        }
    }
    return 0;
}
