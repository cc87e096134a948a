// Loading the caption font, shaping with HarfBuzz, rasterising with FreeType,
// and choosing the font file. The only file that sees FreeType, HarfBuzz and
// fontconfig.

#include "caption/caption_font.h"

#include <fontconfig/fontconfig.h>
#include <ft2build.h>
#include FT_FREETYPE_H
#include FT_OUTLINE_H
#include <hb-ft.h>
#include <hb.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>
#include <new>
#include <stdexcept>
#include <string>

namespace render {

// --- The font ----------------------------------------------------------------

struct CaptionFont::Impl {
    // All three start out null and are filled in this order, so an Impl abandoned after any step
    // of loading can still be destroyed.
    FT_Library library = nullptr;
    FT_Face face = nullptr;
    hb_font_t* shaper = nullptr;
    int pixel_size = 0;

    Impl() = default;
    Impl(const Impl&) = delete;
    Impl& operator=(const Impl&) = delete;
    // Frees in reverse order of creation. The shaper holds its own reference to the face, and
    // FT_Done_FreeType destroys whatever faces the library still has, so the library has to go
    // last.
    ~Impl() {
        if (shaper != nullptr) hb_font_destroy(shaper);
        if (face != nullptr) FT_Done_Face(face);
        if (library != nullptr) FT_Done_FreeType(library);
    }

    bool start_library() {
        if (FT_Init_FreeType(&library) == 0) return true;
        library = nullptr;
        return false;
    }

    // Sizes the face just opened and sets up shaping; false for a face that
    // is not scalable.
    bool finish(int size) {
        if (!FT_IS_SCALABLE(face)) return false;
        // A width of 0 means the same as the height. The size must be set before the HarfBuzz font
        // is made, because that reads its scale from the face at creation.
        if (FT_Set_Pixel_Sizes(face, 0, static_cast<FT_UInt>(size)) != 0) return false;
        shaper = hb_ft_font_create_referenced(face);
        if (shaper == nullptr) return false;
        pixel_size = size;
        return true;
    }
};

namespace {

// The bytes of the font file named by EXIF_BUILT_IN_FONT (DejaVuSans.ttf),
// generated at configure time.
constexpr unsigned char kBuiltInFont[] = {
#include "built_in_font_bytes.inc"
};

// Positions are in 1/64 pixel, relative to the pen at the start of the text;
// y grows downwards.
struct ShapedGlyph {
    std::uint32_t glyph_index = 0;
    std::int64_t x = 0;
    std::int64_t y = 0;
};

struct ShapedText {
    std::vector<ShapedGlyph> glyphs;  // in visual order, left to right
    std::int64_t advance = 0;         // sum of the x advances
};

// Shapes the text as one run whose script and direction HarfBuzz guesses from its content, then
// sums the advances into pen positions. Two glyphs with advances 640 and 700 and no offsets land
// at x 0 and 640, and the whole advance is 1340, or 20.9375 pixels.
ShapedText shape(hb_font_t* font, std::string_view utf8) {
    // HarfBuzz takes the length as an int, where -1 stands for NUL-terminated text, so a size that
    // does not fit must be stopped before the cast.
    if (utf8.size() > static_cast<std::size_t>(std::numeric_limits<int>::max())) {
        throw std::length_error("caption text too long to shape");
    }
    const std::unique_ptr<hb_buffer_t, decltype(&hb_buffer_destroy)> buffer(hb_buffer_create(),
                                                                            &hb_buffer_destroy);
    const int length = static_cast<int>(utf8.size());
    hb_buffer_add_utf8(buffer.get(), utf8.data(), length, 0, length);
    hb_buffer_guess_segment_properties(buffer.get());
    hb_shape(font, buffer.get(), nullptr, 0);
    // The calls above do not report a failed allocation; the buffer remembers it. Without this
    // test a truncated line could be drawn.
    if (!hb_buffer_allocation_successful(buffer.get())) throw std::bad_alloc();

    unsigned int count = 0;
    const hb_glyph_info_t* infos = hb_buffer_get_glyph_infos(buffer.get(), &count);
    const hb_glyph_position_t* positions = hb_buffer_get_glyph_positions(buffer.get(), &count);

    ShapedText shaped;
    shaped.glyphs.reserve(count);
    std::int64_t pen = 0;
    for (unsigned int i = 0; i < count; ++i) {
        // After shaping, `codepoint` holds a glyph index, no longer a character. The offsets move
        // this glyph alone and leave the pen where it is; HarfBuzz's y points up, hence the minus
        // sign.
        shaped.glyphs.push_back({infos[i].codepoint, pen + positions[i].x_offset,
                                 -static_cast<std::int64_t>(positions[i].y_offset)});
        pen += positions[i].x_advance;
    }
    shaped.advance = pen;
    return shaped;
}

struct SplitPosition {
    std::int64_t whole;  // pixels
    FT_Pos fraction;     // 0..63, in 1/64 pixel
};

SplitPosition split(std::int64_t position) {
    // Rounds down, also below zero, so that the fraction stays within 0..63. Position 70 gives 1
    // and 6; position -1 gives -((1 + 63) / 64) = -1 and fraction 63, where plain division would
    // give 0 and -1.
    const std::int64_t whole = position >= 0 ? position / 64 : -((-position + 63) / 64);
    return {whole, static_cast<FT_Pos>(position - whole * 64)};
}

// How far any glyph's ink may reach left and right of its origin, in whole
// pixels, from the font's bounding box (with a pixel to spare).
struct HorizontalReach {
    std::int64_t left;
    std::int64_t right;
};

HorizontalReach horizontal_reach(FT_Face face) {
    // x_scale is a 16.16 factor from font units to 1/64 pixel, hence the two divisions. At 14
    // pixels and 2048 units per em it is 28672, so an xMax of 2048 becomes 14 pixels and a right
    // reach of 15.
    const double scale = static_cast<double>(face->size->metrics.x_scale) / 65536.0 / 64.0;
    return {static_cast<std::int64_t>(std::ceil(-static_cast<double>(face->bbox.xMin) * scale)) + 1,
            static_cast<std::int64_t>(std::ceil(static_cast<double>(face->bbox.xMax) * scale)) + 1};
}

// The glyph just rendered into the face's slot, with its top-left pixel.
GlyphInk copy_ink(const FT_GlyphSlot slot, SplitPosition x, SplitPosition y) {
    const FT_Bitmap& bitmap = slot->bitmap;
    GlyphInk ink;
    ink.left = static_cast<int>(x.whole + slot->bitmap_left);
    ink.top = static_cast<int>(y.whole - slot->bitmap_top);
    ink.width = static_cast<int>(bitmap.width);
    ink.height = static_cast<int>(bitmap.rows);
    ink.coverage.resize(static_cast<std::size_t>(ink.width) * bitmap.rows);
    for (unsigned int row = 0; row < bitmap.rows; ++row) {
        // With a negative pitch the bottom row comes first in memory, so row 0 of a bitmap of
        // three rows is read at 2 * -pitch. Copying just `width` bytes drops any padding.
        const unsigned char* source =
            bitmap.pitch >= 0 ? bitmap.buffer + static_cast<std::ptrdiff_t>(row) * bitmap.pitch
                              : bitmap.buffer + static_cast<std::ptrdiff_t>(bitmap.rows - 1 - row) *
                                                    -bitmap.pitch;
        std::memcpy(ink.coverage.data() + static_cast<std::size_t>(row) * bitmap.width, source,
                    bitmap.width);
    }
    return ink;
}

}  // namespace

std::optional<CaptionFont> CaptionFont::load_file(const std::filesystem::path& path,
                                                  int pixel_size) {
    auto impl = std::make_unique<Impl>();
    if (pixel_size <= 0 || !impl->start_library()) return std::nullopt;
    const std::string name = path.string();
    if (FT_New_Face(impl->library, name.c_str(), 0, &impl->face) != 0) {
        impl->face = nullptr;
        return std::nullopt;
    }
    if (!impl->finish(pixel_size)) return std::nullopt;
    return CaptionFont(std::move(impl));
}

std::optional<CaptionFont> CaptionFont::load_memory(std::span<const unsigned char> data,
                                                    int pixel_size) {
    if (data.size() > static_cast<std::size_t>(std::numeric_limits<FT_Long>::max())) {
        return std::nullopt;
    }
    auto impl = std::make_unique<Impl>();
    if (pixel_size <= 0 || !impl->start_library()) return std::nullopt;
    if (FT_New_Memory_Face(impl->library, data.data(), static_cast<FT_Long>(data.size()), 0,
                           &impl->face) != 0) {
        impl->face = nullptr;
        return std::nullopt;
    }
    if (!impl->finish(pixel_size)) return std::nullopt;
    return CaptionFont(std::move(impl));
}

std::optional<CaptionFont> CaptionFont::load_built_in(int pixel_size) {
    return load_memory(kBuiltInFont, pixel_size);
}

CaptionFont::CaptionFont(std::unique_ptr<Impl> impl) : impl_(std::move(impl)) {}
// Defined here because unique_ptr needs the complete Impl to destroy it. A moved-from font has no
// Impl left and may only be assigned to or destroyed.
CaptionFont::CaptionFont(CaptionFont&&) noexcept = default;
CaptionFont& CaptionFont::operator=(CaptionFont&&) noexcept = default;
CaptionFont::~CaptionFont() = default;

int CaptionFont::pixel_size() const {
    return impl_->pixel_size;
}

// FreeType rounds the scaled ascender up and the descender down to whole
// pixels for scalable fonts.
int CaptionFont::ascender() const {
    return static_cast<int>(impl_->face->size->metrics.ascender / 64);
}

int CaptionFont::descender() const {
    return static_cast<int>(impl_->face->size->metrics.descender / 64);
}

double CaptionFont::advance(std::string_view text) const {
    if (text.empty()) return 0.0;
    return static_cast<double>(shape(impl_->shaper, text).advance) / 64.0;
}

int CaptionFont::ink_bottom(std::string_view text) const {
    // With the baseline at row 0, top + height is the first row below a glyph's ink: top -10 and
    // height 13 give 3. Text without ink gives 0.
    const std::vector<GlyphInk> inks = rasterise(text, 0, 0);
    int bottom = std::numeric_limits<int>::min();
    for (const GlyphInk& ink : inks) bottom = std::max(bottom, ink.top + ink.height);
    return inks.empty() ? 0 : bottom;
}

InkReach CaptionFont::ink_reach() const {
    const FT_Face face = impl_->face;
    const double scale = static_cast<double>(face->size->metrics.y_scale) / 65536.0 / 64.0;
    return {static_cast<int>(std::ceil(static_cast<double>(face->bbox.yMax) * scale)) + 2,
            static_cast<int>(std::ceil(-static_cast<double>(face->bbox.yMin) * scale)) + 2};
}

// Shapes the full text first and drops glyphs afterwards, so the column limit does not change
// where the remaining glyphs stand.
std::vector<GlyphInk> CaptionFont::rasterise(std::string_view text, int pen_x, int baseline,
                                             ColumnRange columns) const {
    const ShapedText shaped = shape(impl_->shaper, text);
    std::vector<GlyphInk> inks;
    const FT_Face face = impl_->face;
    const HorizontalReach reach = horizontal_reach(face);
    for (const ShapedGlyph& glyph : shaped.glyphs) {
        // Division truncates towards zero, which can put a negative x up to a pixel too far right;
        // the spare pixel in HorizontalReach covers that. With columns from 0 and a right reach of
        // 15, a glyph at -16 is skipped and one at -15 is still drawn.
        const std::int64_t origin = pen_x + glyph.x / 64;
        if (origin + reach.right < columns.first || origin - reach.left > columns.last) continue;
        // Unhinted outlines are not fitted to the pixel grid, so the shift by a fraction below
        // keeps its effect; embedded bitmaps could not be shifted that way.
        if (FT_Load_Glyph(face, glyph.glyph_index, FT_LOAD_NO_HINTING | FT_LOAD_NO_BITMAP) != 0) {
            continue;
        }
        if (face->glyph->format != FT_GLYPH_FORMAT_OUTLINE) continue;
        // Pen and glyph are added in 1/64 pixel before the split: pen column 10 and x 670 give
        // 1310, that is column 20 and fraction 30. The whole part places the bitmap, the fraction
        // moves the outline within the pixel grid.
        const SplitPosition x = split(static_cast<std::int64_t>(pen_x) * 64 + glyph.x);
        const SplitPosition y = split(static_cast<std::int64_t>(baseline) * 64 + glyph.y);
        // FreeType's y axis points up, the picture's down.
        FT_Outline_Translate(&face->glyph->outline, x.fraction, -y.fraction);
        if (FT_Render_Glyph(face->glyph, FT_RENDER_MODE_NORMAL) != 0) continue;
        if (face->glyph->bitmap.width == 0 || face->glyph->bitmap.rows == 0) continue;
        // The face has a single slot that the next FT_Load_Glyph overwrites, so the pixels are
        // copied out now.
        inks.push_back(copy_ink(face->glyph, x, y));
    }
    return inks;
}

// --- Which font --------------------------------------------------------------

namespace {

constexpr std::array<std::string_view, 6> kCandidates{
    "georgia.ttf",
    "Georgia.ttf",
    "/System/Library/Fonts/Supplemental/Georgia.ttf",
    "/Library/Fonts/Georgia.ttf",
    "/System/Library/Fonts/Helvetica.ttc",
    "/usr/share/fonts/truetype/dejavu/DejaVuSerif.ttf",
};

using FontFiles = std::vector<std::filesystem::path>;

FontFiles list_installed_fonts() {
    FontFiles files;
    FcConfig* config = FcInitLoadConfigAndFonts();
    if (config == nullptr) return files;
    FcPattern* pattern = FcPatternCreate();
    FcObjectSet* objects = FcObjectSetBuild(FC_FILE, nullptr);
    FcFontSet* fonts = (pattern && objects) ? FcFontList(config, pattern, objects) : nullptr;
    if (fonts != nullptr) {
        for (int i = 0; i < fonts->nfont; ++i) {
            FcChar8* file = nullptr;
            if (FcPatternGetString(fonts->fonts[i], FC_FILE, 0, &file) == FcResultMatch) {
                files.emplace_back(reinterpret_cast<const char*>(file));
            }
        }
        FcFontSetDestroy(fonts);
    }
    if (objects != nullptr) FcObjectSetDestroy(objects);
    if (pattern != nullptr) FcPatternDestroy(pattern);
    FcConfigDestroy(config);
    // Sorted, so that of two files with the same name the same one is found every time.
    std::sort(files.begin(), files.end());
    return files;
}

std::optional<std::filesystem::path> locate(std::string_view candidate) {
    if (candidate.empty()) return std::nullopt;
    const bool bare_file_name = candidate.find_first_of("/\\") == std::string_view::npos;
    if (bare_file_name) return find_installed_font(candidate);
    // A path is passed on without checking that it exists; load_file() turns down a missing one.
    return std::filesystem::path(std::string(candidate));
}

}  // namespace

int caption_font_size(int picture_width) {
    // Whole-number division: 1400 pixels give 20, 4000 give 57, and widths below 1050 stay at 14.
    return std::max(picture_width / 70, 14);
}

std::span<const std::string_view> caption_font_candidates() {
    return kCandidates;
}

std::optional<std::filesystem::path> find_installed_font(std::string_view file_name) {
    // Initialised by the first caller while other threads wait; fonts installed later are not seen
    // until the program restarts.
    static const FontFiles installed = list_installed_fonts();
    for (const auto& file : installed) {
        if (file.filename().string() == file_name) return file;
    }
    return std::nullopt;
}

ChosenFont choose_caption_font(int font_size, std::span<const std::string_view> candidates) {
    for (std::size_t i = 0; i < candidates.size(); ++i) {
        const auto path = locate(candidates[i]);
        if (!path) continue;
        if (auto font = CaptionFont::load_file(*path, font_size)) {
            return {std::move(*font), i};
        }
    }
    auto font = CaptionFont::load_built_in(font_size);
    // font_size has to be positive, since the loaders refuse 0 and below; caption_font_size()
    // gives at least 14.
    if (!font) throw std::runtime_error("the built-in font does not load");
    return {std::move(*font), std::nullopt};
}

}  // namespace render
