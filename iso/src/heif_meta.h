#pragma once
// The meta box of a HEIF file read into memory: its items, where their data
// lies and how they refer to each other.

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "box_reading.h"

namespace iso {

// The largest meta box read; real ones hold a few kilobytes, a long
// sequence's still picture some hundreds.
inline constexpr std::uint64_t kMetaLimit = 16 << 20;

// One reference of the iref box: `type` from one item to others.
struct ItemReference {
    std::string type;
    std::uint32_t from = 0;
    std::vector<std::uint32_t> to;
    std::uint64_t type_offset = 0;  // where its type is in the file
    bool complete = true;           // false: it counts more targets than its box holds
};

// One piece of an item's data: in the file, or (in_idat) in the meta
// box's idat box.
struct Extent {
    bool in_idat = false;
    std::uint64_t offset = 0;
    std::uint64_t length = 0;
};

class HeifMeta {
  public:
    // The top-level meta box of the file; nothing when it has none. Throws
    // Unreadable when it cannot be read.
    static std::optional<HeifMeta> read(int descriptor, std::uint64_t size);

    std::uint32_t primary() const { return primary_; }
    std::optional<std::string> type_of(std::uint32_t item) const;
    // The references of the iref box; throws Unreadable when it is broken
    // beyond one reference's targets.
    std::vector<ItemReference> references() const;
    // The extents of `item`'s data, in order; empty when it has no location.
    std::vector<Extent> extents_of(std::uint32_t item) const;
    // `length` bytes of idat from `offset`.
    Fields idat_part(std::uint64_t offset, std::uint64_t length) const;

  private:
    HeifMeta() = default;
    void read_boxes();

    Bytes bytes_;               // the meta box's content
    std::uint64_t offset_ = 0;  // where that content is in the file
    std::uint32_t primary_ = 0;
    std::vector<std::pair<std::uint32_t, std::string>> types_;
    std::optional<Fields> iref_;
    std::optional<Fields> iloc_;
    std::optional<Fields> idat_;
};

// A change to the bytes libheif reads: four bytes at `offset`.
struct Patch {
    std::uint64_t offset = 0;
    std::array<std::uint8_t, 4> bytes{};
};

// The most references hidden from libheif in one file.
inline constexpr std::size_t kPatchLimit = 16;

// The changes that hide from libheif 1.15 the `cdsc` references with other
// than one target (or counting more than their box holds), which it
// refuses; none where the file has none or its meta box cannot be read.
// Never throws.
std::vector<Patch> hiding_patches(int descriptor, std::uint64_t size);

}  // namespace iso
