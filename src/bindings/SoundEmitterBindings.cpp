/*
 * Lets scripts control a sound emitter: playback, clip and output routing, mixing settings, curves
 * and sample read-out. A call resolves the script object to its native emitter, converts the
 * arguments and hands them to the emitter's own methods, so changes go through those setters and
 * not into the fields. Two macros generate most of the plain settings, and the remaining functions
 * are written out. Pan level, reverb send and spread are backed by curves, and their single-value
 * getters report the first key. One macro list at the end yields the name and function arrays that
 * the binding table exposes.
 */
#include "bindings/SoundEmitterBindings.h"

#include "audio/components/SoundEmitter.h"
#include "bindings/AudioScriptCurves.h"
#include "core/log/LogMessage.h"

#include <cmath>

namespace
{

// A missing receiver raises here, so callers use the result without a null check. Where null has
// to be tolerated, as for a log context or an optional clip, the code uses GetNativeArgument
// instead.
SoundEmitter* Emitter(ScriptObject* self)
{
    return GetNativeReceiver<SoundEmitter>(self);
}

float FirstKey(const KeyframeCurve& curve)
{
    return curve.GetKeyCount() != 0 ? curve.GetKey(0).value : 0.0f;
}

// The line comes from the caller, because __LINE__ written in this helper would be the same for
// each error. The context may be null when the receiver could not be resolved.
void LogCurveError(const char* text, SoundEmitter* context, int line)
{
    LogMessage(text, 0, __FILE__, line, 1, context);
}

// Gives native code direct access to a script's float array, so what the emitter writes needs no
// copying back. A null array raises an argument exception. An empty one sets count to 0 and
// returns null, since it has no element 0 to take the address of; callers must therefore test
// count before using the pointer.
float* ArrayStorage(ScriptObject* samples, int32_t& count)
{
    if (samples == nullptr)
        RaiseArgumentException("The sample array is null");
    // Relies on the raise above not returning, as the length is read from the array itself.
    count = int32_t(GetScriptArrayLength(samples));
    return count != 0 ? static_cast<float*>(ScriptArrayElementAddress(samples, 0, sizeof(float))) : nullptr;
}

} // namespace

// The settings that read a field and set through the emitter's own setter.
#define EMITTER_SETTING(Name, Type, ScriptType, field, Setter)                                              \
    ScriptType SoundEmitterGet##Name(ScriptObject* self) { return ScriptType(Emitter(self)->field); }        \
    void SoundEmitterSet##Name(ScriptObject* self, ScriptType value) { Emitter(self)->Setter(Type(value)); }
// Flags cross the script boundary as one byte, so both directions go through the boolean
// conversion helpers instead of a plain cast as in EMITTER_SETTING.
#define EMITTER_FLAG(Name, field, Setter)                                                                     \
    uint8_t SoundEmitterGet##Name(ScriptObject* self) { return ScriptBoolResult(Emitter(self)->field); }     \
    void SoundEmitterSet##Name(ScriptObject* self, uint8_t value)                                            \
    {                                                                                                        \
        Emitter(self)->Setter(ScriptBoolArgument(value));                                                    \
    }

// This line defines SoundEmitterGetStereoPan, which reads the stereoPan field, and
// SoundEmitterSetStereoPan, which calls SetStereoPan. The first argument is pasted into both names
// and has to match the one given to SETTING_PAIR in the binding list. Values are not checked here,
// so any limit has to be applied by the emitter's setter.
EMITTER_SETTING(StereoPan, float, float, stereoPan, SetStereoPan)
EMITTER_SETTING(DopplerLevel, float, float, dopplerLevel, SetDopplerLevel)
EMITTER_SETTING(Priority, int32_t, int32_t, priority, SetPriority)
EMITTER_SETTING(MinDistance, float, float, minDistance, SetMinDistance)
EMITTER_SETTING(MaxDistance, float, float, maxDistance, SetMaxDistance)
EMITTER_SETTING(RolloffMode, int32_t, int32_t, rolloffMode, SetRolloffMode)
EMITTER_FLAG(Loop, loop, SetLoop)
EMITTER_FLAG(IgnoreListenerVolume, ignoreListenerVolume, SetIgnoreListenerVolume)
EMITTER_FLAG(StartOnWake, startOnWake, SetStartOnWake)
EMITTER_FLAG(PlayThroughListenerPause, playThroughListenerPause, SetPlayThroughListenerPause)
EMITTER_FLAG(UsePluginSpatializer, usePluginSpatializer, SetUsePluginSpatializer)
EMITTER_FLAG(SpatializeAfterEffects, spatializeAfterEffects, SetSpatializeAfterEffects)
EMITTER_FLAG(SkipEffects, skipEffects, SetSkipEffects)
EMITTER_FLAG(SkipListenerEffects, skipListenerEffects, SetSkipListenerEffects)
EMITTER_FLAG(SkipReverbSend, skipReverbSend, SetSkipReverbSend)
EMITTER_FLAG(Mute, mute, SetMute)

float SoundEmitterGetVolume(ScriptObject* self)
{
    return Emitter(self)->volume;
}

void SoundEmitterSetVolume(ScriptObject* self, float value)
{
    Emitter(self)->SetVolume(value);
}

float SoundEmitterGetPitch(ScriptObject* self)
{
    return Emitter(self)->pitch;
}

void SoundEmitterSetPitch(ScriptObject* self, float value)
{
    // Resolved ahead of the value check, so a missing receiver raises even when the pitch would be
    // ignored, and the log line can name the emitter.
    SoundEmitter* emitter = Emitter(self);
    // NaN and both infinities are dropped with a log line, and the emitter keeps the pitch it had.
    // Zero and negative values are finite and go through to SetPitch.
    if (!std::isfinite(value))
    {
        LogMessage("A pitch that is not a finite number is ignored", 0, __FILE__, __LINE__, 512, emitter);
        return;
    }
    emitter->SetPitch(value);
}

float SoundEmitterGetTime(ScriptObject* self)
{
    return Emitter(self)->GetTimeSeconds();
}

void SoundEmitterSetTime(ScriptObject* self, float seconds)
{
    Emitter(self)->SetTimeSeconds(seconds);
}

int32_t SoundEmitterGetTimeSamples(ScriptObject* self)
{
    return int32_t(Emitter(self)->GetTimeSamples());
}

void SoundEmitterSetTimeSamples(ScriptObject* self, int32_t samples)
{
    // Scripts count samples in a signed integer while the emitter takes an unsigned position,
    // hence the cast.
    Emitter(self)->SetTimeSamples(uint32_t(samples));
}

ScriptObject* SoundEmitterGetClip(ScriptObject* self)
{
    // The emitter's clip field is an id, so it has to be turned into a script object for the
    // result. The output group is read back the same way.
    return ScriptObjectResultById(Emitter(self)->clip);
}

void SoundEmitterSetClip(ScriptObject* self, ScriptObject* clip)
{
    Emitter(self)->SetClip(GetNativeArgument<SceneObject>(clip));
}

ScriptObject* SoundEmitterGetOutputGroup(ScriptObject* self)
{
    return ScriptObjectResultById(Emitter(self)->outputGroup);
}

void SoundEmitterSetOutputGroup(ScriptObject* self, ScriptObject* group)
{
    // The group is handed over as an instance id, unlike the clip, for which SoundEmitterSetClip
    // passes the native object.
    Emitter(self)->SetOutputGroupId(GetArgumentInstanceId(group));
}

void SoundEmitterPlayWithSampleDelay(ScriptObject* self, uint64_t delay)
{
    // The log line is advice only: the play still goes ahead with the given delay. It is written
    // before the receiver is checked, so its context is fetched with the call that does not raise.
    // A delay of 0 logs nothing and plays with 0.0.
    if (delay != 0)
        LogMessage("A delay in samples depends on the output rate: delay the play in seconds instead", 0, __FILE__,
                   __LINE__, 512, GetNativeArgument<SoundEmitter>(self));
    Emitter(self)->Play(double(delay) * kSampleDelayToSeconds);
}

void SoundEmitterPlayDelayed(ScriptObject* self, float delay)
{
    SoundEmitter* emitter = Emitter(self);
    // The delay is passed negated, which keeps it apart from the positive times that
    // SoundEmitterPlayScheduled sends through the same parameter. A delay of 1.5 becomes -1.5,
    // while zero, negative and NaN delays all become 0.0 because they fail the comparison.
    emitter->Play(delay > 0.0f ? -double(delay) : 0.0);
}

void SoundEmitterPlayScheduled(ScriptObject* self, double time)
{
    SoundEmitter* emitter = Emitter(self);
    // Only a time above zero is passed on: 12.25 stays 12.25, while -3 and NaN become 0.0. Without
    // the clamp, a negative time would look like the delays sent by SoundEmitterPlayDelayed.
    emitter->Play(time > 0.0 ? time : 0.0);
}

void SoundEmitterSetScheduledStart(ScriptObject* self, double time)
{
    // The time goes through unclamped, unlike in SoundEmitterPlayScheduled, so negative values
    // reach the emitter here.
    Emitter(self)->SetScheduledStartSeconds(time);
}

void SoundEmitterSetScheduledEnd(ScriptObject* self, double time)
{
    Emitter(self)->SetScheduledEndSeconds(time);
}

void SoundEmitterStop(ScriptObject* self)
{
    Emitter(self)->Stop(true);
}

void SoundEmitterPause(ScriptObject* self)
{
    Emitter(self)->Pause();
}

void SoundEmitterUnpause(ScriptObject* self)
{
    Emitter(self)->Resume();
}

uint8_t SoundEmitterIsPlaying(ScriptObject* self)
{
    return ScriptBoolResult(Emitter(self)->IsPlaying());
}

uint8_t SoundEmitterIsVirtual(ScriptObject* self)
{
    return ScriptBoolResult(Emitter(self)->IsFullyVirtual());
}

void SoundEmitterPlayOneShot(ScriptObject* self, ScriptObject* clip, float volumeScale)
{
    SceneObject* native = GetNativeArgument<SceneObject>(clip);
    // A missing clip ends the call quietly. This happens before the receiver is resolved, so with
    // no clip even a missing emitter raises nothing.
    if (native == nullptr)
        return;
    Emitter(self)->PlayExtraClip(native, volumeScale);
}

int32_t SoundEmitterGetUpdateMode(ScriptObject* self)
{
    return Emitter(self)->GetUpdateMode();
}

void SoundEmitterSetUpdateMode(ScriptObject* self, int32_t mode)
{
    Emitter(self)->SetUpdateMode(mode);
}

// Reads the first key, so after a curve with several keys has been set through
// SoundEmitterSetCustomCurve this is its starting value and does not describe the whole curve.
float SoundEmitterGetPanLevel(ScriptObject* self)
{
    return FirstKey(Emitter(self)->panLevelCurve);
}

void SoundEmitterSetPanLevel(ScriptObject* self, float value)
{
    Emitter(self)->SetPanLevel(value);
}

float SoundEmitterGetReverbSend(ScriptObject* self)
{
    return FirstKey(Emitter(self)->reverbSendCurve);
}

void SoundEmitterSetReverbSend(ScriptObject* self, float value)
{
    Emitter(self)->SetReverbSend(value);
}

float SoundEmitterGetSpread(ScriptObject* self)
{
    // The curve's value is a fraction of kEmitterSpreadRange, so a first key of 0.5 reads as half
    // that range and a curve without keys as 0.
    return FirstKey(Emitter(self)->spreadCurve) * kEmitterSpreadRange;
}

void SoundEmitterSetSpread(ScriptObject* self, float value)
{
    Emitter(self)->SetSpread(value);
}

void SoundEmitterSetCustomCurve(ScriptObject* self, int32_t type, ScriptObject* curve)
{
    // A missing curve object, or one without a native curve, is a curve
    // without keys: refused before the receiver is looked at.
    const KeyframeCurve* native = KeyedScriptCurve(curve);
    if (native == nullptr)
    {
        // The receiver has not been resolved at this point, so it is fetched as an argument that
        // may be null; Emitter would raise and hide the curve error.
        LogCurveError("An emitter curve needs at least one key", GetNativeArgument<SoundEmitter>(self), __LINE__);
        return;
    }
    SoundEmitter* emitter = Emitter(self);
    // The type selects the setter, and the whole curve is handed over. The cases must stay matched
    // with those in SoundEmitterGetCustomCurve, so that a type that can be set can also be read
    // back.
    switch (type)
    {
    case kEmitterCustomRolloffCurve:
        emitter->SetCustomRolloffCurve(*native);
        break;
    case kEmitterPanLevelCurve:
        emitter->SetPanLevelCurve(*native);
        break;
    case kEmitterReverbSendCurve:
        emitter->SetReverbSendCurve(*native);
        break;
    case kEmitterSpreadCurve:
        emitter->SetSpreadCurve(*native);
        break;
    // An unknown type is logged and leaves all four curves as they were.
    default:
        LogCurveError("Unknown emitter curve type", emitter, __LINE__);
        break;
    }
}

// Returns a new script curve, so edits to it do not reach the emitter until it is passed to
// SoundEmitterSetCustomCurve. Here the receiver is resolved first and raises when missing,
// whatever the type. An unknown type logs an error and gives null.
ScriptObject* SoundEmitterGetCustomCurve(ScriptObject* self, int32_t type)
{
    SoundEmitter* emitter = Emitter(self);
    switch (type)
    {
    case kEmitterCustomRolloffCurve:
        return NewScriptCurveCopy(emitter->GetCustomRolloffCurve());
    case kEmitterPanLevelCurve:
        return NewScriptCurveCopy(emitter->GetPanLevelCurve());
    case kEmitterReverbSendCurve:
        return NewScriptCurveCopy(emitter->GetReverbSendCurve());
    case kEmitterSpreadCurve:
        return NewScriptCurveCopy(emitter->GetSpreadCurve());
    default:
        LogCurveError("Unknown emitter curve type", emitter, __LINE__);
        return nullptr;
    }
}

void SoundEmitterGetOutputData(ScriptObject* self, ScriptObject* samples, int32_t channel)
{
    // Resolving the emitter first means that a missing receiver is reported before a null array.
    SoundEmitter* emitter = Emitter(self);
    int32_t count = 0;
    float* values = ArrayStorage(samples, count);
    // An empty array leaves nothing to fill, and its pointer is null, so the emitter is not
    // called. The channel number is passed on unchecked.
    if (count != 0)
        emitter->GetOutputData(values, count, channel);
}

void SoundEmitterGetSpectrumData(ScriptObject* self, ScriptObject* samples, int32_t channel, int32_t window)
{
    SoundEmitter* emitter = Emitter(self);
    int32_t count = 0;
    float* values = ArrayStorage(samples, count);
    // The array's length decides how many values are requested: an array of 256 floats asks for
    // 256. Limits on that number, the channel or the window are not tested here.
    if (count != 0)
        emitter->GetSpectrumData(values, count, channel, window);
}

uint8_t SoundEmitterSetSpatializerFloat(ScriptObject* self, int32_t index, float value)
{
    return ScriptBoolResult(Emitter(self)->SetSpatializerParameter(index, value));
}

uint8_t SoundEmitterGetSpatializerFloat(ScriptObject* self, int32_t index, float* value)
{
    SoundEmitter* emitter = Emitter(self);
    // Starts at 0 so that the script gets a defined number even if the emitter does not find the
    // parameter and leaves the variable alone.
    float read = 0.0f;
    const bool found = emitter->GetSpatializerParameter(index, read);
    // Written whether or not the parameter was found, so the returned flag, not the value, tells
    // the two cases apart. A null pointer is allowed and simply skips the store.
    if (value != nullptr)
        *value = read;
    return ScriptBoolResult(found);
}

namespace
{
// Adjacent string literals join, so SETTING_PAIR(X, "volume", Volume) yields the entries ending in
// get_volume and set_volume, bound to SoundEmitterGetVolume and SoundEmitterSetVolume. X is passed
// in so that the same pair works for names and for functions.
#define SETTING_PAIR(X, name, Name)                                                                            \
    X("GannetCore.SoundEmitter::get_" name, SoundEmitterGet##Name)                                            \
    X("GannetCore.SoundEmitter::set_" name, SoundEmitterSet##Name)
// The script name and the native name of a setting may differ: "spatialBlend" is bound to
// PanLevel, "reverbZoneMix" to ReverbSend and "playOnAwake" to StartOnWake. The quoted text is
// what scripts are bound by, so renaming a native function must leave it unchanged.
#define SOUND_EMITTER(X)                                                                                       \
    SETTING_PAIR(X, "volume", Volume)                                                                          \
    SETTING_PAIR(X, "pitch", Pitch)                                                                            \
    SETTING_PAIR(X, "time", Time)                                                                              \
    SETTING_PAIR(X, "timeSamples", TimeSamples)                                                                \
    SETTING_PAIR(X, "clip", Clip)                                                                              \
    SETTING_PAIR(X, "outputGroup", OutputGroup)                                                                \
    X("GannetCore.SoundEmitter::Play", SoundEmitterPlayWithSampleDelay)                                        \
    X("GannetCore.SoundEmitter::PlayDelayed", SoundEmitterPlayDelayed)                                         \
    X("GannetCore.SoundEmitter::PlayScheduled", SoundEmitterPlayScheduled)                                     \
    X("GannetCore.SoundEmitter::SetScheduledStartTime", SoundEmitterSetScheduledStart)                         \
    X("GannetCore.SoundEmitter::SetScheduledEndTime", SoundEmitterSetScheduledEnd)                             \
    X("GannetCore.SoundEmitter::Stop", SoundEmitterStop)                                                       \
    X("GannetCore.SoundEmitter::Pause", SoundEmitterPause)                                                     \
    X("GannetCore.SoundEmitter::UnPause", SoundEmitterUnpause)                                                 \
    X("GannetCore.SoundEmitter::get_isPlaying", SoundEmitterIsPlaying)                                         \
    X("GannetCore.SoundEmitter::get_isVirtual", SoundEmitterIsVirtual)                                         \
    X("GannetCore.SoundEmitter::PlayOneShotHelper", SoundEmitterPlayOneShot)                                   \
    SETTING_PAIR(X, "loop", Loop)                                                                              \
    SETTING_PAIR(X, "ignoreListenerVolume", IgnoreListenerVolume)                                              \
    SETTING_PAIR(X, "playOnAwake", StartOnWake)                                                                \
    SETTING_PAIR(X, "ignoreListenerPause", PlayThroughListenerPause)                                           \
    SETTING_PAIR(X, "velocityUpdateMode", UpdateMode)                                                          \
    SETTING_PAIR(X, "panStereo", StereoPan)                                                                    \
    SETTING_PAIR(X, "spatialBlend", PanLevel)                                                                  \
    SETTING_PAIR(X, "spatialize", UsePluginSpatializer)                                                        \
    SETTING_PAIR(X, "spatializePostEffects", SpatializeAfterEffects)                                           \
    SETTING_PAIR(X, "reverbZoneMix", ReverbSend)                                                               \
    SETTING_PAIR(X, "bypassEffects", SkipEffects)                                                              \
    SETTING_PAIR(X, "bypassListenerEffects", SkipListenerEffects)                                              \
    SETTING_PAIR(X, "bypassReverbZones", SkipReverbSend)                                                       \
    SETTING_PAIR(X, "dopplerLevel", DopplerLevel)                                                              \
    SETTING_PAIR(X, "spread", Spread)                                                                          \
    SETTING_PAIR(X, "priority", Priority)                                                                      \
    SETTING_PAIR(X, "mute", Mute)                                                                              \
    SETTING_PAIR(X, "minDistance", MinDistance)                                                                \
    SETTING_PAIR(X, "maxDistance", MaxDistance)                                                                \
    SETTING_PAIR(X, "rolloffMode", RolloffMode)                                                                \
    X("GannetCore.SoundEmitter::GetOutputDataHelper", SoundEmitterGetOutputData)                               \
    X("GannetCore.SoundEmitter::GetSpectrumDataHelper", SoundEmitterGetSpectrumData)                           \
    X("GannetCore.SoundEmitter::SetCustomCurve", SoundEmitterSetCustomCurve)                                   \
    X("GannetCore.SoundEmitter::GetCustomCurve", SoundEmitterGetCustomCurve)                                   \
    X("GannetCore.SoundEmitter::SetSpatializerFloat", SoundEmitterSetSpatializerFloat)                         \
    X("GannetCore.SoundEmitter::GetSpatializerFloat", SoundEmitterGetSpatializerFloat)

#define BINDING_NAME(name, function) name,
#define BINDING_FUNCTION(name, function) ScriptNativeMethod<&function>(),
// Both arrays expand the same list, which keeps name i beside function i. A binding added to the
// list therefore appears in both, and each array ends with a null.
const char* const kSoundEmitterNames[] = {SOUND_EMITTER(BINDING_NAME) nullptr};
const void* const kSoundEmitterFunctions[] = {SOUND_EMITTER(BINDING_FUNCTION) nullptr};
} // namespace

const ScriptBindingTable kSoundEmitterBindings = {kSoundEmitterNames, kSoundEmitterFunctions};
