#pragma once
// What the signals that end a process by default from the keyboard, `kill`
// or a closed terminal (SIGINT, SIGTERM, SIGHUP) do while a copy is written.
// Signals the program ignores or handles itself are left alone; for the
// others, two promises hold for the whole process, whichever thread the
// kernel hands a signal to:
//  - HeldSignals: a few system calls that must not be torn apart run to
//    their end; a signal that arrives meanwhile takes effect when the last
//    hold ends.
//  - RemovedOnTermination: a file name that goes when such a signal ends the
//    process, before it ends. Nothing can remove it after a SIGKILL or a crash.

#include <csignal>
#include <string>

namespace burn {

class HeldSignals {
  public:
    HeldSignals();
    ~HeldSignals();
    HeldSignals(const HeldSignals&) = delete;
    HeldSignals& operator=(const HeldSignals&) = delete;

  private:
    sigset_t previous_mask_{};
};

// Create the file and construct this under one HeldSignals, so that no
// signal falls between the two; the same for removing the file (or renaming
// it) and destroying this.
class RemovedOnTermination {
  public:
    explicit RemovedOnTermination(std::string path);
    ~RemovedOnTermination();
    RemovedOnTermination(const RemovedOnTermination&) = delete;
    RemovedOnTermination& operator=(const RemovedOnTermination&) = delete;

  private:
    std::string path_;
};

}  // namespace burn
