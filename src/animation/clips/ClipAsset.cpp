/*
 * Implements an animation clip that holds editable curves and events beside packed runtime data.
 * Queries such as the range and the humanoid test look at both forms, while duration, velocity and
 * looping come from the packed data alone. The range is computed on first request and cached until
 * MarkModified resets it, which also drops the runtime data and tells dependents. Users are linked
 * into a list owned by the clip, which is handed to the modified hook on changes and unlinked in
 * AboutToDestroy. CheckClipData compares the counts and indices of stored data and discards it
 * when they disagree.
 */
#include "animation/clips/ClipAsset.h"

#include "animation/pose/BodyChannelNames.h"
#include "animation/pose/ClipSampling.h"
#include "core/hash/Crc32.h"
#include "core/log/LogMessage.h"
#include "object/serialize/BinaryReader.h"
#include "object/serialize/LayoutTreeReader.h"
#include "object/serialize/ReferenceRemapper.h"
#include "object/serialize/SwappedBinaryReader.h"
#include "object/serialize/TypeLayoutBuilder.h"
#include "object/serialize/BinaryWriter.h"
#include "object/types/TypeRegistry.h"

#include <cmath>
#include <cstdio>
#include <cstring>

GANNET_DEFINE_TRANSFER_ENTRIES(ClipAsset)

namespace
{
ClipModifiedHook s_ClipModifiedHook = nullptr;
ClipEventDispatchHook s_EventDispatchHook = nullptr;

// Serves twice: as the mark of an empty cache, and as the start values for the minimum and maximum
// in GetRange, where an unchanged pair means nothing contributed.
constexpr ClipRange kRangeNotComputed = {kStepMarker, -kStepMarker};

bool IsFiniteTime(float t)
{
    // All exponent bits set mean infinity or NaN; 1.0f has the bits 0x3F800000 and passes.
    uint32_t bits;
    std::memcpy(&bits, &t, 4);
    return (bits & 0x7F800000u) != 0x7F800000u;
}
} // namespace

void SetClipModifiedHook(ClipModifiedHook hook)
{
    s_ClipModifiedHook = hook;
}
ClipModifiedHook GetClipModifiedHook()
{
    return s_ClipModifiedHook;
}
void SetClipEventDispatchHook(ClipEventDispatchHook hook)
{
    s_EventDispatchHook = hook;
}
ClipEventDispatchHook GetClipEventDispatchHook()
{
    return s_EventDispatchHook;
}

uint32_t ClipReadBytesLeft(BinaryReader& pass)
{
    return pass.GetBytesLeft();
}
uint32_t ClipReadBytesLeft(SwappedBinaryReader& pass)
{
    return pass.GetBytesLeft();
}
uint32_t ClipReadBytesLeft(LayoutTreeReader& pass)
{
    return pass.GetByteSize();
}

ClipAsset::ClipAsset(MemoryCategory category, int32_t creationMode)
    : ClipAssetBase(category, creationMode), m_CachedRange(kRangeNotComputed),
      m_Bounds(Vector3(kClipDefaultBoundsVector[0], kClipDefaultBoundsVector[1], kClipDefaultBoundsVector[2]),
               Vector3(kClipDefaultBoundsVector[0], kClipDefaultBoundsVector[1], kClipDefaultBoundsVector[2]))
{
    // The head must be set up before a user links itself or AboutToDestroy walks the list.
    m_Users.InitHead();
}

ClipAsset::~ClipAsset()
{
    ReleaseRuntimeData();
    events.clear();
    objectCurves.clear();
    floatCurves.clear();
    scaleCurves.clear();
    positionCurves.clear();
    eulerCurves.clear();
    rotationCurves.clear();
    // Resets the head alone; unlinking the individual users is the work of AboutToDestroy.
    m_Users.InitHead();
}

void ClipAsset::AboutToDestroy()
{
    // The hook runs while the users are still linked, and the null clip sets this call apart from
    // the one in MarkModified.
    if (s_ClipModifiedHook)
        s_ClipModifiedHook(nullptr, &m_Users);
    // Takes the first node each time, since unlinking changes the list that is being walked.
    while (!m_Users.IsEmptyList())
        m_Users.next->Unlink();
    NotifyDependents(kClipDestroyedMessage);
    Super::AboutToDestroy();
}

void ClipAsset::SetName(const char* name)
{
    const char* previous = GetName();
    // Compared before the base class stores the new name, because previous may not outlive that. A
    // null on either side counts as a change, so the dependents are told.
    const bool same = previous && name && std::strcmp(previous, name) == 0;
    Super::SetName(name);
    if (!same)
        NotifyDependents(kClipModifiedMessage);
}

// ---- events -----------------------------------------------------------------------------------------

void ClipAsset::FireEvents(float from, float to, SceneObject* target, uintptr_t first, uintptr_t second,
                           bool backwardOnly)
{
    // The window leaves out from and includes to: going from 1 to 2 skips an event at 1 and fires
    // one at 2. Calls that continue where the last one stopped therefore do not repeat the event
    // at the shared time.
    if (from == to || events.empty())
        return;
    const bool forward = !backwardOnly && to > from;
    // A caller that asks for backward play only gets nothing from a rising window.
    if (backwardOnly && to > from)
        return;
    const ClipRange range = GetRange();
    const double length = double(range.stop) - double(range.start);
    // A length of 0 or one that is not finite would make the pass count endless: one pass then.
    double passes = kClipEventBasePasses;
    // Adds one pass for each whole length that fits into to: with a length of 2 and to at 5,
    // floor(2.5) adds 2 to the base count.
    if (IsLooping() && std::isfinite(length) && length > 0.0 && to > length)
        passes = std::floor(double(to) / length) + kClipEventBasePasses;
    const uint32_t n = events.size();
    for (double i = 0; i < passes; i += 1.0)
    {
        // Each pass shifts the event times by whole lengths, so an event at 0.5 in a clip of
        // length 2 is tested at 4.5 when i is 2.
        const double offset = i * length;
        if (forward)
        {
            for (uint32_t e = 0; e < n; ++e)
            {
                const float t = float(double(events[e].time) + offset);
                // Stopping here relies on the events being sorted by rising time; later ones can
                // only lie further past the window.
                if (t > to)
                    break;
                if (t > from && s_EventDispatchHook)
                    s_EventDispatchHook(events[e], target, nullptr, first, second);
            }
        }
        else
        {
            // Walks from the last event down so that events within a pass fire in falling time
            // order. The offset is subtracted here, where the forward branch adds it.
            for (uint32_t e = n; e-- > 0;)
            {
                const float t = float(double(events[e].time) - offset);
                if (t >= to && t < from && s_EventDispatchHook)
                    s_EventDispatchHook(events[e], target, nullptr, first, second);
                if (t <= to)
                    break;
            }
        }
    }
}

// ---- simple queries ---------------------------------------------------------------------------------

Vector3 ClipAsset::GetVelocity() const
{
    if (const ClipData* data = GetClipData())
        return Vector3(data->velocity.x, data->velocity.y, data->velocity.z);
    return Vector3(kClipDefaultVelocity[0], kClipDefaultVelocity[1], kClipDefaultVelocity[2]);
}

void ClipAsset::SetSampleRate(float rate)
{
    // Written as a negated comparison so that NaN is refused too.
    if (!(rate >= kClipMinimumSampleRate))
    {
        char text[160];
        std::snprintf(text, sizeof(text), "A sample rate of %g frames per second is too low; the clip keeps %g",
                      double(rate), double(m_SampleRate));
        LogMessage(text, 0, __FILE__, kClipSampleRateRefusedLine, 4, this);
        return;
    }
    m_SampleRate = rate;
}

DynamicArray<InstanceId> ClipAsset::GetClipList() const
{
    DynamicArray<InstanceId> list(kClipLinkCategory);
    list.PushBack(GetInstanceId());
    return list;
}

float ClipAsset::GetDuration() const
{
    const ClipData* data = GetClipData();
    // Covers the packed data only, unlike GetRange, which also takes in curves and events.
    return data ? float(double(data->stopTime) - double(data->startTime)) : 0.0f;
}

float ClipAsset::GetSixthClipDataFloat() const
{
    const ClipData* data = GetClipData();
    return data ? data->extraValue : 0.0f;
}

bool ClipAsset::IsLooping() const
{
    const ClipData* data = GetClipData();
    // Without clip data the clip counts as not looping, so FireEvents keeps to the base number of
    // passes.
    return data && data->flags[ClipData::kLoops] != 0;
}

bool ClipAsset::IsHumanoid() const
{
    // Editable curves name their attribute as text, so the channel is looked up through the CRC-32
    // of that text.
    for (const FloatCurveEntry& entry : floatCurves)
        if (entry.classId == kClipAnimatorClassId &&
            BodyChannelNames::FindByHash(CRC32OfString(entry.attribute.c_str())) >= kClipFirstHumanoidChannel)
            return true;
    // Packed bindings carry a number in the key, which is compared with the first humanoid channel
    // directly.
    if (GetClipData())
        for (const BindingKey& key : bindingConstants.genericBindings)
            if (key.classId == kClipAnimatorClassId && key.attribute >= uint32_t(kClipFirstHumanoidChannel))
                return true;
    return false;
}

float ClipAsset::GetSpeedMeasure()
{
    const Vector3 v = GetVelocity();
    const double length = std::sqrt(double(v.x) * v.x + double(v.y) * v.y + double(v.z) * v.z);
    const float q = GetSpeedMeasureFactor() * kClipSpeedMeasureScale;
    // The loop leaves q * q in square. A velocity of (3, 4, 0) has length 5, so with q at 2 the
    // result is 5 * (4 + kClipFrameLengthNumerator).
    float square = 1.0f;
    for (int i = 0; i < 2; ++i)
        square *= q;
    return float(length * double(square + kClipFrameLengthNumerator));
}

// ---- runtime data and the range ---------------------------------------------------------------------

void ClipAsset::ReleaseRuntimeData()
{
    // Pointer, size, pages and bindings are dropped together, so no binding outlives the data it
    // belongs to. The editable curves and events are not touched.
    m_ClipData = nullptr;
    m_ClipDataSize = 0;
    m_PageArena.ReleasePages();
    bindingConstants.genericBindings.Free();
    bindingConstants.bindingObjects.Free();
}

void ClipAsset::MarkModified()
{
    // Runtime data and the cached range both depend on the clip's content, so an edit makes them
    // stale. The hook comes last, when both are gone.
    ReleaseRuntimeData();
    NotifyDependents(kClipModifiedMessage);
    ResetRange();
    if (s_ClipModifiedHook)
        s_ClipModifiedHook(this, &m_Users);
}

bool ClipAsset::IsRangeCached() const
{
    // One differing bound is enough to count as cached; only the exact marker pair means not
    // computed.
    return !(m_CachedRange.start == kRangeNotComputed.start && m_CachedRange.stop == kRangeNotComputed.stop);
}

void ClipAsset::ResetRange()
{
    m_CachedRange = kRangeNotComputed;
}

namespace
{
template <class Entries> void IncludeCurves(const Entries& entries, float& start, float& stop)
{
    for (const auto& entry : entries)
    {
        // Widens the caller's bounds in place, so calls for several curve lists add up to their
        // union.
        const CurveTimeRange r = entry.curve.GetRange();
        start = std::min(start, r.first);
        stop = std::max(stop, r.last);
    }
}
} // namespace

ClipRange ClipAsset::GetRange()
{
    if (IsRangeCached())
        return m_CachedRange;
    float start = kRangeNotComputed.start;
    float stop = kRangeNotComputed.stop;
    // A legacy clip takes its range from curves and events alone.
    if (!m_Legacy)
        if (const ClipData* data = GetClipData())
        {
            start = data->startTime;
            stop = data->stopTime;
        }
    IncludeCurves(rotationCurves, start, stop);
    IncludeCurves(eulerCurves, start, stop);
    IncludeCurves(positionCurves, start, stop);
    IncludeCurves(scaleCurves, start, stop);
    IncludeCurves(floatCurves, start, stop);
    for (const ObjectCurveEntry& entry : objectCurves)
    {
        // An entry without keys has no first or last time to read.
        if (entry.keys.empty())
            continue;
        start = std::min(start, entry.keys[0].time);
        // The last object key is given one frame of its own, so its value has a stretch of time to
        // show: a last key at 2.0 and a rate of 30 end at 2.0 + kClipFrameLengthNumerator / 30.
        const double end = double(entry.keys[entry.keys.size() - 1].time) +
                           double(kClipFrameLengthNumerator) / double(m_SampleRate);
        stop = std::max(stop, float(end));
    }
    if (!events.empty())
    {
        // Looking at the first and last event suffices while they are sorted by time. A time that
        // is infinite or NaN is left out, as it would spoil the range.
        const float firstTime = events[0].time;
        const float lastTime = events.back().time;
        if (IsFiniteTime(firstTime))
            start = std::min(start, firstTime);
        if (IsFiniteTime(lastTime))
            stop = std::max(stop, lastTime);
    }
    // Nothing widened the bounds, so an empty clip gets the range 0 to 1 instead of the marker
    // pair, which would read as not cached.
    if (start == kRangeNotComputed.start && stop == kRangeNotComputed.stop)
    {
        start = 0.0f;
        stop = 1.0f;
    }
    m_CachedRange = {start, stop};
    return m_CachedRange;
}

// ---- reading ----------------------------------------------------------------------------------------

void ClipAsset::RenameFormerAnimatorAttributes()
{
    for (FloatCurveEntry& entry : floatCurves)
    {
        if (entry.classId != kClipAnimatorClassId)
            continue;
        for (uint32_t i = 0; i < 7; ++i)
        {
            const char* former = kClipAttributeRenames[i][0];
            const size_t length = std::strlen(former);
            // The first five names must match in length and bytes; the last two are compared as C
            // strings, which end at the first zero byte.
            const bool match = i < 5 ? entry.attribute.size() == length &&
                                           std::memcmp(entry.attribute.data(), former, length) == 0
                                     : std::strcmp(entry.attribute.c_str(), former) == 0;
            if (match)
            {
                entry.attribute = kClipAttributeRenames[i][1];
                // Leaving after one match keeps a new name from being matched against the later
                // rows.
                break;
            }
        }
    }
}

void ClipAsset::CheckClipData()
{
    const ClipData* data = m_ClipData;
    if (!data)
        return;
    if (m_ClipDataSize <= 0)
    {
        // Stored without clip data (the record read is the empty one): no page kept for it.
        m_ClipData = nullptr;
        m_ClipDataSize = 0;
        m_PageArena.ReleasePages();
        return;
    }
    uint64_t values = 0;
    if (!data->curves.IsNull())
    {
        const CurveData& curves = *data->curves.Get();
        // The counts must fit the stored data before their sum can serve as the measure for the
        // checks below.
        if (!ClipCurveCountsFitStoredData(curves, this))
        {
            ReleaseRuntimeData();
            return;
        }
        // Widening the first count makes the whole sum 64-bit, so large counts cannot wrap to a
        // small total.
        values = uint64_t(curves.stream.curveCount) + curves.dense.curveCount + curves.constants.count;
    }
    // Value ranges are required one per curve value, while reference values may be left out
    // entirely. With no curves the total is 0 and both must be empty.
    bool good = data->valueRange.count == values &&
                (data->referenceValues.count == 0 || data->referenceValues.count == values);
    for (uint32_t i = 0; i < ClipData::kChannelCount && good; ++i)
        good = data->channelIndices[i] == -1 || (data->channelIndices[i] >= 0 && uint64_t(data->channelIndices[i]) < values);
    if (good)
        return;
    char message[320];
    std::snprintf(message, sizeof(message),
                  "The data of clip '%s' names curve values that the clip does not have; the clip is read without it",
                  GetName());
    LogMessage(message, 0, __FILE__, kClipDataDamagedLine, 1, this);
    // Drops the packed data and its bindings as a whole; the editable curves and events remain.
    ReleaseRuntimeData();
}

// ---- registration -----------------------------------------------------------------------------------

void RegisterClipAssetFormerNames()
{
    for (const auto& pair : kClipFormerNames)
        RegisterFormerFieldName("ClipAsset", pair[0], pair[1]);
}

void RegisterClipAssetClass()
{
    // The function for former names is handed over with the class record, not called here.
    RegisterClass<ClipAsset>({kClipAssetClassId, "ClipAsset", "", false, false, &RegisterClipAssetFormerNames});
}
