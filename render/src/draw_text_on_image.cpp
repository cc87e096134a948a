#include "render/draw_text_on_image.h"

#include <iostream>
#include <string>

#include "render/caption_burner.h"

namespace render {

bool draw_text_on_image(const std::filesystem::path& image_path, std::string_view text,
                        const std::filesystem::path& output_path) {
    BurnResult result{BurnResult::Outcome::failed, "out of memory"};
    try {
        CaptionBurner burner(/*overlap_decoding=*/true);
        result = burner.burn(image_path, text, output_path);
    } catch (...) {
        // Only setting up the burner can throw here: it asks for memory.
    }
    if (result.outcome == BurnResult::Outcome::failed) {
        // One write, so that lines of pictures worked on side by side stay whole.
        std::cout << std::string(kBurnFailure) + result.description + "\n" << std::flush;
    }
    return result.outcome == BurnResult::Outcome::written;
}

}  // namespace render
