/*
 * Drives a legacy ellipsoid emitter by hand and checks particle counts, spawn velocities, unit
 * conversion, active-list membership and stored bytes. Time advances just when a test calls Emit
 * or Update, and the fractional remainder, the particle array and the update data stay in the
 * emitter between calls, so the order of calls within a test matters. Script records enter through
 * SetParticles and come back through GetParticles, with angles in degrees outside and radians
 * inside. The storage tests write an emitter to bytes and read them into a fresh one, in either
 * byte order or through a layout tree.
 */
#include "LegacyParticleTestSupport.h"
#include "../../support/LogCapture.h"
#include "object/serialize/ByteArrayBlockSource.h"
#include "object/serialize/LayoutTree.h"
#include "math/Quaternion.h"
#include "object/serialize/SwappedBinaryReader.h"

#include <cmath>
#include <cstring>
#include <string>

namespace
{

// The values are picked to make conversions visible: angles are in degrees, start energy is half
// the energy, and two colour channels lie outside 0 to 1. Record(-7, 0) has position (-7, 7, -14)
// and no energy, which SetParticles treats as dead.
LegacyParticleScriptRecord Record(float x, float energy)
{
    LegacyParticleScriptRecord r{};
    r.position = Vector3(x, -x, 2.0f * x);
    r.velocity = Vector3(1, 2, 3);
    r.size = 0.5f;
    r.rotation = 90.0f;
    r.angularVelocity = -180.0f;
    r.energy = energy;
    r.startEnergy = 0.5f * energy;
    r.color[0] = 1.5f;
    r.color[1] = 0.5f;
    r.color[2] = -1.0f;
    r.color[3] = 0.2f;
    return r;
}

} // namespace

using LegacyEmitterTest = LegacyParticleTest;

// Growth takes the larger of one and a half times the old capacity and the size asked for, so 10
// becomes 15 for 11 records, while 15 would give just 22 and becomes 40. Smaller requests leave
// the capacity alone.
TEST_F(LegacyEmitterTest, ParticleArrayGrowsByHalfAndNeverShrinks)
{
    LegacyParticleArray array;
    array.reserve(10);
    EXPECT_EQ(array.capacity(), 10u);
    array.resize(11); // 1.5 x 10 beats the 11 needed
    EXPECT_EQ(array.capacity(), 15u);
    array.resize(40); // the needed size beats 22
    EXPECT_EQ(array.capacity(), 40u);
    // Marks the last record before the array shrinks, so that stale memory would show up as 3 when
    // the array grows again within the same capacity.
    array[39].energy = 3.0f;
    array.resize(2);
    array.reserve(5);
    EXPECT_EQ(array.capacity(), 40u);
    array.resize(40); // grown records come back zero-filled
    EXPECT_EQ(array[39].energy, 0.0f);
    EXPECT_EQ(reinterpret_cast<uintptr_t>(array.data()) % 16, 0u);
}

// Offsets count from the end of the component's own data. The two flags at 0 and 1 are padded to
// 4, where the floats begin; the flags ending at 90 are padded to 92, where the radii begin. Radii
// y is therefore at 96 and the volume fraction at 104, which ends the form at 108 bytes.
TEST_F(LegacyEmitterTest, StoredFormFollowsTheFieldOrderAndReadsBackInBothByteOrders)
{
    EllipsoidVolumeEmitter* source = MakeEmitter();
    source->SetEmit(false);
    source->minSize = 0.25f;
    source->maxEmission = 7.0f;
    source->emitterVelocityScale = 0.75f;
    source->tangentVelocity = Vector3(4, 5, 6);
    source->randomAngularVelocity = 12.0f;
    source->worldSpace = false;
    source->oneShot = true;
    source->ellipsoidRadii = Vector3(2, 3, 4);
    source->innerVolumeFraction = 0.5f;

    // The qualified call writes the base class part alone, so its length gives the offset of the
    // first emitter field without fixing the size of the component header here.
    const auto base = WriteWith([&](BinaryWriter& w) { source->Component::Transfer(w); });
    const auto bytes = WriteWith([&](BinaryWriter& w) { source->TransferWrite(w); });
    const size_t o = base.size();
    ASSERT_EQ(bytes.size(), o + 108); // 91 bytes of the base, the align, 16 of the ellipsoid
    EXPECT_EQ(bytes[o], 1);           // enabled
    EXPECT_EQ(bytes[o + 1], 0);       // emit
    EXPECT_EQ(ReadAt<float>(bytes, o + 4), 0.25f);
    EXPECT_EQ(ReadAt<float>(bytes, o + 24), 7.0f);
    EXPECT_EQ(ReadAt<float>(bytes, o + 64), 0.75f);
    EXPECT_EQ(ReadAt<float>(bytes, o + 72), 5.0f);
    EXPECT_EQ(ReadAt<float>(bytes, o + 84), 12.0f);
    EXPECT_EQ(bytes[o + 89], 0); // worldSpace
    EXPECT_EQ(bytes[o + 90], 1); // oneShot
    EXPECT_EQ(ReadAt<float>(bytes, o + 96), 3.0f);
    EXPECT_EQ(ReadAt<float>(bytes, o + 104), 0.5f);

    const auto mirrored = WriteWith<MirroredWriter>([&](auto& w) { source->Transfer(w); });
    // The first pass reads the native bytes and the second reads the mirrored ones with swapping
    // on. Both must arrive at the same field values.
    for (int swapped = 0; swapped < 2; ++swapped)
    {
        EllipsoidVolumeEmitter* copy = Make<EllipsoidVolumeEmitter>();
        if (swapped)
            ReadWith<SwappedBinaryReader>(
                mirrored, [&](SwappedBinaryReader& r) { copy->TransferReadSwapped(r); }, kTransferSwapBytes);
        else
            ReadWith(bytes, [&](BinaryReader& r) { copy->TransferRead(r); });
        EXPECT_FALSE(copy->GetEmit());
        EXPECT_EQ(copy->minSize, 0.25f);
        EXPECT_EQ(copy->maxEmission, 7.0f);
        EXPECT_EQ(copy->emitterVelocityScale, 0.75f);
        EXPECT_EQ(copy->tangentVelocity.y, 5.0f);
        EXPECT_FALSE(copy->worldSpace);
        EXPECT_TRUE(copy->oneShot);
        EXPECT_EQ(copy->ellipsoidRadii.z, 4.0f);
        EXPECT_EQ(copy->innerVolumeFraction, 0.5f);
        EXPECT_EQ(copy->GetParticleArray().size(), 0u);
        DestroyObjectWithChecks(copy, true);
    }
}

TEST_F(LegacyEmitterTest, ZeroStepCreatesNothingAndKeepsTheRemainder)
{
    EllipsoidVolumeEmitter* emitter = MakeEmitter();
    emitter->minEmission = emitter->maxEmission = 10.0f;
    emitter->Emit(0.05f); // 0.5 carried
    EXPECT_EQ(emitter->GetParticleArray().size(), 0u);
    EXPECT_FLOAT_EQ(emitter->GetEmissionRemainder(), 0.5f);
    emitter->Emit(0.0f);
    EXPECT_EQ(emitter->GetParticleArray().size(), 0u);
    EXPECT_FLOAT_EQ(emitter->GetEmissionRemainder(), 0.5f);
    // The carried 0.5 and this step's 10 x 0.05 = 0.5 add up to one whole particle. Had the zero
    // step dropped the remainder, nothing would appear here.
    emitter->Emit(0.05f);
    EXPECT_EQ(emitter->GetParticleArray().size(), 1u);
}

// Each frame earns 10 x 0.05 = 0.5 particles, so 100 frames would give 50. With no animator to age
// them none die, and the count stays at the reserve. The capacity check shows that emission stops
// at the reserve and does not grow the array.
TEST_F(LegacyEmitterTest, WithoutAnAnimatorEmissionStopsWhenTheReserveIsFull)
{
    EllipsoidVolumeEmitter* emitter = MakeEmitter();
    emitter->minEmission = emitter->maxEmission = 10.0f;
    emitter->minEnergy = emitter->maxEnergy = 1.05f; // reserve ceil(10.5) = 11
    for (int frame = 0; frame < 100; ++frame)
        emitter->Update(0.05f);
    EXPECT_EQ(emitter->GetParticleArray().size(), 11u);
    EXPECT_EQ(emitter->GetParticleArray().capacity(), 11u);
    EXPECT_TRUE(emitter->GetUpdateData().hasEmitted);
}

TEST_F(LegacyEmitterTest, NegativeEmissionFromDataCreatesNothingAndKeepsParticles)
{
    EllipsoidVolumeEmitter* emitter = MakeEmitter();
    // One live particle is placed first, so that a negative count applied as a resize would be
    // caught as a loss and not just as a lack of new particles.
    emitter->EmitOne(Vector3(), Vector3(), 1, 5, PackedColor(), 0, 0);
    emitter->minEmission = emitter->maxEmission = -50.0f;
    // Continuous and one-shot emission work out their counts differently, one from rate times step
    // (-50 x 0.5 = -25) and one from the rounded rate, so both are tried.
    for (bool oneShot : {false, true})
    {
        emitter->oneShot = oneShot;
        emitter->Emit(0.5f);
        EXPECT_EQ(emitter->GetParticleArray().size(), 1u);
    }
}

// The burst size is the emission value rounded, 5.4 to 5, and is not scaled by the step: 5.4 x
// 0.02 would give no particle at all. While particles remain, further updates add none; an emptied
// array allows the next burst.
TEST_F(LegacyEmitterTest, OneShotEmitsOneRoundedBurstUntilItsParticlesAreGone)
{
    EllipsoidVolumeEmitter* emitter = MakeEmitter();
    emitter->oneShot = true;
    emitter->minEmission = emitter->maxEmission = 5.4f;
    emitter->Update(0.02f);
    EXPECT_EQ(emitter->GetParticleArray().size(), 5u);
    emitter->Update(0.02f);
    EXPECT_EQ(emitter->GetParticleArray().size(), 5u);
    emitter->ClearParticles();
    emitter->Update(0.02f);
    EXPECT_EQ(emitter->GetParticleArray().size(), 5u);
}

TEST_F(LegacyEmitterTest, HoldsAtMost16250Particles)
{
    EllipsoidVolumeEmitter* emitter = MakeEmitter();
    // One record more than the limit, each with energy left, so that the count is cut by the limit
    // and not by the removal of dead particles.
    std::vector<LegacyParticleScriptRecord> records(kMaxLegacyParticles + 1, Record(1, 10));
    {
        LogCapture log;
        emitter->SetParticles(records.data(), int32_t(records.size()));
        ASSERT_EQ(LogCapture::Records().size(), 1u);
        EXPECT_EQ(LogCapture::Records()[0].mode, 0x200u);
        EXPECT_NE(LogCapture::Records()[0].message.find("16250"), std::string::npos);
    }
    EXPECT_EQ(emitter->GetParticleArray().size(), kMaxLegacyParticles);
    // With the array full, single and batch spawning must both leave the count unchanged.
    emitter->EmitOne(Vector3(), Vector3(), 1, 1, PackedColor(), 0, 0);
    emitter->SpawnParticles(10, 1.0f);
    EXPECT_EQ(emitter->GetParticleArray().size(), kMaxLegacyParticles);
}

TEST_F(LegacyEmitterTest, SetParticlesDropsTheDeadAndConvertsUnits)
{
    EllipsoidVolumeEmitter* emitter = MakeEmitter();
    // The middle record has zero energy. Its removal moves the third record down to index 1.
    const LegacyParticleScriptRecord in[3] = {Record(1, 2), Record(-7, 0), Record(3, 4)};
    emitter->SetParticles(in, 3);
    LegacyParticleArray& particles = emitter->GetParticleArray();
    ASSERT_EQ(particles.size(), 2u);
    EXPECT_EQ(particles[1].position.x, 3.0f); // the third took the dropped one's slot
    EXPECT_NEAR(particles[0].rotation, 3.14159265f / 2, 1e-6f);
    EXPECT_NEAR(particles[0].angularVelocity, -3.14159265f, 1e-6f);
    EXPECT_EQ(particles[0].startEnergy, 2.0f); // the larger of energy and start energy
    // Channels are clamped to 0 to 1, scaled by 255 and rounded: 1.5 gives 255, 0.5 gives 127.5
    // and so 128, -1 gives 0, and 0.2 gives 51.
    EXPECT_EQ(particles[0].color.r, 255);
    EXPECT_EQ(particles[0].color.g, 128);
    EXPECT_EQ(particles[0].color.b, 0);
    EXPECT_EQ(particles[0].color.a, 51);
    // The dropped record's position still counts for the bounds.
    EXPECT_EQ(emitter->GetUpdateData().boundsMin.x, -7.0f);
    EXPECT_EQ(emitter->GetUpdateData().boundsMax.y, 7.0f);

    LegacyParticleScriptRecord out[2];
    ASSERT_TRUE(emitter->GetParticles(out, 0, 2));
    EXPECT_NEAR(out[0].rotation, 90.0f, 1e-4f);
    EXPECT_NEAR(out[0].angularVelocity, -180.0f, 1e-4f);
    // Colour comes back from its stored byte, so the 0.5 that went in returns as 128/255, about
    // 0.502.
    EXPECT_NEAR(out[0].color[1], 128.0f / 255.0f, 1e-6f);
    EXPECT_EQ(out[1].position.z, 6.0f);
}

// With one particle present, the cases are a negative start, a count past the end, and a start
// equal to the size. Each must fail with a single log message.
TEST_F(LegacyEmitterTest, GetParticlesOutOfRangeLogsAndWritesNothing)
{
    EllipsoidVolumeEmitter* emitter = MakeEmitter();
    emitter->EmitOne(Vector3(1, 2, 3), Vector3(), 1, 1, PackedColor(), 45, 0);
    struct Case
    {
        int32_t first, count;
    } cases[] = {{-1, 1}, {0, 2}, {1, 1}};
    for (const Case& c : cases)
    {
        LogCapture log;
        LegacyParticleScriptRecord out{};
        // An unlikely size serves as a marker: if it is still there after the failed call, the
        // caller's buffer was left alone.
        out.size = -3.0f;
        EXPECT_FALSE(emitter->GetParticles(&out, c.first, c.count));
        EXPECT_EQ(out.size, -3.0f);
        EXPECT_EQ(LogCapture::Records().size(), 1u);
    }
    LegacyParticleScriptRecord out{};
    ASSERT_TRUE(emitter->GetParticles(&out, 0, 1));
    EXPECT_NEAR(out.rotation, 45.0f, 1e-4f);
}

// Two emissions of 2 x 0.5 = 1 particle each enclose a move of one unit along x. The second
// particle sees 1 / 0.5 = 2 units per second, which it inherits at scale 1 in world space; in
// local space the emitter's motion adds nothing.
TEST_F(LegacyEmitterTest, WorldSpaceInheritsTheEmitterMovementAndLocalSpaceDoesNot)
{
    for (bool world : {true, false})
    {
        EllipsoidVolumeEmitter* emitter = MakeEmitter();
        emitter->worldSpace = world;
        emitter->emitterVelocityScale = 1.0f;
        emitter->ellipsoidRadii = Vector3();
        emitter->minEmission = emitter->maxEmission = 2.0f;
        // A long life keeps the reserve far above two, so the second particle is not held back by
        // it.
        emitter->minEnergy = emitter->maxEnergy = 100.0f;
        emitter->Emit(0.5f);
        TransformOf(*emitter).SetWorldPosition(Vector3(1, 0, 0));
        emitter->Emit(0.5f);
        ASSERT_EQ(emitter->GetParticleArray().size(), 2u);
        const Vector3 v = emitter->GetParticleArray()[1].velocity;
        EXPECT_FLOAT_EQ(v.x, world ? 2.0f : 0.0f) << world;
        EXPECT_EQ(v.y, 0.0f);
    }
}

TEST_F(LegacyEmitterTest, LocalSpaceTurnsTheWorldVelocityIntoTheEmitterAxes)
{
    EllipsoidVolumeEmitter* emitter = MakeEmitter();
    emitter->worldSpace = false;
    emitter->worldVelocity = Vector3(1, 0, 0);
    emitter->localVelocity = Vector3(0, 0, 2);
    // A quarter turn about y: the world x axis is the emitter's +z.
    TransformOf(*emitter).SetLocalRotation(Quaternion(0.0f, std::sqrt(0.5f), 0.0f, std::sqrt(0.5f)));
    Vector3 velocity;
    Matrix3x3 rotation;
    // In the emitter's axes the world velocity (1, 0, 0) becomes (0, 0, 1). Added to the local (0,
    // 0, 2) it gives (0, 0, 3).
    emitter->ComputeSpawnFrame(velocity, rotation, 1.0f);
    EXPECT_NEAR(velocity.x, 0.0f, 1e-5f);
    EXPECT_NEAR(velocity.y, 0.0f, 1e-5f);
    EXPECT_NEAR(velocity.z, 3.0f, 1e-5f);
    EXPECT_EQ(rotation.Get(0, 0), 1.0f); // identity in local space
}

// Deactivation takes the emitter off the active list, and each script operation tried here puts it
// back, even one that turns emission off. The entity's active state is looked at on relinking, so
// the emitter is deactivated between operations to start each from the unlinked state.
TEST_F(LegacyEmitterTest, ScriptOperationsRelinkAndDeactivateUnlinks)
{
    EllipsoidVolumeEmitter* emitter = MakeEmitter();
    EXPECT_TRUE(emitter->IsInActiveList()); // woken on an active entity
    emitter->Deactivate(0);
    EXPECT_FALSE(emitter->IsInActiveList());
    emitter->SetEmit(false);
    EXPECT_TRUE(emitter->IsInActiveList());
    emitter->Deactivate(0);
    EXPECT_FALSE(emitter->IsInActiveList());
    EXPECT_FALSE(emitter->GetUpdateData().hasEmitted);
    emitter->ClearParticles();
    EXPECT_TRUE(emitter->IsInActiveList());
    emitter->Deactivate(0);
    emitter->EmitOne(Vector3(4, 5, 6), Vector3(), 1, 1, PackedColor(), 0, 0);
    EXPECT_TRUE(emitter->IsInActiveList());
    EXPECT_EQ(emitter->GetUpdateData().boundsMax.z, 6.0f);
    // An inactive entity unlinks it on the next relink.
    emitter->GetEntity()->SetActive(false);
    emitter->ClearParticles();
    EXPECT_FALSE(emitter->IsInActiveList());
    // A one-shot emitter drops its particles when it wakes after a load.
    emitter->GetEntity()->SetActive(true);
    emitter->oneShot = true;
    emitter->EmitOne(Vector3(), Vector3(), 1, 1, PackedColor(), 0, 0);
    emitter->WakeAfterLoad(0);
    EXPECT_EQ(emitter->GetParticleArray().size(), 0u);
    EXPECT_TRUE(emitter->IsInActiveList());
}

TEST_F(LegacyEmitterTest, AVersionOneStoredVelocityScaleIsConverted)
{
    // Version 2 is the control and keeps the value as it is. The same bytes labelled version 1
    // must have the velocity scale divided by the conversion factor, while maxSize passes through
    // unchanged in both.
    for (int16_t version : {int16_t(2), int16_t(1)})
    {
        EllipsoidVolumeEmitter* source = MakeEmitter();
        source->emitterVelocityScale = 50.0f;
        source->maxSize = 3.0f;
        DynamicArray<uint8_t> bytes(MemoryCategory::Default);
        {
            ByteArrayBlockCache cache(bytes);
            BinaryWriter writer;
            writer.Init(&cache);
            source->TransferWrite(writer);
            ASSERT_TRUE(writer.Finish());
        }
        LayoutTree tree(MemoryCategory::Default);
        BuildLayoutTree(*source, tree, 0);
        ASSERT_EQ(tree.GetNode(0).version, 2);
        // The tree built from the current class says version 2. Overwriting the root's number
        // makes the reader take the bytes for older data, with no old emitter class needed.
        tree.GetNode(0).version = version;
        ByteArrayBlockSource blocks(bytes);
        LayoutTreeReader reader;
        reader.Init(LayoutTreeIterator(&tree, 0), 0, bytes.size(), 0, MemoryCategory::Default);
        reader.OpenStream(&blocks);
        EllipsoidVolumeEmitter* into = Make<EllipsoidVolumeEmitter>();
        into->TransferLayoutTreeRead(reader);
        EXPECT_FALSE(reader.HasError());
        EXPECT_EQ(into->maxSize, 3.0f);
        EXPECT_FLOAT_EQ(into->emitterVelocityScale, version == 1 ? 50.0f / kLegacyVersion1VelocityScaleFactor : 50.0f);
        DestroyObjectWithChecks(into, true);
    }
}
