#pragma once

#include "animation/clips/ClipEvent.h"
#include "animation/player/WrapTime.h"
#include "core/containers/ListNode.h"
#include "core/containers/String.h"
#include "core/memory/Allocation.h"
#include "core/script/ScriptRuntimeTypes.h"

#include <cstdint>
#include <limits>
#include <map>

class ClipAsset;
class Component;
class Transform;
class LegacyAnimationState;
struct StateStatus;

// The state's flag bits.
enum LegacyAnimationStateFlags : uint32_t
{
    kStateFading = 0x1,
    kStateEnabled = 0x2,
    kStateStopWhenFaded = 0x4,
    // Set by the player on the states it makes for queued plays.
    kStateDestroyWhenStopped = 0x8,
    kStateOwnsTransformWeights = 0x10,
    kStateEndFadeStarted = 0x20,
    // The player frees the state after the advance that marked it.
    kStateMarkedForDestruction = 0x40,
    kStateClipHasEvents = 0x80,
    kStateQueuedClone = 0x100,
    // The event cursor's mode (two bits).
    kEventCursorMustSeek = 0x200,
    kEventCursorNoEventLeft = 0x400,
    kEventCursorParked = 0x600,
    kEventCursorModeMask = 0x600,
};

// Bits of the state's change flags, read and cleared by the player.
constexpr uint32_t kStateChangedClipOrMask = 0x1;
constexpr uint32_t kStateChangedLayer = 0x2;

constexpr MemoryCategory kLegacyStateCategory = MemoryCategory(25);
constexpr float kLegacyUnitSpeed = 1.0f;
constexpr float kLegacyFullWeight = 1.0f;
// endTime of the wrap modes that never end by themselves.
constexpr float kLegacyFarEndTime = std::numeric_limits<float>::infinity();
// Fades no longer than this are done in (about) one update.
constexpr float kMinimumFadeLength = 1.0e-5f;
constexpr float kInstantFadeFactor = 1.0e5f;
constexpr float kFadeEpsilon = 1.0e-5f;
// A fade that would never move is given a rate that ends it at the next update.
constexpr float kDegenerateFadeRate = 0.0f;
constexpr float kReplacementFadeRate = kInstantFadeFactor;
// Counts from here on would overflow the weights' byte size.
constexpr uint32_t kMaxTransformWeightCount = 0x40000000;

// Source lines of the state's log lines.
constexpr int kUnknownWrapModeLine = 1;
constexpr int kMaskTransformNotFoundLine = 2;
constexpr int kTooManyTransformWeightsLine = 3;

// The state's entry in its clip's users list.
struct LegacyStateUserNode : ListNode
{
    LegacyAnimationState* owner = nullptr;
};

// How the state fires one clip event: the events' dispatch to the player's
// entity unless a test puts its own recorder in (null restores the dispatch).
using LegacyEventDispatch = bool (*)(ClipEvent& event, Component& player, LegacyAnimationState* state,
                                     const StateStatus* stateStatus, const ClipInfoPair* clipInfo);
void SetLegacyEventDispatch(LegacyEventDispatch dispatch);

// One clip played by the legacy clip player: the play position (unwrapped
// time, the time wrapped into the clip's range, speed), the blend weight and
// its fade, the cursor into the clip's events that fires them in order as time
// passes, and the transforms the state is limited to.
class LegacyAnimationState
{
public:
    LegacyAnimationState();
    ~LegacyAnimationState();
    LegacyAnimationState(const LegacyAnimationState&) = delete;
    LegacyAnimationState& operator=(const LegacyAnimationState&) = delete;

    void Init(const String& name, ClipAsset* clip, double timeStamp, int32_t wrapMode, bool componentFlag);

    // Switching on takes the time manager's time as the last advance, so the
    // first advance covers no time.
    void SetEnabled(bool on);
    bool IsEnabled() const { return (m_Flags & kStateEnabled) != 0; }
    void SetTime(double t);
    void SetWeight(float weight, bool stopWhenFaded);
    void SetAutoFadeLength(float seconds) { m_AutoFadeLength = seconds; }
    // True for a forward speed.
    bool SetWrapMode(int32_t mode);
    void SetSpeed(float speed);
    // The set and the played speed at once, leaving the event cursor where it
    // is (a script's normalised speed).
    void SetSpeedKeepingCursor(float speed) { m_Speed = m_PlaySpeed = speed; }
    void CrossFade(float target, float length, bool stopWhenFaded);
    void Stop();
    // Advances to the time manager's time now, firing the events passed at the
    // player; true when the state stopped at the end of a fade in this call.
    bool Advance(double now, Component* eventTarget);
    void BeginSampleStopped();
    void EndSampleStopped();

    // False (logged) for counts of kMaxTransformWeightCount and more, or when
    // no memory is left; the state then has no weights.
    bool AllocateTransformWeights(uint32_t count);
    void ShareTransformWeights(const LegacyAnimationState& other);
    void FreeTransformWeights();
    float* GetTransformWeights() const { return static_cast<float*>(m_TransformWeights); }
    // The same slot read as the player's curve table: one curve per bound
    // target (null where the clip has none), owned, shared and freed like the
    // weights above. False (logged) as for the weights.
    bool AllocateCurveTable(uint32_t count);
    void ShareCurveTable(const LegacyAnimationState& other) { ShareTransformWeights(other); }
    void FreeCurveTable() { FreeTransformWeights(); }
    void** GetCurveTable() const { return static_cast<void**>(m_TransformWeights); }

    void AddMaskTransform(const Transform& transform, bool recursive);
    void RemoveMaskTransform(const Transform& transform);
    bool ShouldAnimate(const Transform& transform) const;

    // The clip module's notice of a changed clip, or of a clip going away (null).
    static void OnClipChanged(ClipAsset* clip, ListNode* users);

    // Time wrapped into the clip's range by the state's wrap mode.
    float WrapTime(double t) const { return ::WrapTime(t, m_ClipStart, m_ClipStop, m_WrapMode); }

    // ---- the fields -------------------------------------------------------------------------------
    ScriptHandle GetScriptHandle() const { return m_ScriptHandle; }
    void SetScriptHandle(ScriptHandle handle) { m_ScriptHandle = handle; }
    float GetWeight() const { return m_Weight; }
    float GetWrappedTime() const { return m_WrappedTime; }
    double GetTime() const { return m_Time; }
    double GetLastTimeStamp() const { return m_LastTimeStamp; }
    int32_t GetLayer() const { return m_Layer; }
    void SetLayer(int32_t layer)
    {
        m_Layer = layer;
        m_ChangeFlags |= kStateChangedLayer;
    }
    float GetSpeed() const { return m_Speed; }
    float GetPlaySpeed() const { return m_PlaySpeed; }
    // The speed the advance uses, leaving the set speed (layer syncing).
    void SetPlaySpeed(float speed) { m_PlaySpeed = speed; }
    float GetEndTime() const { return m_EndTime; }
    float GetAutoFadeLength() const { return m_AutoFadeLength; }
    float GetTargetWeight() const { return m_TargetWeight; }
    float GetFadeRate() const { return m_FadeRate; }
    uint32_t GetFlags() const { return m_Flags; }
    void SetFlag(uint32_t bits, bool on) { m_Flags = on ? m_Flags | bits : m_Flags & ~bits; }
    uint32_t GetEventCursorMode() const { return m_Flags & kEventCursorModeMask; }
    int32_t GetEventCursor() const { return m_EventCursor; }
    uint32_t GetChangeFlags() const { return m_ChangeFlags; }
    void ClearChangeFlags() { m_ChangeFlags = 0; }
    int32_t GetWrapMode() const { return m_WrapMode; }
    int32_t GetBlendMode() const { return m_BlendMode; }
    void SetBlendMode(int32_t mode) { m_BlendMode = mode; }
    float GetStoppedTime() const { return m_StoppedTime; }
    float GetClipStart() const { return m_ClipStart; }
    float GetClipStop() const { return m_ClipStop; }
    ClipAsset* GetClip() const { return m_Clip; }
    const LegacyStateUserNode& GetClipUserNode() const { return m_ClipUserNode; }
    const String& GetName() const { return m_Name; }
    void SetName(const String& name) { m_Name = name; }
    const String& GetSecondName() const { return m_SecondName; }
    void SetSecondName(const String& name) { m_SecondName = name; }
    const std::map<int32_t, bool>& GetMixingTransforms() const { return m_MixingTransforms; }

private:
    bool UpdateFade(float elapsed);
    // Fires the events from the cursor toward target in one direction of the
    // clip; false when a handler moved the time, stopped, removed or reversed
    // the state (then nothing more fires in this advance). passStart is the
    // unwrapped time of rangeStart in the pass being fired, passSign -1 in a
    // ping-pong pass that runs backwards.
    bool FireEvents(float target, bool forward, float rangeStart, double passStart, double passSign,
                    Component* eventTarget);
    void SetCursorMode(uint32_t mode) { m_Flags = (m_Flags & ~kEventCursorModeMask) | mode; }
    void SetCursor(int32_t index)
    {
        m_EventCursor = index;
        SetCursorMode(0);
    }
    void ComputeEndTime();
    // Counts the writes of wrappedTime from outside the advance (handlers).
    void TouchWrappedTime() { ++m_WrappedTimeWrites; }

    ScriptHandle m_ScriptHandle = kNullScriptHandle;
    bool AllocateTable(uint32_t count, uint32_t entryBytes);

    void* m_TransformWeights = nullptr;
    float m_Weight = 0.0f;
    float m_WrappedTime = 0.0f;
    double m_Time = 0.0;
    double m_LastTimeStamp = 0.0;
    int32_t m_Layer = 0;
    float m_Speed = kLegacyUnitSpeed;
    float m_PlaySpeed = kLegacyUnitSpeed;
    float m_EndTime = 0.0f;
    float m_AutoFadeLength = 0.0f;
    float m_TargetWeight = 0.0f;
    uint32_t m_Flags = kEventCursorMustSeek;
    int32_t m_EventCursor = -1;
    uint32_t m_ChangeFlags = 0;
    int32_t m_WrapMode = kClipWrapDefault;
    int32_t m_BlendMode = 0;
    float m_FadeRate = 0.0f;
    float m_StoppedTime = 0.0f;
    float m_SavedWeight = 0.0f;
    float m_ClipStart = 0.0f;
    float m_ClipStop = 0.0f;
    ClipAsset* m_Clip = nullptr;
    LegacyStateUserNode m_ClipUserNode;
    String m_Name;
    String m_SecondName;
    std::map<int32_t, bool> m_MixingTransforms;
    uint32_t m_WrappedTimeWrites = 0;
};
