/*
 * Turns one caption burn-in into a result callers can act on. burn_caption runs a CaptionBurner
 * and translates its outcome into the output path or a Failure; draw_text_on_image reduces that to
 * true or false and prints failures. The two are tied together by kOnlyJpeg, which one stores as
 * the reason and the other compares.
 */
#include <iostream>
#include <string>

#include "render/caption_burner.h"
#include "render/render.h"

namespace render {

base::Outcome<std::filesystem::path> burn_caption(const std::filesystem::path& image_path,
                                                  std::string_view text,
                                                  const std::filesystem::path& output_path,
                                                  const BurnSettings& settings) {
    // Holds if the try block throws: the assignment from burn never happens, so the switch reports
    // this text.
    BurnResult result{BurnResult::Outcome::failed, "out of memory"};
    try {
        CaptionBurner burner(settings.overlap_decoding);
        result = burner.burn(image_path, text, output_path);
    } catch (...) {
        // Only setting up the burner can throw here: it asks for memory.
    }
    switch (result.outcome) {
        case BurnResult::Outcome::written:
            return output_path;
        case BurnResult::Outcome::not_a_jpeg:
            return base::Failure{std::string(kOnlyJpeg), {}};
        case BurnResult::Outcome::failed:
            break;
    }
    return base::Failure{"Fehler beim Schreiben ins Bild", result.description};
}

bool draw_text_on_image(const std::filesystem::path& image_path, std::string_view text,
                        const std::filesystem::path& output_path) {
    const auto burned = burn_caption(image_path, text, output_path);
    if (burned) return true;
    // A picture that is no JPEG gives false without a line of output.
    if (burned.failure().reason != kOnlyJpeg) {
        // One write, so that lines of pictures worked on side by side stay whole.
        std::cout << std::string(kBurnFailure) + burned.failure().detail + "\n" << std::flush;
    }
    return false;
}

}  // namespace render
