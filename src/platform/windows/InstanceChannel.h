#pragma once

#include <cstddef>
#include <cstdint>

// What running instances of the player use to find each other: a named lock
// held for the life of the process, the desktop name, registered message
// numbers, and a local channel on which a running instance answers a probe
// with its window. Only processes of the same user take part: the lock lives
// in the user's private runtime folder, and both ends of the channel check
// the other's user id.

// Results of creating a named lock, numbered as the system numbers them.
constexpr uint32_t kInstanceLockCreated = 0;
constexpr uint32_t kInstanceLockAccessDenied = 5;
constexpr uint32_t kInstanceBufferTooSmall = 122;
constexpr uint32_t kInstanceLockAlreadyExists = 183;
// How long a probe waits for the running instance's answer.
constexpr uint32_t kInstanceProbeTimeoutMs = 200;
// Show mode that restores a minimised window.
constexpr int kShowModeRestore = 9;

// Creates the lock <name>.lock in the private runtime folder and tries to
// hold it. kInstanceLockCreated: held (handle set; keep it for the process
// life); kInstanceLockAlreadyExists: another process holds it (handle -1);
// kInstanceLockAccessDenied or another system error: no lock at all.
uint32_t CreateInstanceLock(const char* name, intptr_t& handle);
void CloseInstanceLock(intptr_t handle);

// The name of the calling thread's desktop: the display's name, or "headless"
// and the session id without one. Size query then read: with a buffer too
// small (or none) the answer is kInstanceBufferTooSmall and size the bytes
// needed including the terminator.
uint32_t QueryDesktopName(char* buffer, uint32_t capacity, uint32_t& size);

// A message number in the registered range (0xC000 to 0xFFFF) that every
// process gets for the same name; 0 for an empty name.
uint32_t RegisterInstanceMessage(const char* name);

// Answers probes on the channel (the local abstract socket of that name) from
// processes of the same user that send the fixed probe: answer(message)
// decides, and the reply carries the window to bring forward. One per process.
using InstanceAnswerFunction = bool (*)(uint32_t message, uint64_t& window);
bool StartInstanceListener(const char* channelName, uint32_t message, InstanceAnswerFunction answer);
void StopInstanceListener();

// Asks whoever listens on the channel. True when a process of the same user
// answered the message within the timeout; window is what it sent (0: it
// has no window to show).
bool ProbeInstance(const char* channelName, uint32_t message, uint32_t timeoutMs, uint64_t& window);

// The window system's part: restoring and raising another process's window.
// The window layer fills it; without a display every entry stays null and
// the answers are false.
struct InstanceWindowOperations
{
    bool (*isMinimised)(uint64_t window) = nullptr;
    bool (*showWindow)(uint64_t window, int showMode) = nullptr;
    bool (*setForegroundWindow)(uint64_t window) = nullptr;
    // The window this process shows (its main window), 0 for none.
    uint64_t (*currentWindow)() = nullptr;
};
InstanceWindowOperations& GetInstanceWindowOperations();

// Tests put the runtime folder elsewhere (empty restores the default).
void SetInstanceRuntimeFolder(const char* folder);
