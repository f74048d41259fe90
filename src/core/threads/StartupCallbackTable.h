#pragma once

#include <cstdint>

// Start-up work that source files ask for during static initialisation: an init
// function run once the core services exist, and a clean-up run at shutdown.
// Registration allocates nothing, since it happens before the memory manager.
// Main thread only; the table has no lock.
using StartupFunction = void (*)(void* argument);

struct StartupCallbackRecord
{
    int32_t orderKey;
    void* argument;
    StartupFunction init;
    StartupFunction cleanup;
    // Set once init has returned; never cleared, so an init runs once per process.
    bool done;
    // Set once cleanup has been called, so that it is called at most once.
    bool cleaned;
};

class StartupCallbackTable
{
public:
    static constexpr int32_t kCapacity = 400;

    constexpr StartupCallbackTable() = default;
    StartupCallbackTable(const StartupCallbackTable&) = delete;
    StartupCallbackTable& operator=(const StartupCallbackTable&) = delete;

    // Appends a record; a full table ends the process with a message on stderr.
    void Register(StartupFunction init, StartupFunction cleanup, int32_t orderKey, void* argument);

    // Sorts by order key (equal keys in no defined order) and runs every init not
    // yet done. A record appended by an init runs later in the same pass, where
    // it was appended.
    void RunCallbacks();

    // Last record to first: calls the clean-up of every record whose init ran or
    // that has no init, once. The clean-up of a service whose init never ran is
    // not called, since there is nothing to undo.
    void RunCleanups();

    int32_t GetCount() const { return m_Count; }
    const StartupCallbackRecord& GetRecord(int32_t index) const { return m_Records[index]; }

private:
    StartupCallbackRecord m_Records[kCapacity] = {};
    int32_t m_Count = 0;
};

// The process's table, constant-initialised so that static constructors of any
// file may register.
StartupCallbackTable& GetStartupCallbackTable();

void RegisterStartupCallback(StartupFunction init, StartupFunction cleanup, int32_t orderKey, void* argument);
void RunStartupCallbacks();
void RunStartupCleanups();

// Define one at namespace scope to register at program load.
struct StartupCallbackRegistrar
{
    StartupCallbackRegistrar(StartupFunction init, StartupFunction cleanup, int32_t orderKey, void* argument)
    {
        RegisterStartupCallback(init, cleanup, orderKey, argument);
    }
};
