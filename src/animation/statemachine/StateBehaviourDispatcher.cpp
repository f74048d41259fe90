/*
 * Turns state and machine events into calls on script behaviours. NotifyState and NotifyMachine
 * build a two-word key for Dispatch, which finds the key's stretch of behaviour indices by binary
 * search, resolves them to live objects and invokes the method in the slot of the event kind.
 * Object access goes through one function table shared by the dispatchers, so replacing it affects
 * them all. The source can end the walk between two callbacks.
 */
#include "animation/statemachine/StateBehaviourDispatcher.h"

#include "core/log/LogMessage.h"
#include "object/graph/GraphNode.h"
#include "object/managed/ScriptCallContext.h"
#include "object/managed/ScriptHandles.h"
#include "object/types/SceneObject.h"
#include "scene/script/ScriptComponent.h"

#include <cstdio>
#include <cstring>

namespace
{

constexpr uint32_t kStateBehaviourErrorMode = 0x200;
constexpr int kInvalidKindLine = 0x6f;

ScriptComponent* AsScript(SceneObject* object)
{
    return dynamic_cast<ScriptComponent*>(object);
}

SceneObject* ResolveBehaviour(InstanceId id)
{
    return AsScript(ObjectRef::Get(id));
}
ScriptObject* BehaviourScriptObject(SceneObject* behaviour)
{
    ScriptComponent* script = AsScript(behaviour);
    return script && script->IsInstanceAlive() ? script->GetScriptObject() : nullptr;
}
bool BehaviourEnabled(SceneObject* behaviour)
{
    ScriptComponent* script = AsScript(behaviour);
    return script && script->GetEnabled();
}
ScriptMethodRef BehaviourMethod(SceneObject* behaviour, int32_t slot)
{
    ScriptComponent* script = AsScript(behaviour);
    return script ? script->Method(slot) : ScriptMethodRef{};
}

const StateBehaviourAccess kPlayerAccess{&ResolveBehaviour, &BehaviourScriptObject, &BehaviourEnabled,
                                         &BehaviourMethod};
const StateBehaviourAccess* g_Access = &kPlayerAccess;

bool KeyLess(const StateBehaviourEntry& entry, uint32_t first, int32_t second)
{
    // The second word compares as signed, so -1 sorts before 0; the stored table must be sorted
    // the same way or the search misses entries.
    return entry.first < first || (entry.first == first && entry.second < second);
}

} // namespace

int32_t StateEventKindToMethodSlot(uint32_t kind)
{
    // Kinds are single bits: 1 gives slot 22, 8 gives 25, 64 gives 28. A combination such as 3
    // matches no case.
    switch (kind)
    {
    case 1:
        return 22;
    case 2:
        return 23;
    case 4:
        return 24;
    case 8:
        return 25;
    case 16:
        return 26;
    case 32:
        return 27;
    case 64:
        return 28;
    default:
        return kInvalidStateEventSlot;
    }
}

const StateBehaviourEntry* FindBehaviourEntry(const StateBehaviourEntry* first, const StateBehaviourEntry* last,
                                              uint32_t keyFirst, int32_t keySecond)
{
    // Halves the range until it is empty. The result may be last or an entry with a larger key, so
    // callers must compare the key.
    while (first < last)
    {
        const StateBehaviourEntry* middle = first + (last - first) / 2;
        if (KeyLess(*middle, keyFirst, keySecond))
            first = middle + 1;
        else
            last = middle;
    }
    return first;
}

void SetStateBehaviourAccess(const StateBehaviourAccess* access)
{
    g_Access = access ? access : &kPlayerAccess;
}

void StateBehaviourDispatcher::FindBehaviours(uint32_t keyFirst, int32_t keySecond, uint32_t& firstPosition,
                                              uint32_t& count) const
{
    firstPosition = 0;
    count = 0;
    if (!m_Source)
        return;
    const StateBehaviourIndex index = m_Source->GetBehaviourIndex();
    if (!index.entries)
        return;
    const StateBehaviourEntry* end = index.entries + index.entryCount;
    const StateBehaviourEntry* found = FindBehaviourEntry(index.entries, end, keyFirst, keySecond);
    if (found == end || found->first != keyFirst || found->second != keySecond)
        return;
    firstPosition = found->firstPosition;
    count = found->count;
}

struct StateBehaviourDispatcher::Arguments
{
    // Pushed after the behaviour's own script object is the target.
    const void* stateInfo;
    int32_t value;
    bool isState;
};

bool StateBehaviourDispatcher::NotifyState(const void* stateInfo, int32_t layerIndex, uint32_t kind)
{
    uint32_t keyFirst = 0;
    // Copies the third word, at byte offset 8, without asking for alignment. Null info leaves the
    // first key word at 0.
    if (stateInfo)
        std::memcpy(&keyFirst, static_cast<const char*>(stateInfo) + 2 * sizeof(uint32_t), sizeof keyFirst);
    return Dispatch(keyFirst, layerIndex, Arguments{stateInfo, layerIndex, true}, kind, 4);
}

bool StateBehaviourDispatcher::NotifyMachine(uint32_t machineId, int32_t context, uint32_t kind)
{
    return Dispatch(machineId, context, Arguments{nullptr, int32_t(machineId), false}, kind, 3);
}

bool StateBehaviourDispatcher::Dispatch(uint32_t keyFirst, int32_t keySecond, const Arguments& arguments,
                                        uint32_t kind, uint32_t extraParameterCount)
{
    uint32_t position = 0;
    uint32_t count = 0;
    FindBehaviours(keyFirst, keySecond, position, count);
    // A null source ends here too, because FindBehaviours then leaves the count at 0; the code
    // below relies on that.
    if (count == 0)
        return false;
    const StateBehaviourIndex index = m_Source->GetBehaviourIndex();
    const StateBehaviourList list = m_Source->GetBehaviourList();
    ScriptObject* ownerObject = m_Owner ? GetOrCreateScriptObject(m_Owner) : nullptr;
    bool anyFinished = false;
    for (uint32_t p = position; p < position + count; ++p)
    {
        // Asked before each behaviour, since the callback just run may have stopped the source.
        // Earlier successes still count in the result.
        if (!m_Source->IsRunning())
            break;
        // Positions only grow, so the rest would lie outside as well. A bad behaviour index, by
        // contrast, costs just its own entry.
        if (p >= index.behaviourIndexCount)
            break;
        const uint32_t behaviourIndex = index.behaviourIndices[p];
        if (behaviourIndex >= list.count)
            continue;
        SceneObject* behaviour = g_Access->resolve(list.behaviours[behaviourIndex]);
        if (!behaviour)
            continue;
        ScriptObject* target = g_Access->scriptObject(behaviour);
        if (!target || !g_Access->enabled(behaviour))
            continue;
        const int32_t slot = StateEventKindToMethodSlot(kind);
        if (slot == kInvalidStateEventSlot)
        {
            char message[96];
            std::snprintf(message, sizeof message, "State behaviour event kind %u has no callback", kind);
            LogMessage(message, 0, "", kInvalidKindLine, kStateBehaviourErrorMode, m_Owner);
            continue;
        }
        const ScriptMethodRef method = g_Access->method(behaviour, slot);
        if (method.IsNull())
            continue;
        ScriptCallContext call = ScriptCallContext::ScriptCallContextOnTarget(target, method);
        // The push order is the callback's parameter order: owner, state info for state events,
        // layer index or machine id, then the optional handle.
        call.PushObject(ownerObject);
        if (arguments.isState)
            call.PushArgPointer(const_cast<void*>(arguments.stateInfo));
        int32_t value = arguments.value;
        call.PushValue(value);
        // Declared outside the branch below because the call is given its address and uses it in
        // Invoke.
        WeakHandle handle;
        // The parameter count shows whether the script takes the handle: owner, info, layer and
        // handle make 4 for a state, owner, machine id and handle make 3 for a machine.
        if (GetScriptMethodParamCount(method.method) == extraParameterCount)
        {
            handle = MakeWeakHandle(m_HandleSource);
            call.PushArgPointer(&handle);
        }
        if (m_Owner)
            call.SetLogContext(m_Owner->GetInstanceId());
        ScriptObject* exception = nullptr;
        call.Invoke(&exception);
        // An exception does not end the loop; one callback that finishes without one makes the
        // result true.
        anyFinished = anyFinished || exception == nullptr;
    }
    return anyFinished;
}
