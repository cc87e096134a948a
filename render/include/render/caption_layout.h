#pragma once
// Where the lines of a caption stand on a picture.

#include <string>
#include <string_view>
#include <vector>

#include "render/caption_font.h"

namespace render {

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
};

// Wraps `text` to the picture width less the side margins and stacks the
// lines, each centred, above the bottom margin. Control characters (line
// breaks, tabs, ...) count as blanks.
CaptionLayout lay_out_caption(const CaptionFont& font, std::string_view text, int picture_width,
                              int picture_height);

}  // namespace render
