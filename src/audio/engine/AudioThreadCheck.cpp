/*
 * Compares the calling thread's id with the recorded main thread's and returns before any text is
 * built when they match, so the usual path stays cheap.
 */
#include "audio/engine/AudioThreadCheck.h"

#include "core/log/LogMessage.h"
#include "core/sync/ThreadIdentity.h"
#include "platform/windows/ProcessServices.h"

#include <string>

void CheckAudioThread(const char* operation)
{
    // Before start-up records the main thread there is nothing to compare with.
    const uint32_t mainThread = MainThreadId();
    if (mainThread == 0 || CurrentThreadId() == mainThread)
        return;
    std::string message = "The audio operation ";
    // Appending a null C string to std::string is undefined, so a null name is replaced.
    message += operation != nullptr ? operation : "(unnamed)";
    message += " was called from a thread other than the main thread; audio objects may only be used on the main "
               "thread";
    LogMessage(message.c_str(), 0, __FILE__, __LINE__, 1, nullptr);
    BreakIntoDebugger();
}
