#pragma once

#include <functional>

// Microseconds from a fixed starting point, from a monotonic clock.
double Microseconds();

// Replaces the clock while it lives (tests); restores the previous one after.
class ScopedClock {
public:
    explicit ScopedClock(std::function<double()> clock);
    ~ScopedClock();
    ScopedClock(const ScopedClock&) = delete;
    ScopedClock& operator=(const ScopedClock&) = delete;

private:
    std::function<double()> previous_;
};
