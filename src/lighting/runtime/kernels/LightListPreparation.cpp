/*
 * Turns a list of light descriptors into working records packed one after another in a caller's
 * buffer, and hashes those records. CopyLightsToWorkspace passes one write pointer through a
 * builder per kind and repoints the list's record slots from descriptors to the new copies.
 * HashLightList casts those same slots to the working types, so the copy has to run first, and
 * once per list. The mask chosen at copy time also decides how many mask words the hash reads.
 */
#include "lighting/runtime/kernels/LightListPreparation.h"

#include "lighting/runtime/base/LightingByteOrder.h"
#include "lighting/runtime/kernels/LightRecordBuilders.h"

#include <cstring>

namespace light_preparation_detail
{

// Byte sizes looked up by position, so the rows must stay in the order of the kind values. The
// assert below ties the record types to the numbers in the first column: a record that grows needs
// its row and the assert changed together.
struct KindSizes
{
    uint32_t workingCopy;
    uint32_t description;
};

// Indexed by LightKind.
constexpr KindSizes kKindSizes[kLightKindCount] = {
    {1024, 96}, {416, 64}, {80, 64}, {128, 112}, {512, 128}, {1120, 144},
};
static_assert(sizeof(SpotLight) == 1024 && sizeof(PointLight) == 416 && sizeof(DirectionalLight) == 80 &&
              sizeof(RectangleLight) == 128 && sizeof(FrustumLight) == 512 && sizeof(PyramidLight) == 1120);

inline uint32_t KindOf(const void* handle)
{
    uint32_t kind;
    std::memcpy(&kind, handle, sizeof(kind));
    return kind;
}

// masks is indexed by the light's source index, not by its position i within the kind. The
// fallback must be the shared default's own address, because LightVisibilityMaskWord recognises it
// by pointer.
inline const void* MaskFor(const LightKindList& lights, uint32_t i, const void* const* masks)
{
    const void* mask = masks[lights.sources[i]];
    return mask ? mask : DefaultLightVisibility();
}

template <class Light, class Descriptor>
unsigned char* CopyKind(LightingRuntime::LightList& list, uint32_t kind, unsigned char* destination, const void* const* masks)
{
    LightKindList& lights = list.kinds[kind];
    for (uint32_t i = 0; i < lights.count; ++i)
    {
        auto* copy = reinterpret_cast<Light*>(destination);
        Light::Build(copy, *reinterpret_cast<const Descriptor*>(lights.records[i]), MaskFor(lights, i, masks));
        // Done after Build has read the descriptor: from here the slot refers to the copy, and a
        // second pass over the list would take a working record for a descriptor.
        lights.records[i] = &copy->head;
        destination += sizeof(Light);
    }
    return destination;
}

unsigned char* CopyDirectionalKind(LightingRuntime::LightList& list, unsigned char* destination, const void* const* masks,
                                   const uint32_t* words, uint32_t wordCount)
{
    LightKindList& lights = list.kinds[kLightKindDirectional];
    for (uint32_t i = 0; i < lights.count; ++i)
    {
        const auto& source = *reinterpret_cast<const DirectionalLightDescriptor*>(lights.records[i]);
        auto* copy = reinterpret_cast<DirectionalLight*>(destination);
        WriteLightRecordHead(copy->head, kLightKindDirectional, source.head);
        copy->direction = source.direction;
        copy->colour = source.colour;
        copy->data = MaskFor(lights, i, masks);
        const uint32_t sourceIndex = lights.sources[i];
        // words is indexed by source index: with wordCount 3, source 2 takes words[2] and source 3
        // keeps its descriptor's mode. A null words skips the lookup whatever wordCount says.
        copy->mode = words && sourceIndex < wordCount ? words[sourceIndex] : source.visibilityMode;
        copy->mask = LightVisibilityMaskWord(copy->data);
        lights.records[i] = &copy->head;
        destination += sizeof(DirectionalLight);
    }
    return destination;
}

inline void Fold(const void* words, uint32_t count, uint32_t& hash)
{
    if (count > 0)
        hash = HashWords(static_cast<const uint32_t*>(words), count, hash);
}

template <class Light>
inline const Light& CopyAt(const LightingRuntime::LightList& list, uint32_t kind, uint32_t i)
{
    return *reinterpret_cast<const Light*>(list.kinds[kind].records[i]);
}

} // namespace light_preparation_detail

using namespace light_preparation_detail;

uint32_t LightWorkingCopySize(uint32_t kind)
{
    return kind < kLightKindCount ? kKindSizes[kind].workingCopy : 0;
}

uint32_t LightCopyAreaSize(const void* const* handles, uint32_t count)
{
    // One point and one directional light need 16 + 416 + 80 = 512 bytes; an unknown kind adds
    // nothing.
    uint32_t size = 16;
    for (uint32_t i = 0; i < count; ++i)
        size += LightWorkingCopySize(KindOf(handles[i]));
    return size;
}

uint32_t LightDescriptionSize(const void* description)
{
    const uint32_t kind = KindOf(description);
    return kind < kLightKindCount ? kKindSizes[kind].description : 0;
}

unsigned char* CopyLightsToWorkspace(LightingRuntime::LightList& list, unsigned char* destination, const void* const* masks)
{
    return CopyLightsToWorkspace(list, destination, masks, nullptr, 0);
}

unsigned char* CopyLightsToWorkspace(LightingRuntime::LightList& list, unsigned char* destination, const void* const* masks,
                                     const uint32_t* words, uint32_t wordCount)
{
    destination = CopyKind<PyramidLight, PyramidLightDescriptor>(list, kLightKindPyramid, destination, masks);
    destination = CopyKind<FrustumLight, FrustumLightDescriptor>(list, kLightKindFrustum, destination, masks);
    destination = CopyKind<RectangleLight, RectangleLightDescriptor>(list, kLightKindRectangle, destination, masks);
    destination = CopyDirectionalKind(list, destination, masks, words, wordCount);
    return BuildPointAndSpotLights(list, destination, masks);
}

// Each fold is seeded with the hash so far, so the order of the loops and of the fields is part of
// the result.
void HashLightList(const LightingRuntime::LightList& list, LightListHashState& state)
{
    const uint32_t a = state.a, b = state.b;
    for (uint32_t i = 0; i < list.kinds[kLightKindPyramid].count; ++i)
        PyramidLight::Hash(CopyAt<PyramidLight>(list, kLightKindPyramid, i), state.hash, b);
    for (uint32_t i = 0; i < list.kinds[kLightKindFrustum].count; ++i)
        FrustumLight::Hash(CopyAt<FrustumLight>(list, kLightKindFrustum, i), state.hash, b);
    for (uint32_t i = 0; i < list.kinds[kLightKindRectangle].count; ++i)
        RectangleLight::Hash(CopyAt<RectangleLight>(list, kLightKindRectangle, i), state.hash, b);
    for (uint32_t i = 0; i < list.kinds[kLightKindDirectional].count; ++i)
    {
        const auto& light = CopyAt<DirectionalLight>(list, kLightKindDirectional, i);
        Fold(light.direction.v, 4, state.hash);
        Fold(light.colour.v, 4, state.hash);
        const uint32_t m = light.mode, f = light.mask;
        // The byte count is masked, then rounded up to words. With m = 0, f all ones, b = 20 and a
        // = 0xFF it is (20 + 3) >> 2 = 5 words. When f is 0 or m is all ones no bit survives, the
        // count is 3 >> 2 = 0 and Fold leaves the data unread.
        Fold(light.data, (((((b + m) & f & ~m) & a) + 3) >> 2), state.hash);
    }
    for (uint32_t i = 0; i < list.kinds[kLightKindPoint].count; ++i)
    {
        const auto& light = CopyAt<PointLight>(list, kLightKindPoint, i);
        Fold(light.position.v, 4, state.hash);
        Fold(light.colour.v, 4, state.hash);
        Fold(light.boundsMin.v, 4, state.hash);
        Fold(light.boundsMax.v, 4, state.hash);
        Fold(light.falloff.entries, 72, state.hash);
        // With a full mask, b = 5 folds (5 + 3) >> 2 = 2 words, so the data must be readable to
        // the end of its last word. The shared default has mask 0 and folds none.
        Fold(light.visibility.data, ((light.visibility.mask & b) + 3) >> 2, state.hash);
    }
    for (uint32_t i = 0; i < list.kinds[kLightKindSpot].count; ++i)
        SpotLight::Hash(CopyAt<SpotLight>(list, kLightKindSpot, i), state.hash, b);
}
