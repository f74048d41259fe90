/*
 * Advances clip players from the frame hooks and owns the pair of lists they are linked into. One
 * hook function fills both the fixed-step and the frame slot; the time manager's phase decides
 * which list a run advances. Destruction unlinks the remaining players before the block is freed,
 * and a missing list turns the hook into a no-op.
 */
#include "animation/player/AnimationUpdateList.h"

#include "animation/clips/ClipAsset.h"
#include "animation/player/ClipPlayer.h"
#include "animation/player/LegacyAnimationState.h"
#include "app/FrameHooks.h"
#include "app/TimeManager.h"

#include <cstring>
#include <initializer_list>
#include <new>

namespace
{
AnimationUpdateList* s_UpdateList = nullptr;
} // namespace

void AnimationUpdateList::UpdateMembers()
{
    TimeManager* timeManager = GetTimeManager();
    if (!timeManager)
        return;
    const double time = timeManager->GetTimeAsDouble();
    ListNode& chosen = timeManager->IsInFixedStep() ? fixedStepList : frameList;
    if (chosen.IsEmptyList())
        return;
    // The members wait on a list of their own, so that every change a member
    // makes to the lists while it advances is seen by the walk.
    ListNode waiting;
    waiting.TakeListFrom(chosen);
    while (!waiting.IsEmptyList())
    {
        ListNode* node = waiting.next;
        node->Unlink();
        // Put back before its update runs, so the player may unlink itself or change lists there.
        // With A, B and C waiting, an update of A that unlinks B makes C the next one.
        ListNode::InsertBefore(&chosen, node);
        static_cast<ClipPlayerNode*>(node)->owner->Update(time);
    }
}

void CreateAnimationUpdateList(ModuleInterfaceCreation createInterface)
{
    if (!s_UpdateList)
    {
        void* block = AllocateTagged(uint32_t(sizeof(AnimationUpdateList)), kAnimationUpdateListCategory, 16,
                                     __FILE__, __LINE__);
        s_UpdateList = block ? new (block) AnimationUpdateList() : nullptr;
    }
    // Installed even when the allocation failed, as the hook tests the pointer on each run.
    SetFrameHook(kAnimationFixedStepHookSlot, &AnimationFrameHook);
    SetFrameHook(kAnimationFrameHookSlot, &AnimationFrameHook);
    if (createInterface)
        createInterface();
}

void DestroyAnimationUpdateList()
{
    if (!s_UpdateList)
        return;
    // Members outlive the lists at shutdown: their links must not point into the freed block.
    for (ListNode* head : {&s_UpdateList->frameList, &s_UpdateList->fixedStepList})
        while (!head->IsEmptyList())
            head->next->Unlink();
    s_UpdateList->~AnimationUpdateList();
    std::memset(static_cast<void*>(s_UpdateList), 0, sizeof(AnimationUpdateList));
    FreeTagged(s_UpdateList, kAnimationUpdateListCategory);
    s_UpdateList = nullptr;
}

AnimationUpdateList* GetAnimationUpdateList()
{
    return s_UpdateList;
}

void AnimationFrameHook()
{
    if (!IsWorldRunningThisFrame() || !s_UpdateList)
        return;
    s_UpdateList->UpdateMembers();
}

void InstallClipChangeCallback()
{
    SetClipModifiedHook(&LegacyAnimationState::OnClipChanged);
}

void RemoveClipChangeCallback()
{
    SetClipModifiedHook(nullptr);
}
