#include "platform/BusErrors.h"

#include <signal.h>

#include <atomic>
#include <cstring>

#include "platform/Io.h"

namespace cardcat::io {

thread_local BusWindow* activeBusWindow = nullptr;

namespace {

struct sigaction busBefore {};  // the SIGBUS handling found before ours

void OnBusError(int sig, siginfo_t* info, void* context) {
    BusWindow* w = activeBusWindow;
    const auto* at = static_cast<const std::uint8_t*>(info->si_addr);
    if (w != nullptr && at >= w->from && at < w->to) {
        activeBusWindow = nullptr;
        siglongjmp(w->env, 1);
    }
    // Not a guarded window's fault: handled as it would have been without us.
    if ((busBefore.sa_flags & SA_SIGINFO) != 0 && busBefore.sa_sigaction != nullptr) {
        busBefore.sa_sigaction(sig, info, context);
    } else if (busBefore.sa_handler != SIG_DFL && busBefore.sa_handler != SIG_IGN) {
        busBefore.sa_handler(sig);
    } else {
        ::signal(SIGBUS, SIG_DFL);  // the fault repeats on return, and ends the program
    }
}

}  // namespace

void ClaimBusErrors() {
    struct sigaction now {};
    ::sigaction(SIGBUS, nullptr, &now);
    if ((now.sa_flags & SA_SIGINFO) != 0 && now.sa_sigaction == OnBusError) return;
    busBefore = now;
    struct sigaction mine {};
    mine.sa_sigaction = OnBusError;
    // SA_NODEFER: SIGBUS stays unblocked when the handler jumps out, so the
    // jump need not save and restore the signal mask (a system call a call).
    mine.sa_flags = SA_SIGINFO | SA_NODEFER;
    sigemptyset(&mine.sa_mask);
    ::sigaction(SIGBUS, &mine, nullptr);
}

bool GuardedCopy(const std::uint8_t* windowFrom, const std::uint8_t* windowTo, const void* from, std::size_t n,
                 void* to) noexcept {
    BusWindow window;
    window.from = windowFrom;
    window.to = windowTo;
    if (sigsetjmp(window.env, 0) != 0) return false;
    activeBusWindow = &window;
    // The copy is no call the compiler cannot see into: without the fences
    // it could move the loads and stores out from under the window (or drop
    // the window's store as overwritten).
    std::atomic_signal_fence(std::memory_order_seq_cst);
    std::memcpy(to, from, n);
    std::atomic_signal_fence(std::memory_order_seq_cst);
    activeBusWindow = nullptr;
    return true;
}

}  // namespace cardcat::io
