// Walking the box tree of an ISO base media file within fixed bounds.

#include <array>
#include <string_view>

#include "base/regular_file.h"
#include "box_reading.h"

namespace iso {
namespace {

// Where the child boxes of `box` start within its content, for the boxes
// that hold boxes; nothing for the others.
std::optional<std::uint64_t> children_offset(int descriptor, const Box& box) {
    static constexpr std::array<std::string_view, 13> kPlainContainers = {
        "moov", "trak", "mdia", "minf", "stbl", "dinf", "edts",
        "udta", "mvex", "moof", "traf", "iprp", "ipco"};
    for (std::string_view container : kPlainContainers) {
        if (box.type == container) return 0;
    }
    if (box.type == "meta") return 4;   // version and flags
    if (box.type == "uuid") return 16;  // the extended type
    if (box.type == "iinf" && box.content_size() >= 4) {
        std::array<std::uint8_t, 1> version{};
        if (base::read_at(descriptor, box.content(), version) != 1) {
            throw Unreadable{"read error at byte " + std::to_string(box.content())};
        }
        return version[0] == 0 ? 6 : 8;  // version, flags, entry count of 2 or 4 bytes
    }
    return std::nullopt;
}

class BoxWalk {
  public:
    BoxWalk(int descriptor, std::uint64_t size) : descriptor_(descriptor), size_(size) {}

    std::optional<BoxProblem> problem() {
        try {
            return walk(0, size_, 0);
        } catch (const Unreadable& error) {
            return BoxProblem{false, error.what};
        }
    }

  private:
    // The boxes between `begin` and `end`. At the top level a box that runs
    // past the end is a cut file; inside a box whose content is no boxes
    // after all (a uuid box of other data) the walk of that box just ends.
    std::optional<BoxProblem> walk(std::uint64_t begin, std::uint64_t end, int depth) {
        if (depth > kBoxNestingLimit) {
            return BoxProblem{false,
                              "boxes nested deeper than " + std::to_string(kBoxNestingLimit)};
        }
        for (std::uint64_t position = begin; end - position >= 8;) {
            const std::optional<Box> box = box_in_file(descriptor_, position, end);
            if (!box) {
                if (depth > 0) return std::nullopt;
                return BoxProblem{true, "box at byte " + std::to_string(position) +
                                            " runs past the end of the file"};
            }
            if (++boxes_ > kBoxCountLimit) {
                return BoxProblem{false, "more than " + std::to_string(kBoxCountLimit) + " boxes"};
            }
            if (auto inner = walk_children(*box, depth)) return inner;
            position = box->end();
        }
        return std::nullopt;
    }

    std::optional<BoxProblem> walk_children(const Box& box, int depth) {
        const std::optional<std::uint64_t> offset = children_offset(descriptor_, box);
        if (!offset || *offset > box.content_size()) return std::nullopt;
        return walk(box.content() + *offset, box.end(), depth + 1);
    }

    int descriptor_;
    std::uint64_t size_;
    std::uint64_t boxes_ = 0;
};

}  // namespace

bool is_iso_media(int descriptor) {
    using namespace std::string_view_literals;
    std::array<std::uint8_t, 12> head{};
    if (base::read_at(descriptor, 0, head) < head.size()) return false;
    const std::string_view bytes(reinterpret_cast<const char*>(head.data()), head.size());
    return bytes.substr(4, 4) == "ftyp"sv || bytes == "\0\0\0\x0cJXL \r\n\x87\n"sv;
}

std::optional<BoxProblem> box_structure_problem(int descriptor, std::uint64_t size) {
    return BoxWalk(descriptor, size).problem();
}

}  // namespace iso
