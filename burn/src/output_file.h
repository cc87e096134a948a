#pragma once
// A file that appears under its name only when complete, and that a process
// dying at any moment leaves nowhere. On Linux it is written as an unnamed
// file in the target's folder (O_TMPFILE), flushed to the disk, then given
// the target's name; an earlier file of that name is replaced by a rename
// from a short temporary name, with the termination signals held back
// between the two calls, so only SIGKILL in that moment leaves the temporary
// name behind. Where the file system has no unnamed files (vfat, exFAT, NFS),
// the data goes to that temporary name from the start, and SIGINT, SIGTERM
// or SIGHUP ending the process remove it first; SIGKILL or a crash leave it
// until the next output file of the same name in that folder removes it
// (temporary_files.h). Until the commit an earlier file of the target's name stays as it was.

#include <sys/types.h>

#include <filesystem>
#include <optional>

#include "held_signals.h"

namespace burn {

class OutputFile {
  public:
    // Creates the file in the folder of `target` with the permission bits
    // `mode`, less the umask. Refuses a target that exists but is not a
    // regular file, or is read-only. Throws std::system_error or
    // std::runtime_error.
    OutputFile(std::filesystem::path target, mode_t mode);
    // Closes the file; it goes unless `commit` succeeded.
    ~OutputFile();
    OutputFile(const OutputFile&) = delete;
    OutputFile& operator=(const OutputFile&) = delete;

    int descriptor() const { return descriptor_; }
    // Whether the data goes to an unnamed file.
    bool unnamed() const { return temporary_.empty(); }

    // Flushes the data to the disk and puts the file under the target's name.
    // Throws std::system_error.
    void commit();

  private:
    void link_over_target();

    std::filesystem::path target_;
    std::filesystem::path folder_;
    std::filesystem::path temporary_;              // empty while the file is unnamed
    std::optional<RemovedOnTermination> removal_;  // of `temporary_` until the commit
    int descriptor_ = -1;
};

}  // namespace burn
