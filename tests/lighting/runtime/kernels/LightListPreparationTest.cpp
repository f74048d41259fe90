/*
 * Checks the step that turns light descriptions into working copies laid back to back and grouped
 * by kind, then the hash folded over the result. AddOneOfEach fills a LightSet with one light of
 * each of six kinds, PreparedList runs the preparation and exposes the copies, their end and the
 * list that points into them, and HashOf folds such a list into one word. The expected layout and
 * hash are rebuilt by hand, so the order of kinds, the byte offsets and the number of hashed words
 * are all pinned here.
 */
#include "../../LightSceneFixtures.h"
#include "lighting/runtime/base/LightingByteOrder.h"
#include "lighting/runtime/kernels/LightListPreparation.h"

#include <gtest/gtest.h>

#include <cstring>

namespace light_preparation_test
{

using namespace light_scene_fixtures;

// One light of every kind, deliberately not in kind order.
void AddOneOfEach(LightSet& set)
{
    set.Spot(V(0, 0, 0), V(0, 0, 1), 5, 1);
    set.Point(V(1, 0, 0), 5);
    set.Directional(V(0, 0, -1), V(0.5f, 0.5f, 0.5f, 1)).head.flags = 0x21;
    set.Rectangle(V(0, 0, 2), V(1, 0, 0), V(0, 1, 0), V(0, 0, -1), 1, 1);
    set.Frustum(V(0, 0, 0), V(0, 0, 1), V(1, 0, 0), V(0, 1, 0), 1, 1, 5);
    set.Pyramid(V(0, 0, 0), V(0, 0, 1), V(1, 0, 0), V(0, 1, 0), 1, 1, 5);
}

TEST(LightListPreparationTest, SizesPerKind)
{
    // An empty set still needs 16 bytes. The same 16 appear as the last term of the full sum
    // below, on top of the copies themselves.
    EXPECT_EQ(LightCopyAreaSize(nullptr, 0), 16u);
    LightSet set;
    AddOneOfEach(set);
    EXPECT_EQ(LightCopyAreaSize(reinterpret_cast<const void* const*>(set.handles.data()), set.count()),
              1024u + 416 + 80 + 128 + 512 + 1120 + 16);
    const uint32_t expected[] = {96, 64, 64, 112, 128, 144, 0, 0};
    for (uint32_t kind = 0; kind < 8; ++kind)
    {
        // The last round swaps 7 for an all-ones kind, so both a value just past the known kinds
        // and the largest possible one must give size 0.
        const uint32_t word[4] = {kind == 7 ? 0xFFFFFFFFu : kind, 0, 0, 0};
        EXPECT_EQ(LightDescriptionSize(word), expected[kind]) << kind;
    }
}

TEST(LightListPreparationTest, CopiesLieBackToBackInPreparationOrderWithTheirMasks)
{
    LightSet set;
    AddOneOfEach(set);
    // The copy is expected to hold this array's address, so the array has to outlive the prepared
    // list.
    const uint8_t ownBits[16] = {0x0F};
    // The directional light (source 2) has bits of its own; every other entry
    // is missing and takes the shared mask.
    PreparedList prepared(set, {nullptr, nullptr, ownBits, nullptr, nullptr, nullptr});
    const uint32_t order[] = {kLightKindPyramid, kLightKindFrustum, kLightKindRectangle, kLightKindDirectional,
                              kLightKindPoint, kLightKindSpot};
    const unsigned char* at = prepared.copies;
    for (uint32_t kind : order)
    {
        ASSERT_EQ(prepared.list->kinds[kind].count, 1u);
        EXPECT_EQ(reinterpret_cast<const unsigned char*>(prepared.list->kinds[kind].records[0]), at) << kind;
        EXPECT_EQ(prepared.list->kinds[kind].records[0]->kind, kind);
        // Stepping by the copy size of each kind means any gap, overlap or change of order makes
        // the next address comparison fail.
        at += LightWorkingCopySize(kind);
    }
    EXPECT_EQ(prepared.end, at);
    EXPECT_EQ(size_t(prepared.end - prepared.copies), size_t(1024 + 416 + 80 + 128 + 512 + 1120));

    const auto& point = reinterpret_cast<const PointLight&>(*prepared.list->kinds[kLightKindPoint].records[0]);
    EXPECT_EQ(point.visibility.data, DefaultLightVisibility());
    EXPECT_EQ(point.visibility.mask, 0u);

    // The directional copy's 80 bytes.
    const unsigned char* d = reinterpret_cast<const unsigned char*>(prepared.list->kinds[kLightKindDirectional].records[0]);
    uint32_t word;
    // Reading through memcpy at fixed offsets pins the byte layout itself, independent of the
    // field names, and avoids alignment and aliasing trouble.
    std::memcpy(&word, d, 4);
    EXPECT_EQ(word, 2u);
    EXPECT_EQ(d[4], 0x21);
    std::memcpy(&word, d + 8, 4);
    EXPECT_EQ(word, 0u);
    std::memcpy(&word, d + 12, 4);
    EXPECT_EQ(word, 0u);
    float v[8];
    // Eight floats cover two vectors: v[0] to v[3] are the direction, so v[2] is its z of -1, and
    // v[4] to v[7] are the colour.
    std::memcpy(v, d + 16, 32);
    EXPECT_EQ(v[2], -1.0f);
    EXPECT_EQ(v[4], 0.5f);
    const void* mask;
    std::memcpy(&mask, d + 48, sizeof(mask));
    EXPECT_EQ(mask, ownBits);
    std::memcpy(&word, d + 56, 4);
    EXPECT_EQ(word, 0u);  // the description word: bit mode
    std::memcpy(&word, d + 64, 4);
    EXPECT_EQ(word, 0xFFFFFFFFu);

    LightSet empty;
    PreparedList none(empty);
    EXPECT_EQ(none.end, none.copies);
}

uint32_t HashOf(const PreparedList& prepared, uint32_t a, uint32_t b)
{
    // The hash starts from all ones, so a list without lights returns exactly that value.
    LightListHashState state{0xFFFFFFFFu, a, b};
    HashLightList(*prepared.list, state);
    return state.hash;
}

TEST(LightListPreparationTest, TheHashFoldsKindsInPreparationOrder)
{
    LightSet empty;
    EXPECT_EQ(HashOf(PreparedList(empty), 24, 8), 0xFFFFFFFFu);

    LightSet set;
    AddOneOfEach(set);
    PreparedList prepared(set);
    const LightingRuntime::LightList& list = *prepared.list;
    auto copy = [&](uint32_t kind) { return list.kinds[kind].records[0]; };
    uint32_t expected = 0xFFFFFFFFu;
    PyramidLight::Hash(*reinterpret_cast<const PyramidLight*>(copy(kLightKindPyramid)), expected, 8);
    FrustumLight::Hash(*reinterpret_cast<const FrustumLight*>(copy(kLightKindFrustum)), expected, 8);
    RectangleLight::Hash(*reinterpret_cast<const RectangleLight*>(copy(kLightKindRectangle)), expected, 8);
    const auto& directional = *reinterpret_cast<const DirectionalLight*>(copy(kLightKindDirectional));
    expected = HashWords(reinterpret_cast<const uint32_t*>(directional.direction.v), 4, expected);
    expected = HashWords(reinterpret_cast<const uint32_t*>(directional.colour.v), 4, expected);
    const auto* point = reinterpret_cast<const unsigned char*>(copy(kLightKindPoint));
    // Only selected parts of a point copy count: four words at each of these offsets, which skips
    // bytes 48 to 79, then 72 words from byte 112 up to byte 400.
    for (size_t offset : {16, 32, 80, 96})
        expected = HashWords(reinterpret_cast<const uint32_t*>(point + offset), 4, expected);
    expected = HashWords(reinterpret_cast<const uint32_t*>(point + 112), 72, expected);
    SpotLight::Hash(*reinterpret_cast<const SpotLight*>(copy(kLightKindSpot)), expected, 8);
    EXPECT_EQ(HashOf(prepared, 24, 8), expected);
}

TEST(LightListPreparationTest, DirectionalMaskWordsFollowTheOwnMaskFlag)
{
    uint8_t bits[16] = {1, 2, 3, 4, 5, 6, 7, 8};
    LightSet set;
    set.Directional(V(0, 0, -1));
    const uint32_t shared = HashOf(PreparedList(set), 24, 8);
    LightSet same;
    same.Directional(V(0, 0, -1));
    PreparedList sharedList(same);
    // The shared mask adds nothing beyond the two vectors.
    const auto& copy = *reinterpret_cast<const DirectionalLight*>(sharedList.list->kinds[kLightKindDirectional].records[0]);
    uint32_t vectorsOnly = HashWords(reinterpret_cast<const uint32_t*>(copy.direction.v), 4, 0xFFFFFFFFu);
    vectorsOnly = HashWords(reinterpret_cast<const uint32_t*>(copy.colour.v), 4, vectorsOnly);
    EXPECT_EQ(shared, vectorsOnly);
    // An own mask in bit mode: ((b AND a) + 3) / 4 words, here two, of its data.
    const uint32_t own = HashOf(PreparedList(set, {bits}), 24, 8);
    EXPECT_NE(own, shared);
    // With a = 24 and b = 8, 24 AND 8 is 8 and (8 + 3) / 4 is 2 words, so bytes 0 to 7 are hashed.
    // Byte 7 is the last one that matters.
    bits[7] ^= 1;
    EXPECT_NE(HashOf(PreparedList(set, {bits}), 24, 8), own);
    bits[7] ^= 1;
    // Byte 8 belongs to the third word, beyond the hashed two, so changing it must leave the hash
    // alone.
    bits[8] ^= 1;
    EXPECT_EQ(HashOf(PreparedList(set, {bits}), 24, 8), own);
}

} // namespace light_preparation_test
