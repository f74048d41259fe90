/*
 * Formats printf-style lines and hands them to the engine log when the network debug level lets
 * them through. Each public function tests the level before it touches its arguments, so a
 * suppressed line costs no formatting. The level is read again on every call, so a change takes
 * effect with the next line.
 */
#include "multiplayer/NetworkLog.h"

#include "core/log/LogMessage.h"
#include "multiplayer/NetworkManager.h"
#include "object/ManagerTable.h"

#include <cstdarg>
#include <cstdio>

namespace
{

// Formatted lines are cut where String formatting cuts them.
constexpr size_t kLineLimit = 10240;

void LogFormatted(uint32_t mode, const SceneObject* context, const char* format, va_list arguments)
{
    // vsnprintf always ends the text inside the buffer, so at most 10239 characters of a line are
    // kept.
    char line[kLineLimit];
    std::vsnprintf(line, sizeof line, format, arguments);
    LogMessage(line, 0, __FILE__, __LINE__, mode, context, context ? context->GetInstanceId() : 0);
}

} // namespace

int32_t GetNetworkDebugLevel()
{
    const NetworkManager* manager = GetNetworkManager();
    return manager ? manager->GetDebugLevel() : 0;
}

void NetLogError(const char* format, ...)
{
    // Errors pass at level 0, so only a negative level silences them.
    if (GetNetworkDebugLevel() < 0)
        return;
    va_list arguments;
    va_start(arguments, format);
    LogFormatted(1, nullptr, format, arguments);
    va_end(arguments);
}

void NetLogErrorFor(const SceneObject* context, const char* format, ...)
{
    if (GetNetworkDebugLevel() < 0)
        return;
    va_list arguments;
    va_start(arguments, format);
    LogFormatted(1, context, format, arguments);
    va_end(arguments);
}

void NetLogInfo(const char* format, ...)
{
    if (GetNetworkDebugLevel() < 1)
        return;
    va_list arguments;
    va_start(arguments, format);
    LogFormatted(4, nullptr, format, arguments);
    va_end(arguments);
}

void NetLogFull(const char* format, ...)
{
    if (GetNetworkDebugLevel() < 2)
        return;
    va_list arguments;
    va_start(arguments, format);
    LogFormatted(4, nullptr, format, arguments);
    va_end(arguments);
}
