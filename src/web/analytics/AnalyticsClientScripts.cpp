#include "web/analytics/AnalyticsClientScripts.h"

#include "core/memory/NewTagged.h"
#include "object/ManagerTable.h"
#include "object/managed/ScriptExceptions.h"
#include "object/managed/ScriptHandles.h"
#include "object/managed/ScriptStrings.h"
#include "web/analytics/AnalyticsClient.h"
#include "web/analytics/AnalyticsDispatcher.h"
#include "web/analytics/WebServiceSettings.h"

namespace clientscripts_detail
{
AnalyticsClient* ClientOf(ScriptObject* self)
{
    return self ? static_cast<AnalyticsClient*>(GetScriptWrapperTarget(self)) : nullptr;
}

CustomEvent& EventOf(ScriptObject* self)
{
    auto* event = self ? static_cast<CustomEvent*>(GetScriptWrapperTarget(self)) : nullptr;
    if (!event)
        RaiseScriptException("%s", kMissingCustomEventText);
    return *event;
}

String TextArgument(ScriptObject* text, const char* argument)
{
    const ScriptStringArg arg(text);
    if (arg.IsNull())
        RaiseScriptException(kNullArgumentFormat, argument);
    return arg.AsString();
}

String OptionalText(ScriptObject* text)
{
    const ScriptStringArg arg(text);
    return arg.IsNull() ? String() : arg.AsString();
}

template <class Value> bool AddInteger(ScriptObject* self, ScriptObject* name, Value value)
{
    CustomEvent& event = EventOf(self);
    return event.parameters.AddInt(TextArgument(name, "name"), int32_t(value));
}
} // namespace clientscripts_detail

using namespace clientscripts_detail;

bool AnalyticsClientAttach(ScriptObject* self)
{
    auto* settings = static_cast<WebServiceSettings*>(GetManager(kWebServiceSettingsSlot));
    if (!settings || !self)
        return false;
    AnalyticsClient* client = GetOrCreateAnalyticsClient(*settings);
    if (!client)
        return false;
    client->AddRef();
    SetScriptWrapperTarget(self, client);
    return true;
}

void AnalyticsClientRelease(ScriptObject* self)
{
    AnalyticsClient* client = ClientOf(self);
    if (!client)
        return;
    SetScriptWrapperTarget(self, nullptr);
    client->Release();
}

int32_t AnalyticsClientFlush(ScriptObject* self)
{
    AnalyticsClient* client = ClientOf(self);
    AnalyticsUploadQueue* queue = client && client->owner ? client->owner->uploadQueue : nullptr;
    return queue && queue->FlushNow() ? ResultOk : ResultNoClient;
}

void CustomEventCreate(ScriptObject* self, ScriptObject* name)
{
    const String text = TextArgument(name, "name");
    if (!self)
        RaiseScriptException("%s", kMissingCustomEventText);
    SetScriptWrapperTarget(self, NewTagged<CustomEvent>(kAnalyticsRecordMemory, text));
}

void CustomEventDestroy(ScriptObject* self)
{
    auto* event = self ? static_cast<CustomEvent*>(GetScriptWrapperTarget(self)) : nullptr;
    if (!event)
        return;
    SetScriptWrapperTarget(self, nullptr);
    DeleteTagged(event, kAnalyticsRecordMemory);
}

bool CustomEventAddBool(ScriptObject* self, ScriptObject* name, uint8_t value)
{
    CustomEvent& event = EventOf(self);
    return event.parameters.AddBool(TextArgument(name, "name"), value != 0);
}

bool CustomEventAddChar(ScriptObject* self, ScriptObject* name, uint16_t value)
{
    return AddInteger(self, name, value);
}

bool CustomEventAddByte(ScriptObject* self, ScriptObject* name, uint8_t value)
{
    return AddInteger(self, name, value);
}

bool CustomEventAddSByte(ScriptObject* self, ScriptObject* name, int8_t value)
{
    return AddInteger(self, name, value);
}

bool CustomEventAddShort(ScriptObject* self, ScriptObject* name, int16_t value)
{
    return AddInteger(self, name, value);
}

bool CustomEventAddInt(ScriptObject* self, ScriptObject* name, int32_t value)
{
    return AddInteger(self, name, value);
}

bool CustomEventAddUInt(ScriptObject* self, ScriptObject* name, uint32_t value)
{
    CustomEvent& event = EventOf(self);
    return event.parameters.AddUInt(TextArgument(name, "name"), value);
}

bool CustomEventAddUInt64(ScriptObject* self, ScriptObject* name, uint64_t value)
{
    CustomEvent& event = EventOf(self);
    return event.parameters.AddUInt64(TextArgument(name, "name"), value);
}

bool CustomEventAddDouble(ScriptObject* self, ScriptObject* name, double value)
{
    CustomEvent& event = EventOf(self);
    return event.parameters.AddDouble(TextArgument(name, "name"), value);
}

bool CustomEventAddText(ScriptObject* self, ScriptObject* name, ScriptObject* value)
{
    CustomEvent& event = EventOf(self);
    return event.parameters.AddText(TextArgument(name, "name"), OptionalText(value));
}

int32_t AnalyticsClientSendCustomEvent(ScriptObject* self, ScriptObject* event)
{
    CustomEvent& native = EventOf(event);
    AnalyticsClient* client = ClientOf(self);
    return client ? client->SendCustomEvent(native) : ResultNoClient;
}

int32_t AnalyticsClientSendNamedEvent(ScriptObject* self, ScriptObject* name)
{
    const String text = TextArgument(name, "name");
    AnalyticsClient* client = ClientOf(self);
    return client ? client->SendNamedEvent(text) : ResultNoClient;
}

int32_t AnalyticsClientTransaction(ScriptObject* self, ScriptObject* productId, double amount, ScriptObject* currency)
{
    const String product = TextArgument(productId, "productId");
    const String money = TextArgument(currency, "currency");
    AnalyticsClient* client = ClientOf(self);
    return client ? client->SendTransaction(product, amount, money) : ResultNoClient;
}

int32_t AnalyticsClientTransactionWithReceipt(ScriptObject* self, ScriptObject* productId, double amount,
                                              ScriptObject* currency, ScriptObject* receipt, ScriptObject* signature,
                                              uint8_t flag)
{
    const String product = TextArgument(productId, "productId");
    const String money = TextArgument(currency, "currency");
    AnalyticsClient* client = ClientOf(self);
    return client ? client->SendTransaction(product, amount, money, OptionalText(receipt), OptionalText(signature),
                                            flag != 0)
                  : ResultNoClient;
}

int32_t AnalyticsClientUserGender(ScriptObject* self, int32_t value)
{
    AnalyticsClient* client = ClientOf(self);
    return client ? client->SetUserGender(value) : ResultNoClient;
}

int32_t AnalyticsClientUserBirthYear(ScriptObject* self, int32_t value)
{
    AnalyticsClient* client = ClientOf(self);
    return client ? client->SetUserBirthYear(value) : ResultNoClient;
}

int32_t AnalyticsClientUserId(ScriptObject* self, ScriptObject* userId)
{
    const String text = TextArgument(userId, "userId");
    AnalyticsClient* client = ClientOf(self);
    return client ? client->SetUserId(text) : ResultNoClient;
}
