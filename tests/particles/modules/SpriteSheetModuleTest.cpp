/*
 * Checks the sprite sheet module from three sides: its defaults and stored bytes, the frame
 * positions it computes, and the agreement of its ordinary evaluation with the general one. The
 * fixture owns particle arrays padded to groups of four and one output array, which each run
 * overwrites, so a reference taken from one run shows the results of the next. Positions are
 * fractions of the whole sheet that wrap at 1, and with several rows each row takes an equal share
 * of that range.
 */
#include "particles/modules/SpriteSheetModule.h"
#include "ModuleLayoutSupport.h"
#include "object/serialize/SwappedBinaryReader.h"
#include "particles/modules/RandomValues.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <vector>

namespace
{

constexpr const char* kHolderType = "SpriteSheetModule";

// Particles at these ages (percent), seeds 1, 2, 3...; the padding slots are
// filled with a sentinel position so that writing them shows.
struct SheetFixture
{
    ParticleArrays particles;
    std::vector<float> out;

    // Rounds the particle count up to a multiple of four, so five ages give eight slots. The
    // padding gets age 0 and seeds of its own, which keeps its results repeatable. Seeds run 1000,
    // 8919, 16838 and so on.
    explicit SheetFixture(const std::vector<float>& ages)
    {
        const uint32_t n = uint32_t(ages.size());
        particles.Reserve((n + 3) & ~3u);
        particles.Resize(n);
        for (uint32_t i = 0; i < ((n + 3) & ~3u); ++i)
        {
            particles.age.data()[i] = i < n ? ages[i] : 0.0f;
            particles.randomSeed.data()[i] = 1000u + 7919u * i;
        }
        out.assign((n + 3) & ~3u, -1.0f);
    }
    // Returns the fixture's own array, not a copy, so the fixture must outlive the reference.
    const std::vector<float>& Run(const SpriteSheetModule& sheet)
    {
        sheet.ComputeFrames(particles, out.data());
        return out;
    }
};

} // namespace

TEST(SpriteSheetModule, DefaultsAndTheStoredFormInItsOrder)
{
    SpriteSheetModule sheet;
    EXPECT_EQ(sheet.frameOverTime.mode, int16_t(ParticleCurveMode::Curve));
    EXPECT_TRUE(sheet.frameOverTime.fastFormsValid);
    // Key 1 is the second key: the default curve ends at 1, so a lifetime plays through to the end
    // of the sheet.
    EXPECT_EQ(sheet.frameOverTime.maxCurve.GetKey(1).value, 1.0f);
    EXPECT_EQ(sheet.startFrame.mode, int16_t(ParticleCurveMode::Constant));
    EXPECT_EQ(sheet.startFrame.scalar, 0.0f);
    EXPECT_EQ(sheet.tilesX, 1);
    EXPECT_EQ(sheet.tilesY, 1);
    EXPECT_TRUE(sheet.randomRow);
    EXPECT_EQ(sheet.uvChannelMask, -1);

    SpriteSheetModule stored;
    stored.enabled = true;
    // The fractions used here are exact in binary, so the checks after reading back can ask for
    // equality without a tolerance.
    stored.frameOverTime.SetScalar(0.5f);
    stored.startFrame.SetScalar(0.25f);
    stored.tilesX = 4;
    stored.tilesY = 3;
    stored.animationType = 1;
    stored.rowIndex = 2;
    stored.cycleCount = 3.0f;
    stored.uvChannelMask = 5;
    stored.flipUChance = 0.125f;
    stored.flipVChance = 0.75f;
    stored.randomRow = false;

    const auto bytes = WriteWith([&](auto& w) { stored.Transfer(w); });
    // Each curve is also written alone to learn its size. The sizes serve as offsets below, so the
    // words after the curves are found without fixing a curve's length in this test.
    const auto curveOne = WriteWith([&](auto& w) { stored.frameOverTime.Transfer(w, "c"); });
    const auto curveTwo = WriteWith([&](auto& w) { stored.startFrame.Transfer(w, "c"); });
    // The enabled byte aligned, two curves, eight words, the row flag aligned.
    ASSERT_EQ(bytes.size(), 4u + curveOne.size() + curveTwo.size() + 32u + 4u);
    int32_t words[8];
    std::memcpy(words, bytes.data() + 4 + curveOne.size() + curveTwo.size(), sizeof(words));
    const int32_t expectedInts[] = {4, 3, 1, 2};
    for (int i = 0; i < 4; ++i)
        EXPECT_EQ(words[i], expectedInts[i]) << i;
    // Word 4 is the cycle count and word 7 the V flip chance. Their bits are copied into floats,
    // because reading an int32_t through a float pointer would break the aliasing rules.
    float cycles, flipV;
    std::memcpy(&cycles, &words[4], 4);
    std::memcpy(&flipV, &words[7], 4);
    EXPECT_EQ(cycles, 3.0f);
    EXPECT_EQ(words[5], 5);
    EXPECT_EQ(flipV, 0.75f);
    // The flag is the first of the last four bytes, hence size minus 4; back() is the last padding
    // byte.
    EXPECT_EQ(bytes.back() | bytes[bytes.size() - 4], 0) << "the row flag, stored clear, then padding";

    LayoutTree tree(MemoryCategory::Default);
    BuildModuleLayout(tree, kHolderType, 1, [&](auto& pass) { stored.Transfer(pass); });
    const LayoutTreeIterator tiles = LayoutTree::FindByPath(LayoutTreeIterator(&tree, 0), SpriteSheetFieldNames::kTilesX);
    const LayoutTreeIterator row = LayoutTree::FindByPath(LayoutTreeIterator(&tree, 0), SpriteSheetFieldNames::kRandomRow);
    ASSERT_TRUE(tiles && row);
    EXPECT_EQ(tiles.GetNode().metaFlags & 0xFu, kSpriteSheetWordMeta);
    EXPECT_EQ(row.GetNode().metaFlags & 0xFu, kSpriteSheetRowFlagMeta);
    EXPECT_NE(row.GetNode().metaFlags & kMetaAlignAfter, 0u);

    const auto mirrored = WriteWith<MirroredWriter>([&](auto& w) { stored.Transfer(w); });
    // Three ways of loading must agree: the native bytes in order, the mirrored bytes through the
    // swapping reader, and the native bytes found by way of the layout tree.
    SpriteSheetModule native, swapped, byName;
    ReadWith(bytes, [&](auto& r) { native.Transfer(r); });
    ReadWith<SwappedBinaryReader>(
        mirrored, [&](auto& r) { swapped.Transfer(r); }, kTransferSwapBytes);
    ReadModuleByLayout(tree, kHolderType, bytes, [&](auto& r) { byName.Transfer(r); });
    for (const SpriteSheetModule* m : {&native, &swapped, &byName})
    {
        EXPECT_TRUE(m->enabled);
        EXPECT_EQ(m->frameOverTime.scalar, 0.5f);
        EXPECT_EQ(m->startFrame.scalar, 0.25f);
        EXPECT_EQ(m->tilesX, 4);
        EXPECT_EQ(m->tilesY, 3);
        EXPECT_EQ(m->animationType, 1);
        EXPECT_EQ(m->rowIndex, 2);
        EXPECT_EQ(m->cycleCount, 3.0f);
        EXPECT_EQ(m->uvChannelMask, 5);
        EXPECT_EQ(m->flipUChance, 0.125f);
        EXPECT_EQ(m->flipVChance, 0.75f);
        EXPECT_FALSE(m->randomRow);
    }
}

TEST(SpriteSheetModule, PositionsFollowTheAgeAndTheCycles)
{
    const float f = kSpriteSheetFrameScale;
    SpriteSheetModule sheet;
    // Five particles put one past the first group of four and leave three padding slots, 5 to 7.
    SheetFixture fixture({50.0f, 0.0f, 100.0f, 25.0f, 75.0f});
    const auto& out = fixture.Run(sheet);
    EXPECT_NEAR(out[0], 0.5f * f, 1e-5f);
    EXPECT_NEAR(out[1], 0.0f, 1e-6f);
    EXPECT_NEAR(out[2], f, 1e-5f) << "the end of life stays on the last tile";
    EXPECT_NEAR(out[3], 0.25f * f, 1e-5f);
    for (size_t i = 5; i < out.size(); ++i)
        EXPECT_GE(out[i], 0.0f) << "padding slot " << i << " is written";

    // out refers to the fixture's array, so the next run updates it. Particle 4 reaches 0.75 * 2 =
    // 1.5 sheets, and the finished cycle is taken off as 1.
    sheet.cycleCount = 2.0f;
    fixture.Run(sheet);
    EXPECT_NEAR(out[4], 1.5f * f - 1.0f, 1e-5f) << "75% of two cycles is halfway through the second";
    EXPECT_LT(out[4], 0.5f);
}

TEST(SpriteSheetModule, ASingleRowStaysInsideItsRow)
{
    std::vector<float> ages;
    // The ages run from 0 to 100 percent inclusive: i = 36 is the end of life, where a position
    // could spill into the next row.
    for (int i = 0; i < 37; ++i)
        ages.push_back(float(i) * 100.0f / 36.0f);
    SheetFixture fixture(ages);
    SpriteSheetModule sheet;
    sheet.animationType = 1;
    sheet.tilesY = 4;
    sheet.rowIndex = 2;
    sheet.randomRow = false;
    // Row 2 of 4 covers 0.5 up to but not including 0.75. The loop also takes in the three padding
    // slots, whose age 0 must land in the row as well.
    for (float v : fixture.Run(sheet))
    {
        EXPECT_GE(v, 0.5f);
        EXPECT_LT(v, 0.75f);
    }

    // A random row comes from the particle's own row value.
    sheet.randomRow = true;
    const auto& out = fixture.Run(sheet);
    for (uint32_t i = 0; i < ages.size(); ++i)
    {
        const float r = ParticleRandomValue(fixture.particles.randomSeed[i], kSpriteSheetRowRandomOffset);
        // With r = 0.6, int(2.4) gives row 2 and a start of 0.5. The clamp to 3 keeps r = 1 from
        // naming a fifth row.
        const float rowStart = float(std::min(int(r * 4.0f), 3)) * 0.25f;
        EXPECT_GE(out[i], rowStart) << i;
        EXPECT_LT(out[i], rowStart + 0.25f) << i;
    }
}

TEST(SpriteSheetModule, EveryLoopMatchesTheGeneralEvaluation)
{
    std::vector<float> ages;
    for (int i = 0; i < 23; ++i)
        ages.push_back(float(i) * 4.5f);
    SheetFixture fixture(ages);
    // Sized with the padding, because the comparison covers it too: 23 particles fill 24 slots.
    std::vector<float> general(fixture.out.size());

    struct Case
    {
        const char* what;
        ParticleCurveMode frameMode;
        ParticleCurveMode startMode;
        int32_t animationType;
    };
    const Case cases[] = {
        {"constant frame, random start", ParticleCurveMode::Constant, ParticleCurveMode::RandomBetweenConstants, 0},
        {"random constants", ParticleCurveMode::RandomBetweenConstants, ParticleCurveMode::Constant, 0},
        {"random curves", ParticleCurveMode::RandomBetweenCurves, ParticleCurveMode::Constant, 1},
        {"curve", ParticleCurveMode::Curve, ParticleCurveMode::Curve, 0},
        {"curve, random rows", ParticleCurveMode::Curve, ParticleCurveMode::Constant, 1},
    };
    for (const Case& c : cases)
    {
        SpriteSheetModule sheet;
        sheet.tilesY = 3;
        sheet.animationType = c.animationType;
        // Two cycles carry some positions past 1, as a constant 0.8 becomes 1.6, so wrapping is
        // compared as well.
        sheet.cycleCount = 2.0f;
        sheet.frameOverTime.mode = int16_t(c.frameMode);
        sheet.frameOverTime.minCurve.SetKeys(std::vector<Keyframe>{Keyframe(0, 0.2f), Keyframe(1, 0.6f)}.data(), 2);
        sheet.frameOverTime.SetScalar(0.8f);
        sheet.startFrame.mode = int16_t(c.startMode);
        sheet.startFrame.maxCurve.SetKeys(std::vector<Keyframe>{Keyframe(0, 0.5f), Keyframe(1, 0.5f)}.data(), 2);
        sheet.startFrame.SetScalar(0.3f);
        // A curve without valid fast forms ends the test here, since the comparison below is meant
        // to cover them.
        ASSERT_TRUE(sheet.frameOverTime.fastFormsValid) << c.what;
        const auto& fast = fixture.Run(sheet);
        sheet.ComputeFramesGeneral(fixture.particles, general.data());
        for (size_t i = 0; i < general.size(); ++i)
        {
            // Positions wrap at 1: compare on the circle.
            const float d = std::fabs(fast[i] - general[i]);
            // Values of 0.999995 and 0.000005 are 0.99999 apart on the line but only 0.00001
            // around the circle, which passes.
            EXPECT_LT(std::min(d, 1.0f - d), 2e-5f) << c.what << " particle " << i;
        }
    }

    // Both curves constant: one position for every particle.
    SpriteSheetModule still;
    // 0.4 over two cycles is 0.8; adding the start of 0.3 gives 1.1, which wraps to 0.1. The start
    // is not multiplied by the cycles.
    still.frameOverTime.mode = int16_t(ParticleCurveMode::Constant);
    still.frameOverTime.SetScalar(0.4f);
    still.startFrame.SetScalar(0.3f);
    still.cycleCount = 2.0f;
    for (float v : fixture.Run(still))
        EXPECT_NEAR(v, 0.1f, 1e-5f);
}
