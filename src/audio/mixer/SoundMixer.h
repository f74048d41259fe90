/*
 * Defines the mixer, group and snapshot assets, their stored form and the mixer's interface to the
 * audio manager. Groups and snapshots name their mixer by instance id, and their own id or name
 * ties them to the entry in the mixer's constant data. One Transfer template per class serves
 * reading, writing, reference remapping and layout description, so the field order is the same in
 * each. Reading a mixer drops its runtime and replaces its constant data; the runtime is built
 * again when next needed.
 */
#pragma once

#include "audio/engine/AudioManager.h"
#include "audio/mixer/MixerConstantData.h"
#include "core/log/LogMessage.h"
#include "core/containers/StringArray.h"
#include "object/Asset.h"
#include "object/serialize/TransferEntries.h"
#include "object/serialize/ValueTransfers.h"

#include <cstdint>
#include <string>
#include <vector>

struct MixerRuntime;
class AudioChannelGroup;

// RegisterAudioClasses picks the registration function by these ids, so they must match the rows
// of its class table. A row that no longer matched would get a placeholder type instead.
constexpr int32_t kSoundMixerClassId = 240;
constexpr int32_t kMixerSnapshotClassId = 272;
constexpr int32_t kMixerGroupClassId = 273;
// The reference lists of mixers and groups.
constexpr MemoryCategory kMixerReferenceCategory = MemoryCategory(68);

// The suspend threshold in decibels, and how it becomes a linear level:
// SuspendBase ^ max(dB x scale, floor), that is 10 ^ (dB / 20).
constexpr float kMixerDefaultSuspendThresholdDb = -80.0f;
constexpr float kMixerSuspendBase = 10.0f;
constexpr float kMixerSuspendExponentScale = 1.0f / 20.0f;
// Reached at -200 dB: -200 / 20 = -10. Lower settings give the same level.
constexpr float kMixerSuspendExponentFloor = -10.0f;

using MixerReferenceList = std::vector<InstanceId, StandardAllocator<InstanceId, kMixerReferenceCategory>>;

// Four fresh random words, not all zero.
MixerId GenerateUniqueId();

// Shared by groups and snapshots so that both store the id under one field name.
template <class Pass> void TransferMixerAssetId(Pass& pass, MixerId& id)
{
    TransferMixerId(pass, id, "m_Id");
}

// One stored parameter state of a mixer.
class MixerSnapshot : public Asset
{
    GANNET_CLASS(MixerSnapshot, Asset)
    GANNET_TRANSFER_ENTRIES()
public:
    MixerSnapshot(MemoryCategory category, int32_t creationMode) : Asset(category, creationMode) {}
    void WakeAfterLoad(int32_t mode) override;
    template <class Pass> void Transfer(Pass& pass)
    {
        Super::Transfer(pass);
        TransferObjectRef(pass, mixer, "m_Mixer", "PPtr<SoundMixer>", 0);
        TransferMixerAssetId(pass, id);
    }

    // The owning mixer as an instance id; 0 while there is none.
    InstanceId mixer = 0;
    MixerId id{{0, 0, 0, 0}};
};

// One node of a mixer's group tree.
class MixerGroup : public Asset, public AudioMixerGroupLink
{
    GANNET_CLASS(MixerGroup, Asset)
    GANNET_TRANSFER_ENTRIES()
public:
    MixerGroup(MemoryCategory category, int32_t creationMode) : Asset(category, creationMode) {}
    void WakeAfterLoad(int32_t mode) override;
    // Tells a holder of the link base which mixer owns the group, without needing this class.
    InstanceId OwnerMixerId() const override { return mixer; }
    template <class Pass> void Transfer(Pass& pass)
    {
        Super::Transfer(pass);
        TransferObjectRef(pass, mixer, "m_Mixer", "PPtr<SoundMixer>", 0);
        TransferMixerAssetId(pass, id);
        TransferObjectRefArray(pass, children, "m_Children", "PPtr<MixerGroup>");
    }

    // Child groups by instance id. FindMatchingGroups walks them down from the mixer's master
    // group.
    MixerReferenceList children;
    InstanceId mixer = 0;
    // Must equal the id of the group's entry in the constant data, or no engine group is found for
    // it.
    MixerId id{{0, 0, 0, 0}};
};

// A mixer: its constant data and runtime, its group and snapshot assets, and
// where its output goes.
class SoundMixer : public Asset, public AudioMixerLink
{
    GANNET_CLASS(SoundMixer, Asset)
    GANNET_TRANSFER_ENTRIES()
public:
    SoundMixer(MemoryCategory category, int32_t creationMode) : Asset(category, creationMode) {}
    ~SoundMixer() override;

    void Reset() override;
    void CheckConsistency() override;
    void WakeAfterLoad(int32_t mode) override;
    void AboutToDestroy() override;
    template <class Pass> void Transfer(Pass& pass);

    bool EnsureRuntime();
    bool SetExposedFloat(const char* name, float value);
    bool ClearExposedFloat(const char* name);
    bool GetExposedFloat(const char* name, float* value);
    void ClearAllExposedFloats();
    InstanceId FindSnapshot(const char* name) const;
    int32_t SnapshotIndex(const SceneObject* snapshot) const;
    void TransitionToSnapshot(const SceneObject* snapshot, float seconds);
    void SetSnapshotNow(const SceneObject* snapshot);
    void TransitionToWeightedSnapshots(const SceneObject* const* snapshots, const float* weights, uint32_t count,
                                       float seconds);
    void FindMatchingGroups(const char* text, std::vector<InstanceId>& out);
    void SetOutputGroup(InstanceId group);
    void ReconnectOutput();
    void WakeChain();
    void ApplyGroupMutes();
    AudioChannelGroup* GetGroupEngineGroup(const MixerId& id);
    void Update(float deltaTime);
    void ResetToStart();
    // The linear level the runtime suspends under (0: never).
    float SuspendThreshold() const;

    // For a class that can make its data itself. The mixer takes the block over and frees it
    // through the mixer data allocator, so it must be allocated there.
    virtual MixerConstantData* BuildConstantData() { return nullptr; }
    // Gates setting exposed values and timed transitions; an override can refuse them although the
    // runtime exists.
    virtual bool IsLive() const { return runtime != nullptr; }
    virtual int32_t GetStartSnapshotIndex() const;
    // Called once the runtime is stored but before mutes, routing and effect bypass are applied.
    virtual void OnRuntimeCreated() {}
    virtual void OnSnapshotChanged(InstanceId snapshot) { (void)snapshot; }

    // The manager's list.
    void ReleaseEngineGraph() override;
    void Advance(float deltaTime) override { Update(deltaTime); }
    // Any mode other than 0 asks for time that ignores the time scale.
    bool UsesUnscaledTime() const override { return updateMode != 0; }
    InstanceId OutputGroupId() const override { return outputGroup; }
    void ReleaseRuntime() override;

    // Both pointers can be null and do not survive a new read, SetConstantData or ReleaseRuntime,
    // so they should not be kept.
    MixerRuntime* GetRuntime() const { return runtime; }
    MixerConstantData* GetConstantData() const { return constantData; }
    // Takes a block made through the mixer data allocator (the old one is freed).
    void SetConstantData(MixerConstantData* data);

    InstanceId masterGroup = 0;
    MixerReferenceList snapshots;
    InstanceId startSnapshot = 0;
    // With 0 the output goes to the listener's volume group. Change it through SetOutputGroup,
    // which refuses cycles and reconnects.
    InstanceId outputGroup = 0;
    float suspendThresholdDb = kMixerDefaultSuspendThresholdDb;
    // Also passed to the runtime at its creation, to decide whether the output is measured; the
    // threshold reads it at each update.
    bool autoSuspend = true;
    int32_t updateMode = 0;

private:
    template <class Pass> void TransferConstantData(Pass& pass);
    void FreeConstantData();
    // Checks a block just read; a malformed one is freed with one error line.
    void AcceptReadConstantData(bool countsAgree, bool readFailed);
    bool EnsureRuntimeOrLog(int line);
    // The exposed parameter of the name, or -1 with a warning naming it.
    int32_t FindExposedOrWarn(const char* name) const;
    void DestroyRuntime();

    // Owned by the mixer, like the runtime, which points into it and must be destroyed first.
    MixerConstantData* constantData = nullptr;
    MixerRuntime* runtime = nullptr;
};

template <class Pass> void SoundMixer::TransferConstantData(Pass& pass)
{
    // The arrays must come from the allocator that FreeConstantData later frees them with, so the
    // pass's own allocator is swapped out and put back at the end. Nothing may return in between.
    BlobAllocator* previous = pass.GetBlobAllocator();
    pass.SetBlobAllocator(&GetMixerDataAllocator());
    bool countsAgree = true;
    if constexpr (PassTraits<Pass>::kReads)
    {
        // A fresh block each read: the runtime and old arrays go first.
        DestroyRuntime();
        FreeConstantData();
        constantData = AllocateMixerConstantData(GetMixerDataAllocator());
        if (constantData)
        {
            TransferMixerConstantData(pass, *constantData, "m_MixerConstant", countsAgree);
            AcceptReadConstantData(countsAgree, pass.HasError());
        }
        else
        {
            // With no block to fill, the stored data are still read into a local one, so that the
            // pass moves past them to what follows.
            MixerConstantData empty;
            TransferMixerConstantData(pass, empty, "m_MixerConstant", countsAgree);
        }
    }
    else if constexpr (PassTraits<Pass>::kRemapsReferences)
    {
        // Remapping visits what exists and builds nothing.
        if (constantData)
            TransferMixerConstantData(pass, *constantData, "m_MixerConstant", countsAgree);
    }
    else
    {
        // A mixer whose data were never read or set gets a chance to build them before being
        // written.
        if (!constantData)
            constantData = BuildConstantData();
        if (constantData)
            TransferMixerConstantData(pass, *constantData, "m_MixerConstant", countsAgree);
        else
        {
            // Having no data is normal when just the layout is described, so the error is kept for
            // real writes.
            if constexpr (!PassTraits<Pass>::kDescribesLayout)
                LogMessage((std::string("The sound mixer \"") + GetName() + "\" has no constant data to write").c_str(),
                           0, __FILE__, __LINE__, 1, this);
            // An empty block still goes through the pass, so the field is present with its usual
            // structure.
            MixerConstantData empty;
            TransferMixerConstantData(pass, empty, "m_MixerConstant", countsAgree);
        }
    }
    pass.Align();
    pass.SetBlobAllocator(previous);
}

template <class Pass> void SoundMixer::Transfer(Pass& pass)
{
    Super::Transfer(pass);
    TransferObjectRef(pass, outputGroup, "m_OutputGroup", "PPtr<MixerGroup>", 0);
    TransferObjectRef(pass, masterGroup, "m_MasterGroup", "PPtr<MixerGroup>", 0);
    TransferObjectRefArray(pass, snapshots, "m_Snapshots", "PPtr<MixerSnapshot>");
    TransferObjectRef(pass, startSnapshot, "m_StartSnapshot", "PPtr<MixerSnapshot>", 0);
    pass.TransferScalar(suspendThresholdDb, "m_SuspendThreshold", kFloatTypeName, 0);
    pass.TransferScalar(autoSuspend, "m_EnableSuspend", kBoolTypeName, 0);
    // Pads after the single flag so that the integer behind it starts on an aligned offset.
    pass.Align();
    pass.TransferScalar(updateMode, "m_UpdateMode", kSInt32TypeName, 0);
    pass.Align();
    // Comes last. In a reading pass it leaves the mixer without a runtime, so the fields above
    // take effect when the next one is created.
    TransferConstantData(pass);
}

// The three classes, and the emitters' routing into mixer groups.
void RegisterMixerClasses(int32_t persistentClassId);
