/*
 * Gives scripts the shape, load state and sample data of sound clips. Receivers are resolved as
 * the base SoundSample, and the functions that need a SoundClip narrow it through RunTimeClip,
 * which yields null for a plain sample. Reading and writing samples first asks for the channel
 * count, because the number of frames is worked out from the length of the script's array. Bad
 * arrays raise an argument exception, while a clip without channels logs an error and returns
 * false.
 */
#include "bindings/AudioClipBindings.h"

#include "audio/engine/SoundClip.h"
#include "core/log/LogMessage.h"

#include <string>

namespace
{

SoundSample* Clip(ScriptObject* self)
{
    return GetNativeReceiver<SoundSample>(self);
}

// The receiver as a clip that may take data at run time; null for a plain sample.
SoundClip* RunTimeClip(ScriptObject* self)
{
    SoundSample* sample = Clip(self);
    // The receiver is used without a null test, so this relies on GetNativeReceiver delivering an
    // object.
    return sample->IsDerivedFrom(SoundClip::GetClassTypeInfo()) ? static_cast<SoundClip*>(sample) : nullptr;
}

// The clip's channel count, or 0 with an error naming the clip.
int32_t ChannelsForData(SoundSample* clip)
{
    const int32_t channels = clip->GetChannels();
    // Callers divide an array length by this count: zero would be a division by zero, and a
    // negative count would turn into a huge unsigned divisor.
    if (channels <= 0)
    {
        const std::string text = std::string("The sound clip ") + clip->GetName() +
                                 " has no channels: its sample data cannot be read or written";
        LogMessage(text.c_str(), 0, __FILE__, __LINE__, 1, clip);
    }
    // A negative count is passed back unchanged, which is why callers test for <= 0 and not for 0
    // alone.
    return channels;
}

} // namespace

float AudioClipGetLength(ScriptObject* self)
{
    return Clip(self)->GetLength();
}

int32_t AudioClipGetSamples(ScriptObject* self)
{
    return int32_t(Clip(self)->GetSampleCount());
}

int32_t AudioClipGetChannels(ScriptObject* self)
{
    return Clip(self)->GetChannels();
}

int32_t AudioClipGetFrequency(ScriptObject* self)
{
    return Clip(self)->GetFrequency();
}

uint8_t AudioClipIsReady(ScriptObject* self)
{
    SoundClip* clip = RunTimeClip(self);
    // The null test comes first, so a plain sample answers false and TryFinishLoading is never
    // called on it.
    return ScriptBoolResult(clip != nullptr && clip->TryFinishLoading());
}

int32_t AudioClipGetLoadType(ScriptObject* self)
{
    return Clip(self)->loadType;
}

uint8_t AudioClipLoadData(ScriptObject* self)
{
    return ScriptBoolResult(Clip(self)->LoadAudioData());
}

uint8_t AudioClipUnloadData(ScriptObject* self)
{
    return ScriptBoolResult(Clip(self)->UnloadAudioDataNow());
}

uint8_t AudioClipGetPreloadData(ScriptObject* self)
{
    return ScriptBoolResult(Clip(self)->GetPreloadAudioData());
}

// A SoundClip with a stream record is answered from TryFinishLoading and reports only 2 or 0.
// Other samples have their native state translated, so the two numberings must not be mixed up.
int32_t AudioClipGetLoadState(ScriptObject* self)
{
    SoundClip* clip = RunTimeClip(self);
    if (clip != nullptr && clip->GetStreamRecord() != nullptr)
        return clip->TryFinishLoading() ? 2 : 0;
    SoundSample* sample = Clip(self);
    // Native states 1 and 2 both become 1, 3 becomes 2 and 4 becomes 3; any other value becomes 0.
    switch (sample->GetLoadState())
    {
    case 1:
    case 2:
        return 1;
    case 3:
        return 2;
    case 4:
        return 3;
    default:
        return 0;
    }
}

uint8_t AudioClipGetLoadInBackground(ScriptObject* self)
{
    return ScriptBoolResult(Clip(self)->loadInBackground);
}

uint8_t AudioClipGetData(ScriptObject* self, ScriptObject* samples, int32_t offset)
{
    SoundSample* clip = Clip(self);
    const int32_t channels = ChannelsForData(clip);
    if (channels <= 0)
        return ScriptBoolResult(false);
    // The channel test runs before this one, so a null array on a clip without channels gives
    // false and not an exception.
    if (samples == nullptr)
        RaiseArgumentException("The sample array is null");
    // The frames come from the array's own length: the clip never reads past it.
    const uint32_t length = GetScriptArrayLength(samples);
    // An empty array has no element 0 to take the address of, so null goes along with a frame
    // count of 0.
    float* values = length != 0 ? static_cast<float*>(ScriptArrayElementAddress(samples, 0, sizeof(float))) : nullptr;
    // Integer division drops an incomplete last frame: 7 floats for a stereo clip ask for 3 frames
    // and leave the seventh float out.
    return ScriptBoolResult(clip->ReadSamples(values, int32_t(length / uint32_t(channels)), offset));
}

uint8_t AudioClipSetData(ScriptObject* self, ScriptObject* samples, int32_t offset)
{
    SoundSample* clip = Clip(self);
    const int32_t channels = ChannelsForData(clip);
    if (channels <= 0)
        return ScriptBoolResult(false);
    // For a clip of 100 samples, offsets 0 to 99 pass and 100 raises. A clip with no samples
    // rejects every offset.
    if (offset < 0 || uint32_t(offset) >= clip->GetSampleCount())
        RaiseArgumentException("The offset %d is not within the clip's %u samples", offset, clip->GetSampleCount());
    // A null array counts as length 0, so it raises the same error as an empty one.
    const uint32_t length = samples != nullptr ? GetScriptArrayLength(samples) : 0;
    if (length == 0)
        RaiseArgumentException("The sample array is empty");
    const float* values = static_cast<const float*>(ScriptArrayElementAddress(samples, 0, sizeof(float)));
    // The count is in frames, not floats: 1000 values for a stereo clip are written as 500 frames.
    // An array shorter than the channel count gives 0 frames.
    return ScriptBoolResult(clip->WriteSamples(values, int32_t(length / uint32_t(channels)), offset));
}

uint8_t AudioClipCreateStream(ScriptObject* self, ScriptObject* name, int32_t lengthSamples, int32_t channels,
                              int32_t frequency, uint8_t stream)
{
    // Only a SoundClip can be set up this way; a plain sample gives false before the name is
    // converted.
    SoundClip* clip = RunTimeClip(self);
    if (clip == nullptr)
        return ScriptBoolResult(false);
    // The named local keeps the characters behind c_str() alive for the whole call.
    const String text = ScriptStringArg(name).AsString();
    return ScriptBoolResult(
        clip->CreateUserClip(text.c_str(), lengthSamples, channels, frequency, ScriptBoolArgument(stream)));
}

void AudioClipSetSubSoundIndex(ScriptObject* self, int32_t index)
{
    // Stores the index as given; this call does no loading or unloading itself.
    Clip(self)->subSoundIndex = index;
}

namespace
{
// Script names follow the script API and can differ from the function: Init_Internal leads to
// AudioClipCreateStream, and get_isReadyToPlay to AudioClipIsReady.
#define AUDIO_CLIP(X)                                                                                          \
    X("GannetCore.AudioClip::get_length", AudioClipGetLength)                                                  \
    X("GannetCore.AudioClip::get_samples", AudioClipGetSamples)                                                \
    X("GannetCore.AudioClip::get_channels", AudioClipGetChannels)                                              \
    X("GannetCore.AudioClip::get_frequency", AudioClipGetFrequency)                                            \
    X("GannetCore.AudioClip::get_isReadyToPlay", AudioClipIsReady)                                             \
    X("GannetCore.AudioClip::get_loadType", AudioClipGetLoadType)                                              \
    X("GannetCore.AudioClip::LoadAudioData", AudioClipLoadData)                                                \
    X("GannetCore.AudioClip::UnloadAudioData", AudioClipUnloadData)                                            \
    X("GannetCore.AudioClip::get_preloadAudioData", AudioClipGetPreloadData)                                   \
    X("GannetCore.AudioClip::get_loadState", AudioClipGetLoadState)                                            \
    X("GannetCore.AudioClip::get_loadInBackground", AudioClipGetLoadInBackground)                              \
    X("GannetCore.AudioClip::GetData", AudioClipGetData)                                                       \
    X("GannetCore.AudioClip::SetData", AudioClipSetData)                                                       \
    X("GannetCore.AudioClip::Init_Internal", AudioClipCreateStream)                                            \
    X("GannetCore.AudioClip::SetSubSoundIndex", AudioClipSetSubSoundIndex)

#define BINDING_NAME(name, function) name,
#define BINDING_FUNCTION(name, function) ScriptNativeMethod<&function>(),
// The 15 rows give 16 entries, with a null closing each array at the same index.
const char* const kAudioClipNames[] = {AUDIO_CLIP(BINDING_NAME) nullptr};
const void* const kAudioClipFunctions[] = {AUDIO_CLIP(BINDING_FUNCTION) nullptr};
} // namespace

const ScriptBindingTable kAudioClipBindings = {kAudioClipNames, kAudioClipFunctions};
