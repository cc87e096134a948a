#pragma once
// Where the lines of a caption stand on a picture: the words wrapped to the
// picture width, each line centred, the lines stacked above the bottom margin.

#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "font_stack.h"
#include "word_wrap.h"

namespace typeset {

struct CaptionLine {
    std::string text;  // may be empty: it draws nothing but takes its place
    double advance = 0;
    int x = 0;  // left end of the ascender line
    int y = 0;  // the ascender line
};

struct CaptionLayout {
    int ascender = 0;
    int line_height = 0;
    std::vector<CaptionLine> lines;  // top to bottom
    // The caption is one paragraph: every line is ordered in its direction.
    TextDirection direction = TextDirection::left_to_right;
};

// Wraps `text` to the picture width less the side margins and stacks the
// lines, each centred, above the bottom margin. Widths are the drawn widths,
// fallback fonts included; the caption font alone decides the ascender and
// the line height. Control characters (line breaks, tabs, ...) count as
// blanks.
CaptionLayout lay_out_caption(const FontStack& fonts, std::string_view text, int picture_width,
                              int picture_height);

}  // namespace typeset
