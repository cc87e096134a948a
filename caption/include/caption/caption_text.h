#pragma once
// The texts the window and the command-line tool build from the summary line:
// the full text (clipboard), the caption (burned into the copy), and the name
// of the captioned copy.

#include <string>
#include <string_view>

namespace caption {

// Title and summary line, each trimmed of white space, joined by " - ";
// the summary line alone when the title is empty.
std::string get_full_text(std::string_view title, std::string_view summary_line);

// The full text, " - " and the trimmed copyright text; the full text alone
// when the copyright text is empty.
std::string compose_caption(std::string_view full_text, std::string_view copyright);

// Whether a path may be offered for captioning: it ends in ".jpg" or ".jpeg",
// in any letter case. Only the name is looked at.
bool has_jpeg_name(std::string_view path);

// The source path without its extension, followed by "_captioned.jpg".
// The extension starts at the last full stop of the last path component,
// unless only full stops stand before it there (".jpg" keeps its whole name).
std::string captioned_output_path(std::string_view source_path);

}  // namespace caption
