/*
 * Finds script methods by name and calls them, at once or later. Immediate messages go to one
 * entity, down its children or up its ancestors, and all end in the same loop over an entity's
 * components. Since a called script may destroy objects, the walks keep instance ids and look the
 * objects up again after calls. Delayed invocations are queue entries made of the component's id,
 * one shared callback and a runtime-allocated copy of the name; cancelling and querying select
 * entries by these same parts.
 */
#include "app/DeferredCallQueue.h"
#include "core/log/LogMessage.h"
#include "core/memory/DynamicArray.h"
#include "object/Entity.h"
#include "object/TransformBase.h"
#include "object/managed/ScriptCallContext.h"
#include "object/managed/ScriptClassLookup.h"
#include "object/managed/ScriptExceptions.h"
#include "object/managed/ScriptMemberLookup.h"
#include "object/managed/ScriptMethodCache.h"
#include "core/script/ScriptRuntimeApi.h"
#include "scene/script/ScriptComponent.h"
#include "scene/script/ScriptMessages.h"

#include <cstring>

namespace
{

void WarnIfActivating()
{
    // Only logs: the callers go on to deliver the message.
    if (GetActivationMode() & kActivationModeMessageWarning)
        LogMessage("A message is sent to scripts while objects are being activated; its receivers may not be ready.",
                   0, __FILE__, kScriptMessageWhileLoadingLine, kScriptMessageWarningMode);
}

// Calls the method on every script component of the entity, reading the
// component count afresh on every step (calls may add and remove
// components). destroyed tells the caller that a call took the entity away.
bool CallOnComponents(Entity* entity, const char* methodName, ScriptObject* argument, bool& destroyed)
{
    destroyed = false;
    // Taken before the first call, because the entity pointer may be dangling after it.
    const InstanceId id = entity->GetInstanceId();
    bool called = false;
    for (uint32_t i = 0; i < entity->GetComponentCount(); ++i)
    {
        ScriptComponent* script = AsScriptComponent(entity->GetComponentAtIndex(i));
        if (!script)
            continue;
        ScriptObject* instance = script->GetScriptObject();
        if (!instance)
            continue;
        const ScriptMethodRef method = FindScriptMethodCached(GetScriptObjectClass(instance), methodName);
        if (!method.method)
            continue;
        script->InvokeMethod(method, argument);
        called = true;
        // Must come before the loop condition, which would read the entity again.
        if (!FindLiveObject(id))
        {
            destroyed = true;
            return true;
        }
    }
    return called;
}

Entity* EntityOfTransform(TransformBase* transform)
{
    return transform ? transform->GetEntity() : nullptr;
}

// The caller owns the copy and releases it with FreeDelayedInvocationName; a null name gives a
// null copy.
char* NameCopy(ScriptObject* methodName)
{
    return methodName ? GetScriptRuntimeApi().StringToUtf8(methodName) : nullptr;
}

} // namespace

bool SendScriptMessage(Entity* entity, const char* methodName, ScriptObject* argument)
{
    // Activity is tested once, before the loop, so a script that deactivates the entity does not
    // keep its later components from being called.
    if (!entity || !methodName || !entity->IsEffectivelyActive())
        return false;
    WarnIfActivating();
    bool destroyed = false;
    return CallOnComponents(entity, methodName, argument, destroyed);
}

// Depth first: each child handles its own subtree by recursion. An inactive entity receives
// nothing itself, but its children are still visited.
bool BroadcastScriptMessage(Entity* entity, const char* methodName, ScriptObject* argument)
{
    if (!entity)
        return false;
    const InstanceId id = entity->GetInstanceId();
    bool called = SendScriptMessage(entity, methodName, argument);
    // The message may have destroyed the entity, so the old pointer is replaced by a fresh lookup
    // before the transform is read.
    entity = static_cast<Entity*>(FindLiveObject(id));
    TransformBase* transform = entity ? entity->GetTransform() : nullptr;
    if (!transform)
        return called;
    // The children as they are now: those added by the calls are not visited,
    // destroyed ones no longer resolve.
    DynamicArray<InstanceId> children(MemoryCategory::Temporary);
    const int32_t count = transform->GetChildCount();
    for (int32_t i = 0; i < count; ++i)
    {
        if (Entity* child = EntityOfTransform(transform->GetChildTransform(i)))
            children.PushBack(child->GetInstanceId());
    }
    for (InstanceId child : children)
    {
        // The recursive call stands left of the || so that it runs even when called is already
        // true; swapped, the first success would silence the remaining children.
        if (auto* resolved = static_cast<Entity*>(ObjectRef::Get(child)))
            called = BroadcastScriptMessage(resolved, methodName, argument) || called;
    }
    return called;
}

bool SendScriptMessageUpwards(Entity* entity, const char* methodName, ScriptObject* argument)
{
    if (!entity)
        return false;
    const InstanceId id = entity->GetInstanceId();
    bool called = SendScriptMessage(entity, methodName, argument);
    entity = static_cast<Entity*>(FindLiveObject(id));
    TransformBase* transform = entity ? entity->GetTransform() : nullptr;
    // Starts at the parent because the entity itself was served above. The next parent is read
    // after the calls, so a script that reparents an ancestor changes the rest of the route.
    for (transform = transform ? transform->GetParentTransform() : nullptr; transform;
         transform = transform->GetParentTransform())
    {
        Entity* ancestor = transform->GetEntity();
        // This path bypasses SendScriptMessage and its null check, so a null name has to end the
        // walk here.
        if (!ancestor || !methodName)
            break;
        // An inactive ancestor is passed over, and the walk goes on to its parent.
        if (!ancestor->IsEffectivelyActive())
            continue;
        WarnIfActivating();
        bool destroyed = false;
        called = CallOnComponents(ancestor, methodName, argument, destroyed) || called;
        // The loop step would otherwise read the transform of an entity that is gone.
        if (destroyed)
            break;
    }
    return called;
}

// ---- invocations by name on the delayed-call queue ----------------------------------------------------

int32_t RunDelayedInvocation(SceneObject* object, void* methodName)
{
    ScriptComponent* component = AsScriptComponent(object);
    ScriptObject* instance = component ? component->GetScriptObject() : nullptr;
    if (!instance || !methodName)
        return 1;
    // The name is resolved when the call falls due, not when it is scheduled, so a name without a
    // parameterless method is accepted by InvokeDelayed and does nothing here.
    const ScriptMethodRef method = FindScriptMethodInHierarchy(GetScriptObjectClass(instance),
                                                               static_cast<const char*>(methodName),
                                                               kScriptMethodNoParameters);
    if (!method.method)
        return 1;
    ScriptCallContext context = ScriptCallContext::ScriptCallContextOnTarget(instance, method);
    context.SetLogContext(component->GetInstanceId());
    context.TrimArgumentsToMethod();
    ScriptObject* exception = nullptr;
    context.InvokeValidated(&exception);
    return 1;
}

void FreeDelayedInvocationName(void* methodName)
{
    if (methodName)
        GetScriptRuntimeApi().FreeRuntimeMemory(methodName);
}

// Null equals only null, which keeps strcmp away from null pointers.
bool DelayedInvocationNameEquals(void* methodName, void* otherName)
{
    if (!methodName || !otherName)
        return methodName == otherName;
    return std::strcmp(static_cast<const char*>(methodName), static_cast<const char*>(otherName)) == 0;
}

// The negated test also refuses NaN, for which both comparisons are false. An interval of 0
// passes, while 0.000005 and -1 raise the exception.
void ScriptComponent::InvokeDelayed(ScriptObject* methodName, float delay, float repeatInterval)
{
    // The interval is checked before the name is copied, so a refused call
    // leaves nothing behind.
    if (!(repeatInterval == 0.0f || repeatInterval > kMinimumRepeatInterval))
        RaiseEngineException("The repeat interval must be 0 or greater than %g seconds.",
                             double(kMinimumRepeatInterval));
    char* name = NameCopy(methodName);
    DeferredCallQueue* queue = GetDeferredCallQueue();
    if (!queue)
    {
        // Nothing was scheduled to take over the name, so it is released here.
        FreeDelayedInvocationName(name);
        return;
    }
    // The name goes along with its clean-up function and must not be freed here, since
    // RunDelayedInvocation reads it later. The component is passed by id, not by pointer.
    queue->Schedule(&RunDelayedInvocation, GetInstanceId(), delay, name, repeatInterval, &FreeDelayedInvocationName,
                    kDelayedInvocationFlags);
}

void ScriptComponent::CancelDelayedByName(ScriptObject* methodName)
{
    char* name = NameCopy(methodName);
    if (DeferredCallQueue* queue = GetDeferredCallQueue())
        queue->Cancel(GetInstanceId(), &RunDelayedInvocation, &DelayedInvocationNameEquals, name);
    // This copy served only for the comparison and is separate from the scheduled ones; it is
    // freed with or without a queue.
    FreeDelayedInvocationName(name);
}

void ScriptComponent::CancelAllDelayed()
{
    // Without a name or comparison function, the component's id and the callback alone select the
    // calls.
    if (DeferredCallQueue* queue = GetDeferredCallQueue())
        queue->Cancel(GetInstanceId(), &RunDelayedInvocation, nullptr, nullptr);
}

bool ScriptComponent::HasPendingDelayedByName(ScriptObject* methodName) const
{
    char* name = NameCopy(methodName);
    const DeferredCallQueue* queue = GetDeferredCallQueue();
    const bool pending = queue && queue->IsScheduled(GetInstanceId(), &RunDelayedInvocation,
                                                     &DelayedInvocationNameEquals, name);
    // Freed only after IsScheduled has compared it.
    FreeDelayedInvocationName(name);
    return pending;
}

bool ScriptComponent::HasPendingDelayed() const
{
    const DeferredCallQueue* queue = GetDeferredCallQueue();
    return queue && queue->IsScheduled(GetInstanceId(), &RunDelayedInvocation, nullptr, nullptr);
}
