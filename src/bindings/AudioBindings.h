#pragma once

// The audio script API's native-method families, handed to the audio module,
// which registers them from its bindings callback. Only the capture texture's
// family has entries yet: the other audio classes the scripts reach are still
// ids only.
void InstallAudioScriptBindings();
