#pragma once

#include <filesystem>
#include <string_view>

namespace render {

// Starts the console line of a failed burn-in; the failure's description follows.
inline constexpr std::string_view kBurnFailure = "Fehler beim Schreiben ins Bild:  ";

// Writes a copy of a JPEG (or MPO) photo with `text` wrapped, centred and
// burned in at the bottom, white over a black shadow. Returns false for any
// other picture format (silently) and for any failure (after printing
// "Fehler beim Schreiben ins Bild:  <description>" to standard output).
// The source is never changed; the copy appears only when complete.
bool draw_text_on_image(const std::filesystem::path& image_path, std::string_view text,
                        const std::filesystem::path& output_path);

}  // namespace render
