#pragma once
// Which font the caption is drawn in, and at what size: the first of the
// candidate files that loads, else the built-in font.

#include <cstddef>
#include <optional>
#include <span>
#include <string_view>

#include "caption_font.h"

namespace typeset {

// The caption's font size for a picture `picture_width` pixels wide.
int caption_font_size(int picture_width);

// The caption font files in order of preference. A bare file name is looked
// up among the installed fonts; anything else is a path.
std::span<const std::string_view> caption_font_candidates();

struct ChosenFont {
    CaptionFont font;
    // Index into the candidate list; nullopt for the built-in font.
    std::optional<std::size_t> candidate;
};

// The first candidate that loads as a scalable font at `font_size` pixels;
// when none does, the built-in font at that size. Never fails.
ChosenFont choose_caption_font(
    int font_size, std::span<const std::string_view> candidates = caption_font_candidates());

}  // namespace typeset
