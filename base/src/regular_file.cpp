/*
 * Opens a path without waiting, then accepts it only if the opened object is a regular file. The
 * descriptor has one owner throughout, so each early return closes it.
 */
#include "base/regular_file.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <system_error>
#include <utility>

namespace base {

FileDescriptor::~FileDescriptor() {
    if (descriptor_ >= 0) ::close(descriptor_);
}

FileDescriptor& FileDescriptor::operator=(FileDescriptor&& other) noexcept {
    if (this != &other) {
        // The old descriptor is closed first, or overwriting its number would leak it.
        if (descriptor_ >= 0) ::close(descriptor_);
        descriptor_ = other.release();
    }
    return *this;
}

int FileDescriptor::release() noexcept {
    // Leaving -1 behind keeps the destructor from closing a descriptor that now belongs to someone
    // else.
    return std::exchange(descriptor_, -1);
}

Outcome<RegularFile> open_regular_file(const std::filesystem::path& path) {
    const auto failure = [&](Reason reason, const std::string& words) {
        return Failure{reason, path.string() + ": " + words};
    };
    RegularFile file;
    file.descriptor =
        FileDescriptor(::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC));
    if (file.descriptor.get() < 0) {
        // Saved at once, since later calls may change errno.
        const int code = errno;
        const Reason reason = code == ENOENT || code == ENOTDIR ? Reason::missing
                              : code == EACCES || code == EPERM ? Reason::no_permission
                                                                : Reason::unreadable;
        return failure(reason, std::generic_category().message(code));
    }
    // Asking the descriptor, not the path, describes the very file that was opened, even if the
    // path has since been replaced.
    if (::fstat(file.descriptor.get(), &file.status) != 0) {
        return failure(Reason::unreadable, std::generic_category().message(errno));
    }
    if (!S_ISREG(file.status.st_mode)) return failure(Reason::not_regular, "not a regular file");
    return file;
}

}  // namespace base
