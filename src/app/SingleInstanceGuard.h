#pragma once

#include "core/containers/String.h"

#include <cstdint>

// Keeps a second copy of the player from running beside the first on the
// same desktop. Instances know each other by a lock named after the
// executable and the desktop, held for the life of the process, and by a
// registered message that a running instance answers on its local channel.
class SingleInstanceGuard
{
public:
    // The name comes from the executable's full path.
    explicit SingleInstanceGuard(const String& executablePath);
    ~SingleInstanceGuard();
    SingleInstanceGuard(const SingleInstanceGuard&) = delete;
    SingleInstanceGuard& operator=(const SingleInstanceGuard&) = delete;

    // Takes the lock; when another process of the same program holds it, asks
    // that process (200 ms at most) and keeps its window. True when it
    // answered. An instance that goes on running answers later probes itself.
    bool FindOtherInstance();
    // Restores the other instance's window when it is minimised and raises
    // it; false without one or without a window system that can.
    bool BringOtherToFront();
    // The main window procedure offers every message here first; a non-zero
    // answer (the message itself, for the guard's message) is returned at once.
    intptr_t AnswerMessage(uint32_t message, uintptr_t wParam, intptr_t lParam);

    const String& GetName() const { return m_Name; }
    const String& GetObjectName() const { return m_ObjectName; }
    uint32_t GetMessage() const { return m_Message; }
    uint64_t GetOtherWindow() const { return m_OtherWindow; }

    // The last 30 characters of the path, every character that is not an
    // ASCII letter or digit replaced by '-'.
    static String MakeInstanceName(const String& executablePath);

private:
    String m_Name;
    String m_ObjectName;
    intptr_t m_Mutex = -1;
    uint32_t m_Message = 0;
    uint64_t m_OtherWindow = 0;
    bool m_FoundOther = false;
    bool m_Listening = false;
};

// Created on first use from the executable's path; kept in the shell state.
SingleInstanceGuard& GetSingleInstanceGuard();
void DeleteSingleInstanceGuard();
