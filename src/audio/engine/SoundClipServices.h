#pragma once

#include <cstdint>

class SoundClip;

// A clip made in code from a growing data holder (a download), named; null
// while there is no sound clip class to make.
SoundClip* CreateStreamedClipFromHolder(void* dataHolder, const char* name, int32_t first, int32_t second,
                                        int32_t third);
// Whether a file name names a sound the clips can open.
bool IsSupportedSoundFileName(const char* name);
