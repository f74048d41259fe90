/*
 * Tests the Cloth component together with the module that owns its scene: stored form, creation
 * from a skinned mesh, settings, collision shapes, simulation, fading and the per-frame hook. The
 * fixture stands in for the renderer, filling a buffer of skinned vertices, handing it to the
 * module and reading the simulated positions back from the same buffer. A frame runs in a fixed
 * order: clock, component update, hand-over, module step. Time comes from a scripted clock, so
 * tests work with the delta that the time manager returns. The module has to be installed before a
 * cloth is made and removed after the last one is gone.
 */
#include "BodyTestSupport.h"

#include "../app/TimeTestSupport.h"
#include "app/FrameHooks.h"
#include "gfx/device/GraphicsDevice.h"
#include "gfx/device/NullGraphicsDevice.h"
#include "gfx/mesh/Mesh.h"
#include "gfx/renderers/skinning/SkinnedRenderer.h"
#include "math/Random.h"
#include "physics/Cloth.h"
#include "physics/ClothModule.h"
#include "physics/PrimitiveColliders.h"
#include "object/serialize/ReferenceRemapper.h"
#include "support/DispatchSlot.h"
#include "support/LayoutTreeRead.h"

#include <cfloat>
#include <cmath>
#include <cstring>
#include <iterator>
#include <optional>

namespace
{

// Vertices along each side of the test patch: 36 vertices, 25 cells and 50 triangles. Row 0, the
// first kGrid indices, is the row that the helpers fix.
constexpr int kGrid = 6;
// The column whose vertices are doubled in the seamed patch.
constexpr int kSeam = 3;


// Pins the order of the virtual methods. A method inserted before or between these six would shift
// the later ones and break callers that were built against the old slots.
TEST(ClothModuleDispatchTest, TheSixOperationsKeepTheirSlots)
{
    using I = ClothModuleInterface;
    // Slots 0 and 1: the destructors of every module interface.
    const ptrdiff_t slots[] = {DispatchSlot(&I::GetClothScene), DispatchSlot(&I::SetGravity), DispatchSlot(&I::UpdateFromSkinnedVertices),
                               DispatchSlot(&I::Install),       DispatchSlot(&I::ForgetScene), DispatchSlot(&I::ReleaseScene)};
    for (size_t i = 0; i < std::size(slots); ++i)
        EXPECT_EQ(slots[i], ptrdiff_t(2 + i)) << i;
}

// A skinned renderer's entity with a cloth, the cloth module and a clock the
// test moves. The skinned vertices are handed over by the test itself.
class ClothTest : public BodyTest
{
protected:
    void RegisterMoreClasses() override
    {
        // Guards against registering the same id twice when Cloth is already known to the type
        // registry.
        if (!FindTypeById(kClothClassId))
            RegisterClass<Cloth>({kClothClassId, "Cloth"});
    }
    void RegisterMoreHandlers() override { SkinnedRenderer::InitType(); }
    void SetUp() override
    {
        BodyTest::SetUp();
        SetClothModule(&module);
        // The scripted clock goes in before the time manager is constructed and reset, so the
        // manager's first reading already comes from it.
        ScriptedClock::Install();
        time.emplace(MemoryCategory::Default, 0);
        SetManager(kTimeManagerSlot, &*time);
        time->ResetTime(true);
        SetWorldRunning(true);
    }
    void TearDown() override
    {
        SetWorldRunning(false);
        // A test may have destroyed an entity itself. The pointer serves as a key to look up its
        // id, and the entity is touched after the lookup shows that the same object is still
        // alive.
        for (Entity* entity : m_Entities)
            if (FindLiveObject(m_Ids[entity]) == entity)
                DestroyEntityWithComponents(entity);
        m_Entities.clear();
        // The scene goes after the cloths, which live in it, and before the module is uninstalled.
        module.ReleaseScene();
        SetClothModule(nullptr);
        UnregisterManager(&*time);
        time.reset();
        ScriptedClock::Uninstall();
        BodyTest::TearDown();
    }
    // Answers the frame's delta time (the time manager limits and smooths it).
    float Tick(double seconds = 0.05)
    {
        // Nothing waits for real time; a frame lasts as long as the test says.
        ScriptedClock::now += seconds;
        time->Update();
        return time->GetDeltaTime();
    }
    // A kGrid x kGrid patch in the XZ plane, one unit apart, two triangles a cell.
    // With a seam, the cells right of column kSeam use copies of that
    // column's vertices (vertex kGrid * kGrid + z is the copy of row z's).
    Mesh* MakePatch(bool withDegenerate = false, bool seamed = false)
    {
        std::vector<Vector3> positions;
        for (int z = 0; z < kGrid; ++z)
            for (int x = 0; x < kGrid; ++x)
                positions.push_back(Vector3(float(x), 0, float(z)));
        if (seamed)
            for (int z = 0; z < kGrid; ++z)
                positions.push_back(Vector3(float(kSeam), 0, float(z)));
        // Picks the copy or the original of a seam vertex by the side of the cell that asks. In
        // row 2, column 3 is vertex 15 for cells on the left and 36 + 2 = 38 for cells on the
        // right.
        auto vertex = [&](int x, int z, bool rightOfSeam) {
            return uint16_t(seamed && rightOfSeam && x == kSeam ? kGrid * kGrid + z : z * kGrid + x);
        };
        std::vector<uint16_t> indices;
        for (int z = 0; z + 1 < kGrid; ++z)
            for (int x = 0; x + 1 < kGrid; ++x)
            {
                // Decided per cell, not per vertex: the cell at x = 2 ends on the original column
                // 3, and the cell at x = 3 begins on the copies.
                const bool right = x >= kSeam;
                const uint16_t a = vertex(x, z, right), b = vertex(x + 1, z, right), c = vertex(x, z + 1, right),
                               d = vertex(x + 1, z + 1, right);
                // Both triangles are wound so that their normals point to +y; the normal check in
                // the welding test depends on this order.
                indices.insert(indices.end(), {a, c, b, b, c, d});
            }
        // Names vertex 0 twice, so the triangle has no area and creation has to drop it.
        if (withDegenerate)
            indices.insert(indices.end(), {0, 0, 1});
        Mesh* mesh = MakeLoose<Mesh>();
        mesh->SetVertices(positions.data(), uint32_t(positions.size()));
        mesh->SetSectionCount(1, false);
        EXPECT_TRUE(mesh->SetSectionIndicesFromUInt16(indices.data(), uint32_t(indices.size()), 0, kTopologyTriangles,
                                                       false));
        return mesh;
    }
    // The entity with its renderer; the cloth is added by the test.
    Entity* MakeClothEntity(Mesh* mesh, const Vector3& at = Vector3::Zero)
    {
        Entity* entity = MakeNode();
        TransformOf(entity)->SetLocalPosition(at);
        // The renderer is added here, ahead of the cloth, because a cloth that joins an entity
        // without one is not created.
        SkinnedRenderer* renderer = Add<SkinnedRenderer>(entity);
        renderer->SetMesh(mesh);
        return entity;
    }
    // The constraints are in place before the cloth joins its entity (which makes it).
    Cloth* AddCloth(Entity* entity, bool fixFirstRow = true, float freeRadius = FLT_MAX, float fixedRadius = 0.0f)
    {
        Cloth* cloth = Make<Cloth>();
        cloth->Reset();
        if (fixFirstRow)
        {
            // The resize leaves the entries unset, so the loop has to fill all 36. Entries count
            // particles, not mesh vertices, so the number also fits the seamed patch, whose 42
            // vertices weld to 36 particles.
            cloth->GetVertexConstraints().ResizeUninitialized(kGrid * kGrid);
            // The first value is the motion radius: 0 pins a particle to its skinned position and
            // FLT_MAX leaves it free. The second is the separation offset, with FLT_MAX meaning no
            // separation.
            for (int i = 0; i < kGrid * kGrid; ++i)
                cloth->GetVertexConstraints()[uint32_t(i)] = {i < kGrid ? fixedRadius : freeRadius, FLT_MAX};
        }
        entity->AddComponent(cloth);
        cloth->WakeAfterLoad(0);
        return cloth;
    }
    // The mesh's rest positions as the skinned vertices (stride 24: position, normal).
    void FillSkinned(std::vector<float>& buffer)
    {
        // Six floats make one vertex of 24 bytes: position at 0 to 2, normal at 3 to 5. Vertex 8,
        // for example, lies at x = 2, z = 1 and starts at float 48.
        buffer.assign(size_t(kGrid * kGrid * 6), 0.0f);
        for (int i = 0; i < kGrid * kGrid; ++i)
        {
            buffer[size_t(i) * 6] = float(i % kGrid);
            buffer[size_t(i) * 6 + 2] = float(i / kGrid);
            buffer[size_t(i) * 6 + 4] = 1.0f;
        }
    }
    // A mesh's own positions as the skinned vertices, normals up.
    static void FillSkinnedFrom(const Mesh& mesh, std::vector<float>& buffer)
    {
        // Takes the vertex count from the mesh, which the seamed patch needs because its copies go
        // beyond the grid's 36.
        std::vector<Vector3> positions(mesh.GetVertexCount());
        mesh.GetPositions(positions.data());
        buffer.assign(positions.size() * 6, 0.0f);
        for (size_t i = 0; i < positions.size(); ++i)
        {
            std::memcpy(&buffer[i * 6], &positions[i], sizeof(Vector3));
            buffer[i * 6 + 4] = 1.0f;
        }
    }
    // One frame: the update, the hand-over, the step and the write-back.
    void Frame(Cloth* cloth, std::vector<float>& skinned)
    {
        // The clock moves first, so the update sees this frame's delta. The result overwrites the
        // skinned input, so a caller has to refill the buffer before the next frame, and the
        // buffer must stay in place until the step is done.
        Tick();
        cloth->RunUpdate();
        module.UpdateFromSkinnedVertices(cloth, skinned.data(), skinned.data() + 3, nullptr, 24, false);
        module.Step();
    }
    static Vector3 At(const std::vector<float>& buffer, int vertex)
    {
        return Vector3(buffer[size_t(vertex) * 6], buffer[size_t(vertex) * 6 + 1], buffer[size_t(vertex) * 6 + 2]);
    }
    static std::vector<uint8_t> Write(SceneObject& object)
    {
        DynamicArray<uint8_t> bytes(MemoryCategory::Default);
        EXPECT_TRUE(WriteObjectToMemory(bytes, object, kTransferKeepOwner));
        return std::vector<uint8_t>(bytes.begin(), bytes.end());
    }

    ClothModule module;
    // Held as an optional so that the manager is constructed after the clock is installed and
    // destroyed before it is removed.
    std::optional<TimeManager> time;
};

// ---- stored form --------------------------------------------------------------------------------------

TEST_F(ClothTest, StoresItsSettingsConstraintsAndColliderListsInOrder)
{
    // The settings get mostly distinct values, so two fields swapped in the stored order would
    // show up in the bytes.
    auto* cloth = MakeLoose<Cloth>();
    cloth->SetStretchingStiffness(0.75f);
    cloth->SetBendingStiffness(0.25f);
    cloth->SetUseGravity(false);
    cloth->SetDamping(0.5f);
    cloth->SetExternalAcceleration(Vector3(1, 2, 3));
    cloth->SetRandomAcceleration(Vector3(4, 5, 6));
    cloth->SetMotionDragScale(0.125f);
    cloth->SetSdkScale(2.0f);
    cloth->SetSdkUnitCoefficient(0.375f);
    cloth->SetSdkNonNegativeCoefficient(3.0f);
    cloth->SetContinuousCollision(false);
    cloth->SetSdkRate(30.0f);
    cloth->SetSdkThreshold(0.0625f);
    cloth->GetVertexConstraints().PushBack({1.5f, 2.5f});
    const InstanceId none = 0;
    cloth->SetCapsuleColliders(&none, 1);
    const ClothSpherePair pair;
    cloth->SetSpherePairs(&pair, 1);

    std::vector<uint8_t> expected = {1, 0, 0, 0};
    AppendFloat(expected, 0.75f);
    AppendFloat(expected, 0.25f);
    expected.insert(expected.end(), {1, 0, 0, 0});
    // Damping, the external and the random acceleration, the drag scale, then the three SDK
    // values, eleven floats in all.
    for (float f : {0.5f, 1.0f, 2.0f, 3.0f, 4.0f, 5.0f, 6.0f, 0.125f, 2.0f, 0.375f, 3.0f})
        AppendFloat(expected, f);
    expected.insert(expected.end(), {0, 1, 0, 0});
    AppendFloat(expected, 30.0f);
    AppendFloat(expected, 0.0625f);
    // Each list is stored as a count followed by its entries. Here that is one constraint of two
    // floats.
    AppendWord(expected, 1);
    AppendFloat(expected, 1.5f);
    AppendFloat(expected, 2.5f);
    AppendWord(expected, 1);
    // An empty reference takes 12 zero bytes, so the pair of two references further down takes 24.
    expected.insert(expected.end(), 12, 0);
    AppendWord(expected, 1);
    expected.insert(expected.end(), 24, 0);
    const std::vector<uint8_t> bytes = Write(*cloth);
    EXPECT_EQ(bytes, expected);

    auto* into = MakeLoose<Cloth>();
    DynamicArray<uint8_t> stored(MemoryCategory::Default);
    for (uint8_t b : bytes)
        stored.PushBack(b);
    ASSERT_TRUE(ReadObjectFromMemory(*into, stored, kTransferKeepOwner));
    // Writing the copy out again compares every stored field at once, including those without a
    // check of their own.
    EXPECT_EQ(Write(*into), bytes);
    auto* viaTree = MakeLoose<Cloth>();
    ReadThroughLayoutTree(*cloth, *viaTree);
    EXPECT_EQ(Write(*viaTree), bytes);
}

TEST_F(ClothTest, TheReferencePassVisitsTheOwnerTheCapsulesThenBothHalvesOfEveryPair)
{
    struct Recorder final : ReferenceRemapFunction
    {
        // Hands each id back unchanged, so the pass is observed without altering the cloth.
        InstanceId Remap(InstanceId id, uint32_t) override
        {
            seen.push_back(id);
            return id;
        }
        std::vector<InstanceId> seen;
    };
    Entity* entity = MakeNode();
    Cloth* cloth = AddCloth(entity, false);
    // The ids belong to no objects: the pass has to report them as they are, without looking them
    // up.
    const InstanceId capsules[] = {71, 72};
    cloth->SetCapsuleColliders(capsules, 2);
    const ClothSpherePair pairs[] = {{81, 82}, {83, 0}};
    cloth->SetSpherePairs(pairs, 2);
    Recorder remap;
    ReferenceRemapper remapper(0, true);
    remapper.SetFunction(&remap);
    cloth->TransferReferences(remapper);
    // The trailing 0 matters: the empty half of a pair is visited too, so a remapper sees two ids
    // for each pair.
    EXPECT_EQ(remap.seen, (std::vector<InstanceId>{entity->GetInstanceId(), 71, 72, 81, 82, 83, 0}));
}

// ---- creation -----------------------------------------------------------------------------------------

TEST_F(ClothTest, CreationNeedsARendererAScaleAndAFreeParticle)
{
    {
        // Each case has its own capture and scope, so the last record belongs to the creation that
        // was just refused.
        LogCapture log;
        Entity* bare = MakeNode();
        Cloth* cloth = AddCloth(bare, false);
        EXPECT_EQ(cloth->GetSdkCloth(), nullptr);
        ASSERT_FALSE(LogCapture::Records().empty());
        EXPECT_EQ(LogCapture::Records().back().line, kClothNoRendererLine);
    }
    {
        LogCapture log;
        Entity* tiny = MakeClothEntity(MakePatch());
        // Set before the cloth joins the entity, since the scale is checked when the cloth is
        // made.
        TransformOf(tiny)->SetLocalScale(Vector3(0, 0, 0));
        Cloth* cloth = AddCloth(tiny, false);
        EXPECT_EQ(cloth->GetSdkCloth(), nullptr);
        ASSERT_FALSE(LogCapture::Records().empty());
        EXPECT_EQ(LogCapture::Records().back().line, kClothScaleLine);
    }
    {
        LogCapture log;
        // With a free radius of 0 every particle is pinned, which leaves nothing to simulate.
        Cloth* cloth = AddCloth(MakeClothEntity(MakePatch()), true, 0.0f);
        EXPECT_EQ(cloth->GetSdkCloth(), nullptr);
        ASSERT_FALSE(LogCapture::Records().empty());
        EXPECT_EQ(LogCapture::Records().back().line, kClothNoFreeParticleLine);
        EXPECT_EQ(LogCapture::Records().back().mode, 512u);
    }
}

TEST_F(ClothTest, ParticlesAreWeldedVerticesAndDegenerateTrianglesGo)
{
    // The 36 grid vertices plus 6 seam copies make 42.
    constexpr int kVertices = kGrid * kGrid + kGrid;
    Mesh* mesh = MakePatch(true, true);
    Entity* entity = MakeClothEntity(mesh);
    Cloth* cloth = AddCloth(entity);
    ASSERT_NE(cloth->GetSdkCloth(), nullptr);
    // The seam's copies join the particles of the vertices they copy.
    EXPECT_EQ(cloth->GetParticleCount(), kGrid * kGrid);
    EXPECT_EQ(cloth->GetVertexCount(), kVertices);
    ASSERT_EQ(cloth->GetVertices().size(), uint32_t(kGrid * kGrid));
    // Compares each pair of particles once; two at the same position would mean that a seam copy
    // was not welded.
    for (uint32_t i = 0; i < cloth->GetVertices().size(); ++i)
        for (uint32_t j = 0; j < i; ++j)
            EXPECT_NE(cloth->GetVertices()[i], cloth->GetVertices()[j]) << i << " " << j;
    // Over particles, the seamed patch has the triangles of the seamless one.
    Cloth* seamless = AddCloth(MakeClothEntity(MakePatch(true)));
    // 5 x 5 cells of 6 indices give 150. With the degenerate triangle kept it would be 153.
    ASSERT_EQ(cloth->GetTriangles().size(), uint32_t((kGrid - 1) * (kGrid - 1) * 6));
    ASSERT_EQ(seamless->GetTriangles().size(), cloth->GetTriangles().size());
    // The lists match index by index, so welding has to number a particle after the original
    // vertex and not after its copy.
    for (uint32_t i = 0; i < cloth->GetTriangles().size(); ++i)
        EXPECT_EQ(cloth->GetTriangles()[i], seamless->GetTriangles()[i]) << i;
    EXPECT_TRUE(cloth->HasFixedParticles());
    auto* renderer = entity->GetComponent<SkinnedRenderer>();
    EXPECT_EQ(renderer->GetCloth(), cloth);
    // Normals of a flat patch wound this way point up.
    ExpectNear(cloth->GetNormals()[7], Vector3(0, 1, 0));

    // Hanging from its first row, each copy is written where its original
    // is: the seam does not open.
    std::vector<float> skinned;
    for (int f = 0; f < 40; ++f)
    {
        FillSkinnedFrom(*mesh, skinned);
        Frame(cloth, skinned);
    }
    // The far corner has to have fallen first; otherwise the seam would be closed simply because
    // nothing had moved.
    ASSERT_LT(At(skinned, kGrid * kGrid - 1).y, -0.5f);
    // Exact equality is right here, because both vertices are written from the same particle.
    for (int z = 0; z < kGrid; ++z)
        EXPECT_EQ(At(skinned, kGrid * kGrid + z), At(skinned, z * kGrid + kSeam)) << z;
    ExpectNear(At(skinned, kGrid * kGrid), Vector3(float(kSeam), 0, 0), 1e-4f);

    // A mesh of another vertex count frees the constraints on the next creation.
    Mesh* smaller = MakeLoose<Mesh>();
    const Vector3 tri[] = {{0, 0, 0}, {1, 0, 0}, {0, 0, 1}};
    smaller->SetVertices(tri, 3);
    smaller->SetSectionCount(1, false);
    const uint16_t idx[] = {0, 2, 1};
    smaller->SetSectionIndicesFromUInt16(idx, 3, 0, kTopologyTriangles, false);
    renderer->SetMesh(smaller);
    // Three vertices of six floats. The hand-over notices the changed vertex count and makes the
    // cloth again, so this buffer has to fit the new mesh.
    std::vector<float> three(18, 0.0f);
    module.UpdateFromSkinnedVertices(cloth, three.data(), nullptr, nullptr, 24, true);
    EXPECT_EQ(cloth->GetVertexCount(), 3);
    // The 36 old constraints cannot be matched to 3 vertices, so they are replaced by free ones
    // and not cut short.
    EXPECT_EQ(cloth->GetVertexConstraints().size(), 3u);
    for (const ClothVertexConstraint& c : cloth->GetVertexConstraints())
        EXPECT_EQ(c.motionRadius, FLT_MAX);
}

// ---- settings -----------------------------------------------------------------------------------------

TEST_F(ClothTest, OutOfRangeSettingsAreClampedWithAnError)
{
    Cloth* cloth = AddCloth(MakeClothEntity(MakePatch()));
    // Member function pointers let one loop run every setter and getter; the last field says
    // whether the value has to be reported.
    struct Case
    {
        void (Cloth::*set)(float);
        float (Cloth::*get)() const;
        float value;
        float stored;
        bool logs;
    };
    // A stretching stiffness of 0 is reported although 0 is what gets stored, so its allowed range
    // leaves out the lower end. The non-negative coefficient has no upper bound at 7, and the
    // scale takes -3 without complaint. Comparisons with a NaN are false, so a clamp written as
    // two plain comparisons would let it through.
    const Case cases[] = {
        {&Cloth::SetStretchingStiffness, &Cloth::GetStretchingStiffness, 0.0f, 0.0f, true},
        {&Cloth::SetStretchingStiffness, &Cloth::GetStretchingStiffness, 1.5f, 1.0f, true},
        {&Cloth::SetStretchingStiffness, &Cloth::GetStretchingStiffness, 0.5f, 0.5f, false},
        {&Cloth::SetBendingStiffness, &Cloth::GetBendingStiffness, -1.0f, 0.0f, true},
        {&Cloth::SetBendingStiffness, &Cloth::GetBendingStiffness, 2.0f, 1.0f, true},
        {&Cloth::SetDamping, &Cloth::GetDamping, 1.5f, 1.0f, true},
        {&Cloth::SetSdkUnitCoefficient, &Cloth::GetSdkUnitCoefficient, -0.5f, 0.0f, true},
        {&Cloth::SetSdkNonNegativeCoefficient, &Cloth::GetSdkNonNegativeCoefficient, -2.0f, 0.0f, true},
        {&Cloth::SetSdkNonNegativeCoefficient, &Cloth::GetSdkNonNegativeCoefficient, 7.0f, 7.0f, false},
        {&Cloth::SetSdkRate, &Cloth::GetSdkRate, 0.5f, 1.0f, true},
        {&Cloth::SetSdkThreshold, &Cloth::GetSdkThreshold, -1.0f, 0.0f, true},
        {&Cloth::SetSdkScale, &Cloth::GetSdkScale, -3.0f, -3.0f, false},
        // A stored setting that is not a number takes the lower bound.
        {&Cloth::SetStretchingStiffness, &Cloth::GetStretchingStiffness, std::nanf(""), 0.0f, true},
        {&Cloth::SetBendingStiffness, &Cloth::GetBendingStiffness, std::nanf(""), 0.0f, true},
        {&Cloth::SetDamping, &Cloth::GetDamping, std::nanf(""), 0.0f, true},
        {&Cloth::SetSdkUnitCoefficient, &Cloth::GetSdkUnitCoefficient, std::nanf(""), 0.0f, true},
        {&Cloth::SetSdkNonNegativeCoefficient, &Cloth::GetSdkNonNegativeCoefficient, std::nanf(""), 0.0f, true},
        {&Cloth::SetSdkRate, &Cloth::GetSdkRate, std::nanf(""), 1.0f, true},
        {&Cloth::SetSdkThreshold, &Cloth::GetSdkThreshold, std::nanf(""), 0.0f, true},
    };
    for (const Case& c : cases)
    {
        // A fresh capture per case, because all cases run on the same cloth and an earlier error
        // would otherwise count for a later one.
        LogCapture log;
        (cloth->*c.set)(c.value);
        EXPECT_EQ((cloth->*c.get)(), c.stored) << c.value;
        EXPECT_EQ(!LogCapture::Records().empty(), c.logs) << c.value;
    }
    cloth->SetStretchingStiffness(0.5f);
    EXPECT_EQ(cloth->GetSdkCloth()->GetPhaseConfig(kPhysicsClothPhaseVertical).stiffness, 0.5f);
    // The 1 is left over from the table's last rate case, where the NaN became the lower bound.
    EXPECT_EQ(cloth->GetSdkCloth()->GetSolverFrequency(), 1.0f);
    cloth->SetUseGravity(false);
    EXPECT_TRUE(cloth->GetSdkCloth()->GetActorFlags() & kPhysicsClothActorDisableGravity);
    cloth->SetUseVirtualParticles(false);
    EXPECT_EQ(cloth->GetSdkCloth()->GetVirtualParticleCount(), 0u);
    cloth->SetUseVirtualParticles(true);
    // One virtual particle per triangle, 50 for this patch, and they come back after having been
    // switched off.
    EXPECT_EQ(cloth->GetSdkCloth()->GetVirtualParticleCount(), cloth->GetTriangles().size() / 3);
}

// ---- collision shapes ---------------------------------------------------------------------------------

TEST_F(ClothTest, SpherePairsAndCapsulesBecomeCollisionSpheresInTheRenderersSpace)
{
    // The cloth's entity stands at x = 10, so world and local positions differ and a missing
    // conversion would show.
    Cloth* cloth = AddCloth(MakeClothEntity(MakePatch(), Vector3(10, 0, 0)));
    auto sphereAt = [&](const Vector3& p, float r) {
        Entity* e = MakeNode();
        TransformOf(e)->SetLocalPosition(p);
        SphereCollider* s = Add<SphereCollider>(e);
        s->SetRadius(r);
        return s->GetInstanceId();
    };
    const InstanceId a = sphereAt(Vector3(11, 1, 0), 0.5f);
    const InstanceId b = sphereAt(Vector3(12, 1, 0), 0.25f);
    const InstanceId c = sphereAt(Vector3(13, 1, 0), 0.75f);
    struct Case
    {
        std::vector<ClothSpherePair> pairs;
        uint32_t spheres;
        uint32_t capsules;
    };
    // A pair of one sphere with itself gives one sphere and no capsule, and so does a pair whose
    // second id finds no object. In the last case b is shared by two pairs but added once: 3
    // spheres joined by 2 capsules.
    for (const Case& k : {Case{{{a, a}}, 1, 0}, Case{{{a, 999999}}, 1, 0}, Case{{{a, b}, {b, c}}, 3, 2}})
    {
        cloth->SetSpherePairs(k.pairs.data(), uint32_t(k.pairs.size()));
        EXPECT_EQ(cloth->GetSdkCloth()->GetCollisionSphereCount(), k.spheres);
        EXPECT_EQ(cloth->GetSdkCloth()->GetCollisionCapsuleCount(), k.capsules);
    }
    // Reads what the last case left behind. Sphere a at world (11, 1, 0) lies at (1, 1, 0) for a
    // renderer at x = 10.
    const PhysicsClothSphere& first = cloth->GetSdkCloth()->GetCollisionSpheres()[0];
    ExpectNear(first.centre, Vector3(1, 1, 0));
    EXPECT_NEAR(first.radius, 0.5f, 1e-6f);

    Entity* holder = MakeNode();
    TransformOf(holder)->SetLocalPosition(Vector3(10, 2, 0));
    CapsuleCollider* capsule = Add<CapsuleCollider>(holder);
    capsule->SetRadius(0.5f);
    capsule->SetHeight(3.0f);
    capsule->SetDirection(kCapsuleAlongY);
    const ClothSpherePair none{};
    // A count of 0 clears the pairs, so the spheres counted next come from the capsule alone.
    cloth->SetSpherePairs(&none, 0);
    const InstanceId capsuleId = capsule->GetInstanceId();
    cloth->SetCapsuleColliders(&capsuleId, 1);
    ASSERT_EQ(cloth->GetSdkCloth()->GetCollisionSphereCount(), 2u);
    EXPECT_EQ(cloth->GetSdkCloth()->GetCollisionCapsuleCount(), 1u);
    const PhysicsClothSphere* ends = cloth->GetSdkCloth()->GetCollisionSpheres();
    // The cap centres are 3 - 2 x 0.5 = 2 apart, at y = 1 and y = 3. The absolute difference and
    // the mean leave the order of the two ends open.
    EXPECT_NEAR(std::fabs(ends[0].centre.y - ends[1].centre.y), 2.0f, 1e-4f);
    EXPECT_NEAR((ends[0].centre.y + ends[1].centre.y) * 0.5f, 2.0f, 1e-4f);
    EXPECT_NEAR(ends[0].radius, 0.5f, 1e-6f);
}

// ---- motion -------------------------------------------------------------------------------------------

TEST_F(ClothTest, AClothFixedAlongOneEdgeHangsWithinItsConstraints)
{
    Entity* entity = MakeClothEntity(MakePatch());
    Cloth* cloth = AddCloth(entity, true, 1.5f);
    ASSERT_NE(cloth->GetSdkCloth(), nullptr);
    std::vector<float> skinned;
    for (int f = 0; f < 60; ++f)
    {
        FillSkinned(skinned);
        Frame(cloth, skinned);
    }
    // At full weight the written positions are the simulated ones, with no share of the skinned
    // pose hiding a violated constraint.
    EXPECT_EQ(cloth->GetBlendWeight(), 1.0f);
    for (int i = 0; i < kGrid * kGrid; ++i)
    {
        const Vector3 rest(float(i % kGrid), 0, float(i / kGrid));
        const Vector3 now = At(skinned, i);
        // The pinned row has to stay on its skinned position; the others may drift by up to 1.5,
        // plus a small solver tolerance.
        if (i < kGrid)
            ExpectNear(now, rest, 1e-4f);
        else
            EXPECT_LE((now - rest).Magnitude(), 1.5f + 1e-3f) << i;
    }
    // The far edge has fallen.
    EXPECT_LT(At(skinned, kGrid * kGrid - 1).y, -0.5f);
    // The bounds have to follow the simulated shape, since the mesh's own stay centred at y = 0.
    EXPECT_LT(cloth->GetLocalBounds().m_Center.y, 0.0f);
}

TEST_F(ClothTest, CollisionSpheresPushParticlesOut)
{
    Entity* entity = MakeClothEntity(MakePatch());
    Cloth* cloth = AddCloth(entity);
    Entity* ball = MakeNode();
    // The ball's top is at -1 + 1.2 = 0.2, above the plane of the patch, so particles near it
    // start inside and have to be pushed out.
    TransformOf(ball)->SetLocalPosition(Vector3(2.5f, -1.0f, 3.0f));
    SphereCollider* sphere = Add<SphereCollider>(ball);
    sphere->SetRadius(1.2f);
    // An id of 0 in the second half makes a lone sphere and no capsule.
    const ClothSpherePair pair{sphere->GetInstanceId(), 0};
    cloth->SetSpherePairs(&pair, 1);
    std::vector<float> skinned;
    for (int f = 0; f < 60; ++f)
    {
        FillSkinned(skinned);
        Frame(cloth, skinned);
    }
    for (int i = 0; i < kGrid * kGrid; ++i)
        EXPECT_GE((At(skinned, i) - Vector3(2.5f, -1.0f, 3.0f)).Magnitude(), 1.2f - 0.05f) << i;
}

TEST_F(ClothTest, SeparationSpheresKeepParticlesInFrontOfTheSkinnedSurface)
{
    // The sphere behind a free particle has the radius of the mesh bounds'
    // extents and touches the point `offset` behind the skinned position.
    const float e = std::sqrt(2.0f) * 0.5f * float(kGrid - 1);
    // The patch extends 2.5 to each side in x and z, so e is about 3.54. With an offset of 0.5 the
    // spheres are centred about 4.04 below the rest positions.
    for (float offset : {0.0f, 0.5f})
    {
        Cloth* cloth = AddCloth(MakeClothEntity(MakePatch()));
        // Written into the constraints of a cloth that already exists, so the frames below have to
        // pick up the change without a new creation.
        for (ClothVertexConstraint& c : cloth->GetVertexConstraints())
            c.separationOffset = offset;
        std::vector<float> skinned;
        for (int f = 0; f < 60; ++f)
        {
            FillSkinned(skinned);
            Frame(cloth, skinned);
        }
        float lowest = 0.0f;
        // Starts at the second row, because the first is pinned and would not tell whether the
        // spheres hold.
        for (int i = kGrid; i < kGrid * kGrid; ++i)
        {
            const Vector3 rest(float(i % kGrid), 0, float(i / kGrid));
            const Vector3 centre = rest - Vector3(0, offset + e, 0);
            // The fabric's links are solved after the separation pass, so a
            // particle may end a step a few millimetres inside.
            EXPECT_GE((At(skinned, i) - centre).Magnitude(), e - 5e-3f) << offset << " " << i;
            lowest = std::min(lowest, At(skinned, i).y);
        }
        // Unseparated, the far edge falls below -0.5 (the hanging test);
        // here it rests on the spheres, `offset` below the surface at most.
        EXPECT_GE(lowest, -offset - 0.05f) << offset;
        if (offset > 0.0f)
        {
            // For an offset of 0.5 the lowest particle has to end between -0.55 and -0.125: lower
            // means the spheres failed to hold it, higher means the offset was ignored.
            EXPECT_LT(lowest, -0.25f * offset) << "the offset moves the spheres back";
        }
        // Removes this cloth so that the next offset is simulated on its own; the teardown skips
        // entities that are already gone.
        DestroyEntityWithComponents(cloth->GetEntity());
    }
}

// ---- per frame ----------------------------------------------------------------------------------------

TEST_F(ClothTest, RandomAccelerationDrawsZThenYThenXFromTheSharedGenerator)
{
    RandomState& shared = GetGlobalRandom();
    shared.Seed(1234);
    // The copy starts from the same state, so drawing from it by hand foretells what the function
    // has to draw. The order z, y, x is part of the result: another order would give each axis
    // another number.
    RandomState copy = shared;
    const float fz = float(copy.Next() & 0x7FFFFF) * kClothRandomUnitScale;
    const float fy = float(copy.Next() & 0x7FFFFF) * kClothRandomUnitScale;
    const float fx = float(copy.Next() & 0x7FFFFF) * kClothRandomUnitScale;
    const Vector3 v = RandomVectorInBox(shared, Vector3(1, 2, 3));
    // A fraction of 0 maps to the positive bound, 0.5 to zero and 1 to the negative bound.
    EXPECT_FLOAT_EQ(v.x, 1.0f * (1 - 2 * fx));
    EXPECT_FLOAT_EQ(v.y, 2.0f * (1 - 2 * fy));
    EXPECT_FLOAT_EQ(v.z, 3.0f * (1 - 2 * fz));
    // Equal states afterwards show that three numbers were drawn and no more, which keeps other
    // users of the shared generator in step.
    EXPECT_EQ(shared.w, copy.w);

    Cloth* cloth = AddCloth(MakeClothEntity(MakePatch()));
    cloth->SetExternalAcceleration(Vector3(0, 5, 0));
    cloth->SetRandomAcceleration(Vector3(1, 0, 0));
    for (int f = 0; f < 20; ++f)
    {
        Tick();
        cloth->RunUpdate();
        const Vector3 a = cloth->GetSdkCloth()->GetExternalAcceleration();
        EXPECT_LE(std::fabs(a.x), 1.0f);
        // The random range is 0 in y and z, and gravity is not part of this value, so y stays at
        // exactly 5.
        EXPECT_EQ(a.y, 5.0f);
        EXPECT_EQ(a.z, 0.0f);
    }
}

TEST_F(ClothTest, MovingWithFixedParticlesAddsDragGrowingWithTheSquareOfTheSpeed)
{
    Entity* entity = MakeClothEntity(MakePatch());
    Cloth* cloth = AddCloth(entity);
    cloth->SetMotionDragScale(0.5f);
    // The first update notes where the cloth stands; without it the first move would have no
    // earlier position to be measured from.
    Tick();
    cloth->RunUpdate();
    for (float move : {0.1f, 0.2f})
    {
        TransformOf(entity)->SetLocalPosition(TransformOf(entity)->GetLocalPosition() + Vector3(move, 0, 0));
        const float dt = Tick();
        cloth->RunUpdate();
        // Uses the delta the manager returned and not the requested 0.05, as the two may differ.
        // If dt were 0.05, a move of 0.1 would give v = 2 and a drag of -2, and a move of 0.2
        // would give v = 4 and -8.
        const float v = move / dt;
        EXPECT_NEAR(cloth->GetSdkCloth()->GetExternalAcceleration().x, -v * v * 0.5f, 1e-2f * v * v);
    }

    // Without fixed particles nothing is added.
    Entity* loose = MakeClothEntity(MakePatch());
    Cloth* free = AddCloth(loose, false);
    Tick();
    free->RunUpdate();
    // A single large jump, so any drag wrongly added to an unpinned cloth would be plain to see.
    TransformOf(loose)->SetLocalPosition(Vector3(1, 0, 0));
    Tick();
    free->RunUpdate();
    EXPECT_EQ(free->GetSdkCloth()->GetExternalAcceleration().x, 0.0f);
}

TEST_F(ClothTest, BlendingFadesInAfterEnablingAndAFadeOutSwitchesTheClothOff)
{
    Cloth* cloth = AddCloth(MakeClothEntity(MakePatch()));
    EXPECT_EQ(cloth->GetBlendWeight(), 0.0f);
    float dt = Tick();
    cloth->RunUpdate();
    // Each update adds its delta divided by the fade time, starting from 0.
    EXPECT_NEAR(cloth->GetBlendWeight(), dt / kClothDefaultThreshold, 1e-4f);
    float expected = dt / kClothDefaultThreshold;
    while (expected < 1.0f)
    {
        EXPECT_NEAR(cloth->GetBlendWeight(), expected, 1e-4f);
        dt = Tick();
        cloth->RunUpdate();
        // The expected weight is summed from the real deltas, which may differ from frame to
        // frame, and is capped at 1 like the cloth's own.
        expected = std::min(expected + dt / kClothDefaultThreshold, 1.0f);
    }
    EXPECT_EQ(cloth->GetBlendWeight(), 1.0f);

    // Out over 2 seconds while the cloth keeps simulating, then off.
    cloth->SetEnabledFading(false, 2.0f);
    expected = 1.0f;
    int frames = 0;
    // The frame limit ends the loop if the weight never reaches 0, so a broken fade fails the
    // checks and does not hang the run.
    while (cloth->GetBlendWeight() > 0.0f && frames++ < 1000)
    {
        dt = Tick();
        cloth->RunUpdate();
        expected = std::max(expected - dt / 2.0f, 0.0f);
        EXPECT_NEAR(cloth->GetBlendWeight(), expected, 1e-4f);
        EXPECT_TRUE(cloth->GetEnabled());
    }
    EXPECT_NE(cloth->GetSdkCloth(), nullptr);
    // Reaching 0 and switching off take two updates: the cloth is still enabled in the one that
    // brings the weight to 0, and the next one disables it.
    Tick();
    cloth->RunUpdate();
    EXPECT_FALSE(cloth->GetEnabled());

    cloth->SetEnabledFading(true, 1.0f);
    // Fading in enables the cloth at once, while the weight still starts from 0 and needs updates
    // to grow.
    EXPECT_TRUE(cloth->GetEnabled());
    EXPECT_EQ(cloth->GetBlendTarget(), 1.0f);
    dt = Tick();
    cloth->RunUpdate();
    EXPECT_NEAR(cloth->GetBlendWeight(), dt / 1.0f, 1e-4f);
}

TEST_F(ClothTest, ClearMotionAndAStoppedWorldStillHandTheSkinnedPoseOver)
{
    Entity* entity = MakeClothEntity(MakePatch());
    Cloth* cloth = AddCloth(entity);
    TransformOf(entity)->SetLocalPosition(Vector3(50, 0, 0));
    // Takes over the new place at once, both as the last position and as the SDK pose, so the jump
    // of 50 is not read as speed by the next update.
    cloth->ClearMotion();
    EXPECT_EQ(cloth->GetLastPosition().x, 50.0f);
    EXPECT_EQ(cloth->GetSdkCloth()->GetGlobalPose().p.x, 50.0f);

    SetWorldRunning(false);
    std::vector<float> skinned;
    for (int f = 0; f < 5; ++f)
    {
        FillSkinned(skinned);
        // Lifts the skinned pose off the rest pose, so the check can tell a pose handed through
        // from old simulated positions.
        for (int i = 0; i < kGrid * kGrid; ++i)
            skinned[size_t(i) * 6 + 1] = 0.25f;
        Frame(cloth, skinned);
    }
    // A stopped world steps with a time of 0, yet the write-back still happens.
    EXPECT_EQ(module.GetLastStepTime(), 0.0f);
    for (int i = 0; i < kGrid * kGrid; ++i)
        EXPECT_NEAR(At(skinned, i).y, 0.25f, 1e-5f);
}

TEST_F(ClothTest, AFrameInWhichTheClothCannotBeMadeAgainWritesNothingBack)
{
    Mesh* patch = MakePatch();
    Entity* entity = MakeClothEntity(patch);
    Cloth* cloth = AddCloth(entity);
    std::vector<float> skinned;
    for (int f = 0; f < 5; ++f)
    {
        FillSkinned(skinned);
        Frame(cloth, skinned);
    }
    ASSERT_NE(cloth->GetSdkCloth(), nullptr);
    // A copy of the last good result. The failing frame has to leave this older buffer alone as
    // well as the new one.
    const std::vector<float> written = skinned;

    // A mesh of another vertex count whose lines give no triangles.
    Mesh* lines = MakeLoose<Mesh>();
    const Vector3 points[] = {{0, 0, 0}, {1, 0, 0}, {1, 0, 1}, {0, 0, 1}};
    lines->SetVertices(points, 4);
    lines->SetSectionCount(1, false);
    const uint16_t indices[] = {0, 1, 2, 3};
    ASSERT_TRUE(lines->SetSectionIndicesFromUInt16(indices, 4, 0, kTopologyLines, false));
    auto* renderer = entity->GetComponent<SkinnedRenderer>();
    // The renderer now holds 4 vertices and the cloth 36, which forces a new creation, and that
    // finds no triangles to use.
    renderer->SetMesh(lines);
    // Every float is 7, a value the mesh does not contain, so even a single write into the buffer
    // shows.
    std::vector<float> fresh(4 * 6, 7.0f);
    {
        LogCapture log;
        Tick();
        cloth->RunUpdate();
        module.UpdateFromSkinnedVertices(cloth, fresh.data(), fresh.data() + 3, nullptr, 24, true);
        module.Step();
        EXPECT_EQ(cloth->GetSdkCloth(), nullptr);
        bool logged = false;
        // Looks through all records, because the expected line need not be the last one logged in
        // this frame.
        for (const auto& r : LogCapture::Records())
            logged |= r.line == kClothGatherLine && r.mode == 1u;
        EXPECT_TRUE(logged);
    }
    for (size_t i = 0; i < fresh.size(); ++i)
        EXPECT_EQ(fresh[i], 7.0f) << i;
    for (size_t i = 0; i < written.size(); ++i)
        EXPECT_EQ(skinned[i], written[i]) << i;

    // With a usable mesh again the cloth is made and writes back (normals
    // handed over as zero come back as the patch's).
    renderer->SetMesh(patch);
    // The frame below makes the cloth again from the patch, so the buffer goes back to 36 vertices
    // of the matching layout.
    FillSkinned(skinned);
    for (int i = 0; i < kGrid * kGrid; ++i)
        skinned[size_t(i) * 6 + 4] = 0.0f;
    Frame(cloth, skinned);
    ASSERT_NE(cloth->GetSdkCloth(), nullptr);
    for (int i = 0; i < kGrid * kGrid; ++i)
        EXPECT_NEAR(std::fabs(skinned[size_t(i) * 6 + 4]), 1.0f, 1e-3f) << i;
}

// ---- the module ---------------------------------------------------------------------------------------

TEST_F(ClothTest, TheSceneFollowsTheManagersGravityAndGoesWithTheLastCloth)
{
    // Set while no cloth scene exists, so the scene has to fetch the gravity when it is created;
    // the change further down has to be passed on to the live one.
    m_Manager->SetGravity(Vector3(0, -3, 0));
    Cloth* cloth = AddCloth(MakeClothEntity(MakePatch()));
    ASSERT_NE(module.PeekScene(), nullptr);
    EXPECT_EQ(module.PeekScene()->GetGravity().y, -3.0f);
    m_Manager->SetGravity(Vector3(0, -5, 0));
    EXPECT_EQ(module.PeekScene()->GetGravity().y, -5.0f);

    // The first frame steps with the raw frame time, later ones smooth it.
    const float first = Tick(0.02);
    module.Step();
    EXPECT_FLOAT_EQ(module.GetLastStepTime(), first);
    const float second = Tick(0.03);
    module.Step();
    // The step time is a weighted mix of the new delta and the previous step's time, which for the
    // second step is the first raw delta.
    EXPECT_FLOAT_EQ(module.GetLastStepTime(), second * kClothSmoothingNew + first * kClothSmoothingOld);

    DestroySceneObject(cloth);
    // Destroying the last cloth leaves the scene in place for the moment; the next step finds it
    // empty and releases it.
    ASSERT_NE(module.PeekScene(), nullptr);
    Tick();
    module.Step();
    EXPECT_EQ(module.PeekScene(), nullptr);
    // Changed while there is no scene, so the new gravity has to be waiting for the next scene
    // that is created.
    m_Manager->SetGravity(Vector3(0, -7, 0));
    AddCloth(MakeClothEntity(MakePatch()));
    ASSERT_NE(module.PeekScene(), nullptr);
    EXPECT_EQ(module.PeekScene()->GetGravity().y, -7.0f);
}

// A device whose readiness the test sets.
class ReadinessDevice final : public NullGraphicsDevice
{
public:
    // The frame hook asks the device this question before it steps the cloth.
    bool IsReadyToRender() override { return ready; }
    bool ready = true;
};

TEST_F(ClothTest, FrameHookRunsOnlyWhileFramesTickAndTheDeviceCanDraw)
{
    AddCloth(MakeClothEntity(MakePatch()));
    ReadinessDevice device;
    // The test's device lives on the stack, so the previous one is kept and put back before this
    // one goes out of scope.
    GraphicsDevice* previous = GetGraphicsDevice();
    SetThreadGraphicsDevice(&device);
    // Counted from the present value, so steps made before the loop do not matter.
    const uint32_t before = module.PeekScene()->GetStepCount();
    struct Case
    {
        uint8_t ticking;
        bool ready;
        uint32_t steps;
    };
    uint32_t expected = before;
    // Either condition alone is not enough: the first two rows must leave the count as it is, and
    // the third must add exactly one step.
    for (const Case& c : {Case{0, true, 0}, Case{1, false, 0}, Case{1, true, 1}})
    {
        GetFrameTickFlag() = c.ticking;
        device.ready = c.ready;
        Tick();
        ClothFrameHook();
        expected += c.steps;
        EXPECT_EQ(module.PeekScene()->GetStepCount(), expected) << int(c.ticking) << c.ready;
    }
    // The flag is shared state outside the fixture, so it is cleared here to keep later tests from
    // seeing ticking frames.
    GetFrameTickFlag() = 0;
    SetThreadGraphicsDevice(previous);
}

} // namespace
