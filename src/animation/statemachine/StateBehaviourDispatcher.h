#pragma once

#include "animation/definitions/StateMachineRecords.h"
#include "object/managed/ScriptClasses.h"

#include <cstdint>

class GraphNode;
class SceneObject;
class ScriptObject;
using InstanceId = int32_t;

// The method slot of a behaviour's script class for each kind; this slot
// stands for a kind outside the table.
constexpr int32_t kInvalidStateEventSlot = 29;
int32_t StateEventKindToMethodSlot(uint32_t kind);

// {key first word, key second word, first position, position count}, sorted
// by the first word (unsigned), then the second (signed).
struct StateBehaviourEntry
{
    uint32_t first = 0;
    int32_t second = 0;
    uint32_t firstPosition = 0;
    uint32_t count = 0;
};
static_assert(sizeof(StateBehaviourEntry) == 16);

struct StateBehaviourIndex
{
    const StateBehaviourEntry* entries = nullptr;
    uint32_t entryCount = 0;
    // Indices into the behaviour list; an entry names a stretch of them.
    const uint32_t* behaviourIndices = nullptr;
    uint32_t behaviourIndexCount = 0;
};

struct StateBehaviourList
{
    const InstanceId* behaviours = nullptr;
    uint32_t count = 0;
};

// The animator as the dispatcher sees it.
class StateBehaviourEventSource
{
public:
    virtual bool IsRunning() = 0;
    virtual bool HasBehaviours() = 0;
    virtual StateBehaviourList GetBehaviourList() = 0;
    virtual StateBehaviourIndex GetBehaviourIndex() = 0;

protected:
    ~StateBehaviourEventSource() = default;
};

// The lower bound of the key in [first, last).
const StateBehaviourEntry* FindBehaviourEntry(const StateBehaviourEntry* first, const StateBehaviourEntry* last,
                                              uint32_t keyFirst, int32_t keySecond);

// How a behaviour id becomes something to call. The player's access resolves
// the id to its script component; tests may stand in.
struct StateBehaviourAccess
{
    // The live behaviour of the id, or null.
    SceneObject* (*resolve)(InstanceId id);
    // Its managed instance, or null.
    ScriptObject* (*scriptObject)(SceneObject* behaviour);
    bool (*enabled)(SceneObject* behaviour);
    // The method cached in a slot of its script class.
    ScriptMethodRef (*method)(SceneObject* behaviour, int32_t slot);
};
// Null puts the player's access back.
void SetStateBehaviourAccess(const StateBehaviourAccess* access);

// Calls the script callbacks attached to states and machines.
class StateBehaviourDispatcher final : public StateMachineListener
{
public:
    explicit StateBehaviourDispatcher(StateBehaviourEventSource* source) : m_Source(source) {}

    void SetOwner(SceneObject* owner) { m_Owner = owner; }
    SceneObject* GetOwner() const { return m_Owner; }
    // The node whose weak handle callbacks with an extra parameter receive.
    void SetHandleSource(GraphNode* node) { m_HandleSource = node; }

    bool IsRunning() { return m_Source && m_Source->IsRunning(); }
    // (first position, count) of the key's stretch; (0, 0) for none.
    void FindBehaviours(uint32_t keyFirst, int32_t keySecond, uint32_t& firstPosition, uint32_t& count) const;

    // State events of the animator: key (the info's third word, layer).
    bool NotifyState(const void* stateInfo, int32_t layerIndex, uint32_t kind);
    // Nested machines entered or left: key (machine id, context).
    bool NotifyMachine(uint32_t machineId, int32_t context, uint32_t kind);

    // StateMachineListener.
    bool ContinueEvaluation() override { return IsRunning(); }
    bool HasListeners() override { return m_Source && m_Source->HasBehaviours(); }
    bool NotifyStateMachine(uint32_t machineId, int32_t context, uint32_t kind) override
    {
        return NotifyMachine(machineId, context, kind);
    }

private:
    struct Arguments;
    bool Dispatch(uint32_t keyFirst, int32_t keySecond, const Arguments& arguments, uint32_t kind,
                  uint32_t extraParameterCount);

    SceneObject* m_Owner = nullptr;
    GraphNode* m_HandleSource = nullptr;
    StateBehaviourEventSource* m_Source;
};
