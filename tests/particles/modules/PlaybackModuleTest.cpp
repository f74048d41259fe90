/*
 * Playback settings are checked for defaults, clamping, stored form and their effect on the
 * playback clock. One templated Transfer serves writing, layout building, reading and reference
 * remapping, so the tests run the same body through different passes and compare the outcome.
 * OlderPlayback writes the field forms of earlier versions; ReadOlderData turns them into bytes
 * plus a layout with a version number and loads them by name into a current module. Holder does
 * the same job for the base class alone.
 */
#include "particles/modules/PlaybackModule.h"
#include "../../object/serialize/BinaryTestSupport.h"
#include "object/serialize/LayoutTree.h"
#include "object/serialize/LayoutTreeReader.h"
#include "object/serialize/ReferenceRemapper.h"
#include "object/serialize/SwappedBinaryReader.h"
#include "object/serialize/TypeLayoutBuilder.h"
#include "particles/modules/ParticleModule.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

namespace
{

constexpr const char* kHolderType = "ParticleSystem";

// The body describes its fields to the builder instead of storing them. The version is set while
// the root field is open and before the body runs, so that it belongs to the root a reader later
// opens.
template <class Body> void BuildLayout(LayoutTree& tree, int16_t version, Body&& body)
{
    TypeLayoutBuilder builder(tree, 0, nullptr, 0);
    builder.BeginField(kTransferRootFieldName, kHolderType, nullptr, 0);
    builder.SetVersion(version);
    body(builder);
    builder.EndField();
}

template <class Body> void ReadByLayout(const LayoutTree& tree, const std::vector<uint8_t>& data, Body&& body)
{
    // The byte array and its source are declared before the reader, so they outlive it while it
    // streams from them. The root must be opened with the same field name and type as in
    // BuildLayout.
    const DynamicArray<uint8_t> bytes = ToArray(data);
    ByteArrayBlockSource source(bytes);
    LayoutTreeReader reader;
    reader.Init(LayoutTreeIterator(&tree, 0), 0, bytes.size(), 0, MemoryCategory::Default);
    reader.OpenStream(&source);
    reader.BeginField(kTransferRootFieldName, kHolderType, nullptr, true);
    body(reader);
    reader.EndField();
    EXPECT_FALSE(reader.HasError());
    reader.End();
}

// Writes the body's data, builds its layout at the version and reads it back
// by name into the module.
template <class Body> void ReadOlderData(PlaybackModule& into, int16_t version, Body&& body)
{
    // The body runs twice, once for the bytes and once for the layout, so it has to describe the
    // same fields both times. If the two runs differed, the layout would no longer fit the data.
    const auto bytes = WriteWith([&](auto& w) { body(w); });
    LayoutTree tree(MemoryCategory::Default);
    BuildLayout(tree, version, body);
    ReadByLayout(tree, bytes,
                 [&](auto& r)
                 {
                     // Validate follows the load, so the tests that use this helper see converted
                     // values after clamping, not the raw ones.
                     into.Transfer(r);
                     into.Validate();
                 });
}

float Delay(const PlaybackModule& m)
{
    return m.startDelay.scalar;
}

// The older stored forms of the playback fields.
struct OlderPlayback
{
    // As the first member of an aggregate, this is all that OlderPlayback{3} sets; the other
    // members keep their defaults.
    int version;
    float duration = 3.0f, speed = 2.0f, delay = 0.75f;
    bool looping = true, prewarm = false, autoPlay = true, autoSeed = true;
    // This bool and the int below it are two forms of one field, and only one of them is written
    // under the shared name.
    bool localSpace = true;
    int32_t space = 1, scaling = 0;
    uint32_t seed = 0;
    const char* speedName = kPlaybackSpeedFieldName;

    // The version decides the form. The delay is a plain float at version 1 and a curve from 2 on;
    // the scaling mode appears at 2, the automatic seed flag at 4, and the space changes from bool
    // to int at 5.
    template <class Pass> void Transfer(Pass& pass)
    {
        // An object reference is passed as a variable, since the pass may write to it; 0 is what
        // gets stored here.
        InstanceId none = 0;
        pass.TransferScalar(duration, kPlaybackDurationFieldName, kFloatTypeName, 0);
        pass.TransferScalar(speed, speedName, kFloatTypeName, 0);
        pass.TransferScalar(looping, kPlaybackLoopingFieldName, kBoolTypeName, 0);
        pass.TransferScalar(prewarm, kPlaybackPrewarmFieldName, kBoolTypeName, 0);
        pass.TransferScalar(autoPlay, kPlaybackAutoPlayFieldName, kBoolTypeName, 0);
        if (version > 3)
            pass.TransferScalar(autoSeed, kPlaybackAutoSeedFieldName, kBoolTypeName, 0);
        // Three one-byte flags, or four from version 4 on, precede this point. The alignment
        // brings both cases to 4 bytes before the delay.
        pass.Align();
        if (version <= 1)
            pass.TransferScalar(delay, kPlaybackStartDelayFieldName, kFloatTypeName, 0);
        else
        {
            ParticleCurve curve;
            curve.scalar = delay;
            curve.Transfer(pass, kPlaybackStartDelayFieldName);
        }
        pass.Align();
        if (version <= 4)
            pass.TransferScalar(localSpace, kPlaybackSpaceFieldName, kBoolTypeName, 0);
        else
            pass.TransferScalar(space, kPlaybackSpaceFieldName, kSInt32TypeName, 0);
        pass.Align();
        TransferObjectRef(pass, none, kPlaybackCustomSpaceFieldName, kPlaybackCustomSpaceTypeName);
        if (version > 1)
            pass.TransferScalar(scaling, kPlaybackScalingModeFieldName, kSInt32TypeName, 0);
        pass.TransferScalar(seed, kPlaybackSeedFieldName, kSInt32TypeName, 0);
    }
};

// The base followed by one float.
struct Holder : ParticleModule
{
    // Starting enabled lets the test tell a stored false from a field that was never read.
    Holder() : ParticleModule(true) {}
    float after = 0.0f;
    template <class Pass> void Transfer(Pass& pass)
    {
        TransferBase(pass);
        pass.TransferScalar(after, "after", kFloatTypeName, 0);
    }
};

class RecordingRemap : public ReferenceRemapFunction
{
public:
    // The result differs from the input by 100, so a test can see from the field whether it was
    // written back.
    InstanceId Remap(InstanceId id, uint32_t) override
    {
        seen.push_back(id);
        return id + 100;
    }
    std::vector<InstanceId> seen;
};

} // namespace

TEST(PlaybackModule, DefaultsAndResetGiveTheSameValues)
{
    PlaybackModule m;
    m.duration = 9.0f;
    m.looping = false;
    m.startDelay.SetScalar(3.0f);
    for (bool reset : {false, true})
    {
        PlaybackModule fresh;
        // The comma expression resets the changed module and then yields it, so the same checks
        // run first on a new object and then on a reset one.
        PlaybackModule& v = reset ? (m.Reset(), m) : fresh;
        EXPECT_EQ(v.startDelay.mode, int16_t(ParticleCurveMode::Constant));
        EXPECT_EQ(Delay(v), 0.0f);
        EXPECT_TRUE(v.startDelay.fastFormsValid);
        EXPECT_EQ(v.duration, kDefaultParticleDuration);
        EXPECT_EQ(v.simulationSpeed, 1.0f);
        EXPECT_EQ(v.randomSeed, 0u);
        EXPECT_EQ((std::vector<bool>{v.autoRandomSeed, v.looping, v.prewarm, v.autoPlay}),
                  (std::vector<bool>{true, true, false, true}));
        EXPECT_EQ(v.simulationSpace, 0);
        EXPECT_EQ(v.scalingMode, 1);
    }
}

TEST(PlaybackModule, ValidateClampsInItsOrder)
{
    struct Case
    {
        float duration, speed, delay;
        bool looping, prewarm;
        float wantDuration, wantSpeed, wantDelay;
        bool wantPrewarm;
    };
    const float nan = std::nanf("");
    for (const Case& c : {
             // A duration of 0.01 or NaN is replaced by the substitute, not by a minimum, while
             // 1e9 is cut to the maximum. The last two cases show the order: pre-warm without
             // looping is cleared first, so its delay of 1 survives, while a looping pre-warmed
             // system loses its delay of 4. Clearing the delay before checking the loop would
             // break the fourth case.
             Case{0.01f, 1.0f, 2.0f, true, false, kParticleDurationSubstitute, 1.0f, 2.0f, false},
             Case{1e9f, 1.0f, 2.0f, true, false, kMaxParticleDuration, 1.0f, 2.0f, false},
             Case{nan, -3.0f, -1.0f, true, false, kParticleDurationSubstitute, 0.0f, 0.0f, false},
             Case{2.0f, 1e6f, 1.0f, false, true, 2.0f, kMaxParticleSimulationSpeed, 1.0f, false},
             Case{2.0f, 0.5f, 4.0f, true, true, 2.0f, 0.5f, 0.0f, true},
         })
    {
        PlaybackModule m;
        m.duration = c.duration;
        m.simulationSpeed = c.speed;
        // Starting from a curve mode makes the change to a constant visible for the pre-warmed
        // loop, and shows that the other cases keep their mode.
        m.startDelay.mode = int16_t(ParticleCurveMode::Curve);
        m.startDelay.scalar = c.delay;
        m.looping = c.looping;
        m.prewarm = c.prewarm;
        m.Validate();
        EXPECT_EQ(m.duration, c.wantDuration);
        EXPECT_EQ(m.simulationSpeed, c.wantSpeed);
        EXPECT_EQ(Delay(m), c.wantDelay);
        EXPECT_EQ(m.prewarm, c.wantPrewarm);
        // A pre-warmed loop never waits: its delay becomes a constant 0.
        EXPECT_EQ(m.startDelay.mode,
                  int16_t(c.wantPrewarm ? ParticleCurveMode::Constant : ParticleCurveMode::Curve));
    }
}

TEST(PlaybackModule, EveryPassKeepsTheStoredFields)
{
    PlaybackModule stored;
    stored.duration = 7.5f;
    stored.simulationSpeed = 2.5f;
    // This seed has its top bit set, so it does not fit a positive signed 32-bit value and has to
    // survive each pass bit for bit.
    stored.randomSeed = 0xDEADBEEF;
    stored.autoRandomSeed = false;
    stored.looping = false;
    stored.autoPlay = false;
    stored.simulationSpace = 2;
    stored.scalingMode = 0;
    stored.customSimulationSpace = 17;
    stored.startDelay.mode = int16_t(ParticleCurveMode::RandomBetweenConstants);
    stored.startDelay.SetScalar(1.25f);

    const auto bytes = WriteWith([&](auto& w) { stored.Transfer(w); });
    // 4 + 4 + 4 bytes, the curve, 4, 12, 4 + 4.
    const auto curveBytes = WriteWith([&](auto& w) { stored.startDelay.Transfer(w, "c"); });
    // The first 12 bytes are duration, speed and four one-byte flags. After the curve come the
    // space in 4 bytes, the object reference in 12, and the scaling mode and seed in 4 each.
    EXPECT_EQ(bytes.size(), 12u + curveBytes.size() + 4u + 12u + 8u);
    const auto mirrored = WriteWith<MirroredWriter>([&](auto& w) { stored.Transfer(w); });
    LayoutTree tree(MemoryCategory::Default);
    // Version 5 matters here: below it the by-name reader takes the simulation space for the old
    // bool, and the stored 2 could not come back.
    BuildLayout(tree, 5, [&](auto& pass) { stored.Transfer(pass); });

    PlaybackModule native, swapped, byName;
    ReadWith(bytes, [&](auto& r) { native.Transfer(r); });
    // The mirrored bytes only make sense to a reader that swaps them, so this result must equal
    // the direct one.
    ReadWith<SwappedBinaryReader>(
        mirrored, [&](auto& r) { swapped.Transfer(r); }, kTransferSwapBytes);
    ReadByLayout(tree, bytes, [&](auto& r) { byName.Transfer(r); });
    for (const PlaybackModule* m : {&native, &swapped, &byName})
    {
        EXPECT_EQ(m->duration, 7.5f);
        EXPECT_EQ(m->simulationSpeed, 2.5f);
        EXPECT_EQ(m->randomSeed, 0xDEADBEEFu);
        EXPECT_FALSE(m->autoRandomSeed);
        EXPECT_FALSE(m->looping);
        EXPECT_FALSE(m->autoPlay);
        EXPECT_EQ(m->simulationSpace, 2);
        EXPECT_EQ(m->scalingMode, 0);
        EXPECT_EQ(m->customSimulationSpace, 17);
        EXPECT_EQ(Delay(*m), 1.25f);
        EXPECT_EQ(m->startDelay.mode, int16_t(ParticleCurveMode::RandomBetweenConstants));
    }
}

TEST(PlaybackModule, OlderStoredVersionsConvert)
{
    {
        // Version 1: a plain float delay and no scaling mode.
        PlaybackModule m;
        // The older data has no scaling mode. The result is 2 and not the default 1, so the
        // conversion itself sets it.
        ReadOlderData(m, 1, [](auto& pass) { OlderPlayback{1}.Transfer(pass); });
        EXPECT_EQ(m.startDelay.mode, int16_t(ParticleCurveMode::Constant));
        EXPECT_EQ(Delay(m), 0.75f);
        EXPECT_TRUE(m.startDelay.fastFormsValid);
        EXPECT_EQ(m.scalingMode, 2);
        EXPECT_EQ(m.duration, 3.0f);
    }
    struct SeedCase
    {
        uint32_t seed;
        bool autoSeed;
    };
    for (const SeedCase& c : {SeedCase{0, true}, SeedCase{7, false}})
    {
        PlaybackModule m;
        // The flag starts as the opposite of the expected result, so a load that leaves it alone
        // fails. Below version 4 it is not stored and follows from the seed: 0 means automatic, 7
        // means fixed.
        m.autoRandomSeed = !c.autoSeed;
        ReadOlderData(m, 3,
                      [&](auto& pass)
                      {
                          OlderPlayback old{3};
                          old.seed = c.seed;
                          old.Transfer(pass);
                      });
        EXPECT_EQ(m.randomSeed, c.seed);
        EXPECT_EQ(m.autoRandomSeed, c.autoSeed);
        EXPECT_EQ(m.scalingMode, 0) << "read from version 2 on";
    }
    for (bool local : {true, false})
    {
        PlaybackModule m;
        // Starting at 2 rules out a leftover value, since the old bool can only turn into 0 for
        // local or 1 for not local.
        m.simulationSpace = 2;
        ReadOlderData(m, 4,
                      [&](auto& pass)
                      {
                          OlderPlayback old{4};
                          old.localSpace = local;
                          old.Transfer(pass);
                      });
        // The old flag says local, while in the newer numbering local is 0, so true becomes 0 and
        // false becomes 1. Copying the bool straight into the int would swap the two.
        EXPECT_EQ(m.simulationSpace, local ? 0 : 1);
    }
}

TEST(PlaybackModule, TheFormerSpeedNameIsReadAndMissingFieldsKeepTheirValues)
{
    CreateFormerFieldNameRegistry();
    // The old name is registered for the type that the layout root carries, so it has to be
    // kHolderType. The registry must exist before the read and is removed afterwards, so that the
    // alias does not reach other tests.
    RegisterFormerFieldName(kHolderType, kPlaybackFormerSpeedFieldName, kPlaybackSpeedFieldName);
    PlaybackModule m;
    ReadOlderData(m, 5,
                  [](auto& pass)
                  {
                      OlderPlayback old{5};
                      // 3.5 differs from both the module's default speed of 1 and OlderPlayback's
                      // 2, so only a read through the old name can produce it.
                      old.speed = 3.5f;
                      old.speedName = kPlaybackFormerSpeedFieldName;
                      old.Transfer(pass);
                  });
    EXPECT_EQ(m.simulationSpeed, 3.5f);
    DestroyFormerFieldNameRegistry();

    // Only the duration stored.
    PlaybackModule kept;
    // These values differ from the defaults, so the checks can tell a field that was kept from one
    // that was reset during the load.
    kept.randomSeed = 99;
    kept.scalingMode = 0;
    ReadOlderData(kept, 5,
                  [](auto& pass)
                  {
                      float duration = 4.0f;
                      pass.TransferScalar(duration, kPlaybackDurationFieldName, kFloatTypeName, 0);
                  });
    EXPECT_EQ(kept.duration, 4.0f);
    EXPECT_EQ(kept.randomSeed, 99u);
    EXPECT_EQ(kept.scalingMode, 0);
    EXPECT_EQ(kept.simulationSpeed, 1.0f);
}

TEST(PlaybackModule, TheReferencePassVisitsTheCustomSpaceAloneAndWritesBackOnRequest)
{
    for (bool writeBack : {false, true})
    {
        PlaybackModule m;
        m.customSimulationSpace = 5;
        m.duration = 2.0f;
        RecordingRemap remap;
        ReferenceRemapper remapper(0, writeBack);
        remapper.SetFunction(&remap);
        m.Transfer(remapper);
        // The object is visited exactly once in both runs, and plain values such as the duration
        // are not reported. Only the run with write-back changes the field, from 5 to 105.
        EXPECT_EQ(remap.seen, std::vector<InstanceId>{5});
        EXPECT_EQ(m.customSimulationSpace, writeBack ? 105 : 5);
        EXPECT_EQ(m.duration, 2.0f);
    }
}

TEST(ParticleModule, EnabledIsOneByteAlignedToFourInEveryPass)
{
    Holder stored;
    stored.enabled = false;
    stored.after = 6.5f;
    const auto bytes = WriteWith([&](auto& w) { stored.Transfer(w); });
    // One byte for the flag, three of padding and four for the float make 8.
    ASSERT_EQ(bytes.size(), 8u);
    EXPECT_EQ(bytes[0], 0);
    const auto mirrored = WriteWith<MirroredWriter>([&](auto& w) { stored.Transfer(w); });
    LayoutTree tree(MemoryCategory::Default);
    BuildLayout(tree, 1, [&](auto& pass) { stored.Transfer(pass); });
    const LayoutTreeIterator enabled =
        LayoutTree::FindByPath(LayoutTreeIterator(&tree, 0), kParticleModuleEnabledFieldName);
    ASSERT_TRUE(enabled);
    EXPECT_EQ(enabled.GetNode().byteSize, 1);
    EXPECT_STREQ(enabled.TypeName(), kBoolTypeName);
    // The layout says the field is 1 byte, so the padding is known only from this flag. A by-name
    // reader without it would look for the next field 3 bytes too early.
    EXPECT_NE(enabled.GetNode().metaFlags & kMetaAlignAfter, 0u);

    Holder native, swapped, byName;
    ReadWith(bytes, [&](auto& r) { native.Transfer(r); });
    ReadWith<SwappedBinaryReader>(
        mirrored, [&](auto& r) { swapped.Transfer(r); }, kTransferSwapBytes);
    ReadByLayout(tree, bytes, [&](auto& r) { byName.Transfer(r); });
    for (const Holder* h : {&native, &swapped, &byName})
    {
        EXPECT_FALSE(h->enabled) << "stored disabled loads disabled";
        EXPECT_EQ(h->after, 6.5f);
    }

    // Data without the field keeps the value.
    Holder missing;
    // Only the float is written, without the base, so neither the bytes nor the layout contain the
    // enabled field and the constructor's true has to remain.
    const auto afterOnly =
        WriteWith([&](auto& w) { w.TransferScalar(stored.after, "after", kFloatTypeName, 0); });
    LayoutTree afterTree(MemoryCategory::Default);
    BuildLayout(afterTree, 1,
                [&](auto& pass) { pass.TransferScalar(stored.after, "after", kFloatTypeName, 0); });
    ReadByLayout(afterTree, afterOnly, [&](auto& r) { missing.Transfer(r); });
    EXPECT_TRUE(missing.enabled);
    EXPECT_EQ(missing.after, 6.5f);
}

TEST(PlaybackModule, StepPlaybackTimeReadsDurationAndLooping)
{
    PlaybackModule m;
    m.duration = 1.0f;
    ParticleSystemState state;
    state.playbackTime = 0.5f;
    // 0.5 + 0.75 = 1.25 passes the duration of 1, so a looping system wraps to 0.25 and counts one
    // loop.
    StepPlaybackTime(state, m, 0.75f);
    EXPECT_FLOAT_EQ(state.playbackTime, 0.25f);
    EXPECT_EQ(state.loopCount, 1);
    m.looping = false;
    // Without looping, 0.25 + 3 stops at the duration of 1 instead of wrapping, and the loop count
    // stays as it was.
    StepPlaybackTime(state, m, 3.0f);
    EXPECT_EQ(state.playbackTime, 1.0f);
    EXPECT_EQ(state.loopCount, 1);
}
