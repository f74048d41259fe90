/*
 * Checks the light module's defaults, its stored byte layout and the way AssignLights picks which
 * new particles own a light. Picks are kept as one bit per particle in the store's lightOwner
 * words, limited by a budget. They are made either by drawing from the module's generator or
 * evenly, through a carry that lasts between calls. SeedRandom resets both the generator and that
 * carry. The layout test writes one module and reads it back by three routes that must agree.
 */
#include "particles/modules/ParticleLightModule.h"
#include "ModuleLayoutSupport.h"
#include "object/serialize/SwappedBinaryReader.h"
#include "particles/store/ParticleArrays.h"

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

namespace
{

// A store of n particles with the light marks on, every mark set so that
// clearing shows.
struct MarkFixture
{
    ParticleArrays particles;
    explicit MarkFixture(uint32_t n)
    {
        // Capacity is rounded up to a multiple of four, so 10 particles reserve 12.
        particles.Reserve((n + 3) & ~3u);
        particles.EnableLightOwner();
        particles.Resize(n);
        // Whole words are filled, so bits past n are set too. A clear bit below n therefore proves
        // that AssignLights wrote it.
        for (uint32_t w = 0; w < particles.lightOwner.m_WordCount; ++w)
            particles.lightOwner.m_Words[w] = ~0u;
    }
    // Particle 37 is bit 5 of word 1. The shift binds tighter than the &, so the mask applies to
    // the shifted word.
    bool Marked(uint32_t i) const { return (particles.lightOwner.m_Words[i / 32] >> (i % 32) & 1u) != 0; }
    std::vector<uint32_t> MarkedList(uint32_t n) const
    {
        std::vector<uint32_t> out;
        for (uint32_t i = 0; i < n; ++i)
            if (Marked(i))
                out.push_back(i);
        return out;
    }
};

} // namespace

TEST(ParticleLightModule, DefaultsAndTheSeeding)
{
    ParticleLightModule light;
    EXPECT_FALSE(light.enabled);
    EXPECT_EQ(light.lightFraction, 0.0f);
    EXPECT_TRUE(light.randomAssignment && light.takeParticleColor && light.sizeScalesRange && light.alphaScalesIntensity);
    for (const ParticleCurve* c : {&light.rangeCurve, &light.intensityCurve})
    {
        EXPECT_EQ(c->mode, int16_t(ParticleCurveMode::Constant));
        EXPECT_EQ(c->scalar, 1.0f);
        EXPECT_TRUE(c->fastFormsValid);
    }
    EXPECT_EQ(light.lightLimit, 20);
    RandomState zero;
    zero.Seed(0);
    EXPECT_EQ(std::memcmp(&light.assignRandom, &zero, sizeof(zero)), 0);
    // The comparison above would still pass if seeding changed for both generators alike; the
    // literal pins the state itself.
    EXPECT_EQ(light.assignRandom.w, 0x714ACB3Fu);

    // The carry is made nonzero first so that its reset by SeedRandom shows.
    light.assignAccumulator = 0.5f;
    light.SeedRandom(7);
    RandomState seven;
    seven.Seed(7);
    EXPECT_EQ(std::memcmp(&light.assignRandom, &seven, sizeof(seven)), 0);
    EXPECT_EQ(light.assignAccumulator, 0.0f);
}

TEST(ParticleLightModule, TheStoredFormHasNoAlignAfterItsFourFlags)
{
    ParticleLightModule stored;
    stored.enabled = true;
    stored.lightFraction = 0.25f;
    stored.randomAssignment = false;
    stored.takeParticleColor = true;
    stored.sizeScalesRange = false;
    stored.alphaScalesIntensity = true;
    stored.rangeCurve.SetScalar(2.0f);
    stored.intensityCurve.SetScalar(3.0f);
    stored.lightLimit = 7;

    const auto bytes = WriteWith([&](auto& w) { stored.Transfer(w); });
    // One curve is written alone to measure it, which keeps the size check below independent of
    // how many keys a curve stores.
    const auto curve = WriteWith([&](auto& w) { stored.rangeCurve.Transfer(w, "c"); });
    // Enabled aligned, the fraction, the reference (file id, path id), four
    // flags, two curves, the limit.
    ASSERT_EQ(bytes.size(), 4u + 4u + 12u + 4u + 2u * curve.size() + 4u);
    // The flags start at 20, after 4 + 4 + 12 bytes. Their values alternate, so swapping two
    // neighbours would show.
    const uint8_t flags[4] = {0, 1, 0, 1};
    EXPECT_EQ(std::memcmp(bytes.data() + 20, flags, 4), 0);
    int32_t limit;
    // The limit is the last thing written. Copying it out avoids reading an int through a byte
    // pointer.
    std::memcpy(&limit, bytes.data() + bytes.size() - 4, 4);
    EXPECT_EQ(limit, 7);

    const auto mirrored = WriteWith<MirroredWriter>([&](auto& w) { stored.Transfer(w); });
    LayoutTree tree(MemoryCategory::Default);
    BuildModuleLayout(tree, "ParticleLightModule", 1, [&](auto& pass) { stored.Transfer(pass); });
    // Three routes are read: the bytes as written, the mirrored bytes with swapping on, and the
    // written bytes again through the layout tree.
    ParticleLightModule native, swapped, byName;
    ReadWith(bytes, [&](auto& r) { native.Transfer(r); });
    ReadWith<SwappedBinaryReader>(
        mirrored, [&](auto& r) { swapped.Transfer(r); }, kTransferSwapBytes);
    ReadModuleByLayout(tree, "ParticleLightModule", bytes, [&](auto& r) { byName.Transfer(r); });
    for (const ParticleLightModule* m : {&native, &swapped, &byName})
    {
        EXPECT_TRUE(m->enabled);
        EXPECT_EQ(m->lightFraction, 0.25f);
        EXPECT_FALSE(m->randomAssignment || m->sizeScalesRange);
        EXPECT_TRUE(m->takeParticleColor && m->alphaScalesIntensity);
        EXPECT_EQ(m->rangeCurve.scalar, 2.0f);
        EXPECT_EQ(m->intensityCurve.scalar, 3.0f);
        EXPECT_EQ(m->lightLimit, 7);
    }
}

TEST(ParticleLightModule, AssignLightsByChanceOrEvenlyWithinTheBudget)
{
    for (bool random : {true, false})
    {
        ParticleLightModule light;
        light.randomAssignment = random;
        MarkFixture none(10);
        // The fraction is still 0 here. AssignLights must clear the old marks yet leave the
        // generator as it was, so a module that lights nothing does not shift its random sequence.
        const RandomState before = light.assignRandom;
        light.AssignLights(none.particles, 0, 10, 10);
        EXPECT_TRUE(none.MarkedList(10).empty()) << random;
        EXPECT_EQ(std::memcmp(&before, &light.assignRandom, sizeof(before)), 0) << "no draw while the fraction is 0";

        light.lightFraction = 1.0f;
        MarkFixture all(10);
        // The arguments are the store, the first new particle, the end of the new ones and the
        // budget. At fraction 1 every particle qualifies, so the even case stops at its budget of
        // 6 with 0 to 5 lit.
        light.AssignLights(all.particles, 0, 10, random ? 10 : 6);
        EXPECT_EQ(all.MarkedList(10).size(), random ? 10u : 6u) << random;
        if (!random)
        {
            EXPECT_EQ(all.MarkedList(10).back(), 5u) << "the particles past the budget are unmarked";
        }
    }

    // Every fourth new particle, the carry kept from one emission to the next.
    ParticleLightModule even;
    even.randomAssignment = false;
    even.lightFraction = 0.25f;
    MarkFixture store(12);
    // Each particle adds 0.25 to the carry and is lit when it reaches 1. Particles 0 and 1 leave
    // 0.5, so 3 is lit in the second call, and 4 leaves 0.25, which makes 7 and 11 next. If each
    // call began at 0, particle 8 alone would be lit.
    even.AssignLights(store.particles, 0, 2, 2);
    even.AssignLights(store.particles, 2, 5, 3);
    even.AssignLights(store.particles, 5, 12, 7);
    EXPECT_EQ(store.MarkedList(12), (std::vector<uint32_t>{3, 7, 11}));

    // Half by chance: about half, from the module's generator.
    ParticleLightModule half;
    half.lightFraction = 0.5f;
    MarkFixture many(400);
    half.AssignLights(many.particles, 0, 400, 400);
    // For 400 fair draws the standard deviation is 10, so 40 allows four of them. The default seed
    // is fixed, so the count repeats from run to run.
    EXPECT_NEAR(double(many.MarkedList(400).size()), 200.0, 40.0);
}
