#include "draw_text_on_image.h"

#include <iostream>
#include <string>

#include "burn/burn.h"

bool draw_text_on_image(const std::filesystem::path& image_path, std::string_view text,
                        const std::filesystem::path& output_path) {
    const auto burned = burn::burn_caption(image_path, text, output_path);
    if (burned) return true;
    if (burned.failure().reason != base::Reason::only_jpeg) {
        // One write, so that lines of pictures worked on side by side stay whole.
        std::cout << std::string(kBurnFailureLine) + burned.failure().detail + "\n" << std::flush;
    }
    return false;
}
