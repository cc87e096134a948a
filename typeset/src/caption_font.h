#pragma once
// The caption's font and the glyphs it draws. A CaptionFont is one font face at one pixel size; it
// shapes text with HarfBuzz and rasterises it with FreeType, hinted as FreeType does by default.
// Each instance owns its own FreeType library and face, so fonts on different threads share
// nothing.

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <limits>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace typeset {

// One glyph's image and where its top-left pixel lies. A glyph drawn in the
// caption's white has coverage only; a colour glyph has its colours too, and
// its coverage is their alpha.
struct GlyphInk {
    int left = 0;
    int top = 0;
    int width = 0;
    int height = 0;
    std::vector<std::uint8_t> coverage;  // width * height, row-major
    std::vector<std::uint8_t> colour;    // empty, or premultiplied RGBA, 4 * width * height
};

// A glyph as shaped: its index in the font, the byte offset of the first
// character of its cluster, and its origin in 1/64 pixel from the pen at
// the start of the run (y grows downwards).
struct ShapedGlyph {
    std::uint32_t index = 0;
    std::uint32_t cluster = 0;
    std::int64_t x = 0;
    std::int64_t y = 0;
};

struct ShapedRun {
    std::vector<ShapedGlyph> glyphs;  // in visual order, left to right
    std::int64_t advance = 0;         // 1/64 pixel
};

// What a run of text is shaped as: its script (an ISO 15924 tag as HarfBuzz
// has it, e.g. 'Hebr') and its direction.
struct RunStyle {
    std::uint32_t script = 0;
    bool right_to_left = false;
};

// Columns [first, last] in which ink is wanted.
struct ColumnRange {
    std::int64_t first = std::numeric_limits<std::int64_t>::min() / 2;
    std::int64_t last = std::numeric_limits<std::int64_t>::max() / 2;
};

// Rows of ink any glyph of the font may have above and below the baseline:
// a safe bound from the font's bounding box (or its bitmap size).
struct InkReach {
    int above = 0;
    int below = 0;
};

class CaptionFont {
  public:
    // The first face of the file at `pixel_size` pixels, or nullopt when the
    // file is missing, unreadable, not a font, or not scalable.
    static std::optional<CaptionFont> load_file(const std::filesystem::path& path, int pixel_size);
    // The same from font data in memory; the bytes must outlive the font.
    static std::optional<CaptionFont> load_memory(std::span<const unsigned char> data,
                                                  int pixel_size);
    // The font compiled into the program (DejaVu Sans), so a caption can
    // always be drawn.
    static std::optional<CaptionFont> load_built_in(int pixel_size);
    // Face `index` of a fallback font file. Besides scalable fonts this takes
    // a font of fixed sizes with colour glyphs (colour emoji): its strike
    // nearest the size is drawn scaled to `pixel_size` pixels to the em.
    static std::optional<CaptionFont> load_fallback(const std::filesystem::path& path, int index,
                                                    int pixel_size);

    CaptionFont(CaptionFont&&) noexcept;
    CaptionFont& operator=(CaptionFont&&) noexcept;
    ~CaptionFont();

    int pixel_size() const;
    std::string family_name() const;
    bool has_glyph(char32_t code_point) const;
    bool has_colour() const;
    // Distance from the ascender line down to the baseline, whole pixels.
    int ascender() const;
    // Sum of the glyph advances of `text` shaped as one run, as HarfBuzz
    // guesses its script and direction, in pixels.
    double advance(std::string_view text) const;
    // Lower edge of the ink of `text`, shaped as one run as HarfBuzz guesses
    // its script and direction, below the baseline, in whole pixel rows as
    // rasterised (negative when all ink lies above the baseline).
    int ink_bottom(std::string_view text) const;
    InkReach ink_reach() const;

    // Shapes bytes [begin, end) of `text` as one run; the text around them is
    // context (Arabic letters join across the ends of a run). Clusters are
    // byte offsets into `text`. Without a style HarfBuzz guesses the script
    // and direction from the run.
    ShapedRun shape_run(std::string_view text, std::size_t begin, std::size_t end,
                        const std::optional<RunStyle>& style) const;
    // The ink of one glyph with its origin at (`x`, `y`), in 1/64 pixel from
    // the picture's top-left corner; glyphs keep their fractional positions.
    // Nothing for a glyph without ink, one that fails to load, and one that
    // cannot reach `columns`, so an endless word costs no more than the
    // picture is wide.
    std::optional<GlyphInk> glyph_ink(std::uint32_t glyph, std::int64_t x, std::int64_t y,
                                      ColumnRange columns = {}) const;

  private:
    struct Impl;  // the FreeType and HarfBuzz objects
    explicit CaptionFont(std::unique_ptr<Impl> impl);
    std::unique_ptr<Impl> impl_;
};

}  // namespace typeset
