#pragma once
// The burn-in as the window's Save calls it: a success flag and, for a
// failure, one console line.

#include <filesystem>
#include <string_view>

// Starts the console line of a failed burn-in; the failure's description follows.
inline constexpr std::string_view kBurnFailureLine = "Fehler beim Schreiben ins Bild:  ";

// Writes a copy of the photo at `image_path` with `text` burned in to
// `output_path` (burn::burn_caption). Returns false for a picture of
// another format (silently) and for any failure (after printing
// "Fehler beim Schreiben ins Bild:  <description>" to standard output).
bool draw_text_on_image(const std::filesystem::path& image_path, std::string_view text,
                        const std::filesystem::path& output_path);
