/*
 * Exercises the per-kind light lists: building a root from an array of lights, narrowing it
 * against a box of positions and directions, and replacing its entries with built records. The
 * Make helpers produce light records, ListBlock provides memory, and BuildRoot or PrepareChild
 * must set up a list before a cull or copy writes to it. ExpectNarrowing runs each narrowing both
 * into a child and in place, and compares counts, order and source indices. The last test throws
 * random spot lights at the culls and uses a sampled grid as an independent check that a rejected
 * light cannot reach the box.
 */
#include "lighting/runtime/kernels/LightClipMatrix.h"
#include "lighting/runtime/kernels/LightList.h"
#include "lighting/runtime/kernels/LightRecordBuilders.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <random>
#include <vector>

namespace
{

// A falloff of constant 1, shared by the descriptors below. It has static storage, so the pointer
// they carry stays valid for the whole run.
const float kFlatSamples[16] = {1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1};

// A list block with room for its arrays.
struct ListBlock
{
    // Rounds the byte size up to whole 16-byte vectors: 100 bytes would give 115 / 16 = 7 vectors,
    // or 112 bytes. Using LightVector as the element also gives the block that type's alignment.
    explicit ListBlock(uint32_t capacity) : words((LightingRuntime::LightList::BlockSize(capacity) + 15) / 16) {}
    // This is a plain view of the storage. Its fields mean nothing until BuildRoot or PrepareChild
    // has filled them, and the pointer lives no longer than the block.
    LightingRuntime::LightList* list() { return reinterpret_cast<LightingRuntime::LightList*>(words.data()); }
    std::vector<LightVector> words;
};

PointLight MakePoint(float x, float y, float z, float range, uint8_t flags = 0)
{
    PointLightDescriptor d{};
    d.head.flags = flags;
    d.position = {{x, y, z, 0}};
    d.colour = {{1, 1, 1, 1}};
    d.range = range;
    d.falloff = kFlatSamples;
    PointLight light;
    PointLight::Build(&light, d, DefaultLightVisibility());
    return light;
}

SpotLight MakeSpot(const LightVector& position, const LightVector& axis, float range, float outerAngle,
                   uint8_t flags = 0)
{
    SpotLightDescriptor d{};
    d.head.flags = flags;
    d.position = position;
    d.axis = axis;
    d.colour = {{1, 1, 1, 1}};
    d.range = range;
    d.outerAngle = outerAngle;
    // Half the outer angle keeps the inner cone inside the outer one for every positive angle the
    // tests pass.
    d.innerAngle = outerAngle * 0.5f;
    d.falloff = kFlatSamples;
    SpotLight light;
    SpotLight::Build(&light, d, DefaultLightVisibility());
    return light;
}

DirectionalLight MakeDirectional(float x, float y, float z)
{
    // Filled by hand with no Build call: everything except kind and direction stays zero, which is
    // enough for the directional cull and copy tested below.
    DirectionalLight light{};
    light.head.kind = kLightKindDirectional;
    light.direction = {{x, y, z, 0}};
    return light;
}

TEST(LightListTest, TheRootKeepsEnabledLightsPerKindInSourceOrder)
{
    // Each light carries a different flag bit, so the combined value in the root shows exactly
    // which lights contributed.
    PointLight a = MakePoint(0, 0, 0, 1, 0x1), c = MakePoint(5, 0, 0, 1, 0x4);
    SpotLight b = MakeSpot({{0, 0, 0, 0}}, {{0, 0, 1, 0}}, 1, 1, 0x2);
    const RuntimeLight* records[3] = {&a.head, &b.head, &c.head};
    // A non-zero state leaves a light out. Light b is dropped, so the total is 2 while the
    // capacity stays at the 3 inputs.
    const int32_t states[3] = {0, 1, 0};
    ListBlock block(3);
    LightingRuntime::LightList* root = LightingRuntime::LightList::BuildRoot(block.list(), records, 3, states);
    EXPECT_EQ(root->total, 2u);
    EXPECT_EQ(root->capacity, 3u);
    EXPECT_EQ(root->kinds[kLightKindSpot].count, 0u);
    ASSERT_EQ(root->kinds[kLightKindPoint].count, 2u);
    EXPECT_EQ(root->kinds[kLightKindPoint].records[0], &a.head);
    EXPECT_EQ(root->kinds[kLightKindPoint].records[1], &c.head);
    // Sources are indices into the caller's array, not positions in the list: c is the second
    // point light kept but still reports 2.
    EXPECT_EQ(root->kinds[kLightKindPoint].sources[0], 0u);
    EXPECT_EQ(root->kinds[kLightKindPoint].sources[1], 2u);
    EXPECT_EQ(root->positionalEmpty, 0);
    // The flags of the kept lights are ORed together: 0x1 | 0x4 = 0x5. The 0x2 of the disabled
    // spot light must not appear.
    EXPECT_EQ(root->changed, 0x5);
    // The arrays follow the header; the source area starts n slots after the first record array.
    EXPECT_EQ(static_cast<void*>(root->kinds[kLightKindSpot].records), static_cast<void*>(root + 1));
    // The offset is 3, the number of inputs, although only two lights were kept. The spot list is
    // empty, yet its pointers are still set to the start of both areas.
    EXPECT_EQ(static_cast<void*>(root->kinds[kLightKindSpot].sources),
              static_cast<void*>(reinterpret_cast<const RuntimeLight**>(root + 1) + 3));
    // Each light costs one record pointer and one 4-byte source index. With 8-byte pointers, three
    // lights add 3 * 12 = 36 bytes to the header.
    EXPECT_EQ(LightingRuntime::LightList::BlockSize(3), sizeof(LightingRuntime::LightList) + 3 * (sizeof(void*) + 4));
}

// Runs one narrowing into a fresh child and in place; both must agree.
template <class Narrow>
void ExpectNarrowing(const std::vector<const RuntimeLight*>& lights, Narrow narrow, uint32_t kind,
                     const std::vector<uint32_t>& keptSources, const char* name)
{
    SCOPED_TRACE(name);
    const uint32_t n = uint32_t(lights.size());
    // All states are zero, so every light enters the root and the indices in keptSources can refer
    // directly to the input array.
    std::vector<int32_t> states(n, 0);
    // Three separate blocks are needed: the root must stay untouched, because it is both the
    // parent of the child and the reference for the totals compared below.
    ListBlock rootBlock(n), childBlock(n), inPlaceBlock(n);
    LightingRuntime::LightList* root = LightingRuntime::LightList::BuildRoot(rootBlock.list(), lights.data(), n, states.data());
    LightingRuntime::LightList* child = LightingRuntime::LightList::PrepareChild(childBlock.list(), *root);
    narrow(*child, *root);
    LightingRuntime::LightList* inPlace = LightingRuntime::LightList::BuildRoot(inPlaceBlock.list(), lights.data(), n, states.data());
    // Passing the same list as output and input requires a narrowing to read an entry before its
    // slot is overwritten, and to take the old count before storing the new one.
    narrow(*inPlace, *inPlace);
    for (LightingRuntime::LightList* list : {child, inPlace})
    {
        ASSERT_EQ(list->kinds[kind].count, uint32_t(keptSources.size()));
        // The total must fall by exactly the number of lights dropped from this kind. With four
        // point lights and three kept, it goes from 4 to 4 - (4 - 3) = 3.
        EXPECT_EQ(list->total, root->total - (root->kinds[kind].count - uint32_t(keptSources.size())));
        for (size_t i = 0; i < keptSources.size(); ++i)
        {
            EXPECT_EQ(list->kinds[kind].sources[i], keptSources[i]);
            EXPECT_EQ(list->kinds[kind].records[i], lights[keptSources[i]]);
        }
    }
    // A positional light that is kept clears the child's flag, while directional lights leave it
    // at 1. The in-place list is not checked here, because it still carries the value BuildRoot
    // gave it.
    if (kind == kLightKindDirectional)
        EXPECT_EQ(child->positionalEmpty, 1);
    else
        EXPECT_EQ(child->positionalEmpty, keptSources.empty() ? 1 : 0);
}

const LightVector kBoxMin{{0, 0, 0, 0}}, kBoxMax{{1, 1, 1, 0}};
// These bounds contain every unit direction, so a light rejected with them is rejected because of
// its position, not because of the sample directions.
const LightVector kAllDirectionsLow{{-1, -1, -1, 0}}, kAllDirectionsHigh{{1, 1, 1, 0}};

TEST(LightListTest, PointNarrowingKeepsTouchingLightsAndOrder)
{
    // Kept, rejected, sphere touching the face (distance 1, range 1), kept.
    PointLight kept = MakePoint(0.5f, 0.5f, 0.5f, 0.1f), far = MakePoint(5, 5, 5, 1);
    // The corner light lies 0.5 outside the box on each axis, so its distance to (1, 1, 1) is
    // about 0.87, less than its range of 1. The touching light shows that a distance equal to the
    // range still counts as reaching the box.
    PointLight touching = MakePoint(2, 0.5f, 0.5f, 1), corner = MakePoint(1.5f, 1.5f, 1.5f, 1);
    const std::vector<const RuntimeLight*> lights = {&kept.head, &far.head, &touching.head, &corner.head};
    const CullBox box{&kBoxMin, &kBoxMax, &kAllDirectionsLow, &kAllDirectionsHigh};
    ExpectNarrowing(lights, [&](LightingRuntime::LightList& c, const LightingRuntime::LightList& p) { LightingRuntime::LightList::CullPointLightsCoarse(c, p, box); },
                    kLightKindPoint, {0, 2, 3}, "coarse");
    ExpectNarrowing(lights, [&](LightingRuntime::LightList& c, const LightingRuntime::LightList& p) { LightingRuntime::LightList::CullPointLightsByBox(c, p, box); },
                    kLightKindPoint, {0, 2, 3}, "by box");
    ExpectNarrowing(lights, [&](LightingRuntime::LightList& c, const LightingRuntime::LightList& p) { LightingRuntime::LightList::CullPointLightsFine(c, p, box); },
                    kLightKindPoint, {0, 2, 3}, "fine");
    // The corner light's box overlaps but its sphere stays out of reach.
    PointLight diagonal = MakePoint(1.8f, 1.8f, 1.8f, 1);
    // The light's own box starts at 1.8 - 1 = 0.8 on each axis and so overlaps the unit box, but
    // the nearest corner is 0.8 * sqrt(3), about 1.39, away. The fine cull must therefore drop it.
    ExpectNarrowing({&diagonal.head}, [&](LightingRuntime::LightList& c, const LightingRuntime::LightList& p) { LightingRuntime::LightList::CullPointLightsFine(c, p, box); },
                    kLightKindPoint, {}, "fine sphere");
    // The same light survives here, since this cull compares boxes alone. It is a looser test, and
    // its result may include lights that the fine one removes.
    ExpectNarrowing({&diagonal.head}, [&](LightingRuntime::LightList& c, const LightingRuntime::LightList& p) { LightingRuntime::LightList::CullPointLightsByBox(c, p, box); },
                    kLightKindPoint, {0}, "by box only");
}

TEST(LightListTest, DirectionalLightsFaceTheDirectionBoundsAndCopiesKeepAll)
{
    // Against directions whose x is 0 and whose y runs from -1 to -0.5, the dot product is at best
    // -0.5 for up, 0 for side and 1 for down. Only down is kept, so a best value of exactly 0 is
    // not enough.
    DirectionalLight up = MakeDirectional(0, 1, 0), side = MakeDirectional(1, 0, 0), down = MakeDirectional(0, -1, 0);
    // Sample directions with y in [-1, -0.5] (in either order per component), x 0.
    const LightVector a{{0, -0.5f, 0, 0}}, b{{0, -1, 0, 0}};
    const CullBox box{&kBoxMin, &kBoxMax, &a, &b};
    // The first box has the larger y in its low slot and this one has the smaller. Both must give
    // the same result, so callers need not sort the direction bounds.
    const CullBox swapped{&kBoxMin, &kBoxMax, &b, &a};
    const std::vector<const RuntimeLight*> lights = {&up.head, &side.head, &down.head};
    ExpectNarrowing(lights, [&](LightingRuntime::LightList& c, const LightingRuntime::LightList& p) { LightingRuntime::LightList::CullDirectionalLights(c, p, box); },
                    kLightKindDirectional, {2}, "facing");
    ExpectNarrowing(lights,
                    [&](LightingRuntime::LightList& c, const LightingRuntime::LightList& p) { LightingRuntime::LightList::CullDirectionalLights(c, p, swapped); },
                    kLightKindDirectional, {2}, "facing swapped");
    // The copy takes no box and tests nothing, so it also keeps the two lights that the facing
    // test drops.
    ExpectNarrowing(lights, [&](LightingRuntime::LightList& c, const LightingRuntime::LightList& p) { LightingRuntime::LightList::CopyDirectionalLights(c, p); },
                    kLightKindDirectional, {0, 1, 2}, "copy");
    // A zeroed descriptor will do, because copying never looks at the geometry. The run also shows
    // that a rectangle light counts as positional: once kept, it clears the child's flag.
    RectangleLightDescriptor r{};
    RectangleLight rectangle;
    RectangleLight::Build(&rectangle, r, DefaultLightVisibility());
    ExpectNarrowing({&rectangle.head}, [&](LightingRuntime::LightList& c, const LightingRuntime::LightList& p) { LightingRuntime::LightList::CopyRectangleLights(c, p); },
                    kLightKindRectangle, {0}, "rectangle copy");
}

FrustumLight MakeFrustum(const LightVector& position, const LightVector& u, const LightVector& axis,
                         const LightVector& v, float range)
{
    // The parameters arrive as u, axis, v, while the descriptor names both sides before the axis.
    // Callers pass x, y, z, which makes y the direction the light points in.
    FrustumLightDescriptor d{};
    d.position = position;
    d.sideU = u;
    d.sideV = v;
    d.axis = axis;
    d.angleA = d.angleB = 0.6f;
    d.range = range;
    d.nearDistance = 0.1f;
    d.falloff = kFlatSamples;
    FrustumLight light;
    FrustumLight::Build(&light, d, DefaultLightVisibility());
    return light;
}

PyramidLight MakePyramid(const LightVector& position, const LightVector& u, const LightVector& axis,
                         const LightVector& v, float range)
{
    PyramidLightDescriptor d{};
    d.position = position;
    d.sideU = u;
    d.sideV = v;
    d.axis = axis;
    d.outerAngleA = d.outerAngleB = 0.6f;
    // The inner angles are half the outer ones, so the inner pyramid stays within the outer.
    // MakePyramid otherwise takes its arguments in the same order as MakeFrustum.
    d.innerAngleA = d.innerAngleB = 0.3f;
    d.range = range;
    d.nearDistance = 0.1f;
    d.falloff = kFlatSamples;
    PyramidLight light;
    PyramidLight::Build(&light, d, DefaultLightVisibility());
    return light;
}

TEST(LightListTest, FrustumAndPyramidNarrowingUseTheirPlanesBoundsAndCones)
{
    const LightVector x{{1, 0, 0, 0}}, y{{0, 1, 0, 0}}, z{{0, 0, 1, 0}};
    const LightVector minusY{{0, -1, 0, 0}};
    // Pointing at the box from below; pointing away; beside the box, pointing past it.
    FrustumLight at = MakeFrustum({{0.5f, -3, 0.5f, 0}}, x, y, z, 10);
    FrustumLight away = MakeFrustum({{0.5f, -3, 0.5f, 0}}, x, minusY, z, 10);
    // The box is at least 5 to the side and at most 4 ahead. Even with 0.6 taken as the
    // half-angle, the light spreads only 4 * tan(0.6), about 2.7, at that distance, so it passes
    // by.
    FrustumLight past = MakeFrustum({{6, -3, 0.5f, 0}}, x, y, z, 10);
    const LightVector down{{0, -0.5f, 0, 0}}, downMore{{0, -1, 0, 0}};
    const CullBox box{&kBoxMin, &kBoxMax, &kAllDirectionsLow, &kAllDirectionsHigh};
    // Sample directions within 60 degrees of -y: beyond 90 degrees plus the
    // half-angle from a light travelling along +y.
    const CullBox facingAway{&kBoxMin, &kBoxMax, &down, &downMore};
    const std::vector<const RuntimeLight*> frusta = {&at.head, &away.head, &past.head};
    ExpectNarrowing(frusta, [&](LightingRuntime::LightList& c, const LightingRuntime::LightList& p) { LightingRuntime::LightList::CullFrustumLightsCoarse(c, p, box); },
                    kLightKindFrustum, {0}, "frustum coarse");
    ExpectNarrowing(frusta, [&](LightingRuntime::LightList& c, const LightingRuntime::LightList& p) { LightingRuntime::LightList::CullFrustumLightsByBox(c, p, box); },
                    kLightKindFrustum, {0}, "frustum by box");
    ExpectNarrowing(frusta, [&](LightingRuntime::LightList& c, const LightingRuntime::LightList& p) { LightingRuntime::LightList::CullFrustumLightsFine(c, p, box); },
                    kLightKindFrustum, {0}, "frustum fine");
    // Position and range are the same as in the runs above, so the first light is now lost purely
    // because of the sample directions.
    ExpectNarrowing(frusta,
                    [&](LightingRuntime::LightList& c, const LightingRuntime::LightList& p) { LightingRuntime::LightList::CullFrustumLightsFine(c, p, facingAway); },
                    kLightKindFrustum, {}, "frustum fine, directions away");

    PyramidLight pAt = MakePyramid({{0.5f, -3, 0.5f, 0}}, x, y, z, 10);
    PyramidLight pAway = MakePyramid({{0.5f, -3, 0.5f, 0}}, x, minusY, z, 10);
    // With a range of 2 from y = -3 the light ends at y = -1, one unit short of the box. It points
    // the right way, so only its reach can reject it.
    PyramidLight pShort = MakePyramid({{0.5f, -3, 0.5f, 0}}, x, y, z, 2);
    const std::vector<const RuntimeLight*> pyramids = {&pAt.head, &pAway.head, &pShort.head};
    ExpectNarrowing(pyramids, [&](LightingRuntime::LightList& c, const LightingRuntime::LightList& p) { LightingRuntime::LightList::CullPyramidLightsCoarse(c, p, box); },
                    kLightKindPyramid, {0}, "pyramid coarse");
    ExpectNarrowing(pyramids, [&](LightingRuntime::LightList& c, const LightingRuntime::LightList& p) { LightingRuntime::LightList::CullPyramidLightsByBox(c, p, box); },
                    kLightKindPyramid, {0}, "pyramid by box");
    ExpectNarrowing(pyramids, [&](LightingRuntime::LightList& c, const LightingRuntime::LightList& p) { LightingRuntime::LightList::CullPyramidLightsFine(c, p, box); },
                    kLightKindPyramid, {0}, "pyramid fine");
    ExpectNarrowing(pyramids,
                    [&](LightingRuntime::LightList& c, const LightingRuntime::LightList& p) { LightingRuntime::LightList::CullPyramidLightsFine(c, p, facingAway); },
                    kLightKindPyramid, {}, "pyramid fine, directions away");
}

TEST(LightListTest, SpotLightsByBoxUseBoundsAndTheDirectionCone)
{
    SpotLight at = MakeSpot({{0.5f, -3, 0.5f, 0}}, {{0, 1, 0, 0}}, 10, 0.8f);
    // From x = 20 a range of 5 gets no nearer than x = 15, far from the box's last face at x = 1,
    // so the bounds alone reject this light.
    SpotLight far = MakeSpot({{20, -3, 0.5f, 0}}, {{0, 1, 0, 0}}, 5, 0.8f);
    const CullBox box{&kBoxMin, &kBoxMax, &kAllDirectionsLow, &kAllDirectionsHigh};
    const LightVector downA{{0, -0.5f, 0, 0}}, downB{{0, -1, 0, 0}};
    // The smaller y sits in the low slot here, the reverse of the frustum and pyramid test. The
    // first light passes the bounds and has to fall on the direction cone.
    const CullBox facingAway{&kBoxMin, &kBoxMax, &downB, &downA};
    const std::vector<const RuntimeLight*> spots = {&at.head, &far.head};
    ExpectNarrowing(spots, [&](LightingRuntime::LightList& c, const LightingRuntime::LightList& p) { LightingRuntime::LightList::CullSpotLightsByBox(c, p, box); },
                    kLightKindSpot, {0}, "spot by box");
    ExpectNarrowing(spots, [&](LightingRuntime::LightList& c, const LightingRuntime::LightList& p) { LightingRuntime::LightList::CullSpotLightsByBox(c, p, facingAway); },
                    kLightKindSpot, {}, "spot by box, directions away");
}

TEST(LightListTest, SpotCullsFollowTheirTestsInOrder)
{
    // All directions are allowed, so the four lights below differ in position, reach and cone
    // alone, and each one is settled by a different test.
    const CullBox box{&kBoxMin, &kBoxMax, &kAllDirectionsLow, &kAllDirectionsHigh};
    // Apex inside, pointing away: kept without a cone test.
    SpotLight inside = MakeSpot({{0.5f, 0.5f, 0.5f, 0}}, {{0, -1, 0, 0}}, 0.1f, 0.2f);
    // Range sphere exactly touching the face y = 0 from 2 below, pointing at it.
    SpotLight touching = MakeSpot({{0.5f, -2, 0.5f, 0}}, {{0, 1, 0, 0}}, 2, 0.5f);
    // Within range but the box is wholly behind the apex.
    SpotLight behind = MakeSpot({{0.5f, 3, 0.5f, 0}}, {{0, 1, 0, 0}}, 10, 1.0f);
    // In range, pointing sideways past the box: the cone misses it.
    SpotLight past = MakeSpot({{0.5f, -3, 0.5f, 0}}, {{1, 0, 0, 0}}, 10, 0.2f);
    const std::vector<const RuntimeLight*> spots = {&inside.head, &touching.head, &behind.head, &past.head};
    // The coarse and fine culls may differ on borderline lights, but they must agree on these four
    // clear cases.
    for (bool fine : {false, true})
    {
        ExpectNarrowing(spots,
                        [&](LightingRuntime::LightList& c, const LightingRuntime::LightList& p) {
                            fine ? LightingRuntime::LightList::CullSpotLightsFine(c, p, box) : LightingRuntime::LightList::CullSpotLightsCoarse(c, p, box);
                        },
                        kLightKindSpot, {0, 1}, fine ? "fine" : "coarse");
    }
}

TEST(LightListTest, AllCulledOrEmptyInputLeaveTheFlagsAlone)
{
    const CullBox box{&kBoxMin, &kBoxMax, &kAllDirectionsLow, &kAllDirectionsHigh};
    // The two spot lights carry flags of their own, so a cull that gathered flags from the lights
    // it drops would show up in the changed field.
    SpotLight far1 = MakeSpot({{50, 0, 0, 0}}, {{1, 0, 0, 0}}, 1, 0.5f, 0x10);
    SpotLight far2 = MakeSpot({{-50, 0, 0, 0}}, {{1, 0, 0, 0}}, 1, 0.5f, 0x20);
    PointLight point = MakePoint(0.5f, 0.5f, 0.5f, 1);
    const RuntimeLight* lights[3] = {&far1.head, &far2.head, &point.head};
    const int32_t states[3] = {0, 0, 0};
    ListBlock block(3);
    LightingRuntime::LightList* list = LightingRuntime::LightList::BuildRoot(block.list(), lights, 3, states);
    // Both fields are set to values BuildRoot would not leave here: the point light makes
    // positionalEmpty 0, and the spot flags give 0x30. Any write by the cull would therefore be
    // noticed.
    list->positionalEmpty = 1;
    list->changed = 0;
    LightingRuntime::LightList::CullSpotLightsCoarse(*list, *list, box);
    EXPECT_EQ(list->kinds[kLightKindSpot].count, 0u);
    // Both spot lights leave the total, 3 - 2 = 1. The point light stays counted, because a spot
    // cull touches only the spot entries.
    EXPECT_EQ(list->total, 1u);
    EXPECT_EQ(list->positionalEmpty, 1);
    EXPECT_EQ(list->changed, 0);
    // An empty input: the count is 0 and nothing else moves.
    LightingRuntime::LightList::CullSpotLightsFine(*list, *list, box);
    EXPECT_EQ(list->total, 1u);
    EXPECT_EQ(list->positionalEmpty, 1);
}

TEST(LightListTest, RecordBuildersReplaceEntriesOrReportTheSizeNeeded)
{
    PointLightDescriptor point{};
    // The descriptors themselves serve as list entries here, so each needs its kind set for
    // BuildRoot to file it under the right list.
    point.head.kind = kLightKindPoint;
    point.range = 2.0f;
    point.falloff = kFlatSamples;
    SpotLightDescriptor spot{};
    spot.head.kind = kLightKindSpot;
    spot.axis = {{0, 0, 1, 0}};
    spot.range = 3.0f;
    spot.outerAngle = 0.5f;
    spot.falloff = kFlatSamples;
    // The same point descriptor is listed twice on purpose: records are built per entry, not per
    // distinct descriptor, so two point records are expected.
    const RuntimeLight* lights[3] = {&spot.head, &point.head, &point.head};
    const int32_t states[3] = {0, 0, 0};
    int ownBits = 0;
    // Visibility is looked up by source index. Entry 0 belongs to the spot light even though its
    // record is written last, and a null entry selects the default visibility.
    const void* visibility[3] = {&ownBits, nullptr, nullptr};

    ListBlock sizing(3);
    LightingRuntime::LightList* list = LightingRuntime::LightList::BuildRoot(sizing.list(), lights, 3, states);
    // Without an area the call writes no records, and the pointer it returns is really the byte
    // count needed. It must be converted to an integer and never dereferenced.
    const uintptr_t size = reinterpret_cast<uintptr_t>(BuildPointAndSpotLights(*list, nullptr, visibility));
    EXPECT_EQ(size, 2 * sizeof(PointLight) + sizeof(SpotLight));
    // The sizing run also overwrites the entries with null, so this list no longer refers to the
    // descriptors. That is why a second root is built before the real run.
    for (const LightKindList& kind : list->kinds)
        for (uint32_t i = 0; i < kind.count; ++i)
            EXPECT_EQ(kind.records[i], nullptr);

    ListBlock building(3);
    list = LightingRuntime::LightList::BuildRoot(building.list(), lights, 3, states);
    // The division is exact only while the record sizes are multiples of a LightVector. The
    // element type also gives the area the alignment of that type.
    std::vector<LightVector> area(size / sizeof(LightVector));
    auto* start = reinterpret_cast<unsigned char*>(area.data());
    EXPECT_EQ(BuildPointAndSpotLights(*list, start, visibility), start + size);
    // Point records first, in list order, then the spot.
    const auto* firstPoint = reinterpret_cast<const PointLight*>(start);
    EXPECT_EQ(list->kinds[kLightKindPoint].records[0], &firstPoint[0].head);
    EXPECT_EQ(list->kinds[kLightKindPoint].records[1], &firstPoint[1].head);
    EXPECT_EQ(firstPoint[0].head.kind, uint32_t(kLightKindPoint));
    EXPECT_EQ(firstPoint[0].visibility.mask, 0u);
    const auto* builtSpot = reinterpret_cast<const SpotLight*>(start + 2 * sizeof(PointLight));
    EXPECT_EQ(list->kinds[kLightKindSpot].records[0], &builtSpot->head);
    EXPECT_EQ(builtSpot->head.kind, uint32_t(kLightKindSpot));
    EXPECT_EQ(builtSpot->visibility.data, &ownBits);
    // An own visibility gives a mask of all ones, whereas the point lights, which fell back to the
    // default, have 0.
    EXPECT_EQ(builtSpot->visibility.mask, 0xFFFFFFFFu);
}

// Whether any point of a dense grid over the box lies inside the cone within range.
bool SampledSpotReachesBox(const SpotLight& light, const LightVector& lo, const LightVector& hi)
{
    constexpr int kSteps = 6;
    const float cosine = light.cosOuter.v[0];
    // The inclusive bounds give 7 * 7 * 7 = 343 points, with the corners and faces of the box
    // among them. A cone thin enough to slip between samples is missed, so false does not prove
    // that the light stays clear.
    for (int i = 0; i <= kSteps; ++i)
        for (int j = 0; j <= kSteps; ++j)
            for (int k = 0; k <= kSteps; ++k)
            {
                const float q[3] = {lo.v[0] + (hi.v[0] - lo.v[0]) * float(i) / kSteps,
                                    lo.v[1] + (hi.v[1] - lo.v[1]) * float(j) / kSteps,
                                    lo.v[2] + (hi.v[2] - lo.v[2]) * float(k) / kSteps};
                const float v[3] = {q[0] - light.position.v[0], q[1] - light.position.v[1], q[2] - light.position.v[2]};
                const float lengthSquared = v[0] * v[0] + v[1] * v[1] + v[2] * v[2];
                if (lengthSquared > light.rangeSquared.v[0])
                    continue;
                const float along = v[0] * light.axis.v[0] + v[1] * light.axis.v[1] + v[2] * light.axis.v[2];
                // A small allowance: the culls use estimates refined once.
                if (along >= std::sqrt(lengthSquared) * cosine - 1e-4f)
                    return true;
            }
    return false;
}

TEST(SpotCullAgreementTest, NothingCulledCanReachTheBox)
{
    // The fixed seed makes the sequence repeatable, so the trial number printed on failure is
    // enough to find the case again.
    std::mt19937 random(23);
    std::uniform_real_distribution<float> coordinate(-6.0f, 6.0f), unit(-1.0f, 1.0f), size(0.1f, 3.0f);
    std::uniform_real_distribution<float> angle(0.1f, 2.5f), range(0.5f, 8.0f);
    int culledCoarse = 0, culledFine = 0;
    for (int trial = 0; trial < 100000; ++trial)
    {
        float axis[3];
        float length = 0;
        // Very short vectors are drawn again, which keeps the division by length below away from
        // zero and gives a usable unit axis.
        do
        {
            for (float& a : axis)
                a = unit(random);
            length = std::sqrt(axis[0] * axis[0] + axis[1] * axis[1] + axis[2] * axis[2]);
        } while (length < 0.1f);
        SpotLight light = MakeSpot({{coordinate(random), coordinate(random), coordinate(random), 0}},
                                   {{axis[0] / length, axis[1] / length, axis[2] / length, 0}}, range(random),
                                   angle(random));
        const LightVector lo{{coordinate(random) * 0.5f, coordinate(random) * 0.5f, coordinate(random) * 0.5f, 0}};
        // Every size is at least 0.1, so hi lies above lo on each axis and the box is never empty
        // or inverted.
        const LightVector hi{{lo.v[0] + size(random), lo.v[1] + size(random), lo.v[2] + size(random), 0}};
        const CullBox box{&lo, &hi, &kAllDirectionsLow, &kAllDirectionsHigh};
        const RuntimeLight* lights[1] = {&light.head};
        const int32_t states[1] = {0};
        ListBlock block(1);
        for (bool fine : {false, true})
        {
            // The root is rebuilt for each pass, because the cull works in place: a light removed
            // by the coarse pass would otherwise be absent from the fine one.
            LightingRuntime::LightList* list = LightingRuntime::LightList::BuildRoot(block.list(), lights, 1, states);
            fine ? LightingRuntime::LightList::CullSpotLightsFine(*list, *list, box) : LightingRuntime::LightList::CullSpotLightsCoarse(*list, *list, box);
            // The check goes one way. Keeping a light that misses the box merely costs work, but
            // dropping one that reaches it would lose light, so only culled lights are sampled.
            if (list->kinds[kLightKindSpot].count == 0)
            {
                (fine ? culledFine : culledCoarse) += 1;
                ASSERT_FALSE(SampledSpotReachesBox(light, lo, hi)) << trial << (fine ? " fine" : " coarse");
            }
        }
    }
    // The culls do reject lights: the check above is not vacuous.
    EXPECT_GT(culledCoarse, 10000);
    EXPECT_GT(culledFine, 10000);
}

} // namespace
