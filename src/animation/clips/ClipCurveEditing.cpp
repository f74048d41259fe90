#include "animation/clips/ClipAsset.h"

#include "core/log/LogMessage.h"
#include "math/Quaternion.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>

// Run-time editing of a legacy clip's curves and events: scripts, and the clip
// player when it trims copies, call these.

namespace
{
enum class PropertyClass
{
    Rotation,
    Euler,
    Position,
    Scale,
    Float,
};

bool StartsWith(const char* text, const char* prefix)
{
    return std::strncmp(text, prefix, std::strlen(prefix)) == 0;
}

bool StartsWithEither(const char* text, const char* const (&names)[2])
{
    return StartsWith(text, names[0]) || StartsWith(text, names[1]);
}

bool EqualsEither(const char* text, const char* const (&names)[2])
{
    return std::strcmp(text, names[0]) == 0 || std::strcmp(text, names[1]) == 0;
}

bool IsTransformClass(int32_t classId)
{
    return classId == kClipTransformClassId || classId == kClipAnchoredTransformClassId;
}

PropertyClass ClassifyProperty(int32_t classId, const char* name)
{
    if (IsTransformClass(classId) && StartsWithEither(name, kClipRotationNames))
        return PropertyClass::Rotation;
    if (IsTransformClass(classId) && StartsWithEither(name, kClipEulerNames))
        return PropertyClass::Euler;
    if (classId == kClipTransformClassId && StartsWithEither(name, kClipPositionNames))
        return PropertyClass::Position;
    if (IsTransformClass(classId) && StartsWithEither(name, kClipScaleNames))
        return PropertyClass::Scale;
    return PropertyClass::Float;
}

const char* const (&NamesOf(PropertyClass c))[2]
{
    switch (c)
    {
    case PropertyClass::Rotation: return kClipRotationNames;
    case PropertyClass::Euler: return kClipEulerNames;
    case PropertyClass::Position: return kClipPositionNames;
    default: return kClipScaleNames;
    }
}

// -1 when the last letter names no component of the class.
int32_t ComponentOf(const char* name, bool rotation)
{
    const size_t length = std::strlen(name);
    if (length == 0)
        return -1;
    switch (name[length - 1])
    {
    case 'x': return 0;
    case 'y': return 1;
    case 'z': return 2;
    case 'w': return rotation ? 3 : -1;
    default: return -1;
    }
}

bool SamePath(const String& a, const char* b)
{
    const size_t length = std::strlen(b);
    return a.size() == length && std::memcmp(a.c_str(), b, length) == 0;
}

template <class Entries> int32_t FindByPath(const Entries& entries, const char* path)
{
    for (uint32_t i = 0; i < entries.size(); ++i)
        if (SamePath(entries[i].path, path))
            return int32_t(i);
    return -1;
}

void LogEditError(const char* text, const char* subject, const char* clipName, int line, const SceneObject* clip)
{
    char message[512];
    std::snprintf(message, sizeof message, text, subject, clipName ? clipName : "");
    LogMessage(message, 0, __FILE__, line, 1, clip);
}

// Events in time order; times that are not numbers go last, so that the order stays strict.
bool EventTimeBefore(const ClipEvent& a, const ClipEvent& b)
{
    if (std::isnan(a.time))
        return false;
    return std::isnan(b.time) || a.time < b.time;
}

// The component of the entry's curve from the float curve; false (logged) for a letter
// that is no component of the class. An entry just appended keeps no keys then.
template <class Curve, class Value>
bool SetTransformComponent(ClipAsset& clip, Curve& target, const char* propertyName, bool rotation,
                           const KeyframeCurve& curve, const Value& defaultValue)
{
    const int32_t component = ComponentOf(propertyName, rotation);
    if (component < 0)
    {
        LogEditError("The property '%s' names no component the clip '%s' can animate", propertyName,
                     clip.GetName(), kClipUnknownComponentLine, &clip);
        return false;
    }
    Curve::SetComponentFromCurve(curve, component, target, defaultValue);
    return true;
}

template <class Entries>
bool EditTransformCurve(ClipAsset& clip, Entries& entries, PropertyClass propertyClass, const char* path,
                        const char* propertyName, const KeyframeCurve* curve)
{
    const int32_t found = FindByPath(entries, path);
    if (!curve)
    {
        if (!EqualsEither(propertyName, NamesOf(propertyClass)))
        {
            LogEditError("The curve of '%s' cannot be removed by one component; clip '%s' keeps it", propertyName,
                         clip.GetName(), kClipRemoveQualifiedCurveLine, &clip);
            return false;
        }
        if (found < 0)
            return false;
        entries.erase(uint32_t(found));
        return true;
    }
    uint32_t index = uint32_t(found);
    if (found < 0)
    {
        typename Entries::value_type entry;
        entry.path = path;
        if (!entries.push_back(entry))
            return false;
        index = entries.size() - 1;
    }
    auto& target = entries[index].curve;
    switch (propertyClass)
    {
    case PropertyClass::Rotation:
        if constexpr (std::is_same_v<std::decay_t<decltype(target)>, QuaternionKeyframeCurve>)
            SetTransformComponent(clip, target, propertyName, true, *curve, Quaternion(0.0f, 0.0f, 0.0f, 0.0f));
        break;
    case PropertyClass::Scale:
        if constexpr (std::is_same_v<std::decay_t<decltype(target)>, VectorKeyframeCurve>)
            SetTransformComponent(clip, target, propertyName, false, *curve,
                                  Vector3(kClipDefaultCurveScale[0], kClipDefaultCurveScale[1],
                                          kClipDefaultCurveScale[2]));
        break;
    default:
        if constexpr (std::is_same_v<std::decay_t<decltype(target)>, VectorKeyframeCurve>)
            SetTransformComponent(clip, target, propertyName, false, *curve,
                                  Vector3(kClipDefaultCurveVector[0], kClipDefaultCurveVector[1],
                                          kClipDefaultCurveVector[2]));
        break;
    }
    return true;
}

bool EditFloatCurve(ClipArray<FloatCurveEntry>& entries, const char* path, int32_t classId, InstanceId script,
                    const char* propertyName, const KeyframeCurve* curve)
{
    int32_t found = -1;
    for (uint32_t i = 0; i < entries.size() && found < 0; ++i)
    {
        const FloatCurveEntry& entry = entries[i];
        if (entry.classId == classId && SamePath(entry.path, path) && SamePath(entry.attribute, propertyName) &&
            entry.script == script)
            found = int32_t(i);
    }
    if (!curve)
    {
        if (found < 0)
            return false;
        entries.erase(uint32_t(found));
        return true;
    }
    if (found < 0)
    {
        FloatCurveEntry entry;
        entry.path = path;
        entry.attribute = propertyName;
        entry.classId = classId;
        entry.script = script;
        if (!entries.push_back(entry))
            return false;
        found = int32_t(entries.size() - 1);
    }
    entries[uint32_t(found)].curve = *curve;
    return true;
}
} // namespace

void ClipAsset::SetCurve(const char* path, int32_t classId, InstanceId script, const char* propertyName,
                         const KeyframeCurve* curve, bool notify)
{
    if (!path)
        path = "";
    if (!propertyName)
        propertyName = "";
    if (!IsLegacy())
    {
        LogEditError("The curve of '%s' cannot be set: the clip '%s' is not a legacy clip", propertyName, GetName(),
                     kClipEditNotLegacyLine, this);
        return;
    }
    if (classId == -1)
    {
        LogEditError("The curve of '%s' cannot be set on clip '%s': the animated type is unknown", propertyName,
                     GetName(), kClipEditUnknownClassLine, this);
        return;
    }
    const PropertyClass propertyClass = ClassifyProperty(classId, propertyName);
    bool changed = false;
    switch (propertyClass)
    {
    case PropertyClass::Rotation:
        changed = EditTransformCurve(*this, rotationCurves, propertyClass, path, propertyName, curve);
        break;
    case PropertyClass::Euler:
        changed = EditTransformCurve(*this, eulerCurves, propertyClass, path, propertyName, curve);
        break;
    case PropertyClass::Position:
        changed = EditTransformCurve(*this, positionCurves, propertyClass, path, propertyName, curve);
        break;
    case PropertyClass::Scale:
        changed = EditTransformCurve(*this, scaleCurves, propertyClass, path, propertyName, curve);
        break;
    case PropertyClass::Float:
        changed = EditFloatCurve(floatCurves, path, classId, script, propertyName, curve);
        break;
    }
    if (changed && notify)
        MarkModified();
}

void ClipAsset::ClearCurves()
{
    rotationCurves.clear();
    eulerCurves.clear();
    positionCurves.clear();
    scaleCurves.clear();
    floatCurves.clear();
    objectCurves.clear();
    MarkModified();
}

void ClipAsset::NoteEventsChanged(float previousStop)
{
    ResetRange();
    const float stop = GetRange().stop;
    const float moved = std::fabs(float(double(stop) - double(previousStop)));
    if (moved > kClipStopTimeTolerance)
    {
        NotifyDependents(kClipModifiedMessage);
        if (ClipModifiedHook hook = GetClipModifiedHook())
            hook(this, &GetUsers());
    }
}

void ClipAsset::SetEvents(const ClipEvent* newEvents, uint32_t count)
{
    const float previousStop = GetRange().stop;
    // Copied first: the given events may be the clip's own.
    ClipArray<ClipEvent> copy;
    for (uint32_t i = 0; i < count; ++i)
        copy.push_back(newEvents[i]);
    events = copy;
    std::sort(events.begin(), events.end(), EventTimeBefore);
    NoteEventsChanged(previousStop);
}

void ClipAsset::AddEvent(const ClipEvent& event)
{
    const float previousStop = GetRange().stop;
    const ClipEvent* place = std::lower_bound(events.begin(), events.end(), event, EventTimeBefore);
    events.insert(uint32_t(place - events.begin()), event);
    NoteEventsChanged(previousStop);
}

void ClipAsset::EnsureQuaternionContinuity()
{
    for (RotationCurveEntry& entry : rotationCurves)
        entry.curve.EnsureContinuity();
    if (ClipModifiedHook hook = GetClipModifiedHook())
        hook(this, &GetUsers());
}
