#pragma once

#include "core/containers/String.h"
#include "core/sync/CriticalSection.h"

#include <cstdint>

// The developer console of the GUI module: the error, assertion and exception
// lines logged on the main thread while the module exists (the newest
// kDeveloperConsoleLineLimit of them), and whether scripts asked to show it.
// Scripts reach it from any thread, so every member takes the lock.
constexpr uint32_t kDeveloperConsoleLineLimit = 64;

class DeveloperConsole
{
public:
    bool IsVisible() const;
    void SetVisible(bool visible);
    // Empties the lines; the visibility stays.
    void Clear();
    // Keeps one log record when it is of an error kind and of the main thread.
    void AddLogRecord(const char* message, int logType, bool mainThread);
    uint32_t GetLineCount() const;
    String GetLine(uint32_t index) const;

private:
    mutable CriticalSection m_Lock;
    bool m_Visible = false;
    // A ring: the oldest kept line at m_First.
    String m_Lines[kDeveloperConsoleLineLimit];
    uint32_t m_First = 0;
    uint32_t m_Count = 0;
};

// The module's console while the module exists (listening to the log from
// its creation to its destruction), else null.
DeveloperConsole* GetDeveloperConsole();
void CreateDeveloperConsole();
void DestroyDeveloperConsole();
