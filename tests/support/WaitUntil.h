#pragma once

#include "core/threads/Thread.h"

#include <chrono>

// Polls until `done()` holds or the wall-clock limit passes; `step()` runs between polls (a
// main-thread integration, say). A loaded machine can take seconds for what is instant here,
// so the limit is in time, never in a count of polls: a short sleep can be a mere yield.
template <typename Done, typename Step>
bool WaitUntil(Done done, Step step, double seconds = 60.0)
{
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
    while (!done())
    {
        if (std::chrono::steady_clock::now() > deadline)
            return false;
        step();
        SleepSeconds(0.001);
    }
    return true;
}
