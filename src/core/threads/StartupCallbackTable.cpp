/*
 * Collects init and clean-up pairs in one fixed array, runs the inits in key order and later walks
 * the same array backwards for the clean-ups. The done and cleaned flags in each record carry the
 * state between passes, so either pass can be repeated. The free functions forward to the single
 * static table.
 */
#include "core/threads/StartupCallbackTable.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>

static constinit StartupCallbackTable s_StartupCallbackTable;

void StartupCallbackTable::Register(StartupFunction init, StartupFunction cleanup, int32_t orderKey,
                                    void* argument)
{
    if (m_Count >= kCapacity)
    {
        // Most likely still in static initialisation: nothing else can report it,
        // and running exit handlers over half-built statics would hide the cause.
        std::fprintf(stderr,
                     "Start-up callback table is full (%d records); cannot register key %d. Aborting.\n",
                     static_cast<int>(kCapacity), static_cast<int>(orderKey));
        std::fflush(stderr);
        std::abort();
    }
    m_Records[m_Count] = StartupCallbackRecord{orderKey, argument, init, cleanup, false, false};
    ++m_Count;
}

void StartupCallbackTable::RunCallbacks()
{
    // Sorting happens once per pass: with keys 10, 20 and 30, a key 5 registered by the first init
    // still runs after 30.
    std::sort(m_Records, m_Records + m_Count,
              [](const StartupCallbackRecord& a, const StartupCallbackRecord& b)
              { return a.orderKey < b.orderKey; });
    // The bound is read again after every init: an init may register more.
    for (int32_t i = 0; i < m_Count; ++i)
    {
        StartupCallbackRecord& record = m_Records[i];
        if (!record.init || record.done)
            continue;
        record.init(record.argument);
        record.done = true;
    }
}

void StartupCallbackTable::RunCleanups()
{
    for (int32_t i = m_Count - 1; i >= 0; --i)
    {
        StartupCallbackRecord& record = m_Records[i];
        // A record without an init never gets done set, so done is only checked when there is an
        // init.
        if (!record.cleanup || record.cleaned || (record.init && !record.done))
            continue;
        // Set before the call, so a clean-up that starts this pass again is not called twice.
        record.cleaned = true;
        record.cleanup(record.argument);
    }
}

StartupCallbackTable& GetStartupCallbackTable()
{
    return s_StartupCallbackTable;
}

void RegisterStartupCallback(StartupFunction init, StartupFunction cleanup, int32_t orderKey, void* argument)
{
    s_StartupCallbackTable.Register(init, cleanup, orderKey, argument);
}

void RunStartupCallbacks()
{
    s_StartupCallbackTable.RunCallbacks();
}

void RunStartupCleanups()
{
    s_StartupCallbackTable.RunCleanups();
}
