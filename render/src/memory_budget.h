#pragma once
// How much memory the work on one picture may take. A picture whose work
// would not fit is refused before anything large is allocated, instead of
// letting the system kill the process halfway through.

#include <cstdint>
#include <optional>
#include <stdexcept>
#include <string_view>

namespace render {

class MemoryLimitError : public std::runtime_error {
  public:
    using std::runtime_error::runtime_error;
};

// "MemAvailable" of /proc/meminfo, in bytes; nothing when absent or unreadable.
std::optional<std::uint64_t> parse_mem_available(std::string_view meminfo);

// The headroom under a cgroup v2 limit, from the texts of memory.max and
// memory.current; nothing when there is no limit ("max") or a text is unreadable.
std::optional<std::uint64_t> parse_cgroup_headroom(std::string_view max, std::string_view current);

// What the system can still give: the smaller of MemAvailable and the cgroup
// headroom; nothing when neither can be read.
std::optional<std::uint64_t> system_available_memory();

// The share of the available memory that one process's pictures may take
// together; the rest stays for everything else on the machine.
std::uint64_t usable_share(std::uint64_t available);

// Memory set aside for the work on one picture, shared across the threads of
// the process, so that pictures worked on side by side fit together.
class MemoryReservation {
  public:
    MemoryReservation() = default;
    // Reserves `bytes`, or throws MemoryLimitError when they do not fit
    // beside the reservations already held. `available` defaults to the
    // system's figure; without one, nothing is refused.
    static MemoryReservation reserve(
        std::uint64_t bytes, std::optional<std::uint64_t> available = system_available_memory());

    MemoryReservation(MemoryReservation&& other) noexcept;
    MemoryReservation& operator=(MemoryReservation&& other) noexcept;
    MemoryReservation(const MemoryReservation&) = delete;
    MemoryReservation& operator=(const MemoryReservation&) = delete;
    ~MemoryReservation();

    // The bytes set aside.
    std::uint64_t bytes() const { return bytes_; }

  private:
    explicit MemoryReservation(std::uint64_t bytes) : bytes_(bytes) {}
    std::uint64_t bytes_ = 0;
};

}  // namespace render
