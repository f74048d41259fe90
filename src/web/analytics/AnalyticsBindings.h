#pragma once

#include <cstdint>

class ScriptObject;
class ErrorReportingRecord;
class OptionsServiceRecord;

// The records of the analytics manager, null without one.
ErrorReportingRecord* GetErrorReportingRecord();
OptionsServiceRecord* GetOptionsRecord();

// The scripts' switches of the analytics manager and its options record.
// Without a manager every getter answers false, 0 or an empty string and
// every setter does nothing; booleans arrive as bytes and are stored as 0 or 1.
bool AnalyticsGetEnabled();
void AnalyticsSetEnabled(uint8_t value);
bool AnalyticsGetOverride();
void AnalyticsSetOverride(uint8_t value);
ScriptObject* AnalyticsGetEventUrl();
void AnalyticsSetEventUrl(ScriptObject* url);
ScriptObject* AnalyticsGetConfigUrl();
void AnalyticsSetConfigUrl(ScriptObject* url);
bool AnalyticsOptionsGetEnabled();
void AnalyticsOptionsSetEnabled(uint8_t value);
bool AnalyticsOptionsGetMaskBit(int32_t bit);
void AnalyticsOptionsSetMaskBit(int32_t bit, uint8_t value);
bool AnalyticsOptionsGetFlag();
void AnalyticsOptionsSetFlag(uint8_t value);
bool AnalyticsOptionsGetOverride();
void AnalyticsOptionsSetOverride(uint8_t value);
ScriptObject* AnalyticsOptionsGetText(int32_t key);
void AnalyticsOptionsSetText(int32_t key, ScriptObject* text);

// Each walks its null-terminated table through RegisterNativeMethod: the
// manager's bindings with the remote configuration's, then the options'.
void RegisterAnalyticsBindingsA();
void RegisterAnalyticsBindingsB();
