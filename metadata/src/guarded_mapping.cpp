// The SIGBUS handler behind GuardedMapping: installed once, it handles only
// faults inside the faulting thread's own mappings and hands every other
// SIGBUS to the handler that was there before.

#include "guarded_mapping.h"

#include <signal.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdint>
#include <mutex>
#include <system_error>

namespace metadata {
namespace {

// Each thread's mappings; the handler runs on the thread that faulted.
thread_local GuardedMapping::Range* thread_mappings = nullptr;

struct sigaction previous_action {};
std::uintptr_t page_size = 4096;

void pass_on(int signal, siginfo_t* info, void* context) {
    if ((previous_action.sa_flags & SA_SIGINFO) != 0) {
        if (previous_action.sa_sigaction != nullptr)
            previous_action.sa_sigaction(signal, info, context);
        return;
    }
    if (previous_action.sa_handler == SIG_DFL || previous_action.sa_handler == SIG_IGN) {
        // The default action, once this handler returns: a fault happens
        // again, a sent signal is pending again.
        struct sigaction fallback {};
        fallback.sa_handler = SIG_DFL;
        ::sigemptyset(&fallback.sa_mask);
        ::sigaction(signal, &fallback, nullptr);
        ::raise(signal);
        return;
    }
    previous_action.sa_handler(signal);
}

void on_bus_error(int signal, siginfo_t* info, void* context) {
    const auto address = reinterpret_cast<std::uintptr_t>(info->si_addr);
    for (GuardedMapping::Range* range = thread_mappings; range != nullptr; range = range->next) {
        const auto begin = reinterpret_cast<std::uintptr_t>(range->begin);
        if (address < begin || address - begin >= range->size) continue;
        // A page of zeros where the file's page is gone; the read goes on
        // and the mapping reports the loss.
        void* page = static_cast<char*>(info->si_addr) - (address & (page_size - 1));
        if (::mmap(page, page_size, PROT_READ, MAP_PRIVATE | MAP_ANONYMOUS | MAP_FIXED, -1, 0) !=
            MAP_FAILED) {
            range->failed = 1;
            return;
        }
        break;
    }
    pass_on(signal, info, context);
}

void install_handler_once() {
    static std::once_flag once;
    std::call_once(once, [] {
        page_size = static_cast<std::uintptr_t>(::sysconf(_SC_PAGESIZE));
        struct sigaction action {};
        action.sa_sigaction = on_bus_error;
        action.sa_flags = SA_SIGINFO | SA_RESTART | SA_ONSTACK;
        ::sigemptyset(&action.sa_mask);
        if (::sigaction(SIGBUS, &action, &previous_action) != 0) {
            throw std::system_error(errno, std::generic_category(), "SIGBUS handler");
        }
    });
}

}  // namespace

GuardedMapping::GuardedMapping(int descriptor, std::size_t size)
    : descriptor_(descriptor), list_(&thread_mappings) {
    install_handler_once();
    void* bytes = ::mmap(nullptr, size, PROT_READ, MAP_PRIVATE, descriptor, 0);
    if (bytes == MAP_FAILED) throw std::system_error(errno, std::generic_category(), "mmap");
    range_.begin = static_cast<const std::uint8_t*>(bytes);
    range_.size = size;
    // Linked in complete: the handler sees the list before or after, never between.
    range_.next = *list_;
    std::atomic_signal_fence(std::memory_order_seq_cst);
    *list_ = &range_;
}

GuardedMapping::~GuardedMapping() {
    for (Range** link = list_; *link != nullptr; link = &(*link)->next) {
        if (*link == &range_) {
            *link = range_.next;
            break;
        }
    }
    std::atomic_signal_fence(std::memory_order_seq_cst);
    ::munmap(const_cast<std::uint8_t*>(range_.begin), range_.size);
}

bool GuardedMapping::intact() const {
    if (range_.failed != 0) return false;
    struct stat status {};
    return ::fstat(descriptor_, &status) == 0 &&
           static_cast<std::uint64_t>(status.st_size) >= range_.size;
}

}  // namespace metadata
