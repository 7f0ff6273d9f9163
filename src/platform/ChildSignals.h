#pragma once

#include <csignal>

// Signal actions and the signal mask of a new child, set between fork and exec. Qt starts a
// child with vfork, so until it execs the child shares the program's memory: these ask the
// kernel itself, since a sanitizer's sigaction keeps records of its own in that memory. Each is
// async-signal-safe.
namespace ChildSignals {
// Every signal that has a handler goes back to its default action, as in a new program; an
// ignored signal stays ignored.
void DropHandlers();
// Sets the action of one signal: SIG_DFL or SIG_IGN.
void Set(int signal, void (*action)(int));
// Sets the signal mask of the calling thread.
void SetMask(const sigset_t& mask);
} // namespace ChildSignals
