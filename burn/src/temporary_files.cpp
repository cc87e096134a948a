/*
 * Builds names for unfinished copies and reads the same pattern back to find the ones a dead
 * process left. The prefix ties a name to its copy, the pid to its writer. The sweep passes over
 * files whose pid is its own or still alive, then opens the file and tries a lock on it as a
 * second test before it unlinks. That lock collides with the one hold_while_written sets, so a
 * writer has to call that on its open descriptor.
 */
#include "temporary_files.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <charconv>
#include <csignal>
#include <cstdint>
#include <string_view>

namespace burn {
namespace {

constexpr std::string_view kStart = ".caption-";
constexpr std::string_view kEnd = ".tmp";
constexpr std::size_t kTagDigits = 8;

// Puts the lowest four bits first, so 0x1234abcd becomes "dcba4321". The order does not matter, as
// the digits are not turned back into a number.
std::string hex_digits(std::uint32_t value) {
    static constexpr char kDigits[] = "0123456789abcdef";
    std::string digits(8, '0');
    for (char& digit : digits) {
        digit = kDigits[value & 15u];
        value >>= 4;
    }
    return digits;
}

// FNV-1a: a short, stable mark of the copy's name.
std::uint32_t name_hash(std::string_view name) {
    std::uint32_t hash = 2166136261u;
    for (const char c : name) {
        hash ^= static_cast<unsigned char>(c);
        hash *= 16777619u;
    }
    return hash;
}

std::string copy_prefix(const std::filesystem::path& target) {
    return std::string(kStart) + hex_digits(name_hash(target.filename().native())) + "-";
}

// A bare "out.jpg" has an empty parent path, which opendir would refuse, so it becomes ".".
std::filesystem::path folder_of(const std::filesystem::path& target) {
    std::filesystem::path folder = target.parent_path();
    return folder.empty() ? "." : folder;
}

// The writer's process id in "PID-TTTTTTTT.tmp", or 0 when `rest` is not of
// that form.
pid_t writer_of(std::string_view rest) {
    if (!rest.ends_with(kEnd)) return 0;
    rest.remove_suffix(kEnd.size());
    const std::size_t dash = rest.find('-');
    if (dash == std::string_view::npos || rest.size() - dash - 1 != kTagDigits) return 0;
    if (rest.substr(dash + 1).find_first_not_of("0123456789abcdef") != std::string_view::npos)
        return 0;
    pid_t pid = 0;
    // The number must fill everything up to the dash, so "12x-" fails, as does one too large for
    // pid_t. Zero and negative values are refused because kill would take them for process groups.
    const auto [end, error] = std::from_chars(rest.data(), rest.data() + dash, pid);
    if (error != std::errc() || end != rest.data() + dash || pid <= 0) return 0;
    return pid;
}

bool process_exists(pid_t pid) {
    // Signal 0 sends nothing and just tests. EPERM means the process exists but belongs to someone
    // else.
    return ::kill(pid, 0) == 0 || errno == EPERM;
}

// Whether the file open as `descriptor` is one of this user's regular files
// that nobody holds, and still the one `name` in `folder` stands for.
bool left_over(int folder, const char* name, int descriptor) {
    struct stat opened {};
    struct stat named {};
    if (::fstat(descriptor, &opened) != 0 || !S_ISREG(opened.st_mode) ||
        opened.st_uid != ::geteuid())
        return false;
    // The length stays 0, which covers the whole file. A read lock is enough to collide with the
    // writer's write lock, and a descriptor opened read-only can take no other.
    struct flock lock {};
    lock.l_type = F_RDLCK;
    lock.l_whence = SEEK_SET;
    if (::fcntl(descriptor, F_OFD_SETLK, &lock) != 0) return false;  // held, or no locks
    // Compared after the lock is taken: if the file was renamed or another took its name
    // meanwhile, the name is gone or the inodes differ, and nothing is removed.
    return ::fstatat(folder, name, &named, AT_SYMLINK_NOFOLLOW) == 0 &&
           named.st_dev == opened.st_dev && named.st_ino == opened.st_ino;
}

void remove_if_left_over(int folder, const char* name) {
    // O_NOFOLLOW makes a symbolic link fail here, and O_NONBLOCK keeps a FIFO of such a name from
    // blocking the sweep.
    const int descriptor =
        ::openat(folder, name, O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    if (descriptor < 0) return;
    if (left_over(folder, name, descriptor)) ::unlinkat(folder, name, 0);
    ::close(descriptor);
}

}  // namespace

TemporaryNames::TemporaryNames(const std::filesystem::path& target)
    : folder_(folder_of(target)),
      prefix_(copy_prefix(target) + std::to_string(::getpid()) + "-"),
      tags_(std::random_device()()) {}

std::filesystem::path TemporaryNames::next() {
    return folder_ / (prefix_ + hex_digits(std::uint32_t(tags_())) + std::string(kEnd));
}

// The lock belongs to the open file description, so the kernel drops it when the last descriptor
// closes, even if the process is killed.
void hold_while_written(int descriptor) {
    struct flock lock {};
    lock.l_type = F_WRLCK;
    lock.l_whence = SEEK_SET;
    ::fcntl(descriptor, F_OFD_SETLK, &lock);
}

void remove_leftovers(const std::filesystem::path& target) {
    DIR* folder = ::opendir(folder_of(target).c_str());
    if (folder == nullptr) return;
    const std::string prefix = copy_prefix(target);
    const pid_t self = ::getpid();
    while (const dirent* entry = ::readdir(folder)) {
        const std::string_view name(entry->d_name);
        if (!name.starts_with(prefix)) continue;
        const pid_t writer = writer_of(name.substr(prefix.size()));
        if (writer == 0 || writer == self || process_exists(writer)) continue;
        remove_if_left_over(::dirfd(folder), entry->d_name);
    }
    ::closedir(folder);
}

}  // namespace burn
