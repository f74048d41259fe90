/*
 * Forwards each script call to the native video texture behind the script object. Playback and
 * readiness are asked of the texture itself, while looping and duration go through the player it
 * holds; no state is kept here. A macro list at the end turns the functions into the binding
 * table.
 */
#include "bindings/AudioVideoTextureBindings.h"

#include "audio/video/VideoTexture.h"

namespace
{
// Callers dereference the result at once, so a usable receiver must come out of GetNativeReceiver.
VideoTexture* Video(ScriptObject* self)
{
    return GetNativeReceiver<VideoTexture>(self);
}
} // namespace

void VideoTexturePlay(ScriptObject* self)
{
    Video(self)->Play();
}

void VideoTexturePause(ScriptObject* self)
{
    Video(self)->Pause();
}

void VideoTextureStop(ScriptObject* self)
{
    Video(self)->Stop();
}

uint8_t VideoTextureIsPlaying(ScriptObject* self)
{
    return ScriptBoolResult(Video(self)->IsPlaying());
}

uint8_t VideoTextureGetLoop(ScriptObject* self)
{
    return ScriptBoolResult(Video(self)->GetPlayer().GetLoop());
}

void VideoTextureSetLoop(ScriptObject* self, uint8_t loop)
{
    Video(self)->GetPlayer().SetLoop(ScriptBoolArgument(loop));
}

uint8_t VideoTextureIsReadyToPlay(ScriptObject* self)
{
    return ScriptBoolResult(Video(self)->IsReadyToPlay());
}

float VideoTextureGetDuration(ScriptObject* self)
{
    return Video(self)->GetPlayer().GetDuration();
}

// The texture gives the clip's object id, not a pointer; the script object is obtained from that
// id on each call.
ScriptObject* VideoTextureGetAudioClip(ScriptObject* self)
{
    return ScriptObjectResultById(Video(self)->GetAudioClipId());
}

namespace
{
// Names and functions stand side by side so that the two arrays expanded from the list agree index
// by index.
#define VIDEO_TEXTURE(X)                                                                                      \
    X("GannetCore.VideoTexture::Play", VideoTexturePlay)                                                      \
    X("GannetCore.VideoTexture::Pause", VideoTexturePause)                                                    \
    X("GannetCore.VideoTexture::Stop", VideoTextureStop)                                                      \
    X("GannetCore.VideoTexture::get_isPlaying", VideoTextureIsPlaying)                                        \
    X("GannetCore.VideoTexture::get_loop", VideoTextureGetLoop)                                               \
    X("GannetCore.VideoTexture::set_loop", VideoTextureSetLoop)                                               \
    X("GannetCore.VideoTexture::get_isReadyToPlay", VideoTextureIsReadyToPlay)                                \
    X("GannetCore.VideoTexture::get_duration", VideoTextureGetDuration)                                       \
    X("GannetCore.VideoTexture::get_audioClip", VideoTextureGetAudioClip)

#define BINDING_NAME(name, function) name,
#define BINDING_FUNCTION(name, function) ScriptNativeMethod<&function>(),
// Closed by nullptr, like the function array.
const char* const kVideoTextureNames[] = {VIDEO_TEXTURE(BINDING_NAME) nullptr};
const void* const kVideoTextureFunctions[] = {VIDEO_TEXTURE(BINDING_FUNCTION) nullptr};
} // namespace

// Needs the header's extern declaration for external linkage, since a namespace-scope const is
// otherwise internal.
const ScriptBindingTable kVideoTextureBindings = {kVideoTextureNames, kVideoTextureFunctions};
