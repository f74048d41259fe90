#pragma once

#include "animation/player/AnimationUpdateList.h"
#include "animation/player/ClipPlayerBindings.h"
#include "core/containers/String.h"
#include "core/memory/DynamicArray.h"
#include "object/Behaviour.h"
#include "object/serialize/TransferEntries.h"
#include "object/serialize/TransferTypeNames.h"
#include "object/serialize/ValueTransfers.h"

#include <climits>
#include <cstdint>
#include <type_traits>
#include <vector>

class ClipAsset;
class LegacyAnimationState;
class Renderer;
class Transform;

constexpr int32_t kClipPlayerClassId = 111;
constexpr MemoryCategory kClipPlayerCategory = MemoryCategory(25);
// The copies of clips that AddClip makes under another name or for a range.
constexpr MemoryCategory kClipPlayerClipCopyCategory = MemoryCategory(50);
constexpr int16_t kClipPlayerVersion = 3;
// Bits of the player's dirty flags.
constexpr uint32_t kClipPlayerRebuildBindings = 0x1;
constexpr uint32_t kClipPlayerResortStates = 0x2;

// Culling types: always animate, or only while a renderer below is visible.
constexpr int32_t kClipPlayerAlwaysAnimate = 0;
constexpr int32_t kClipPlayerAnimateWhileVisible = 1;

// Play modes: bit 2 acts on every layer, anything else on the state's own layer.
constexpr int32_t kPlayAllLayers = 4;
// Play's and PlayDefault's mode that queues with no fade.
constexpr int32_t kPlayQueuedMode = 1;
// Queue modes of PlayQueued.
constexpr int32_t kQueueAfterOthers = 0;

// The playback constants.
constexpr float kClipPlayerFullWeight = 1.0f;
// A fade length above this fades; at or below it the change is immediate.
constexpr float kClipPlayerFadeThreshold = 1.0e-5f;
// A state whose weight is not above this does not contribute.
constexpr float kClipPlayerWeightThreshold = 1.0e-5f;
// The queue's remaining times before they are computed.
constexpr float kClipPlayerNotComputed = -1.0f;
// What a looping state leaves until its layer ends: more than any fade length.
constexpr float kClipPlayerNeverEnds = 1.0e30f;
// Appended to the name of a state's queued clone.
inline constexpr const char* kQueuedCloneSuffix = " - Queued Clone";

// The stored names of the player's fields, shared with the project writer.
inline constexpr const char* kClipPlayerTypeName = "ClipPlayer";
inline constexpr const char* kClipPlayerDefaultClipField = "m_DefaultClip";
inline constexpr const char* kClipPlayerClipsField = "m_Clips";
inline constexpr const char* kClipPlayerWrapModeField = "m_WrapMode";
inline constexpr const char* kClipPlayerPlayAutomaticallyField = "m_PlayAutomatically";
inline constexpr const char* kClipPlayerAnimatePhysicsField = "m_AnimatePhysics";
inline constexpr const char* kClipPlayerCullingTypeField = "m_CullingType";
// Version 2 had a switch that animated only while visible.
inline constexpr const char* kClipPlayerFormerVisibilityField = "m_AnimateOnlyWhileVisible";
// The names the default clip and the clip list were stored under before.
inline constexpr const char* kClipPlayerFormerDefaultClipField = "m_Clip";
inline constexpr const char* kClipPlayerFormerClipsField = "m_ClipList";
inline constexpr const char* kClipReferenceTypeName = "PPtr<ClipAsset>";

// Source lines of the player's log lines (the log hook sees them).
constexpr int kClipPlayerNotLegacyLine = 1;
constexpr int kClipPlayerStateNotFoundLine = 2;
constexpr int kClipPlayerNoDefaultStateLine = 3;
constexpr int kClipPlayerNameNotFoundLine = 4;

// A play waiting for the states ahead of it to end.
struct QueuedPlay
{
    int32_t playMode = 0;
    int32_t reserved = 0;
    float fadeLength = 0.0f;
    LegacyAnimationState* state = nullptr;
};

// One state's record for network synchronisation.
struct ClipStateSnapshot
{
    uint8_t enabled = 0;
    uint8_t padding[3] = {};
    float weight = 0.0f;
    float time = 0.0f;
};
static_assert(sizeof(ClipStateSnapshot) == 12);

// The component that plays clips on its entity and the transforms below it
// through named, weighted, timed states, without a state machine. It is a
// member of the animation update list while it is attached and has states,
// and advances its states when the list calls it.
class ClipPlayer : public Behaviour
{
    GANNET_CLASS(ClipPlayer, Behaviour)
    GANNET_TRANSFER_ENTRIES()
public:
    ClipPlayer(MemoryCategory category, int32_t creationMode);
    ~ClipPlayer() override;

    void AboutToDestroy() override;
    void WakeAfterLoad(int32_t mode) override;
    void Deactivate(int32_t mode) override;

    template <class Pass> void Transfer(Pass& pass);

    // ---- the clip list ----------------------------------------------------------------------------
    // A clip under a name, or a frame range of it (frames at the clip's sample
    // rate); a name in use replaces that entry and recreates its state.
    void AddClip(ClipAsset* clip, const char* name, int32_t firstFrame = INT_MIN, int32_t lastFrame = INT_MAX,
                 bool addLoopFrame = false);
    void RemoveClip(const ClipAsset* clip);
    void RemoveClipByName(const char* name);
    uint32_t GetClipCount() const { return m_Clips.size(); }
    const DynamicArray<InstanceId>& GetClips() const { return m_Clips; }
    const DynamicArray<InstanceId>& GetOwnedClips() const { return m_OwnedClips; }
    void SetDefaultClip(ClipAsset* clip);
    InstanceId GetDefaultClipId() const { return m_DefaultClip; }

    // ---- the states -------------------------------------------------------------------------------
    void EnsureStates();
    uint32_t GetStateCount();
    // Null for an index out of range.
    LegacyAnimationState* GetStateAt(uint32_t index);
    LegacyAnimationState* FindState(const char* name);
    // The states as they are, without building them first.
    uint32_t GetBuiltStateCount() const { return m_States.size(); }
    LegacyAnimationState* GetState(uint32_t index) const { return m_States[index]; }
    // A new state of the clip, initialised with the time manager's time, at
    // the end of the list.
    LegacyAnimationState* CreateState(const String& name, ClipAsset* clip, int32_t wrapMode);
    // Touch min(count, state count) records; the count may come from a peer.
    void GetStateSnapshots(ClipStateSnapshot* out, uint32_t count);
    void SetStateSnapshots(const ClipStateSnapshot* in, uint32_t count);
    const std::vector<QueuedPlay>& GetQueue() const { return m_Queue; }

    // ---- playback ---------------------------------------------------------------------------------
    bool Play(const char* name, int32_t mode);
    bool PlayDefault(int32_t mode);
    void CrossFade(const char* name, float fadeLength, int32_t mode);
    void Blend(const char* name, float targetWeight, float fadeLength);
    LegacyAnimationState* PlayQueued(const char* name, float fadeLength, int32_t queueMode, int32_t playMode);
    void CrossFadeState(LegacyAnimationState* target, float fadeLength, int32_t mode, bool dropQueued);
    void BlendState(LegacyAnimationState* state, float targetWeight, float fadeLength);
    LegacyAnimationState* PlayQueuedState(LegacyAnimationState* state, float fadeLength, int32_t queueMode,
                                          int32_t playMode);
    LegacyAnimationState* CloneForQueue(LegacyAnimationState* state);
    void Stop(const char* name);
    void StopAll();
    void Rewind(const char* name);
    void RewindAll();
    bool IsPlaying(const char* name);
    bool IsPlayingAny() const;
    void SetWrapMode(int32_t mode);
    int32_t GetWrapMode() const { return m_WrapMode; }
    void SyncLayer(int32_t layer);
    // Layers kept in step at every update.
    void AddSyncedLayer(int32_t layer);
    const std::vector<int32_t>& GetSyncedLayers() const { return m_SyncedLayers; }

    // Advances the enabled states to the time manager's time (seconds), fires
    // their events at the entity, starts the queued plays whose turn has come,
    // frees the states marked for destruction and samples.
    void Update(double time);
    // Samples at once, without advancing time.
    void Sample();
    // The seconds left until the enabled states (of one layer, or of all
    // layers for layer < 0 with allLayers) end.
    float TimeToLayerEnd(int32_t layer, bool allLayers) const;

    // ---- attachment and culling -------------------------------------------------------------------
    void SetAnimatePhysics(bool on);
    bool GetAnimatePhysics() const { return m_AnimatePhysics != 0; }
    void SetPlayAutomatically(bool on) { m_PlayAutomatically = on ? 1 : 0; }
    bool GetPlayAutomatically() const { return m_PlayAutomatically != 0; }
    void SetCullingType(int32_t type);
    int32_t GetCullingType() const { return m_CullingType; }
    bool IsVisible() const { return m_Visible != 0; }
    void RefreshVisibility();
    void RegisterRenderers(Transform& transform);
    void UnregisterRenderers();
    const DynamicArray<Renderer*>& GetVisibilityList() const { return m_VisibilityList; }
    static void OnRendererEvent(void* player, SceneObject* renderer, int32_t event);

    uint32_t GetDirtyFlags() const { return m_DirtyFlags; }
    void ClearDirtyFlags() { m_DirtyFlags = 0; }
    ClipPlayerBindings& GetBindings() { return m_Bindings; }

    void AttachToUpdater() override;
    void DetachFromUpdater() override;
    const ClipPlayerNode& GetUpdaterNode() const { return m_UpdaterNode; }

    static void InitClass();
    static void CleanupClass();

private:
    // False (with a warning for a clip that is not legacy) when the clip cannot be played.
    bool ValidateClip(ClipAsset* clip);
    int32_t EffectiveWrapMode(const ClipAsset& clip) const;
    ClipAsset* ResolveClip(InstanceId id) const;
    Transform* GetRootTransform() const;
    // Removes the clip-list entries the test accepts, then their states.
    template <class ClipTest, class StateTest> void RemoveClipsWhere(ClipTest acceptsClip, StateTest acceptsState);
    void DestroyStateAt(uint32_t index);
    // Destroys a state by index and drops the queued plays that name it.
    void DropStateAt(uint32_t index);
    void DropQueueEntriesOf(const LegacyAnimationState* state);
    void DestroyMarkedStates();
    void DestroyOwnedClips();
    void ReattachAfterVisibilityChange();
    void SortStates();
    void SampleStates();
    bool IsStateInList(const LegacyAnimationState* state) const;
    void LogStateNotFound(const char* name, int line, bool twice);

    int32_t m_WrapMode = 0;
    uint8_t m_PlayAutomatically = 1;
    uint8_t m_AnimatePhysics = 0;
    uint8_t m_Visible = 0;
    int32_t m_CullingType = kClipPlayerAlwaysAnimate;
    DynamicArray<Renderer*> m_VisibilityList{kClipPlayerCategory};
    DynamicArray<LegacyAnimationState*> m_States{kClipPlayerCategory};
    uint32_t m_DirtyFlags = 0;
    ClipPlayerNode m_UpdaterNode;
    std::vector<int32_t> m_SyncedLayers;
    InstanceId m_DefaultClip = 0;
    DynamicArray<InstanceId> m_Clips{kClipPlayerCategory};
    DynamicArray<InstanceId> m_OwnedClips{kClipPlayerCategory};
    std::vector<QueuedPlay> m_Queue;
    ClipPlayerBindings m_Bindings{kClipPlayerCategory};
    int32_t m_UpdateDepth = 0;
};

ClipPlayer* CreateClipPlayer(MemoryCategory category, int32_t creationMode);
// Class 111, a concrete child of Behaviour, with its init and cleanup hooks.
void RegisterClipPlayerClass();

// The module-wide state the class's init hook sets up and its cleanup hook
// takes down: the clip-change notice, the update lists with their hooks, the
// state interface and the two former field names.
void ClipPlayerClassInit();
void ClipPlayerClassCleanup();
void CreateClipPlayerInterface();
void DestroyClipPlayerInterface();

// ---- the stored form ----------------------------------------------------------------------------------

template <class Pass> void ClipPlayer::Transfer(Pass& pass)
{
    Super::Transfer(pass);
    pass.SetVersion(kClipPlayerVersion);
    TransferObjectRef(pass, m_DefaultClip, kClipPlayerDefaultClipField, kClipReferenceTypeName);
    TransferObjectRefArray(pass, m_Clips, kClipPlayerClipsField, kClipReferenceTypeName);
    pass.TransferScalar(m_WrapMode, kClipPlayerWrapModeField, kSInt32TypeName, 0);
    if constexpr (std::is_same_v<Pass, LayoutTreeReader>)
    {
        if (pass.IsVersion(2))
        {
            uint8_t onlyWhileVisible = 0;
            pass.TransferScalar(onlyWhileVisible, kClipPlayerFormerVisibilityField, kBoolTypeName, 0);
            m_CullingType = onlyWhileVisible ? kClipPlayerAnimateWhileVisible : kClipPlayerAlwaysAnimate;
        }
    }
    pass.TransferScalar(m_PlayAutomatically, kClipPlayerPlayAutomaticallyField, kBoolTypeName, 0);
    pass.TransferScalar(m_AnimatePhysics, kClipPlayerAnimatePhysicsField, kBoolTypeName, 0);
    pass.Align();
    pass.TransferScalar(m_CullingType, kClipPlayerCullingTypeField, kSInt32TypeName, 0);
    if constexpr (PassTraits<Pass>::kReads && !PassTraits<Pass>::kDescribesLayout)
        if (m_CullingType == 2 || m_CullingType == 3)
            m_CullingType = kClipPlayerAnimateWhileVisible;
}
