#pragma once
// A file mapped into memory read-only, safe against the file shrinking while
// it is mapped (a card pulled, a sync client rewriting the file): a page
// that can no longer be read turns into zeros instead of killing the process
// with SIGBUS, and the mapping then reports that it is not intact.

#include <csignal>
#include <cstddef>
#include <cstdint>

namespace metadata {

class GuardedMapping {
  public:
    // Maps the first `size` bytes (more than 0) of the file open as
    // `descriptor`, which must stay open while the mapping lives. Throws
    // std::system_error. Create and destroy it on the same thread: only that
    // thread's faults are caught.
    GuardedMapping(int descriptor, std::size_t size);
    ~GuardedMapping();
    GuardedMapping(const GuardedMapping&) = delete;
    GuardedMapping& operator=(const GuardedMapping&) = delete;

    const std::uint8_t* data() const { return range_.begin; }
    std::size_t size() const { return range_.size; }

    // False once a page could not be read, or when the file is now shorter
    // than the mapping (a cut inside the last page reads as zeros without
    // any fault). Ask after the last use of the bytes.
    bool intact() const;

    // One mapping of this thread, as the SIGBUS handler sees it.
    struct Range {
        const std::uint8_t* begin = nullptr;
        std::size_t size = 0;
        volatile std::sig_atomic_t failed = 0;
        Range* next = nullptr;
    };

  private:
    int descriptor_;
    Range range_;
    Range** list_;  // the list of the thread that created the mapping
};

}  // namespace metadata
