/*
 * Collects error lines from the log in a fixed ring and hands them out oldest first. Creation
 * registers OnLogRecord with the console as its user data, so log events reach AddLogRecord until
 * destruction unregisters it.
 */
#include "ui/imgui/DeveloperConsole.h"

#include "core/containers/EventCallbackLists.h"
#include "ui/imgui/GuiState.h"

namespace
{

// The log-message event: (message, stack trace, log type, main-thread flag).
constexpr int kLogMessageEventList = 46;
// The log types the console keeps: error, assertion and exception.
constexpr int kErrorLogType = 0;
constexpr int kAssertLogType = 1;
constexpr int kExceptionLogType = 4;

DeveloperConsole* s_Console = nullptr;

void OnLogRecord(void* console, const char* message, const char*, int logType, bool mainThread)
{
    static_cast<DeveloperConsole*>(console)->AddLogRecord(message, logType, mainThread);
}

} // namespace

bool DeveloperConsole::IsVisible() const
{
    ScopedLock lock(m_Lock);
    return m_Visible;
}

void DeveloperConsole::SetVisible(bool visible)
{
    ScopedLock lock(m_Lock);
    m_Visible = visible;
}

void DeveloperConsole::Clear()
{
    ScopedLock lock(m_Lock);
    // Swapping with a temporary releases each line's text at once.
    for (String& line : m_Lines)
        String().swap(line);
    m_First = m_Count = 0;
}

void DeveloperConsole::AddLogRecord(const char* message, int logType, bool mainThread)
{
    // Tests only the arguments, so dropped records never take the lock.
    if (!mainThread || (logType != kErrorLogType && logType != kAssertLogType && logType != kExceptionLogType))
        return;
    ScopedLock lock(m_Lock);
    if (m_Count == kDeveloperConsoleLineLimit)
    {
        // Full: the newest takes the oldest one's place.
        m_Lines[m_First] = message ? message : "";
        // With m_First at 3, slot 3 gets the new line and m_First becomes 4, which makes slot 3
        // the last in order.
        m_First = (m_First + 1) % kDeveloperConsoleLineLimit;
        return;
    }
    m_Lines[(m_First + m_Count) % kDeveloperConsoleLineLimit] = message ? message : "";
    ++m_Count;
}

uint32_t DeveloperConsole::GetLineCount() const
{
    ScopedLock lock(m_Lock);
    return m_Count;
}

String DeveloperConsole::GetLine(uint32_t index) const
{
    ScopedLock lock(m_Lock);
    // Index 0 is the oldest line. Another thread may clear the console after the caller read the
    // count, so an index past the end gives an empty string.
    return index < m_Count ? m_Lines[(m_First + index) % kDeveloperConsoleLineLimit] : String();
}

DeveloperConsole* GetDeveloperConsole()
{
    return s_Console;
}

void CreateDeveloperConsole()
{
    if (s_Console)
        return;
    s_Console = NewGuiObject<DeveloperConsole>();
    if (s_Console)
        GetEventCallbackLists().lists[kLogMessageEventList].Register(nullptr, &OnLogRecord, s_Console);
}

void DestroyDeveloperConsole()
{
    if (!s_Console)
        return;
    // Unregistered before deletion, or a log event could reach a freed console.
    GetEventCallbackLists().lists[kLogMessageEventList].Unregister(&OnLogRecord, s_Console);
    DeleteGuiObject(s_Console);
    s_Console = nullptr;
}
