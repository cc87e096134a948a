#include "jpeg/held_signals.h"

#include <pthread.h>
#include <unistd.h>

#include <array>
#include <cstddef>
#include <mutex>

namespace render {
namespace {

constexpr std::array<int, 3> kHeld = {SIGINT, SIGTERM, SIGHUP};

// Blocking the signals in the calling thread alone is not enough: the kernel
// hands a process's signal to any thread that does not block it. So while a
// hold lasts, a default action is replaced by a handler that only notes the
// signal, and the last hold to end puts the action back and sends the noted
// signals again.
std::mutex hold_mutex;
int holds = 0;
std::array<struct sigaction, kHeld.size()> replaced{};
std::array<bool, kHeld.size()> handler_installed{};
std::array<volatile std::sig_atomic_t, kHeld.size()> arrived{};

void note_arrival(int signal) {
    for (std::size_t i = 0; i < kHeld.size(); ++i)
        if (kHeld[i] == signal) arrived[i] = 1;
}

sigset_t held_set() {
    sigset_t set;
    sigemptyset(&set);
    for (const int signal : kHeld) sigaddset(&set, signal);
    return set;
}

}  // namespace

HeldSignals::HeldSignals() {
    const sigset_t set = held_set();
    pthread_sigmask(SIG_BLOCK, &set, &previous_mask_);
    const std::lock_guard lock(hold_mutex);
    if (holds++ > 0) return;
    for (std::size_t i = 0; i < kHeld.size(); ++i) {
        struct sigaction current {};
        sigaction(kHeld[i], nullptr, &current);
        handler_installed[i] =
            (current.sa_flags & SA_SIGINFO) == 0 && current.sa_handler == SIG_DFL;
        if (!handler_installed[i]) continue;
        replaced[i] = current;
        struct sigaction noting {};
        noting.sa_handler = &note_arrival;
        noting.sa_mask = set;
        noting.sa_flags = SA_RESTART;
        sigaction(kHeld[i], &noting, nullptr);
    }
}

HeldSignals::~HeldSignals() {
    std::array<bool, kHeld.size()> resend{};
    {
        const std::lock_guard lock(hold_mutex);
        if (--holds == 0) {
            for (std::size_t i = 0; i < kHeld.size(); ++i) {
                if (!handler_installed[i]) continue;
                // Back to the default first: a signal from now on acts at once.
                sigaction(kHeld[i], &replaced[i], nullptr);
                handler_installed[i] = false;
                resend[i] = arrived[i] != 0;
                arrived[i] = 0;
            }
        }
    }
    pthread_sigmask(SIG_SETMASK, &previous_mask_, nullptr);
    for (std::size_t i = 0; i < kHeld.size(); ++i)
        if (resend[i]) ::kill(::getpid(), kHeld[i]);
}

}  // namespace render
