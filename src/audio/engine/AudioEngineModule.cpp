/*
 * Ties the AudioManager type to its class id and name.
 */
#include "audio/engine/AudioEngineModule.h"

#include "audio/engine/AudioManager.h"
#include "object/types/TypeRegistry.h"

void RegisterAudioEngineClasses()
{
    RegisterClass<AudioManager>({kAudioManagerClassId, "AudioManager"});
}
