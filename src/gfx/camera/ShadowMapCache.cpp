/*
 * Keeps one shadow result per light id and holds the pool's reference to each stored map. Insert
 * takes that reference over, and it goes back to the pool when a different map replaces it, in
 * ReleaseAll or in Destroy.
 */
#include "gfx/camera/ShadowMapCache.h"

#include "core/memory/Allocation.h"
#include "gfx/rendertextures/RenderTexturePool.h"

#include <new>

namespace
{
void GiveBack(RenderTexture* map)
{
    if (!map)
        return;
    if (RenderTexturePool* pool = GetRenderTexturePool())
        pool->Release(map);
}
} // namespace

ShadowMapCache* ShadowMapCache::Create()
{
    void* memory = AllocateTagged(sizeof(ShadowMapCache), kShadowMapCacheCategory, 16, __FILE__, __LINE__);
    if (!memory)
        return nullptr;
    return new (memory) ShadowMapCache();
}

void ShadowMapCache::Destroy(ShadowMapCache* cache)
{
    if (!cache)
        return;
    // Freeing the nodes alone would leave their maps counted as in use by the pool.
    cache->ReleaseAll();
    cache->~ShadowMapCache();
    FreeTagged(cache, kShadowMapCacheCategory);
}

void ShadowMapCache::ReleaseAll()
{
    for (auto& [id, record] : m_Records)
        GiveBack(record.shadowMap);
    m_Records.clear();
}

ShadowMapResult* ShadowMapCache::Find(int32_t lightId)
{
    // The returned pointer aims into the map's node: inserting other lights leaves it valid,
    // ReleaseAll ends it.
    auto it = m_Records.find(lightId);
    return it == m_Records.end() ? nullptr : &it->second;
}

void ShadowMapCache::Insert(int32_t lightId, const ShadowMapResult& record)
{
    auto [it, inserted] = m_Records.try_emplace(lightId, record);
    if (inserted)
        return;
    // Inserting the same map again must not release it, since the record goes on holding it.
    if (it->second.shadowMap != record.shadowMap)
        GiveBack(it->second.shadowMap);
    it->second = record;
}
