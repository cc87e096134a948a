/*
 * Turns a line of UTF-8 that may mix scripts, directions and fonts into positioned glyphs, and
 * those glyphs into ink. The line is decoded and grouped into clusters; each cluster gets a font,
 * a script and a bidi level, equal neighbours merge into runs, and the shaped runs are set side by
 * side in visual order. Plain left-to-right lines take a short cut past all this. Shaped lines
 * point to fonts that the FontStack owns, so the stack must outlive them. Its const methods load
 * fonts and remember choices, so one stack serves one thread at a time.
 */
#include "caption/caption_shaping.h"

#include <fribidi.h>
#include <hb.h>

#include <algorithm>
#include <limits>
#include <optional>
#include <stdexcept>

#include "base/text.h"

namespace render {
namespace {

// Clusters and levels are worked out per character, but runs are shaped by byte range; offset and
// length lead back from one to the other.
struct Character {
    char32_t code_point = 0;
    std::size_t offset = 0;  // bytes into the line
    std::size_t length = 0;
};

// A byte that starts no well-formed sequence reads as U+FFFD, as HarfBuzz
// reads it.
std::vector<Character> decode(std::string_view text) {
    std::vector<Character> characters;
    characters.reserve(text.size());
    std::size_t pos = 0;
    while (pos < text.size()) {
        // A malformed byte takes a step of 1, so the characters cover the line without gaps: 'a',
        // 0xFF, 'b' get the offsets 0, 1 and 2.
        const auto decoded = base::decode_utf8(text, pos);
        const Character c = decoded ? Character{decoded->value, pos, decoded->length}
                                    : Character{U'\uFFFD', pos, 1};
        characters.push_back(c);
        pos += c.length;
    }
    return characters;
}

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
bool is_tag(char32_t c) {
    return in(c, 0xE0020, 0xE007F);
}
// Pictographs that are emoji by default.
bool is_pictograph(char32_t c) {
    // The range also takes in regional indicators and skin tones. Older symbols such as the heart
    // U+2764 lie outside it and count as emoji only when a selector or another character of their
    // cluster asks for it.
    return in(c, 0x1F000, 0x1FAFF);
}

// Characters that draw nothing (Unicode's Default_Ignorable_Code_Point):
// HarfBuzz hides them, so no font needs to have them.
bool is_default_ignorable(char32_t c) {
    return c == 0x00AD || c == 0x034F || c == 0x061C || in(c, 0x115F, 0x1160) ||
           in(c, 0x17B4, 0x17B5) || in(c, 0x180B, 0x180F) || in(c, 0x200B, 0x200F) ||
           in(c, 0x202A, 0x202E) || in(c, 0x2060, 0x206F) || c == 0x3164 || in(c, 0xFE00, 0xFE0F) ||
           c == 0xFEFF || c == 0xFFA0 || in(c, 0x1BCA0, 0x1BCA3) || in(c, 0x1D173, 0x1D17A) ||
           in(c, 0xE0000, 0xE0FFF);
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

// The characters that must stay with the one before them in the same font:
// combining marks, variation selectors, emoji modifiers, tags, both sides
// of a zero-width joiner, and the second of a pair of regional indicators.
struct Cluster {
    std::size_t first = 0;  // index into the characters
    std::size_t end = 0;
};

// The clusters cover the characters in order, without gaps, and each has at least one character,
// which the callers of cluster.front() rely on.
std::vector<Cluster> clusters_of(const std::vector<Character>& characters) {
    std::vector<Cluster> clusters;
    std::size_t indicators = 0;  // regional indicators in the current cluster
    for (std::size_t i = 0; i < characters.size(); ++i) {
        const char32_t c = characters[i].code_point;
        bool joins = false;
        // The first character opens a cluster whatever it is, even a combining mark, since there
        // is nothing before it to join.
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
            // Four indicators A B C D make two flags: B joins because the count is 1, C finds a
            // count of 2 and opens a new cluster, and D joins C. The reset must come before the
            // increment below, so that C itself is counted.
            indicators = 0;
        }
        if (is_regional_indicator(c)) ++indicators;
    }
    return clusters;
}

// A cluster that asks for an emoji's colour picture even where the text
// font has a plain glyph for its base: a flag, a keycap, a skin tone, a
// joined sequence of pictographs, or variation selector 16.
bool asks_for_emoji(std::u32string_view cluster) {
    // Variation selector 15 overrides every other sign of an emoji. A joiner counts only after a
    // pictograph, because Arabic and Indic text uses joiners too.
    if (cluster.find(kTextPresentation) != std::u32string_view::npos) return false;
    const bool joined = cluster.find(kZeroWidthJoiner) != std::u32string_view::npos;
    return is_regional_indicator(cluster.front()) || (joined && is_pictograph(cluster.front())) ||
           std::any_of(cluster.begin(), cluster.end(), [](char32_t c) {
               return c == kEmojiPresentation || c == kKeycap || is_emoji_modifier(c);
           });
}

bool emoji_by_default(std::u32string_view cluster) {
    // Weaker than asks_for_emoji(): it only steers the fallback lookup, and a plain glyph in the
    // caption font still comes first.
    return is_pictograph(cluster.front()) &&
           cluster.find(kTextPresentation) == std::u32string_view::npos;
}

// Leaves out what no font needs to have: U+2764 U+FE0F becomes U+2764 alone. The result is empty
// for a cluster of nothing but invisible characters.
std::u32string drawn_characters(std::u32string_view cluster) {
    std::u32string drawn;
    for (const char32_t c : cluster) {
        if (!is_default_ignorable(c)) drawn.push_back(c);
    }
    return drawn;
}

bool has_all(const CaptionFont& font, std::u32string_view characters) {
    return std::all_of(characters.begin(), characters.end(),
                       [&font](char32_t c) { return font.has_glyph(c); });
}

bool is_common_script(hb_script_t script) {
    return script == HB_SCRIPT_COMMON || script == HB_SCRIPT_INHERITED ||
           script == HB_SCRIPT_UNKNOWN;
}

// Each cluster's script; punctuation, digits, emoji and marks take the
// script of the text before them (at the start, the one after them).
std::vector<hb_script_t> scripts_of(const std::vector<Character>& characters,
                                    const std::vector<Cluster>& clusters) {
    std::vector<hb_script_t> scripts(clusters.size(), HB_SCRIPT_INVALID);
    hb_unicode_funcs_t* unicode = hb_unicode_funcs_get_default();
    hb_script_t last = HB_SCRIPT_INVALID;
    std::size_t first_real = clusters.size();
    for (std::size_t i = 0; i < clusters.size(); ++i) {
        // The first character speaks for the whole cluster, so marks that follow it have no say.
        const hb_script_t script =
            hb_unicode_script(unicode, characters[clusters[i].first].code_point);
        if (!is_common_script(script)) {
            last = script;
            first_real = std::min(first_real, i);
        }
        scripts[i] = last;
    }
    // Fills the start of the line backwards: in "12 " followed by Hebrew, both digits and the
    // blank become Hebrew. With no real script in the line, first_real equals the cluster count
    // and the scripts stay HB_SCRIPT_INVALID.
    for (std::size_t i = 0; i < first_real && first_real < clusters.size(); ++i) {
        scripts[i] = scripts[first_real];
    }
    return scripts;
}

bool needs_bidi(const std::vector<Character>& characters) {
    return std::any_of(characters.begin(), characters.end(), [](const Character& c) {
        const FriBidiCharType type = fribidi_get_bidi_type(c.code_point);
        // Arabic numbers are included because they get a raised level even in a left-to-right
        // paragraph.
        return FRIBIDI_IS_RTL(type) || FRIBIDI_IS_EXPLICIT(type) || FRIBIDI_IS_ISOLATE(type) ||
               type == FRIBIDI_TYPE_AN;
    });
}

// The embedding level of each character (odd: right to left) in a
// paragraph of `direction`, with white space at the end of the line at the
// paragraph's level.
std::vector<FriBidiLevel> bidi_levels(const std::vector<Character>& characters,
                                      TextDirection direction) {
    const bool rtl = direction == TextDirection::right_to_left;
    const FriBidiLevel base = rtl ? 1 : 0;
    std::vector<FriBidiLevel> levels(characters.size(), base);
    // Without such characters a left-to-right line is level 0 throughout, so the algorithm can be
    // skipped. A right-to-left paragraph has to run it even for plain Latin, which gets level 2
    // there.
    if (!rtl && !needs_bidi(characters)) return levels;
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
    if (fribidi_get_par_embedding_levels_ex(types.data(), brackets.data(), length, &paragraph,
                                            levels.data()) == 0) {
        // FriBidi returns 0 on failure and may have written some levels by then, so they are all
        // reset and the line is treated as having one direction.
        std::fill(levels.begin(), levels.end(), base);
        return levels;
    }
    // Walks back from the end and stops at the first character that is neither white space nor a
    // formatting control; blanks inside the line keep their levels.
    for (std::size_t i = characters.size(); i > 0; --i) {
        const FriBidiCharType type = types[i - 1];
        if (!FRIBIDI_IS_EXPLICIT_OR_BN_OR_WS(type) && !FRIBIDI_IS_ISOLATE(type)) break;
        levels[i - 1] = base;
    }
    return levels;
}

// Neighbouring clusters that agree in font, level and script, shaped in one go. The byte range is
// in logical order; the place on the line comes later from visual_order().
struct Run {
    const CaptionFont* font = nullptr;
    FriBidiLevel level = 0;
    hb_script_t script = HB_SCRIPT_INVALID;
    std::size_t begin = 0;  // bytes into the line
    std::size_t end = 0;
    ShapedRun shaped;
};

// Rule L2 of the bidirectional algorithm on whole runs: from the highest
// level down to the lowest odd one, every stretch of runs at that level or
// above is reversed.
std::vector<std::size_t> visual_order(const std::vector<Run>& runs) {
    // Holds indices into `runs`, from left to right. For the levels 0, 1, 2, 1, 0 the pass at
    // level 2 reverses a single run and changes nothing; the pass at level 1 reverses the middle
    // three, giving 0, 3, 2, 1, 4.
    std::vector<std::size_t> order(runs.size());
    for (std::size_t i = 0; i < order.size(); ++i) order[i] = i;
    FriBidiLevel highest = 0;
    // Starts at the largest level, so that a line without odd levels normally leaves the loop
    // below at once.
    FriBidiLevel lowest_odd = std::numeric_limits<FriBidiLevel>::max();
    for (const Run& run : runs) {
        highest = std::max(highest, run.level);
        if (run.level % 2 == 1) lowest_odd = std::min(lowest_odd, run.level);
    }
    for (int level = highest; level >= lowest_odd && level > 0; --level) {
        std::size_t i = 0;
        while (i < order.size()) {
            if (runs[order[i]].level < level) {
                ++i;
                continue;
            }
            std::size_t j = i;
            while (j < order.size() && runs[order[j]].level >= level) ++j;
            std::reverse(order.begin() + static_cast<std::ptrdiff_t>(i),
                         order.begin() + static_cast<std::ptrdiff_t>(j));
            i = j;
        }
    }
    return order;
}

}  // namespace

TextDirection paragraph_direction(std::string_view text) {
    for (const Character& c : decode(text)) {
        const FriBidiCharType type = fribidi_get_bidi_type(c.code_point);
        // Digits, blanks and punctuation do not decide: "123 " followed by Hebrew and then Latin
        // is right to left. Text without a letter falls through to left to right.
        if (!FRIBIDI_IS_LETTER(type)) continue;
        return FRIBIDI_IS_RTL(type) ? TextDirection::right_to_left : TextDirection::left_to_right;
    }
    return TextDirection::left_to_right;
}

// The caption font lives on the heap because chosen fonts and placed glyphs point to it, and its
// address must survive a move of the stack. family_ is read through primary_, so primary_ has to
// be declared first.
FontStack::FontStack(CaptionFont primary, Fallback fallback, FallbackLookup lookup)
    : primary_(std::make_unique<CaptionFont>(std::move(primary))),
      fallback_(fallback),
      lookup_(std::move(lookup)),
      family_(primary_->family_name()) {
    // Lets one_plain_run() test ASCII characters without asking the font again for each line.
    for (char32_t c = 0; c < ascii_drawn_.size(); ++c) ascii_drawn_[c] = primary_->has_glyph(c);
}

FontStack::FontStack(FontStack&&) noexcept = default;
FontStack& FontStack::operator=(FontStack&&) noexcept = default;
FontStack::~FontStack() = default;

const CaptionFont* FontStack::built_in() const {
    if (!built_in_tried_) {
        // Set before loading, so that a failure is remembered and later calls return null without
        // another try.
        built_in_tried_ = true;
        if (auto font = CaptionFont::load_built_in(primary_->pixel_size())) {
            built_in_ = std::make_unique<CaptionFont>(std::move(*font));
        }
    }
    return built_in_.get();
}

const CaptionFont* FontStack::fallback_font(std::u32string_view characters, bool emoji) const {
    const auto file = lookup_(family_, characters, emoji);
    if (!file) return nullptr;
    auto loaded = std::find_if(loaded_.begin(), loaded_.end(),
                               [&file](const Loaded& l) { return l.file == *file; });
    if (loaded == loaded_.end()) {
        auto font = CaptionFont::load_fallback(file->path, file->index, primary_->pixel_size());
        // A file that does not load is kept with a null font, so it is not opened again. The
        // unique_ptr keeps a font's address fixed while the vector grows; the iterator has to be
        // taken anew.
        loaded_.push_back(
            {*file, font ? std::make_unique<CaptionFont>(std::move(*font)) : nullptr});
        loaded = loaded_.end() - 1;
    }
    const CaptionFont* font = loaded->font.get();
    // The lookup's answer is checked against the loaded font, and one that lacks any of the
    // characters is not used.
    return font != nullptr && has_all(*font, characters) ? font : nullptr;
}

const CaptionFont& FontStack::font_for(std::u32string_view cluster) const {
    const std::u32string drawn = drawn_characters(cluster);
    const bool emoji = asks_for_emoji(cluster);
    // The usual way out, before the cache: invisible clusters, and text the caption font can draw,
    // unless an emoji is asked for.
    if (drawn.empty() || (!emoji && has_all(*primary_, drawn))) return *primary_;

    // The key is the full cluster with its selectors, so U+2764 with and without U+FE0F can lead
    // to different fonts.
    const auto known = chosen_.find(std::u32string(cluster));
    if (known != chosen_.end()) return *known->second;
    const CaptionFont* font = nullptr;
    // An emoji wants a font with colour; failing that, a plain glyph from the caption font is
    // preferred to a colourless fallback.
    if (emoji) {
        font = fallback_font(drawn, true);
        if (font != nullptr && !font->has_colour()) font = nullptr;
        if (font == nullptr && has_all(*primary_, drawn)) font = primary_.get();
    }
    // For an emoji this is a second try, now without the demand for colour. U+2764 U+FE0F is
    // looked up as ordinary text here, a pictograph with a skin tone once more as an emoji.
    if (font == nullptr) font = fallback_font(drawn, emoji_by_default(cluster));
    if (font == nullptr) {
        const CaptionFont* last_resort = built_in();
        if (last_resort != nullptr && has_all(*last_resort, drawn)) font = last_resort;
    }
    if (font == nullptr) font = primary_.get();  // its empty box
    chosen_.emplace(std::u32string(cluster), font);
    return *font;
}

// Whether the line would come out as one left-to-right run of one script
// in the caption font, which HarfBuzz shapes as it guesses (the common case,
// kept as cheap as it was before fallback fonts).
bool FontStack::one_plain_run(std::string_view line, TextDirection direction) const {
    if (direction != TextDirection::left_to_right) return false;
    hb_unicode_funcs_t* unicode = hb_unicode_funcs_get_default();
    hb_script_t seen = HB_SCRIPT_INVALID;
    std::size_t pos = 0;
    while (pos < line.size()) {
        const auto byte = static_cast<unsigned char>(line[pos]);
        if (byte < 0x80) {
            if (!ascii_drawn_[byte]) return false;
            // Setting bit 0x20 folds capitals onto small letters: 'A' (0x41) becomes 0x61, while
            // '@' becomes 0x60 and '[' becomes 0x7B, both just outside the range. Other ASCII
            // characters carry no script.
            const bool letter = (byte | 0x20) >= 'a' && (byte | 0x20) <= 'z';
            if (letter && seen != HB_SCRIPT_LATIN) {
                if (seen != HB_SCRIPT_INVALID) return false;
                seen = HB_SCRIPT_LATIN;
            }
            ++pos;
            continue;
        }
        const auto decoded = base::decode_utf8(line, pos);
        // Malformed text takes the long way, where U+FFFD stands in for the bad byte when the font
        // is chosen.
        if (!decoded) return false;
        const char32_t c = decoded->value;
        if (c == kZeroWidthJoiner || is_variation_selector(c) || is_emoji_modifier(c) ||
            is_regional_indicator(c) || is_tag(c) || c == kKeycap || is_pictograph(c)) {
            return false;
        }
        if (!is_default_ignorable(c) && !primary_->has_glyph(c)) return false;
        const FriBidiCharType type = fribidi_get_bidi_type(c);
        if (FRIBIDI_IS_RTL(type) || FRIBIDI_IS_EXPLICIT(type) || FRIBIDI_IS_ISOLATE(type) ||
            type == FRIBIDI_TYPE_AN) {
            return false;
        }
        const hb_script_t script = hb_unicode_script(unicode, c);
        // A second real script ends the short cut: a Cyrillic word passes, a Cyrillic word
        // followed by a Latin one does not.
        if (!is_common_script(script) && script != seen) {
            if (seen != HB_SCRIPT_INVALID) return false;
            seen = script;
        }
        pos += decoded->length;
    }
    return seen == HB_SCRIPT_INVALID ||
           hb_script_get_horizontal_direction(seen) == HB_DIRECTION_LTR;
}

ShapedLine FontStack::shape(std::string_view line, TextDirection direction) const {
    ShapedLine shaped;
    if (line.empty()) return shaped;
    // With fallback off the caption font shapes the whole line, whatever it contains, and
    // `direction` is not used; no style is passed for the run.
    if (fallback_ == Fallback::off || one_plain_run(line, direction)) {
        const ShapedRun run = primary_->shape_run(line, 0, line.size(), std::nullopt);
        shaped.glyphs.reserve(run.glyphs.size());
        for (const ShapedGlyph& glyph : run.glyphs)
            shaped.glyphs.push_back({primary_.get(), glyph});
        shaped.advance = run.advance;
        return shaped;
    }

    const std::vector<Character> characters = decode(line);
    const std::vector<Cluster> clusters = clusters_of(characters);
    const std::vector<hb_script_t> scripts = scripts_of(characters, clusters);
    const std::vector<FriBidiLevel> levels = bidi_levels(characters, direction);

    std::vector<Run> runs;
    std::u32string cluster_text;
    for (std::size_t i = 0; i < clusters.size(); ++i) {
        const Cluster& cluster = clusters[i];
        cluster_text.clear();
        for (std::size_t k = cluster.first; k < cluster.end; ++k) {
            cluster_text.push_back(characters[k].code_point);
        }
        const CaptionFont& font = font_for(cluster_text);
        const FriBidiLevel level = levels[cluster.first];
        const std::size_t begin = characters[cluster.first].offset;
        const std::size_t end =
            characters[cluster.end - 1].offset + characters[cluster.end - 1].length;
        // Merging matters beyond speed: kerning, ligatures and Arabic joining work only within a
        // run. In a left-to-right line "abc " plus four Hebrew letters, all in one font, the blank
        // takes the Latin script and level 0, so the runs are bytes 0 to 4 and 4 to 12.
        if (!runs.empty() && runs.back().font == &font && runs.back().level == level &&
            runs.back().script == scripts[i]) {
            runs.back().end = end;
        } else {
            runs.push_back({&font, level, scripts[i], begin, end, {}});
        }
    }

    std::size_t glyph_count = 0;
    for (Run& run : runs) {
        run.shaped = run.font->shape_run(
            line, run.begin, run.end,
            RunStyle{static_cast<std::uint32_t>(run.script), run.level % 2 == 1});
        glyph_count += run.shaped.glyphs.size();
    }
    shaped.glyphs.reserve(glyph_count);
    std::int64_t pen = 0;
    for (const std::size_t index : visual_order(runs)) {
        const Run& run = runs[index];
        // Copied by value, because the glyph's x counts from the start of its own run and is
        // shifted to the line here. After a run with advance 640, a glyph at x 64 lands at 704.
        for (ShapedGlyph glyph : run.shaped.glyphs) {
            glyph.x += pen;
            shaped.glyphs.push_back({run.font, glyph});
        }
        pen += run.shaped.advance;
    }
    shaped.advance = pen;
    return shaped;
}

double FontStack::advance(std::string_view line, TextDirection direction) const {
    return static_cast<double>(shape(line, direction).advance) / 64.0;
}

InkReach FontStack::ink_reach(const ShapedLine& line) const {
    // Starting from the caption font gives a line without glyphs a height too. Remembering the
    // last font just saves repeated questions; a maximum does not mind being taken twice.
    InkReach reach = primary_->ink_reach();
    const CaptionFont* last = primary_.get();
    for (const PlacedGlyph& placed : line.glyphs) {
        if (placed.font == last) continue;
        last = placed.font;
        const InkReach font_reach = placed.font->ink_reach();
        reach.above = std::max(reach.above, font_reach.above);
        reach.below = std::max(reach.below, font_reach.below);
    }
    return reach;
}

std::vector<GlyphInk> FontStack::rasterise(const ShapedLine& line, int pen_x, int baseline,
                                           ColumnRange columns) const {
    std::vector<GlyphInk> inks;
    // The pen is brought to 1/64 pixel like the glyph positions: pen column 10 is 640, so a glyph
    // at x 704 stands at 1344, or column 21.
    const std::int64_t x = static_cast<std::int64_t>(pen_x) * 64;
    const std::int64_t y = static_cast<std::int64_t>(baseline) * 64;
    for (const PlacedGlyph& placed : line.glyphs) {
        auto ink = placed.font->glyph_ink(placed.glyph.index, x + placed.glyph.x,
                                          y + placed.glyph.y, columns);
        if (ink) inks.push_back(std::move(*ink));
    }
    return inks;
}

std::size_t FontStack::fallback_fonts_loaded() const {
    // Counts fonts that did load; files remembered as failures hold a null font and add nothing.
    std::size_t count = built_in_ ? 1u : 0u;
    for (const Loaded& loaded : loaded_) count += loaded.font ? 1u : 0u;
    return count;
}

}  // namespace render
