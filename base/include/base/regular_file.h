#pragma once
// Opening a photo for reading, the one way every part of the program does it:
// without blocking, so that a FIFO or a device put in the photo's place can
// never hang the caller, and only when it is a regular file (a symbolic link
// to one counts). The path is taken as the file system's bytes, never as a
// URL or standard input.

#include <sys/stat.h>

#include <filesystem>

#include "base/outcome.h"

namespace base {

// An open file descriptor, closed when it goes.
class FileDescriptor {
  public:
    FileDescriptor() = default;
    explicit FileDescriptor(int descriptor) noexcept : descriptor_(descriptor) {}
    ~FileDescriptor();
    FileDescriptor(FileDescriptor&& other) noexcept : descriptor_(other.release()) {}
    FileDescriptor& operator=(FileDescriptor&& other) noexcept;
    FileDescriptor(const FileDescriptor&) = delete;
    FileDescriptor& operator=(const FileDescriptor&) = delete;

    int get() const { return descriptor_; }
    // Hands the descriptor over; the caller closes it.
    int release() noexcept;

  private:
    int descriptor_ = -1;
};

struct RegularFile {
    FileDescriptor descriptor;  // read-only, non-blocking, close-on-exec
    struct stat status {};      // as opened: size, permission bits, device and inode
};

// Opens `path` for reading. A failure gives the reason missing,
// no_permission, unreadable or not_regular and, as
// detail, the path and the system's words ("photo.jpg: No such file or
// directory").
Outcome<RegularFile> open_regular_file(const std::filesystem::path& path);

}  // namespace base
