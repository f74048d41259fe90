/*
 * Runs light culling over seeded random scenes, once through the runtime's LightList and once
 * through a glm version of the tests, and times record building against a plain copy. BenchScene
 * feeds the three-level narrowing, where each level reads the list the level before it produced;
 * SpotScene feeds a single fine spot cull taken straight from the root list; BuildScene holds
 * descriptors to be turned into records. The lists store pointers into the scene's vectors, so
 * those vectors must not reallocate once filled. Both sides of each culling pair publish a "kept"
 * counter, which lets their results be compared as well as their speed.
 */
#include "lighting/runtime/kernels/LightList.h"
#include "lighting/runtime/kernels/LightRecordBuilders.h"

#include <benchmark/benchmark.h>
#include <glm/glm.hpp>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <random>
#include <vector>

// The light lists' narrowing and the spot culls beside the same tests written
// on glm's scalar vectors, in the same order with the same early exits; and
// the point and spot record builders beside a memcpy of the records.

namespace
{

// A flat curve shared by the lights built here, so falloff does not vary between them.
const float kBenchFalloff[16] = {1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1};

glm::vec3 Vec3(const LightVector& v)
{
    return glm::vec3(v.v[0], v.v[1], v.v[2]);
}

// The scene: 256 lights of mixed kinds and 4,096 boxes, in both forms.
struct BenchScene
{
    std::vector<PointLight> points;
    std::vector<SpotLight> spots;
    std::vector<FrustumLight> frusta;
    std::vector<PyramidLight> pyramids;
    std::vector<DirectionalLight> directionals;
    // Points at the head of each light in the typed vectors above, in creation order with the
    // kinds mixed.
    std::vector<const RuntimeLight*> records;
    std::vector<LightVector> boxes;      // min, max, directionA, directionB per box
    std::vector<LightVector> rootBlock;
    // One reusable output block per narrowing level, overwritten for each box.
    std::vector<LightVector> childBlocks[3];

    BenchScene(int lightCount, int boxCount)
    {
        std::mt19937 random(41);
        std::uniform_real_distribution<float> coordinate(-20.0f, 20.0f), unit(-1.0f, 1.0f);
        // Draws from a cube and rejects vectors shorter than 0.2, so that the normalization never
        // divides by a length near zero.
        auto direction = [&] {
            glm::vec3 d;
            do
                d = glm::vec3(unit(random), unit(random), unit(random));
            while (glm::length(d) < 0.2f);
            d = glm::normalize(d);
            return LightVector{{d.x, d.y, d.z, 0}};
        };
        // Produces three unit vectors at right angles to one another. An axis of (0, 0, 1) gives
        // side (0, 1, 0) and other (1, 0, 0).
        auto basis = [&](LightVector& u, LightVector& axis, LightVector& v) {
            axis = direction();
            glm::vec3 a = Vec3(axis);
            // The helper switches to the y axis when the light's axis is nearly along x. The cross
            // product of parallel vectors is zero, and normalizing it would give NaN.
            glm::vec3 side = glm::normalize(glm::cross(a, std::fabs(a.x) < 0.9f ? glm::vec3(1, 0, 0) : glm::vec3(0, 1, 0)));
            glm::vec3 other = glm::cross(side, a);
            u = {{side.x, side.y, side.z, 0}};
            v = {{other.x, other.y, other.z, 0}};
        };
        // records keeps addresses of elements in these vectors, so emplace_back must never
        // reallocate. lightCount is an upper bound for each kind.
        points.reserve(lightCount);
        spots.reserve(lightCount);
        frusta.reserve(lightCount);
        pyramids.reserve(lightCount);
        directionals.reserve(lightCount);
        for (int i = 0; i < lightCount; ++i)
        {
            const LightVector position{{coordinate(random), coordinate(random), coordinate(random), 0}};
            // Spots take two cases out of five. For 256 lights this makes 52 points, 102 spots, 51
            // frusta and 51 pyramids.
            switch (i % 5)
            {
            case 0: {
                PointLightDescriptor d{};
                d.position = position;
                // Since unit is in -1 to 1, the range falls between 4 and 12.
                d.range = 4.0f + 4.0f * (unit(random) + 1.0f);
                d.falloff = kBenchFalloff;
                points.emplace_back();
                PointLight::Build(&points.back(), d, DefaultLightVisibility());
                records.push_back(&points.back().head);
                break;
            }
            case 1:
            case 2: {
                SpotLightDescriptor d{};
                d.position = position;
                d.axis = direction();
                d.range = 6.0f + 4.0f * (unit(random) + 1.0f);
                d.outerAngle = 0.6f + 0.4f * (unit(random) + 1.0f);
                d.innerAngle = d.outerAngle * 0.5f;
                d.falloff = kBenchFalloff;
                spots.emplace_back();
                SpotLight::Build(&spots.back(), d, DefaultLightVisibility());
                records.push_back(&spots.back().head);
                break;
            }
            case 3: {
                FrustumLightDescriptor d{};
                d.position = position;
                basis(d.sideU, d.axis, d.sideV);
                d.angleA = d.angleB = 0.8f;
                d.range = 10.0f;
                d.nearDistance = 0.1f;
                d.falloff = kBenchFalloff;
                frusta.emplace_back();
                FrustumLight::Build(&frusta.back(), d, DefaultLightVisibility());
                records.push_back(&frusta.back().head);
                break;
            }
            default: {
                PyramidLightDescriptor d{};
                d.position = position;
                basis(d.sideU, d.axis, d.sideV);
                d.outerAngleA = d.outerAngleB = 0.8f;
                d.innerAngleA = d.innerAngleB = 0.4f;
                d.range = 10.0f;
                d.nearDistance = 0.1f;
                d.falloff = kBenchFalloff;
                pyramids.emplace_back();
                PyramidLight::Build(&pyramids.back(), d, DefaultLightVisibility());
                records.push_back(&pyramids.back().head);
                break;
            }
            }
            // A directional light is added on top of the indexed one at every 32nd step, so 256
            // lights bring 8 more and the list holds 264 records.
            if (i % 32 == 0)
            {
                directionals.emplace_back();
                DirectionalLight& light = directionals.back();
                // This kind is filled by hand rather than by a Build call. The clearing has to
                // come before kind and direction are set, or it would wipe them.
                std::memset(&light, 0, sizeof(light));
                light.head.kind = kLightKindDirectional;
                light.direction = direction();
                records.push_back(&light.head);
            }
        }
        std::uniform_real_distribution<float> size(0.5f, 3.0f);
        for (int b = 0; b < boxCount; ++b)
        {
            const LightVector lo{{coordinate(random), coordinate(random), coordinate(random), 0}};
            // Four vectors are pushed per box in a fixed order, which Box relies on when it
            // indexes from 4 * b.
            boxes.push_back(lo);
            boxes.push_back({{lo.v[0] + size(random), lo.v[1] + size(random), lo.v[2] + size(random), 0}});
            const LightVector a = direction(), c = direction();
            // Sorting the two random directions by component makes directionA the lower and
            // directionB the upper bound of a range of directions.
            boxes.push_back({{std::min(a.v[0], c.v[0]), std::min(a.v[1], c.v[1]), std::min(a.v[2], c.v[2]), 0}});
            boxes.push_back({{std::max(a.v[0], c.v[0]), std::max(a.v[1], c.v[1]), std::max(a.v[2], c.v[2]), 0}});
        }
        // Rounds the byte size up to whole 16-byte vectors: 100 bytes need 7. A child can keep at
        // most what its parent holds, so the root's size is enough for the children too.
        const size_t words = (LightingRuntime::LightList::BlockSize(uint32_t(records.size())) + 15) / 16;
        rootBlock.resize(words);
        for (auto& block : childBlocks)
            block.resize(words);
        std::vector<int32_t> states(records.size(), 0);
        LightingRuntime::LightList::BuildRoot(rootBlock.data(), records.data(), uint32_t(records.size()), states.data());
    }

    // BuildRoot has placed the list at the start of rootBlock, so the view is valid once the
    // constructor has finished.
    const LightingRuntime::LightList& Root() const { return *reinterpret_cast<const LightingRuntime::LightList*>(rootBlock.data()); }
    // The returned box only points into boxes, which therefore must not grow while it is in use.
    CullBox Box(int b) const { return {&boxes[4 * b], &boxes[4 * b + 1], &boxes[4 * b + 2], &boxes[4 * b + 3]}; }
};

// Shared by both three-level benchmarks. Narrowing writes into the scene's child blocks, so two
// threads could not use it at once.
BenchScene& Scene()
{
    static BenchScene scene(256, 4096);
    return scene;
}

// Runs one box through the coarse, by-box and fine culls and returns how many lights survive all
// three. Each child has to be prepared from its parent before the culls write to it, and each
// level must be complete before the next reads it.
uint32_t NarrowThreeLevels(BenchScene& scene, int b)
{
    const CullBox box = scene.Box(b);
    LightingRuntime::LightList* one = LightingRuntime::LightList::PrepareChild(scene.childBlocks[0].data(), scene.Root());
    const LightingRuntime::LightList& root = scene.Root();
    LightingRuntime::LightList::CullPyramidLightsCoarse(*one, root, box);
    LightingRuntime::LightList::CullFrustumLightsCoarse(*one, root, box);
    // The scene creates no rectangle lights, but the step is still run at each level and so
    // belongs to the measured cost.
    LightingRuntime::LightList::CopyRectangleLights(*one, root);
    LightingRuntime::LightList::CopyDirectionalLights(*one, root);
    LightingRuntime::LightList::CullPointLightsCoarse(*one, root, box);
    LightingRuntime::LightList::CullSpotLightsCoarse(*one, root, box);
    LightingRuntime::LightList* two = LightingRuntime::LightList::PrepareChild(scene.childBlocks[1].data(), *one);
    LightingRuntime::LightList::CullPyramidLightsByBox(*two, *one, box);
    LightingRuntime::LightList::CullFrustumLightsByBox(*two, *one, box);
    LightingRuntime::LightList::CopyRectangleLights(*two, *one);
    // Directional lights are tested at this level only; the levels before and after copy them.
    LightingRuntime::LightList::CullDirectionalLights(*two, *one, box);
    LightingRuntime::LightList::CullPointLightsByBox(*two, *one, box);
    LightingRuntime::LightList::CullSpotLightsByBox(*two, *one, box);
    LightingRuntime::LightList* three = LightingRuntime::LightList::PrepareChild(scene.childBlocks[2].data(), *two);
    LightingRuntime::LightList::CullPyramidLightsFine(*three, *two, box);
    LightingRuntime::LightList::CullFrustumLightsFine(*three, *two, box);
    LightingRuntime::LightList::CopyRectangleLights(*three, *two);
    LightingRuntime::LightList::CopyDirectionalLights(*three, *two);
    LightingRuntime::LightList::CullPointLightsFine(*three, *two, box);
    LightingRuntime::LightList::CullSpotLightsFine(*three, *two, box);
    return three->total;
}

// The glm form of the same tests, over the same records read as glm vectors.
struct GlmBox
{
    glm::vec3 lo, hi, a, b;
};

GlmBox ToGlm(const CullBox& box)
{
    return {Vec3(*box.min), Vec3(*box.max), Vec3(*box.directionA), Vec3(*box.directionB)};
}

// Clamping the position to the box gives the nearest point of the box. For a light at (5, 0, 0)
// and a box from -2 to 2 that point is (2, 0, 0) and the squared distance 9, so a squared range of
// 9 is kept and 8 is not. Touching counts as reaching.
bool GlmSphere(const LightVector& position, float rangeSquared, const GlmBox& box)
{
    const glm::vec3 p = Vec3(position);
    const glm::vec3 offset = p - glm::clamp(p, box.lo, box.hi);
    return !(rangeSquared < glm::dot(offset, offset));
}

bool GlmOverlap(const LightVector& boundsMin, const LightVector& boundsMax, const GlmBox& box)
{
    const glm::bvec3 below = glm::lessThan(Vec3(boundsMax), box.lo);
    const glm::bvec3 above = glm::lessThan(box.hi, Vec3(boundsMin));
    // With ordered bounds, an axis cannot be both below and above. The two masks are therefore
    // equal only when both are false on all three axes, which means the boxes overlap or touch.
    return below == above;
}

bool GlmPlane(const glm::vec4& plane, const GlmBox& box)
{
    const glm::vec3 n(plane);
    // Picks the corner that lies furthest along the plane's normal; if even that one is not in
    // front, no part of the box is. For the plane (1, 0, 0, -3) and a box from -2 to 2, the corner
    // has x = 2 and the result is -1, so the box is outside.
    const glm::vec3 corner = glm::mix(box.lo, box.hi, glm::greaterThanEqual(n, glm::vec3(0.0f)));
    return glm::dot(glm::vec4(corner, 1.0f), plane) > 0.0f;
}

glm::vec4 Vec4(const LightVector& v)
{
    return glm::vec4(v.v[0], v.v[1], v.v[2], v.v[3]);
}

// Finds the largest dot product that the axis can have with a vector inside the direction range,
// taking the upper bound where the axis is positive and the lower elsewhere. For a range of -1 to
// 1 and the axis (0, 0, 1) the result is 1. The min and max make the order of a and b irrelevant.
float GlmBestAlong(const glm::vec3& axis, const GlmBox& box)
{
    const glm::vec3 best = glm::mix(glm::min(box.a, box.b), glm::max(box.a, box.b), glm::greaterThan(axis, glm::vec3(0.0f)));
    return glm::dot(best, axis);
}

// Sums and differences of the clip matrix rows give the six planes of the frustum. They need no
// normalization, because GlmPlane looks only at the sign. The chain stops at the first plane that
// has the whole box behind it.
bool GlmFrustumPlanes(const FrustumLight& light, const GlmBox& box)
{
    const glm::vec4 r0 = Vec4(light.clipRows[0]), r1 = Vec4(light.clipRows[1]);
    const glm::vec4 r2 = Vec4(light.clipRows[2]), r3 = Vec4(light.clipRows[3]);
    return GlmPlane(r3 + r2, box) && GlmPlane(r3 - r2, box) && GlmPlane(r3 + r0, box) && GlmPlane(r3 - r0, box) &&
           GlmPlane(r3 - r1, box) && GlmPlane(r3 + r1, box);
}

bool GlmPyramidPlanes(const PyramidLight& light, const GlmBox& box)
{
    for (const LightVector& plane : light.sidePlanes)
        if (!GlmPlane(Vec4(plane), box))
            return false;
    return true;
}

// Goes from cheap decisions to costly ones: apex inside the box, box out of range, bounding sphere
// clear of the cone, box behind the apex, and last the corner tests. A box that passes none of the
// accepting tests is rejected.
bool GlmSpot(const SpotLight& light, const GlmBox& box)
{
    const glm::vec3 p = Vec3(light.position), d = Vec3(light.axis);
    // Besides being a quick accept, this guarantees that no corner coincides with the apex, so the
    // corner vectors normalized further down are not zero.
    if (glm::all(glm::greaterThanEqual(p, box.lo)) && glm::all(glm::lessThanEqual(p, box.hi)))
        return true;
    const float rangeSquared = light.rangeSquared.v[0];
    const glm::vec3 offset = p - glm::clamp(p, box.lo, box.hi);
    if (rangeSquared < glm::dot(offset, offset))
        return false;
    const float cosine = light.cosOuter.v[0], negSine = light.negSinOuter.v[0];
    const float range = std::sqrt(rangeSquared);
    const glm::vec3 centre = (box.lo + box.hi) * 0.5f;
    const glm::vec3 segment = d * range;
    // Position of the point on the axis segment nearest to the box centre, as a fraction from the
    // apex (0) to the full range (1).
    const float s = glm::clamp(glm::dot(centre - p, segment) / glm::dot(segment, segment), 0.0f, 1.0f);
    const float dist = glm::length(centre - (p + s * segment));
    // Radius of the cone at that point, by the tangent of the outer angle; the minus sign undoes
    // the stored negative sine. With s = 0.5, range 10, cosine 0.8 and negSine -0.6 it is 5 * 0.6
    // / 0.8 = 3.75.
    const float radius = s * range * -negSine / cosine;
    if (radius < dist)
    {
        const glm::vec3 half = box.hi - centre;
        // Multiplying by the cosine turns the distance measured from the axis into the distance to
        // the cone's slanted side. A centre 8.75 from the axis with radius 3.75 leaves a gap of 5
        // * 0.8 = 4. A box with half extents of 2 has a squared half diagonal of 12, below 16, so
        // it cannot reach the cone.
        const float gap = (dist - radius) * cosine;
        if (glm::dot(half, half) < gap * gap)
            return false;
    }
    const glm::vec3 lo = box.lo - p, hi = box.hi - p;
    // The sum of the larger products is the greatest dot product of the axis with any point of the
    // box. If it is not positive, the whole box lies behind the apex.
    if (!(glm::dot(glm::max(d * lo, d * hi), glm::vec3(1.0f)) > 0.0f))
        return false;
    // Four corners of which no two share an edge, followed by the diagonally opposite corner of
    // each, so together the arrays cover all eight.
    const glm::vec3 corners[4] = {lo, {lo.x, hi.y, hi.z}, {hi.x, lo.y, hi.z}, {hi.x, hi.y, lo.z}};
    const glm::vec3 opposite[4] = {hi, {hi.x, lo.y, lo.z}, {lo.x, hi.y, lo.z}, {lo.x, lo.y, hi.z}};
    glm::vec3 n[4];
    for (int i = 0; i < 4; ++i)
    {
        n[i] = glm::normalize(corners[i]);
        // The angle between the axis and this corner is smaller than the outer angle, so the
        // corner's direction lies inside the cone.
        if (glm::dot(d, n[i]) > cosine)
            return true;
    }
    for (int i = 0; i < 4; ++i)
    {
        // With a unit axis, the double cross product leaves the part of n[i] at right angles to
        // it: for d = (0, 0, 1) and n[i] = (0.6, 0, 0.8) it is (0.6, 0, 0). The next test builds a
        // plane through the apex from this and the cone's angle, and accepts the light when the
        // opposite corner is on the other side of it.
        const glm::vec3 across = glm::cross(d, glm::cross(n[i], d));
        if (glm::dot(cosine * across + negSine * d, opposite[i]) < 0.0f)
            return true;
    }
    return false;
}

// Bounds and direction range are compared first because they cost far less than GlmSpot, which
// only runs for the spots left over.
bool GlmSpotFine(const SpotLight& light, const GlmBox& box)
{
    if (glm::any(glm::lessThan(Vec3(light.boundsMax), box.lo)) || glm::any(glm::lessThan(box.hi, Vec3(light.boundsMin))))
        return false;
    if (GlmBestAlong(Vec3(light.axis), box) < light.negSinOuter.v[0])
        return false;
    return GlmSpot(light, box);
}

// Index lists per kind, narrowed level by level as the runtime's lists are.
struct GlmLists
{
    std::vector<const RuntimeLight*> kinds[kLightKindCount];
};

// The caller must pass a list that holds only the given kind, because the cast from the head to
// the full record is unchecked. in and out must be different vectors, as out is cleared first.
// Clearing keeps the capacity, so a reserved out does not allocate.
template <class Light, class Keep>
void GlmNarrow(const std::vector<const RuntimeLight*>& in, std::vector<const RuntimeLight*>& out, Keep keep)
{
    out.clear();
    for (const RuntimeLight* light : in)
        if (keep(*reinterpret_cast<const Light*>(light)))
            out.push_back(light);
}

// Mirrors NarrowThreeLevels kind by kind, with levels as reusable storage. It has no rectangle
// step, and the scene creates no such lights.
uint32_t GlmNarrowThreeLevels(const GlmLists& root, GlmLists* levels, const GlmBox& box)
{
    GlmLists& one = levels[0];
    GlmNarrow<PyramidLight>(root.kinds[kLightKindPyramid], one.kinds[kLightKindPyramid], [&](const PyramidLight& l) {
        return GlmSphere(l.position, l.rangeSquared.v[0], box) && GlmPyramidPlanes(l, box);
    });
    GlmNarrow<FrustumLight>(root.kinds[kLightKindFrustum], one.kinds[kLightKindFrustum],
                            [&](const FrustumLight& l) { return GlmFrustumPlanes(l, box); });
    one.kinds[kLightKindDirectional] = root.kinds[kLightKindDirectional];
    GlmNarrow<PointLight>(root.kinds[kLightKindPoint], one.kinds[kLightKindPoint],
                          [&](const PointLight& l) { return GlmSphere(l.position, l.rangeSquared.v[0], box); });
    GlmNarrow<SpotLight>(root.kinds[kLightKindSpot], one.kinds[kLightKindSpot],
                         [&](const SpotLight& l) { return GlmSpot(l, box); });
    GlmLists& two = levels[1];
    GlmNarrow<PyramidLight>(one.kinds[kLightKindPyramid], two.kinds[kLightKindPyramid],
                            [&](const PyramidLight& l) { return GlmOverlap(l.boundsMin, l.boundsMax, box); });
    GlmNarrow<FrustumLight>(one.kinds[kLightKindFrustum], two.kinds[kLightKindFrustum],
                            [&](const FrustumLight& l) { return GlmOverlap(l.boundsMin, l.boundsMax, box); });
    // A directional light stays only if its direction has a positive dot product with some vector
    // in the box's direction range.
    GlmNarrow<DirectionalLight>(one.kinds[kLightKindDirectional], two.kinds[kLightKindDirectional],
                                [&](const DirectionalLight& l) { return GlmBestAlong(Vec3(l.direction), box) > 0.0f; });
    GlmNarrow<PointLight>(one.kinds[kLightKindPoint], two.kinds[kLightKindPoint],
                          [&](const PointLight& l) { return GlmOverlap(l.boundsMin, l.boundsMax, box); });
    GlmNarrow<SpotLight>(one.kinds[kLightKindSpot], two.kinds[kLightKindSpot], [&](const SpotLight& l) {
        return GlmOverlap(l.boundsMin, l.boundsMax, box) && !(GlmBestAlong(Vec3(l.axis), box) < l.negSinOuter.v[0]);
    });
    GlmLists& three = levels[2];
    GlmNarrow<PyramidLight>(two.kinds[kLightKindPyramid], three.kinds[kLightKindPyramid], [&](const PyramidLight& l) {
        return !(GlmBestAlong(Vec3(l.axis), box) < l.negSines.v[3]) &&
               GlmSphere(l.position, l.rangeSquared.v[0], box) && GlmPyramidPlanes(l, box);
    });
    GlmNarrow<FrustumLight>(two.kinds[kLightKindFrustum], three.kinds[kLightKindFrustum], [&](const FrustumLight& l) {
        return GlmOverlap(l.boundsMin, l.boundsMax, box) && !(GlmBestAlong(Vec3(l.axis), box) < l.negSines.v[3]) &&
               GlmFrustumPlanes(l, box);
    });
    three.kinds[kLightKindDirectional] = two.kinds[kLightKindDirectional];
    GlmNarrow<PointLight>(two.kinds[kLightKindPoint], three.kinds[kLightKindPoint], [&](const PointLight& l) {
        return GlmOverlap(l.boundsMin, l.boundsMax, box) && GlmSphere(l.position, l.rangeSquared.v[0], box);
    });
    GlmNarrow<SpotLight>(two.kinds[kLightKindSpot], three.kinds[kLightKindSpot],
                         [&](const SpotLight& l) { return GlmSpotFine(l, box); });
    uint32_t total = 0;
    for (const auto& kind : three.kinds)
        total += uint32_t(kind.size());
    return total;
}

void BM_LightListThreeLevels(benchmark::State& state)
{
    BenchScene& scene = Scene();
    for (auto _ : state)
    {
        // Adds up the survivors over all 4,096 boxes, so the counter describes a whole pass and
        // not a single box.
        uint32_t kept = 0;
        for (int b = 0; b < 4096; ++b)
            kept += NarrowThreeLevels(scene, b);
        benchmark::DoNotOptimize(kept);
        state.counters["kept"] = double(kept);
    }
    state.SetItemsProcessed(int64_t(state.iterations()) * 4096);
}
BENCHMARK(BM_LightListThreeLevels);

void BM_GlmThreeLevelsPeer(benchmark::State& state)
{
    BenchScene& scene = Scene();
    GlmLists root;
    for (const RuntimeLight* light : scene.records)
        root.kinds[light->kind].push_back(light);
    GlmLists levels[3];
    for (GlmLists& level : levels)
        for (auto& kind : level.kinds)
            kind.reserve(scene.records.size());
    std::vector<GlmBox> boxes;
    // The boxes are converted ahead of the loop, which leaves only the tests themselves in the
    // measured time.
    for (int b = 0; b < 4096; ++b)
        boxes.push_back(ToGlm(scene.Box(b)));
    for (auto _ : state)
    {
        uint32_t kept = 0;
        for (const GlmBox& box : boxes)
            kept += GlmNarrowThreeLevels(root, levels, box);
        benchmark::DoNotOptimize(kept);
        state.counters["kept"] = double(kept);
    }
    state.SetItemsProcessed(int64_t(state.iterations()) * 4096);
}
BENCHMARK(BM_GlmThreeLevelsPeer);

struct SpotScene
{
    std::vector<SpotLight> spots;
    std::vector<const RuntimeLight*> records;
    std::vector<LightVector> rootBlock, childBlock;
    // A box from -2 to 2 with the full direction range of -1 to 1. The best dot product with a
    // unit axis is then at least 1, so the direction test of GlmSpotFine does not thin out the
    // spots.
    LightVector box[4] = {{{-2, -2, -2, 0}}, {{2, 2, 2, 0}}, {{-1, -1, -1, 0}}, {{1, 1, 1, 0}}};

    SpotScene()
    {
        std::mt19937 random(5);
        std::uniform_real_distribution<float> coordinate(-15.0f, 15.0f), unit(-1.0f, 1.0f);
        // Sized once before the loop because records stores the address of each element's head.
        spots.resize(10000);
        for (SpotLight& spot : spots)
        {
            SpotLightDescriptor d{};
            d.position = {{coordinate(random), coordinate(random), coordinate(random), 0}};
            glm::vec3 axis;
            do
                axis = glm::vec3(unit(random), unit(random), unit(random));
            while (glm::length(axis) < 0.2f);
            axis = glm::normalize(axis);
            d.axis = {{axis.x, axis.y, axis.z, 0}};
            // Ranges lie between 5 and 15 and outer angles between 0.4 and 1.2; the inner angle
            // keeps the zero from the initializer.
            d.range = 10.0f + 5.0f * unit(random);
            d.outerAngle = 0.8f + 0.4f * unit(random);
            d.falloff = kBenchFalloff;
            SpotLight::Build(&spot, d, DefaultLightVisibility());
            records.push_back(&spot.head);
        }
        const size_t words = (LightingRuntime::LightList::BlockSize(uint32_t(records.size())) + 15) / 16;
        rootBlock.resize(words);
        childBlock.resize(words);
        std::vector<int32_t> states(records.size(), 0);
        LightingRuntime::LightList::BuildRoot(rootBlock.data(), records.data(), uint32_t(records.size()), states.data());
    }
};

SpotScene& Spots()
{
    static SpotScene scene;
    return scene;
}

void BM_CullSpotLightsFine(benchmark::State& state)
{
    SpotScene& scene = Spots();
    const CullBox box{&scene.box[0], &scene.box[1], &scene.box[2], &scene.box[3]};
    const LightingRuntime::LightList& root = *reinterpret_cast<const LightingRuntime::LightList*>(scene.rootBlock.data());
    for (auto _ : state)
    {
        // The child is prepared anew on each pass, so the cull starts from an empty result, and
        // this cost is part of the measurement.
        LightingRuntime::LightList* child = LightingRuntime::LightList::PrepareChild(scene.childBlock.data(), root);
        LightingRuntime::LightList::CullSpotLightsFine(*child, root, box);
        benchmark::DoNotOptimize(child->total);
        state.counters["kept"] = double(child->total);
    }
    state.SetItemsProcessed(int64_t(state.iterations()) * 10000);
}
BENCHMARK(BM_CullSpotLightsFine);

void BM_GlmSpotFinePeer(benchmark::State& state)
{
    SpotScene& scene = Spots();
    const GlmBox box = ToGlm(CullBox{&scene.box[0], &scene.box[1], &scene.box[2], &scene.box[3]});
    std::vector<const RuntimeLight*> kept;
    // Room for all 10,000 spots, so that no growth falls into the timed loop.
    kept.reserve(scene.records.size());
    for (auto _ : state)
    {
        GlmNarrow<SpotLight>(scene.records, kept, [&](const SpotLight& l) { return GlmSpotFine(l, box); });
        benchmark::DoNotOptimize(kept.data());
        state.counters["kept"] = double(kept.size());
    }
    state.SetItemsProcessed(int64_t(state.iterations()) * 10000);
}
BENCHMARK(BM_GlmSpotFinePeer);

// Here records points at the heads of descriptors, not of built lights, so the vectors of
// descriptors are given their final size first. Points and spots alternate in the list, 500 of
// each.
struct BuildScene
{
    std::vector<PointLightDescriptor> points;
    std::vector<SpotLightDescriptor> spots;
    std::vector<const RuntimeLight*> records;
    std::vector<const void*> visibility;
    std::vector<LightVector> listBlock;
    std::vector<LightVector> output;

    BuildScene()
    {
        points.resize(500);
        spots.resize(500);
        for (size_t i = 0; i < 500; ++i)
        {
            // No Build call fills the descriptors, so the kind that identifies each one in the
            // list is set by hand.
            points[i].head.kind = kLightKindPoint;
            points[i].position = {{float(i), 1, 2, 0}};
            points[i].range = 5.0f;
            points[i].falloff = kBenchFalloff;
            spots[i].head.kind = kLightKindSpot;
            spots[i].position = {{float(i), 1, 2, 0}};
            spots[i].axis = {{0, 0, 1, 0}};
            spots[i].range = 5.0f;
            spots[i].outerAngle = 0.8f;
            spots[i].innerAngle = 0.4f;
            spots[i].falloff = kBenchFalloff;
            records.push_back(&points[i].head);
            records.push_back(&spots[i].head);
        }
        visibility.assign(records.size(), nullptr);
        listBlock.resize((LightingRuntime::LightList::BlockSize(uint32_t(records.size())) + 15) / 16);
        // Room for 500 point records and 500 spot records, counted in LightVector units.
        output.resize((500 * (sizeof(PointLight) + sizeof(SpotLight))) / sizeof(LightVector));
    }
};

void BM_BuildPointAndSpotLights(benchmark::State& state)
{
    // Static because the library may call this function several times while it settles on an
    // iteration count; the scene is then built only once.
    static BuildScene scene;
    std::vector<int32_t> states(scene.records.size(), 0);
    for (auto _ : state)
    {
        // The root list is rebuilt on each pass, so the time covers sorting the descriptors into
        // the list as well as building the records.
        LightingRuntime::LightList* list =
            LightingRuntime::LightList::BuildRoot(scene.listBlock.data(), scene.records.data(), uint32_t(scene.records.size()), states.data());
        benchmark::DoNotOptimize(
            BuildPointAndSpotLights(*list, reinterpret_cast<unsigned char*>(scene.output.data()), scene.visibility.data()));
    }
    state.SetItemsProcessed(int64_t(state.iterations()) * 1000);
}
BENCHMARK(BM_BuildPointAndSpotLights);

void BM_MemcpyRecordsFloor(benchmark::State& state)
{
    static BuildScene scene;
    std::vector<LightVector> source(scene.output.size());
    for (auto _ : state)
    {
        // Copies as many bytes as the output buffer for the built records holds, which gives a
        // floor for the cost of writing them.
        std::memcpy(scene.output.data(), source.data(), source.size() * sizeof(LightVector));
        benchmark::DoNotOptimize(scene.output.data());
    }
    state.SetItemsProcessed(int64_t(state.iterations()) * 1000);
}
BENCHMARK(BM_MemcpyRecordsFloor);

} // namespace
