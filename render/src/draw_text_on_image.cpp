#include "render/draw_text_on_image.h"

#include <iostream>

namespace render {

// Placeholder until the JPEG pipeline lands.
bool draw_text_on_image(const std::filesystem::path&, std::string_view,
                        const std::filesystem::path&) {
    std::cout << "Fehler beim Schreiben ins Bild:  not built yet\n";
    return false;
}

}  // namespace render
