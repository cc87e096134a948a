/*
 * Turns one line of UTF-8 into glyph indices with positions: HarfBuzz shapes the text in a
 * temporary buffer, and a pen that sums the advances places each glyph and ends as the advance of
 * the whole line.
 */
#include "text_shaping.h"

#include <limits>
#include <memory>
#include <stdexcept>

namespace render {

ShapedText shape_text(hb_font_t* font, std::string_view utf8) {
    // HarfBuzz takes lengths as int, so a longer text would not survive the cast below.
    if (utf8.size() > static_cast<std::size_t>(std::numeric_limits<int>::max())) {
        throw std::length_error("caption text too long to shape");
    }
    const std::unique_ptr<hb_buffer_t, decltype(&hb_buffer_destroy)> buffer(hb_buffer_create(),
                                                                            &hb_buffer_destroy);
    const int length = static_cast<int>(utf8.size());
    hb_buffer_add_utf8(buffer.get(), utf8.data(), length, 0, length);
    hb_buffer_guess_segment_properties(buffer.get());
    hb_shape(font, buffer.get(), nullptr, 0);
    // HarfBuzz reports a failed allocation through this flag, so without the check a text could
    // come back incomplete.
    if (!hb_buffer_allocation_successful(buffer.get())) throw std::bad_alloc();

    unsigned int count = 0;
    const hb_glyph_info_t* infos = hb_buffer_get_glyph_infos(buffer.get(), &count);
    const hb_glyph_position_t* positions = hb_buffer_get_glyph_positions(buffer.get(), &count);

    ShapedText shaped;
    shaped.glyphs.reserve(count);
    std::int64_t pen = 0;
    for (unsigned int i = 0; i < count; ++i) {
        // The offsets shift this glyph without moving the pen. HarfBuzz counts y upwards, hence
        // the minus.
        shaped.glyphs.push_back({infos[i].codepoint, pen + positions[i].x_offset,
                                 -static_cast<std::int64_t>(positions[i].y_offset)});
        pen += positions[i].x_advance;
    }
    shaped.advance = pen;
    return shaped;
}

}  // namespace render
