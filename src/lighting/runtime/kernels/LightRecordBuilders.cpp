/*
 * Fills working light records from descriptors and supplies two transform helpers. The builders
 * store a visibility pointer together with a mask word derived from it: the shared all-visible
 * block gives 0, other data gives all ones. That block is recognised by address, so null has to be
 * replaced by it before the mask word is computed.
 */
#include "lighting/runtime/kernels/LightRecordBuilders.h"

#include <cmath>
#include <cstring>

namespace
{

// All visible: what a light without bits of its own reads.
alignas(16) const uint32_t kAllVisibleBits[4] = {0xFFFFFFFFu, 0xFFFFFFFFu, 0xFFFFFFFFu, 0xFFFFFFFFu};

} // namespace

const void* DefaultLightVisibility()
{
    return kAllVisibleBits;
}

const void* LightVisibilityOrDefault(const void* visibility)
{
    return visibility ? visibility : DefaultLightVisibility();
}

uint32_t LightVisibilityMaskWord(const void* visibility)
{
    return visibility == DefaultLightVisibility() ? 0u : 0xFFFFFFFFu;
}

FalloffTable* FalloffTable::Build(FalloffTable* table, const float* samples, float innerDistance, float range)
{
    // Entry i holds samples i and i + 1, the two ends of one interval. The last pass reads
    // samples[15], so 16 values are required.
    for (int i = 0; i < 15; ++i)
        table->entries[i] = LightVector{{samples[i], samples[i + 1], 0.0f, 0.0f}};
    table->entries[15] = table->entries[16] = LightVector{{samples[15], samples[15], 0.0f, 0.0f}};
    // For inner distance 2 and range 6 the span is 1 / 4 = 0.25. Equal, reversed or NaN distances
    // fail the comparison and take the default, which avoids dividing by zero.
    const float span = range > innerDistance ? 1.0f / (range - innerDistance) : kLightDefaultFalloffSpan;
    table->entries[17] = SplatLight(span);
    return table;
}

PointLight* PointLight::Build(PointLight* light, const PointLightDescriptor& descriptor, const void* visibility)
{
    WriteLightRecordHead(light->head, kLightKindPoint, descriptor.head);
    const float r = descriptor.range;
    light->position = MaskLightThreeLanes(descriptor.position);
    light->colour = descriptor.colour;
    light->innerDistance = SplatLight(descriptor.innerDistance);
    light->rangeSquared = SplatLight(r * r);
    for (int lane = 0; lane < 3; ++lane)
    {
        // At position 5, range 2 gives 3 to 7, while range -2 gives low 7 and high 3, and the
        // maximum then becomes 7.
        const float low = light->position.v[lane] - r;
        const float high = light->position.v[lane] + r;
        light->boundsMin.v[lane] = low;
        // Never below the minimum: a negative or NaN range gives no inverted box.
        light->boundsMax.v[lane] = high > low ? high : low;
    }
    // HashLightList folds all four lanes, so leaving these unwritten would let equal lights hash
    // differently.
    light->boundsMin.v[3] = light->boundsMax.v[3] = 0.0f;
    FalloffTable::Build(&light->falloff, descriptor.falloff, descriptor.innerDistance, r);
    visibility = LightVisibilityOrDefault(visibility);
    light->visibility = {visibility, LightVisibilityMaskWord(visibility), 0};
    return light;
}

RectangleLight* RectangleLight::Build(RectangleLight* light, const RectangleLightDescriptor& descriptor,
                                      const void* visibility)
{
    WriteLightRecordHead(light->head, kLightKindRectangle, descriptor.head);
    light->centre = MaskLightThreeLanes(descriptor.centre);
    light->colour = descriptor.colour;
    light->facing = MaskLightThreeLanes(descriptor.facing);
    light->up = MaskLightThreeLanes(descriptor.up);
    light->right = MaskLightThreeLanes(descriptor.right);
    light->width = descriptor.width;
    light->height = descriptor.height;
    light->visibility = LightVisibilityOrDefault(visibility);
    light->mask = LightVisibilityMaskWord(light->visibility);
    light->zero[0] = light->zero[1] = light->zero[2] = 0;
    return light;
}

LightVector* InvertRigidTransform(LightVector* result, const LightVector* transform)
{
    LightVector rotation[3] = {transform[0], transform[1], transform[2]};
    const LightVector t = transform[3];
    LightVector inverse[4];
    // Column c of R^T holds row c of R.
    for (int c = 0; c < 3; ++c)
        inverse[c] = LightVector{{rotation[0].v[c], rotation[1].v[c], rotation[2].v[c], 0.0f}};
    // Minus the dot product of column r with t: with an identity rotation, t = (1, 2, 3) becomes
    // (-1, -2, -3). Scale in the columns is not undone, so they must be orthonormal.
    for (int r = 0; r < 3; ++r)
        inverse[3].v[r] = -(rotation[r].v[0] * t.v[0] + rotation[r].v[1] * t.v[1] + rotation[r].v[2] * t.v[2]);
    inverse[3].v[3] = 1.0f;
    for (int c = 0; c < 4; ++c)
        result[c] = inverse[c];
    return result;
}

// The negated less-than makes a NaN difference count as unequal, which also covers two equal
// infinities; a difference of exactly the tolerance fails too.
bool MatricesNearlyEqual(const LightVector* a, const LightVector* b)
{
    for (int c = 0; c < 4; ++c)
        for (int r = 0; r < 4; ++r)
            if (!(std::fabs(a[c].v[r] - b[c].v[r]) < kLightMatrixTolerance))
                return false;
    return true;
}
