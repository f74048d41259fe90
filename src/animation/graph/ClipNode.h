#pragma once

#include "animation/graph/AnimationGraphNode.h"

#include <cstdint>

class SceneObject;
class ClipAsset;
struct StateMachineRunData;

// A node that plays one clip. The state machine writes the fields below every
// evaluation; the clip's sampling reads them.
class ClipNode : public AnimationGraphNode
{
public:
    using AnimationGraphNode::AnimationGraphNode;

    // Stores the clip and takes the node's duration from its length (0 for null).
    static void SetClip(ClipNode& node, ClipAsset* clip);
    // The clip object; the state machine accepts it only when it is a clip.
    virtual SceneObject* GetClipObject() const;
    ClipAsset* GetClip() const { return m_Clip; }
    // The clip's length in seconds, 0 without a clip.
    float GetClipLength() const;
    virtual void SetPhaseCode(int32_t code) { phaseCode = code; }

    double time = 0.0;
    double previousTime = 0.0;
    float speed = 1.0f;
    float cycleOffset = 0.0f;
    uint8_t mirror = 0;
    uint8_t defaultInputMark = 0;
    uint8_t copyFlag = 0;
    uint8_t noDefaultMotion = 0;
    uint8_t outputFlag = 0;
    const StateMachineRunData* runData = nullptr;
    int32_t evaluationMode = 0;
    int32_t phaseCode = 128;
    uint32_t stateIds[3] = {};
    uint32_t stateTag = 0;
    float normalizedTime = 0.0f;
    float effectiveDuration = 0.0f;
    float stateSpeed = 1.0f;
    float speedMultiplier = 1.0f;

private:
    ClipAsset* m_Clip = nullptr;
};
