/*
 * Runs the lightmap binding of a node against small tables of texture ids and reads the result
 * back from the shader state. One packed word selects a baked pair and a realtime triple; the
 * binding then sets keyword bits and puts the chosen textures on the state's sheet. The remaining
 * tests cover the scale and offset vectors and check that the property ids match the device's
 * texture names.
 */
#include "gfx/lighting/NodeLightmapBinding.h"
#include "gfx/device/BuiltinValueNames.h"
#include "gfx/shaders/ShaderPropertyName.h"
#include "gfx/shaders/ParameterSheet.h"

#include <gtest/gtest.h>

namespace
{
// Every bit the binding manages. Starting with all of them set shows whether those that do not
// apply are really cleared.
constexpr uint32_t kAllLightmapBits = kBakedLightmapKeywordBit | kDirectionalLightmapKeywordBit |
                                      kDirectionalThirdLightmapKeywordBit | kRealtimeLightmapKeywordBit;

// Returns -1 when the property has no entry at all, which differs from 0, an entry bound to the
// empty texture.
int32_t BoundTexture(const ShaderGlobalState& state, int32_t property)
{
    const int32_t position = state.sheet.FindPosition(kPropertyTexture, property);
    return position < 0 ? -1 : state.sheet.GetTextureEntry(position).slot.texture;
}

// Packs the baked index into the low half and the realtime index into the high half: Word(1,
// 0xFFFF) is 0xFFFF0001.
uint32_t Word(uint16_t baked, uint16_t realtime)
{
    return uint32_t(baked) | (uint32_t(realtime) << 16);
}

// The tens digit of a texture id names its table entry and the last digit its role, so 22 is the
// directional texture of baked pair 1. The data points into the fixture's own arrays, which live
// as long as the test.
struct BindingFixture : ::testing::Test
{
    LightmapTexturePair pairs[2] = {{11, 12}, {21, 22}};
    RealtimeLightmapTriple triples[1] = {{31, 32, 33}};
    LightmapBindingData data;
    ShaderGlobalState state;

    void SetUp() override
    {
        data.bakedPairs = pairs;
        data.bakedCount = 2;
        data.realtimeTriples = triples;
        data.realtimeCount = 1;
        data.directionalMode = 1;
    }
};

TEST_F(BindingFixture, NoLightmapsClearEveryBitAndBindNothing)
{
    // Both 0xFFFE and 0xFFFF stand for no baked lightmap, so neither may be looked up in the
    // table.
    for (uint16_t baked : {uint16_t(0xFFFE), uint16_t(0xFFFF)})
    {
        // The extra 0x1 is a keyword outside the lightmap group and has to be left as it was.
        state.keywords.words[0] = kAllLightmapBits | 0x1;
        BindNodeLightmaps(data, Word(baked, 0xFFFF), state);
        EXPECT_EQ(state.keywords.words[0], 0x1u) << baked;
        EXPECT_EQ(state.sheet.GetEntryCount(), 0);
    }
}

TEST_F(BindingFixture, ARealtimeLightmapAloneClearsTheBakedBitAndBindsByTheDirectionalMode)
{
    struct Case
    {
        int32_t directionalMode;
        int32_t lightmapMode;
        uint32_t expectBits;
        int32_t expectDirectional, expectThird;
    };
    // Directional mode 0 binds colour only, mode 1 adds the directional texture and mode 2 the
    // third one as well. In the last row lightmap mode 2 drops the directional keyword, yet the
    // same three textures are still bound.
    const Case cases[] = {
        {0, 0, kRealtimeLightmapKeywordBit, -1, -1},
        {1, 0, kRealtimeLightmapKeywordBit | kDirectionalLightmapKeywordBit, 32, -1},
        {2, 0, kRealtimeLightmapKeywordBit | kDirectionalThirdLightmapKeywordBit, 32, 33},
        {2, 2, kRealtimeLightmapKeywordBit, 32, 33},
    };
    for (const Case& c : cases)
    {
        // A new state per case, because entries left by an earlier row would turn an expected -1
        // into a texture id.
        ShaderGlobalState fresh;
        fresh.keywords.words[0] = kAllLightmapBits;
        data.directionalMode = c.directionalMode;
        data.lightmapMode = c.lightmapMode;
        BindNodeLightmaps(data, Word(0xFFFE, 0), fresh);
        EXPECT_EQ(fresh.keywords.words[0], c.expectBits) << c.directionalMode << c.lightmapMode;
        EXPECT_EQ(BoundTexture(fresh, kRealtimeLightmapColorProperty), 31);
        EXPECT_EQ(BoundTexture(fresh, kRealtimeLightmapDirectionalProperty), c.expectDirectional);
        EXPECT_EQ(BoundTexture(fresh, kRealtimeLightmapThirdProperty), c.expectThird);
        EXPECT_EQ(BoundTexture(fresh, kBakedLightmapColorProperty), -1);
    }
}

TEST_F(BindingFixture, BakedIndicesBindTheirPairAndOneBeyondTheCountTheEmptyPair)
{
    BindNodeLightmaps(data, Word(1, 0xFFFF), state);
    EXPECT_EQ(state.keywords.words[0], kBakedLightmapKeywordBit | kDirectionalLightmapKeywordBit);
    EXPECT_EQ(BoundTexture(state, kBakedLightmapColorProperty), 21);
    EXPECT_EQ(BoundTexture(state, kBakedLightmapDirectionalProperty), 22);
    const int32_t position = state.sheet.FindPosition(kPropertyTexture, kBakedLightmapColorProperty);
    EXPECT_EQ(state.sheet.GetTextureEntry(position).slot.dimension, kLightmapTextureDimension);

    // Index 7 is past the two pairs. The keyword stays on and the textures become 0, which also
    // replaces the 21 and 22 that the first call left in this state.
    BindNodeLightmaps(data, Word(7, 0xFFFF), state);
    EXPECT_TRUE(state.keywords.words[0] & kBakedLightmapKeywordBit);
    EXPECT_EQ(BoundTexture(state, kBakedLightmapColorProperty), 0);
    EXPECT_EQ(BoundTexture(state, kBakedLightmapDirectionalProperty), 0);
}

TEST(LightmapScaleOffsets, BothVectorsGoToTheirBuiltinProperties)
{
    ShaderGlobalState state;
    SetLightmapScaleOffsets(Vector4{1, 2, 3, 4}, Vector4{5, 6, 7, 8}, state);
    const int32_t baked = state.sheet.FindPosition(kPropertyVector, kBakedLightmapScaleOffsetProperty);
    const int32_t realtime = state.sheet.FindPosition(kPropertyVector, kRealtimeLightmapScaleOffsetProperty);
    // The positions are used as indices below, so a missing property must stop the test here.
    ASSERT_GE(baked, 0);
    ASSERT_GE(realtime, 0);
    EXPECT_EQ(state.sheet.GetVector(baked).w, 4.0f);
    EXPECT_EQ(state.sheet.GetVector(realtime).x, 5.0f);
}
} // namespace

// The ids the binding assigns are the device's lightmap texture names, the
// ones shaders sample: an id that named another built-in texture would hand
// the lightmap to that texture's readers and leave the lightmap unbound.
TEST(NodeLightmapBindingNames, EachLightmapIdIsTheDevicesLightmapTextureName)
{
    const struct
    {
        int32_t property;
        const char* name;
    } cases[] = {{kBakedLightmapColorProperty, "_LightmapTexture"},
                 {kBakedLightmapDirectionalProperty, "_LightmapDirTexture"},
                 {kRealtimeLightmapColorProperty, "_DynamicLightmapTexture"},
                 {kRealtimeLightmapDirectionalProperty, "_DynamicDirTexture"},
                 {kRealtimeLightmapThirdProperty, "_DynamicThirdTexture"}};
    // A property id carries more than the index of the built-in name, so the other bits are masked
    // off before the lookup.
    for (const auto& c : cases)
        EXPECT_STREQ(GetBuiltinTextureName(int32_t(uint32_t(c.property) & ShaderPropertyName::kBuiltinIndexMask)),
                     c.name);
}
