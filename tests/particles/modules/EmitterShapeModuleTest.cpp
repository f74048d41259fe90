/*
 * Checks the emitter shape module from its fields to the particles it places. The module tests
 * cover defaults and reset, the stored form and its version 2, the reference pass, validation and
 * the emission bounds. The sampling tests build a Store of fresh particles at the origin moving
 * along +z, run PlaceNewParticles on it through Place, and compare positions and directions with
 * the geometry of each type. Placement adds to the position a particle already has and turns its
 * velocity while keeping the speed, so the start values in Store are part of what is expected.
 * Fixed seeds make each run repeat the same draws.
 */
#include "particles/modules/EmitterShapeModule.h"
#include "ModuleLayoutSupport.h"
#include "object/serialize/LayoutTree.h"
#include "object/serialize/LayoutTreeReader.h"
#include "object/serialize/ReferenceRemapper.h"
#include "object/serialize/SwappedBinaryReader.h"
#include "object/serialize/TypeLayoutBuilder.h"
#include "particles/modules/EmitterShapeSampling.h"
#include "particles/modules/PlaybackModule.h"
#include "particles/store/ParticleArrays.h"
#include "particles/store/ParticleSystemState.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <vector>

namespace
{

constexpr const char* kHolderType = "EmitterShapeModule";


// The version 2 stored form: the old bool where the two amounts are now.
struct VersionTwoShape
{
    bool randomDirection = true;
    float radius = 2.0f;
    template <class Pass> void Transfer(Pass& pass)
    {
        // A local stands in for the flag: the old form needs its bytes in front, but no test looks
        // at the value.
        bool enabled = true;
        pass.TransferScalar(enabled, kParticleModuleEnabledFieldName, kBoolTypeName, 0);
        pass.Align();
        pass.TransferScalar(radius, ShapeFieldNames::kRadius, kFloatTypeName, 0);
        pass.TransferScalar(randomDirection, ShapeFieldNames::kOldRandomDirection, kBoolTypeName, 0);
        pass.Align();
    }
};

// Logs the ids in the order they are visited and answers with an id 100 higher, so a value written
// back cannot be mistaken for one left alone.
class RecordingRemap : public ReferenceRemapFunction
{
public:
    InstanceId Remap(InstanceId id, uint32_t) override
    {
        seen.push_back(id);
        return id + 100;
    }
    std::vector<InstanceId> seen;
};

// A store of n new particles at the origin, each velocity (0, 0, speed) as the
// start values leave it.
struct Store
{
    ParticleArrays p;
    explicit Store(uint32_t n, float speed = 1.0f, bool rotationAndAxis = false)
    {
        // The optional arrays are switched on before the append, so the new particles have entries
        // in them when the loop below writes the rotations.
        if (rotationAndAxis)
        {
            p.Enable3DRotation();
            p.EnableAxis();
        }
        uint32_t count = n, first = 0;
        BeginAppendParticles(p, 1 << 20, count, first);
        for (uint32_t i = 0; i < p.GetCount(); ++i)
        {
            p.positionX[i] = p.positionY[i] = p.positionZ[i] = 0.0f;
            p.velocityX[i] = p.velocityY[i] = 0.0f;
            p.velocityZ[i] = speed;
            if (rotationAndAxis)
                p.rotationX[i] = p.rotationY[i] = 0.0f;
        }
    }
    // The arrays are released explicitly when the store goes out of scope, so every test block
    // cleans up its own particles.
    ~Store() { p.Release(); }
    Vector3 Position(uint32_t i) const { return {p.positionX[i], p.positionY[i], p.positionZ[i]}; }
    Vector3 Velocity(uint32_t i) const { return {p.velocityX[i], p.velocityY[i], p.velocityZ[i]}; }
};

// Runs the placement over the whole store with default playback settings. Without further
// arguments there is no rotation, a scale of 1 and no axis output.
void Place(EmitterShapeModule& m, Store& s, const Matrix4x4& matrix = IdentityMatrix4x4(),
           const Vector3& shapeScale = Vector3(1.0f, 1.0f, 1.0f), bool axis = false)
{
    PlaybackModule playback;
    ParticleSystemState state;
    state.shapeScale = shapeScale;
    m.PlaceNewParticles(playback, state, s.p, matrix, 0, s.p.GetCount(), 0.0f, axis);
}

// A shape of the type with a fixed seed.
struct ShapeOf : EmitterShapeModule
{
    // Two shapes built with the same type and settings draw the same random numbers, which lets
    // one test compare a transformed store with a plain one.
    explicit ShapeOf(int32_t shapeType)
    {
        type = shapeType;
        SeedRandom(7);
    }
};

// Slack for positions that rounding may carry slightly past an edge.
constexpr float kTolerance = 2.0e-4f;

} // namespace

TEST(EmitterShapeModule, ConstructionAndResetGiveTheDefaultsAndResetKeepsTheReferences)
{
    EmitterShapeModule m;
    EXPECT_TRUE(m.enabled);
    EXPECT_EQ(m.type, kShapeCone);
    EXPECT_EQ(m.radius, 1.0f);
    EXPECT_EQ(m.boxSize, Vector3(1.0f, 1.0f, 1.0f));
    EXPECT_EQ(m.arc, kShapeFullArc);
    EXPECT_EQ(m.meshScale, 1.0f);
    EXPECT_TRUE(m.useMeshColors);
    EXPECT_EQ(m.mesh, 0);
    EXPECT_EQ(m.resolvedMesh, nullptr);
    RandomState4 seedZero;
    seedZero.Seed(0);
    // A new module's generator equals one seeded with 0, compared byte for byte.
    EXPECT_EQ(std::memcmp(&m.random, &seedZero, sizeof(seedZero)), 0);

    m.mesh = 3;
    m.rigidRenderer = 4;
    m.skinnedRenderer = 5;
    // The generator is seeded away from its default, so the last check tells a reset that keeps
    // the random state from one that starts it afresh.
    m.SeedRandom(11);
    const RandomState4 seeded = m.random;
    m.radius = 8.0f;
    m.type = kShapeBox;
    m.spherizeAmount = 0.5f;
    m.enabled = false;
    m.Reset();
    EXPECT_TRUE(m.enabled);
    EXPECT_EQ(m.type, kShapeCone);
    EXPECT_EQ(m.radius, 1.0f);
    EXPECT_EQ(m.spherizeAmount, 0.0f);
    EXPECT_EQ(m.mesh, 3);
    EXPECT_EQ(m.rigidRenderer, 4);
    EXPECT_EQ(m.skinnedRenderer, 5);
    EXPECT_EQ(std::memcmp(&m.random, &seeded, sizeof(seeded)), 0);
}

TEST(EmitterShapeModule, EveryPassKeepsTheTwentyOneFieldsInTheirOrder)
{
    // Most fields get a value other than their default, and many differ from each other, so a
    // field that is skipped or swapped with another shows up after reading.
    EmitterShapeModule stored;
    stored.type = kShapeBoxEdge;
    stored.radius = 2.5f;
    stored.angle = 30.0f;
    stored.length = 4.0f;
    stored.boxSize = Vector3(1.0f, 2.0f, 3.0f);
    stored.arc = 90.0f;
    stored.meshPlacement = 2;
    stored.mesh = 21;
    stored.rigidRenderer = 22;
    stored.skinnedRenderer = 23;
    stored.meshSection = 1;
    stored.normalOffset = 0.25f;
    stored.meshScale = 3.0f;
    stored.singleSection = true;
    stored.useMeshColors = false;
    stored.alignToDirection = true;
    stored.randomDirectionAmount = 0.5f;
    stored.spherizeAmount = 0.75f;

    const auto bytes = WriteWith([&](auto& w) { stored.Transfer(w); });
    // Enabled aligned, nine words, three references, three words, three bools
    // aligned, two words.
    ASSERT_EQ(bytes.size(), 4u + 36u + 36u + 12u + 4u + 8u);
    int32_t type;
    std::memcpy(&type, bytes.data() + 4, 4);
    EXPECT_EQ(type, kShapeBoxEdge);
    float boxY, spherize;
    // Five words come before the box's y in the first run of nine, so it lies at byte 24.
    std::memcpy(&boxY, bytes.data() + 4 + 5 * 4, 4);
    EXPECT_EQ(boxY, 2.0f);
    int32_t skinnedFileId;
    // The references start at 4 + 36 = 40, and the skinned renderer is the third, behind two of 12
    // bytes.
    std::memcpy(&skinnedFileId, bytes.data() + 40 + 24, 4);
    EXPECT_EQ(skinnedFileId, 23);
    // The bools start at 40 + 36 + 12 = 88. One byte of padding follows the three, then come two
    // floats at 92 and 96.
    EXPECT_EQ(bytes[88], 1);
    EXPECT_EQ(bytes[89], 0);
    EXPECT_EQ(bytes[90], 1);
    std::memcpy(&spherize, bytes.data() + 96, 4);
    EXPECT_EQ(spherize, 0.75f);

    // The same fields written in the opposite byte order, for the swapping reader below. All three
    // readers must arrive at the same module.
    const auto mirrored = WriteWith<MirroredWriter>([&](auto& w) { stored.Transfer(w); });
    LayoutTree tree(MemoryCategory::Default);
    BuildModuleLayout(tree, kHolderType, kEmitterShapeVersion, [&](auto& pass) { stored.Transfer(pass); });
    EmitterShapeModule native, swapped, byName;
    ReadWith(bytes, [&](auto& r) { native.Transfer(r); });
    ReadWith<SwappedBinaryReader>(mirrored, [&](auto& r) { swapped.Transfer(r); }, kTransferSwapBytes);
    ReadModuleByLayout(tree, kHolderType, bytes, [&](auto& r) { byName.Transfer(r); });
    for (const EmitterShapeModule* m : {&native, &swapped, &byName})
    {
        EXPECT_EQ(m->type, kShapeBoxEdge);
        EXPECT_EQ(m->radius, 2.5f);
        EXPECT_EQ(m->angle, 30.0f);
        EXPECT_EQ(m->length, 4.0f);
        EXPECT_EQ(m->boxSize, Vector3(1.0f, 2.0f, 3.0f));
        EXPECT_EQ(m->arc, 90.0f);
        EXPECT_EQ(m->meshPlacement, 2);
        EXPECT_EQ(m->mesh, 21);
        EXPECT_EQ(m->rigidRenderer, 22);
        EXPECT_EQ(m->skinnedRenderer, 23);
        EXPECT_EQ(m->meshSection, 1);
        EXPECT_EQ(m->normalOffset, 0.25f);
        EXPECT_EQ(m->meshScale, 3.0f);
        EXPECT_TRUE(m->singleSection);
        EXPECT_FALSE(m->useMeshColors);
        EXPECT_TRUE(m->alignToDirection);
        EXPECT_EQ(m->randomDirectionAmount, 0.5f);
        EXPECT_EQ(m->spherizeAmount, 0.75f);
    }
}

TEST(EmitterShapeModule, VersionTwoDataTurnTheOldBoolIntoTheRandomDirectionAmount)
{
    for (bool on : {true, false})
    {
        VersionTwoShape old;
        old.randomDirection = on;
        const auto bytes = WriteWith([&](auto& w) { old.Transfer(w); });
        LayoutTree tree(MemoryCategory::Default);
        BuildModuleLayout(tree, kHolderType, 2, [&](auto& pass) { old.Transfer(pass); });
        EmitterShapeModule m;
        // 0.5 is neither of the expected results, so both outcomes must come from the stored bool,
        // the false one included.
        m.randomDirectionAmount = 0.5f;
        ReadModuleByLayout(tree, kHolderType, bytes, [&](auto& r) { m.Transfer(r); });
        EXPECT_EQ(m.randomDirectionAmount, on ? 1.0f : 0.0f);
        EXPECT_EQ(m.radius, 2.0f);
    }
}

TEST(EmitterShapeModule, TheReferencePassVisitsTheThreeSourcesAndWritesBackOnRequest)
{
    for (bool writeBack : {false, true})
    {
        EmitterShapeModule m;
        m.mesh = 1;
        m.rigidRenderer = 2;
        m.skinnedRenderer = 3;
        // The radius is no reference, so the pass must leave it alone in both modes.
        m.radius = 5.0f;
        RecordingRemap remap;
        ReferenceRemapper remapper(0, writeBack);
        remapper.SetFunction(&remap);
        m.Transfer(remapper);
        // The order is that of the stored fields: mesh, rigid renderer, skinned renderer.
        EXPECT_EQ(remap.seen, (std::vector<InstanceId>{1, 2, 3}));
        EXPECT_EQ(m.mesh, writeBack ? 101 : 1);
        EXPECT_EQ(m.skinnedRenderer, writeBack ? 103 : 3);
        EXPECT_EQ(m.radius, 5.0f);
    }
}

TEST(EmitterShapeModule, ValidateKeepsEveryValueInItsRange)
{
    struct Case
    {
        int32_t type, placement;
        float angle, radius, length, box, arc, amount;
        int32_t wantType, wantPlacement;
        float wantAngle, wantRadius, wantLength, wantBox, wantArc, wantAmount;
    };
    // Comparisons with NaN are false, so a clamp written the wrong way round would let it through.
    // Length and box size are expected to end at 0.
    const float nan = std::nanf("");
    // The first row lies above the ranges or at a radius of 0, the second below them or at NaN,
    // and the third inside, where nothing may change. Type 20 ends at the last type, 16, and type
    // -1 at 0.
    const Case cases[] = {
        {20, 3, 120.0f, 0.0f, -1.0f, -2.0f, 400.0f, 2.0f, 16, 2, kMaxShapeConeAngle, kShapeMinRadius, 0.0f, 0.0f,
         kShapeFullArc, 1.0f},
        {-1, -1, -5.0f, -3.0f, nan, nan, -1.0f, -0.5f, 0, 0, 0.0f, kShapeMinRadius, 0.0f, 0.0f, 0.0f, 0.0f},
        {7, 1, 45.0f, 2.0f, 3.0f, 4.0f, 180.0f, 0.25f, 7, 1, 45.0f, 2.0f, 3.0f, 4.0f, 180.0f, 0.25f},
    };
    for (const Case& c : cases)
    {
        EmitterShapeModule m;
        m.type = c.type;
        m.meshPlacement = c.placement;
        m.angle = c.angle;
        m.radius = c.radius;
        m.length = c.length;
        // The middle side is always valid, so it also shows that the sides are limited one by one.
        m.boxSize = Vector3(c.box, 1.0f, c.box);
        m.arc = c.arc;
        m.randomDirectionAmount = m.spherizeAmount = c.amount;
        m.meshSection = 9;
        m.Validate();
        EXPECT_EQ(m.type, c.wantType);
        EXPECT_EQ(m.meshPlacement, c.wantPlacement);
        EXPECT_EQ(m.angle, c.wantAngle);
        EXPECT_EQ(m.radius, c.wantRadius);
        EXPECT_EQ(m.length, c.wantLength);
        EXPECT_EQ(m.boxSize, Vector3(c.wantBox, 1.0f, c.wantBox));
        EXPECT_EQ(m.arc, c.wantArc);
        EXPECT_EQ(m.randomDirectionAmount, c.wantAmount);
        EXPECT_EQ(m.spherizeAmount, c.wantAmount);
        // No mesh resolved: the section stays.
        EXPECT_EQ(m.meshSection, 9);
    }
}

TEST(EmitterShapeModule, EmissionBoundsOfEveryTypeAreTheScaledShapeGrownByTheSpeeds)
{
    // radius 1, box (2, 4, 6), angle 90 (sine 1), length 2, scale (2, 1, 1),
    // speeds 0 and 0: the scaled shape box alone.
    struct Case
    {
        int32_t type;
        Vector3 min, max;
    };
    // Boxes use half their size: (1, 2, 3) scaled by (2, 1, 1) is (2, 2, 3). Cone volumes widen
    // along their length: 1 + 2 * sine 1 = 3, which the scale makes 6 in x. Their z extent is 0
    // because the cosine of 90 degrees is. A line reaches one radius to each side along x.
    const Case shapes[] = {
        {kShapeSphere, {-2, -1, -1}, {2, 1, 1}},
        {kShapeSphereShell, {-2, -1, -1}, {2, 1, 1}},
        {kShapeHemisphere, {-2, -1, 0}, {2, 1, 1}},
        {kShapeHemisphereShell, {-2, -1, 0}, {2, 1, 1}},
        {kShapeCone, {-2, -1, 0}, {2, 1, 0}},
        {kShapeBox, {-2, -2, -3}, {2, 2, 3}},
        {kShapeMeshAsset, {-2, -1, -1}, {2, 1, 1}},
        {kShapeConeShell, {-2, -1, 0}, {2, 1, 0}},
        {kShapeConeVolume, {-6, -3, 0}, {6, 3, 0}},
        {kShapeConeVolumeShell, {-6, -3, 0}, {6, 3, 0}},
        {kShapeCircle, {-2, -1, 0}, {2, 1, 0}},
        {kShapeCircleEdge, {-2, -1, 0}, {2, 1, 0}},
        {kShapeLine, {-2, 0, 0}, {2, 0, 0}},
        {kShapeRigidRenderer, {-2, -1, -1}, {2, 1, 1}},
        {kShapeSkinnedRenderer, {-2, -1, -1}, {2, 1, 1}},
        {kShapeBoxShell, {-2, -2, -3}, {2, 2, 3}},
        {kShapeBoxEdge, {-2, -2, -3}, {2, 2, 3}},
    };
    auto near = [](const Vector3& a, const Vector3& b)
    { return std::fabs(a.x - b.x) < 1e-5f && std::fabs(a.y - b.y) < 1e-5f && std::fabs(a.z - b.z) < 1e-5f; };
    for (const Case& c : shapes)
    {
        EmitterShapeModule m;
        m.type = c.type;
        m.boxSize = Vector3(2.0f, 4.0f, 6.0f);
        m.angle = 90.0f;
        m.length = 2.0f;
        // Starting at 9, which no shape reaches, shows that both results are written in full.
        Vector3 mn(9, 9, 9), mx(9, 9, 9);
        m.GetEmissionBounds(Vector3(2.0f, 1.0f, 1.0f), 0.0f, 0.0f, mn, mx);
        EXPECT_TRUE(near(mn, c.min) && near(mx, c.max)) << c.type;
    }

    // The direction boxes: a Sphere (all directions), a Box (+z only), a Line
    // (+y only) and a 90-degree Cone, grown by vmax 1 from the unscaled shape.
    struct Reach
    {
        int32_t type;
        float randomAmount, minSpeed, maxSpeed;
        Vector3 min, max;
    };
    // Each side grows only where the directions can point. A sphere of radius 1 reaches 1 + 1 = 2
    // on all sides, while a box with half size 1 gets 2 on +z alone.
    const Reach reaches[] = {
        {kShapeSphere, 0.0f, 0.0f, 1.0f, {-2, -2, -2}, {2, 2, 2}},
        {kShapeBox, 0.0f, 0.0f, 1.0f, {-1, -1, -1}, {1, 1, 2}},
        {kShapeLine, 0.0f, 0.0f, 1.0f, {-1, 0, 0}, {1, 1, 0}},
        {kShapeCone, 0.0f, 0.0f, 1.0f, {-2, -2, 0}, {2, 2, 1}},
        // Random directions: a box gets the full box, a cone keeps its own.
        {kShapeBox, 0.5f, 0.0f, 1.0f, {-2, -2, -2}, {2, 2, 2}},
        {kShapeCone, 0.5f, 0.0f, 1.0f, {-2, -2, 0}, {2, 2, 1}},
        // A negative smallest speed spans backwards along the direction.
        {kShapeBox, 0.0f, -3.0f, 1.0f, {-1, -1, -3}, {1, 1, 2}},
        // With random directions the speeds count by their size.
        {kShapeLine, 1.0f, 0.0f, -1.0f, {-2, -1, -1}, {2, 1, 1}},
    };
    for (const Reach& c : reaches)
    {
        EmitterShapeModule m;
        m.type = c.type;
        m.boxSize = Vector3(2.0f, 2.0f, 2.0f);
        m.angle = 90.0f;
        m.randomDirectionAmount = c.randomAmount;
        Vector3 mn, mx;
        m.GetEmissionBounds(Vector3(1.0f, 1.0f, 1.0f), c.minSpeed, c.maxSpeed, mn, mx);
        EXPECT_TRUE(near(mn, c.min) && near(mx, c.max))
            << c.type << " " << c.randomAmount << ": " << mn.x << "," << mn.y << "," << mn.z << " / " << mx.x << ","
            << mx.y << "," << mx.z;
    }
}

TEST(EmitterShapeSampling, PolynomialFormsStayCloseToTheLibraryFunctions)
{
    float worstSin = 0, worstCbrt = 0, worstAtan = 0;
    // Four neighbouring arguments a round, stepping through 0 to just over 1.
    for (int i = 0; i <= 4000; i += 4)
    {
        alignas(16) float x[4], s[4], c[4], cube[4], at[4], ys[4], xs[4];
        for (int lane = 0; lane < 4; ++lane)
        {
            x[lane] = float(i + lane) / 4000.0f;
            // Different steps and sizes for y and x carry the pair through all four quadrants,
            // where the arctangent needs different corrections.
            ys[lane] = std::sin(float(i + lane) * 0.0113f) * 3.0f;
            xs[lane] = std::cos(float(i + lane) * 0.0071f) * 2.0f;
        }
        const __m128 v = _mm_load_ps(x);
        __m128 sv, cv;
        SinCos(_mm_mul_ps(v, _mm_set1_ps(kShapeTwoPi)), sv, cv);
        _mm_store_ps(s, sv);
        _mm_store_ps(c, cv);
        // The cube root over the ball's range of arguments.
        _mm_store_ps(cube, CubeRootLanes(_mm_max_ps(v, _mm_set1_ps(kShapeInnerBound))));
        _mm_store_ps(at, Atan2Lanes(_mm_load_ps(ys), _mm_load_ps(xs)));
        for (int lane = 0; lane < 4; ++lane)
        {
            const float a = x[lane] * kShapeTwoPi;
            worstSin = std::max({worstSin, std::fabs(s[lane] - std::sin(a)), std::fabs(c[lane] - std::cos(a))});
            // The reference takes the same lower bound as the tested call. The error is relative
            // to the root, and the bound also keeps the divisor away from 0.
            const float arg = std::max(x[lane], kShapeInnerBound);
            worstCbrt = std::max(worstCbrt, std::fabs(cube[lane] - std::cbrt(arg)) / std::cbrt(arg));
            worstAtan = std::max(worstAtan, std::fabs(at[lane] - std::atan2(ys[lane], xs[lane])));
        }
    }
    EXPECT_LT(worstSin, 1.0e-5f);
    EXPECT_LT(worstCbrt, 1.0e-5f);
    EXPECT_LT(worstAtan, 2.0e-5f);
    alignas(16) float zero[4];
    // Both arguments are 0 for a particle without a direction in the plane. The angle must then be
    // 0 and not the NaN of 0 / 0.
    _mm_store_ps(zero, Atan2Lanes(_mm_setzero_ps(), _mm_setzero_ps()));
    EXPECT_EQ(zero[0], 0.0f);
}

TEST(EmitterShapeSampling, EachShapePlacesOnItsGeometryAndStartsAlongItsDirection)
{
    const uint32_t n = 400;
    for (int32_t type = 0; type < kEmitterShapeTypeCount; ++type)
    {
        // These three types need a resolved mesh and have a test of their own at the end.
        if (type == kShapeMeshAsset || type == kShapeRigidRenderer || type == kShapeSkinnedRenderer)
            continue;
        ShapeOf m(type);
        m.radius = 2.0f;
        m.angle = 30.0f;
        m.length = 3.0f;
        m.boxSize = Vector3(2.0f, 4.0f, 6.0f);
        m.arc = 90.0f;
        // A speed other than 1 shows that placing changes the direction of the velocity and keeps
        // its length.
        Store s(n, 5.0f);
        Place(m, s);
        for (uint32_t i = 0; i < n; ++i)
        {
            const Vector3 p = s.Position(i), v = s.Velocity(i);
            const float r = p.Magnitude();
            ASSERT_NEAR(v.Magnitude(), 5.0f, 1e-3f) << type;
            const Vector3 d = v / 5.0f;
            SCOPED_TRACE(type);
            switch (type)
            {
            case kShapeSphere:
            case kShapeHemisphere:
                EXPECT_LE(r, 2.0f + kTolerance);
                // The dot product of two unit vectors is 1 only when they agree, so this says that
                // the particle starts straight away from the centre.
                EXPECT_NEAR(Dot(d, p / r), 1.0f, 1e-3f);
                if (type == kShapeHemisphere)
                {
                    EXPECT_GE(p.z, 0.0f);
                }
                break;
            case kShapeSphereShell:
            case kShapeHemisphereShell:
                EXPECT_NEAR(r, 2.0f, 1e-3f);
                EXPECT_NEAR(Dot(d, p / r), 1.0f, 1e-3f);
                if (type == kShapeHemisphereShell)
                {
                    EXPECT_GE(p.z, 0.0f);
                }
                break;
            case kShapeCone:
            case kShapeConeShell:
            {
                EXPECT_EQ(p.z, 0.0f);
                EXPECT_LE(r, 2.0f + kTolerance);
                if (type == kShapeConeShell)
                {
                    EXPECT_NEAR(r, 2.0f, 1e-3f);
                }
                // Opened by the angle in proportion to the distance from the axis.
                const float opening = std::sqrt(d.x * d.x + d.y * d.y) / d.z;
                // At the rim the opening is the full tan 30 = 0.577; halfway out, at r = 1 of 2,
                // it is 0.289. On the axis it is 0, so the particles fan out evenly.
                EXPECT_NEAR(opening, std::tan(30.0f * 0.0174533f) * r / 2.0f, 1e-3f);
                break;
            }
            case kShapeConeVolume:
            case kShapeConeVolumeShell:
            {
                // Back along the direction to the base disc.
                const float t = -p.z / d.z;
                const Vector3 base = p + d * t;
                // The length of 3 is measured along the axis. On the slanted rim the path is
                // longer by 1 / cos 30 = sqrt(1 + tan² 30), with 0.3333 for tan² 30, which makes
                // 3.46 the limit.
                EXPECT_LE(-t, 3.0f * std::sqrt(1.0f + 0.3333f) + 1e-3f);
                EXPECT_GE(p.z, 0.0f);
                EXPECT_LE(std::hypot(base.x, base.y), 2.0f + 1e-3f);
                if (type == kShapeConeVolumeShell)
                {
                    EXPECT_NEAR(std::hypot(base.x, base.y), 2.0f, 1e-3f);
                }
                break;
            }
            case kShapeBox:
            case kShapeBoxShell:
            case kShapeBoxEdge:
            {
                EXPECT_EQ(d, Vector3(0.0f, 0.0f, 1.0f));
                const float half[3] = {1.0f, 2.0f, 3.0f}, c[3] = {p.x, p.y, p.z};
                int onFace = 0;
                for (int a = 0; a < 3; ++a)
                {
                    EXPECT_LE(std::fabs(c[a]), half[a]);
                    // Compared exactly, so a shape that puts a particle on a face has to store the
                    // half size itself and not a value close to it. One match is a face, two an
                    // edge and three a corner.
                    onFace += std::fabs(c[a]) == half[a];
                }
                if (type == kShapeBoxShell)
                {
                    EXPECT_GE(onFace, 1);
                }
                if (type == kShapeBoxEdge)
                {
                    EXPECT_GE(onFace, 2);
                }
                break;
            }
            case kShapeCircle:
            case kShapeCircleEdge:
            {
                EXPECT_EQ(p.z, 0.0f);
                // A quarter arc from +x towards +y.
                EXPECT_GE(p.x, -kTolerance);
                EXPECT_GE(p.y, -kTolerance);
                EXPECT_LE(r, 2.0f + kTolerance);
                if (type == kShapeCircleEdge)
                {
                    EXPECT_NEAR(r, 2.0f, 1e-3f);
                }
                EXPECT_NEAR(Dot(d, p / r), 1.0f, 1e-3f);
                break;
            }
            case kShapeLine:
                EXPECT_EQ(p.y, 0.0f);
                EXPECT_EQ(p.z, 0.0f);
                EXPECT_LE(std::fabs(p.x), 2.0f);
                EXPECT_EQ(d, Vector3(0.0f, 1.0f, 0.0f));
                break;
            default:
                break;
            }
        }
    }
}

TEST(EmitterShapeSampling, TheEdgeCasesOfTheDirections)
{
    const uint32_t n = 64;
    {
        // A cone of angle 0 starts every particle along its axis.
        ShapeOf m(kShapeCone);
        m.angle = 0.0f;
        Store s(n);
        Place(m, s);
        // At angle 0 the distance from the axis must not tilt anything, so the direction is
        // compared exactly.
        for (uint32_t i = 0; i < n; ++i)
            EXPECT_EQ(s.Velocity(i), Vector3(0.0f, 0.0f, 1.0f));
    }
    {
        // Fully random cone directions follow a second disc point: some rim
        // particles start towards the axis.
        ShapeOf m(kShapeCone);
        m.angle = 45.0f;
        m.randomDirectionAmount = 1.0f;
        Store s(2000);
        Place(m, s);
        int inward = 0;
        for (uint32_t i = 0; i < 2000; ++i)
        {
            const Vector3 p = s.Position(i), v = s.Velocity(i);
            // Only particles outside 0.8 of the radius count, as 0.8² = 0.64. A negative product
            // of position and velocity in the plane means heading inward, which never happens when
            // the direction follows the particle's own disc point.
            if (p.x * p.x + p.y * p.y > 0.64f && p.x * v.x + p.y * v.y < 0.0f)
                ++inward;
        }
        EXPECT_GT(inward, 20);
    }
    {
        // A spherized box points from the centre to the start position.
        ShapeOf m(kShapeBox);
        m.spherizeAmount = 1.0f;
        Store s(n);
        Place(m, s);
        for (uint32_t i = 0; i < n; ++i)
        {
            const Vector3 p = s.Position(i);
            // The box alone would start everything along +z, so agreement with the position shows
            // that the full amount replaces that direction.
            EXPECT_NEAR(Dot(s.Velocity(i), p / p.Magnitude()), 1.0f, 1e-4f);
        }
    }
    {
        // A circle of arc 0 starts everything at angle 0, on +x.
        ShapeOf m(kShapeCircleEdge);
        // With an arc of 0 the angle has no room to vary, so all particles share the point (1, 0)
        // of the edge.
        m.arc = 0.0f;
        Store s(n);
        Place(m, s);
        for (uint32_t i = 0; i < n; ++i)
        {
            EXPECT_NEAR(s.Position(i).x, 1.0f, 1e-5f);
            EXPECT_NEAR(s.Position(i).y, 0.0f, 1e-5f);
        }
    }
    {
        // A particle exactly at the centre (a box of size 0) spherized
        // starts along +x.
        ShapeOf point(kShapeBox);
        point.boxSize = Vector3(0.0f, 0.0f, 0.0f);
        // Position and centre coincide here, so there is no vector to normalise and a fixed
        // direction has to step in.
        point.spherizeAmount = 1.0f;
        Store at(n);
        Place(point, at);
        for (uint32_t i = 0; i < n; ++i)
            EXPECT_EQ(at.Velocity(i), Vector3(1.0f, 0.0f, 0.0f));
    }
}

TEST(EmitterShapeSampling, TheBallFillsItsVolumeUniformly)
{
    ShapeOf m(kShapeSphere);
    const uint32_t n = 40000;
    Store s(n);
    Place(m, s);
    // Equal-volume shells: r^3 in [k/10, (k+1)/10).
    int bins[10] = {};
    for (uint32_t i = 0; i < n; ++i)
    {
        const float r = s.Position(i).Magnitude();
        // A radius rounded up to 1 or a little more gives an index of 10, which the limit puts
        // into the last bin.
        bins[std::min(int(r * r * r * 10.0f), 9)]++;
    }
    // Volume grows with r³, so each of the ten bins should get 4000 of the 40000 particles. The
    // allowed 400 is more than six times the standard deviation of about 60.
    for (int b = 0; b < 10; ++b)
        EXPECT_NEAR(bins[b], n / 10, n / 10 / 10) << b;
}

TEST(EmitterShapeSampling, TheFinalStepScalesRotatesAlignsAndGivesTheAxis)
{
    {
        // Scale then rotation: a line along x scaled by 3, turned a quarter
        // about z so that x goes to y, and moved from where the particle was.
        Matrix4x4 turn = IdentityMatrix4x4();
        // The elements are stored column by column: entries 0 and 1 send x to +y, entries 4 and 5
        // send y to -x.
        turn.m_Data[0] = 0.0f;
        turn.m_Data[1] = 1.0f;
        turn.m_Data[4] = -1.0f;
        turn.m_Data[5] = 0.0f;
        ShapeOf m(kShapeLine);
        Store s(16, 2.0f);
        // The matrix moves nothing, so a z of 5 afterwards shows that the placement adds to the
        // old position instead of overwriting it.
        for (uint32_t i = 0; i < 16; ++i)
            s.p.positionZ[i] = 5.0f;
        // The same shape and seed without scale or turn gives the x each particle had before the
        // transform, the reference for the checks below.
        Store plain(16, 2.0f);
        ShapeOf same(kShapeLine);
        Place(same, plain);
        Place(m, s, turn, Vector3(3.0f, 1.0f, 1.0f));
        for (uint32_t i = 0; i < 16; ++i)
        {
            EXPECT_NEAR(s.Position(i).x, 0.0f, 1e-6f);
            EXPECT_NEAR(s.Position(i).y, 3.0f * plain.Position(i).x, 1e-5f);
            EXPECT_EQ(s.Position(i).z, 5.0f);
            // +y turned to -x, keeping the start speed.
            EXPECT_NEAR(s.Velocity(i).x, -2.0f, 1e-6f);
            EXPECT_NEAR(s.Velocity(i).y, 0.0f, 1e-6f);
        }
    }
    {
        // Alignment: pitch atan2(-d.y, h), yaw atan2(d.x, -d.z); the axis
        // (0, 0, 1) x d, else (0, 0, 1) x p, else (0, 1, 0).
        ShapeOf m(kShapeSphereShell);
        m.alignToDirection = true;
        Store s(64, 1.0f, true);
        // The axis is written only when it is asked for, and it needs the store's axis arrays,
        // which the third argument above switched on.
        Place(m, s, IdentityMatrix4x4(), Vector3(1.0f, 1.0f, 1.0f), true);
        for (uint32_t i = 0; i < 64; ++i)
        {
            const Vector3 d = s.Velocity(i);
            // The horizontal length of the direction. Pitch is measured against it, so the pitch
            // stays within a quarter turn up or down.
            const float h = std::sqrt(d.x * d.x + d.z * d.z);
            EXPECT_NEAR(s.p.rotationX[i], std::atan2(-d.y, h), 1e-4f);
            EXPECT_NEAR(s.p.rotationY[i], std::atan2(d.x, -d.z), 1e-4f);
            const Vector3 axis(s.p.axisX[i], s.p.axisY[i], s.p.axisZ[i]);
            const Vector3 want = Normalize(Cross(Vector3(0.0f, 0.0f, 1.0f), d));
            // Comparing directions by their dot product leaves room for rounding in the normalised
            // axis without a tolerance for each component.
            EXPECT_NEAR(Dot(axis, want), 1.0f, 1e-4f);
        }
        // Boxes start along +z: the cross with the direction is zero, the axis
        // comes from the position; with the position on the axis too, (0, 1, 0).
        ShapeOf box(kShapeBox);
        // A flat box keeps the positions in the plane z = 0, so their cross product with the z
        // axis does not vanish.
        box.boxSize = Vector3(2.0f, 2.0f, 0.0f);
        Store b(8, 1.0f, true);
        Place(box, b, IdentityMatrix4x4(), Vector3(1.0f, 1.0f, 1.0f), true);
        ShapeOf onAxis(kShapeBox);
        // With an extent in z alone, both cross products are zero and the last fallback has to
        // supply the axis.
        onAxis.boxSize = Vector3(0.0f, 0.0f, 2.0f);
        Store l(8, 1.0f, true);
        Place(onAxis, l, IdentityMatrix4x4(), Vector3(1.0f, 1.0f, 1.0f), true);
        // A line starts straight along +y: no horizontal part, the turn comes
        // from (1, 0, 0) x d = (0, 0, 1).
        ShapeOf line(kShapeLine);
        line.alignToDirection = true;
        Store up(8, 1.0f, true);
        Place(line, up);
        for (uint32_t i = 0; i < 8; ++i)
        {
            const Vector3 p = b.Position(i);
            const Vector3 want = Normalize(Cross(Vector3(0.0f, 0.0f, 1.0f), p));
            EXPECT_NEAR(Dot(Vector3(b.p.axisX[i], b.p.axisY[i], b.p.axisZ[i]), want), 1.0f, 1e-4f);
            EXPECT_EQ(Vector3(l.p.axisX[i], l.p.axisY[i], l.p.axisZ[i]), Vector3(0.0f, 1.0f, 0.0f));
            // The direction is (0, 1, 0), so the pitch is atan2(-1, 0), a quarter turn in the
            // negative sense.
            EXPECT_NEAR(up.p.rotationX[i], -kShapeHalfPi, 1e-4f);
            EXPECT_NEAR(up.p.rotationY[i], -kShapeHalfPi, 1e-4f);
        }
    }
}

TEST(EmitterShapeSampling, MeshTypesWithoutAResolvedMeshPlaceNothing)
{
    for (int32_t type : {kShapeMeshAsset, kShapeRigidRenderer, kShapeSkinnedRenderer})
    {
        ShapeOf m(type);
        // The values checked below are the ones Store wrote: without geometry to sample, the
        // particles have to come through untouched, at the origin and with speed 2 along +z.
        Store s(8, 2.0f);
        Place(m, s);
        for (uint32_t i = 0; i < 8; ++i)
        {
            EXPECT_EQ(s.Position(i), Vector3(0.0f, 0.0f, 0.0f));
            EXPECT_EQ(s.Velocity(i), Vector3(0.0f, 0.0f, 2.0f));
        }
    }
}
