// Loading a font, shaping with HarfBuzz, rasterising with FreeType.

#include "caption_font.h"

#include <ft2build.h>
#include FT_FREETYPE_H
#include FT_BITMAP_H
#include FT_OUTLINE_H
#include <hb-ft.h>
#include <hb.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <new>
#include <stdexcept>
#include <string>

namespace typeset {

// --- The font ----------------------------------------------------------------

namespace {

// How far any glyph's ink may reach from its origin, in whole pixels, with
// a pixel or two to spare.
struct Reach {
    // Distances are held as positive numbers on both sides: glyph_ink subtracts `left` from the
    // origin's column and adds `right` to it.
    std::int64_t left = 0;
    std::int64_t right = 0;
    int above = 0;
    int below = 0;
};

std::int64_t ceil_pixels(double value) {
    return static_cast<std::int64_t>(std::ceil(value));
}

}  // namespace

// Owns the FreeType library, the face and the HarfBuzz font of one CaptionFont. The order is
// fixed: start_library, then a load function opens `face`, then finish or finish_fixed sizes it
// and creates `shaper`. A load that stops half-way leaves the remaining pointers null, and the
// destructor releases what was made.
struct CaptionFont::Impl {
    FT_Library library = nullptr;
    FT_Face face = nullptr;
    hb_font_t* shaper = nullptr;
    int pixel_size = 0;
    FT_Int32 load_flags = FT_LOAD_DEFAULT;
    // A font of fixed sizes draws its strike scaled by this to the em.
    bool fixed_size = false;
    // Target em over strike em. It is used only when `fixed_size` is set, and glyph_ink then
    // applies it to the bitmap's size and its offsets alike.
    double strike_scale = 1.0;
    Reach reach;

    Impl() = default;
    Impl(const Impl&) = delete;
    Impl& operator=(const Impl&) = delete;
    // Released in reverse order of creation. The shaper holds a reference to the face, and closing
    // the library destroys the faces that still belong to it, so the library has to go last.
    ~Impl() {
        if (shaper != nullptr) hb_font_destroy(shaper);
        if (face != nullptr) FT_Done_Face(face);
        if (library != nullptr) FT_Done_FreeType(library);
    }

    // On failure the pointer is put back to null, so that the destructor does not close a library
    // that was not opened.
    bool start_library() {
        if (FT_Init_FreeType(&library) == 0) return true;
        library = nullptr;
        return false;
    }

    // Sizes the scalable face just opened and sets up shaping with the
    // hinted advances; false for a face that is not scalable.
    bool finish(int size) {
        if (!FT_IS_SCALABLE(face)) return false;
        // A width of 0 tells FreeType to use the height for both. The size must be set before the
        // shaper is created, because hb-ft takes its scale from the face's current size.
        if (FT_Set_Pixel_Sizes(face, 0, static_cast<FT_UInt>(size)) != 0) return false;
        // Takes its own reference to the face, which hb_font_destroy gives back.
        shaper = hb_ft_font_create_referenced(face);
        if (shaper == nullptr) return false;
        // hb-ft loads glyphs unhinted unless told otherwise. With the default flags the advances
        // agree with the hinted outlines that glyph_ink draws.
        hb_ft_font_set_load_flags(shaper, FT_LOAD_DEFAULT);
        if (FT_HAS_COLOR(face)) load_flags |= FT_LOAD_COLOR;
        pixel_size = size;
        const FT_Size_Metrics& metrics = face->size->metrics;
        // FreeType's scale is a 16.16 factor from font units to 1/64 pixel; the two divisions turn
        // it into whole pixels per font unit. At 32 pixels and 2048 units to the em the factor is
        // 65536, which gives 1/64 pixel per unit, so 2048 units come to 32 pixels.
        const double x_scale = static_cast<double>(metrics.x_scale) / 65536.0 / 64.0;
        const double y_scale = static_cast<double>(metrics.y_scale) / 65536.0 / 64.0;
        // xMin is negative when ink lies left of the origin, hence the sign change. With xMin =
        // -200 and 1/64 pixel per unit that is 3.125, rounded up to 4, plus 1 to spare: 5.
        reach.left = ceil_pixels(-static_cast<double>(face->bbox.xMin) * x_scale) + 1;
        // glyph_ink tests against the whole-pixel part of the origin. The fraction it drops there
        // can move the ink up to 63/64 pixel further right, which the spare pixel takes in.
        reach.right = ceil_pixels(static_cast<double>(face->bbox.xMax) * x_scale) + 1;
        // The font's y axis points up, so yMax bounds the ink above the baseline and the negated
        // yMin the ink below it.
        reach.above =
            static_cast<int>(ceil_pixels(static_cast<double>(face->bbox.yMax) * y_scale)) + 2;
        reach.below =
            static_cast<int>(ceil_pixels(-static_cast<double>(face->bbox.yMin) * y_scale)) + 2;
        return true;
    }

    // Selects the strike of a colour font of fixed sizes that is nearest at
    // or above `size` (else the largest); HarfBuzz positions at `size` from
    // the font's own metrics.
    bool finish_fixed(int size) {
        // Fixed sizes are taken only together with colour glyphs; a plain bitmap font is refused
        // here and load_fallback returns nullopt.
        if (!FT_HAS_FIXED_SIZES(face) || !FT_HAS_COLOR(face) || face->num_fixed_sizes <= 0) {
            return false;
        }
        // y_ppem counts in 1/64 pixel, so the wanted size is brought to the same unit before the
        // comparison.
        const FT_Pos wanted = static_cast<FT_Pos>(size) * 64;
        int chosen = 0;
        for (int i = 1; i < face->num_fixed_sizes; ++i) {
            const FT_Pos best = face->available_sizes[chosen].y_ppem;
            const FT_Pos candidate = face->available_sizes[i].y_ppem;
            // While the best strike is too small, a larger one replaces it; once it is large
            // enough, only a smaller one that still reaches the wanted size does. For 40 pixels
            // and strikes of 20, 32, 64 and 128 the choice goes 20, 32, 64 and stays there. Of
            // equal strikes the first is kept.
            const bool closer =
                best < wanted ? candidate > best : candidate >= wanted && candidate < best;
            if (closer) chosen = i;
        }
        if (FT_Select_Size(face, chosen) != 0) return false;
        const FT_Bitmap_Size& strike = face->available_sizes[chosen];
        // The strike's em is the divisor of the scale below, so it has to be positive.
        if (strike.y_ppem <= 0) return false;
        hb_face_t* shaping_face = hb_ft_face_create_referenced(face);
        shaper = hb_font_create(shaping_face);
        // The HarfBuzz font keeps its own reference to the face, so the local one can be dropped
        // at once.
        hb_face_destroy(shaping_face);
        if (shaper == nullptr) return false;
        // One em becomes `size` * 64 units, so positions come out in 1/64 pixel at the target
        // size, as they do for scalable fonts. They need no strike_scale; only the bitmaps do.
        hb_font_set_scale(shaper, size * 64, size * 64);
        load_flags = FT_LOAD_DEFAULT | FT_LOAD_COLOR;
        fixed_size = true;
        pixel_size = size;
        // Both values are in 1/64 pixel. A 128-pixel strike drawn at 32 pixels gives 2048 / 8192 =
        // 0.25.
        strike_scale = static_cast<double>(wanted) / static_cast<double>(strike.y_ppem);
        // The largest of the strike's width, height and em serves as the reach in all four
        // directions. Width and height are whole pixels while y_ppem is in 1/64 pixel, hence the
        // division. A strike 136 wide and 128 high with a 128-pixel em, scaled by 0.25, gives 34,
        // and a reach of 36.
        const double extent =
            std::max({static_cast<double>(strike.width), static_cast<double>(strike.height),
                      static_cast<double>(strike.y_ppem) / 64.0}) *
            strike_scale;
        reach.left = reach.right = ceil_pixels(extent) + 2;
        reach.above = reach.below = static_cast<int>(ceil_pixels(extent)) + 2;
        return true;
    }
};

namespace {

// The bytes of the font file named by EXIF_BUILT_IN_FONT (DejaVuSans.ttf),
// generated at configure time.
constexpr unsigned char kBuiltInFont[] = {
#include "built_in_font_bytes.inc"
};

// Shapes bytes [begin, end) of `utf8`; without a style HarfBuzz guesses the
// script and direction.
ShapedRun shape(hb_font_t* font, std::string_view utf8, std::size_t begin, std::size_t end,
                const std::optional<RunStyle>& style) {
    // HarfBuzz takes lengths as int, so a longer text would be cut or turn negative in the casts
    // below.
    if (utf8.size() > static_cast<std::size_t>(std::numeric_limits<int>::max())) {
        throw std::length_error("caption text too long to shape");
    }
    // Held by a smart pointer so that the buffer is also freed when the code below throws.
    const std::unique_ptr<hb_buffer_t, decltype(&hb_buffer_destroy)> buffer(hb_buffer_create(),
                                                                            &hb_buffer_destroy);
    // The whole text goes in, with the run as an offset and a length; that is what gives HarfBuzz
    // the context and makes clusters count from the start of `utf8`. Callers must keep begin <=
    // end <= utf8.size().
    hb_buffer_add_utf8(buffer.get(), utf8.data(), static_cast<int>(utf8.size()),
                       static_cast<unsigned int>(begin), static_cast<int>(end - begin));
    if (style) {
        hb_buffer_set_direction(buffer.get(),
                                style->right_to_left ? HB_DIRECTION_RTL : HB_DIRECTION_LTR);
        hb_buffer_set_script(buffer.get(), static_cast<hb_script_t>(style->script));
        // Setting the direction and script does not set a language, so the default one is given
        // here; the guess in the other branch fills it in by itself.
        hb_buffer_set_language(buffer.get(), hb_language_get_default());
    } else {
        hb_buffer_guess_segment_properties(buffer.get());
    }
    hb_shape(font, buffer.get(), nullptr, 0);
    // HarfBuzz does not report lack of memory from hb_shape itself but marks the buffer, so this
    // has to be asked before the glyphs are read.
    if (!hb_buffer_allocation_successful(buffer.get())) throw std::bad_alloc();

    unsigned int count = 0;
    const hb_glyph_info_t* infos = hb_buffer_get_glyph_infos(buffer.get(), &count);
    const hb_glyph_position_t* positions = hb_buffer_get_glyph_positions(buffer.get(), &count);

    ShapedRun shaped;
    shaped.glyphs.reserve(count);
    std::int64_t pen = 0;
    for (unsigned int i = 0; i < count; ++i) {
        // After shaping, `codepoint` holds the glyph's index in the font and no longer a
        // character. Offsets move only this glyph and leave the pen alone; y changes sign because
        // HarfBuzz counts upwards.
        shaped.glyphs.push_back({infos[i].codepoint, infos[i].cluster, pen + positions[i].x_offset,
                                 -static_cast<std::int64_t>(positions[i].y_offset)});
        // With advances of 640 and 512 the glyphs start at 0 and 640 and the run ends at 1152,
        // which is 18 pixels. Only x advances count, since runs are horizontal.
        pen += positions[i].x_advance;
    }
    shaped.advance = pen;
    return shaped;
}

struct SplitPosition {
    std::int64_t whole;  // pixels
    FT_Pos fraction;     // 0..63, in 1/64 pixel
};

// Rounds down for negative positions too, so the fraction stays within 0..63. 70 gives 1 and 6;
// -70 gives -2 and 58, where plain division would give -1 and -6.
SplitPosition split(std::int64_t position) {
    const std::int64_t whole = position >= 0 ? position / 64 : -((-position + 63) / 64);
    return {whole, static_cast<FT_Pos>(position - whole * 64)};
}

// A bitmap as FreeType left it in the glyph slot, top row first.
struct Image {
    int width = 0;
    int height = 0;
    std::vector<std::uint8_t> coverage;  // width * height
    std::vector<std::uint8_t> colour;    // empty, or premultiplied RGBA
};

// A negative pitch means that the buffer starts with the bottom row. With 3 rows and a pitch of
// -8, row 0 is found at byte 16 and row 2 at byte 0.
const unsigned char* bitmap_row(const FT_Bitmap& bitmap, unsigned int row) {
    return bitmap.pitch >= 0
               ? bitmap.buffer + static_cast<std::ptrdiff_t>(row) * bitmap.pitch
               : bitmap.buffer + static_cast<std::ptrdiff_t>(bitmap.rows - 1 - row) * -bitmap.pitch;
}

// Copies the pixels out, because the slot's bitmap lasts only until the next glyph is loaded into
// the face. Pixel modes not handled here give nullopt, and glyph_ink then leaves the glyph out.
std::optional<Image> read_bitmap(FT_Library library, const FT_Bitmap& bitmap) {
    Image image;
    image.width = static_cast<int>(bitmap.width);
    image.height = static_cast<int>(bitmap.rows);
    const std::size_t pixels = static_cast<std::size_t>(bitmap.width) * bitmap.rows;
    image.coverage.resize(pixels);
    switch (bitmap.pixel_mode) {
        case FT_PIXEL_MODE_GRAY:
            for (unsigned int row = 0; row < bitmap.rows; ++row) {
                // Copied row by row because the pitch may be larger than the width.
                std::memcpy(image.coverage.data() + static_cast<std::size_t>(row) * bitmap.width,
                            bitmap_row(bitmap, row), bitmap.width);
            }
            return image;
        case FT_PIXEL_MODE_BGRA:
            image.colour.resize(4 * pixels);
            for (unsigned int row = 0; row < bitmap.rows; ++row) {
                const unsigned char* source = bitmap_row(bitmap, row);
                for (unsigned int column = 0; column < bitmap.width; ++column) {
                    const std::size_t i = static_cast<std::size_t>(row) * bitmap.width + column;
                    const unsigned char* bgra = source + 4 * column;
                    // FreeType stores blue first with colours already multiplied by alpha, so only
                    // the order of the bytes changes.
                    image.colour[4 * i] = bgra[2];
                    image.colour[4 * i + 1] = bgra[1];
                    image.colour[4 * i + 2] = bgra[0];
                    image.colour[4 * i + 3] = bgra[3];
                    image.coverage[i] = bgra[3];
                }
            }
            return image;
        case FT_PIXEL_MODE_MONO:
        case FT_PIXEL_MODE_GRAY2:
        case FT_PIXEL_MODE_GRAY4: {
            // Embedded bitmaps of a few levels, spread to 0..255.
            FT_Bitmap grey;
            FT_Bitmap_Init(&grey);
            // The sizes are compared because the loop below runs over the converted bitmap but
            // writes into storage sized for the original one. More than one grey level is required
            // so that `top` is not 0 when it divides.
            const bool converted = FT_Bitmap_Convert(library, &bitmap, &grey, 1) == 0 &&
                                   grey.num_grays > 1 && grey.width == bitmap.width &&
                                   grey.rows == bitmap.rows;
            if (converted) {
                const unsigned top = static_cast<unsigned>(grey.num_grays - 1);
                for (unsigned int row = 0; row < grey.rows; ++row) {
                    const unsigned char* source = bitmap_row(grey, row);
                    for (unsigned int column = 0; column < grey.width; ++column) {
                        // Level v of 0..top becomes v * 255 / top: of four levels, 2 becomes 170
                        // and 3 becomes 255. The minimum keeps the result within a byte.
                        image.coverage[static_cast<std::size_t>(row) * grey.width + column] =
                            static_cast<std::uint8_t>(
                                std::min(source[column], static_cast<unsigned char>(top)) * 255u /
                                top);
                    }
                }
            }
            // Reached whether or not the conversion worked, so the temporary bitmap is freed
            // before either return.
            FT_Bitmap_Done(library, &grey);
            if (!converted) return std::nullopt;
            return image;
        }
        default:
            return std::nullopt;
    }
}

// Which source pixels make up each target pixel along one axis, weighted by
// how much of the target pixel they cover.
struct Tap {
    int source;
    double weight;
};

// Each target pixel spans source / target source pixels, and its weights add up to 1 apart from
// rounding. From 5 to 2 the span is 2.5: target 0 takes sources 0 and 1 at 0.4 each and source 2
// at 0.2; target 1 takes the other half of source 2 at 0.2 and sources 3 and 4 at 0.4. `target`
// must be positive.
std::vector<std::vector<Tap>> area_taps(int source, int target) {
    std::vector<std::vector<Tap>> taps(static_cast<std::size_t>(target));
    const double step = static_cast<double>(source) / static_cast<double>(target);
    for (int t = 0; t < target; ++t) {
        const double begin = t * step;
        const double end = (t + 1) * step;
        // The test against `source` stops a last span that rounding has pushed just past the edge
        // from naming a pixel that does not exist.
        for (int s = static_cast<int>(begin); s < source && s < end; ++s) {
            const double overlap = std::min(end, s + 1.0) - std::max(begin, static_cast<double>(s));
            if (overlap > 0) taps[static_cast<std::size_t>(t)].push_back({s, overlap / step});
        }
    }
    return taps;
}

// Rounds before clamping, since weighted sums can end a hair outside 0..255.
std::uint8_t to_byte(double value) {
    return static_cast<std::uint8_t>(std::clamp(std::lround(value), 0L, 255L));
}

// The pixels of `source` (`source_width` wide, `channels` bytes a pixel)
// resampled across to `columns.size()` columns, row by row, as sums.
std::vector<double> resample_columns(const std::vector<std::uint8_t>& source, int source_width,
                                     int rows, std::size_t channels,
                                     const std::vector<std::vector<Tap>>& columns) {
    const std::size_t width = columns.size();
    // The sums start at zero and stay unrounded, so that rounding happens once, after the rows are
    // combined too.
    std::vector<double> across(static_cast<std::size_t>(rows) * width * channels);
    for (std::size_t y = 0; y < static_cast<std::size_t>(rows); ++y) {
        for (std::size_t x = 0; x < width; ++x) {
            double* target = &across[(y * width + x) * channels];
            for (const Tap& tap : columns[x]) {
                const std::uint8_t* pixel = &source[(y * static_cast<std::size_t>(source_width) +
                                                     static_cast<std::size_t>(tap.source)) *
                                                    channels];
                for (std::size_t c = 0; c < channels; ++c) target[c] += pixel[c] * tap.weight;
            }
        }
    }
    return across;
}

// Pixel (x, y) of the resampled image from the rows of `across` that
// `taps` name.
void resample_pixel(const std::vector<double>& across, const std::vector<Tap>& taps, std::size_t x,
                    std::size_t y, std::vector<double>& sum, Image& scaled) {
    // `scaled` must already have its width and its buffers. The length of `sum` tells the number
    // of channels: 4 for colour, 1 for coverage alone.
    const std::size_t width = static_cast<std::size_t>(scaled.width);
    const std::size_t channels = sum.size();
    // The caller passes the same scratch vector for every pixel, so the sums of the previous one
    // have to be cleared.
    std::fill(sum.begin(), sum.end(), 0.0);
    for (const Tap& tap : taps) {
        const double* pixel =
            &across[(static_cast<std::size_t>(tap.source) * width + x) * channels];
        for (std::size_t c = 0; c < channels; ++c) sum[c] += pixel[c] * tap.weight;
    }
    const std::size_t i = y * width + x;
    if (channels == 4) {
        for (std::size_t c = 0; c < 4; ++c) scaled.colour[4 * i + c] = to_byte(sum[c]);
        // Taken from the rounded alpha, so coverage and alpha stay equal byte for byte.
        scaled.coverage[i] = scaled.colour[4 * i + 3];
    } else {
        scaled.coverage[i] = to_byte(sum[0]);
    }
}

// `image` resampled to `width` x `height` by area; premultiplied colours
// average correctly. Columns first, then rows.
Image resample(const Image& image, int width, int height) {
    // After the columns pass `across` has the new width but still the old number of rows, which is
    // why these taps index rows of the original image.
    const auto rows = area_taps(image.height, height);
    const bool colour = !image.colour.empty();
    const std::size_t channels = colour ? 4 : 1;
    const std::vector<double> across =
        resample_columns(colour ? image.colour : image.coverage, image.width, image.height,
                         channels, area_taps(image.width, width));
    Image scaled;
    scaled.width = width;
    scaled.height = height;
    const std::size_t pixels = static_cast<std::size_t>(width) * static_cast<std::size_t>(height);
    scaled.coverage.resize(pixels);
    // Left empty for an image without colours, since an empty vector is what marks a glyph as
    // drawn in white.
    if (colour) scaled.colour.resize(4 * pixels);
    std::vector<double> sum(channels);
    for (std::size_t y = 0; y < static_cast<std::size_t>(height); ++y)
        for (std::size_t x = 0; x < static_cast<std::size_t>(width); ++x)
            resample_pixel(across, rows[y], x, y, sum, scaled);
    return scaled;
}

GlyphInk place(Image image, std::int64_t left, std::int64_t top) {
    GlyphInk ink;
    ink.left = static_cast<int>(left);
    ink.top = static_cast<int>(top);
    ink.width = image.width;
    ink.height = image.height;
    ink.coverage = std::move(image.coverage);
    ink.colour = std::move(image.colour);
    return ink;
}

}  // namespace

std::optional<CaptionFont> CaptionFont::load_file(const std::filesystem::path& path,
                                                  int pixel_size) {
    auto impl = std::make_unique<Impl>();
    if (pixel_size <= 0 || !impl->start_library()) return std::nullopt;
    const std::string name = path.string();
    if (FT_New_Face(impl->library, name.c_str(), 0, &impl->face) != 0) {
        // Nulled so that the destructor does not release a face that failed to open.
        impl->face = nullptr;
        return std::nullopt;
    }
    if (!impl->finish(pixel_size)) return std::nullopt;
    return CaptionFont(std::move(impl));
}

std::optional<CaptionFont> CaptionFont::load_memory(std::span<const unsigned char> data,
                                                    int pixel_size) {
    // FreeType takes the size as FT_Long, which is narrower than size_t on some platforms; checked
    // before the cast below.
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
    // The built-in bytes have static storage, so they outlive any font made from them.
    return load_memory(kBuiltInFont, pixel_size);
}

std::optional<CaptionFont> CaptionFont::load_fallback(const std::filesystem::path& path, int index,
                                                      int pixel_size) {
    auto impl = std::make_unique<Impl>();
    // FreeType reads a negative index as a request to examine the file rather than open a face, so
    // it is refused first.
    if (pixel_size <= 0 || index < 0 || !impl->start_library()) return std::nullopt;
    const std::string name = path.string();
    if (FT_New_Face(impl->library, name.c_str(), index, &impl->face) != 0) {
        impl->face = nullptr;
        return std::nullopt;
    }
    // The only way into finish_fixed; the other loaders go straight to finish and so refuse fonts
    // of fixed sizes.
    const bool ready =
        FT_IS_SCALABLE(impl->face) ? impl->finish(pixel_size) : impl->finish_fixed(pixel_size);
    if (!ready) return std::nullopt;
    return CaptionFont(std::move(impl));
}

// The special members are defined here, where Impl is complete, as unique_ptr needs that to delete
// it. A moved-from font has a null impl_ and may only be assigned to or destroyed.
CaptionFont::CaptionFont(std::unique_ptr<Impl> impl) : impl_(std::move(impl)) {}
CaptionFont::CaptionFont(CaptionFont&&) noexcept = default;
CaptionFont& CaptionFont::operator=(CaptionFont&&) noexcept = default;
CaptionFont::~CaptionFont() = default;

int CaptionFont::pixel_size() const {
    return impl_->pixel_size;
}

std::string CaptionFont::family_name() const {
    const char* name = impl_->face->family_name;
    return name != nullptr ? name : "";
}

bool CaptionFont::has_glyph(char32_t code_point) const {
    // FreeType returns index 0, the missing-glyph shape, for a character that the font does not
    // map.
    return FT_Get_Char_Index(impl_->face, code_point) != 0;
}

bool CaptionFont::has_colour() const {
    return FT_HAS_COLOR(impl_->face);
}

// FreeType rounds the scaled ascender up and the descender down to whole
// pixels for scalable fonts.
int CaptionFont::ascender() const {
    return static_cast<int>(impl_->face->size->metrics.ascender / 64);
}

double CaptionFont::advance(std::string_view text) const {
    if (text.empty()) return 0.0;
    return static_cast<double>(shape(impl_->shaper, text, 0, text.size(), std::nullopt).advance) /
           64.0;
}

int CaptionFont::ink_bottom(std::string_view text) const {
    const ShapedRun shaped = shape(impl_->shaper, text, 0, text.size(), std::nullopt);
    std::optional<int> bottom;
    for (const ShapedGlyph& glyph : shaped.glyphs) {
        // Placed with the baseline at row 0, so the rows come out relative to the baseline. No
        // column range is given, so no glyph is skipped for lying far to the side.
        const auto ink = glyph_ink(glyph.index, glyph.x, glyph.y);
        // The first ink sets the value even when it is negative; starting from 0 would hide text
        // that ends above the baseline. Ink with top -10 and height 12 has its lower edge at 2,
        // one past its last row.
        if (ink) bottom = std::max(bottom.value_or(ink->top + ink->height), ink->top + ink->height);
    }
    return bottom.value_or(0);
}

InkReach CaptionFont::ink_reach() const {
    return {impl_->reach.above, impl_->reach.below};
}

ShapedRun CaptionFont::shape_run(std::string_view text, std::size_t begin, std::size_t end,
                                 const std::optional<RunStyle>& style) const {
    return shape(impl_->shaper, text, begin, end, style);
}

// Tests the reach, loads the glyph, renders an outline into the slot, copies the bitmap and places
// it. Although const, it writes to the face's single glyph slot, so one font must not be used by
// two threads at once.
std::optional<GlyphInk> CaptionFont::glyph_ink(std::uint32_t glyph, std::int64_t x, std::int64_t y,
                                               ColumnRange columns) const {
    const Impl& font = *impl_;
    const SplitPosition column = split(x);
    const SplitPosition row = split(y);
    // Compared before loading, so glyphs out of range cost no rasterising. An origin at column -50
    // with a right reach of 40 ends at -10 and is dropped when `first` is 0.
    if (column.whole + font.reach.right < columns.first ||
        column.whole - font.reach.left > columns.last) {
        return std::nullopt;
    }
    const FT_Face face = font.face;
    if (FT_Load_Glyph(face, glyph, font.load_flags) != 0) return std::nullopt;
    const FT_GlyphSlot slot = face->glyph;
    if (slot->format == FT_GLYPH_FORMAT_OUTLINE) {
        // FreeType's y axis points up, the picture's down. Colour layers are
        // drawn whole-pixel aligned: they are loaded afresh when rendered.
        if ((font.load_flags & FT_LOAD_COLOR) == 0) {
            // The fraction goes into the outline before rendering, so that the antialiasing shows
            // the position within the pixel; the whole part is added when the image is placed.
            // Shifting after rendering could move whole pixels only.
            FT_Outline_Translate(&slot->outline, column.fraction, -row.fraction);
        }
        if (FT_Render_Glyph(slot, FT_RENDER_MODE_NORMAL) != 0) return std::nullopt;
    }
    if (slot->format != FT_GLYPH_FORMAT_BITMAP) return std::nullopt;
    // A space, for example, loads without error but has no pixels.
    if (slot->bitmap.width == 0 || slot->bitmap.rows == 0) return std::nullopt;
    auto image = read_bitmap(font.library, slot->bitmap);
    if (!image) return std::nullopt;
    if (!font.fixed_size) {
        // bitmap_top is the height of the top row above the baseline, so it is subtracted to get a
        // row that counts downwards.
        return place(std::move(*image), column.whole + slot->bitmap_left,
                     row.whole - slot->bitmap_top);
    }
    // A strike of a fixed-size font, scaled to the em from the exact origin.
    const double scale = font.strike_scale;
    // At least one pixel each way, so that a small glyph does not vanish and area_taps is not
    // asked for zero columns.
    const int width = std::max(1, static_cast<int>(std::lround(image->width * scale)));
    const int height = std::max(1, static_cast<int>(std::lround(image->height * scale)));
    const double origin_x = static_cast<double>(x) / 64.0;
    const double origin_y = static_cast<double>(y) / 64.0;
    // Origin and scaled offset are added first and rounded once. With x = 100, a left offset of 10
    // and a scale of 0.25 that is floor(1.5625 + 2.5 + 0.5) = 4. Using floor with 0.5 sends halves
    // the same way on both sides of zero, so -2.5 becomes -2.
    return place(resample(*image, width, height),
                 static_cast<std::int64_t>(std::floor(origin_x + slot->bitmap_left * scale + 0.5)),
                 static_cast<std::int64_t>(std::floor(origin_y - slot->bitmap_top * scale + 0.5)));
}

}  // namespace typeset
