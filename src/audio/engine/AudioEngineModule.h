#pragma once

// Registers the audio engine's classes (the audio manager, class 11). The
// audio module's own interface and frame hooks join it here.
void RegisterAudioEngineClasses();
void RegisterModule_AudioEngine();
