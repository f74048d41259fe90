#include "animation/player/ClipPlayer.h"

#include "animation/player/LegacyAnimationState.h"
#include "app/TimeManager.h"

#include <new>

ClipPlayer::ClipPlayer(MemoryCategory category, int32_t creationMode) : Behaviour(category, creationMode)
{
    m_UpdaterNode.owner = this;
}

ClipPlayer::~ClipPlayer()
{
    m_UpdaterNode.Unlink();
    while (!m_States.empty())
        DestroyStateAt(m_States.size() - 1);
    m_States.Free();
}

void ClipPlayer::AboutToDestroy()
{
    m_UpdaterNode.Unlink();
    Super::AboutToDestroy();
}

LegacyAnimationState* ClipPlayer::CreateState(const String& name, ClipAsset* clip, int32_t wrapMode)
{
    void* block = AllocateTagged(uint32_t(sizeof(LegacyAnimationState)), kClipPlayerCategory,
                                 uint32_t(alignof(LegacyAnimationState)), __FILE__, __LINE__);
    if (!block)
        return nullptr;
    auto* state = new (block) LegacyAnimationState();
    const TimeManager* time = GetTimeManager();
    state->Init(name, clip, time ? time->GetTimeAsDouble() : 0.0, wrapMode, false);
    m_States.PushBack(state);
    m_DirtyFlags |= kClipPlayerRebuildBindings;
    // The first state makes an attached player a member of its list.
    if (IsAttached() && !m_UpdaterNode.IsInList())
        AttachToUpdater();
    return state;
}

void ClipPlayer::DestroyStateAt(uint32_t index)
{
    LegacyAnimationState* state = m_States[index];
    m_States.Erase(m_States.begin() + index, m_States.begin() + index + 1);
    state->~LegacyAnimationState();
    FreeTagged(state, kClipPlayerCategory);
}

void ClipPlayer::RemoveClip(const ClipAsset* clip)
{
    bool removed = false;
    for (uint32_t i = m_States.size(); i-- > 0;)
    {
        LegacyAnimationState* state = m_States[i];
        if (state->GetClip() != clip)
            continue;
        removed = true;
        if (m_UpdateDepth > 0)
        {
            // A handler of this state may still be running: free it later.
            state->Stop();
            state->SetFlag(kStateMarkedForDestruction, true);
        }
        else
        {
            DestroyStateAt(i);
        }
    }
    if (removed)
        m_DirtyFlags |= kClipPlayerRebuildBindings;
}

void ClipPlayer::DestroyMarkedStates()
{
    for (uint32_t i = m_States.size(); i-- > 0;)
        if (m_States[i]->GetFlags() & kStateMarkedForDestruction)
        {
            DestroyStateAt(i);
            m_DirtyFlags |= kClipPlayerResortStates;
        }
}

void ClipPlayer::Update(double time)
{
    ++m_UpdateDepth;
    // By index: a handler may add states (they are advanced from the next update).
    for (uint32_t i = 0; i < m_States.size();)
    {
        LegacyAnimationState* state = m_States[i];
        if (state->IsEnabled())
            state->Advance(time, this);
        m_DirtyFlags |= state->GetChangeFlags();
        state->ClearChangeFlags();
        if (m_UpdateDepth == 1 && (state->GetFlags() & kStateMarkedForDestruction))
        {
            DestroyStateAt(i);
            m_DirtyFlags |= kClipPlayerResortStates;
            continue;
        }
        ++i;
    }
    // States that a later state's handler marked after their own turn.
    if (m_UpdateDepth == 1)
        DestroyMarkedStates();
    --m_UpdateDepth;
}

void ClipPlayer::SetAnimatePhysics(bool on)
{
    m_AnimatePhysics = on ? 1 : 0;
    if (m_UpdaterNode.IsInList())
        if (AnimationUpdateList* list = GetAnimationUpdateList())
            list->Append(m_UpdaterNode, on);
}

void ClipPlayer::AttachToUpdater()
{
    m_UpdaterNode.Unlink();
    AnimationUpdateList* list = GetAnimationUpdateList();
    if (list && !m_States.empty())
        list->Append(m_UpdaterNode, m_AnimatePhysics != 0);
}

void ClipPlayer::DetachFromUpdater()
{
    m_UpdaterNode.Unlink();
}
