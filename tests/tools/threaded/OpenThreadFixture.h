#pragma once

// A fixture that opens a sound without blocking: the audio engine's open thread runs it.
inline unsigned OpenThreadFixtureMode()
{
    return kAudioModeNonBlocking;
}
