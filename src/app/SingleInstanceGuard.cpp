/*
 * Detects another running instance of the same executable on the same desktop and can bring its
 * window forward. FindOtherInstance takes a named lock; if the lock is already held, it probes the
 * holder over a channel and stores the window it reports, which BringOtherToFront then uses. An
 * instance that finds no other starts a listener, whose probes AnswerProbe passes to the guard in
 * s_Answering.
 */
#include "app/SingleInstanceGuard.h"

#include "app/ShellServices.h"
#include "core/memory/Allocation.h"
#include "core/memory/NewTagged.h"
#include "files/FileConveniences.h"
#include "platform/windows/InstanceChannel.h"

#include <cstring>

namespace {

constexpr MemoryCategory kGuardCategory = MemoryCategory(8);
constexpr size_t kInstanceNameLength = 30;
// Appended to the instance name: the lock's name (with the desktop after
// it), and the message's.
constexpr const char* kLockNameText = "-GannetInstance-";
constexpr const char* kMessageNameText = "-GannetAreYouThere";
// Desktop names up to this size are read on the stack.
constexpr uint32_t kStackDesktopNameBytes = 2000;

// The one guard whose process answers probes.
SingleInstanceGuard* s_Answering = nullptr;

bool AnswerProbe(uint32_t message, uint64_t& window)
{
    SingleInstanceGuard* guard = s_Answering;
    if (!guard || guard->AnswerMessage(message, 0, 0) != intptr_t(message))
        return false;
    const InstanceWindowOperations& windows = GetInstanceWindowOperations();
    // A window of 0 still counts as an answer: the other process learns that this one runs, but
    // has nothing to bring forward.
    window = windows.currentWindow ? windows.currentWindow() : 0;
    return true;
}

String DesktopName()
{
    uint32_t size = 0;
    // The first query passes no buffer and is expected to fail as too small, which delivers the
    // size needed. Any other result gives an empty name.
    if (QueryDesktopName(nullptr, 0, size) != kInstanceBufferTooSmall || size == 0)
        return String();
    if (size < kStackDesktopNameBytes)
    {
        char buffer[kStackDesktopNameBytes];
        return QueryDesktopName(buffer, size, size) == 0 ? String(buffer) : String();
    }
    char* buffer = static_cast<char*>(AllocateTagged(size, MemoryCategory::Temporary, 16, __FILE__, __LINE__));
    String name;
    if (buffer && QueryDesktopName(buffer, size, size) == 0)
        name = buffer;
    FreeTagged(buffer, MemoryCategory::Temporary);
    return name;
}

} // namespace

String SingleInstanceGuard::MakeInstanceName(const String& executablePath)
{
    const size_t length = executablePath.size();
    // The end of the path is kept because it holds the executable's name and nearest folders.
    // Paths that share their last 30 characters therefore get the same name.
    String name(length > kInstanceNameLength ? executablePath.c_str() + (length - kInstanceNameLength)
                                             : executablePath.c_str());
    for (char& c : name)
    {
        const bool alphanumeric = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9');
        // "/opt/my game" becomes "-opt-my-game". Each byte of a non-ASCII character turns into its
        // own dash.
        if (!alphanumeric)
            c = '-';
    }
    return name;
}

SingleInstanceGuard::SingleInstanceGuard(const String& executablePath) : m_Name(MakeInstanceName(executablePath))
{
    m_Message = RegisterInstanceMessage((m_Name + kMessageNameText).c_str());
}

SingleInstanceGuard::~SingleInstanceGuard()
{
    if (m_Listening)
    {
        // The listener is stopped before s_Answering is cleared and the lock is closed, so the
        // guard stays reachable for as long as probes are being served.
        StopInstanceListener();
        s_Answering = nullptr;
    }
    CloseInstanceLock(m_Mutex);
}

bool SingleInstanceGuard::FindOtherInstance()
{
    // Without a registered message no instance could be asked, so the lock is not even tried and
    // the program runs as if alone.
    if (m_Message == 0)
        return false;
    const String desktop = DesktopName();
    m_ObjectName = m_Name + kLockNameText + desktop;
    m_FoundOther = false;
    m_OtherWindow = 0;
    intptr_t handle = -1;
    // A guard that already holds the lock must not try to create it again, or a second call could
    // take its own lock for another instance's.
    const uint32_t status = m_Mutex >= 0 ? kInstanceLockCreated : CreateInstanceLock(m_ObjectName.c_str(), handle);
    if (handle >= 0)
        m_Mutex = handle;
    // Only a process on this desktop that holds the lock is asked; the
    // channel is named after the desktop too, so no other desktop answers.
    const String channel = m_Name + kMessageNameText + desktop;
    // A held lock alone is not enough: if its holder does not answer the probe, no other instance
    // is reported and this one goes on to listen.
    if (status == kInstanceLockAlreadyExists || status == kInstanceLockAccessDenied)
        m_FoundOther = ProbeInstance(channel.c_str(), m_Message, kInstanceProbeTimeoutMs, m_OtherWindow);
    if (!m_FoundOther && !m_Listening && !s_Answering)
    {
        // This instance runs on: it answers the next one.
        s_Answering = this;
        // s_Answering is set before this call because a probe may arrive as soon as the listener
        // runs; it is taken back if the start fails.
        m_Listening = StartInstanceListener(channel.c_str(), m_Message, &AnswerProbe);
        if (!m_Listening)
            s_Answering = nullptr;
    }
    return m_FoundOther;
}

bool SingleInstanceGuard::BringOtherToFront()
{
    if (!m_FoundOther || m_OtherWindow == 0)
        return false;
    const InstanceWindowOperations& windows = GetInstanceWindowOperations();
    // A minimised window is restored before it is brought forward. If the operations for this are
    // not installed, the step is skipped and the window is still brought forward.
    if (windows.isMinimised && windows.showWindow && windows.isMinimised(m_OtherWindow))
        windows.showWindow(m_OtherWindow, kShowModeRestore);
    return windows.setForegroundWindow && windows.setForegroundWindow(m_OtherWindow);
}

intptr_t SingleInstanceGuard::AnswerMessage(uint32_t message, uintptr_t, intptr_t)
{
    // The reply is the message number itself, which AnswerProbe compares with what it sent; any
    // other message gets 0.
    return m_Message != 0 && message == m_Message ? intptr_t(message) : 0;
}

SingleInstanceGuard& GetSingleInstanceGuard()
{
    ShellState& shell = GetShellState();
    // Creating the guard only builds its name and registers the message; the lock is first taken
    // in FindOtherInstance.
    if (!shell.singleInstanceGuard)
        shell.singleInstanceGuard = NewTagged<SingleInstanceGuard>(kGuardCategory, GetExecutablePath());
    return *shell.singleInstanceGuard;
}

void DeleteSingleInstanceGuard()
{
    ShellState& shell = GetShellState();
    DeleteTagged(shell.singleInstanceGuard, kGuardCategory);
    // Once the pointer is null, a later GetSingleInstanceGuard makes a new guard instead of
    // returning the deleted one.
    shell.singleInstanceGuard = nullptr;
}
