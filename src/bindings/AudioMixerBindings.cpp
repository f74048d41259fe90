/*
 * Lets scripts drive sound mixers: exposed parameters, output group, snapshot lookup and
 * transitions, and group search. Mixers, snapshots and groups refer to each other by instance id,
 * so an id is resolved to an object only when it is needed, and the result may be null. The
 * weighted transition is the most involved path: it checks all its input before its single call
 * that changes the mixer. The other functions mostly convert arguments and forward to the native
 * object.
 */
#include "bindings/AudioMixerBindings.h"

#include "audio/mixer/SoundMixer.h"
#include "object/managed/ScriptClasses.h"
#include "object/types/TypeRegistry.h"
#include "script/manager/ScriptComponentSearch.h"

#include <cmath>
#include <vector>

namespace
{

SoundMixer* Mixer(ScriptObject* self)
{
    return GetNativeReceiver<SoundMixer>(self);
}

// Gives null both when the id finds no object and when the object is of another type, so one null
// test in the caller covers both cases.
template <class T> T* ResolveAs(InstanceId id)
{
    SceneObject* object = ObjectRef::Get(id);
    return object != nullptr && object->IsDerivedFrom(T::GetClassTypeInfo()) ? static_cast<T*>(object) : nullptr;
}

} // namespace

ScriptObject* SoundMixerGetOutputGroup(ScriptObject* self)
{
    return ScriptObjectResultById(Mixer(self)->outputGroup);
}

void SoundMixerSetOutputGroup(ScriptObject* self, ScriptObject* group)
{
    // Passes on the group's instance id, not a pointer to it.
    Mixer(self)->SetOutputGroup(GetArgumentInstanceId(group));
}

void SoundMixerSetUpdateMode(ScriptObject* self, int32_t mode)
{
    // Stored as the script gave it, with no range check or conversion here.
    Mixer(self)->updateMode = mode;
}

uint8_t SoundMixerSetFloat(ScriptObject* self, ScriptObject* name, float value)
{
    SoundMixer* mixer = Mixer(self);
    // The temporary string lives until the end of the full expression, so the pointer from c_str()
    // is valid during the call but must not be kept beyond it.
    return ScriptBoolResult(mixer->SetExposedFloat(ScriptStringArg(name).AsString().c_str(), value));
}

uint8_t SoundMixerClearFloat(ScriptObject* self, ScriptObject* name)
{
    SoundMixer* mixer = Mixer(self);
    return ScriptBoolResult(mixer->ClearExposedFloat(ScriptStringArg(name).AsString().c_str()));
}

// The value leaves through the pointer and the return value reports the outcome, so a script
// should test the result first.
uint8_t SoundMixerGetFloat(ScriptObject* self, ScriptObject* name, float* value)
{
    SoundMixer* mixer = Mixer(self);
    return ScriptBoolResult(mixer->GetExposedFloat(ScriptStringArg(name).AsString().c_str(), value));
}

ScriptObject* SoundMixerFindSnapshot(ScriptObject* self, ScriptObject* name)
{
    SoundMixer* mixer = Mixer(self);
    return ScriptObjectResultById(mixer->FindSnapshot(ScriptStringArg(name).AsString().c_str()));
}

void SoundMixerTransitionToSnapshots(ScriptObject* self, ScriptObject* snapshots, ScriptObject* weights, float seconds)
{
    SoundMixer* mixer = Mixer(self);
    // A null array counts as empty. With both arrays null, the counts match at 0 and the mixer is
    // called with no snapshots.
    const uint32_t count = snapshots != nullptr ? GetScriptArrayLength(snapshots) : 0;
    std::vector<InstanceId, StandardAllocator<InstanceId, kMixerReferenceCategory>> ids;
    ids.reserve(count);
    // The ids are collected in one pass over the script array; the checks below then work on
    // native objects alone.
    for (uint32_t i = 0; i < count; ++i)
        ids.push_back(GetArgumentInstanceId(GetScriptArrayElementRef(snapshots, i)));
    std::vector<const SceneObject*> list;
    list.reserve(count);
    for (InstanceId id : ids)
    {
        const MixerSnapshot* snapshot = ResolveAs<MixerSnapshot>(id);
        // Catches an id that no longer finds an object as well as an object that is not a
        // snapshot. The mixer has not been touched yet, so a rejected call leaves its current mix
        // as it was.
        if (snapshot == nullptr)
            RaiseArgumentException("A snapshot of the transition of the sound mixer \"%s\" does not exist",
                                   mixer->GetName());
        // Ownership is compared by instance id, so the snapshot's mixer need not be resolved.
        if (snapshot->mixer != mixer->GetInstanceId())
            RaiseArgumentException("The snapshot \"%s\" does not belong to the sound mixer \"%s\"",
                                   snapshot->GetName(), mixer->GetName());
        list.push_back(snapshot);
    }
    const uint32_t weightCount = weights != nullptr ? GetScriptArrayLength(weights) : 0;
    // The loop below reads weights up to the snapshot count, so the lengths must agree before it
    // starts: 3 snapshots with 2 weights raise here instead of reading past the array.
    if (weightCount != count)
        RaiseArgumentException("The transition of the sound mixer \"%s\" has %u snapshots but %u weights",
                               mixer->GetName(), count, weightCount);
    // A weight that is no number would turn the whole blend into NaN gains.
    std::vector<float> finite(count);
    for (uint32_t i = 0; i < count; ++i)
    {
        const float weight = *static_cast<const float*>(ScriptArrayElementAddress(weights, i, sizeof(float)));
        // NaN and both infinities become 0, so {0.5, NaN} is passed on as {0.5, 0}. Finite weights
        // go through unchanged, negative ones included; no scaling to a sum of 1 happens here.
        finite[i] = std::isfinite(weight) ? weight : 0.0f;
    }
    mixer->TransitionToWeightedSnapshots(list.data(), finite.data(), count, seconds);
}

ScriptObject* SoundMixerFindMatchingGroups(ScriptObject* self, ScriptObject* subPath)
{
    SoundMixer* mixer = Mixer(self);
    std::vector<InstanceId> ids;
    mixer->FindMatchingGroups(ScriptStringArg(subPath).AsString().c_str(), ids);
    std::vector<SceneObject*> groups;
    groups.reserve(ids.size());
    // Ids are not filtered, so the script array gets one slot for each id found, in the same
    // order.
    for (InstanceId id : ids)
        groups.push_back(ObjectRef::Get(id));
    // The array needs the script class of its elements, which is looked up through the native type
    // id. If there is none, the function returns null rather than an array.
    ScriptClass* klass = ScriptClassOfType(FindTypeById(kMixerGroupClassId));
    ScriptObject* array = klass != nullptr ? NewScriptArray(klass, kScriptReferenceSize, uint32_t(groups.size())) : nullptr;
    if (array != nullptr)
        FillArrayWithWrappers(array, groups.data(), uint32_t(groups.size()), 0);
    return array;
}

ScriptObject* MixerSnapshotGetMixer(ScriptObject* self)
{
    return ScriptObjectResultById(GetNativeReceiver<MixerSnapshot>(self)->mixer);
}

void MixerSnapshotTransitionTo(ScriptObject* self, float seconds)
{
    MixerSnapshot* snapshot = GetNativeReceiver<MixerSnapshot>(self);
    // A snapshot whose mixer can't be resolved does nothing, without an error. Unlike the weighted
    // transition, this starts from the snapshot, so there is no membership to check.
    if (SoundMixer* mixer = ResolveAs<SoundMixer>(snapshot->mixer))
        mixer->TransitionToSnapshot(snapshot, seconds);
}

ScriptObject* MixerGroupGetMixer(ScriptObject* self)
{
    return ScriptObjectResultById(GetNativeReceiver<MixerGroup>(self)->mixer);
}

namespace
{
// Covers three script classes in one family. Each row feeds both arrays below, so a name can't
// drift away from its function.
#define AUDIO_MIXER(X)                                                                                        \
    X("GannetCore.SoundMixer::get_outputGroup", SoundMixerGetOutputGroup)                     \
    X("GannetCore.SoundMixer::set_outputGroup", SoundMixerSetOutputGroup)                     \
    X("GannetCore.SoundMixer::set_updateMode", SoundMixerSetUpdateMode)                                 \
    X("GannetCore.SoundMixer::SetFloat", SoundMixerSetFloat)                                            \
    X("GannetCore.SoundMixer::ClearFloat", SoundMixerClearFloat)                                        \
    X("GannetCore.SoundMixer::GetFloat", SoundMixerGetFloat)                                            \
    X("GannetCore.SoundMixer::FindSnapshot", SoundMixerFindSnapshot)                                    \
    X("GannetCore.SoundMixer::TransitionToSnapshots", SoundMixerTransitionToSnapshots)                  \
    X("GannetCore.SoundMixer::FindMatchingGroups", SoundMixerFindMatchingGroups)                        \
    X("GannetCore.MixerSnapshot::get_mixer", MixerSnapshotGetMixer)                           \
    X("GannetCore.MixerSnapshot::TransitionTo", MixerSnapshotTransitionTo)                         \
    X("GannetCore.MixerGroup::get_mixer", MixerGroupGetMixer)

#define BINDING_NAME(name, function) name,
#define BINDING_FUNCTION(name, function) ScriptNativeMethod<&function>(),
const char* const kAudioMixerNames[] = {AUDIO_MIXER(BINDING_NAME) nullptr};
// Must be expanded from the same list as the names: the 12 rows fill indices 0 to 11 in both
// arrays, and the null sits at 12.
const void* const kAudioMixerFunctions[] = {AUDIO_MIXER(BINDING_FUNCTION) nullptr};
} // namespace

// The audio module receives the two arrays of this table as separate pointers, without a length,
// so the closing nulls are what mark the end.
const ScriptBindingTable kAudioMixerBindings = {kAudioMixerNames, kAudioMixerFunctions};
