#pragma once

#include "animation/player/AnimationUpdateList.h"
#include "core/containers/String.h"
#include "core/memory/DynamicArray.h"
#include "object/Behaviour.h"

#include <cstdint>

class ClipAsset;
class LegacyAnimationState;

constexpr int32_t kClipPlayerClassId = 111;
constexpr MemoryCategory kClipPlayerCategory = MemoryCategory(25);
// Bits of the player's dirty flags.
constexpr uint32_t kClipPlayerRebuildBindings = 0x1;
constexpr uint32_t kClipPlayerResortStates = 0x2;

// The component that plays clips through its states, without a state machine.
// It is a member of the animation update list while it is attached and has
// states, and advances its states when the list calls it.
class ClipPlayer : public Behaviour
{
    GANNET_CLASS(ClipPlayer, Behaviour)
public:
    ClipPlayer(MemoryCategory category, int32_t creationMode);
    ~ClipPlayer() override;

    void AboutToDestroy() override;

    // A new state of the clip, initialised with the time manager's time, at
    // the end of the list.
    LegacyAnimationState* CreateState(const String& name, ClipAsset* clip, int32_t wrapMode);
    // Destroys the states that play the clip, last first. During an update
    // (an event handler of the player) they are only stopped and marked, and
    // the update frees them once their advance is over.
    void RemoveClip(const ClipAsset* clip);
    uint32_t GetStateCount() const { return m_States.size(); }
    LegacyAnimationState* GetState(uint32_t index) const { return m_States[index]; }

    // Advances the enabled states to the time manager's time (seconds), fires
    // their events at the entity and frees the states marked for destruction.
    void Update(double time);

    // In the fixed-step list instead of the per-frame list.
    void SetAnimatePhysics(bool on);
    bool GetAnimatePhysics() const { return m_AnimatePhysics != 0; }
    uint32_t GetDirtyFlags() const { return m_DirtyFlags; }
    void ClearDirtyFlags() { m_DirtyFlags = 0; }

    void AttachToUpdater() override;
    void DetachFromUpdater() override;
    const UpdateListNode& GetUpdaterNode() const { return m_UpdaterNode; }

private:
    void DestroyStateAt(uint32_t index);
    void DestroyMarkedStates();

    uint8_t m_AnimatePhysics = 0;
    uint32_t m_DirtyFlags = 0;
    DynamicArray<LegacyAnimationState*> m_States{kClipPlayerCategory};
    UpdateListNode m_UpdaterNode;
    int32_t m_UpdateDepth = 0;
};
