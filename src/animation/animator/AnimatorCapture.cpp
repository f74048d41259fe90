// Recording an Animator's evaluated frames, playing them back forward or
// backward, and its playback speed, whose sign picks between the two.
#include "animation/animator/Animator.h"
#include "animation/animator/AnimatorConstants.h"
#include "animation/controller/ControllerNode.h"
#include "animation/controller/WorkspaceSnapshot.h"

namespace
{
// The own node's workspace, when the Animator runs its own controller.
ControllerRunData* OwnWorkspace(const Animator& animator)
{
    return animator.HasOwnController() ? animator.ownNode->workspace : nullptr;
}
} // namespace

void Animator::EnsureOutputCopy()
{
    if (!HasOwnController() || !main.frameOutput || main.blobSize != 0)
        return;
    // The frame output becomes a block of the graph allocator that a recorded
    // frame can be copied over in place.
    uint32_t size = 0;
    void* copy = SnapshotOutputToBlock(*main.frameOutput, graphAllocator, size);
    if (!copy)
        return;
    main.allocator.Deallocate(main.frameOutput);
    main.frameOutput = static_cast<RigRootState*>(copy);
    main.blobSize = size;
    ownNode->MakeWorkspaceSelfContained(ownNode->allocator);
}

void Animator::ReleaseFrameOutputCopy()
{
    if (main.blobSize == 0)
        return;
    graphAllocator.Deallocate(main.frameOutput);
    main.frameOutput = nullptr;
    main.blobSize = 0;
}

void Animator::BeginCapture(int32_t frameCount)
{
    if (!main.bound)
        return;
    EnsureOutputCopy();
    if (captureMode == kCaptureReplaying)
        return;
    recording.SetCapacity(frameCount);
    captureMode = kCaptureCapturing;
}

void Animator::EndCapture()
{
    captureMode = kCaptureIdle;
}

void Animator::BeginReplay()
{
    if (captureMode == kCaptureCapturing)
        return;
    captureMode = kCaptureReplaying;
    // The driver updates the state machines from the recording instead.
    if (ControllerRunData* workspace = OwnWorkspace(*this))
        workspace->flag = 1;
}

void Animator::EndReplay()
{
    captureMode = kCaptureIdle;
    speed = speed > 0.0f ? speed : 0.0f;
    if (ControllerRunData* workspace = OwnWorkspace(*this))
        workspace->flag = 0;
}

void Animator::SetSpeed(float x)
{
    // Only a recording can be played backwards.
    if (captureMode == kCaptureIdle && !(x > 0.0f))
        x = 0.0f;
    speed = x;
    if (ControllerRunData* workspace = OwnWorkspace(*this))
    {
        workspace->flag = captureMode == kCaptureCapturing && x < 0.0f ? 1 : 0;
        if (ownNode->memory)
            ownNode->memory->weight = speed;
    }
}

float Animator::GetReplayTime() const
{
    return captureMode == kCaptureReplaying ? replayTime : kAnimatorNoTime;
}

void Animator::SetReplayTime(float t)
{
    if (captureMode != kCaptureReplaying)
        return;
    EnsureBound();
    SeekReplay(t);
}

float Animator::GetCaptureFirstTime() const
{
    return recording.GetStartTime();
}

float Animator::GetCaptureLastTime() const
{
    return recording.GetStopTime();
}
