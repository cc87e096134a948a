/*
 * Settles the caption's font by trying candidates in order: bare names go through the
 * installed-font index, paths go straight to the loader, and the first file that loads wins. Only
 * when the list is exhausted does the built-in font step in.
 */
#include "font_choice.h"

#include <algorithm>
#include <array>
#include <filesystem>
#include <stdexcept>
#include <string>

#include "font_lookup.h"

namespace typeset {
namespace {

// Both spellings of the bare name count, because find_installed_font compares names
// case-sensitively.
constexpr std::array<std::string_view, 6> kCandidates{
    "georgia.ttf",
    "Georgia.ttf",
    "/System/Library/Fonts/Supplemental/Georgia.ttf",
    "/Library/Fonts/Georgia.ttf",
    "/System/Library/Fonts/Helvetica.ttc",
    "/usr/share/fonts/truetype/dejavu/DejaVuSerif.ttf",
};

std::optional<std::filesystem::path> locate(std::string_view candidate) {
    if (candidate.empty()) return std::nullopt;
    const bool bare_file_name = candidate.find_first_of("/\\") == std::string_view::npos;
    if (bare_file_name) return find_installed_font(candidate);
    return std::filesystem::path(std::string(candidate));
}

}  // namespace

int caption_font_size(int picture_width) {
    // Integer division: a width of 4200 gives 60, 1050 gives 15, and anything narrower stays at
    // 14.
    return std::max(picture_width / 70, 14);
}

std::span<const std::string_view> caption_font_candidates() {
    return kCandidates;
}

ChosenFont choose_caption_font(int font_size, std::span<const std::string_view> candidates) {
    for (std::size_t i = 0; i < candidates.size(); ++i) {
        const auto path = locate(candidates[i]);
        if (!path) continue;
        // locate does not check that a path exists, so a missing or unreadable file shows up here
        // as a failed load and the loop moves on.
        if (auto font = CaptionFont::load_file(*path, font_size)) {
            return {std::move(*font), i};
        }
    }
    auto font = CaptionFont::load_built_in(font_size);
    if (!font) throw std::runtime_error("the built-in font does not load");
    return {std::move(*font), std::nullopt};
}

}  // namespace typeset
