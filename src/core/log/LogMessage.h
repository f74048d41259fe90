#pragma once

#include <cstdint>

class SceneObject;

// Emits one log record. Mode bits select the record class (errors 1, 0x11 or
// 0x8011, warnings 0x200, plain messages 4); it never stops the program.
void LogMessage(const char* message, int errorNumber, const char* sourceFile, int sourceLine, uint32_t mode,
                const SceneObject* context = nullptr, int32_t instanceId = 0, uintptr_t extra = 0);

// printf-style line to the log file.
void LogFormat(const char* format, ...) __attribute__((format(printf, 1, 2)));
