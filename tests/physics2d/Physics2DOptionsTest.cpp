/*
 * Exercises the options object from three sides: the values it holds, the places it pushes them to
 * and the form it is stored in. Setters and `CheckConsistency` bound the values, and the tests
 * then read them back from the solver settings, the Box2D world or the module. The storage tests
 * write an object, compare or reread the bytes, and also read through a layout tree, where fields
 * are matched to an older layout. Several tests write fields directly to get past the setters, so
 * the order of field write, check and push matters in them.
 */
#include "Physics2DTestSupport.h"
#include "support/LayoutTreeRead.h"

#include <cstring>

GANNET_DEFINE_TRANSFER_ENTRIES(TestCircle2D)
GANNET_DEFINE_TRANSFER_ENTRIES(TestCluster2D)

namespace
{

class Physics2DOptionsTest : public Physics2DTest
{
};

TEST_F(Physics2DOptionsTest, ResetGivesTheDefaultsWithTheSharedValuesAndTheQuantisedColour)
{
    EXPECT_EQ(options->gravity.x, 0.0f);
    EXPECT_EQ(options->gravity.y, kDefaultGravity2D);
    EXPECT_EQ(options->velocityIterations, 8);
    EXPECT_EQ(options->positionIterations, 3);
    // P and S.
    EXPECT_EQ(options->solverMaxLinearCorrection, options->solverBaumgarte);
    // Three fields share one default and two share another. An edit to one of them alone breaks
    // these equalities.
    EXPECT_EQ(options->solverMaxLinearCorrection, options->displayScale);
    EXPECT_EQ(options->solverPolygonRadius, options->solverLinearSleepTolerance);
    // The defaults are the library's own values.
    const SolverSettings2D library = GetLibrarySolverSettings2D();
    EXPECT_FLOAT_EQ(options->solverPolygonRadius, library.polygonRadius);
    EXPECT_FLOAT_EQ(options->solverMaxLinearCorrection, library.maxLinearCorrection);
    EXPECT_FLOAT_EQ(options->solverBaumgarte, library.baumgarte);
    EXPECT_FLOAT_EQ(options->solverToiBaumgarte, library.toiBaumgarte);
    EXPECT_FLOAT_EQ(options->solverTimeToSleep, library.timeToSleep);
    // The option is held in degrees and the library's value in radians, so it is converted before
    // the comparison.
    EXPECT_FLOAT_EQ(options->solverMaxAngularCorrection * 3.14159265f / 180.0f, library.maxAngularCorrection);
    EXPECT_TRUE(options->reportSensorsInQueries);
    EXPECT_TRUE(options->reportStartInsideInQueries);
    EXPECT_FALSE(options->stopDeliveryOnChange);
    EXPECT_TRUE(options->displayFlagB);
    const Color& a = options->displayColourA;
    const Color& b = options->displayColourB;
    // Colour B is colour A rounded to bytes and scaled back. The comparison is exact, so the
    // expected value multiplies by 1/255 as written here; dividing by 255 could differ in the last
    // bit.
    EXPECT_EQ(b.r, float(FloatToByte(a.r)) * (1.0f / 255.0f));
    EXPECT_EQ(b.g, float(FloatToByte(a.g)) * (1.0f / 255.0f));
    EXPECT_EQ(b.b, float(FloatToByte(a.b)) * (1.0f / 255.0f));
    EXPECT_EQ(b.a, 92.0f * (1.0f / 255.0f));
    EXPECT_EQ(options->displayColourC.r, 1.0f);
    EXPECT_EQ(options->displayColourC.g, 0.0f);
    ASSERT_EQ(options->layerCollisionMasks.size(), 32u);
    for (uint32_t mask : options->layerCollisionMasks)
        EXPECT_EQ(mask, 0xFFFFFFFFu);
}

TEST_F(Physics2DOptionsTest, ClampsReplaceOutOfRangeAndNonFiniteValues)
{
    struct Row
    {
        // A setter and the field it writes, held as a function pointer and a member pointer, so
        // that one loop can drive all the rows. `high` is the value that a too large input is cut
        // to.
        void (*set)(Physics2DOptions&, float);
        float Physics2DOptions::*field;
        float high;
    };
#define GANNET_ROW(Setter, field, high) \
    Row{[](Physics2DOptions& o, float v) { o.Setter(v); }, &Physics2DOptions::field, high}
    const Row rows[] = {
        GANNET_ROW(SetSolverVelocityThreshold, solverVelocityThreshold, kMaximumValue2D),
        GANNET_ROW(SetSolverMaxLinearCorrection, solverMaxLinearCorrection, kMaximumValue2D),
        GANNET_ROW(SetSolverMaxAngularCorrection, solverMaxAngularCorrection, kMaximumValue2D),
        GANNET_ROW(SetSolverMaxTranslation, solverMaxTranslation, kMaximumValue2D),
        GANNET_ROW(SetSolverMaxRotation, solverMaxRotation, kMaximumValue2D),
        GANNET_ROW(SetSolverPolygonRadius, solverPolygonRadius, 1.0f),
        GANNET_ROW(SetSolverBaumgarte, solverBaumgarte, kMaximumValue2D),
        GANNET_ROW(SetSolverToiBaumgarte, solverToiBaumgarte, kMaximumValue2D),
        GANNET_ROW(SetSolverTimeToSleep, solverTimeToSleep, kMaximumValue2D),
        GANNET_ROW(SetSolverLinearSleepTolerance, solverLinearSleepTolerance, kMaximumValue2D),
        GANNET_ROW(SetSolverAngularSleepTolerance, solverAngularSleepTolerance, kMaximumValue2D),
    };
#undef GANNET_ROW
    const float nan = std::nanf("");
    const float inf = INFINITY;
    Physics2DOptions& o = *options;
    for (size_t i = 0; i < std::size(rows); ++i)
    {
        const Row& row = rows[i];
        // Zero and negative values rise to `kMinimumMass2D`, and 2e9 drops to the row's upper
        // bound. Infinity goes to the lower bound, not the upper one: it is treated like NaN, as a
        // value that is not finite, rather than as a very large number.
        const std::pair<float, float> cases[] = {{-1.0f, kMinimumMass2D}, {0.0f, kMinimumMass2D},
                                                 {0.5f, 0.5f},           {2e9f, row.high},
                                                 {nan, kMinimumMass2D},  {inf, kMinimumMass2D}};
        for (const auto& [given, stored] : cases)
        {
            row.set(o, given);
            EXPECT_EQ(o.*row.field, stored) << "row " << i << " given " << given;
        }
    }
    // A count of zero or less becomes 1, so the solver is left with at least one iteration of each
    // kind.
    options->SetVelocityIterations(0);
    options->SetPositionIterations(-5);
    EXPECT_EQ(options->GetVelocityIterations(), 1);
    EXPECT_EQ(options->GetPositionIterations(), 1);

    // The same rules on load.
    options->velocityIterations = 0;
    // Plain field writes, as a load would leave them, so the bad values stay until
    // `CheckConsistency` runs.
    options->positionIterations = -5;
    options->solverBaumgarte = nan;
    options->solverPolygonRadius = 3.0f;
    options->CheckConsistency();
    EXPECT_EQ(options->velocityIterations, 1);
    EXPECT_EQ(options->positionIterations, 1);
    EXPECT_EQ(options->solverBaumgarte, kMinimumMass2D);
    EXPECT_EQ(options->solverPolygonRadius, 1.0f);

    // The display scale has its own rule: zero and NaN take a fallback value instead of the lower
    // bound, and the upper bound is 1, so 4 becomes 1.
    for (auto [given, stored] : {std::pair{0.0f, kDisplayScaleFallback2D}, std::pair{nan, kDisplayScaleFallback2D},
                                 std::pair{0.5f, 0.5f}, std::pair{4.0f, 1.0f}})
    {
        options->SetDisplayScale(given);
        EXPECT_EQ(options->displayScale, stored) << given;
    }
}

TEST_F(Physics2DOptionsTest, TunablesReachTheSolverInRadiansWithTheirSquares)
{
    options->SetSolverMaxRotation(45.0f);
    options->SetSolverMaxTranslation(3.0f);
    options->SetSolverAngularSleepTolerance(10.0f);
    options->SetSolverMaxAngularCorrection(4.0f);
    options->SetSolverTimeToSleep(0.25f);
    const SolverSettings2D& s = GetSolverSettings2D();
    const float rad = 3.14159265f / 180.0f;
    // 45 degrees become about 0.785 radians, and the square, about 0.617, is taken after the
    // conversion. Squaring the degrees first would give a wholly different limit. The translation
    // limit is a length and goes over unconverted, 3 with its square 9.
    EXPECT_FLOAT_EQ(s.maxRotation, 45.0f * rad);
    EXPECT_FLOAT_EQ(s.maxRotationSquared, (45.0f * rad) * (45.0f * rad));
    EXPECT_FLOAT_EQ(s.maxTranslation, 3.0f);
    EXPECT_FLOAT_EQ(s.maxTranslationSquared, 9.0f);
    EXPECT_FLOAT_EQ(s.angularSleepTolerance, 10.0f * rad);
    EXPECT_FLOAT_EQ(s.maxAngularCorrection, 4.0f * rad);
    EXPECT_FLOAT_EQ(s.timeToSleep, 0.25f);

    // Reset and the wake after a load push again.
    options->Reset();
    EXPECT_FLOAT_EQ(GetSolverSettings2D().timeToSleep, kDefaultTimeToSleep2D);
    // Writing the field does not reach the solver, which still holds the default from the reset;
    // `WakeAfterLoad` is what carries the 2 over.
    options->solverTimeToSleep = 2.0f;
    options->WakeAfterLoad(0);
    EXPECT_FLOAT_EQ(GetSolverSettings2D().timeToSleep, 2.0f);
}

TEST_F(Physics2DOptionsTest, TheLayerMatrixStaysSymmetricAndRefusesLayersOutOfRange)
{
    options->SetLayerCollision(3, 5, true);
    // Passing true means ignore, so it clears bits: bit 5 in the mask of layer 3 and bit 3 in the
    // mask of layer 5. All other bits stay set.
    EXPECT_EQ(options->layerCollisionMasks[3], ~(1u << 5));
    EXPECT_EQ(options->layerCollisionMasks[5], ~(1u << 3));
    EXPECT_TRUE(options->IsLayerPairIgnored(5, 3));
    EXPECT_FALSE(options->IsLayerPairIgnored(5, 4));
    options->SetLayerCollision(5, 3, false);
    EXPECT_FALSE(options->IsLayerPairIgnored(3, 5));

    LogCapture log;
    // Layers run from 0 to 31. Outside that range a read gives the full mask, a pair counts as not
    // ignored and a write changes nothing. The four calls here log one line each, and the loop
    // after them shows that even the valid layer 3 kept its mask when its partner was 32.
    EXPECT_EQ(options->GetLayerCollisionMask(32), 0xFFFFFFFFu);
    EXPECT_FALSE(options->IsLayerPairIgnored(-1, 3));
    options->SetLayerCollision(3, 32, true);
    options->SetLayerCollisionMask(-1, 0);
    EXPECT_EQ(CountLines(kLayer2DOutOfRangeLine, 1), 4);
    for (uint32_t mask : options->layerCollisionMasks)
        EXPECT_EQ(mask, 0xFFFFFFFFu);
    // 31 is the highest layer accepted. The mask is read back through the module to show that both
    // see the same data.
    options->SetLayerCollisionMask(31, 0x0Fu);
    EXPECT_EQ(Module()->GetLayerCollisionMask(31), 0x0Fu);
}

TEST_F(Physics2DOptionsTest, TheStoredFormIsByteExact)
{
    // The changed values differ from the defaults, so a field that is skipped or written in the
    // wrong place shows up in the bytes.
    options->gravity = Vector2(1.5f, -2.0f);
    options->velocityIterations = 9;
    options->positionIterations = 4;
    options->reportStartInsideInQueries = false;
    options->stopDeliveryOnChange = true;
    options->layerCollisionMasks[1] = 0x12345678u;
    options->displayScale = 0.7f; // not stored
    const std::vector<uint8_t> bytes = WriteWith([&](auto& pass) { options->Transfer(pass); });

    std::vector<uint8_t> expected;
    Append(expected, 1.5f);
    Append(expected, -2.0f);
    Append(expected, int32_t(0)); // material: file id
    Append(expected, int64_t(0)); // path id
    Append(expected, int32_t(9));
    Append(expected, int32_t(4));
    // Eleven floats in stored order, which is the order of the expected bytes and must follow
    // `Transfer`.
    for (float v : {options->solverVelocityThreshold, options->solverMaxLinearCorrection,
                    options->solverMaxAngularCorrection, options->solverMaxTranslation, options->solverMaxRotation,
                    options->solverPolygonRadius, options->solverBaumgarte, options->solverToiBaumgarte,
                    options->solverTimeToSleep, options->solverLinearSleepTolerance,
                    options->solverAngularSleepTolerance})
        Append(expected, v);
    // Three flags take a byte each and one byte of padding brings the stream back to a multiple of
    // 4. In all that makes 8 + 12 + 8 + 44 + 4 bytes up to here, then 4 for the count and 128 for
    // the masks: 208.
    Append(expected, uint8_t(1));
    Append(expected, uint8_t(0));
    Append(expected, uint8_t(1));
    Append(expected, uint8_t(0)); // align
    Append(expected, int32_t(32));
    for (uint32_t i = 0; i < 32; ++i)
        Append(expected, i == 1 ? 0x12345678u : 0xFFFFFFFFu);
    EXPECT_EQ(bytes, expected);

    auto* into = Make<Physics2DOptions>();
    ReadWith(bytes, [&](auto& pass) { into->Transfer(pass); });
    EXPECT_EQ(into->gravity.x, 1.5f);
    EXPECT_EQ(into->velocityIterations, 9);
    EXPECT_FALSE(into->reportStartInsideInQueries);
    EXPECT_TRUE(into->stopDeliveryOnChange);
    EXPECT_EQ(into->layerCollisionMasks[1], 0x12345678u);
    // The display scale was set to 0.7 on the source, so finding that value here would mean it had
    // been stored after all.
    EXPECT_NE(into->displayScale, 0.7f);
    DestroyObjectWithChecks(into, true);
}

TEST_F(Physics2DOptionsTest, AStoredMatrixOfAnotherCountIsCutOrFilledWithOneErrorLine)
{
    // Nothing stored, too few, the exact count and too many.
    for (uint32_t stored : {0u, 5u, 32u, 40u})
    {
        auto* source = Make<Physics2DOptions>();
        source->Reset();
        source->layerCollisionMasks.ResizeUninitialized(stored);
        // Every entry is written, as the resize leaves new ones without a value. Each mask equals
        // its index, which shows where an entry ended up after loading.
        for (uint32_t i = 0; i < stored; ++i)
            source->layerCollisionMasks[i] = i;
        const std::vector<uint8_t> bytes = WriteWith([&](auto& pass) { source->Transfer(pass); });
        // The first pass reads the raw bytes and the second goes through the layout tree; both
        // must repair the count in the same way.
        for (int pass = 0; pass < 2; ++pass)
        {
            auto* into = Make<Physics2DOptions>();
            LogCapture log;
            if (pass == 0)
                ReadWith(bytes, [&](auto& p) { into->Transfer(p); });
            else
                ReadThroughLayoutTree(*source, *into);
            ASSERT_EQ(into->layerCollisionMasks.size(), 32u);
            // With 5 stored, entries 0 to 4 keep their values and 5 to 31 are filled with the full
            // mask. With 40 stored, the first 32 remain.
            for (uint32_t i = 0; i < 32; ++i)
                EXPECT_EQ(into->layerCollisionMasks[i], i < stored ? i : 0xFFFFFFFFu) << stored << " " << i;
            EXPECT_EQ(CountLines(kLayerMatrix2DCountLine, 1), stored == 32 ? 0 : 1) << stored;
            DestroyObjectWithChecks(into, true);
        }
        DestroyObjectWithChecks(source, true);
    }
}

// The stored layout of an older program: version 1 names of the query flags
// and the former name of the delivery flag.
class OlderPhysics2DOptions : public GlobalManager
{
    GANNET_CLASS(OlderPhysics2DOptions, GlobalManager)
    GANNET_TRANSFER_ENTRIES()
public:
    using GlobalManager::GlobalManager;
    template <class Pass> void Transfer(Pass& pass)
    {
        // The version number goes out with the layout and is what marks these names as the older
        // ones.
        pass.SetVersion(1);
        TransferVector2(pass, gravity, "m_Gravity");
        TransferField(pass, sensors, "m_RaycastsHitTriggers");
        TransferField(pass, startInside, "m_RaycastsStartInColliders");
        TransferField(pass, stop, "m_ChangeStopsCallbacks");
        pass.Align();
    }
    // Each value is the opposite of, or differs from, what `Reset` gives, so a field that is not
    // found keeps its default and fails the test.
    Vector2 gravity{0, -3};
    bool sensors = false;
    bool startInside = false;
    bool stop = true;
};
GANNET_DEFINE_TRANSFER_ENTRIES(OlderPhysics2DOptions)

TEST_F(Physics2DOptionsTest, AVersionOneLayoutFindsTheQueryFlagsUnderTheirOlderNames)
{
    OlderPhysics2DOptions older(MemoryCategory::Default, 0);
    auto* into = Make<Physics2DOptions>();
    // Reset first, so that fields the older layout lacks, such as the layer matrix, hold their
    // defaults after the read.
    into->Reset();
    ReadThroughLayoutTree(older, *into);
    EXPECT_EQ(into->gravity.y, -3.0f);
    EXPECT_FALSE(into->reportSensorsInQueries);
    EXPECT_FALSE(into->reportStartInsideInQueries);
    EXPECT_TRUE(into->stopDeliveryOnChange) << "found under its former name";
    EXPECT_EQ(into->layerCollisionMasks.size(), 32u);
    DestroyObjectWithChecks(into, true);
}

TEST_F(Physics2DOptionsTest, GravityWakesOnlyForANonZeroValueAndOnlyBodiesThatFeelIt)
{
    b2BodyDef def;
    // One definition is changed between calls to make three bodies: a dynamic one with the default
    // gravity scale of 1, a dynamic one with scale 0 and a kinematic one.
    def.type = b2_dynamicBody;
    b2Body* plain = World()->CreateBody(&def);
    def.gravityScale = 0.0f;
    b2Body* floating = World()->CreateBody(&def);
    def.type = b2_kinematicBody;
    def.gravityScale = 1.0f;
    b2Body* kinematic = World()->CreateBody(&def);
    // Box2D creates bodies awake, so they are put to sleep before a wake can be observed.
    for (b2Body* b : {plain, floating, kinematic})
        b->SetAwake(false);
    // Zero gravity reaches the world but disturbs no sleeping body.
    options->SetGravity(Vector2(0.0f, 0.0f));
    EXPECT_EQ(World()->GetGravity().y, 0.0f);
    for (b2Body* b : {plain, floating, kinematic})
        EXPECT_FALSE(b->IsAwake());
    // Only `plain` is both dynamic and scaled by gravity, so it alone wakes.
    options->SetGravity(Vector2(1.0f, 0.0f));
    EXPECT_EQ(World()->GetGravity().x, 1.0f);
    EXPECT_TRUE(plain->IsAwake());
    EXPECT_FALSE(floating->IsAwake());
    EXPECT_FALSE(kinematic->IsAwake());
    // These bodies were made straight in the world and belong to no component, so the test has to
    // destroy them itself.
    for (b2Body* b : {plain, floating, kinematic})
        World()->DestroyBody(b);
}

TEST_F(Physics2DOptionsTest, WithoutAnOptionsObjectTheStepUsesTheDefaultsAndWarnsOnce)
{
    // Empties the slot that the settings are looked up in. The step, the settings read and the
    // mask read then all fall back to defaults, and together they may log the warning just once.
    SetManager(kPhysics2DOptionsSlot, nullptr);
    LogCapture log;
    Step(2);
    const Physics2DSettingValues values = GetPhysics2DSettingValues();
    EXPECT_EQ(values.velocityIterations, 8);
    EXPECT_EQ(values.positionIterations, 3);
    EXPECT_TRUE(values.reportSensorsInQueries);
    EXPECT_EQ(GetLayerCollisionMask2D(4), 0xFFFFFFFFu);
    EXPECT_EQ(CountLines(kNoOptionsObjectLine, 0x200), 1);
    // Puts the object back so that whatever runs after this finds the slot filled; the checks
    // above are EXPECTs and cannot return before it.
    SetManager(kPhysics2DOptionsSlot, options);
}

} // namespace
