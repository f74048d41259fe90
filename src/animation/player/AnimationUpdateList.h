#pragma once

#include "core/containers/ListNode.h"
#include "core/memory/Allocation.h"

class ClipPlayer;

// The frame hook slots the list's hook fills: one in the block that repeats
// once per fixed step, one after it.
constexpr int kAnimationFixedStepHookSlot = 38;
constexpr int kAnimationFrameHookSlot = 56;
constexpr MemoryCategory kAnimationUpdateListCategory = MemoryCategory(25);

// A player's link into one of the two lists; owner is the player itself.
struct ClipPlayerNode : ListNode
{
    ClipPlayer* owner = nullptr;
};

// The clip players advanced by time: those advanced once per frame and those
// advanced in the fixed steps, each an intrusive circular list.
class AnimationUpdateList
{
public:
    AnimationUpdateList()
    {
        frameList.InitHead();
        fixedStepList.InitHead();
    }

    // Appends at the back of one list, out of whichever list it was in.
    void Append(ClipPlayerNode& node, bool fixedStep)
    {
        ListNode::InsertBefore(fixedStep ? &fixedStepList : &frameList, &node);
    }
    // Advances every member of the list of the current phase (the fixed-step
    // list inside the fixed-step block) with the time manager's time, each at
    // most once and in order. A member removed before its turn is skipped; a
    // member added meanwhile waits for the next call.
    void UpdateMembers();

    ListNode frameList;
    ListNode fixedStepList;
};

// The module's creation step: the one list (kept when it exists already), the
// hook in both slots, and then the module interface through createInterface.
using ModuleInterfaceCreation = void (*)();
void CreateAnimationUpdateList(ModuleInterfaceCreation createInterface);
// Unlinks every member, frees the lists and forgets them; the hooks then do nothing.
void DestroyAnimationUpdateList();
// Null before the creation, or when no memory was left for it.
AnimationUpdateList* GetAnimationUpdateList();
// Nothing while the world does not run this frame.
void AnimationFrameHook();

// The clip module's notice of changed clips goes to the legacy states while
// the module interfaces live.
void InstallClipChangeCallback();
void RemoveClipChangeCallback();
