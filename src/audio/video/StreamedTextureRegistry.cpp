/*
 * Holds the woken textures as bare pointers in one shared array and runs each pass over it by
 * index. The list owns nothing: a texture has to be removed before it is destroyed, or the next
 * walk would call through a dead pointer. Entries are non-null and distinct because
 * AddStreamedTexture refuses anything else, so the walks need no checks of their own.
 */
#include "audio/video/StreamedTextureRegistry.h"

#include "core/memory/DynamicArray.h"
#include "audio/video/StreamedTexture.h"

namespace
{
DynamicArray<StreamedTexture*>& Registry()
{
    // Built on first use, so the array exists however early a texture registers.
    static DynamicArray<StreamedTexture*> registry(MemoryCategory(27));
    return registry;
}
} // namespace

void StopAllStreamedTextures()
{
    // Indices, not iterators: a stop may not change the list, but the array
    // is re-read each step all the same.
    for (uint32_t i = 0; i < Registry().size(); ++i)
    {
        StreamedTexture* texture = Registry().data()[i];
        texture->Stop();
        texture->UnloadFromDevice(false);
        texture->UploadToDevice();
    }
}

void UpdateAllStreamedTextures()
{
    for (uint32_t i = 0; i < Registry().size(); ++i)
    {
        StreamedTexture* texture = Registry().data()[i];
        // Cleared before Update, so an upload made during this pass can raise the flag again.
        texture->ClearUploaded();
        if (texture->IsPlayingFlagSet())
            texture->Update();
    }
}

void PauseAllStreamedTextures()
{
    for (uint32_t i = 0; i < Registry().size(); ++i)
        Registry().data()[i]->Pause();
}

void WalkStreamedTexturesFirst()
{
    for (uint32_t i = 0; i < Registry().size(); ++i)
        Registry().data()[i]->WalkFirst();
}

void WalkStreamedTexturesSecond()
{
    for (uint32_t i = 0; i < Registry().size(); ++i)
        Registry().data()[i]->WalkSecond();
}

int GetStreamedTextureCount()
{
    return int(Registry().size());
}

StreamedTexture* GetStreamedTexture(int index)
{
    // With three entries, indices -1 and 3 both give null.
    if (index < 0 || uint32_t(index) >= Registry().size())
        return nullptr;
    return Registry().data()[index];
}

bool IsStreamedTextureRegistered(const StreamedTexture* texture)
{
    for (StreamedTexture* listed : Registry())
        if (listed == texture)
            return true;
    return false;
}

bool AddStreamedTexture(StreamedTexture* texture)
{
    if (texture == nullptr || IsStreamedTextureRegistered(texture))
        return false;
    Registry().PushBack(texture);
    return true;
}

void RemoveStreamedTexture(StreamedTexture* texture)
{
    DynamicArray<StreamedTexture*>& registry = Registry();
    for (StreamedTexture** it = registry.begin(); it != registry.end(); ++it)
        if (*it == texture)
        {
            // The erase shifts the later entries, so the loop must not go on; a listed texture
            // occurs only once anyway.
            registry.Erase(it, it + 1);
            return;
        }
}
