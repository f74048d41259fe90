#pragma once

#include "core/containers/StringArray.h"
#include "gfx/camera/renderloop/ForwardShadows.h"

#include <cstdint>
#include <functional>
#include <map>

constexpr MemoryCategory kShadowMapCacheCategory = MemoryCategory(64);

// The shadow maps a camera rendered during its current rendering, by the
// light's instance id, so that later passes of the same rendering find a
// light's map and matrices again instead of drawing the casters twice.
// Every map held here stays acquired from the render-texture pool until
// ReleaseAll or Destroy gives it back.
class ShadowMapCache
{
public:
    using Records = std::map<int32_t, ShadowMapResult, std::less<int32_t>,
                             StandardAllocator<std::pair<const int32_t, ShadowMapResult>, kShadowMapCacheCategory>>;

    // Null when the cache cannot be allocated.
    static ShadowMapCache* Create();
    // Gives every remaining map back to the pool, then frees the cache.
    static void Destroy(ShadowMapCache* cache);

    // Gives every map back to the pool in key order and empties the cache.
    void ReleaseAll();
    ShadowMapResult* Find(int32_t lightId);
    // Copies the record in; a different map it replaces goes back to the pool.
    void Insert(int32_t lightId, const ShadowMapResult& record);

    bool IsEmpty() const { return m_Records.empty(); }
    size_t GetCount() const { return m_Records.size(); }

private:
    Records m_Records;
};
