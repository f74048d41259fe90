#pragma once

#include "animation/definitions/ControllerDefinition.h"
#include "animation/pose/StoredAnimationRecords.h"
#include "object/serialize/ValueTransfers.h"

#include <cstdint>
#include <cstring>

// The stored form of the controller definition blob: every record of it, for
// every pass, the fields in the records' own order. A link is stored as its
// target in place (a null link as the target's creation state, which every
// reader then creates), an array of records as the count and the records, an
// array of values as the count and the values in one block.
//
// The records are created and arrays resized through the pass's blob
// allocator. The readers bound every stored count by the bytes left.

// ---- stored names -----------------------------------------------------------------------------

namespace controller_names
{
inline constexpr const char* kLayers = "m_LayerArray";
inline constexpr const char* kStateMachines = "m_StateMachineArray";
inline constexpr const char* kParameterTable = "m_Values";
inline constexpr const char* kDefaultValues = "m_DefaultValues";
inline constexpr const char* kNodeMaskEntries = "m_Entries";
inline constexpr const char* kNeighbourList = "NeighbourList";
inline constexpr const char* kNeighbours = "m_Neighbours";
// The clip-index table that states stored before their leaves indexed the
// clip list directly.
inline constexpr const char* kOldClipIndexField = "m_MotionSetClipIndices";
inline constexpr const char* kOldClipIndexType = "MotionSetClipIndexRecord";
inline constexpr const char* kOldClipIds = "m_ClipIds";
inline constexpr const char* kOldClipBase = "m_Base";
} // namespace controller_names

// Stored versions of the records that changed.
constexpr int16_t kStoredStateDefVersion = 3;
constexpr int16_t kStoredBlendNodeDefVersion = 2;

// The fewest stored bytes of each record, for bounding stored counts.
constexpr uint32_t kStoredConditionDefBytes = 16;
constexpr uint32_t kStoredTransitionDefBytes = 44;
constexpr uint32_t kStoredJunctionRouteDefBytes = 8;
constexpr uint32_t kStoredJunctionDefBytes = 12;
constexpr uint32_t kStoredStateDefBytes = 52;
constexpr uint32_t kStoredBlendTreeDefBytes = 4;
constexpr uint32_t kStoredBlendNodeDefBytes = 64;
constexpr uint32_t kStoredStateMachineDefBytes = 20;
constexpr uint32_t kStoredLayerDefBytes = 44;

// The record an older state stored per motion track: the clips of the track's
// tree, whose leaves then indexed this list; base + position is the clip's
// index in the controller's list.
struct StoredMotionSetClipIndices
{
    RelativeArray<uint32_t> clipIds;
    uint32_t base = 0;
};
static_assert(sizeof(StoredMotionSetClipIndices) == 12);

// Rewrites the clip indices of the state's leaves through the older table
// (count records) and gives blendTreeOfTrack the table's count (entries added
// at the end take blend tree i when there is one, else none).
void ApplyOlderClipIndices(StateDef& state, const StoredMotionSetClipIndices* records, uint32_t count,
                           BlobAllocator& allocator);

namespace controller_transfer
{

// A record made by a reader or the writer in its creation state.
template <class T> T* CreateRecord(BlobAllocator& allocator)
{
    if constexpr (std::is_same_v<T, StateDef>)
        return CreateStateDef(allocator);
    else if constexpr (std::is_same_v<T, TransitionDef>)
        return CreateTransitionDef(allocator);
    else if constexpr (std::is_same_v<T, BlendNodeDef>)
        return CreateBlendNodeDef(allocator);
    else if constexpr (std::is_same_v<T, ConditionDef>)
        return CreateConditionDefForReading(allocator);
    else if constexpr (std::is_same_v<T, LayerDef>)
    {
        LayerDef* layer = CreateZeroedDefinitionRecord<LayerDef>(allocator);
        if (layer)
            layer->limbGoalPass = 1;
        return layer;
    }
    else if constexpr (std::is_same_v<T, ValueArraySchema> || std::is_same_v<T, ValueArray>)
    {
        void* block = allocator.Allocate(uint32_t(sizeof(T)), 4);
        if (block)
            std::memset(block, 0, sizeof(T));
        return static_cast<T*>(block);
    }
    else
        return CreateZeroedDefinitionRecord<T>(allocator);
}

// A link: its node (of the shared link type) holds the target under the
// element name. A null link first gets a record in its creation state.
template <class Pass, class T, class Body>
void Link(Pass& pass, RelativePointer<T>& pointer, const char* name, Body&& body)
{
    if constexpr (PassTraits<Pass>::kRemapsReferences)
    {
        // The blob holds no references.
        (void)pointer, (void)name, (void)body;
        return;
    }
    else
    {
        if (!pass.BeginComposite(name, kRelativePointerTypeName, &pointer, 0))
            return;
        T* target = pointer.Get();
        if (!target && !PassTraits<Pass>::kDescribesLayout)
        {
            if (BlobAllocator* allocator = pass.GetBlobAllocator())
                if ((target = CreateRecord<T>(*allocator)) != nullptr)
                    pointer.Set(target);
            if (!target && PassTraits<Pass>::kReads)
                pass.SetReadFailed();
        }
        if (target)
            body(pass, *target);
        else
        {
            // The layout pass describes a sample; a reader without memory reads
            // into a stand-in it drops, so the fields after it stay in step.
            alignas(T) unsigned char standIn[sizeof(T)] = {};
            BlobAllocator* allocator = pass.GetBlobAllocator();
            pass.SetBlobAllocator(nullptr);
            body(pass, *reinterpret_cast<T*>(standIn));
            pass.SetBlobAllocator(allocator);
        }
        pass.EndComposite();
    }
}

// An array of records: the count, then each record as a link element.
template <class Pass, class T, class Body>
void Records(Pass& pass, RelativeArray<RelativePointer<T>>& array, const char* name, uint32_t storedBytes,
             Body&& body)
{
    if constexpr (PassTraits<Pass>::kRemapsReferences)
        return;
    TransferRelativeRecords(pass, RelativeArrayRef<RelativePointer<T>>(array, pass.GetBlobAllocator()), name,
                            storedBytes,
                            [&body](Pass& p, RelativePointer<T>& slot, const char* n) { Link(p, slot, n, body); });
}

// 4-byte values in one block.
template <class Pass, class T> void Values(Pass& pass, RelativeArray<T>& array, const char* name, const char* typeName)
{
    if constexpr (!PassTraits<Pass>::kRemapsReferences)
        TransferRelativeValues(pass, RelativeArrayRef<T>(array, pass.GetBlobAllocator()), name, typeName);
}

// Records of `floats` floats each (the first `floats` of every element), one
// block when they lie packed and the pass moves bytes, else by name.
template <class Pass, class T>
void FloatTuples(Pass& pass, RelativeArray<T>& array, const char* name, const char* typeName, uint32_t floats)
{
    if constexpr (PassTraits<Pass>::kRemapsReferences)
        return;
    static const char* const kNames[] = {"x", "y", "z", "w"};
    TransferRelativeArrayWith(
        pass, RelativeArrayRef<T>(array, pass.GetBlobAllocator()), name, floats * 4, typeName,
        [floats](Pass& p, T* data, uint32_t count, const char* type)
        {
            if constexpr (PassTraits<Pass>::kMovesBytes)
            {
                if (sizeof(T) == floats * 4)
                {
                    p.TransferArrayElements(reinterpret_cast<float*>(data), count * floats, kFloatTypeName);
                    return;
                }
                for (uint32_t i = 0; i < count; ++i)
                    p.TransferArrayElements(reinterpret_cast<float*>(&data[i]), floats, kFloatTypeName);
            }
            else
            {
                for (uint32_t i = 0; i < count; ++i)
                {
                    if (!p.BeginComposite(kArrayElementFieldName, type, &data[i], kMetaFloatTuple))
                        continue;
                    float* f = reinterpret_cast<float*>(&data[i]);
                    for (uint32_t k = 0; k < floats; ++k)
                        p.TransferScalar(f[k], kNames[k], kFloatTypeName, 0);
                    p.EndComposite();
                }
            }
        });
}

template <class Pass> void Condition(Pass& p, ConditionDef& c)
{
    if (!p.BeginComposite(kArrayElementFieldName, "ConditionDef", &c, 0))
        return;
    p.TransferScalar(c.mode, "m_ConditionMode", kUInt32TypeName, 0);
    p.TransferScalar(c.parameterId, "m_ConditionEvent", kUInt32TypeName, 0);
    p.TransferScalar(c.threshold, "m_EventTreshold", kFloatTypeName, 0);
    p.TransferScalar(c.leaveTime, "m_ExitTime", kFloatTypeName, 0);
    p.EndComposite();
}

template <class Pass> void Transition(Pass& p, TransitionDef& t)
{
    if (!p.BeginComposite(kArrayElementFieldName, "TransitionDef", &t, 0))
        return;
    Records(p, t.conditions, "m_ConditionArray", kStoredConditionDefBytes,
            [](Pass& q, ConditionDef& c) { Condition(q, c); });
    p.TransferScalar(t.targetStateIndex, "m_DestinationState", kUInt32TypeName, 0);
    p.TransferScalar(t.pathId, "m_FullPathID", kUInt32TypeName, 0);
    p.TransferScalar(t.nameId, "m_ID", kUInt32TypeName, 0);
    p.TransferScalar(t.userId, "m_UserID", kUInt32TypeName, 0);
    p.TransferScalar(t.duration, "m_TransitionDuration", kFloatTypeName, 0);
    p.TransferScalar(t.offset, "m_TransitionOffset", kFloatTypeName, 0);
    p.TransferScalar(t.leaveTime, "m_ExitTime", kFloatTypeName, 0);
    p.TransferScalar(t.usesLeaveTime, "m_HasExitTime", kBoolTypeName, 0);
    p.TransferScalar(t.durationInSeconds, "m_HasFixedDuration", kBoolTypeName, 0);
    p.Align();
    p.TransferScalar(t.interruptSource, "m_InterruptionSource", kSInt32TypeName, 0);
    p.TransferScalar(t.interruptInOrder, "m_OrderedInterruption", kBoolTypeName, 0);
    p.TransferScalar(t.allowsSelfTarget, "m_CanTransitionToSelf", kBoolTypeName, 0);
    p.Align();
    p.EndComposite();
}

template <class Pass> void NodeMaskRecord(Pass& p, NodeMask& mask)
{
    if (!p.BeginComposite(kArrayElementFieldName, "NodeMask", &mask, 0))
        return;
    TransferRelativeArrayWith(
        p, RelativeArrayRef<NodeMaskEntry>(mask.entries, p.GetBlobAllocator()), controller_names::kNodeMaskEntries, 8,
        "NodeMaskEntry",
        [](Pass& q, NodeMaskEntry* data, uint32_t count, const char* type)
        {
            for (uint32_t i = 0; i < count; ++i)
            {
                if (!q.BeginComposite(kArrayElementFieldName, type, &data[i], 0))
                    continue;
                q.TransferScalar(data[i].pathId, "m_PathID", kUInt32TypeName, 0);
                q.TransferScalar(data[i].weight, "m_Weight", kFloatTypeName, 0);
                q.EndComposite();
            }
        });
    p.EndComposite();
}

template <class Pass> void Layer(Pass& p, LayerDef& l)
{
    if (!p.BeginComposite(kArrayElementFieldName, "LayerDef", &l, 0))
        return;
    p.TransferScalar(l.stateMachineIndex, "m_StateMachineIndex", kUInt32TypeName, 0);
    p.TransferScalar(l.trackIndex, "m_StateMachineMotionSetIndex", kUInt32TypeName, 0);
    if (p.BeginComposite("m_BodyMask", "HumanPartMask", l.humanoidPartMask, 0))
    {
        p.TransferScalar(l.humanoidPartMask[0], "word0", kUInt32TypeName, 0);
        p.TransferScalar(l.humanoidPartMask[1], "word1", kUInt32TypeName, 0);
        p.TransferScalar(l.humanoidPartMask[2], "word2", kUInt32TypeName, 0);
        p.EndComposite();
    }
    Link(p, l.nodeMask, "m_SkeletonMask", [](Pass& q, NodeMask& m) { NodeMaskRecord(q, m); });
    p.TransferScalar(l.nameId, "m_Binding", kUInt32TypeName, 0);
    p.TransferScalar(l.mixMode, "m_LayerBlendingMode", kSInt32TypeName, 0);
    p.TransferScalar(l.initialWeight, "m_DefaultWeight", kFloatTypeName, 0);
    p.TransferScalar(l.limbGoalPass, "m_IKPass", kBoolTypeName, 0);
    p.TransferScalar(l.drivesTiming, "m_SyncedLayerAffectsTiming", kBoolTypeName, 0);
    p.Align();
    p.EndComposite();
}

template <class Pass> void LinearBlend(Pass& p, LinearBlendDef& d)
{
    if (!p.BeginComposite(kArrayElementFieldName, "LinearBlendDef", &d, 0))
        return;
    Values(p, d.thresholds, "m_ChildThresholdArray", kFloatTypeName);
    p.EndComposite();
}

template <class Pass> void PlanarBlend(Pass& p, PlanarBlendDef& d)
{
    if (!p.BeginComposite(kArrayElementFieldName, "PlanarBlendDef", &d, 0))
        return;
    FloatTuples(p, d.childPoints, "m_ChildPositionArray", "Vector2", 2);
    Values(p, d.childLengths, "m_ChildMagnitudeArray", kFloatTypeName);
    FloatTuples(p, d.pairDirections, "m_ChildPairVectorArray", "Vector2", 2);
    Values(p, d.pairFactors, "m_ChildPairAvgMagInvArray", kFloatTypeName);
    if constexpr (!PassTraits<Pass>::kRemapsReferences)
        TransferRelativeRecords(p, RelativeArrayRef<RelativeArray<uint32_t>>(d.adjacency, p.GetBlobAllocator()),
                                "m_ChildNeighborListArray", 4,
                                [](Pass& q, RelativeArray<uint32_t>& list, const char* n)
                                {
                                    if (!q.BeginComposite(n, controller_names::kNeighbourList, &list, 0))
                                        return;
                                    Values(q, list, controller_names::kNeighbours, kUInt32TypeName);
                                    q.EndComposite();
                                });
    p.EndComposite();
}

template <class Pass> void WeightedBlend(Pass& p, WeightedBlendDef& d)
{
    if (!p.BeginComposite(kArrayElementFieldName, "WeightedBlendDef", &d, 0))
        return;
    Values(p, d.parameterIds, "m_ChildBlendEventIDArray", kUInt32TypeName);
    p.TransferScalar(d.normalize, "m_NormalizedBlendValues", kBoolTypeName, 0);
    p.Align();
    p.EndComposite();
}

template <class Pass> void BlendNode(Pass& p, BlendNodeDef& n)
{
    if (!p.BeginComposite(kArrayElementFieldName, "BlendNodeDef", &n, 0))
        return;
    p.SetVersion(kStoredBlendNodeDefVersion);
    p.TransferScalar(n.blendType, "m_BlendType", kUInt32TypeName, 0);
    p.TransferScalar(n.xParameterId, "m_BlendEventID", kUInt32TypeName, 0);
    p.TransferScalar(n.yParameterId, "m_BlendEventYID", kUInt32TypeName, 0);
    Values(p, n.childIndices, "m_ChildIndices", kUInt32TypeName);
    Link(p, n.linearData, "m_Blend1dData", [](Pass& q, LinearBlendDef& d) { LinearBlend(q, d); });
    Link(p, n.planarData, "m_Blend2dData", [](Pass& q, PlanarBlendDef& d) { PlanarBlend(q, d); });
    Link(p, n.weightedData, "m_BlendDirectData", [](Pass& q, WeightedBlendDef& d) { WeightedBlend(q, d); });
    p.TransferScalar(n.clipIndex, "m_ClipID", kUInt32TypeName, 0);
    p.TransferScalar(n.durationScale, "m_Duration", kFloatTypeName, 0);
    p.TransferScalar(n.phaseOffset, "m_CycleOffset", kFloatTypeName, 0);
    p.TransferScalar(n.mirror, "m_Mirror", kBoolTypeName, 0);
    p.Align();
    if constexpr (PassTraits<Pass>::kReadsByName)
    {
        // Version 1 kept the thresholds in the node itself.
        if (p.IsVersion(1))
        {
            if (n.linearData.IsNull())
                if (BlobAllocator* allocator = p.GetBlobAllocator())
                    if (LinearBlendDef* linear = CreateRecord<LinearBlendDef>(*allocator))
                        n.linearData.Set(linear);
            if (LinearBlendDef* linear = n.linearData.Get())
                Values(p, linear->thresholds, "m_ChildThresholdArray", kFloatTypeName);
        }
    }
    p.EndComposite();
}

template <class Pass> void BlendTreeRecord(Pass& p, BlendTreeDef& t)
{
    if (!p.BeginComposite(kArrayElementFieldName, "BlendTreeDef", &t, 0))
        return;
    Records(p, t.nodes, "m_NodeArray", kStoredBlendNodeDefBytes, [](Pass& q, BlendNodeDef& n) { BlendNode(q, n); });
    p.EndComposite();
}

// The older clip-index table of a state, read by name into arena storage and
// applied to its leaves.
template <class Pass> void OlderClipIndices(Pass& p, StateDef& s)
{
    BlobAllocator* allocator = p.GetBlobAllocator();
    if (!allocator)
        return;
    // The table's header lives in the blob too, so its links stay in reach.
    auto* table = static_cast<RelativeArray<StoredMotionSetClipIndices>*>(allocator->Allocate(8, 4));
    if (!table)
    {
        p.SetReadFailed();
        return;
    }
    std::memset(static_cast<void*>(table), 0, 8);
    uint32_t present = 0;
    TransferRelativeRecords(p, RelativeArrayRef<StoredMotionSetClipIndices>(*table, allocator),
                            controller_names::kOldClipIndexField, 8,
                            [&present](Pass& q, StoredMotionSetClipIndices& r, const char* n)
                            {
                                if (!q.BeginComposite(n, controller_names::kOldClipIndexType, &r, 0))
                                    return;
                                Values(q, r.clipIds, controller_names::kOldClipIds, kUInt32TypeName);
                                q.TransferScalar(r.base, controller_names::kOldClipBase, kUInt32TypeName, 0);
                                q.EndComposite();
                                ++present;
                            });
    (void)present;
    if (p.DidReadField() || table->count != 0)
        ApplyOlderClipIndices(s, table->data.Get(), table->count, *allocator);
}

template <class Pass> void State(Pass& p, StateDef& s)
{
    if (!p.BeginComposite(kArrayElementFieldName, "StateDef", &s, 0))
        return;
    p.SetVersion(kStoredStateDefVersion);
    Records(p, s.transitions, "m_TransitionArray", kStoredTransitionDefBytes,
            [](Pass& q, TransitionDef& t) { Transition(q, t); });
    Values(p, s.blendTreeOfTrack, "m_BlendTreeConstantIndexArray", kSInt32TypeName);
    Records(p, s.blendTrees, "m_BlendTreeConstantArray", kStoredBlendTreeDefBytes,
            [](Pass& q, BlendTreeDef& t) { BlendTreeRecord(q, t); });
    p.TransferScalar(s.nameId, "m_NameID", kUInt32TypeName, 0);
    p.TransferScalar(s.pathId, "m_PathID", kUInt32TypeName, 0);
    p.TransferScalar(s.fullPathId, "m_FullPathID", kUInt32TypeName, 0);
    p.TransferScalar(s.tagId, "m_TagID", kUInt32TypeName, 0);
    p.TransferScalar(s.speedScaleParameterId, "m_SpeedParamID", kUInt32TypeName, 0);
    p.TransferScalar(s.mirrorSwitchParameterId, "m_MirrorParamID", kUInt32TypeName, 0);
    p.TransferScalar(s.phaseParameterId, "m_CycleOffsetParamID", kUInt32TypeName, 0);
    p.TransferScalar(s.speed, "m_Speed", kFloatTypeName, 0);
    p.TransferScalar(s.phaseOffset, "m_CycleOffset", kFloatTypeName, 0);
    if constexpr (PassTraits<Pass>::kReadsByName)
        if (p.IsVersionAtMost(1))
            s.phaseOffset = 0.0f;
    p.TransferScalar(s.clipOutputFlag, "m_IKOnFeet", kBoolTypeName, 0);
    p.TransferScalar(s.keepUnanimatedValues, "m_WriteDefaultValues", kBoolTypeName, 0);
    p.TransferScalar(s.clipPlayerFlag, "m_Loop", kBoolTypeName, 0);
    p.TransferScalar(s.mirror, "m_Mirror", kBoolTypeName, 0);
    p.Align();
    if constexpr (PassTraits<Pass>::kReadsByName)
        if (p.IsVersionAtMost(2))
            OlderClipIndices(p, s);
    p.EndComposite();
}

template <class Pass> void JunctionRoute(Pass& p, JunctionRouteDef& r)
{
    if (!p.BeginComposite(kArrayElementFieldName, "JunctionRouteDef", &r, 0))
        return;
    p.TransferScalar(r.destination, "m_Destination", kUInt32TypeName, 0);
    Records(p, r.conditions, "m_ConditionArray", kStoredConditionDefBytes,
            [](Pass& q, ConditionDef& c) { Condition(q, c); });
    p.EndComposite();
}

template <class Pass> void Junction(Pass& p, JunctionDef& j)
{
    if (!p.BeginComposite(kArrayElementFieldName, "JunctionDef", &j, 0))
        return;
    Records(p, j.transitions, "m_TransitionArray", kStoredJunctionRouteDefBytes,
            [](Pass& q, JunctionRouteDef& r) { JunctionRoute(q, r); });
    p.TransferScalar(j.fullPathId, "m_FullPathID", kUInt32TypeName, 0);
    p.TransferScalar(j.atEntry, "m_IsEntry", kBoolTypeName, 0);
    p.Align();
    p.EndComposite();
}

template <class Pass> void StateMachine(Pass& p, StateMachineDef& m)
{
    if (!p.BeginComposite(kArrayElementFieldName, "StateMachineDef", &m, 0))
        return;
    Records(p, m.states, "m_StateConstantArray", kStoredStateDefBytes, [](Pass& q, StateDef& s) { State(q, s); });
    Records(p, m.globalTransitions, "m_AnyStateTransitionConstantArray", kStoredTransitionDefBytes,
            [](Pass& q, TransitionDef& t) { Transition(q, t); });
    Records(p, m.junctions, "m_SelectorStateConstantArray", kStoredJunctionDefBytes,
            [](Pass& q, JunctionDef& j) { Junction(q, j); });
    p.TransferScalar(m.initialState, "m_DefaultState", kUInt32TypeName, 0);
    p.TransferScalar(m.trackCount, "m_MotionSetCount", kUInt32TypeName, 0);
    p.EndComposite();
}

template <class Pass> void ValueSetRecord(Pass& p, ValueArray& v)
{
    if (!p.BeginComposite(kArrayElementFieldName, "ValueArray", &v, 0))
        return;
    FloatTuples(p, v.positions, "m_PositionValues", kFloat3TypeName, 3);
    FloatTuples(p, v.quaternions, "m_QuaternionValues", kFloat4TypeName, 4);
    FloatTuples(p, v.scales, "m_ScaleValues", kFloat3TypeName, 3);
    Values(p, v.floats, "m_FloatValues", kFloatTypeName);
    Values(p, v.integers, "m_IntValues", kSInt32TypeName);
    if constexpr (!PassTraits<Pass>::kRemapsReferences)
        TransferRelativeArrayWith(p, RelativeArrayRef<uint8_t>(v.booleans, p.GetBlobAllocator()), "m_BoolValues", 1,
                                  kBoolTypeName,
                                  [](Pass& q, uint8_t* data, uint32_t count, const char* type)
                                  { q.TransferArrayElements(data, count, type); });
    p.Align();
    p.EndComposite();
}

} // namespace controller_transfer

// The root of the blob, as a field of the asset.
template <class Pass> void TransferControllerDef(Pass& pass, ControllerDef& root, const char* name)
{
    using namespace controller_transfer;
    if constexpr (PassTraits<Pass>::kRemapsReferences)
        return;
    if (!pass.BeginComposite(name, "ControllerDef", &root, 0))
        return;
    Records(pass, root.layers, controller_names::kLayers, kStoredLayerDefBytes,
            [](Pass& q, LayerDef& l) { Layer(q, l); });
    Records(pass, root.stateMachines, controller_names::kStateMachines, kStoredStateMachineDefBytes,
            [](Pass& q, StateMachineDef& m) { StateMachine(q, m); });
    Link(pass, root.parameterTable, controller_names::kParameterTable,
         [](Pass& q, ValueArraySchema& s) { TransferValueArraySchema(q, s, kArrayElementFieldName); });
    Link(pass, root.defaultValues, controller_names::kDefaultValues,
         [](Pass& q, ValueArray& v) { ValueSetRecord(q, v); });
    pass.EndComposite();
}

// Checks every index of a blob that the evaluation follows: machine, track,
// state, junction, blend tree, child and clip indices below their counts
// (children after their parents), every record present and every parameter of
// a known kind with its value in the defaults. On failure, what is wrong goes
// to problem.
bool ValidateControllerDef(const ControllerDef& root, uint32_t clipCount, String& problem);
