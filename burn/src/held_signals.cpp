#include "held_signals.h"

#include <pthread.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <mutex>
#include <utility>
#include <vector>

namespace burn {
namespace {

constexpr std::array<int, 3> kHandled = {SIGINT, SIGTERM, SIGHUP};

// Blocking the signals in the calling thread alone is not enough: the kernel
// hands a process's signal to any thread that does not block it. So while a
// hold lasts or a name is to be removed, a default action is replaced by
// `on_termination`, and the last of them puts the action back.
//
// What the handler decides on lives in one word, changed in single atomic
// steps: the number of holds, the signals that arrived during them, and
// whether a handler is ending the process. A hold cannot begin once a
// handler ends the process, and the handler ends it only when no hold lasts;
// the names to remove change only under a hold, so the handler reads them
// while nothing changes them.
constexpr std::uint32_t kHoldCount = 0xffff;
constexpr int kArrivedShift = 16;  // one bit for each of kHandled
constexpr std::uint32_t kArrivedBits = ((1u << kHandled.size()) - 1) << kArrivedShift;
constexpr std::uint32_t kEnding = 1u << 31;
std::atomic<std::uint32_t> state{0};
static_assert(std::atomic<std::uint32_t>::is_always_lock_free,
              "the signal handler needs a lock-free word");

// Who needs the handler (holds and names to remove), and the names. Changed
// under `users_mutex`.
std::mutex users_mutex;
int users = 0;
std::vector<const char*> removed_names;
std::array<struct sigaction, kHandled.size()> replaced{};
std::array<bool, kHandled.size()> handler_installed{};

sigset_t handled_set() {
    sigset_t set;
    sigemptyset(&set);
    for (const int signal : kHandled) sigaddset(&set, signal);
    return set;
}

std::uint32_t arrived_bit(int signal) {
    for (std::size_t i = 0; i < kHandled.size(); ++i)
        if (kHandled[i] == signal) return 1u << (kArrivedShift + int(i));
    return 0;
}

void on_termination(int signal) {
    std::uint32_t word = state.load();
    std::uint32_t next = 0;
    do {
        if ((word & kEnding) != 0) return;  // another thread ends the process
        next = (word & kHoldCount) != 0 ? word | arrived_bit(signal) : word | kEnding;
    } while (!state.compare_exchange_weak(word, next));
    if ((next & kEnding) == 0) return;  // sent again when the last hold ends

    for (const char* name : removed_names) ::unlink(name);
    struct sigaction default_action {};
    default_action.sa_handler = SIG_DFL;
    ::sigaction(signal, &default_action, nullptr);
    ::raise(signal);  // blocked until this handler returns, then ends the process
}

// Installs the handler for the first user; `removed_name`, if any, joins
// the names to remove.
void add_user(const char* removed_name) {
    const std::lock_guard lock(users_mutex);
    if (removed_name != nullptr) removed_names.push_back(removed_name);
    if (users++ > 0) return;
    const sigset_t set = handled_set();
    for (std::size_t i = 0; i < kHandled.size(); ++i) {
        struct sigaction current {};
        ::sigaction(kHandled[i], nullptr, &current);
        handler_installed[i] =
            (current.sa_flags & SA_SIGINFO) == 0 && current.sa_handler == SIG_DFL;
        if (!handler_installed[i]) continue;
        replaced[i] = current;
        struct sigaction handling {};
        handling.sa_handler = &on_termination;
        handling.sa_mask = set;
        handling.sa_flags = SA_RESTART;
        ::sigaction(kHandled[i], &handling, nullptr);
    }
}

// Puts the program's actions back after the last user.
void remove_user(const char* removed_name) {
    const std::lock_guard lock(users_mutex);
    if (removed_name != nullptr) std::erase(removed_names, removed_name);
    if (--users > 0) return;
    for (std::size_t i = 0; i < kHandled.size(); ++i) {
        if (!handler_installed[i]) continue;
        ::sigaction(kHandled[i], &replaced[i], nullptr);
        handler_installed[i] = false;
    }
}

}  // namespace

HeldSignals::HeldSignals() {
    const sigset_t set = handled_set();
    pthread_sigmask(SIG_BLOCK, &set, &previous_mask_);
    add_user(nullptr);
    std::uint32_t word = state.load();
    do {
        // The process ends in a moment, on the thread that set kEnding.
        while ((word & kEnding) != 0) {
            ::pause();
            word = state.load();
        }
    } while (!state.compare_exchange_weak(word, word + 1));
}

HeldSignals::~HeldSignals() {
    std::uint32_t word = state.load();
    std::uint32_t next = 0;
    do {
        next = word - 1;
        if ((next & kHoldCount) == 0) next &= ~kArrivedBits;
    } while (!state.compare_exchange_weak(word, next));
    const std::uint32_t arrived = (word - 1) & ~next & kArrivedBits;
    remove_user(nullptr);
    pthread_sigmask(SIG_SETMASK, &previous_mask_, nullptr);
    for (const int signal : kHandled)
        if ((arrived & arrived_bit(signal)) != 0) ::kill(::getpid(), signal);
}

RemovedOnTermination::RemovedOnTermination(std::string path) : path_(std::move(path)) {
    const HeldSignals held;
    add_user(path_.c_str());
}

RemovedOnTermination::~RemovedOnTermination() {
    const HeldSignals held;
    remove_user(path_.c_str());
}

}  // namespace burn
