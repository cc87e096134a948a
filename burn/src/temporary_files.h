#pragma once
// The temporary files the copy is written to where it cannot be unnamed, and
// those a killed burn-in left behind. A temporary file is named
// ".caption-CCCCCCCC-PID-TTTTTTTT.tmp": C a hash of the copy's name, PID the
// writing process, T a random tag; the same length whatever the copy is
// called, up to the pid, so it fits wherever the copy's name does. Its
// writer holds a lock on it while it lives.

#include <filesystem>
#include <random>
#include <string>

namespace burn {

class TemporaryNames {
  public:
    // Names beside `target`, for a copy of that name.
    explicit TemporaryNames(const std::filesystem::path& target);

    // A new name of this process for the copy; free or not.
    std::filesystem::path next();

  private:
    std::filesystem::path folder_;
    std::string prefix_;  // ".caption-CCCCCCCC-PID-"
    std::minstd_rand tags_;
};

// Locks the file open for writing as `descriptor` for as long as this
// process has it open: others can tell it is being written. Where the file
// system has no locks, the file stays unlocked; it is then never taken for
// a leftover.
void hold_while_written(int descriptor);

// Removes the temporary files beside `target` of earlier copies of that name
// whose writer is gone: named for this copy by another process that no
// longer exists, ours (owned by this user), regular files and not locked.
// Anything else stays, and so does anything that cannot be removed.
void remove_leftovers(const std::filesystem::path& target);

}  // namespace burn
