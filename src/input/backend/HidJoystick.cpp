/*
 * Keeps one HID game controller open and feeds its reports to ProcessReport. Open builds the
 * layout, the buffers and the state in order, then starts a first read; a failure on the way
 * leaves the device closed. Poll collects that read, decodes it and starts the next into the same
 * buffer, so one read at most is outstanding. Close leaves the path and the joystick index alone,
 * which lets the same object open again.
 */
#include "input/backend/HidJoystick.h"

#include "core/log/LogMessage.h"
#include "core/memory/NewTagged.h"
#include "platform/controller/GameControllerLibrary.h"
#include "platform/windows/SystemServices.h"
#include "platform/windows/WideTextConversion.h"

#include <cstdio>

namespace
{

// In bytes, so the buffer holds 512 / 2 = 256 UTF-16 units.
constexpr uint32_t kProductStringBytes = 512;

// The system's text for the error is appended directly, so texts passed in end with a colon and a
// space.
void LogHidError(const char* text, int error, int line, uint32_t mode = 1)
{
    String message(text);
    message += GetSystemErrorText(error);
    LogMessage(message.c_str(), 0, "", line, mode);
}

} // namespace

// On the generic desktop page (1) a joystick (4) or a gamepad (5) qualifies; on the simulation
// page (2) the usage does not matter.
bool IsGameControllerUsage(uint16_t usagePage, uint16_t usage)
{
    return (usagePage == 1 && (usage == 4 || usage == 5)) || usagePage == 2;
}

bool IsExcludedHidUsage(uint16_t usagePage, uint16_t usage)
{
    return (usagePage == 1 && usage == 0x80) || (usagePage == 12 && usage == 1);
}

HidJoystick::HidJoystick(int32_t joystickIndex) : m_JoystickIndex(joystickIndex) {}

HidJoystick::~HidJoystick()
{
    Close();
}

bool HidJoystick::Open(const uint16_t* path, uint32_t usedXInputUsers)
{
    // The layout steps add to the handler and hat tables, so a reopen has to start from empty
    // ones.
    Close();
    m_Path.assign(path, path + WideTextLength(path) + 1);

    HidFile file = kInvalidHidFile;
    if (const int error = OpenHidDeviceFile(path, false, file))
    {
        // Access is denied while other software holds the controller exclusively.
        if (error != kHidErrorAccessDenied)
        {
            char text[64];
            std::snprintf(text, sizeof(text), "Failed to open a game controller (error %d): ", error);
            LogHidError(text, error, kHidOpenErrorLine);
        }
        return false;
    }
    // Set after a successful open, so IsOpen stays false until then. Later failures go through
    // Close, which needs the handle.
    m_File = file;

    if (const int error = GetHidPreparsedData(m_File, m_Preparsed))
    {
        // These two errors close the device without a log record.
        if (error != 1 && error != kHidErrorInvalidParameter)
            LogHidError("Failed to read a game controller's report description: ", error,
                        kHidPreparsedDataErrorLine);
        Close();
        return false;
    }

    // A missing name is not a failure: m_ProductName stays empty, as Close left it. It is read
    // early because later log texts include it.
    uint16_t product[kProductStringBytes / 2] = {};
    if (GetHidProductString(m_File, product, kProductStringBytes))
        WideToUtf8(product, m_ProductName);

    HidCaps caps;
    const uint32_t status = m_Preparsed->GetCaps(caps);
    if (status != kHidStatusSuccess)
    {
        char text[160];
        std::snprintf(text, sizeof(text), "Failed to read the capabilities of game controller %s (status 0x%08X)",
                      m_ProductName.c_str(), status);
        LogMessage(text, 0, "", kHidCapsErrorLine, 1);
        Close();
        return false;
    }
    if (IsExcludedHidUsage(caps.usagePage, caps.usage) || !IsGameControllerUsage(caps.usagePage, caps.usage))
    {
        Close();
        return false;
    }

    // Poll accepts a read only when its byte count equals this size.
    m_ReportBuffer.assign(caps.inputReportByteLength, 0);
    if (!BuildReportLayout(caps.usagePage))
    {
        Close();
        return false;
    }

    const uint32_t listLength = m_Preparsed->GetMaxDataListLength();
    if (listLength == 0)
    {
        LogMessage("A game controller reports no data items", 0, "", kHidDataListErrorLine, 1);
        Close();
        return false;
    }
    // Sized for the largest item list a report can produce; ProcessReport passes this size as the
    // capacity.
    m_DataList.assign(listLength, HidDataItem());

    auto* state = NewTaggedWithFlags<JoystickState>(kPlatformInputCategory, kAllocateNullOnFailure, m_JoystickIndex);
    if (!state)
    {
        LogMessage("Out of memory for a game controller's state", 0, "", kHidStateAllocationErrorLine, 1);
        Close();
        return false;
    }
    if (m_State)
        m_State->Release();
    m_State = state;
    uint32_t user = 0;
    if (IsControllerDevicePath(path) && FindFreeController(usedXInputUsers, user))
    {
        // Kind 1 makes ProcessReport fetch the triggers from XInput under this user index.
        m_State->kind = 1;
        m_State->userIndex = int32_t(user);
    }

    // Reopened for reads that complete later.
    CloseHidDeviceFile(m_File);
    // Cleared before the reopen, so that Close does not cancel or close the old handle again if
    // the reopen fails.
    m_File = kInvalidHidFile;
    if (const int error = OpenHidDeviceFile(path, true, file))
    {
        LogHidError("Failed to open a game controller for reading: ", error, kHidReopenErrorLine);
        Close();
        return false;
    }
    m_File = file;

    m_Read = HidReadRecord();
    const int error = StartHidRead(m_File, m_ReportBuffer.data(), uint32_t(m_ReportBuffer.size()), m_Read);
    // Success and pending both leave a result for Poll to collect.
    if (error != 0 && error != kHidErrorIoPending)
    {
        LogHidError("Failed to start reading a game controller: ", error, kHidFirstReadErrorLine);
        Close();
        return false;
    }
    m_ReadPending = 1;
    return true;
}

void HidJoystick::Close()
{
    // The read is cancelled first, while its handle and record are still intact; the handle itself
    // is closed last. Both steps are skipped when the file is not open, so Close can be repeated.
    if (m_File != kInvalidHidFile)
        CancelHidRead(m_File, m_Read);
    m_ReadPending = 0;
    m_Read = HidReadRecord();
    m_Buttons.clear();
    m_PreviousButtons.clear();
    m_ButtonCount = 0;
    m_Hats.clear();
    m_PreviousHats.clear();
    if (m_State)
        m_State->Release();
    m_State = nullptr;
    m_ProductName.clear();
    m_Handlers.clear();
    m_DataList.clear();
    FreeHidPreparsedData(m_Preparsed);
    m_Preparsed = nullptr;
    if (m_File != kInvalidHidFile)
        CloseHidDeviceFile(m_File);
    m_File = kInvalidHidFile;
}

bool HidJoystick::Poll()
{
    // A closed device is not an error here, so true does not mean that the device is open.
    if (!IsOpen())
        return true;
    // A device that floods reports cannot hold the frame for longer than this.
    for (int pass = 0; pass < kHidMaxPollPasses; ++pass)
    {
        // Stays 0 when no read was outstanding, which skips decoding in this pass.
        uint32_t bytes = 0;
        if (m_ReadPending)
        {
            const int error = CollectHidRead(m_File, m_Read, bytes);
            if (error == kHidErrorIoIncomplete)
                return true;
            // A disconnect is not logged here, because the restart below has its own branch and
            // message for it.
            if (error != 0 && error != kHidErrorDeviceNotConnected)
                LogHidError("Failed to complete a game controller read: ", error, kHidReadResultErrorLine);
            m_ReadPending = 0;
        }
        // Partial reports are dropped. Decoding has to come before the restart, which hands the
        // same buffer to the next read.
        if (bytes != 0 && bytes == m_ReportBuffer.size())
            ProcessReport(m_ReportBuffer.data(), bytes);

        m_Read = HidReadRecord();
        const int error = StartHidRead(m_File, m_ReportBuffer.data(), uint32_t(m_ReportBuffer.size()), m_Read);
        if (error == kHidErrorIoPending)
        {
            m_ReadPending = 1;
            return true;
        }
        if (error == kHidErrorDeviceNotConnected)
        {
            // Copied because Close clears m_ProductName.
            const String name = m_ProductName;
            Close();
            String text("Game controller disconnected: ");
            text += name;
            LogMessage(text.c_str(), 0, "", kHidDisconnectedLine, 512);
            return false;
        }
        if (error != 0)
        {
            // The file stays open with no read pending, so another Poll would go straight to
            // starting a read.
            LogHidError("Failed to read a game controller: ", error, kHidNextReadErrorLine);
            return false;
        }
        // Completed at once: the next pass collects it.
        m_ReadPending = 1;
    }
    return true;
}
