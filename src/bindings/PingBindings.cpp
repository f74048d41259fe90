/*
 * Connects the managed ping object to a native PingRequest kept in its wrapper. Construction makes
 * the request, stores it and hands it to the network manager; scripts then poll for completion and
 * read the time and host; finalising detaches the request and releases it.
 */
#include "bindings/PingBindings.h"

#include "multiplayer/NetworkManager.h"
#include "object/ManagerTable.h"
#include "object/managed/ScriptObjects.h"

namespace
{

PingRequest* RequestOf(ScriptObject* self)
{
    return self ? static_cast<PingRequest*>(GetScriptWrapperTarget(self)) : nullptr;
}

// For the getters that have no sensible answer without a request; PingIsDone uses RequestOf
// instead and answers false.
PingRequest& RequiredRequest(ScriptObject* self)
{
    PingRequest* request = RequestOf(self);
    if (!request)
        RaiseScriptException("%s", kPingMissingText);
    return *request;
}

} // namespace

void PingConstruct(ScriptObject* self, ScriptObject* host)
{
    // A second construction on the same object does nothing, so the first request is not
    // overwritten and leaked.
    if (!self || RequestOf(self))
        return;
    const String address = host ? ScriptStringArg(host).AsString() : String();
    PingRequest* request = NewPingRequest(address);
    // The wrapper stays empty in this case: PingIsDone answers false, and the time and host
    // getters raise.
    if (!request)
        return;
    SetScriptWrapperTarget(self, request);
    // Without a network manager nothing answers: the ping stays not done.
    if (NetworkManager* manager = GetNetworkManager())
        manager->StartPing(request);
}

void PingFinalise(ScriptObject* self)
{
    PingRequest* request = RequestOf(self);
    if (!request)
        return;
    // Detached before the release, so a repeated finalise finds no request and cannot release it
    // twice.
    ClearScriptWrapperTarget(self);
    request->Release();
}

uint8_t PingIsDone(ScriptObject* self)
{
    const PingRequest* request = RequestOf(self);
    return ScriptBoolResult(request && request->IsDone());
}

int32_t PingGetTime(ScriptObject* self)
{
    return RequiredRequest(self).GetTime();
}

ScriptObject* PingGetHost(ScriptObject* self)
{
    return ScriptStringResult(RequiredRequest(self).GetHost());
}

namespace
{

#define PING_BINDINGS(X)                                                                                       \
    X("GannetCore.Ping::Internal_Create", PingConstruct)                                                       \
    X("GannetCore.Ping::DestroyPing", PingFinalise)                                                            \
    X("GannetCore.Ping::get_isDone", PingIsDone)                                                               \
    X("GannetCore.Ping::get_time", PingGetTime)                                                                \
    X("GannetCore.Ping::get_ip", PingGetHost)

#define BINDING_NAME(name, function) name,
#define BINDING_FUNCTION(name, function) ScriptNativeMethod<&function>(),
// Both arrays come from the same rows, so a name and its function share an index; each holds five
// entries and a closing null.
const char* const kNames[] = {PING_BINDINGS(BINDING_NAME) nullptr};
const void* const kFunctions[] = {PING_BINDINGS(BINDING_FUNCTION) nullptr};

} // namespace

const ScriptBindingTable kPingBindings = {kNames, kFunctions};

void RegisterPingBindings()
{
    RegisterScriptBindingTable(kPingBindings);
}
