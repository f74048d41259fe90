#pragma once

#include <cstdint>

class SoundClip;

// A clip made in code from a growing data holder (a download; a
// SoundStreamReader the clip then owns), named; the three values are the
// stream-without-complete-data flag, the open-compressed flag and the sound
// type (0: from the name). Null, with the holder and the clip destroyed, when
// the clip cannot stream the holder's data.
SoundClip* CreateStreamedClipFromHolder(void* dataHolder, const char* name, int32_t first, int32_t second,
                                        int32_t third);
// Whether a file name names a sound the clips can open.
bool IsSupportedSoundFileName(const char* name);
