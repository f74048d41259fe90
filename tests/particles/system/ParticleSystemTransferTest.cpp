/*
 * Checks how a ParticleSystem's stored form is written, described and read back. Current data is
 * pushed through the layout pass, the native binary pass, the byte-swapped pass, the by-name pass
 * and the reference pass, and the resulting values and state flags are compared. Older data is
 * made by a generic lambda that runs once against a writer and once against a layout builder,
 * after which the by-name reader matches the two. Validation edits the system being transferred,
 * even while writing, so tests that reuse a source must put its out-of-range values back between
 * passes.
 */
#include "ParticleSystemTestSupport.h"

#include "object/serialize/LayoutTree.h"
#include "object/serialize/ReferenceRemapper.h"
#include "object/serialize/SwappedBinaryReader.h"
#include "object/serialize/TypeLayoutBuilder.h"
#include "support/LayoutTreeRead.h"

#include <string>
#include <vector>

namespace
{

// Expected storage order of the modules. One string serves as both field name and type name, so
// the first test compares each entry against both.
const char* const kModuleFieldNames[] = {
    "SpawnValuesModule",       "EmitterShapeModule",  "SpawnRateModule",     "SizeByAgeModule",
    "SpinByAgeModule",         "ColorByAgeModule",    "SpriteSheetModule",   "VelocityByAgeModule",
    "EmitterVelocityModule",   "ForceByAgeModule",    "WindForceModule",     "SpeedLimitModule",
    "TurbulenceModule",        "SizeFromSpeedModule", "SpinFromSpeedModule", "ColorFromSpeedModule",
    "ParticleCollisionModule", "TriggerVolumeModule", "ChildEmitterModule",  "ParticleLightModule",
    "ParticleTrailModule"};

// Describes the fields that the body transfers, as children of one root field. The body must make
// the same transfers here as it made on the writer, since the tree is what tells the reader where
// each value lies in the bytes.
template <class Body> void BuildLayout(LayoutTree& tree, int16_t version, Body&& body)
{
    TypeLayoutBuilder builder(tree, 0, nullptr, 0);
    builder.BeginField(kTransferRootFieldName, kParticleSystemClassName, nullptr, 0);
    // Set while the root field is open and before the body runs, so the number belongs to the root
    // and not to a module inside it.
    builder.SetVersion(version);
    body(builder);
    builder.EndField();
}

// Data written by the body, read by name into the system as a load does.
template <class Body> void LoadOlderData(ParticleSystem& into, int16_t version, Body&& body)
{
    // First of two runs of the body: this one yields the bytes, the one in BuildLayout the
    // matching tree. A body that transfers the target's own playback therefore writes the target's
    // present values, and the load gives the same ones back.
    const auto data = WriteWith([&](auto& w) { body(w); });
    LayoutTree tree(MemoryCategory::Default);
    BuildLayout(tree, version, body);
    const DynamicArray<uint8_t> bytes = ToArray(data);
    ByteArrayBlockSource source(bytes);
    LayoutTreeReader reader;
    reader.Init(LayoutTreeIterator(&tree, 0), 0, bytes.size(), 0, MemoryCategory::Default);
    reader.OpenStream(&source);
    into.TransferLayoutTreeRead(reader);
    EXPECT_FALSE(reader.HasError());
    reader.End();
}

// A spawn-values field of old data: the base and the emitter-velocity factor.
template <class Pass> void OldSpawnValues(Pass& pass, float factor)
{
    // A pass may decline the field. Nothing was opened then, so the early return must also skip
    // EndComposite.
    if (!pass.BeginComposite("SpawnValuesModule", "SpawnValuesModule", nullptr, 0))
        return;
    bool enabled = true;
    pass.TransferScalar(enabled, kParticleModuleEnabledFieldName, kBoolTypeName, 0);
    // The bool takes less room than the float after it, so the padding has to be part of both the
    // bytes and the layout. Without it in both runs the factor would be read from the wrong
    // offset.
    pass.Align();
    pass.TransferScalar(factor, kLegacyEmitterVelocityFieldName, kFloatTypeName, 0);
    pass.EndComposite();
}

// A file-level flag, because the converter is registered as a plain function and cannot capture
// test state. It outlives a test, so the user resets it before loading.
bool s_ConverterRan = false;
// Gets the destination module as an untyped pointer, hence the cast. It ignores the stored radius
// and changes only the enabled flag, which gives the test a visible trace of the conversion in the
// target.
bool ConvertShape(void* field, LayoutTreeReader&)
{
    s_ConverterRan = true;
    static_cast<EmitterShapeModule*>(field)->enabled = false;
    return true;
}

} // namespace

TEST_F(ParticleSystemTest, TheLayoutFramesEveryModuleUnderItsTypeNameWithTheTrailLast)
{
    ParticleSystem* s = Make<ParticleSystem>();
    LayoutTree tree(MemoryCategory::Default);
    BuildLayoutTree(*s, tree, 0);
    const LayoutTreeIterator root(&tree, 0);
    EXPECT_EQ(root.GetNode().version, 5);
    std::vector<std::string> names;
    for (LayoutTreeIterator field = root.FirstChild(); field; field = field.NextSibling())
        names.push_back(field.Name());
    // Gives the field's index, or names.size() when it is absent. If the spawn values were
    // missing, the two order checks could still pass, but the count below would then be 0 instead
    // of 21.
    const auto at = [&](const char* name)
    { return std::find(names.begin(), names.end(), name) - names.begin(); };
    // The playback fields come inline, before the modules.
    ASSERT_LT(at(kPlaybackDurationFieldName), at("SpawnValuesModule"));
    ASSERT_LT(at(kPlaybackSeedFieldName), at("SpawnValuesModule"));
    const long first = at("SpawnValuesModule");
    // Counting from the spawn values to the end also proves that nothing follows the trail. It has
    // to be an ASSERT, because the loop indexes names up to first + 20.
    ASSERT_EQ(names.size() - size_t(first), 21u);
    for (int i = 0; i < 21; ++i)
    {
        EXPECT_EQ(names[size_t(first + i)], kModuleFieldNames[i]);
        const LayoutTreeIterator module = LayoutTree::FindByPath(root, kModuleFieldNames[i]);
        ASSERT_TRUE(module);
        EXPECT_STREQ(module.TypeName(), kModuleFieldNames[i]);
        // The two alignment flags depend on a module's contents and are masked out; any other flag
        // on a module node fails.
        EXPECT_EQ(module.GetNode().metaFlags & ~(kMetaContainsAlign | kMetaAlignAfter), 0u);
        EXPECT_STREQ(module.FirstChild().Name(), kParticleModuleEnabledFieldName);
    }
    // The system was made without an entity, so the fixture's teardown does not know of it and the
    // test has to destroy it.
    DestroySceneObject(s);
}

// Sends one source through three kinds of read and compares the loaded fields, then the state that
// a load derives from them. The out-of-range duration, trail ratio and particle budget show
// validation at work during the write.
TEST_F(ParticleSystemTest, EveryPassValidatesAndOnlyTheReadsUpdateTheState)
{
    ParticleSystem* source = Make<ParticleSystem>();
    source->playback->duration = 0.001f;
    source->playback->scalingMode = 0;
    source->trail->enabled = true;
    source->colorByAge->enabled = true;
    source->shape.enabled = false;
    source->trail->trailRatio = 5.0f;
    source->spawnValues->maxParticles = -1;
    const auto bytes = WriteWith([&](BinaryWriter& w) { source->TransferWrite(w); });
    EXPECT_EQ(source->playback->duration, kParticleDurationSubstitute) << "the writer validates";
    EXPECT_EQ(source->trail->trailRatio, 1.0f) << "and so do the modules";
    EXPECT_EQ(source->spawnValues->maxParticles, 0);
    EXPECT_FALSE(source->state->proceduralInvalid);
    // Written through the generic Transfer in mirrored byte order, to be undone by the swapped
    // reader with kTransferSwapBytes.
    const auto mirrored = WriteWith<MirroredWriter>([&](auto& w) { source->Transfer(w); });

    ParticleSystem* native = Make<ParticleSystem>();
    ReadWith(bytes, [&](BinaryReader& r) { native->TransferRead(r); });
    ParticleSystem* swapped = Make<ParticleSystem>();
    ReadWith<SwappedBinaryReader>(
        mirrored, [&](SwappedBinaryReader& r) { swapped->TransferReadSwapped(r); }, kTransferSwapBytes);
    ParticleSystem* byName = Make<ParticleSystem>();
    ReadThroughLayoutTree(*source, *byName);
    for (ParticleSystem* read : {native, swapped, byName})
    {
        EXPECT_TRUE(read->trail->enabled);
        EXPECT_TRUE(read->colorByAge->enabled);
        EXPECT_FALSE(read->shape.enabled);
        EXPECT_EQ(read->playback->scalingMode, 0);
    }
    // The swapped system is left out here: its fields are loaded, but its state is not refreshed.
    for (ParticleSystem* read : {native, byName})
    {
        EXPECT_FALSE(read->state->procedural) << "trail on";
        EXPECT_TRUE(read->state->proceduralInvalid);
        EXPECT_TRUE(read->state->scalingModeChanged);
    }
    EXPECT_TRUE(swapped->state->procedural) << "the swapped read leaves the state";
    EXPECT_FALSE(swapped->state->proceduralInvalid);
    EXPECT_FALSE(swapped->state->scalingModeChanged);

    // A read that leaves the scaling mode as it was keeps an earlier mark.
    ReadWith(bytes, [&](BinaryReader& r) { native->TransferRead(r); });
    EXPECT_TRUE(native->state->scalingModeChanged);
    ParticleSystem* same = Make<ParticleSystem>();
    // Already equal to the stored mode, so this load changes nothing and sets no mark. The systems
    // above started from a different mode, which is why theirs was set.
    same->playback->scalingMode = 0;
    ReadWith(bytes, [&](BinaryReader& r) { same->TransferRead(r); });
    EXPECT_FALSE(same->state->scalingModeChanged);

    // The reference pass validates too.
    source->playback->simulationSpeed = -4.0f;
    // The three values leave their ranges on different sides: a speed of -4 and a rate of -1 come
    // back as 0, while a bounce of 50 comes down to kMaxCollisionBounce.
    source->collision->bounce.scalar = 50.0f;
    source->spawnRate.rateOverTime.scalar = -1.0f;
    ReferenceRemapper remapper(0, false);
    source->TransferReferences(remapper);
    EXPECT_EQ(source->playback->simulationSpeed, 0.0f);
    EXPECT_EQ(source->collision->bounce.scalar, kMaxCollisionBounce);
    EXPECT_EQ(source->spawnRate.rateOverTime.scalar, 0.0f);
    for (ParticleSystem* s : {source, native, swapped, byName, same})
        DestroySceneObject(s);
}

TEST_F(ParticleSystemTest, AMissingModuleFieldKeepsItsValuesAndAnotherTypeIsConverted)
{
    // Keyed by the stored type name and the current one. The data below uses the current field
    // name with the stored type OlderShape, and that mismatch is what brings the converter in.
    RegisterFieldConverter("OlderShape", "EmitterShapeModule", &ConvertShape);
    s_ConverterRan = false;
    ParticleSystem* s = Make<ParticleSystem>();
    s->trail->enabled = true;
    LoadOlderData(*s, 5,
                  [&](auto& pass)
                  {
                      s->playback->Transfer(pass);
                      OldSpawnValues(pass, 0.0f);
                      if (pass.BeginComposite("EmitterShapeModule", "OlderShape", nullptr, 0))
                      {
                          float radius = 2.0f;
                          pass.TransferScalar(radius, "radius", kFloatTypeName, 0);
                          pass.EndComposite();
                      }
                      // This field follows the converted one, so loading it correctly also shows
                      // that the reader carries on at the right place after a converter that read
                      // nothing.
                      bool enabled = true;
                      if (pass.BeginComposite("ColorByAgeModule", "ColorByAgeModule", nullptr, 0))
                      {
                          pass.TransferScalar(enabled, kParticleModuleEnabledFieldName, kBoolTypeName, 0);
                          pass.Align();
                          pass.EndComposite();
                      }
                  });
    EXPECT_TRUE(s_ConverterRan);
    EXPECT_FALSE(s->shape.enabled);
    EXPECT_TRUE(s->colorByAge->enabled);
    EXPECT_TRUE(s->trail->enabled) << "no trail field: the value stays";
    EXPECT_TRUE(s->spawnRate.enabled);
    DestroySceneObject(s);
}

TEST_F(ParticleSystemTest, VersionOneTurnsTheLegacyFactorIntoTheEmitterVelocityModule)
{
    // The two factors cover both branches: 0.5 must enable the module with a constant curve of
    // 0.5, and 0 must leave it disabled with its default curve scalar.
    for (float factor : {0.5f, 0.0f})
    {
        ParticleSystem* s = Make<ParticleSystem>();
        LoadOlderData(*s, 1,
                      [&](auto& pass)
                      {
                          s->playback->Transfer(pass);
                          OldSpawnValues(pass, factor);
                      });
        EXPECT_EQ(s->spawnValues->legacyEmitterVelocityScale, factor);
        EXPECT_EQ(s->emitterVelocityModule->enabled, factor > 0.0f);
        if (factor > 0.0f)
        {
            EXPECT_EQ(s->emitterVelocityModule->curve.mode, int16_t(ParticleCurveMode::Constant));
            EXPECT_EQ(s->emitterVelocityModule->curve.scalar, 0.5f);
            // Setting the scalar alone is not enough; the upgrade must also leave the curve's fast
            // forms usable.
            EXPECT_TRUE(s->emitterVelocityModule->curve.fastFormsValid);
        }
        else
            EXPECT_EQ(s->emitterVelocityModule->curve.scalar, EmitterVelocityModule().curve.scalar)
                << "left as stored";
        DestroySceneObject(s);
    }
}

namespace
{

// Values that every read must bring back, and stored values that the
// validate step settles: a negative size, budget and a flip chance above 1.
void SetStoredSpawnValues(SpawnValuesModule& v)
{
    v.enabled = false;
    v.startLifetime.SetScalar(2.5f);
    v.startSpeed.mode = int16_t(ParticleCurveMode::RandomBetweenConstants);
    // Negative on purpose, yet expected back unchanged: speeds may be below 0, unlike the sizes.
    v.startSpeed.SetScalar(-3.0f);
    v.startColor.mode = int16_t(ParticleGradientMode::RandomBetweenColors);
    // Four different channel values, so a swapped or reordered byte would show.
    v.startColor.minColor = PackedColor(1, 2, 3, 4);
    v.startSizeX.SetScalar(-2.0f);
    v.startSizeZ.SetScalar(4.0f);
    v.startRotationY.SetScalar(-2.0f);
    v.gravityMultiplier.mode = int16_t(ParticleCurveMode::Curve);
    v.gravityMultiplier.SetScalar(0.75f);
    v.rotationFlipChance = 3.0f;
    v.maxParticles = -5;
    v.sizePerAxis = true;
    v.rotationPerAxis = true;
}

// Shared by several passes, so the label is put in the trace to tell which system failed.
void ExpectLoadedSpawnValues(const SpawnValuesModule& v, const char* what)
{
    SCOPED_TRACE(what);
    EXPECT_FALSE(v.enabled);
    EXPECT_EQ(v.startLifetime.scalar, 2.5f);
    EXPECT_EQ(v.startSpeed.mode, int16_t(ParticleCurveMode::RandomBetweenConstants));
    EXPECT_EQ(v.startSpeed.scalar, -3.0f);
    EXPECT_EQ(v.startColor.mode, int16_t(ParticleGradientMode::RandomBetweenColors));
    EXPECT_EQ(v.startColor.minColor, PackedColor(1, 2, 3, 4));
    EXPECT_EQ(v.startSizeX.scalar, 0.0f) << "sizes are clamped at 0";
    EXPECT_TRUE(v.startSizeX.fastFormsValid);
    EXPECT_EQ(v.startSizeZ.scalar, 4.0f);
    EXPECT_EQ(v.startRotationY.scalar, -2.0f) << "rotations are not clamped";
    EXPECT_EQ(v.gravityMultiplier.mode, int16_t(ParticleCurveMode::Curve));
    EXPECT_EQ(v.gravityMultiplier.scalar, 0.75f);
    EXPECT_TRUE(v.gravityMultiplier.fastFormsValid);
    EXPECT_EQ(v.rotationFlipChance, 1.0f);
    EXPECT_EQ(v.maxParticles, 0);
    EXPECT_TRUE(v.sizePerAxis);
    EXPECT_TRUE(v.rotationPerAxis);
}

} // namespace

TEST_F(ParticleSystemTest, TheSpawnValuesAreStoredAsVersionThreeInTheirFieldOrder)
{
    ParticleSystem* s = Make<ParticleSystem>();
    SetStoredSpawnValues(*s->spawnValues);
    LayoutTree tree(MemoryCategory::Default);
    BuildLayoutTree(*s, tree, 0);
    ExpectLoadedSpawnValues(*s->spawnValues, "the layout pass validates too");
    const LayoutTreeIterator module = LayoutTree::FindByPath(LayoutTreeIterator(&tree, 0), "SpawnValuesModule");
    ASSERT_TRUE(module);
    // The module carries its own version, separate from the 5 on the root.
    EXPECT_EQ(module.GetNode().version, 3);
    std::vector<std::string> names;
    std::vector<bool> alignAfter;
    for (LayoutTreeIterator field = module.FirstChild(); field; field = field.NextSibling())
    {
        names.push_back(field.Name());
        alignAfter.push_back((field.GetNode().metaFlags & kMetaAlignAfter) != 0);
    }
    const std::vector<std::string> expected = {
        kParticleModuleEnabledFieldName, kSpawnLifetimeFieldName,        kSpawnSpeedFieldName,
        kSpawnColorFieldName,            kSpawnSizeXFieldName,           kSpawnSizeYFieldName,
        kSpawnSizeZFieldName,            kSpawnRotationXFieldName,       kSpawnRotationYFieldName,
        kSpawnRotationZFieldName,        kSpawnFlipChanceFieldName,      kSpawnMaxParticlesFieldName,
        kSpawnSizePerAxisFieldName,      kSpawnRotationPerAxisFieldName, kSpawnGravityFieldName};
    EXPECT_EQ(names, expected);
    ASSERT_EQ(alignAfter.size(), expected.size());
    EXPECT_TRUE(alignAfter[0]);
    // Entries 12 and 13 are the two per-axis flags. They are stored side by side, and padding
    // comes only after the second, before the gravity curve.
    EXPECT_FALSE(alignAfter[12]);
    EXPECT_TRUE(alignAfter[13]);
    DestroySceneObject(s);
}

TEST_F(ParticleSystemTest, EveryReadPassBringsTheSpawnValuesBackValidated)
{
    ParticleSystem* source = Make<ParticleSystem>();
    SetStoredSpawnValues(*source->spawnValues);
    const auto bytes = WriteWith([&](BinaryWriter& w) { source->TransferWrite(w); });
    // The write above already settled the source in place, turning the budget of -5 into 0 for
    // example. Restoring the values makes this pass start from the same out-of-range input as the
    // first.
    SetStoredSpawnValues(*source->spawnValues);
    const auto mirrored = WriteWith<MirroredWriter>([&](auto& w) { source->Transfer(w); });
    ParticleSystem* native = Make<ParticleSystem>();
    ReadWith(bytes, [&](BinaryReader& r) { native->TransferRead(r); });
    ParticleSystem* swapped = Make<ParticleSystem>();
    ReadWith<SwappedBinaryReader>(
        mirrored, [&](SwappedBinaryReader& r) { swapped->TransferReadSwapped(r); }, kTransferSwapBytes);
    ParticleSystem* byName = Make<ParticleSystem>();
    SetStoredSpawnValues(*source->spawnValues);
    ReadThroughLayoutTree(*source, *byName);
    ExpectLoadedSpawnValues(*native->spawnValues, "binary");
    ExpectLoadedSpawnValues(*swapped->spawnValues, "swapped");
    ExpectLoadedSpawnValues(*byName->spawnValues, "by name");
    EXPECT_EQ(byName->spawnValues->legacyEmitterVelocityScale, 0.0f) << "version 3 has no extra factor";
    for (ParticleSystem* s : {source, native, swapped, byName})
        DestroySceneObject(s);
}

TEST_F(ParticleSystemTest, VersionTwoSpawnValuesStoredThePlainGravityFactor)
{
    ParticleSystem* s = Make<ParticleSystem>();
    // Starts as a curve so that the load has to switch the mode; with a constant start the mode
    // check below would prove nothing.
    s->spawnValues->gravityMultiplier.mode = int16_t(ParticleCurveMode::Curve);
    LoadOlderData(*s, 5,
                  [&](auto& pass)
                  {
                      s->playback->Transfer(pass);
                      if (!pass.BeginComposite("SpawnValuesModule", "SpawnValuesModule", nullptr, 0))
                          return;
                      // Applies to the open module field, while the root stays at version 5. The
                      // module's version is thus what selects the old gravity form.
                      pass.SetVersion(2);
                      bool enabled = true;
                      pass.TransferScalar(enabled, kParticleModuleEnabledFieldName, kBoolTypeName, 0);
                      pass.Align();
                      int32_t budget = 77;
                      pass.TransferScalar(budget, kSpawnMaxParticlesFieldName, kSInt32TypeName, 0);
                      float gravity = 0.5f;
                      // Same field name as today but a bare float, where version 3 stores a whole
                      // curve. The reader has to turn 0.5 into a constant curve with that scalar.
                      pass.TransferScalar(gravity, kSpawnGravityFieldName, kFloatTypeName, 0);
                      pass.EndComposite();
                  });
    const ParticleCurve& g = s->spawnValues->gravityMultiplier;
    EXPECT_EQ(g.mode, int16_t(ParticleCurveMode::Constant));
    EXPECT_EQ(g.scalar, 0.5f);
    EXPECT_TRUE(g.fastFormsValid);
    EXPECT_EQ(s->spawnValues->maxParticles, 77);
    EXPECT_EQ(s->spawnValues->startLifetime.scalar, kDefaultParticleStartValue) << "a missing field keeps its value";
    DestroySceneObject(s);
}
