/*
 * Maps anonymous memory in whole 2 MiB steps and keeps it until a larger request or destruction.
 */
#include "huge_page_buffer.h"

#include <sys/mman.h>

namespace render {
namespace {

constexpr std::size_t kHugePage = std::size_t(2) << 20;

}  // namespace

HugePageBuffer::~HugePageBuffer() {
    if (block_ != nullptr) ::munmap(block_, capacity_);
}

std::uint8_t* HugePageBuffer::reserve(std::size_t bytes) {
    if (bytes <= capacity_) return block_;
    if (block_ != nullptr) ::munmap(block_, capacity_);
    // Emptied before the new mapping can fail, so that after a nullptr result the destructor
    // unmaps nothing and a later call can try again.
    block_ = nullptr;
    capacity_ = 0;
    used_ = 0;
    if (bytes > SIZE_MAX - kHugePage) return nullptr;
    // Rounds up: 1 byte takes 2 MiB, 2 MiB and 1 byte take 4 MiB.
    const std::size_t size = (bytes + kHugePage - 1) / kHugePage * kHugePage;
    void* block = ::mmap(nullptr, size, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (block == MAP_FAILED) return nullptr;
#ifdef MADV_HUGEPAGE
    ::madvise(block, size, MADV_HUGEPAGE);  // a hint; without it the block still works
#endif
    block_ = static_cast<std::uint8_t*>(block);
    capacity_ = size;
    return block_;
}

}  // namespace render
