/*
 * Answers questions about one caption line, with nothing kept between calls. A line goes through
 * decode first; clusters_of and bidi_levels then work on that vector, and scripts_of takes both
 * the characters and the clusters made from them, so indices agree only when everything comes from
 * the same decoded line. HarfBuzz supplies general categories and scripts, FriBidi the
 * bidirectional types and levels, and fixed ranges decide what is emoji or ignorable. The emoji
 * tests take the code points of a single cluster, while visual_order works on whole runs.
 */
#include "unicode_rules.h"

#include <fribidi.h>
#include <hb.h>

#include <algorithm>
#include <limits>
#include <stdexcept>

#include "base/text.h"

namespace typeset {
namespace {

bool in(char32_t c, char32_t first, char32_t last) {
    return c >= first && c <= last;
}

constexpr char32_t kZeroWidthJoiner = 0x200D;
constexpr char32_t kTextPresentation = 0xFE0E;
constexpr char32_t kEmojiPresentation = 0xFE0F;
constexpr char32_t kKeycap = 0x20E3;

bool is_variation_selector(char32_t c) {
    return in(c, 0xFE00, 0xFE0F) || in(c, 0xE0100, 0xE01EF);
}
bool is_emoji_modifier(char32_t c) {
    return in(c, 0x1F3FB, 0x1F3FF);
}
bool is_regional_indicator(char32_t c) {
    return in(c, 0x1F1E6, 0x1F1FF);
}
// The range includes the cancel tag U+E007F, so a tag sequence keeps its terminator in the same
// cluster.
bool is_tag(char32_t c) {
    return in(c, 0xE0020, 0xE007F);
}
// Pictographs that are emoji by default.
bool is_pictograph(char32_t c) {
    // Regional indicators and skin-tone modifiers lie inside this range and count too; older
    // symbols such as the heart U+2764 lie outside it.
    return in(c, 0x1F000, 0x1FAFF);
}

bool is_mark(char32_t c) {
    switch (hb_unicode_general_category(hb_unicode_funcs_get_default(), c)) {
        case HB_UNICODE_GENERAL_CATEGORY_NON_SPACING_MARK:
        case HB_UNICODE_GENERAL_CATEGORY_SPACING_MARK:
        case HB_UNICODE_GENERAL_CATEGORY_ENCLOSING_MARK:
            return true;
        default:
            return false;
    }
}

}  // namespace

std::vector<Character> decode(std::string_view text) {
    std::vector<Character> characters;
    characters.reserve(text.size());
    std::size_t pos = 0;
    while (pos < text.size()) {
        const auto decoded = base::decode_utf8(text, pos);
        // A malformed byte uses up exactly one byte, so decoding resumes at the next one and
        // offsets leave no gap: 'a', 0xFF, 'b' gives offsets 0, 1, 2 with U+FFFD in the middle.
        const Character c = decoded ? Character{decoded->value, pos, decoded->length}
                                    : Character{U'\uFFFD', pos, 1};
        characters.push_back(c);
        pos += c.length;
    }
    return characters;
}

TextDirection paragraph_direction(std::string_view text) {
    for (const Character& c : decode(text)) {
        const FriBidiCharType type = fribidi_get_bidi_type(c.code_point);
        // Digits, spaces and punctuation are passed over, so "12" followed by Hebrew letters is
        // right to left.
        if (!FRIBIDI_IS_LETTER(type)) continue;
        return FRIBIDI_IS_RTL(type) ? TextDirection::right_to_left : TextDirection::left_to_right;
    }
    return TextDirection::left_to_right;
}

bool is_default_ignorable(char32_t c) {
    return c == 0x00AD || c == 0x034F || c == 0x061C || in(c, 0x115F, 0x1160) ||
           in(c, 0x17B4, 0x17B5) || in(c, 0x180B, 0x180F) || in(c, 0x200B, 0x200F) ||
           in(c, 0x202A, 0x202E) || in(c, 0x2060, 0x206F) || c == 0x3164 || in(c, 0xFE00, 0xFE0F) ||
           c == 0xFEFF || c == 0xFFA0 || in(c, 0x1BCA0, 0x1BCA3) || in(c, 0x1D173, 0x1D17A) ||
           in(c, 0xE0000, 0xE0FFF);
}

// Looks at one character alone, so the base digit of a keycap is not a part: of '1', U+FE0F,
// U+20E3 only the last two count.
bool is_emoji_part(char32_t c) {
    return c == kZeroWidthJoiner || is_variation_selector(c) || is_emoji_modifier(c) ||
           is_regional_indicator(c) || is_tag(c) || c == kKeycap || is_pictograph(c);
}

std::vector<Cluster> clusters_of(const std::vector<Character>& characters) {
    std::vector<Cluster> clusters;
    std::size_t indicators = 0;  // regional indicators in the current cluster
    for (std::size_t i = 0; i < characters.size(); ++i) {
        const char32_t c = characters[i].code_point;
        bool joins = false;
        // The first character opens a cluster even if it is a mark; the check also keeps i - 1 in
        // range.
        if (!clusters.empty()) {
            const char32_t previous = characters[i - 1].code_point;
            joins = previous == kZeroWidthJoiner || c == kZeroWidthJoiner ||
                    is_variation_selector(c) || is_emoji_modifier(c) || is_tag(c) || c == kKeycap ||
                    (is_regional_indicator(c) && indicators % 2 == 1) || is_mark(c);
        }
        if (joins) {
            clusters.back().end = i + 1;
        } else {
            clusters.push_back({i, i + 1});
            // The reset must come before the count below, so that an indicator opening a cluster
            // counts as its first. Four in a row then give two flags: the second joins at count 1,
            // the third finds 2 and opens a new cluster, the fourth joins that.
            indicators = 0;
        }
        if (is_regional_indicator(c)) ++indicators;
    }
    return clusters;
}

// The cluster must not be empty, because front() is read. A text presentation selector anywhere in
// it overrules every other sign of emoji.
bool asks_for_emoji(std::u32string_view cluster) {
    if (cluster.find(kTextPresentation) != std::u32string_view::npos) return false;
    const bool joined = cluster.find(kZeroWidthJoiner) != std::u32string_view::npos;
    // A joiner counts only after a pictograph, since letters of some scripts use it too.
    return is_regional_indicator(cluster.front()) || (joined && is_pictograph(cluster.front())) ||
           std::any_of(cluster.begin(), cluster.end(), [](char32_t c) {
               return c == kEmojiPresentation || c == kKeycap || is_emoji_modifier(c);
           });
}

bool emoji_by_default(std::u32string_view cluster) {
    return is_pictograph(cluster.front()) &&
           cluster.find(kTextPresentation) == std::u32string_view::npos;
}

// Empty when the whole cluster is ignorable, such as a lone U+200B.
std::u32string drawn_characters(std::u32string_view cluster) {
    std::u32string drawn;
    for (const char32_t c : cluster) {
        if (!is_default_ignorable(c)) drawn.push_back(c);
    }
    return drawn;
}

bool is_common_script(Script script) {
    return script == HB_SCRIPT_COMMON || script == HB_SCRIPT_INHERITED ||
           script == HB_SCRIPT_UNKNOWN;
}

// Looks up only the first character of each cluster and carries the last real script forward. For
// '(', 'A', '1' and a Hebrew letter the result is Latin, Latin, Latin, Hebrew. If no cluster has a
// real script, every entry stays HB_SCRIPT_INVALID.
std::vector<Script> scripts_of(const std::vector<Character>& characters,
                               const std::vector<Cluster>& clusters) {
    std::vector<Script> scripts(clusters.size(), HB_SCRIPT_INVALID);
    hb_unicode_funcs_t* unicode = hb_unicode_funcs_get_default();
    Script last = HB_SCRIPT_INVALID;
    std::size_t first_real = clusters.size();
    for (std::size_t i = 0; i < clusters.size(); ++i) {
        const Script script = hb_unicode_script(unicode, characters[clusters[i].first].code_point);
        if (!is_common_script(script)) {
            last = script;
            first_real = std::min(first_real, i);
        }
        scripts[i] = last;
    }
    // Without a real script first_real equals the size, and the second condition stops the loop
    // from reading past the end.
    for (std::size_t i = 0; i < first_real && first_real < clusters.size(); ++i) {
        scripts[i] = scripts[first_real];
    }
    return scripts;
}

bool needs_bidi(char32_t c) {
    const FriBidiCharType type = fribidi_get_bidi_type(c);
    return FRIBIDI_IS_RTL(type) || FRIBIDI_IS_EXPLICIT(type) || FRIBIDI_IS_ISOLATE(type) ||
           type == FRIBIDI_TYPE_AN;
}

std::vector<BidiLevel> bidi_levels(const std::vector<Character>& characters,
                                   TextDirection direction) {
    const bool rtl = direction == TextDirection::right_to_left;
    const BidiLevel base = rtl ? 1 : 0;
    std::vector<BidiLevel> levels(characters.size(), base);
    // Such a line is at level 0 throughout, so FriBidi can be skipped. A right-to-left paragraph
    // can't take this way out, as Latin letters and digits rise to level 2 in it.
    if (!rtl && std::none_of(characters.begin(), characters.end(),
                             [](const Character& c) { return needs_bidi(c.code_point); })) {
        return levels;
    }
    // FriBidi takes lengths as a signed index type, so the size is checked before the cast.
    if (characters.size() > static_cast<std::size_t>(std::numeric_limits<FriBidiStrIndex>::max())) {
        throw std::length_error("caption line too long to order");
    }
    const auto length = static_cast<FriBidiStrIndex>(characters.size());
    std::vector<FriBidiChar> text(characters.size());
    std::transform(characters.begin(), characters.end(), text.begin(),
                   [](const Character& c) { return static_cast<FriBidiChar>(c.code_point); });
    std::vector<FriBidiCharType> types(characters.size());
    std::vector<FriBidiBracketType> brackets(characters.size());
    fribidi_get_bidi_types(text.data(), length, types.data());
    fribidi_get_bracket_types(text.data(), length, types.data(), brackets.data());
    FriBidiParType paragraph = rtl ? FRIBIDI_PAR_RTL : FRIBIDI_PAR_LTR;
    std::vector<FriBidiLevel> found(characters.size(), 0);
    // Zero means that FriBidi failed; the whole line then stays at the paragraph's level.
    if (fribidi_get_par_embedding_levels_ex(types.data(), brackets.data(), length, &paragraph,
                                            found.data()) == 0) {
        return levels;
    }
    std::transform(found.begin(), found.end(), levels.begin(),
                   [](FriBidiLevel level) { return static_cast<BidiLevel>(level); });
    // Blanks and formatting controls at the end may have a deeper level from an embedding; left
    // there, they could be drawn inside the line instead of at its end.
    for (std::size_t i = characters.size(); i > 0; --i) {
        const FriBidiCharType type = types[i - 1];
        if (!FRIBIDI_IS_EXPLICIT_OR_BN_OR_WS(type) && !FRIBIDI_IS_ISOLATE(type)) break;
        levels[i - 1] = base;
    }
    return levels;
}

// From the highest level down to the lowest odd one, every stretch of runs
// at that level or above is reversed.
std::vector<std::size_t> visual_order(const std::vector<BidiLevel>& run_levels) {
    std::vector<std::size_t> order(run_levels.size());
    for (std::size_t i = 0; i < order.size(); ++i) order[i] = i;
    BidiLevel highest = 0;
    // Stays at 255 when no level is odd. The highest level is then at most 254, so the loop below
    // does not run and the runs keep their order.
    BidiLevel lowest_odd = std::numeric_limits<BidiLevel>::max();
    for (const BidiLevel level : run_levels) {
        highest = std::max(highest, level);
        if (level % 2 == 1) lowest_odd = std::min(lowest_odd, level);
    }
    for (int level = highest; level >= lowest_odd && level > 0; --level) {
        std::size_t i = 0;
        while (i < order.size()) {
            // Levels are looked up through `order`, because the stretches are those of the partly
            // reversed sequence. Levels 1, 2, 2 go from 0 1 2 to 0 2 1 at level 2, then to 1 2 0
            // at level 1.
            if (run_levels[order[i]] < level) {
                ++i;
                continue;
            }
            std::size_t j = i;
            while (j < order.size() && run_levels[order[j]] >= level) ++j;
            std::reverse(order.begin() + static_cast<std::ptrdiff_t>(i),
                         order.begin() + static_cast<std::ptrdiff_t>(j));
            i = j;
        }
    }
    return order;
}

}  // namespace typeset
