#pragma once
// A grow-only block of memory for whole-picture buffers, kept from one
// picture to the next. Backed by transparent huge pages where the system
// offers them: touching fresh memory page by page costs far more here than
// the work done in it, and a huge page takes one fault for 512 small ones.

#include <cstddef>
#include <cstdint>

namespace render {

class HugePageBuffer {
  public:
    HugePageBuffer() = default;
    ~HugePageBuffer();
    HugePageBuffer(const HugePageBuffer&) = delete;
    HugePageBuffer& operator=(const HugePageBuffer&) = delete;

    // At least `bytes` of memory; nullptr when the system has no more.
    // Earlier content is lost when the block must grow.
    std::uint8_t* reserve(std::size_t bytes);

    // Bytes from the start of the block that may hold earlier content; the
    // rest reads as zero, being freshly mapped and never touched.
    std::size_t used() const { return used_; }
    // Notes that the first `bytes` may be written to from now on.
    void mark_used(std::size_t bytes) { used_ = bytes > used_ ? bytes : used_; }

  private:
    std::uint8_t* block_ = nullptr;
    std::size_t capacity_ = 0;
    std::size_t used_ = 0;
};

}  // namespace render
