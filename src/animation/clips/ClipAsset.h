#pragma once

#include "animation/clips/ClipArray.h"
#include "animation/clips/ClipAssetBase.h"
#include "animation/clips/ClipCurveEntries.h"
#include "animation/clips/ClipEvent.h"
#include "animation/clips/CompressedRotationCurves.h"
#include "animation/pose/BindingKey.h"
#include "animation/pose/ClipData.h"
#include "animation/pose/PagedBlobAllocator.h"
#include "core/containers/ListNode.h"
#include "core/log/LogMessage.h"
#include "core/memory/DynamicArray.h"
#include "math/AABB.h"
#include "math/Vector3.h"
#include "object/serialize/TransferEntries.h"
#include "object/serialize/ValueTransfers.h"

#include <cstdint>
#include <new>

// Source lines of the clip's log lines.
constexpr int kClipSampleRateRefusedLine = 1;
constexpr int kClipDataUnavailableLine = 2;
constexpr int kClipDataDamagedLine = 3;
// Curve editing's refusals.
constexpr int kClipEditNotLegacyLine = 1061;
constexpr int kClipEditUnknownClassLine = 1066;
constexpr int kClipRemoveQualifiedCurveLine = 1079;
constexpr int kClipUnknownComponentLine = 1092;

// The start and stop time of a clip.
struct ClipRange
{
    float start;
    float stop;
};

struct ClipBindingConstants
{
    ClipBindingConstants() : genericBindings(kClipLinkCategory), bindingObjects(kClipLinkCategory) {}
    DynamicArray<BindingKey> genericBindings;
    DynamicArray<InstanceId> bindingObjects;
};

class ClipAsset;
// Told, after every change of a clip's curves, the clip and its users list;
// told (null, users) when the clip is about to go away. Installed by the animation module.
using ClipModifiedHook = void (*)(ClipAsset* clip, ListNode* users);
void SetClipModifiedHook(ClipModifiedHook hook);
ClipModifiedHook GetClipModifiedHook();

// The animation clip: transform curves by path (rotation, Euler, position and
// scale), generic float and object-reference curves, events, and, when it was
// read with them, its evaluation record (ClipData) and binding constants carved
// from the clip's own page arena. A legacy clip is played from its curves.
class ClipAsset : public ClipAssetBase
{
    GANNET_CLASS(ClipAsset, ClipAssetBase)
    GANNET_TRANSFER_ENTRIES()
public:
    ClipAsset(MemoryCategory category, int32_t creationMode);
    ~ClipAsset() override;

    void AboutToDestroy() override;
    // Notifies the dependents when the name changes.
    void SetName(const char* name) override;

    // ---- the clip's operations --------------------------------------------------------------------

    // Calls the event dispatch for each event between from and to (see the
    // source for the passes of a looping clip).
    void FireEvents(float from, float to, SceneObject* target, uintptr_t first, uintptr_t second,
                    bool backwardOnly);
    Vector3 GetVelocity() const;
    float GetStopTime() { return GetRange().stop; }
    // Rates below the minimum are refused with a warning.
    void SetSampleRate(float rate);
    float GetSampleRate() const { return m_SampleRate; }
    // Null unless built (a pointer and a stored size above 0).
    ClipData* GetClipData() const { return m_ClipData && m_ClipDataSize != 0 ? m_ClipData : nullptr; }
    void SetLegacy(bool legacy) { m_Legacy = legacy; }
    bool IsLegacy() const { return m_Legacy; }
    // The clip's own id, as a controller answers with its clips.
    DynamicArray<InstanceId> GetClipList() const;

    // Drops the clip data, the arena's pages and the binding constants.
    void ReleaseRuntimeData();
    // After a change of the curves: runtime data released, dependents told, the
    // range forgotten, the hook called.
    void MarkModified();
    // Computed from the clip data and every curve and event, then cached.
    ClipRange GetRange();
    bool IsRangeCached() const;
    void ResetRange();

    virtual float GetDuration() const;
    virtual float GetSixthClipDataFloat() const;
    virtual bool IsLooping() const;
    virtual bool IsHumanoid() const;
    // The float query the speed measure scales.
    virtual float GetSpeedMeasureFactor() const { return GetSixthClipDataFloat(); }
    virtual float GetSpeedMeasure();
    // Whether the class converts older attribute names itself (then the
    // version-4 rename is skipped).
    virtual bool ConvertsFormerAttributeNames() const { return false; }

    template <class Pass> void Transfer(Pass& pass);

    // ---- run-time editing (legacy clips only) -------------------------------------------------------

    // Adds, replaces (one component of a transform curve) or, for a null curve,
    // removes the curve of one property; a transform curve is removed only by
    // its whole property name. Refusals are logged as errors.
    void SetCurve(const char* path, int32_t classId, InstanceId script, const char* propertyName,
                  const KeyframeCurve* curve, bool notify);
    // Every curve goes; the events stay.
    void ClearCurves();
    // Sorted by time (equal times in any order); the users hear of it when the stop time moves.
    void SetEvents(const ClipEvent* newEvents, uint32_t count);
    // Before the events of the same time.
    void AddEvent(const ClipEvent& event);
    // Every rotation curve's keys in one hemisphere after the other; only the hook is told.
    void EnsureQuaternionContinuity();

    // ---- fields ------------------------------------------------------------------------------------
    PagedBlobAllocator& GetArena() { return m_PageArena; }
    ListNode& GetUsers() { return m_Users; }
    bool IsCompressed() const { return m_Compressed; }
    void SetCompressed(bool compressed) { m_Compressed = compressed; }
    bool GetAuxiliaryFlag() const { return m_AuxiliaryFlag; }
    int32_t GetWrapMode() const { return m_WrapMode; }
    void SetWrapMode(int32_t mode) { m_WrapMode = mode; }
    const AABB& GetBounds() const { return m_Bounds; }
    void SetBounds(const AABB& bounds) { m_Bounds = bounds; }
    int32_t GetClipDataSize() const { return m_ClipDataSize; }
    // For code that builds a clip's runtime data (tests, tools): the record and
    // its stored size, carved from the clip's arena.
    void SetClipDataRecord(ClipData* data, int32_t size)
    {
        m_ClipData = data;
        m_ClipDataSize = size;
    }

    ClipArray<RotationCurveEntry> rotationCurves;
    ClipArray<VectorCurveEntry> eulerCurves;
    ClipArray<VectorCurveEntry> positionCurves;
    ClipArray<VectorCurveEntry> scaleCurves;
    ClipArray<FloatCurveEntry> floatCurves;
    ClipArray<ObjectCurveEntry> objectCurves;
    ClipArray<ClipEvent> events;
    ClipBindingConstants bindingConstants;

private:
    template <class Pass> void TransferRotationCurves(Pass& pass);
    template <class Pass> void TransferClipDataField(Pass& pass);
    void RenameFormerAnimatorAttributes();
    // The clip data read must fit the clip's curve values; otherwise it is dropped.
    void CheckClipData();
    // After an event change: the users hear of a stop time that moved.
    void NoteEventsChanged(float previousStop);

    PagedBlobAllocator m_PageArena;
    ListNode m_Users;
    float m_SampleRate = kClipDefaultSampleRate;
    bool m_Compressed = false;
    bool m_AuxiliaryFlag = true;
    int32_t m_WrapMode = 0;
    bool m_Legacy = false;
    ClipData* m_ClipData = nullptr;
    int32_t m_ClipDataSize = 0;
    ClipRange m_CachedRange;
    AABB m_Bounds;
};

void RegisterClipAssetClass();
// The class's init hook: the former field names.
void RegisterClipAssetFormerNames();

// ---- the stored form ----------------------------------------------------------------------------------

template <class Pass> void ClipAsset::TransferRotationCurves(Pass& pass)
{
    const bool skipCompressed = pass.HasTransferFlag(kTransferSkipOptional);
    if constexpr (PassTraits<Pass>::kRemapsReferences)
        return;
    else if constexpr (PassTraits<Pass>::kDescribesLayout)
    {
        TransferCurveEntryArray(pass, rotationCurves, kClipRotationCurvesFieldName, 1);
        if (!(m_Compressed && skipCompressed))
        {
            ClipArray<CompressedRotationCurve> placeholder;
            TransferCompressedRotationCurveArray(pass, placeholder, kClipCompressedRotationCurvesFieldName, 1);
        }
    }
    else if constexpr (!PassTraits<Pass>::kReads)
    {
        ClipArray<RotationCurveEntry> none;
        ClipArray<CompressedRotationCurve> compressed;
        if (m_Compressed)
        {
            TransferCurveEntryArray(pass, none, kClipRotationCurvesFieldName, 1);
            if (!skipCompressed)
            {
                CompressRotationCurves(rotationCurves, compressed, GetInstanceId(), GetName());
                TransferCompressedRotationCurveArray(pass, compressed, kClipCompressedRotationCurvesFieldName, 1);
            }
        }
        else
        {
            TransferCurveEntryArray(pass, rotationCurves, kClipRotationCurvesFieldName, 1);
            TransferCompressedRotationCurveArray(pass, compressed, kClipCompressedRotationCurvesFieldName, 1);
        }
    }
    else
    {
        ClipArray<CompressedRotationCurve> compressed;
        if (m_Compressed)
        {
            ClipArray<RotationCurveEntry> dropped;
            TransferCurveEntryArray(pass, dropped, kClipRotationCurvesFieldName, 1);
            if (!skipCompressed)
            {
                TransferCompressedRotationCurveArray(pass, compressed, kClipCompressedRotationCurvesFieldName, 1);
                bool present = true;
                if constexpr (PassTraits<Pass>::kReadsByName)
                    present = pass.DidReadField();
                if (present)
                    DecompressRotationCurves(compressed, rotationCurves);
            }
        }
        else
        {
            TransferCurveEntryArray(pass, rotationCurves, kClipRotationCurvesFieldName, 1);
            TransferCompressedRotationCurveArray(pass, compressed, kClipCompressedRotationCurvesFieldName, 1);
        }
    }
}

// Bytes left in a reading pass's stream, for the arena hint.
uint32_t ClipReadBytesLeft(BinaryReader& pass);
uint32_t ClipReadBytesLeft(SwappedBinaryReader& pass);
uint32_t ClipReadBytesLeft(LayoutTreeReader& pass);

template <class Pass> void ClipAsset::TransferClipDataField(Pass& pass)
{
    pass.TransferScalar(m_ClipDataSize, kClipDataSizeFieldName, kSInt32TypeName, 0);
    if constexpr (PassTraits<Pass>::kRemapsReferences)
        return;
    else if constexpr (PassTraits<Pass>::kDescribesLayout)
    {
        ClipData placeholder;
        TransferClipData(pass, placeholder, kClipDataFieldName);
    }
    else if constexpr (!PassTraits<Pass>::kReads)
    {
        ClipData empty;
        TransferClipData(pass, m_ClipData ? *m_ClipData : empty, kClipDataFieldName);
    }
    else
    {
        BlobAllocator* previous = pass.GetBlobAllocator();
        if (!m_ClipData)
        {
            // The stored size is a hint from the file: reserved only when the stream can hold it.
            if (m_ClipDataSize > 0 && uint32_t(m_ClipDataSize) <= ClipReadBytesLeft(pass))
                m_PageArena.ReservePage(uint32_t(m_ClipDataSize));
            if (void* memory = m_PageArena.Allocate(uint32_t(sizeof(ClipData)), 16))
                m_ClipData = new (memory) ClipData();
        }
        if (m_ClipData)
        {
            pass.SetBlobAllocator(&m_PageArena);
            TransferClipData(pass, *m_ClipData, kClipDataFieldName);
            pass.SetBlobAllocator(previous);
        }
        else
        {
            LogMessage("The clip's data could not be allocated; the clip is read without it", 0, __FILE__,
                       kClipDataUnavailableLine, 1, this);
            // Read into a stand-in from a temporary arena (its links must reach
            // its arrays) so that the fields after it stay in step.
            PagedBlobAllocator temporary;
            if (void* memory = temporary.Allocate(uint32_t(sizeof(ClipData)), 16))
            {
                ClipData* standIn = new (memory) ClipData();
                pass.SetBlobAllocator(&temporary);
                TransferClipData(pass, *standIn, kClipDataFieldName);
                pass.SetBlobAllocator(previous);
            }
            else
                pass.SetReadFailed();
            m_ClipDataSize = 0;
        }
    }
}

template <class Pass> void ClipAsset::Transfer(Pass& pass)
{
    Super::Transfer(pass);
    pass.SetVersion(kClipAssetVersion);
    pass.TransferScalar(m_Legacy, kClipLegacyFieldName, kBoolTypeName, 0);
    pass.TransferScalar(m_Compressed, kClipCompressedFieldName, kBoolTypeName, 0x10);
    pass.TransferScalar(m_AuxiliaryFlag, kClipAuxiliaryFlagFieldName, kBoolTypeName, 0x10);
    pass.Align();

    TransferRotationCurves(pass);
    if constexpr (PassTraits<Pass>::kRemapsReferences)
    {
        // Only the float and object curves, the binding constants and the events hold references.
        TransferCurveEntryArray(pass, floatCurves, kClipFloatCurvesFieldName, 1);
        TransferCurveEntryArray(pass, objectCurves, kClipObjectCurvesFieldName, 1);
    }
    else
    {
        TransferCurveEntryArray(pass, eulerCurves, kClipEulerCurvesFieldName, 1);
        TransferCurveEntryArray(pass, positionCurves, kClipPositionCurvesFieldName, 1);
        TransferCurveEntryArray(pass, scaleCurves, kClipScaleCurvesFieldName, 1);
        TransferCurveEntryArray(pass, floatCurves, kClipFloatCurvesFieldName, 1);
        TransferCurveEntryArray(pass, objectCurves, kClipObjectCurvesFieldName, 1);
        pass.TransferScalar(m_SampleRate, kClipSampleRateFieldName, kFloatTypeName, 0);
        pass.TransferScalar(m_WrapMode, kClipWrapModeFieldName, kSInt32TypeName, 0);
        TransferAABB(pass, m_Bounds, kClipBoundsFieldName);
        if constexpr (PassTraits<Pass>::kReadsByName)
            if (pass.IsVersionAtMost(4) && !ConvertsFormerAttributeNames())
                RenameFormerAnimatorAttributes();
        TransferClipDataField(pass);
    }
    if (pass.BeginComposite(kClipBindingConstantsFieldName, kBindingConstantsTypeName, &bindingConstants, 0))
    {
        TransferArray(pass, bindingConstants.genericBindings, kClipGenericBindingsFieldName, 24, 0,
                      [](Pass& p, BindingKey& key) { TransferBindingKey(p, key, kArrayElementFieldName); });
        TransferArray(pass, bindingConstants.bindingObjects, kClipBindingObjectsFieldName, kStoredObjectRefBytes, 0,
                      [](Pass& p, InstanceId& id) { TransferObjectRef(p, id, kArrayElementFieldName, kPPtrTypeName); });
        pass.EndComposite();
    }
    TransferClipEventArray(pass, events, kClipEventsFieldName, 1);

    if constexpr (PassTraits<Pass>::kReadsByName)
    {
        if (pass.IsVersionAtMost(5))
        {
            int32_t kind = kClipFormerKindLegacy;
            pass.TransferScalar(kind, kClipFormerKindFieldName, kSInt32TypeName, 0);
            m_Legacy = kind == kClipFormerKindLegacy;
        }
    }
    if constexpr (PassTraits<Pass>::kReads)
        CheckClipData();
}
