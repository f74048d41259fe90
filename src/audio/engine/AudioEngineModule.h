#pragma once

// Registers the audio engine's classes (the audio manager, class 11) and the
// module interface; while the interface exists the audio manager runs from
// two frame hooks.
void RegisterAudioEngineClasses();
void RegisterModule_AudioEngine();

// Inside the fixed-step block: the manager's fixed update, only while the
// world runs.
constexpr int kAudioFixedUpdateHookSlot = 35;
// Every frame, also while the world does not run: the manager's update, then
// the sound registry's.
constexpr int kAudioUpdateHookSlot = 69;
void AudioFixedUpdateHook();
void AudioUpdateHook();
