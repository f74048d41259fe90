#pragma once

#include <cstdint>

class ScriptObject;

// The script API of the analytics client. A managed client object holds a
// counted reference to the native client, a managed custom event its native
// event; results are the client's result codes, unchanged. Each raises
// through the native-method thunk, which the bindings' tables put around it
// (the web service's registrar walks those tables).
bool AnalyticsClientAttach(ScriptObject* self);
void AnalyticsClientRelease(ScriptObject* self);
int32_t AnalyticsClientFlush(ScriptObject* self);
void CustomEventCreate(ScriptObject* self, ScriptObject* name);
void CustomEventDestroy(ScriptObject* self);
bool CustomEventAddBool(ScriptObject* self, ScriptObject* name, uint8_t value);
bool CustomEventAddChar(ScriptObject* self, ScriptObject* name, uint16_t value);
bool CustomEventAddByte(ScriptObject* self, ScriptObject* name, uint8_t value);
bool CustomEventAddSByte(ScriptObject* self, ScriptObject* name, int8_t value);
bool CustomEventAddShort(ScriptObject* self, ScriptObject* name, int16_t value);
bool CustomEventAddInt(ScriptObject* self, ScriptObject* name, int32_t value);
bool CustomEventAddUInt(ScriptObject* self, ScriptObject* name, uint32_t value);
bool CustomEventAddUInt64(ScriptObject* self, ScriptObject* name, uint64_t value);
bool CustomEventAddDouble(ScriptObject* self, ScriptObject* name, double value);
bool CustomEventAddText(ScriptObject* self, ScriptObject* name, ScriptObject* value);
int32_t AnalyticsClientSendCustomEvent(ScriptObject* self, ScriptObject* event);
int32_t AnalyticsClientSendNamedEvent(ScriptObject* self, ScriptObject* name);
int32_t AnalyticsClientTransaction(ScriptObject* self, ScriptObject* productId, double amount, ScriptObject* currency);
int32_t AnalyticsClientTransactionWithReceipt(ScriptObject* self, ScriptObject* productId, double amount,
                                              ScriptObject* currency, ScriptObject* receipt, ScriptObject* signature,
                                              uint8_t flag);
int32_t AnalyticsClientUserGender(ScriptObject* self, int32_t value);
int32_t AnalyticsClientUserBirthYear(ScriptObject* self, int32_t value);
int32_t AnalyticsClientUserId(ScriptObject* self, ScriptObject* userId);

constexpr const char* kMissingCustomEventText = "The custom event has no native event";
constexpr const char* kNullArgumentFormat = "The argument '%s' is null";
