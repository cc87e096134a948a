/*
 * Decides whether a picture's work fits in memory and keeps a process-wide total of what has been
 * promised. The system's figure comes from /proc/meminfo and the cgroup files, and a reservation
 * is granted if it fits in three quarters of that beside those already held. Each
 * MemoryReservation owns its part of the total and gives it back on destruction.
 */
#include "memory_budget.h"

#include <algorithm>
#include <charconv>
#include <fstream>
#include <mutex>
#include <sstream>
#include <string>
#include <utility>

namespace render {
namespace {

std::mutex reservation_mutex;
std::uint64_t reserved_bytes = 0;

std::optional<std::uint64_t> parse_number(std::string_view text) {
    const auto begin = text.find_first_not_of(" \t");
    // Only the leading digits count, so " 2048 kB" gives 2048, while "max" gives nothing.
    if (begin == std::string_view::npos) return std::nullopt;
    text.remove_prefix(begin);
    std::uint64_t value = 0;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (error != std::errc() || end == text.data()) return std::nullopt;
    return value;
}

std::string read_text_file(const char* path) {
    // A file that cannot be opened yields an empty text, which the parsers report as nothing.
    std::ifstream file(path);
    std::ostringstream text;
    text << file.rdbuf();
    return text.str();
}

}  // namespace

std::optional<std::uint64_t> parse_mem_available(std::string_view meminfo) {
    constexpr std::string_view kKey = "MemAvailable:";
    std::size_t at = 0;
    while (at < meminfo.size()) {
        const std::size_t end = std::min(meminfo.find('\n', at), meminfo.size());
        const std::string_view line = meminfo.substr(at, end - at);
        if (line.starts_with(kKey)) {
            const auto kib = parse_number(line.substr(kKey.size()));
            // Guards the multiplication below against wrapping around.
            if (!kib || *kib > UINT64_MAX / 1024) return std::nullopt;
            return *kib * 1024;
        }
        at = end + 1;
    }
    return std::nullopt;
}

std::optional<std::uint64_t> parse_cgroup_headroom(std::string_view max, std::string_view current) {
    const auto limit = parse_number(max);
    const auto used = parse_number(current);
    if (!limit || !used) return std::nullopt;
    // Usage can stand above the limit; the unsigned difference would then wrap to a huge headroom.
    return *limit > *used ? *limit - *used : 0;
}

std::optional<std::uint64_t> system_available_memory() {
    auto available = parse_mem_available(read_text_file("/proc/meminfo"));
    const auto headroom = parse_cgroup_headroom(read_text_file("/sys/fs/cgroup/memory.max"),
                                                read_text_file("/sys/fs/cgroup/memory.current"));
    if (headroom) available = available ? std::min(*available, *headroom) : *headroom;
    return available;
}

std::uint64_t usable_share(std::uint64_t available) {
    // Dividing first cannot overflow, at the cost of rounding down: 10 gives 6.
    return available / 4 * 3;
}

MemoryReservation MemoryReservation::reserve(std::uint64_t bytes,
                                             std::optional<std::uint64_t> available) {
    const std::lock_guard lock(reservation_mutex);
    if (available) {
        const std::uint64_t share = usable_share(*available);
        // Compared by subtraction, as adding `bytes` to the total could overflow. With 8 GiB
        // available the share is 6 GiB; if 4 are held, a request for 3 exceeds the remaining 2 and
        // is refused.
        if (reserved_bytes > share || bytes > share - reserved_bytes) {
            throw MemoryLimitError("the picture is too large: its work needs " +
                                   std::to_string(bytes >> 20) + " MiB of memory, " +
                                   std::to_string((share - std::min(share, reserved_bytes)) >> 20) +
                                   " MiB are available");
        }
    }
    reserved_bytes += bytes;
    return MemoryReservation(bytes);
}

MemoryReservation::MemoryReservation(MemoryReservation&& other) noexcept
    : bytes_(std::exchange(other.bytes_, 0)) {}

MemoryReservation& MemoryReservation::operator=(MemoryReservation&& other) noexcept {
    if (this != &other) {
        // Takes over the old reservation and returns it to the total at the end of this block.
        MemoryReservation released(std::move(*this));
        bytes_ = std::exchange(other.bytes_, 0);
    }
    return *this;
}

MemoryReservation::~MemoryReservation() {
    // Default-made and moved-from reservations hold 0, so nothing is given back twice.
    if (bytes_ == 0) return;
    const std::lock_guard lock(reservation_mutex);
    reserved_bytes -= bytes_;
}

}  // namespace render
