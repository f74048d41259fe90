#pragma once

// Registers the audio engine's own class (the audio manager, class 11); the
// audio module calls it first among its classes.
void RegisterAudioEngineClasses();
