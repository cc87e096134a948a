/*
 * Turns a line of text into positioned glyphs from one or more fonts, and those glyphs into ink.
 * Shaping takes a short path for plain lines; otherwise it picks a font for each cluster, joins
 * neighbours into runs, shapes them and lays them out in visual order. Measuring shapes the line
 * too, while reach and rasterising take an already shaped line. The glyphs point to fonts owned by
 * the stack, so a shaped line must not outlive it. Const methods fill the font caches, which is
 * why even those can't be called from several threads at once.
 */
#include "font_stack.h"

#include <hb.h>

#include <algorithm>
#include <optional>

#include "base/text.h"
#include "unicode_rules.h"

namespace typeset {
namespace {

bool has_all(const CaptionFont& font, std::u32string_view characters) {
    return std::all_of(characters.begin(), characters.end(),
                       [&font](char32_t c) { return font.has_glyph(c); });
}

// A stretch of the line to be shaped in one call; begin is included and end is not.
struct Run {
    const CaptionFont* font = nullptr;
    BidiLevel level = 0;
    Script script = HB_SCRIPT_INVALID;
    std::size_t begin = 0;  // bytes into the line
    std::size_t end = 0;
    ShapedRun shaped;
};

}  // namespace

// `family_` reads `primary_`, not the moved-from parameter, and so relies on `primary_` being
// declared first in the class.
FontStack::FontStack(CaptionFont primary, Fallback fallback, FallbackLookup lookup)
    : primary_(std::make_unique<CaptionFont>(std::move(primary))),
      fallback_(fallback),
      lookup_(std::move(lookup)),
      family_(primary_->family_name()) {
    for (char32_t c = 0; c < ascii_drawn_.size(); ++c) ascii_drawn_[c] = primary_->has_glyph(c);
}

// Moving hands over the heap-held fonts without changing their addresses, so the pointers in
// `chosen_` and in lines already shaped stay valid.
FontStack::FontStack(FontStack&&) noexcept = default;
FontStack& FontStack::operator=(FontStack&&) noexcept = default;
FontStack::~FontStack() = default;

const CaptionFont* FontStack::built_in() const {
    if (!built_in_tried_) {
        // Set before loading, so a failed load is remembered as null and not tried again.
        built_in_tried_ = true;
        if (auto font = CaptionFont::load_built_in(primary_->pixel_size())) {
            built_in_ = std::make_unique<CaptionFont>(std::move(*font));
        }
    }
    return built_in_.get();
}

// Returns null when the lookup names no file, the file does not load, or the loaded font turns out
// to lack one of the characters.
const CaptionFont* FontStack::fallback_font(std::u32string_view characters, bool emoji) const {
    const auto file = lookup_(family_, characters, emoji);
    if (!file) return nullptr;
    auto loaded = std::find_if(loaded_.begin(), loaded_.end(),
                               [&file](const Loaded& l) { return l.file == *file; });
    if (loaded == loaded_.end()) {
        auto font = CaptionFont::load_fallback(file->path, file->index, primary_->pixel_size());
        // A null font is stored for a file that fails, which prevents repeated attempts. Growing
        // the vector moves only the owning pointers, so fonts handed out earlier stay where they
        // are.
        loaded_.push_back(
            {*file, font ? std::make_unique<CaptionFont>(std::move(*font)) : nullptr});
        // push_back may have reallocated the vector, so the iterator is taken afresh.
        loaded = loaded_.end() - 1;
    }
    const CaptionFont* font = loaded->font.get();
    return font != nullptr && has_all(*font, characters) ? font : nullptr;
}

// Chooses one font for the whole cluster, so a base character and its marks are not split between
// fonts. It tries in turn a colour font if emoji is asked for, the caption font, the looked-up
// fallback and the built-in font. The result is never null.
const CaptionFont& FontStack::font_for(std::u32string_view cluster) const {
    const std::u32string drawn = drawn_characters(cluster);
    const bool emoji = asks_for_emoji(cluster);
    if (drawn.empty() || (!emoji && has_all(*primary_, drawn))) return *primary_;

    // Keyed by the whole cluster rather than its drawn characters, because the emoji decision is
    // made from the cluster too.
    const auto known = chosen_.find(std::u32string(cluster));
    if (known != chosen_.end()) return *known->second;
    const CaptionFont* font = nullptr;
    if (emoji) {
        font = fallback_font(drawn, true);
        // The lookup only prefers colour fonts and may return a plain one; that is dropped here so
        // the caption font gets its turn first.
        if (font != nullptr && !font->has_colour()) font = nullptr;
        if (font == nullptr && has_all(*primary_, drawn)) font = primary_.get();
    }
    if (font == nullptr) font = fallback_font(drawn, emoji_by_default(cluster));
    if (font == nullptr) {
        const CaptionFont* last_resort = built_in();
        if (last_resort != nullptr && has_all(*last_resort, drawn)) font = last_resort;
    }
    if (font == nullptr) font = primary_.get();  // its empty box
    chosen_.emplace(std::u32string(cluster), font);
    return *font;
}

namespace {

// Takes `script` as the line's one script `seen`; false when the line
// already has another.
bool same_script(hb_script_t& seen, hb_script_t script) {
    // An unset `seen` accepts the first script that comes. After a Latin letter, a Cyrillic one
    // returns false.
    if (seen == script) return true;
    if (seen != HB_SCRIPT_INVALID) return false;
    seen = script;
    return true;
}

// Whether `font` draws `c` as it stands in a plain run: no emoji, nothing
// that turns the direction, a glyph of its own unless it is invisible.
bool plain_in(const CaptionFont& font, char32_t c) {
    return !is_emoji_part(c) && !needs_bidi(c) && (is_default_ignorable(c) || font.has_glyph(c));
}

}  // namespace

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
            // Setting bit 0x20 folds capitals onto small letters: 'A' (0x41) becomes 0x61. The
            // neighbours stay outside the range, as '@' becomes 0x60 and '[' becomes 0x7B. Digits
            // and punctuation leave the script open.
            const bool letter = (byte | 0x20) >= 'a' && (byte | 0x20) <= 'z';
            if (letter && !same_script(seen, HB_SCRIPT_LATIN)) return false;
            ++pos;
            continue;
        }
        const auto decoded = base::decode_utf8(line, pos);
        // Bytes that don't decode also send the line down the full path.
        if (!decoded || !plain_in(*primary_, decoded->value)) return false;
        const hb_script_t script = hb_unicode_script(unicode, decoded->value);
        if (!is_common_script(script) && !same_script(seen, script)) return false;
        pos += decoded->length;
    }
    // A line without any letters of a definite script passes as well.
    return seen == HB_SCRIPT_INVALID ||
           hb_script_get_horizontal_direction(seen) == HB_DIRECTION_LTR;
}

ShapedLine FontStack::shape(std::string_view line, TextDirection direction) const {
    ShapedLine shaped;
    if (line.empty()) return shaped;
    if (fallback_ == Fallback::off || one_plain_run(line, direction)) {
        // With no style given, script and direction are left to be guessed. When fallback is off,
        // the `direction` argument therefore has no effect here.
        const ShapedRun run = primary_->shape_run(line, 0, line.size(), std::nullopt);
        shaped.glyphs.reserve(run.glyphs.size());
        for (const ShapedGlyph& glyph : run.glyphs)
            shaped.glyphs.push_back({primary_.get(), glyph});
        shaped.advance = run.advance;
        return shaped;
    }

    const std::vector<Character> characters = decode(line);
    const std::vector<Cluster> clusters = clusters_of(characters);
    const std::vector<Script> scripts = scripts_of(characters, clusters);
    // Levels are indexed by character but scripts by cluster, hence the different subscripts in
    // the loop below.
    const std::vector<BidiLevel> levels = bidi_levels(characters, direction);

    std::vector<Run> runs;
    std::u32string cluster_text;
    for (std::size_t i = 0; i < clusters.size(); ++i) {
        const Cluster& cluster = clusters[i];
        cluster_text.clear();
        for (std::size_t k = cluster.first; k < cluster.end; ++k) {
            cluster_text.push_back(characters[k].code_point);
        }
        const CaptionFont& font = font_for(cluster_text);
        // The first character's level stands for the whole cluster.
        const BidiLevel level = levels[cluster.first];
        const std::size_t begin = characters[cluster.first].offset;
        // Offsets are bytes: for "e" at 4 followed by U+0301 at 5, which takes two bytes, begin is
        // 4 and end is 7.
        const std::size_t end =
            characters[cluster.end - 1].offset + characters[cluster.end - 1].length;
        // Comparing addresses is enough, since the stack loads each font file at most once. A
        // change of font, level or script starts a new run.
        if (!runs.empty() && runs.back().font == &font && runs.back().level == level &&
            runs.back().script == scripts[i]) {
            runs.back().end = end;
        } else {
            runs.push_back({&font, level, scripts[i], begin, end, {}});
        }
    }

    std::size_t glyph_count = 0;
    for (Run& run : runs) {
        // An odd bidi level means right to left. Runs are shaped in the order of the text and only
        // arranged afterwards.
        run.shaped = run.font->shape_run(
            line, run.begin, run.end,
            RunStyle{static_cast<std::uint32_t>(run.script), run.level % 2 == 1});
        glyph_count += run.shaped.glyphs.size();
    }
    shaped.glyphs.reserve(glyph_count);
    std::vector<BidiLevel> run_levels(runs.size());
    std::transform(runs.begin(), runs.end(), run_levels.begin(),
                   [](const Run& run) { return run.level; });
    std::int64_t pen = 0;
    // Each run's glyph positions start from zero, so the pen shifts them into place. If runs 0 and
    // 1 advance 640 and 320 and are shown in the order 1, 0, run 1 starts at 0, run 0 at 320, and
    // the line's advance is 960.
    for (const std::size_t index : visual_order(run_levels)) {
        const Run& run = runs[index];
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
    // Shaping works in 1/64 pixel, so 960 becomes 15.0. The line is shaped anew on each call.
    return static_cast<double>(shape(line, direction).advance) / 64.0;
}

InkReach FontStack::ink_reach(const ShapedLine& line) const {
    // Starting from the caption font gives an empty line a reach too. Other fonts can only widen
    // it, and they count with their full reach, not that of the glyphs used.
    InkReach reach = primary_->ink_reach();
    const CaptionFont* last = primary_.get();
    for (const PlacedGlyph& placed : line.glyphs) {
        // Skips repeats within a stretch of one font; a font that comes back later is merely
        // compared again.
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
    // Pen and baseline are scaled to 1/64 pixel to match the glyph offsets. With the pen at 10 and
    // a glyph at 96, the sum is 736, or column 11.5, so the fraction reaches glyph_ink.
    const std::int64_t x = static_cast<std::int64_t>(pen_x) * 64;
    const std::int64_t y = static_cast<std::int64_t>(baseline) * 64;
    for (const PlacedGlyph& placed : line.glyphs) {
        auto ink = placed.font->glyph_ink(placed.glyph.index, x + placed.glyph.x,
                                          y + placed.glyph.y, columns);
        // Glyphs that yield no ink are left out, so the result can be shorter than the line's
        // glyph list and must not be matched to it by index.
        if (ink) inks.push_back(std::move(*ink));
    }
    return inks;
}

}  // namespace typeset
