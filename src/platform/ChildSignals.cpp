/*
 * Calls rt_sigaction and rt_sigprocmask through syscall directly, using the kernel's own struct
 * layout instead of the libc wrappers.
 */
#include "platform/ChildSignals.h"

#include <cstdint>
#include <sys/syscall.h>
#include <unistd.h>

namespace {
// The kernel's own record of a signal's action.
struct KernelSigaction {
    void (*handler)(int);
    unsigned long flags;
    void (*restorer)();
    uint64_t mask;
};

bool Read(int signal, KernelSigaction& action) {
    // The last argument is the kernel's signal-set size, 8 bytes. A call that fails makes
    // DropHandlers skip that signal.
    return ::syscall(SYS_rt_sigaction, signal, nullptr, &action, sizeof action.mask) == 0;
}
} // namespace

namespace ChildSignals {
void DropHandlers() {
    for (int signal = 1; signal < NSIG; ++signal) {
        KernelSigaction now{};
        // SIGKILL and SIGSTOP cannot have their action changed, so they are skipped.
        if (signal == SIGKILL || signal == SIGSTOP || !Read(signal, now))
            continue;
        if (now.handler != SIG_DFL && now.handler != SIG_IGN)
            Set(signal, SIG_DFL);
    }
}

void Set(int signal, void (*action)(int)) {
    // Flags and mask are zero, so no flag of the old action carries over.
    const KernelSigaction to{action, 0, nullptr, 0};
    ::syscall(SYS_rt_sigaction, signal, &to, nullptr, sizeof to.mask);
}

void SetMask(const sigset_t& mask) {
    ::syscall(SYS_rt_sigprocmask, SIG_SETMASK, &mask, nullptr, sizeof(uint64_t));
}
} // namespace ChildSignals
