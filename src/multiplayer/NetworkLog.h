#pragma once

#include <cstdint>

class SceneObject;

// The multiplayer log lines, gated by the network manager's debug level:
// errors from level 0 (error mode), information lines from 1 and full traces
// from 2 (plain lines). Without a network manager the level counts as 0.
void NetLogError(const char* format, ...) __attribute__((format(printf, 1, 2)));
void NetLogErrorFor(const SceneObject* context, const char* format, ...) __attribute__((format(printf, 2, 3)));
void NetLogInfo(const char* format, ...) __attribute__((format(printf, 1, 2)));
void NetLogFull(const char* format, ...) __attribute__((format(printf, 1, 2)));
int32_t GetNetworkDebugLevel();
