#pragma once

// The audio script API's native-method families (settings, listener and
// microphone; clip; emitter; reverb zone and filters; mixer; video texture;
// capture texture), handed to the audio module, which registers them from
// its bindings callback.
void InstallAudioScriptBindings();
