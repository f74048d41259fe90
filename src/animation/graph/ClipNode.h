#pragma once

#include "animation/graph/AnimationNode.h"

#include <cstdint>

class SceneObject;
class ClipAsset;
struct ClipData;
struct StreamCache;
struct StateMachineRunData;

// The owning state's transition data that looping states with transitions hand
// their clip nodes.
struct ClipStateTransition
{
    float transitionTime = 0.0f;
    float offset = 0.0f;
    uint8_t offsetInSeconds = 0;
};

// The leaf of the animation graph: plays one clip at its own time. The state
// machine writes the public fields below every evaluation.
class ClipNode : public AnimationNode
{
public:
    static constexpr int32_t kStartNone = 0;
    static constexpr int32_t kStartedThisFrame = 1;
    static constexpr int32_t kRunning = 2;
    // Event mode bits.
    static constexpr int32_t kEventFirstFrame = 1;
    static constexpr int32_t kEventLoopingTransition = 2;
    static constexpr int32_t kEventModeIdle = 128;

    ClipNode();
    ~ClipNode() override;

    // Stores the clip and takes the node's duration from its length (0 for null).
    static void SetClip(ClipNode& node, ClipAsset* clip);
    // The clip object; the state machine accepts it only when it is a clip.
    virtual SceneObject* GetClipObject() const;
    ClipAsset* GetClip() const override { return m_Clip; }
    // The clip's length in seconds, 0 without a clip.
    float GetClipLength() const;
    // The state machine's name for the event mode.
    virtual void SetPhaseCode(int32_t code) { phaseCode = code; }
    void SetEventMode(int32_t mode) override { phaseCode = mode; }
    int32_t GetEventMode() const { return phaseCode; }
    // previousTime = time; time = t (kept to float precision).
    void SetTime(double seconds) override;
    double GetClipTime() const { return time; }
    StateStatus GetStateStatus() const;

    void OnGraphFrame(const GraphFrameRecord& frame, GraphNode* parent) override;
    ScriptClass* GetScriptClass() const override;
    void Bind(const AnimatorEvaluationContext& context) override;
    void Release() override;
    // Drops the binding to the former runtime data the way Release does.
    void ResetBindings() override;
    void Evaluate(const AnimatorEvaluationContext& context, const EvaluationSettings& settings,
                  EvaluationOutput& output) override;
    void PrepareFrameWeights(float weight, FiredClipEventList& events) override;
    void CollectClips(AnimationClipList& list) override;
    void LinkClipDependencies(ClipDependencyList* dependencies) override;
    // An operation clip nodes do not support: logs a warning, changes nothing.
    void SetClipTimeRange(float start, float end);

    const ClipData* GetBoundClipData() const { return clipData; }
    const ClipValueIndexTable* GetClipBinding() const { return clipBinding; }
    const StreamCache* GetClipState() const { return clipState; }

    // Seconds; the state machine and the frame advance write them. Each frame
    // advance keeps them to float precision.
    double time = 0.0;
    double previousTime = 0.0;
    // Only the sign is used when the time is mapped into the clip.
    float speed = 1.0f;
    // Added to the clip's own phase offset.
    float cycleOffset = 0.0f;
    // XORed with the clip's own mirror flag.
    uint8_t mirror = 0;
    uint8_t defaultInputMark = 0;
    // Handed to the motion evaluation.
    uint8_t copyFlag = 0;
    // 1: values without a curve stay unwritten; 0: written from the reference values.
    uint8_t noDefaultMotion = 1;
    // ORed into the output's result flag.
    uint8_t outputFlag = 1;
    const StateMachineRunData* runData = nullptr;
    // The event mode: bit 0 first frame, bit 1 looping state with transition data.
    int32_t phaseCode = kEventModeIdle;
    uint32_t stateIds[3] = {};
    uint32_t stateTag = 0;
    float normalizedTime = 0.0f;
    float effectiveDuration = 0.0f;
    float stateSpeed = 1.0f;
    float speedMultiplier = 1.0f;

    // Written by the time advance, and for a state's clips by the state machines
    // (the controller's frame state: 1 first frame, 2 running).
    int32_t startState = kStartNone;
    const ClipStateTransition* stateTransition = nullptr;
    float clipSpeedScale = 1.0f;
    int32_t lastFrame = 0;

private:
    void DropBinding();

    ClipAsset* m_Clip = nullptr;
    const ClipData* clipData = nullptr;
    const ClipValueIndexTable* clipBinding = nullptr;
    StreamCache* clipState = nullptr;
};
