#pragma once

#include <cstdint>

class SceneObject;

// Emits one log record. Mode bits select the record class (errors 1, 0x11 or
// 0x8011, warnings 0x200, plain messages 4); it never stops the program.
void LogMessage(const char* message, int errorNumber, const char* sourceFile, int sourceLine, uint32_t mode,
                const SceneObject* context = nullptr, int32_t instanceId = 0, uintptr_t extra = 0);

// printf-style line to the log file.
void LogFormat(const char* format, ...) __attribute__((format(printf, 1, 2)));

// Logs a text line by line through LogFormat: blank lines are skipped and
// longer lines cut at the length (-1: 1023 characters).
void LogTextLines(const char* text, int lineLength);

// Sets, for every log class, the detail (0 none, 1 script stacks, 2 native
// stacks) that LogMessage attaches to its records. The log output that keeps
// the details installs itself as the receiver; a mode set before that is kept
// and handed over when it does.
void SetLogDetailMode(int mode);
using LogDetailModeReceiver = void (*)(int mode);
void SetLogDetailModeReceiver(LogDetailModeReceiver receiver);
