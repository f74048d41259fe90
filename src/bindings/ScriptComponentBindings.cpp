/*
 * Connects the managed behaviour class to its native script component: a bound function resolves
 * the managed receiver and forwards one request to it. Timed invokes, cancels and the layout flag
 * need just a live receiver, while starting a coroutine, or stopping one by its enumerator, also
 * demands a component that sits on an entity. ReleaseCoroutineRecord stands apart, as it takes a
 * raw record from a finaliser and has no receiver. The two arrays at the end pair managed names
 * with functions by position, and RegisterScriptComponentBindings passes them on for registration.
 */
#include "bindings/ScriptComponentBindings.h"

#include "core/script/ScriptRuntimeApi.h"
#include "scene/script/Coroutine.h"
#include "scene/script/ScriptComponent.h"

namespace
{

// The receiver of the coroutine starts and the enumerator stop: a script
// component the registry knows, on an entity. A missing receiver raises the
// plain null reference first, then a null required argument, then a
// receiver of the wrong kind.
ScriptComponent* ScriptComponentOnEntity(ScriptObject* self, const void* required)
{
    // Resolved as the base type because the receiver's kind is not yet known. AsScriptComponent
    // narrows it afterwards, and a null from there ends in the same argument exception as a zero
    // id or a missing entity.
    auto* native = GetNativeReceiver<SceneObject>(self);
    RaiseIfNullArgument(required);
    ScriptComponent* component = AsScriptComponent(native);
    if (!component || component->GetInstanceId() == 0 || !component->GetEntity())
        RaiseArgumentException("Coroutines run only on a script component that is on an entity.");
    return component;
}

void Invoke(ScriptObject* self, ScriptObject* methodName, float delay)
{
    // The zero interval is the whole difference from InvokeRepeating, so a script that passes 0 as
    // the interval there makes exactly this request.
    GetNativeReceiver<ScriptComponent>(self)->InvokeDelayed(methodName, delay, 0.0f);
}

void InvokeRepeating(ScriptObject* self, ScriptObject* methodName, float delay, float interval)
{
    GetNativeReceiver<ScriptComponent>(self)->InvokeDelayed(methodName, delay, interval);
}

void CancelInvokesOf(ScriptObject* self, ScriptObject* methodName)
{
    GetNativeReceiver<ScriptComponent>(self)->CancelDelayedByName(methodName);
}

void CancelAllInvokes(ScriptObject* self)
{
    GetNativeReceiver<ScriptComponent>(self)->CancelAllDelayed();
}

uint8_t IsInvokingMethod(ScriptObject* self, ScriptObject* methodName)
{
    return ScriptBoolResult(GetNativeReceiver<ScriptComponent>(self)->HasPendingDelayedByName(methodName));
}

uint8_t IsInvokingAny(ScriptObject* self)
{
    return ScriptBoolResult(GetNativeReceiver<ScriptComponent>(self)->HasPendingDelayed());
}

ScriptObject* StartCoroutineOf(ScriptObject* self, ScriptObject* enumerator)
{
    return ScriptComponentOnEntity(self, enumerator)->StartCoroutine(enumerator);
}

ScriptObject* StartCoroutineByName(ScriptObject* self, ScriptObject* methodName, ScriptObject* argument)
{
    ScriptComponent* component = ScriptComponentOnEntity(self, methodName);
    // A null name has already raised in ScriptComponentOnEntity. The copy is runtime memory, so it
    // goes back through FreeRuntimeMemory, and only after the start has finished reading it.
    char* name = GetScriptRuntimeApi().StringToUtf8(methodName);
    ScriptObject* coroutine = component->StartCoroutineByName(name, argument);
    GetScriptRuntimeApi().FreeRuntimeMemory(name);
    return coroutine;
}

void StopCoroutineByName(ScriptObject* self, ScriptObject* methodName)
{
    ScriptComponent* component = GetNativeReceiver<ScriptComponent>(self);
    // The receiver is resolved first, so a dead one raises even when the name is null. On a live
    // receiver a null name does nothing, whereas StartCoroutineByName raises for it.
    if (!methodName)
        return;
    char* name = GetScriptRuntimeApi().StringToUtf8(methodName);
    component->StopCoroutineByName(name);
    GetScriptRuntimeApi().FreeRuntimeMemory(name);
}

void StopCoroutineByEnumerator(ScriptObject* self, ScriptObject* enumerator)
{
    ScriptComponentOnEntity(self, enumerator)->StopCoroutineByEnumerator(enumerator);
}

void StopCoroutineRecord(ScriptObject* self, ScriptObject* coroutine)
{
    ScriptComponent* component = GetNativeReceiver<ScriptComponent>(self);
    // A null coroutine object, or one whose record is gone, is passed on as a null record and
    // raises nothing here.
    component->StopCoroutine(coroutine ? static_cast<Coroutine*>(GetScriptWrapperTarget(coroutine)) : nullptr);
}

void StopAllCoroutines(ScriptObject* self)
{
    GetNativeReceiver<ScriptComponent>(self)->StopEveryCoroutine();
}

uint8_t GetUseGuiLayout(ScriptObject* self)
{
    return ScriptBoolResult(GetNativeReceiver<ScriptComponent>(self)->GetGuiLayoutFlag());
}

void SetUseGuiLayout(ScriptObject* self, uint8_t value)
{
    GetNativeReceiver<ScriptComponent>(self)->SetGuiLayoutFlag(ScriptBoolArgument(value));
}

// The managed coroutine object's finaliser, on the runtime's finaliser
// thread: the record is handed to the main thread, which frees it.
void ReleaseCoroutineRecord(void* record)
{
    ReleaseWrapperFromFinaliser(static_cast<Coroutine*>(record));
}

// Position is the only link to kFunctions: a name inserted here without its function at the same
// index would bind the later methods to the wrong functions.
const char* const kNames[] = {
    "GannetCore.ScriptBehaviour::Invoke",
    "GannetCore.ScriptBehaviour::InvokeRepeating",
    "GannetCore.ScriptBehaviour::CancelInvokesOf",
    "GannetCore.ScriptBehaviour::CancelAllInvokes",
    "GannetCore.ScriptBehaviour::IsInvokingMethod",
    "GannetCore.ScriptBehaviour::IsInvokingAny",
    "GannetCore.ScriptBehaviour::StartCoroutineOf",
    "GannetCore.ScriptBehaviour::StartCoroutineByName",
    "GannetCore.ScriptBehaviour::StopCoroutineByName",
    "GannetCore.ScriptBehaviour::StopCoroutineByEnumerator",
    "GannetCore.ScriptBehaviour::StopCoroutineRecord",
    "GannetCore.ScriptBehaviour::StopAllCoroutines",
    "GannetCore.ScriptBehaviour::get_useGUILayout",
    "GannetCore.ScriptBehaviour::set_useGUILayout",
    "GannetCore.Coroutine::ReleaseRecord",
    nullptr,
};
// Same order as kNames: index 12 holds GetUseGuiLayout because get_useGUILayout is at index 12
// there. ReleaseCoroutineRecord, at 14, belongs to the Coroutine class.
const void* const kFunctions[] = {
    ScriptNativeMethod<&Invoke>(),
    ScriptNativeMethod<&InvokeRepeating>(),
    ScriptNativeMethod<&CancelInvokesOf>(),
    ScriptNativeMethod<&CancelAllInvokes>(),
    ScriptNativeMethod<&IsInvokingMethod>(),
    ScriptNativeMethod<&IsInvokingAny>(),
    ScriptNativeMethod<&StartCoroutineOf>(),
    ScriptNativeMethod<&StartCoroutineByName>(),
    ScriptNativeMethod<&StopCoroutineByName>(),
    ScriptNativeMethod<&StopCoroutineByEnumerator>(),
    ScriptNativeMethod<&StopCoroutineRecord>(),
    ScriptNativeMethod<&StopAllCoroutines>(),
    ScriptNativeMethod<&GetUseGuiLayout>(),
    ScriptNativeMethod<&SetUseGuiLayout>(),
    ScriptNativeMethod<&ReleaseCoroutineRecord>(),
    nullptr,
};

} // namespace

// With no leaf array given, these are registered as ordinary native methods.
const ScriptBindingTable kScriptComponentBindings = {kNames, kFunctions};

void RegisterScriptComponentBindings()
{
    RegisterScriptBindingTable(kScriptComponentBindings);
}
