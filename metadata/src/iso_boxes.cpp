// Walking the box tree of an ISO base media file within fixed bounds.

#include "iso_boxes.h"

#include <unistd.h>

#include <array>
#include <cerrno>
#include <string_view>

namespace metadata {
namespace {

std::uint32_t big_endian_32(const std::uint8_t* bytes) {
    return std::uint32_t{bytes[0]} << 24 | std::uint32_t{bytes[1]} << 16 |
           std::uint32_t{bytes[2]} << 8 | bytes[3];
}

std::uint64_t big_endian_64(const std::uint8_t* bytes) {
    return std::uint64_t{big_endian_32(bytes)} << 32 | big_endian_32(bytes + 4);
}

struct ReadError {};

class BoxWalk {
  public:
    BoxWalk(int descriptor, std::uint64_t size) : descriptor_(descriptor), size_(size) {}

    std::optional<std::string> problem() {
        try {
            return walk(0, size_, 0);
        } catch (const ReadError&) {
            return "read error at byte " + std::to_string(failed_at_);
        }
    }

  private:
    // Reads `count` bytes at `offset`, all of them or throws ReadError.
    void read_at(std::uint64_t offset, std::uint8_t* bytes, std::size_t count) {
        while (count > 0) {
            const ssize_t got = ::pread(descriptor_, bytes, count, static_cast<off_t>(offset));
            if (got < 0 && errno == EINTR) continue;
            if (got <= 0) {
                failed_at_ = offset;
                throw ReadError();
            }
            bytes += got;
            offset += static_cast<std::uint64_t>(got);
            count -= static_cast<std::size_t>(got);
        }
    }

    // Where the child boxes of a box of `type` start within its content, for
    // the boxes that hold boxes; nothing for the others.
    std::optional<std::uint64_t> children_offset(std::string_view type, std::uint64_t content,
                                                 std::uint64_t content_size) {
        static constexpr std::array<std::string_view, 13> kPlainContainers = {
            "moov", "trak", "mdia", "minf", "stbl", "dinf", "edts",
            "udta", "mvex", "moof", "traf", "iprp", "ipco"};
        for (std::string_view container : kPlainContainers) {
            if (type == container) return 0;
        }
        if (type == "meta") return 4;   // version and flags
        if (type == "uuid") return 16;  // the extended type
        if (type == "iinf" && content_size >= 4) {
            std::uint8_t version = 0;
            read_at(content, &version, 1);
            return version == 0 ? 6 : 8;  // version, flags, entry count of 2 or 4 bytes
        }
        return std::nullopt;
    }

    // The boxes between `begin` and `end`. At the top level a box that runs
    // past the end is a cut file; inside a box whose content is no boxes
    // after all (a uuid box of other data) the walk of that box just ends.
    std::optional<std::string> walk(std::uint64_t begin, std::uint64_t end, int depth) {
        if (depth > kBoxNestingLimit) {
            return "boxes nested deeper than " + std::to_string(kBoxNestingLimit);
        }
        std::uint64_t position = begin;
        while (end - position >= 8) {
            std::array<std::uint8_t, 16> header{};
            read_at(position, header.data(), 8);
            std::uint64_t size = big_endian_32(header.data());
            std::uint64_t header_size = 8;
            if (size == 1) {
                if (end - position < 16) break;
                read_at(position + 8, header.data() + 8, 8);
                size = big_endian_64(header.data() + 8);
                header_size = 16;
            } else if (size == 0) {
                size = end - position;  // up to the end
            }
            const std::string_view type(reinterpret_cast<const char*>(header.data() + 4), 4);
            if (size < header_size || size > end - position) {
                if (depth > 0) return std::nullopt;
                return "box '" + std::string(type) + "' at byte " + std::to_string(position) +
                       " runs past the end of the file";
            }
            if (++boxes_ > kBoxCountLimit) {
                return "more than " + std::to_string(kBoxCountLimit) + " boxes";
            }
            const std::uint64_t content = position + header_size;
            const std::uint64_t content_size = size - header_size;
            if (const auto offset = children_offset(type, content, content_size);
                offset && *offset <= content_size) {
                if (auto problem = walk(content + *offset, position + size, depth + 1)) {
                    return problem;
                }
            }
            position += size;
        }
        return std::nullopt;
    }

    int descriptor_;
    std::uint64_t size_;
    std::uint64_t boxes_ = 0;
    std::uint64_t failed_at_ = 0;
};

}  // namespace

bool is_iso_media(int descriptor) {
    using namespace std::string_view_literals;
    std::array<std::uint8_t, 12> head{};
    ssize_t got = 0;
    do {
        got = ::pread(descriptor, head.data(), head.size(), 0);
    } while (got < 0 && errno == EINTR);
    if (got < 12) return false;
    const std::string_view bytes(reinterpret_cast<const char*>(head.data()), head.size());
    return bytes.substr(4, 4) == "ftyp"sv || bytes == "\0\0\0\x0cJXL \r\n\x87\n"sv;
}

std::optional<std::string> box_structure_problem(int descriptor, std::uint64_t size) {
    return BoxWalk(descriptor, size).problem();
}

}  // namespace metadata
