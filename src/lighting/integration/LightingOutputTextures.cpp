/*
 * Manages the textures that realtime lighting systems write their output into, one shared set per
 * lightmap. PrepareOutputTexture finds a system's place in its lightmap, gets or makes the set and
 * returns the address where that system's texels start. PublishLightmapTextures later collects the
 * textures of each lightmap for the lighting settings. A set's user count decides its lifetime:
 * sets in use survive ReleaseAllTextureSets and go in ReleaseTextureSetsAfterRuntime, which must
 * run once the runtime has stopped writing.
 */
#include "core/log/LogMessage.h"
#include "gfx/lighting/BakedLightingSettings.h"
#include "gfx/textures/Texture2D.h"
#include "gfx/textures/TexturePixelStorage.h"
#include "images/Image.h"
#include "lighting/integration/HostLightingSystem.h"
#include "lighting/integration/LightingSceneQueries.h"
#include "lighting/integration/PrecomputedLightingManager.h"

#include <new>
#include <string>

namespace
{
constexpr const char* kOutputTextureName = "Realtime Lightmap Output";
constexpr const char* kAuxiliaryTextureName = "Realtime Lightmap Auxiliary";
constexpr int32_t kAuxiliaryTextureSlot = 2;
constexpr uint32_t kTextureSetAlignment = 16;

// The live texture an id names, null for 0 and for anything else.
Texture2D* ResolveOutputTexture(InstanceId id)
{
    if (id == 0)
        return nullptr;
    SceneObject* object = ObjectRef::Get(id);
    return object && object->IsDerivedFrom(Texture2D::GetClassTypeInfo()) ? static_cast<Texture2D*>(object)
                                                                           : nullptr;
}

// Made when the slot names nothing live (the slot keeps 0 when that fails),
// and then flagged for upload.
Texture2D* EnsureOutputTexture(LightmapTextureSet& set, int32_t slot, int32_t size, int32_t kind, const char* name)
{
    // A live texture is returned as it is, without comparing its size or kind with the request.
    Texture2D* texture = ResolveOutputTexture(set.textureIds[slot]);
    if (texture)
        return texture;
    texture = CreateTextureInCode(size, size, kind, name);
    set.textureIds[slot] = texture ? InstanceIdOf(texture) : 0;
    set.changed[slot].store(1, std::memory_order_relaxed);
    return texture;
}

void LogOutputTextureProblem(const char* text, const Hash128& systemKey, const Hash128* lightmapId, uint32_t mode)
{
    std::string message = std::string(text) + " (system " + systemKey.ToText();
    if (lightmapId)
        message += ", lightmap " + lightmapId->ToText();
    message += ")";
    LogMessage(message.c_str(), 0, __FILE__, __LINE__, mode);
}
} // namespace

// Returns null when the system has no placement, does not fit, or has no writable pixels. A
// non-null address points into the texture's own storage, so it is usable only while that texture
// and its storage stay in place.
void* LightingManager::PrepareOutputTexture(const Hash128& systemId, HostLightingSystem* system, int32_t outputIndex,
                                            int32_t outputWidth, int32_t outputHeight)
{
    // Output 1 uses slot 1; any other index shares slot 0.
    const int32_t slot = outputIndex == 1 ? 1 : 0;
    BakedLightingSettings* settings = GetBakedLightingSettings();
    const PrecomputedLightingMap* map = settings ? &settings->GetPrecomputedLightingMap() : nullptr;
    const PrecomputedLightingSystemRecord* placement = map ? map->FindSystemRecord(systemId) : nullptr;
    const PrecomputedLightingAtlasRecord* lightmap = placement ? map->GetLightmapRecord(*placement) : nullptr;
    if (!placement || !lightmap)
    {
        if (system)
            system->textureSet = nullptr;
        return nullptr;
    }

    // The runtime writes the whole output from the returned address on, so
    // the rectangle must lie inside the lightmap.
    const int64_t size = lightmap->value1;
    // The sums are made in 64 bits so they cannot wrap. In a lightmap of side 512, value4 448 with
    // width 64 ends at 512 and fits; width 65 is refused.
    if (size <= 0 || size > INT32_MAX || outputWidth < 0 || outputHeight < 0 ||
        int64_t(placement->value4) + outputWidth > size || int64_t(placement->value5) + outputHeight > size)
    {
        LogOutputTextureProblem("A lighting system's output does not fit its lightmap", placement->secondHash,
                                &lightmap->hash, 1);
        return nullptr;
    }
    const int32_t side = int32_t(size);

    LightmapTextureSet* set = nullptr;
    // Systems placed in the same lightmap find the same set here, and each adds to its user count,
    // which keeps the set alive while one of them may still write.
    auto found = textureSetByLightmapId.find(lightmap->hash);
    if (found != textureSetByLightmapId.end() && found->second)
    {
        set = found->second;
        set->userCount.fetch_add(1, std::memory_order_acq_rel);
    }
    else
    {
        void* block = AllocateTaggedWithFlags(uint32_t(sizeof(LightmapTextureSet)), kTextureSetAlignment,
                                              kLightingManagerCategory, kAllocateNullOnFailure, __FILE__, __LINE__);
        if (!block)
            return nullptr;
        set = new (block) LightmapTextureSet;
        textureSetByLightmapId[lightmap->hash] = set;
    }
    // Every reference taken is one the system gives back when it goes, so the
    // set is the system's even when its texture cannot be made.
    if (system)
        system->textureSet = set;

    // The result is not tested here; a failure shows up when the slot is resolved again below.
    EnsureOutputTexture(*set, slot, side, kLightingOutputTextureKind, kOutputTextureName);

    if (slot == 1)
    {
        Texture2D* auxiliary =
            EnsureOutputTexture(*set, kAuxiliaryTextureSlot, side, kLightingAuxiliaryTextureKind, kAuxiliaryTextureName);
        // Only output 1 brings auxiliary data. It is copied to the same placement as the system's
        // output, so both textures line up texel for texel.
        const LightingAuxiliaryImage image = dataSet.GetAuxiliaryImage(placement->secondHash);
        ImageRef view;
        if (auxiliary && image.pixels && auxiliary->WritePixels(view))
        {
            const TextureFormat format = auxiliary->GetTextureFormat();
            // Describes the loaded pixels in the texture's own format without copying them; the
            // cast is needed only because the image view takes a mutable pointer.
            const ImageRef source(image.width, image.height, GetTextureRowBytes(image.width, format), format,
                                  const_cast<void*>(image.pixels));
            // Clipped to the texture.
            view.BlitAt(int32_t(placement->value4), int32_t(placement->value5), source);
            set->changed[kAuxiliaryTextureSlot].store(1, std::memory_order_relaxed);
        }
    }

    Texture2D* texture = ResolveOutputTexture(set->textureIds[slot]);
    // Must succeed before the address is taken, since the runtime will write through it.
    if (!texture || !texture->UnsharePixelData())
        return nullptr;
    TexturePixelStorage* storage = texture->GetPixelStorage();
    if (!storage || !storage->HasBytes())
        return nullptr;
    const TextureFormat format = texture->GetTextureFormat();
    // Column offset plus row offset: at 8 bytes a pixel and 4096 bytes a row, value4 16 and value5
    // 2 give 128 + 8192 = 8320 bytes from the start.
    return storage->GetBytes() + int64_t(GetTextureFormatBytesPerPixel(format)) * placement->value4 +
           int64_t(GetTextureRowBytes(side, format)) * placement->value5;
}

// Follows key to system entry, entry to system id, id to system, and system to its texture set. A
// break anywhere in that chain gives null, as does an empty slot.
Texture2D* LightingManager::GetSystemOutputTexture(const Hash128& key, int32_t slot)
{
    if (slot < 0 || slot > kAuxiliaryTextureSlot)
        return nullptr;
    const SystemEntry* entry = systems.Find(key);
    if (entry == systems.End())
        return nullptr;
    const auto found = systemById.find(entry->systemId);
    if (found == systemById.end() || !found->second)
        return nullptr;
    // Only the systems the integration's factory made write into a set.
    const auto* system = dynamic_cast<const HostLightingSystem*>(found->second);
    const LightmapTextureSet* set = system ? system->textureSet : nullptr;
    return set ? ResolveOutputTexture(set->textureIds[slot]) : nullptr;
}

void LightingManager::PublishLightmapTextures()
{
    BakedLightingSettings* settings = GetBakedLightingSettings();
    if (!settings)
        return;
    const PrecomputedLightingMap& map = settings->GetPrecomputedLightingMap();
    DynamicArray<AtlasTextureTriple> triples(MemoryCategory::Temporary);
    // The elements start uninitialised, so the loop must write all three slots of each triple,
    // with 0 for a missing texture.
    triples.ResizeUninitialized(map.atlases.size());
    for (uint32_t i = 0; i < map.atlases.size() && i < triples.size(); ++i)
    {
        const PrecomputedLightingAtlasRecord& lightmap = map.atlases[i];
        // An index beyond the systems falls back to a default key instead of reading past the end.
        const Hash128 key =
            lightmap.systemIndex < map.systems.size() ? map.systems[lightmap.systemIndex].secondHash : Hash128{};
        AtlasTextureTriple& triple = triples[i];
        for (int32_t slot = 0; slot < 3; ++slot)
        {
            const Texture2D* texture = GetSystemOutputTexture(key, slot);
            triple.textures[slot] = texture ? texture->GetTextureId() : 0;
            // Only a missing slot 0 is reported; the other two may be absent without a message.
            if (slot == 0 && !texture)
                LogOutputTextureProblem("A lightmap has no realtime output texture", key, &lightmap.hash, 0x200);
        }
    }
    // Triple i belongs to atlas i, so the order of the map's atlases must be kept.
    settings->SetAtlasTextures(triples.data(), triples.size());
}

// Does nothing but log while the set has users, because destroying a texture would pull the pixels
// away from under a writer.
void LightmapTextureSet::ReleaseTextures()
{
    if (userCount.load(std::memory_order_acquire) > 0)
    {
        LogMessage("Lightmap textures that a lighting system still writes into are not released", 0, __FILE__,
                   __LINE__, 1);
        return;
    }
    for (InstanceId& id : textureIds)
    {
        if (id == 0)
            continue;
        // A texture that is not in memory is loaded first, so that it can be destroyed as well.
        SceneObject* object = FindLiveObject(id);
        if (!object)
            object = LoadStoredObject(id);
        DestroySceneObject(object);
        // The loop variable is a reference, so this clears the set's slot and a repeated call
        // finds nothing left to destroy.
        id = 0;
    }
}

namespace
{
// Expects a user count of zero: otherwise ReleaseTextures returns early and the set is freed while
// its textures remain, with no record of their ids.
void FreeLightmapTextureSet(LightmapTextureSet* set)
{
    set->ReleaseTextures();
    set->~LightmapTextureSet();
    FreeTagged(set, kLightingManagerCategory);
}
} // namespace

void LightingManager::ReleaseAllTextureSets()
{
    // A set that a system still writes into is kept (its textures too) until
    // the runtime is gone, so that no runtime thread writes into freed memory.
    for (auto entry = textureSetByLightmapId.begin(); entry != textureSetByLightmapId.end();)
    {
        LightmapTextureSet* set = entry->second;
        if (set && set->userCount.load(std::memory_order_acquire) > 0)
        {
            // With users present this call only logs that the textures stay.
            set->ReleaseTextures();
            ++entry;
            continue;
        }
        if (set)
            FreeLightmapTextureSet(set);
        // Erasing invalidates the current iterator, so the loop goes on from the one returned.
        entry = textureSetByLightmapId.erase(entry);
    }
}

void LightingManager::ReleaseTextureSetsAfterRuntime()
{
    // The systems that held the counts went with the update manager.
    for (auto& entry : textureSetByLightmapId)
        if (entry.second)
        {
            // Cleared first, because ReleaseTextures refuses a set with users. This is valid only
            // when no system or runtime thread can still write into the textures.
            entry.second->userCount.store(0, std::memory_order_release);
            FreeLightmapTextureSet(entry.second);
            entry.second = nullptr;
        }
    textureSetByLightmapId.clear();
}
