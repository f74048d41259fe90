/*
 * Turns the descriptors of spot, frustum and pyramid lights into the fixed-layout records the
 * kernels read, and folds spot, rectangle, frustum and pyramid records into a running hash. Each
 * Build fills a record in the caller's memory and returns that same pointer. Angles become
 * cosines, sines or plane rows, cone and falloff curves become tables, and the lit volume becomes
 * an axis-aligned box. Later steps read fields and trigonometric results written by earlier ones,
 * so the order inside a Build matters. The hashes take in the visibility data itself rather than
 * its address, and leave out the record head with its flag byte.
 */
#include "lighting/runtime/kernels/RuntimeLights.h"

#include "lighting/runtime/base/LightingByteOrder.h"
#include "lighting/runtime/kernels/LightClipMatrix.h"
#include "lighting/runtime/kernels/LightRecordBuilders.h"

#include <cmath>
#include <cstring>

namespace
{

// One lane of a cone table with its index scale and offset.
void BuildConeLane(LightConeTable& table, int lane, float cosOuter, float cosInner, float& indexScale,
                   float& indexOffset)
{
    // The floor keeps the divisions by step below finite when the outer angle is zero and cosOuter
    // is 1.
    const float step = std::fmax((1.0f - cosOuter) * kLightConeStepScale, kLightConeEpsilon);
    const float denominator = std::fmax(cosInner - cosOuter, kLightConeEpsilon);
    // Entry 0 is the dark side of the rim: cosines below cosOuter give an index under 1. The loop
    // fills entries 1 to 32, from cosOuter up to 1.
    table.entries[0].v[lane] = 0.0f;
    for (int j = 0; j < 32; ++j)
    {
        const float c = cosOuter + float(j) * step;
        const float t = (c - cosOuter) / denominator;
        // The square makes the edge fade in softly: with cosOuter 0.5 and cosInner 0.75, c = 0.625
        // gives t = 0.5 and an entry of 0.25. If cosInner is not above cosOuter, no c is below it,
        // so entries 1 to 32 are all 1 and the edge is hard.
        table.entries[j + 1].v[lane] = c < cosInner ? t * t : 1.0f;
    }
    // A cosine c maps to the index c * scale + offset, which is (c - cosOuter) / step + 1. For
    // cosOuter 0.5 the step is 0.5 / 31, so the scale is 62 and the offset -30: c = 0.5 gives
    // index 1 and c = 1 gives index 32.
    indexScale = 1.0f / step;
    indexOffset = 1.0f - cosOuter / step;
}

// The intersection of the loose and the tight box of a frustum or pyramid,
// raised to at least the minimum.
void BuildPyramidBounds(const LightVector& position, const LightVector& axis, const LightVector& sideU,
                        const LightVector& sideV, float tA, float tB, float range, LightVector& boundsMin,
                        LightVector& boundsMax)
{
    for (int lane = 0; lane < 3; ++lane)
    {
        // tA scales sideV and tB scales sideU, so the order of the two tangents matters to
        // callers. Both offsets are taken at the far plane, which lies at distance range only if
        // the axis has unit length.
        const float a = tA * range * sideV.v[lane];
        const float b = tB * range * sideU.v[lane];
        const float along = axis.v[lane] * range;
        const float p = position.v[lane];
        const float far = p + along;
        const float reach = std::fabs(a) + std::fabs(along) + std::fabs(b);
        // Starting from the apex puts it in the box together with the four far corners. With p =
        // 0, along = 10, a = 3 and b = 2 the corners are 15, 11, 9 and 5, so the lane spans 0 to
        // 15.
        float tightMin = p, tightMax = p;
        for (float corner : {far + a + b, far + a - b, far - a + b, far - a - b})
        {
            tightMin = std::fmin(tightMin, corner);
            tightMax = std::fmax(tightMax, corner);
        }
        const float low = std::fmax(p - reach, tightMin);
        const float high = std::fmin(p + reach, tightMax);
        boundsMin.v[lane] = low;
        // Keeps the maximum from falling below the minimum, so the box can be flat but not
        // inverted.
        boundsMax.v[lane] = high > low ? high : low;
    }
    boundsMin.v[3] = boundsMax.v[3] = 0.0f;
}

// The count is in 32-bit words, not bytes: a LightVector is 4. The hash is both the seed and the
// result, which chains successive folds together.
void FoldLightWords(const void* words, uint32_t count, uint32_t& hash)
{
    hash = HashWords(static_cast<const uint32_t*>(words), count, hash);
}

// The mask word decides whether the bits count: all ones keeps visibilityBytes, while 0 for the
// shared default gives zero words and leaves the hash alone. The size is rounded up to whole
// words, so 5 bytes read 2 words and the data must be readable up to the next multiple of four.
void FoldVisibilityWords(const void* data, uint32_t mask, uint32_t visibilityBytes, uint32_t& hash)
{
    const uint32_t words = ((visibilityBytes & mask) + 3) / 4;
    if (words > 0)
        FoldLightWords(data, words, hash);
}

} // namespace

SpotLight* SpotLight::Build(SpotLight* light, const SpotLightDescriptor& descriptor, const void* visibility)
{
    WriteLightRecordHead(light->head, kLightKindSpot, descriptor.head);
    const float range = descriptor.range;
    // The fourth lane is cleared here, and the bounds below are computed from these masked copies.
    light->position = MaskLightThreeLanes(descriptor.position);
    light->axis = MaskLightThreeLanes(descriptor.axis);
    light->colour = descriptor.colour;
    light->innerDistance = SplatLight(descriptor.innerDistance);
    light->rangeSquared = SplatLight(range * range);
    const float cosOuter = std::cos(descriptor.outerAngle * kLightHalfAngleFactor);
    light->cosOuter = SplatLight(cosOuter);
    light->negSinOuter = SplatLight(-std::sin(descriptor.outerAngle * kLightHalfAngleFactor));
    FalloffTable::Build(&light->falloff, descriptor.falloff, descriptor.innerDistance, range);
    const float cosInner = std::cos(descriptor.innerAngle * kLightHalfAngleFactor);
    float scale = 0.0f, offset = 0.0f;
    // Only lane 0 is computed; the loop after it copies each entry to all four lanes, so every
    // lane looks up the same cone.
    BuildConeLane(light->cone, 0, cosOuter, cosInner, scale, offset);
    for (LightVector& entry : light->cone.entries)
        entry = SplatLight(entry.v[0]);
    light->coneIndexScale = SplatLight(scale);
    light->coneIndexOffset = SplatLight(offset);
    // The rim's arc length bounds the cone's spread around the far centre.
    const float rim = descriptor.outerAngle * range * kLightHalfAngleFactor;
    for (int lane = 0; lane < 3; ++lane)
    {
        const float p = light->position.v[lane];
        const float far = p + light->axis.v[lane] * range;
        // The far cap is widened by the rim, joined with the apex and then cut to the sphere of
        // radius range. With p = 0, an axis lane of 1, range 10 and an outer angle of 1, the rim
        // is 5: far + rim is 15, cut to 10, and the low side stays at 0.
        const float low = std::fmax(p - range, std::fmin(p, far - rim));
        const float high = std::fmin(p + range, std::fmax(p, far + rim));
        light->boundsMin.v[lane] = low;
        light->boundsMax.v[lane] = high > low ? high : low;
    }
    light->boundsMin.v[3] = light->boundsMax.v[3] = 0.0f;
    visibility = LightVisibilityOrDefault(visibility);
    // The mask word is taken from the pointer after a null has been replaced, so data and mask
    // describe the same bits.
    light->visibility = {visibility, LightVisibilityMaskWord(visibility), 0};
    return light;
}

FrustumLight* FrustumLight::Build(FrustumLight* light, const FrustumLightDescriptor& descriptor,
                                  const void* visibility)
{
    WriteLightRecordHead(light->head, kLightKindFrustum, descriptor.head);
    visibility = LightVisibilityOrDefault(visibility);
    light->visibility = {visibility, LightVisibilityMaskWord(visibility), 0};
    light->position = MaskLightThreeLanes(descriptor.position);
    light->axis = MaskLightThreeLanes(descriptor.axis);
    light->colour = descriptor.colour;
    light->innerDistance = SplatLight(descriptor.innerDistance);
    light->rangeSquared = SplatLight(descriptor.range * descriptor.range);
    LightVector sines, cosines, tangents;
    // Besides the clip rows this fills the sines and tangents that negSines and the bounds need,
    // so it has to run before both.
    BuildLightClipMatrix(light->clipRows, descriptor.sideU, descriptor.sideV, light->axis, light->position,
                         descriptor.angleA, descriptor.angleB, descriptor.nearDistance, descriptor.spare,
                         descriptor.range, sines, cosines, tangents);
    light->negSines = LightVector{{-sines.v[0], -sines.v[1], 0.0f, -sines.v[3]}};
    BuildPyramidBounds(light->position, light->axis, MaskLightThreeLanes(descriptor.sideU), MaskLightThreeLanes(descriptor.sideV),
                       tangents.v[0], tangents.v[1], descriptor.range, light->boundsMin, light->boundsMax);
    FalloffTable::Build(&light->falloff, descriptor.falloff, descriptor.innerDistance, descriptor.range);
    return light;
}

PyramidLight* PyramidLight::Build(PyramidLight* light, const PyramidLightDescriptor& descriptor,
                                  const void* visibility)
{
    WriteLightRecordHead(light->head, kLightKindPyramid, descriptor.head);
    visibility = LightVisibilityOrDefault(visibility);
    light->visibility = {visibility, LightVisibilityMaskWord(visibility), 0};
    light->colour = descriptor.colour;
    light->position = MaskLightThreeLanes(descriptor.position);
    light->axis = MaskLightThreeLanes(descriptor.axis);
    light->sideU = MaskLightThreeLanes(descriptor.sideU);
    light->sideV = MaskLightThreeLanes(descriptor.sideV);
    light->innerDistance = SplatLight(descriptor.innerDistance);
    light->rangeSquared = SplatLight(descriptor.range * descriptor.range);
    // The rows are only scratch here: unlike the frustum record, this one keeps the four side
    // planes made from them and not the matrix.
    LightVector sines, cosines, tangents, rows[4];
    BuildLightClipMatrix(rows, light->sideU, light->sideV, light->axis, light->position, descriptor.outerAngleA,
                         descriptor.outerAngleB, descriptor.nearDistance, descriptor.spare, descriptor.range, sines,
                         cosines, tangents);
    light->cosOuter = LightVector{{cosines.v[0], cosines.v[1], 0.0f, 0.0f}};
    light->negSines = LightVector{{-sines.v[0], -sines.v[1], 0.0f, -sines.v[3]}};
    // Each pair holds the factors of R0 and R1 added to R3; {0, -1} gives R3 - R1. A point has
    // |c0| < c3 and |c1| < c3 exactly when its products with all four planes are positive.
    const float planeSigns[4][2] = {{1, 0}, {-1, 0}, {0, -1}, {0, 1}};
    for (int p = 0; p < 4; ++p)
        for (int lane = 0; lane < 4; ++lane)
            light->sidePlanes[p].v[lane] =
                rows[3].v[lane] + planeSigns[p][0] * rows[0].v[lane] + planeSigns[p][1] * rows[1].v[lane];
    BuildPyramidBounds(light->position, light->axis, light->sideU, light->sideV, tangents.v[0], tangents.v[1],
                       descriptor.range, light->boundsMin, light->boundsMax);
    FalloffTable::Build(&light->falloff, descriptor.falloff, descriptor.innerDistance, descriptor.range);
    // Only lanes 0 and 1 are filled below, yet Hash folds all 132 words of the table. Clearing it
    // first keeps leftover memory in lanes 2 and 3 out of the hash.
    std::memset(&light->cone, 0, sizeof(light->cone));
    light->coneIndexScale = light->coneIndexOffset = LightVector{{0, 0, 0, 0}};
    const float inner[2] = {std::cos(descriptor.innerAngleA * kLightHalfAngleFactor),
                            std::cos(descriptor.innerAngleB * kLightHalfAngleFactor)};
    // Lane 0 holds the fade across angle A and lane 1 that across angle B, each with its own index
    // scale and offset because their steps differ.
    for (int lane = 0; lane < 2; ++lane)
        BuildConeLane(light->cone, lane, cosines.v[lane], inner[lane], light->coneIndexScale.v[lane],
                      light->coneIndexOffset.v[lane]);
    return light;
}

void SpotLight::Hash(const SpotLight& light, uint32_t& hash, uint32_t visibilityBytes)
{
    FoldLightWords(&light.axis, 4, hash);
    FoldLightWords(&light.colour, 4, hash);
    FoldLightWords(&light.boundsMin, 4, hash);
    FoldLightWords(&light.boundsMax, 4, hash);
    // 132 words are the 33 cone entries of four floats, and the 72 below are the 18 falloff
    // entries. These counts must follow any change to the table sizes.
    FoldLightWords(&light.cone, 132, hash);
    FoldLightWords(&light.falloff, 72, hash);
    FoldVisibilityWords(light.visibility.data, light.visibility.mask, visibilityBytes, hash);
}

void RectangleLight::Hash(const RectangleLight& light, uint32_t& hash, uint32_t visibilityBytes)
{
    for (const LightVector* v : {&light.centre, &light.colour, &light.facing, &light.up, &light.right})
        FoldLightWords(v, 4, hash);
    FoldLightWords(&light.width, 1, hash);
    FoldLightWords(&light.height, 1, hash);
    FoldVisibilityWords(light.visibility, light.mask, visibilityBytes, hash);
    // Folding the mask itself separates a light with its own bits from one on the shared default
    // even when visibilityBytes is 0.
    FoldLightWords(&light.mask, 1, hash);
}

void FrustumLight::Hash(const FrustumLight& light, uint32_t& hash, uint32_t visibilityBytes)
{
    for (const LightVector* v : {&light.position, &light.axis, &light.colour, &light.boundsMin, &light.boundsMax})
        FoldLightWords(v, 4, hash);
    // The 16 words are the four rows together; the angles and side axes enter the hash through
    // them.
    FoldLightWords(light.clipRows, 16, hash);
    FoldLightWords(&light.visibility.mask, 1, hash);
    FoldVisibilityWords(light.visibility.data, light.visibility.mask, visibilityBytes, hash);
}

void PyramidLight::Hash(const PyramidLight& light, uint32_t& hash, uint32_t visibilityBytes)
{
    // The colour is folded twice, as the record's fingerprint always has been.
    for (const LightVector* v : {&light.colour, &light.position, &light.axis, &light.colour})
        FoldLightWords(v, 4, hash);
    // The four side planes are folded as one run of 16 words, which relies on the array being
    // contiguous.
    FoldLightWords(light.sidePlanes, 16, hash);
    FoldLightWords(&light.boundsMin, 4, hash);
    FoldLightWords(&light.boundsMax, 4, hash);
    FoldLightWords(&light.cone, 132, hash);
    FoldVisibilityWords(light.visibility.data, light.visibility.mask, visibilityBytes, hash);
}
