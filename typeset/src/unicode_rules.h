#pragma once
// What Unicode says about a caption line before it is shaped: its
// characters, the clusters that must stay in one font, which clusters ask
// for a colour emoji, each cluster's script, each character's bidirectional
// embedding level, and the visual order of runs.

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace typeset {

// An ISO 15924 script tag as HarfBuzz has it (hb_script_t, e.g. 'Hebr').
using Script = std::uint32_t;
// A bidirectional embedding level (odd: right to left), as FriBidi has it.
using BidiLevel = std::uint8_t;

enum class TextDirection { left_to_right, right_to_left };

// The direction of a paragraph: that of its first strong character (a
// letter), left to right when it has none.
TextDirection paragraph_direction(std::string_view text);

struct Character {
    char32_t code_point = 0;
    std::size_t offset = 0;  // bytes into the line
    std::size_t length = 0;
};

// A byte that starts no well-formed sequence reads as U+FFFD, as HarfBuzz
// reads it.
std::vector<Character> decode(std::string_view text);

// Characters [first, end) that must stay together in the same font:
// combining marks, variation selectors, emoji modifiers, tags, both sides
// of a zero-width joiner, and the second of a pair of regional indicators
// join the character before them.
struct Cluster {
    std::size_t first = 0;  // index into the characters
    std::size_t end = 0;
};

std::vector<Cluster> clusters_of(const std::vector<Character>& characters);

// A cluster that asks for an emoji's colour picture even where the text
// font has a plain glyph for its base: a flag, a keycap, a skin tone, a
// joined sequence of pictographs, or variation selector 16.
bool asks_for_emoji(std::u32string_view cluster);
// A pictograph without the text presentation selector.
bool emoji_by_default(std::u32string_view cluster);
// Whether `c` may be part of an emoji sequence: a joiner, a selector, a
// modifier, a regional indicator, a tag, a keycap or a pictograph.
bool is_emoji_part(char32_t c);

// Characters that draw nothing (Unicode's Default_Ignorable_Code_Point):
// HarfBuzz hides them, so no font needs to have them.
bool is_default_ignorable(char32_t c);
// The cluster without its default-ignorable characters.
std::u32string drawn_characters(std::u32string_view cluster);

// Common, inherited and unknown: no script of their own.
bool is_common_script(Script script);
// Each cluster's script; punctuation, digits, emoji and marks take the
// script of the text before them (at the start, the one after them).
std::vector<Script> scripts_of(const std::vector<Character>& characters,
                               const std::vector<Cluster>& clusters);

// A character that makes a line need the bidirectional algorithm: a
// right-to-left letter, an Arabic number, an embedding or an isolate.
bool needs_bidi(char32_t c);
// The embedding level of each character (odd: right to left) in a
// paragraph of `direction`, with white space at the end of the line at the
// paragraph's level.
std::vector<BidiLevel> bidi_levels(const std::vector<Character>& characters,
                                   TextDirection direction);
// The order in which to draw runs of the given levels, left to right (rule
// L2 of the bidirectional algorithm on whole runs).
std::vector<std::size_t> visual_order(const std::vector<BidiLevel>& run_levels);

}  // namespace typeset
