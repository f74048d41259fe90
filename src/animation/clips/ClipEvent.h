#pragma once

#include "animation/clips/ClipConstants.h"
#include "animation/pose/StoredAnimationNames.h"
#include "core/containers/String.h"
#include "object/serialize/ValueTransfers.h"

#include <cstdint>

class SceneObject;

// A function call at a clip time. The clip keeps its events sorted by time.
// Only the first seven fields are stored; the context words are set by the
// animator for the length of a dispatch.
struct ClipEvent
{
    float time = 0.0f;
    String functionName;
    String stringParameter;
    InstanceId objectReference = 0;
    float floatParameter = 0.0f;
    int32_t intParameter = 0;
    int32_t messageOptions = 0;
    const void* legacyState = nullptr;
    const void* stateStatus = nullptr;
    const void* clipInfo = nullptr;
};

// A clip and its weight as the animator reports them (to events and queries).
struct ClipInfoPair
{
    InstanceId clipId = 0;
    float weight = 0.0f;
};
static_assert(sizeof(ClipInfoPair) == 8);

// dst = src, but the id only when it names a live object (0 otherwise).
void CopyResolvedReference(const ClipInfoPair& src, ClipInfoPair& dst);

// Least stored bytes of one event: time, two empty strings, the reference and three words.
constexpr uint32_t kStoredClipEventMinBytes = 4 + 4 + 4 + kStoredObjectRefBytes + 4 + 4 + 4;

template <class Pass> void TransferClipEvent(Pass& pass, ClipEvent& event, const char* name, uint32_t metaFlags = 0)
{
    if (!pass.BeginComposite(name, kClipEventTypeName, &event, metaFlags))
        return;
    pass.TransferScalar(event.time, kEventTimeFieldName, kFloatTypeName, 0);
    TransferString(pass, event.functionName, kEventFunctionNameFieldName);
    TransferString(pass, event.stringParameter, kEventStringParameterFieldName);
    TransferObjectRef(pass, event.objectReference, kEventObjectReferenceFieldName, kPPtrTypeName);
    pass.TransferScalar(event.floatParameter, kEventFloatParameterFieldName, kFloatTypeName, 0);
    pass.TransferScalar(event.intParameter, kEventIntParameterFieldName, kSInt32TypeName, 0);
    pass.TransferScalar(event.messageOptions, kEventMessageOptionsFieldName, kSInt32TypeName, 0);
    pass.EndComposite();
}

template <class Pass, class Container>
void TransferClipEventArray(Pass& pass, Container& events, const char* name, uint32_t metaFlags = 0)
{
    TransferArray(pass, events, name, kStoredClipEventMinBytes, metaFlags,
                  [](Pass& p, ClipEvent& event) { TransferClipEvent(p, event, kArrayElementFieldName); });
}

// The animator's dispatch of one event to the target (event, target, null, two
// pass-through arguments); installed by the animator, null: events go nowhere.
using ClipEventDispatchHook = bool (*)(ClipEvent& event, SceneObject* target, void* unused, uintptr_t first,
                                       uintptr_t second);
void SetClipEventDispatchHook(ClipEventDispatchHook hook);
ClipEventDispatchHook GetClipEventDispatchHook();
