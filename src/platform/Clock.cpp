/*
 * Microseconds calls whatever function CurrentClock holds, by default a steady timer started on
 * its first read; ScopedClock swaps another function into that slot.
 */
#include "platform/Clock.h"

#include <QElapsedTimer>

namespace {
double SteadyMicroseconds() {
    static const QElapsedTimer started = [] {
        QElapsedTimer t;
        t.start();
        return t;
    }();
    return static_cast<double>(started.nsecsElapsed()) / 1000.0;
}

std::function<double()>& CurrentClock() {
    static std::function<double()> clock = SteadyMicroseconds;
    return clock;
}
} // namespace

double Microseconds() {
    return CurrentClock()();
}

ScopedClock::ScopedClock(std::function<double()> clock) : previous_(std::move(clock)) {
    // The slot now holds the new clock and previous_ the old one, so nested scopes must end in
    // reverse order.
    std::swap(previous_, CurrentClock());
}

ScopedClock::~ScopedClock() {
    std::swap(previous_, CurrentClock());
}
