#include "xmp_lens.h"

namespace metadata {

std::string xmp_lens_name(std::string_view packet) {
    constexpr std::string_view open = "<aux:Lens>";
    constexpr std::string_view close = "</aux:Lens>";
    std::size_t line_start = 0;
    while (line_start < packet.size()) {
        std::size_t line_end = packet.find('\n', line_start);
        if (line_end == std::string_view::npos) line_end = packet.size();
        const std::string_view line = packet.substr(line_start, line_end - line_start);
        // A later opening tag on the same line cannot find a closing tag that
        // the first one did not, so only the first opening of a line counts.
        const std::size_t opening = line.find(open);
        if (opening != std::string_view::npos) {
            const std::size_t content = opening + open.size();
            const std::size_t closing = line.find(close, content);
            if (closing != std::string_view::npos) {
                return std::string(line.substr(content, closing - content));
            }
        }
        line_start = line_end + 1;
    }
    return {};
}

}  // namespace metadata
