#pragma once
// Holds back the signals that end a process by default from the keyboard,
// `kill` or a closed terminal (SIGINT, SIGTERM, SIGHUP) for a few system
// calls that must not be torn apart. A signal that arrives meanwhile, on any
// thread, takes effect when the last hold ends. Signals the program ignores
// or handles itself are left alone.

#include <csignal>

namespace render {

class HeldSignals {
  public:
    HeldSignals();
    ~HeldSignals();
    HeldSignals(const HeldSignals&) = delete;
    HeldSignals& operator=(const HeldSignals&) = delete;

  private:
    sigset_t previous_mask_{};
};

}  // namespace render
