#pragma once

#include "object/serialize/BlobAllocator.h"
#include "object/serialize/RelativePointer.h"
#include "object/serialize/SerializerBase.h"
#include "object/serialize/TransferTypeNames.h"
#include "object/serialize/ValueTransfers.h"

#include <cstddef>
#include <cstdint>
#include <type_traits>

// The structure of a sound mixer kept as one relocatable block: a root record of
// fixed shape whose variable parts are self-relative arrays ({count, offset},
// the elements at the offset field's address plus the offset, 0 for none). Every
// array of one block comes from the mixer's data allocator, so the runtime can
// take the block as it is. Counts marked shared serve two arrays.

// A group or snapshot identifier: the four words of the asset's id.
struct MixerId
{
    uint32_t data[4];
};
static_assert(sizeof(MixerId) == 16);

// Group 0 is the root; a parent has a lower index than its children.
struct MixerGroupRecord
{
    int32_t parentIndex = -1;
    uint32_t volumeParameter = 0;
    uint32_t pitchParameter = 0;
    bool mute = false;
    bool solo = false;
    bool bypassEffects = false;
    uint8_t pad = 0;
};
static_assert(sizeof(MixerGroupRecord) == 16 && offsetof(MixerGroupRecord, mute) == 12 &&
              offsetof(MixerGroupRecord, bypassEffects) == 14);

// Effect types below 1: the mixer's own units; 1..999 engine effects by type;
// 1000 + n the n-th plug-in name.
constexpr int32_t kMixerEffectDuck = -5;
constexpr int32_t kMixerEffectReceive = -4;
constexpr int32_t kMixerEffectSend = -3;
constexpr int32_t kMixerEffectFader = -2;
constexpr int32_t kMixerEffectMixingUnit = -1;
constexpr int32_t kMixerEffectPluginBase = 1000;
constexpr uint32_t kMixerNoIndex = 0xFFFFFFFFu;

struct MixerEffectRecord
{
    int32_t effectType = -1;
    uint32_t groupIndex = kMixerNoIndex;
    uint32_t sendTarget = kMixerNoIndex;
    uint32_t levelParameter = kMixerNoIndex;
    uint32_t dryGainEffect = kMixerNoIndex;
    bool bypass = false;
    uint8_t pad[3] = {0, 0, 0};
    uint32_t parameterCount = 0;
    RelativePointer<uint32_t> parameterIndices;

    MixerEffectRecord() = default;
};
static_assert(sizeof(MixerEffectRecord) == 32 && offsetof(MixerEffectRecord, bypass) == 20 &&
              offsetof(MixerEffectRecord, parameterCount) == 24 && offsetof(MixerEffectRecord, parameterIndices) == 28);

struct MixerSnapshotRecord
{
    uint32_t nameHash = 0;
    uint32_t valueCount = 0;
    RelativePointer<float> values;
    // Not stored: reads back 0.
    uint32_t defaultInterpolation = 0;
    uint32_t overrideCount = 0;
    RelativePointer<uint32_t> overrideInterpolations;
    RelativePointer<uint32_t> overrideParameters;

    MixerSnapshotRecord() = default;
};
static_assert(sizeof(MixerSnapshotRecord) == 28 && offsetof(MixerSnapshotRecord, defaultInterpolation) == 12 &&
              offsetof(MixerSnapshotRecord, overrideCount) == 16 &&
              offsetof(MixerSnapshotRecord, overrideParameters) == 24);

struct MixerConstantData
{
    uint32_t groupCount = 0;
    RelativePointer<MixerGroupRecord> groups;
    RelativePointer<MixerId> groupIds;
    uint32_t effectCount = 0;
    RelativePointer<MixerEffectRecord> effects;
    RelativePointer<MixerId> effectIds;
    uint32_t sendBufferCount = 0;
    uint32_t unused = 0;
    uint32_t snapshotCount = 0;
    RelativePointer<MixerSnapshotRecord> snapshotRecords;
    RelativePointer<MixerId> snapshotIds;
    uint32_t groupNamesSize = 0;
    RelativePointer<char> groupNames;
    uint32_t effectNamesSize = 0;
    RelativePointer<char> effectNames;
    uint32_t pluginNamesSize = 0;
    RelativePointer<char> pluginNames;
    uint32_t exposedCount = 0;
    RelativePointer<uint32_t> exposedNameHashes;
    RelativePointer<uint32_t> exposedTargets;

    MixerConstantData() = default;
};
static_assert(sizeof(MixerConstantData) == 80 && offsetof(MixerConstantData, effectCount) == 12 &&
              offsetof(MixerConstantData, unused) == 28 && offsetof(MixerConstantData, snapshotCount) == 32 &&
              offsetof(MixerConstantData, groupNamesSize) == 44 && offsetof(MixerConstantData, pluginNames) == 64 &&
              offsetof(MixerConstantData, exposedTargets) == 76);

// Effect records start with the type -1 and the four index words at 0xFFFFFFFF;
// group records {-1, 0, 0, false, false, false}; the rest zeroed.
template <> struct RelativeElementTraits<MixerId>
{
    static constexpr uint32_t kAlignment = 4;
    static void Initialize(MixerId* elements, uint32_t count)
    {
        for (uint32_t i = 0; i < count; ++i)
            elements[i] = MixerId{{0, 0, 0, 0}};
    }
};
template <> struct RelativeElementTraits<char>
{
    static constexpr uint32_t kAlignment = 1;
    static void Initialize(char* elements, uint32_t count)
    {
        for (uint32_t i = 0; i < count; ++i)
            elements[i] = 0;
    }
};

// The allocator of a mixer's constant data and runtime: blocks of the one
// address window that relocatable blobs share, so every link between two of
// them fits 32 bits, in the mixer's memory category. It keeps the bytes it has
// handed out and not yet taken back.
class MixerDataAllocator final : public BlobAllocator
{
public:
    void* Allocate(uint32_t size, uint32_t alignment) override;
    void Deallocate(void* block) override;
    uint64_t GetLiveBytes() const { return m_LiveBytes; }

private:
    uint64_t m_LiveBytes = 0;
};

// The process's mixer data allocator.
MixerDataAllocator& GetMixerDataAllocator();

// A zeroed root from the allocator (80 bytes, alignment 4), or null.
MixerConstantData* AllocateMixerConstantData(BlobAllocator& allocator);

// Gives every nested array of the block and then the root back to the allocator.
void FreeMixerConstantData(MixerConstantData* data, BlobAllocator& allocator);

// Null when the block is sound; else what is wrong with it. The runtime indexes
// its arrays by the block's indices and counts, so a block that passes this
// check keeps every such index inside its array.
const char* FindMixerConstantDataFault(const MixerConstantData& data);

// The n-th zero-terminated name of a names text, or null beyond the last.
const char* MixerNameAt(const char* names, uint32_t size, uint32_t n);

// ---- stored form ----------------------------------------------------------------------------------

inline constexpr const char* kMixerConstantTypeName = "MixerConstant";
inline constexpr const char* kMixerGroupRecordTypeName = "GroupConstant";
inline constexpr const char* kMixerEffectRecordTypeName = "EffectConstant";
inline constexpr const char* kMixerSnapshotRecordTypeName = "SnapshotConstant";
inline constexpr const char* kMixerIdTypeName = "GUID";

template <class Pass> void TransferMixerId(Pass& pass, MixerId& id, const char* name)
{
    static const char* const kNames[4] = {"data[0]", "data[1]", "data[2]", "data[3]"};
    if (!pass.BeginComposite(name, kMixerIdTypeName, &id, 0))
        return;
    for (int i = 0; i < 4; ++i)
        pass.TransferScalar(id.data[i], kNames[i], kUInt32TypeName, 0);
    pass.EndComposite();
}

// Identifiers: the binary passes move every word of the array in one run (the
// swapped reader swaps each word); the others take one identifier at a time.
template <class Pass>
void TransferMixerIds(Pass& pass, RelativePointer<MixerId>& ids, uint32_t& count, const char* name)
{
    TransferRelativeArrayWith(pass, MakeRelativeArrayRef(pass, ids, count), name, 16, kMixerIdTypeName,
                              [](Pass& p, MixerId* data, uint32_t n, const char*)
                              {
                                  if constexpr (PassTraits<Pass>::kMovesBytes)
                                      p.TransferArrayElements(&data[0].data[0], n * 4, kUInt32TypeName);
                                  else
                                      for (uint32_t i = 0; i < n; ++i)
                                          TransferMixerId(p, data[i], kArrayElementFieldName);
                              });
}

// A names text: the size, the bytes, then the alignment to 4.
template <class Pass>
void TransferMixerNames(Pass& pass, RelativePointer<char>& text, uint32_t& size, const char* name)
{
    TransferRelativeArrayWith(pass, MakeRelativeArrayRef(pass, text, size), name, 1, kCharTypeName,
                              [](Pass& p, char* data, uint32_t n, const char* typeName)
                              { p.TransferArrayElements(data, n, typeName); });
    pass.Align();
}

template <class Pass> void TransferMixerGroupRecord(Pass& pass, MixerGroupRecord& g, const char* name)
{
    if (!pass.BeginComposite(name, kMixerGroupRecordTypeName, &g, 0))
        return;
    pass.TransferScalar(g.parentIndex, "parentConstantIndex", kSInt32TypeName, 0);
    pass.TransferScalar(g.volumeParameter, "volumeIndex", kUInt32TypeName, 0);
    pass.TransferScalar(g.pitchParameter, "pitchIndex", kUInt32TypeName, 0);
    pass.TransferScalar(g.mute, "mute", kBoolTypeName, 0);
    pass.TransferScalar(g.solo, "solo", kBoolTypeName, 0);
    pass.TransferScalar(g.bypassEffects, "bypassEffects", kBoolTypeName, 0);
    pass.Align();
    pass.EndComposite();
}

// The repeated count of a shared array goes through a copy, so that a stored
// count that disagrees with the first is seen (countsAgree) instead of
// overwriting it.
template <class Pass>
void TransferSharedCount(Pass& pass, uint32_t shared, uint32_t& copy, bool& countsAgree)
{
    (void)pass;
    if constexpr (PassTraits<Pass>::kReads)
        if (copy != shared)
            countsAgree = false;
}

template <class Pass>
void TransferMixerEffectRecord(Pass& pass, MixerEffectRecord& e, const char* name)
{
    if (!pass.BeginComposite(name, kMixerEffectRecordTypeName, &e, 0))
        return;
    pass.TransferScalar(e.effectType, "type", kSInt32TypeName, 0);
    pass.TransferScalar(e.groupIndex, "groupConstantIndex", kUInt32TypeName, 0);
    pass.TransferScalar(e.sendTarget, "sendTargetEffectIndex", kUInt32TypeName, 0);
    pass.TransferScalar(e.levelParameter, "wetMixLevelIndex", kUInt32TypeName, 0);
    pass.TransferScalar(e.dryGainEffect, "prevEffectIndex", kUInt32TypeName, 0);
    pass.TransferScalar(e.bypass, "bypass", kBoolTypeName, 0);
    pass.Align();
    TransferRelativeValues(pass, MakeRelativeArrayRef(pass, e.parameterIndices, e.parameterCount), "parameterIndices",
                           kUInt32TypeName);
    pass.EndComposite();
}

template <class Pass>
void TransferMixerSnapshotRecord(Pass& pass, MixerSnapshotRecord& s, const char* name, bool& countsAgree)
{
    if (!pass.BeginComposite(name, kMixerSnapshotRecordTypeName, &s, 0))
        return;
    pass.TransferScalar(s.nameHash, "nameHash", kUInt32TypeName, 0);
    TransferRelativeValues(pass, MakeRelativeArrayRef(pass, s.values, s.valueCount), "values", kFloatTypeName);
    TransferRelativeValues(pass, MakeRelativeArrayRef(pass, s.overrideInterpolations, s.overrideCount),
                           "transitionTypes", kUInt32TypeName);
    uint32_t copy = s.overrideCount;
    TransferRelativeValues(pass, MakeRelativeArrayRef(pass, s.overrideParameters, copy), "transitionIndices",
                           kUInt32TypeName);
    TransferSharedCount(pass, s.overrideCount, copy, countsAgree);
    pass.EndComposite();
}

// The root's stored form, the same order in every pass. countsAgree turns false
// when a reading pass met a repeated count that differs from the first.
template <class Pass>
void TransferMixerConstantData(Pass& pass, MixerConstantData& d, const char* name, bool& countsAgree)
{
    if constexpr (PassTraits<Pass>::kRemapsReferences)
    {
        // Nothing inside the block is a reference: only the effect records are
        // visited, each inside its own meta flags.
        TransferRelativeRecords(pass, MakeRelativeArrayRef(pass, d.effects, d.effectCount), "effects", 28,
                                [](Pass& p, MixerEffectRecord& e, const char* n) { TransferMixerEffectRecord(p, e, n); });
        return;
    }
    if (!pass.BeginComposite(name, kMixerConstantTypeName, &d, 0))
        return;
    TransferRelativeRecords(pass, MakeRelativeArrayRef(pass, d.groups, d.groupCount), "groups", 16,
                            [](Pass& p, MixerGroupRecord& g, const char* n) { TransferMixerGroupRecord(p, g, n); });
    uint32_t groupIdCount = d.groupCount;
    TransferMixerIds(pass, d.groupIds, groupIdCount, "groupGUIDs");
    TransferSharedCount(pass, d.groupCount, groupIdCount, countsAgree);

    TransferRelativeRecords(pass, MakeRelativeArrayRef(pass, d.effects, d.effectCount), "effects", 28,
                            [](Pass& p, MixerEffectRecord& e, const char* n) { TransferMixerEffectRecord(p, e, n); });
    uint32_t effectIdCount = d.effectCount;
    TransferMixerIds(pass, d.effectIds, effectIdCount, "effectGUIDs");
    TransferSharedCount(pass, d.effectCount, effectIdCount, countsAgree);

    pass.TransferScalar(d.sendBufferCount, "numSideChainBuffers", kUInt32TypeName, 0);

    TransferRelativeRecords(pass, MakeRelativeArrayRef(pass, d.snapshotRecords, d.snapshotCount), "snapshots", 16,
                            [&countsAgree](Pass& p, MixerSnapshotRecord& s, const char* n)
                            { TransferMixerSnapshotRecord(p, s, n, countsAgree); });
    uint32_t snapshotIdCount = d.snapshotCount;
    TransferMixerIds(pass, d.snapshotIds, snapshotIdCount, "snapshotGUIDs");
    TransferSharedCount(pass, d.snapshotCount, snapshotIdCount, countsAgree);

    TransferMixerNames(pass, d.groupNames, d.groupNamesSize, "groupNameBuffer");
    TransferMixerNames(pass, d.effectNames, d.effectNamesSize, "effectNameBuffer");
    TransferMixerNames(pass, d.pluginNames, d.pluginNamesSize, "pluginEffectNameBuffer");

    TransferRelativeValues(pass, MakeRelativeArrayRef(pass, d.exposedNameHashes, d.exposedCount), "exposedParameterNames",
                           kUInt32TypeName);
    uint32_t targetCount = d.exposedCount;
    TransferRelativeValues(pass, MakeRelativeArrayRef(pass, d.exposedTargets, targetCount), "exposedParameterIndices",
                           kUInt32TypeName);
    TransferSharedCount(pass, d.exposedCount, targetCount, countsAgree);
    pass.EndComposite();
}
