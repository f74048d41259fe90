#pragma once

#include "bindings/ScriptBindingSupport.h"

// The video texture as scripts reach it: playback, looping (the sound's
// channel loops with the picture), readiness, duration and its sound clip.
// Handed to the audio module with the other audio families.
extern const ScriptBindingTable kVideoTextureBindings;

void VideoTexturePlay(ScriptObject* self);
void VideoTexturePause(ScriptObject* self);
void VideoTextureStop(ScriptObject* self);
uint8_t VideoTextureIsPlaying(ScriptObject* self);
uint8_t VideoTextureGetLoop(ScriptObject* self);
void VideoTextureSetLoop(ScriptObject* self, uint8_t loop);
uint8_t VideoTextureIsReadyToPlay(ScriptObject* self);
float VideoTextureGetDuration(ScriptObject* self);
ScriptObject* VideoTextureGetAudioClip(ScriptObject* self);
