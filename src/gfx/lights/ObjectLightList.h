#pragma once

#include "core/memory/DynamicArray.h"
#include "gfx/lighting/LightProbeSampling.h"
#include "gfx/lighting/LightShaderValues.h"
#include "math/AABB.h"
#include "math/SphericalHarmonics9.h"
#include "math/Vector4.h"

#include <cstdint>
#include <xmmintrin.h>

struct ActiveLight;
struct ActiveLightTable;

// Bits of LightListSettings::flags.
constexpr uint32_t kLightListLightmapped = 1;
constexpr uint32_t kLightListVertexLit = 2;
constexpr uint32_t kLightListProbeAmbient = 4;
constexpr uint32_t kLightListNoPixelLights = 8;
constexpr uint32_t kLightListNoAdditionalLights = 16;

constexpr int32_t kMaxVertexLights = 4;
constexpr int32_t kMaxVertexLitLights = 8;
// Added to a candidate's score by its render mode (automatic, important, not
// important); the important entry is also the widest score gap that still fades.
inline constexpr float kLightRenderModeScoreBias[3] = {0.0f, 1000.0f, -1000.0f};
// Keeps the fade's division finite when two scores are equal.
constexpr float kLightFadeEpsilon = 0.0001f;
// Shorter light directions count as none.
constexpr float kLightDirectionEpsilon = 1e-12f;
constexpr MemoryCategory kLightListTemporaryCategory = MemoryCategory(1);
constexpr MemoryCategory kLightListBufferCategory = MemoryCategory(2);

// A light that may light an object, best first.
struct LightCandidate
{
    int32_t lightIndex;
    float score;
};

// What one pass asks of the light lists.
struct LightListSettings
{
    uint32_t flags = 0;
    int32_t pixelLightLimit = 0;
    LightingSnapshot snapshot;
};

// What the list builder reads of the drawn object.
struct LightListObject
{
    int32_t layer = 0;
    AABB worldBounds;
    // The renderable's flags word: probe usage in bits 16-17, single probe in bit 13.
    uint32_t flags = 0;
    // The cell record, or in single-probe mode the probe in its index.
    ProbeCellRecord probeCell;
};

// The lights of one object, kept in the frame's light-list buffer; the light
// pointers follow the header, per-pixel first.
struct ObjectLightList
{
    SphericalHarmonics9 ambient;
    const ActiveLight* mainLight;
    int32_t perPixelLightCount;
    int32_t perVertexLightCount;
    float pixelFade;
    float vertexFade;
    float mainLightFactor;

    const ActiveLight* const* GetLights() const { return reinterpret_cast<const ActiveLight* const*>(this + 1); }
    const ActiveLight* const* GetVertexLights() const { return GetLights() + perPixelLightCount; }

    // Same main light, counts and lights in order, fades within kLightListFadeEpsilon.
    static bool Equals(const ObjectLightList& a, const ObjectLightList& b);
};
// Light-list fades closer than this count as equal.
constexpr float kLightListFadeEpsilon = 0.001f;
static_assert(sizeof(ObjectLightList) % alignof(const ActiveLight*) == 0);

// The frame's light lists, one after another.
using LightListBuffer = DynamicArray<uint8_t, 16>;
inline const ObjectLightList& LightListAt(const LightListBuffer& buffer, uint32_t offset)
{
    return *reinterpret_cast<const ObjectLightList*>(buffer.data() + offset);
}

// Appends the object's list at the buffer's end.
void BuildObjectLightList(LightListBuffer& buffer, const LightCandidate* candidates, int32_t count,
                          const ActiveLightTable& lights, const LightListObject& object, bool filterFlag,
                          const LightListSettings& settings);
// The light as a directional light of its attenuated colour seen from the bounds' centre.
void AddLightToSH(const AABB& bounds, const ActiveLight& light, SphericalHarmonics9& sh, float weight);
Vector4 AttenuatedLightColour(const ActiveLight& light, const AABB& bounds);
// 1 / (distanceSquared × K / rangeSquared + 1), lane by lane; inline, since the
// light scoring calls it for every object and candidate group. Computed as
// rangeSquared / (distanceSquared × K + rangeSquared), the same value for
// finite ranges with one division instead of two.
inline Vector4 AttenuateFour(const float distanceSquared[4], const float rangeSquared[4])
{
    const __m128 d = _mm_loadu_ps(distanceSquared);
    const __m128 r = _mm_loadu_ps(rangeSquared);
    const __m128 a = _mm_div_ps(r, _mm_add_ps(_mm_mul_ps(d, _mm_set1_ps(kAttenuationScale)), r));
    Vector4 out;
    _mm_storeu_ps(&out.x, a);
    return out;
}
float GetLightRenderModeScoreBias(int32_t mode);
