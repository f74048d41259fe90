#pragma once

// The audio script API's native-method families, handed to the audio module,
// which registers them from its bindings callback. The settings, listener and
// microphone family, the clip's, the emitter's and the capture texture's have
// entries; the zone and filter, mixer and video texture families are still
// empty.
void InstallAudioScriptBindings();
