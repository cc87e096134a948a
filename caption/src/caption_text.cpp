#include "caption/caption_text.h"

#include <algorithm>
#include <cctype>

#include "base/text.h"

namespace caption {
namespace {

// Only the tail decides about the separator: an empty head with tail "x" gives " - x".
std::string join_if_present(std::string_view head, std::string_view tail) {
    std::string out(head);
    if (!tail.empty()) {
        out += " - ";
        out += tail;
    }
    return out;
}

bool ends_with_ignoring_case(std::string_view text, std::string_view suffix) {
    if (text.size() < suffix.size()) return false;
    // The size check above keeps this start position inside the text.
    return std::equal(suffix.begin(), suffix.end(), text.end() - static_cast<long>(suffix.size()),
                      [](char a, char b) {
                          // tolower is undefined for negative values, which a plain char above 127
                          // can have.
                          return std::tolower(static_cast<unsigned char>(a)) ==
                                 std::tolower(static_cast<unsigned char>(b));
                      });
}

}  // namespace

std::string get_full_text(std::string_view title, std::string_view summary_line) {
    const auto trimmed_title = base::trim_white_space(title);
    const auto trimmed_summary = base::trim_white_space(summary_line);
    if (trimmed_title.empty()) return std::string(trimmed_summary);
    std::string out(trimmed_title);
    out += " - ";
    out += trimmed_summary;
    return out;
}

std::string compose_caption(std::string_view full_text, std::string_view copyright) {
    return join_if_present(full_text, base::trim_white_space(copyright));
}

bool has_jpeg_name(std::string_view path) {
    return ends_with_ignoring_case(path, ".jpg") || ends_with_ignoring_case(path, ".jpeg");
}

std::string captioned_output_path(std::string_view source_path) {
    const auto slash = source_path.find_last_of('/');
    const std::size_t name_start = slash == std::string_view::npos ? 0 : slash + 1;
    const auto name = source_path.substr(name_start);
    std::size_t cut = source_path.size();
    const auto dot = name.find_last_of('.');
    // For "..a.jpg" this compares 2 < 4 and cuts; for ".jpg" 1 < 0 fails. A name of full stops
    // alone yields npos, never below dot.
    if (dot != std::string_view::npos && name.find_first_not_of('.') < dot) {
        cut = name_start + dot;
    }
    std::string out(source_path.substr(0, cut));
    out += "_captioned.jpg";
    return out;
}

}  // namespace caption
