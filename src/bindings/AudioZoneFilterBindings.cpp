/*
 * Lets scripts read and set reverb zones and the audio filters. Getters read the native
 * component's field, or an accessor where one is used, while setters go through code that also
 * applies the change: StoreZoneProperty for plain zone settings, the component's own setter or an
 * indexed SetParameter for the rest. Macros generate the uniform accessors; those that convert a
 * value, manage a curve or need an extra step are written out. One list at the end pairs script
 * names with functions and is expanded once for each array.
 */
#include "bindings/AudioZoneFilterBindings.h"

#include "audio/components/AudioFilters.h"
#include "audio/components/ReverbZone.h"
#include "audio/engine/AudioMemory.h"
#include "bindings/AudioScriptCurves.h"
#include "core/log/LogMessage.h"
#include "core/memory/NewTagged.h"

#include <cstdint>

namespace
{

// Shorthand for the receiver lookup; callers in this file dereference its result without a null
// test.
template <class T> T* Receiver(ScriptObject* self)
{
    return GetNativeReceiver<T>(self);
}

// A zone setting changed by a script: the record is brought back into its
// ranges and sent whole.
template <class T> void StoreZoneProperty(ScriptObject* self, T ReverbZone::*field, T value)
{
    // T is deduced from both the member pointer and the value, so the type given in ZONE_PROPERTY
    // must be exactly the field's type; no conversion is made between them.
    ReverbZone* zone = Receiver<ReverbZone>(self);
    // The raw value is stored first, since the check works on the zone's own fields; a script may
    // therefore read back a different number than it set. Update comes last so that the corrected
    // values are the ones sent.
    zone->*field = value;
    zone->CheckConsistency();
    zone->Update();
}

} // namespace

// Generates a getter and a setter: ZONE_PROPERTY(Room, int32_t, room) gives ReverbZoneGetRoom,
// which reads room, and ReverbZoneSetRoom, which stores it through StoreZoneProperty. The names
// are pasted together, so a text search for the full name does not find the definition.
#define ZONE_PROPERTY(Name, Type, field)                                                                     \
    Type ReverbZoneGet##Name(ScriptObject* self) { return Receiver<ReverbZone>(self)->field; }               \
    void ReverbZoneSet##Name(ScriptObject* self, Type value) { StoreZoneProperty(self, &ReverbZone::field, value); }

// Room, Reflections and Reverb levels are whole numbers here, while ReverbFilter takes its room
// and reverb levels as float.
ZONE_PROPERTY(Room, int32_t, room)
ZONE_PROPERTY(RoomHF, int32_t, roomHF)
ZONE_PROPERTY(RoomLF, int32_t, roomLF)
ZONE_PROPERTY(DecayTime, float, decayTime)
ZONE_PROPERTY(DecayHFRatio, float, decayHFRatio)
ZONE_PROPERTY(Reflections, int32_t, reflections)
ZONE_PROPERTY(ReflectionsDelay, float, reflectionsDelay)
ZONE_PROPERTY(Reverb, int32_t, reverb)
ZONE_PROPERTY(ReverbDelay, float, reverbDelay)
ZONE_PROPERTY(HFReference, float, hfReference)
ZONE_PROPERTY(LFReference, float, lfReference)
ZONE_PROPERTY(RoomRolloff, float, roomRolloff)
ZONE_PROPERTY(Diffusion, float, diffusion)
ZONE_PROPERTY(Density, float, density)

float ReverbZoneGetMinDistance(ScriptObject* self)
{
    return Receiver<ReverbZone>(self)->minDistance;
}

// Distances bypass StoreZoneProperty and use the zone's own setters, so what else happens on a
// change is decided there.
void ReverbZoneSetMinDistance(ScriptObject* self, float value)
{
    Receiver<ReverbZone>(self)->SetMinDistance(value);
}

float ReverbZoneGetMaxDistance(ScriptObject* self)
{
    return Receiver<ReverbZone>(self)->maxDistance;
}

void ReverbZoneSetMaxDistance(ScriptObject* self, float value)
{
    Receiver<ReverbZone>(self)->SetMaxDistance(value);
}

int32_t ReverbZoneGetPreset(ScriptObject* self)
{
    return Receiver<ReverbZone>(self)->preset;
}

void ReverbZoneSetPreset(ScriptObject* self, int32_t preset)
{
    Receiver<ReverbZone>(self)->SetPreset(preset);
}

// ---- filters -------------------------------------------------------------------------------------

// A filter parameter with a setter of the filter's own, which stores and applies.
#define FILTER_SETTING(Class, Name, field, Setter)                                                            \
    float Class##Get##Name(ScriptObject* self) { return Receiver<Class>(self)->field; }                       \
    void Class##Set##Name(ScriptObject* self, float value) { Receiver<Class>(self)->Setter(value); }
// One of a filter's indexed parameters.
#define FILTER_PARAMETER(Class, Name, field, index)                                                           \
    float Class##Get##Name(ScriptObject* self) { return Receiver<Class>(self)->field; }                       \
    void Class##Set##Name(ScriptObject* self, float value) { Receiver<Class>(self)->SetParameter(index, value); }

// For FILTER_PARAMETER the getter reads a field and the setter writes by index, and the compiler
// does not tie the two together: were DryMix given index 1, a script would set one parameter and
// read another. The indices run from 0 to 6 for ChorusFilter and from 0 to 13 for ReverbFilter.
FILTER_SETTING(DistortionFilter, Level, level, SetLevel)
FILTER_SETTING(EchoFilter, DecayRatio, decayRatio, SetDecayRatio)
FILTER_SETTING(EchoFilter, DryMix, dryMix, SetDryMix)
FILTER_SETTING(EchoFilter, WetMix, wetMix, SetWetMix)
FILTER_SETTING(HighPassFilter, CutoffFrequency, cutoff, SetCutoffFrequency)
FILTER_SETTING(HighPassFilter, Resonance, resonance, SetResonance)
FILTER_SETTING(LowPassFilter, Resonance, resonance, SetResonance)
FILTER_PARAMETER(ChorusFilter, DryMix, dryMix, 0)
FILTER_PARAMETER(ChorusFilter, WetMix1, wetMix1, 1)
FILTER_PARAMETER(ChorusFilter, WetMix2, wetMix2, 2)
FILTER_PARAMETER(ChorusFilter, WetMix3, wetMix3, 3)
FILTER_PARAMETER(ChorusFilter, Delay, delay, 4)
FILTER_PARAMETER(ChorusFilter, Rate, rate, 5)
FILTER_PARAMETER(ChorusFilter, Depth, depth, 6)
FILTER_PARAMETER(ReverbFilter, DryLevel, dryLevel, 0)
FILTER_PARAMETER(ReverbFilter, Room, room, 1)
FILTER_PARAMETER(ReverbFilter, RoomHF, roomHF, 2)
FILTER_PARAMETER(ReverbFilter, DecayTime, decayTime, 3)
FILTER_PARAMETER(ReverbFilter, DecayHFRatio, decayHFRatio, 4)
FILTER_PARAMETER(ReverbFilter, ReflectionsLevel, reflectionsLevel, 5)
FILTER_PARAMETER(ReverbFilter, ReflectionsDelay, reflectionsDelay, 6)
FILTER_PARAMETER(ReverbFilter, ReverbLevel, reverbLevel, 7)
FILTER_PARAMETER(ReverbFilter, ReverbDelay, reverbDelay, 8)
FILTER_PARAMETER(ReverbFilter, Diffusion, diffusion, 9)
FILTER_PARAMETER(ReverbFilter, Density, density, 10)
FILTER_PARAMETER(ReverbFilter, HFReference, hfReference, 11)
FILTER_PARAMETER(ReverbFilter, RoomLF, roomLF, 12)
FILTER_PARAMETER(ReverbFilter, LFReference, lfReference, 13)

float ReverbFilterGetRoomRolloff(ScriptObject* self)
{
    return Receiver<ReverbFilter>(self)->roomRolloff;
}

void ReverbFilterSetRoomRolloff(ScriptObject* self, float value)
{
    // Room rolloff has no parameter index here: its setter is followed by an explicit Apply, which
    // the other reverb settings in this file do not call.
    ReverbFilter* filter = Receiver<ReverbFilter>(self);
    filter->SetRoomRolloff(value);
    filter->Apply();
}

int32_t ReverbFilterGetPreset(ScriptObject* self)
{
    return Receiver<ReverbFilter>(self)->preset;
}

void ReverbFilterSetPreset(ScriptObject* self, int32_t preset)
{
    Receiver<ReverbFilter>(self)->SetPreset(preset);
}

float EchoFilterGetDelay(ScriptObject* self)
{
    return float(Receiver<EchoFilter>(self)->delay);
}

void EchoFilterSetDelay(ScriptObject* self, float value)
{
    EchoFilter* filter = Receiver<EchoFilter>(self);
    // Milliseconds kept whole: the fraction is dropped; a value no integer
    // holds goes to the nearer end before the filter's own range check.
    uint32_t whole = 0;
    // For example, 250.9 becomes 250, -3 becomes 0 and 5e9 becomes 4294967295; NaN fails both
    // comparisons and stays 0. The tests must come before the cast, because converting a float
    // outside the range of uint32_t is undefined in C++. As a float the literal rounds up to
    // 4294967296, so any value that gets as far as the cast fits.
    if (value >= 4294967295.0f)
        whole = UINT32_MAX;
    else if (value > 0.0f)
        whole = uint32_t(value);
    filter->SetDelay(whole);
}

// Reads through an accessor, not a field as the high-pass getter does, so the filter decides what
// number to report.
float LowPassFilterGetCutoffFrequency(ScriptObject* self)
{
    return Receiver<LowPassFilter>(self)->GetCutoffFrequency();
}

void LowPassFilterSetCutoffFrequency(ScriptObject* self, float hertz)
{
    Receiver<LowPassFilter>(self)->SetCutoffFrequency(hertz);
}

// GetCustomCutoffCurve gives out a curve that this function must free. The script object receives
// its own copy, made in the storage that its finaliser frees from; null is returned when the
// filter gives no curve.
ScriptObject* LowPassFilterGetCustomCutoffCurve(ScriptObject* self)
{
    KeyframeCurve* curve = Receiver<LowPassFilter>(self)->GetCustomCutoffCurve();
    if (curve == nullptr)
        return nullptr;
    ScriptObject* object = NewScriptCurveCopy(*curve);
    // Freed only after the copy has been taken from it, and also when no script object could be
    // made; the category must match the one the curve was allocated with.
    DeleteTagged(curve, kAudioObjectCategory);
    return object;
}

void LowPassFilterSetCustomCutoffCurve(ScriptObject* self, ScriptObject* curve)
{
    // A missing curve is taken as one without keys, refused before the receiver.
    const KeyframeCurve* native = KeyedScriptCurve(curve);
    // An empty curve and a missing one end here alike, and the filter keeps the curve it had.
    if (native == nullptr)
    {
        LogMessage("A cut-off curve needs at least one key", 0, __FILE__, __LINE__, 1,
                   GetNativeArgument<LowPassFilter>(self));
        return;
    }
    Receiver<LowPassFilter>(self)->SetCustomCutoffCurve(*native);
}

namespace
{
// Emits two entries through X, which is not a parameter of this macro, so X must be defined
// wherever the list is expanded. Adjacent string literals join, so the script name "room" ends up
// as GannetCore.ReverbZone::get_room and GannetCore.ReverbZone::set_room.
#define ZONE_PAIR(Name, script)                                                                               \
    X("GannetCore.ReverbZone::get_" script, ReverbZoneGet##Name)                                              \
    X("GannetCore.ReverbZone::set_" script, ReverbZoneSet##Name)
// #Class puts the class name into the script name as written; the property name is given apart, as
// it can differ from the function's: Level is distortionLevel to scripts.
#define FILTER_PAIR(Class, Name, script)                                                                      \
    X("GannetCore." #Class "::get_" script, Class##Get##Name)                                                 \
    X("GannetCore." #Class "::set_" script, Class##Set##Name)

// Spelling and case belong to each class: the zone has HFReference, the reverb filter hfReference.
// A property listed here needs both a getter and a setter, since each pair refers to both.
#define AUDIO_ZONE_FILTER(X)                                                                                  \
    ZONE_PAIR(MinDistance, "minDistance")                                                                     \
    ZONE_PAIR(MaxDistance, "maxDistance")                                                                     \
    ZONE_PAIR(Preset, "reverbPreset")                                                                         \
    ZONE_PAIR(Room, "room")                                                                                   \
    ZONE_PAIR(RoomHF, "roomHF")                                                                               \
    ZONE_PAIR(RoomLF, "roomLF")                                                                               \
    ZONE_PAIR(DecayTime, "decayTime")                                                                         \
    ZONE_PAIR(DecayHFRatio, "decayHFRatio")                                                                   \
    ZONE_PAIR(Reflections, "reflections")                                                                     \
    ZONE_PAIR(ReflectionsDelay, "reflectionsDelay")                                                           \
    ZONE_PAIR(Reverb, "reverb")                                                                               \
    ZONE_PAIR(ReverbDelay, "reverbDelay")                                                                     \
    ZONE_PAIR(HFReference, "HFReference")                                                                     \
    ZONE_PAIR(LFReference, "LFReference")                                                                     \
    ZONE_PAIR(RoomRolloff, "roomRolloffFactor")                                                               \
    ZONE_PAIR(Diffusion, "diffusion")                                                                         \
    ZONE_PAIR(Density, "density")                                                                             \
    FILTER_PAIR(DistortionFilter, Level, "distortionLevel")                                                   \
    FILTER_PAIR(EchoFilter, Delay, "delay")                                                                   \
    FILTER_PAIR(EchoFilter, DecayRatio, "decayRatio")                                                         \
    FILTER_PAIR(EchoFilter, DryMix, "dryMix")                                                                 \
    FILTER_PAIR(EchoFilter, WetMix, "wetMix")                                                                 \
    FILTER_PAIR(HighPassFilter, CutoffFrequency, "cutoffFrequency")                                           \
    FILTER_PAIR(HighPassFilter, Resonance, "highpassResonanceQ")                                              \
    FILTER_PAIR(LowPassFilter, CutoffFrequency, "cutoffFrequency")                                            \
    FILTER_PAIR(LowPassFilter, Resonance, "lowpassResonanceQ")                                                \
    FILTER_PAIR(LowPassFilter, CustomCutoffCurve, "customCutoffCurve")                                        \
    FILTER_PAIR(ChorusFilter, DryMix, "dryMix")                                                               \
    FILTER_PAIR(ChorusFilter, WetMix1, "wetMix1")                                                             \
    FILTER_PAIR(ChorusFilter, WetMix2, "wetMix2")                                                             \
    FILTER_PAIR(ChorusFilter, WetMix3, "wetMix3")                                                             \
    FILTER_PAIR(ChorusFilter, Delay, "delay")                                                                 \
    FILTER_PAIR(ChorusFilter, Rate, "rate")                                                                   \
    FILTER_PAIR(ChorusFilter, Depth, "depth")                                                                 \
    FILTER_PAIR(ReverbFilter, Preset, "reverbPreset")                                                         \
    FILTER_PAIR(ReverbFilter, DryLevel, "dryLevel")                                                           \
    FILTER_PAIR(ReverbFilter, Room, "room")                                                                   \
    FILTER_PAIR(ReverbFilter, RoomHF, "roomHF")                                                               \
    FILTER_PAIR(ReverbFilter, RoomRolloff, "roomRolloffFactor")                                               \
    FILTER_PAIR(ReverbFilter, DecayTime, "decayTime")                                                         \
    FILTER_PAIR(ReverbFilter, DecayHFRatio, "decayHFRatio")                                                   \
    FILTER_PAIR(ReverbFilter, ReflectionsLevel, "reflectionsLevel")                                           \
    FILTER_PAIR(ReverbFilter, ReflectionsDelay, "reflectionsDelay")                                           \
    FILTER_PAIR(ReverbFilter, ReverbLevel, "reverbLevel")                                                     \
    FILTER_PAIR(ReverbFilter, ReverbDelay, "reverbDelay")                                                     \
    FILTER_PAIR(ReverbFilter, Diffusion, "diffusion")                                                         \
    FILTER_PAIR(ReverbFilter, Density, "density")                                                             \
    FILTER_PAIR(ReverbFilter, HFReference, "hfReference")                                                     \
    FILTER_PAIR(ReverbFilter, RoomLF, "roomLF")                                                               \
    FILTER_PAIR(ReverbFilter, LFReference, "lfReference")

#define BINDING_NAME(name, function) name,
#define BINDING_FUNCTION(name, function) ScriptNativeMethod<&function>(),
// The pairs above call X by name, so X itself is switched between the two arrays: first it yields
// names, then functions.
#define X BINDING_NAME
const char* const kAudioZoneFilterNames[] = {AUDIO_ZONE_FILTER(X) nullptr};
#undef X
// The #undef before this is needed, since redefining a macro with a different body is ill-formed.
#define X BINDING_FUNCTION
// Same list, same order: an entry here is the function for the name at the same index above.
const void* const kAudioZoneFilterFunctions[] = {AUDIO_ZONE_FILTER(X) nullptr};
#undef X
} // namespace

const ScriptBindingTable kAudioZoneFilterBindings = {kAudioZoneFilterNames, kAudioZoneFilterFunctions};
