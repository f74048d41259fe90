#pragma once

// The audio script API's six native-method families, handed to the audio
// module, which registers them from its bindings callback. The families have
// no entries yet: the audio classes the scripts reach are still ids only.
void InstallAudioScriptBindings();
