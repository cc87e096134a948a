#pragma once
// FontStack: a caption's fonts, and its lines shaped with them. The caption
// font draws every character it has; a character it lacks comes from the
// fallback font fontconfig names for it, at the same pixel size, and last
// from the built-in font. Each line is cut into runs of one font, one script
// and one direction (see unicode_rules.h), each run is shaped with HarfBuzz,
// and the runs are put in visual order.

#include <array>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "caption_font.h"
#include "font_lookup.h"
#include "unicode_rules.h"

namespace typeset {

// Off: the caption font alone, each line shaped as one run, as captions
// were drawn before fallback fonts (characters the font lacks are boxes).
enum class Fallback { on, off };

struct PlacedGlyph {
    const CaptionFont* font = nullptr;
    // Origin from the left end of the line; cluster: byte offset in the line.
    ShapedGlyph glyph;
};

struct ShapedLine {
    std::vector<PlacedGlyph> glyphs;  // in visual order, left to right
    std::int64_t advance = 0;         // the drawn width, 1/64 pixel
};

// The caption font and the fallback fonts a caption needs, loaded when first
// needed. Not for use on several threads at once: each caption has its own.
class FontStack {
  public:
    // Where the fallback font for characters comes from: find_fallback_font,
    // or a stand-in.
    using FallbackLookup = std::function<std::optional<FallbackFontFile>(
        std::string_view family, std::u32string_view characters, bool emoji)>;

    explicit FontStack(CaptionFont primary, Fallback fallback = Fallback::on,
                       FallbackLookup lookup = find_fallback_font);
    FontStack(FontStack&&) noexcept;
    FontStack& operator=(FontStack&&) noexcept;
    ~FontStack();

    // The caption font: it decides the size, the metrics and the layout.
    const CaptionFont& primary() const { return *primary_; }
    Fallback fallback() const { return fallback_; }

    // `line` shaped and ordered within a paragraph of `direction`.
    ShapedLine shape(std::string_view line,
                     TextDirection direction = TextDirection::left_to_right) const;
    // The drawn width of `line`, in pixels.
    double advance(std::string_view line,
                   TextDirection direction = TextDirection::left_to_right) const;
    // Rows any glyph of the line may ink above and below the baseline.
    InkReach ink_reach(const ShapedLine& line) const;
    // The ink of every glyph of `line`, its left end at column `pen_x` and
    // its baseline on row `baseline`; see CaptionFont::glyph_ink.
    std::vector<GlyphInk> rasterise(const ShapedLine& line, int pen_x, int baseline,
                                    ColumnRange columns = {}) const;

  private:
    struct Loaded {
        FallbackFontFile file;
        std::unique_ptr<CaptionFont> font;  // null when the file does not load
    };

    bool one_plain_run(std::string_view line, TextDirection direction) const;
    const CaptionFont& font_for(std::u32string_view cluster) const;
    const CaptionFont* fallback_font(std::u32string_view characters, bool emoji) const;
    const CaptionFont* built_in() const;

    std::unique_ptr<CaptionFont> primary_;  // on the heap: glyphs point to it
    Fallback fallback_;
    FallbackLookup lookup_;
    std::string family_;
    std::array<bool, 128> ascii_drawn_{};  // the ASCII characters the caption font has
    mutable std::vector<Loaded> loaded_;
    mutable std::unique_ptr<CaptionFont> built_in_;
    mutable bool built_in_tried_ = false;
    mutable std::unordered_map<std::u32string, const CaptionFont*> chosen_;
};

}  // namespace typeset
