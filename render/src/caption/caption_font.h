#pragma once
// The caption's font: which file it comes from, at what size, and the glyphs
// it draws. A CaptionFont is a scalable font at one pixel size; it shapes
// text with HarfBuzz and rasterises it with FreeType. Each instance owns its
// own FreeType library and face, so fonts on different threads share nothing.

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <limits>
#include <memory>
#include <optional>
#include <span>
#include <string_view>
#include <vector>

namespace render {

// One glyph's coverage bitmap (0..255) and where its top-left pixel lies.
struct GlyphInk {
    int left = 0;
    int top = 0;
    int width = 0;
    int height = 0;
    std::vector<std::uint8_t> coverage;  // width * height, row-major
};

// Columns [first, last] in which ink is wanted.
struct ColumnRange {
    std::int64_t first = std::numeric_limits<std::int64_t>::min() / 2;
    std::int64_t last = std::numeric_limits<std::int64_t>::max() / 2;
};

// Rows of ink any glyph of the font may have above and below the baseline:
// a safe bound from the font's bounding box.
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

    CaptionFont(CaptionFont&&) noexcept;
    CaptionFont& operator=(CaptionFont&&) noexcept;
    ~CaptionFont();

    int pixel_size() const;
    // Distance from the ascender line down to the baseline, whole pixels.
    int ascender() const;
    // Distance from the baseline down to the descender line (negative).
    int descender() const;
    // Sum of the shaped glyph advances of `text`, in pixels.
    double advance(std::string_view text) const;
    // Lower edge of the ink of `text` below the baseline, in whole pixel rows
    // as rasterised (negative when all ink lies above the baseline).
    int ink_bottom(std::string_view text) const;
    InkReach ink_reach() const;

    // Shapes `text` and rasterises every glyph that has ink, with the pen
    // starting at column `pen_x` on row `baseline`. Glyphs keep their
    // fractional positions. A glyph that fails to load is left out, and so is
    // one that cannot reach `columns`, so an endless word costs no more than
    // the picture is wide.
    std::vector<GlyphInk> rasterise(std::string_view text, int pen_x, int baseline,
                                    ColumnRange columns = {}) const;

  private:
    struct Impl;  // the FreeType and HarfBuzz objects
    explicit CaptionFont(std::unique_ptr<Impl> impl);
    std::unique_ptr<Impl> impl_;
};

// --- Which font --------------------------------------------------------------

// The caption's font size for a picture `picture_width` pixels wide.
int caption_font_size(int picture_width);

// The caption font files in order of preference. A bare file name is looked
// up among the installed fonts; anything else is a path.
std::span<const std::string_view> caption_font_candidates();

// The installed font file (as fontconfig lists them) whose name is exactly
// `file_name`, or nullopt. The list is read once per process.
std::optional<std::filesystem::path> find_installed_font(std::string_view file_name);

struct ChosenFont {
    CaptionFont font;
    // Index into the candidate list; nullopt for the built-in font.
    std::optional<std::size_t> candidate;
};

// The first candidate that loads as a scalable font at `font_size` pixels;
// when none does, the built-in font at that size. Never fails.
ChosenFont choose_caption_font(
    int font_size, std::span<const std::string_view> candidates = caption_font_candidates());

}  // namespace render
