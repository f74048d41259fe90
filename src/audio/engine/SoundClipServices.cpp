/*
 * Builds clips over a byte source passed as an untyped pointer, and forwards the file-name check
 * to SoundSample.
 */
#include "audio/engine/SoundClipServices.h"

#include "audio/engine/AudioMemory.h"
#include "audio/engine/SoundClip.h"
#include "core/memory/NewTagged.h"
#include "object/types/TypeRegistry.h"

// Takes ownership of dataHolder either way: after a null result it is already deleted, so the
// caller must not touch it.
SoundClip* CreateStreamedClipFromHolder(void* dataHolder, const char* name, int32_t first, int32_t second,
                                        int32_t third)
{
    // The void pointer must come from a SoundStreamReader*, since this cast adjusts no address.
    SoundStreamReader* reader = static_cast<SoundStreamReader*>(dataHolder);
    SceneObject* made =
        CreateObjectOfType(SoundClip::GetClassTypeInfo(), 0, MemoryCategory(50), kCreateRegisteredLocked);
    SoundClip* clip = made != nullptr ? static_cast<SoundClip*>(made) : nullptr;
    if (clip != nullptr)
    {
        clip->EnsureStreamRecord();
        clip->Reset();
        // Passed on as streamWithoutCompleteData, openCompressed and the sound type.
        if (clip->InitStream(reader, name, first != 0, second != 0, third))
            return clip;
    }
    // The clip cannot use the holder: both go.
    DeleteTagged(reader, kAudioObjectCategory);
    if (clip != nullptr)
        DestroySceneObject(clip);
    return nullptr;
}

bool IsSupportedSoundFileName(const char* name)
{
    return SoundSample::IsSupportedSoundName(name);
}
