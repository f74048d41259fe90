// Mesh particles: the renderer's meshes, the batches of the particles, the
// vertices and indices of the mesh jobs against a reference, the draw ranges
// and world matrices of mesh nodes, and mesh particles read back from llvmpipe.

#include "ParticleRendererTestSupport.h"

#include "../../support/LogCapture.h"
#include "core/memory/NewTagged.h"
#include "gfx/device/DeviceDynamicVertexBuffer.h"
#include "gfx/mesh/Mesh.h"
#include "gfx/opengl/GLSLProgram.h"
#include "particles/modules/RandomValues.h"
#include "support/OpenGLTestDevice.h"

#include <cmath>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

namespace
{

class MeshParticlesTest : public ParticleRendererTest
{
protected:
    void TearDown() override
    {
        for (Mesh* mesh : meshes)
            if (mesh)
                DestroySceneObject(mesh);
        meshes.clear();
        ParticleRendererTest::TearDown();
    }

    // A mesh of one section per index list (the topology of each), with the
    // colours when given.
    Mesh* MakeMesh(const std::vector<Vector3>& positions, const std::vector<std::vector<uint16_t>>& sections,
                   uint32_t topology = kTopologyTriangles, const std::vector<uint32_t>& colors = {})
    {
        Mesh* mesh = Make<Mesh>();
        mesh->SetVertices(positions.data(), uint32_t(positions.size()));
        if (!colors.empty())
            mesh->SetColors32(colors.data(), uint32_t(colors.size()));
        mesh->SetSectionCount(uint32_t(sections.size()), false);
        for (uint32_t s = 0; s < sections.size(); ++s)
            EXPECT_TRUE(mesh->SetSectionIndicesFromUInt16(sections[s].data(), uint32_t(sections[s].size()), s,
                                                          topology, true));
        meshes.push_back(mesh);
        return mesh;
    }
    // A mesh of n vertices along x with one triangle.
    Mesh* MakeLongMesh(uint32_t n)
    {
        std::vector<Vector3> positions(n);
        for (uint32_t i = 0; i < n; ++i)
            positions[i] = Vector3(float(i) * 0.001f, 0.0f, 0.0f);
        return MakeMesh(positions, {{0, 1, 2}});
    }
    void UseMeshes(std::initializer_list<Mesh*> list)
    {
        int32_t slot = 0;
        for (Mesh* mesh : list)
            renderer->meshRefs[slot++] = mesh ? mesh->GetInstanceId() : 0;
        renderer->renderMode = int16_t(ParticleRenderMode::MeshPerParticle);
        renderer->ResolveMeshes();
    }
    void Forget(Mesh* mesh)
    {
        DestroySceneObject(mesh);
        std::replace(meshes.begin(), meshes.end(), mesh, static_cast<Mesh*>(nullptr));
    }

    std::vector<Mesh*> meshes;
};

int CountUsers(const Mesh& mesh)
{
    int n = 0;
    const MeshUserNode& head = mesh.GetUserListHead();
    for (const MeshUserNode* node = head.next; node && node != &head; node = node->next)
        ++n;
    return n;
}

void ReleaseTable(MeshBatchTable& table)
{
    for (ParticleMeshEntry& mesh : table.meshes)
        ReleaseSharedBlock(mesh.sharedData);
}

const std::vector<Vector3> kTriangle = {Vector3(0, 0, 0), Vector3(1, 0, 0), Vector3(0, 1, 0)};

// One-section meshes are kept, a strip is drawn as its triangles, each mesh
// has the renderer as a user once, and a mesh whose data go is forgotten in
// its slot only.
TEST_F(MeshParticlesTest, TheRendererKeepsOneSectionMeshesAndForgetsAReleasedOne)
{
    MakeScene(nullptr, 0);
    // Windows 1 and 2 of the strip repeat an index; window 3 is odd, so turned.
    Mesh* strip = MakeMesh({Vector3(0, 0, 0), Vector3(1, 0, 0), Vector3(0, 1, 0), Vector3(1, 1, 0), Vector3(2, 2, 0)},
                           {{0, 1, 2, 2, 3, 4}}, kTopologyTriangleStrip);
    Mesh* twoSections = MakeMesh(kTriangle, {{0, 1, 2}, {0, 2, 1}});
    Mesh* list = MakeMesh({Vector3(-3, 0, 0), Vector3(3, 0, 0), Vector3(0, 4, 0)}, {{0, 1, 2}});
    UseMeshes({strip, twoSections, list, nullptr});
    EXPECT_EQ(renderer->GetMesh(0), strip);
    EXPECT_EQ(renderer->GetMesh(1), nullptr);
    EXPECT_EQ(renderer->GetMesh(2), list);
    const DynamicArray<uint16_t>& triangles = renderer->GetTriangleList(0);
    EXPECT_EQ(std::vector<uint16_t>(triangles.begin(), triangles.end()), (std::vector<uint16_t>{0, 1, 2, 3, 2, 4}));
    EXPECT_EQ(renderer->GetTriangleList(2).size(), 0u) << "a list mesh draws its own indices";
    EXPECT_NEAR(renderer->meshExtent, list->GetBounds().m_Extent.Magnitude(), 1e-5f);
    EXPECT_EQ(renderer->CountMeshes(), 3);
    renderer->ResolveMeshes();
    EXPECT_EQ(CountUsers(*strip), 1);
    EXPECT_EQ(CountUsers(*twoSections), 0);

    Forget(list);
    EXPECT_EQ(renderer->GetMesh(2), nullptr);
    EXPECT_FALSE(renderer->IsMeshUserLinked(2));
    EXPECT_EQ(renderer->GetMesh(0), strip);
    EXPECT_TRUE(renderer->IsMeshUserLinked(0));
    EXPECT_EQ(renderer->CountMeshes(), 2);

    // The mesh layout follows the first mesh every time: position and colour.
    renderer->UpdateVertexFormat();
    EXPECT_EQ(renderer->GetLayoutStreams(), kVertexStreamPosition | kVertexStreamColor);
    EXPECT_EQ(renderer->GetVertexStride(), 16u);
    const float uvs[10] = {};
    strip->SetTexCoords(1, uvs, 2, 5);
    renderer->UpdateVertexFormat();
    EXPECT_EQ(renderer->GetUVSetCount(), 2);
    EXPECT_EQ(renderer->GetVertexStride(), 16u + 8 + 16) << "set 1 carries four floats";
}

// A 1000-vertex mesh: 65 particles per batch, 8 batches hold 520, more are not
// drawn and the error names what they needed and the limit.
TEST_F(MeshParticlesTest, ParticlesAreBatchedBelowSixteenBitIndicesAndAtMostEightBatches)
{
    struct Case
    {
        int32_t particles;
        int16_t batches;
        int32_t lastEnd;
        bool logged;
    } cases[] = {{1, 1, 1, false}, {65, 1, 65, false}, {66, 2, 66, false}, {520, 8, 520, false}, {600, 8, 520, true}};
    MakeScene(nullptr, 0);
    UseMeshes({MakeLongMesh(1000)});
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.particles);
        system->particles->Resize(0);
        for (int32_t i = 0; i < c.particles; ++i)
            AddParticle(*system->particles, Vector3(0, 0, -5), 1.0f, PackedColor(255, 255, 255, 255));
        LogCapture log;
        MeshBatchTable table;
        PrepareMeshBatches(table, *renderer, *system->particles);
        EXPECT_EQ(table.meshCount, 1);
        EXPECT_EQ(table.largestVertexCount, 1000);
        ASSERT_EQ(table.batchCount, c.batches);
        for (int32_t k = 0; k + 1 < c.batches; ++k)
        {
            EXPECT_EQ(table.batchEndParticle[k], 65 * (k + 1));
            EXPECT_EQ(table.batchEndVertex[k], 65000 * (k + 1));
            EXPECT_EQ(table.batchEndIndex[k], 195 * (k + 1));
        }
        EXPECT_EQ(table.batchEndParticle[c.batches - 1], c.lastEnd);
        EXPECT_EQ(table.batchEndVertex[c.batches - 1], 1000 * c.lastEnd);
        ASSERT_EQ(log.Records().size(), c.logged ? 1u : 0u);
        if (c.logged)
        {
            EXPECT_NE(log.Records()[0].message.find("600000"), std::string::npos) << log.Records()[0].message;
            EXPECT_NE(log.Records()[0].message.find("524280"), std::string::npos) << log.Records()[0].message;
        }
        ReleaseTable(table);
    }
}

// With several meshes a particle's mesh follows its random value of the
// use whose generator starts at seed - 0x43ADB1A1.
TEST_F(MeshParticlesTest, SeveralMeshesAreChosenByTheParticlesRandomValue)
{
    for (uint32_t seed : {0u, 1u, 7u, 0x43ADB1A1u, 0xFFFFFFFFu, 123456789u})
        for (int32_t n : {2, 3, 4})
        {
            const float r = float(ParticleRandomWord(seed - 0x43ADB1A1u, 0) & kRandomFloatMask) * kRandomFloatScale;
            int32_t want = int32_t(std::ceil(r * float(n))) - 1;
            want = std::clamp(want, 0, n - 1);
            EXPECT_EQ(ChooseParticleMesh(seed, n), want) << seed << " of " << n;
        }
    EXPECT_EQ(ChooseParticleMesh(99, 1), 0);

    // The batches count each particle's own mesh.
    MakeScene(nullptr, 0);
    UseMeshes({MakeLongMesh(10), MakeLongMesh(20)});
    for (int32_t i = 0; i < 9; ++i)
        AddParticle(*system->particles, Vector3(0, 0, -5), 1.0f, PackedColor(255, 255, 255, 255));
    int32_t vertices = 0;
    for (uint32_t i = 0; i < 9; ++i)
        vertices += ChooseParticleMesh(system->particles->randomSeed[i], 2) == 0 ? 10 : 20;
    MeshBatchTable table;
    PrepareMeshBatches(table, *renderer, *system->particles);
    EXPECT_EQ(table.meshCount, 2);
    EXPECT_EQ(table.largestVertexCount, 20);
    ASSERT_EQ(table.batchCount, 1);
    EXPECT_EQ(table.batchEndVertex[0], vertices);
    EXPECT_EQ(table.batchEndIndex[0], 27);
    ReleaseTable(table);
}

// The scene's mesh particles on the recording device: each particle's copy of
// the mesh is turned by its angle, scaled by its size (a dead particle's to
// nothing) and moved to it, tinted by its colour, with the mesh's triangles
// offset by the copies before it.
TEST_F(MeshParticlesTest, MeshVerticesAndIndicesEqualAReference)
{
    RangeRecordingDevice device;
    SetMainGraphicsDevice(&device);
    SetThreadGraphicsDevice(&device);
    const Particle particles[] = {
        {Vector3(-2.0f, 0.0f, -5.0f), 1.0f, PackedColor(250, 30, 20, 255)},
        {Vector3(2.0f, 1.0f, -5.0f), 2.0f, PackedColor(20, 240, 40, 128)},
        {Vector3(0.0f, -1.0f, -4.0f), 0.5f, PackedColor(255, 255, 255, 255)},
    };
    MakeScene(particles, std::size(particles));
    const float angles[] = {0.0f, 1.5707964f, 0.5f};
    for (uint32_t i = 0; i < 3; ++i)
        system->particles->rotationZ[i] = angles[i];
    system->particles->age[2] = 150.0f;
    const uint32_t meshColors[] = {0xFFFFFFFFu, 0xFF808080u, 0x80FF0000u};
    UseMeshes({MakeMesh(kTriangle, {{0, 1, 2}}, kTopologyTriangles,
                        std::vector<uint32_t>(meshColors, meshColors + 3))});
    const int32_t node = Prepare();
    ASSERT_GE(node, 0);
    const ParticleRenderData& data = renderer->renderData;
    EXPECT_EQ(data.particleCount, 3);
    ASSERT_EQ(data.vertexStride, 16);
    EXPECT_EQ(queue.GetNode(uint32_t(node)).batchKey, 1u);
    const uint8_t* bytes = LastDynamicVertexBytes(device);
    const uint8_t* indexBytes = LastDynamicIndexBytes(device);
    ASSERT_NE(bytes, nullptr);
    ASSERT_NE(indexBytes, nullptr);
    bytes += data.vertexByteOffset;
    for (uint32_t p = 0; p < 3; ++p)
    {
        const Particle& particle = particles[p];
        const float size = p == 2 ? 0.0f : particle.size;
        const float c = std::cos(angles[p]), s = std::sin(angles[p]);
        for (uint32_t v = 0; v < 3; ++v)
        {
            SCOPED_TRACE(testing::Message() << "particle " << p << " vertex " << v);
            float position[3];
            uint8_t color[4];
            std::memcpy(position, bytes + (3 * p + v) * 16, 12);
            std::memcpy(color, bytes + (3 * p + v) * 16 + 12, 4);
            const Vector3 m = kTriangle[v] * size;
            EXPECT_NEAR(position[0], particle.p.x + c * m.x - s * m.y, 1e-5f);
            EXPECT_NEAR(position[1], particle.p.y + s * m.x + c * m.y, 1e-5f);
            EXPECT_NEAR(position[2], particle.p.z + m.z, 1e-5f);
            const uint32_t meshColor = meshColors[v];
            const uint8_t tint[4] = {particle.color.r, particle.color.g, particle.color.b, particle.color.a};
            for (int k = 0; k < 4; ++k)
                EXPECT_EQ(color[k], ((((meshColor >> (8 * k)) & 0xFF) + 1) * tint[k]) >> 8) << "channel " << k;
        }
    }
    uint16_t indices[9];
    std::memcpy(indices, indexBytes + data.indexByteOffset, sizeof(indices));
    EXPECT_EQ(std::vector<uint16_t>(indices, indices + 9), (std::vector<uint16_t>{0, 1, 2, 3, 4, 5, 6, 7, 8}));
    queue.Clear();
    SetThreadGraphicsDevice(nullptr);
    SetMainGraphicsDevice(nullptr);
}

// The mesh nodes draw one range per batch with the system's world matrix,
// marked mirrored for an odd number of negative scale axes only; a mesh
// renderer without a mesh draws nothing.
TEST_F(MeshParticlesTest, MeshNodesDrawEachBatchAndTurnTheWindingForOneOrThreeNegativeAxes)
{
    RangeRecordingDevice device;
    SetMainGraphicsDevice(&device);
    SetThreadGraphicsDevice(&device);
    std::vector<Particle> many(130, Particle{Vector3(0.0f, 0.0f, -5.0f), 0.1f, PackedColor(1, 2, 3, 4)});
    MakeScene(many.data(), many.size());
    UseMeshes({MakeLongMesh(1000)});
    struct Case
    {
        Vector3 scale;
        int32_t kind;
    } cases[] = {{Vector3(1, 1, 1), 0}, {Vector3(-1, 1, 1), 4}, {Vector3(-1, -1, 1), 0}, {Vector3(-1, -1, -1), 4}};
    for (const Case& c : cases)
    {
        SCOPED_TRACE(testing::Message() << c.scale.x << " " << c.scale.y << " " << c.scale.z);
        system->state->particleScale = c.scale;
        const int32_t node = Prepare();
        ASSERT_GE(node, 0);
        EXPECT_EQ(renderer->renderData.mirrored, c.kind == 4 ? 1 : 0);
        device.draws.clear();
        device.worldKinds.clear();
        const uint32_t binding = 0x1;
        queue.GetNode(uint32_t(node)).drawCallback(queue.nodes.data(), uint32_t(node), &binding, 0);
        ASSERT_EQ(device.draws.size(), 2u);
        EXPECT_EQ(device.draws[0][0].vertexCount, 65000);
        EXPECT_EQ(device.draws[0][0].indexCount, 195);
        EXPECT_EQ(device.draws[1][0].vertexCount, 65000);
        EXPECT_EQ(device.draws[1][0].indexCount, 195);
        ASSERT_FALSE(device.worldKinds.empty());
        EXPECT_EQ(device.worldKinds.front(), c.kind);
        queue.Clear();
        // A new frame (of whichever thread made the buffer): the renderer's
        // geometry is written again.
        DynamicVertexBuffer::AdvanceMainFrame();
        DynamicVertexBuffer::SetRenderFrame(DynamicVertexBuffer::GetMainFrame());
    }

    // Without its mesh the renderer has nothing to draw.
    Forget(meshes.front());
    device.ClearCalls();
    RenderableBase* list[] = {renderer};
    PrepareParticleGeometryForView(list, 1, *camera, camera->GetWorldToViewMatrix());
    EXPECT_EQ(renderer->renderData.particleCount, 0);
    EXPECT_EQ(device.Count("ScheduleDynamicGeometryJobs"), 0u);
    SetThreadGraphicsDevice(nullptr);
    SetMainGraphicsDevice(nullptr);
}

// Such a device gets the geometry written at the draw, from the record the
// preparation kept (the store held until the last node lets go), byte for
// byte what the geometry jobs write.
TEST_F(MeshParticlesTest, ABufferOfTheLatestChunkGetsTheGeometryAtTheDraw)
{
    const Particle particles[] = {
        {Vector3(-2.0f, 0.0f, -5.0f), 1.0f, PackedColor(250, 30, 20, 255)},
        {Vector3(2.0f, 1.0f, -5.0f), 2.0f, PackedColor(20, 240, 40, 128)},
        {Vector3(0.0f, -1.0f, -4.0f), 0.5f, PackedColor(255, 255, 255, 255)},
    };
    for (bool meshMode : {false, true})
    {
        SCOPED_TRACE(meshMode);
        std::vector<uint8_t> written[2];
        std::vector<uint16_t> indices[2];
        for (int atDraw = 0; atDraw < 2; ++atDraw)
        {
            std::unique_ptr<RangeRecordingDevice> device =
                atDraw ? std::make_unique<LatestChunkDevice>() : std::make_unique<RangeRecordingDevice>();
            SetMainGraphicsDevice(device.get());
            SetThreadGraphicsDevice(device.get());
            MakeScene(particles, std::size(particles));
            if (meshMode)
                UseMeshes({MakeMesh(kTriangle, {{0, 1, 2}})});
            const int32_t node = Prepare();
            ASSERT_GE(node, 0);
            EXPECT_EQ(renderer->renderData.deferred != nullptr, atDraw == 1);
            EXPECT_EQ(device->Count("ScheduleDynamicGeometryJobs"), atDraw ? 0u : 1u);
            const uint32_t binding = 0x1;
            queue.GetNode(uint32_t(node)).drawCallback(queue.nodes.data(), uint32_t(node), &binding, 0);
            ASSERT_EQ(device->draws.size(), meshMode ? 1u : 1u);
            const DeviceDrawRange& range = device->draws[0][0];
            EXPECT_EQ(range.vertexCount, meshMode ? 9 : 12);
            const uint32_t stride = uint32_t(renderer->renderData.vertexStride);
            const uint8_t* bytes = LastDynamicVertexBytes(*device) + renderer->renderData.vertexByteOffset;
            written[atDraw].assign(bytes, bytes + size_t(range.vertexCount) * stride);
            const auto* first = reinterpret_cast<const uint16_t*>(LastDynamicIndexBytes(*device) +
                                                                  renderer->renderData.indexByteOffset);
            indices[atDraw].assign(first, first + (meshMode ? 9 : 18));
            // The nodes and the renderer let go of the record and its store reference.
            queue.Clear();
            Entity* entity = system->GetEntity();
            m_Entities.erase(std::find(m_Entities.begin(), m_Entities.end(), entity));
            DestroyEntityWithComponents(entity);
            for (Mesh*& mesh : meshes)
                if (mesh)
                    Forget(mesh);
            SetThreadGraphicsDevice(nullptr);
            SetMainGraphicsDevice(nullptr);
        }
        EXPECT_EQ(written[0], written[1]);
        EXPECT_EQ(indices[0], indices[1]);
    }
}

// Mesh particles through the OpenGL device: each particle's square is in its
// colour where its copy of the mesh went, and a dead particle draws nothing.
TEST_F(MeshParticlesTest, MeshParticlesAreDrawnThroughOpenGL)
{
    if (const std::string why = OpenGLUnavailableReason(); !why.empty())
        GTEST_SKIP() << why;
    OpenGLPixelTest gl;
    ASSERT_TRUE(gl.Ready());
    const Particle particles[] = {
        {Vector3(-2.0f, -1.0f, -5.0f), 1.0f, PackedColor(250, 30, 20, 255)},
        {Vector3(1.5f, 1.0f, -5.0f), 1.0f, PackedColor(20, 240, 40, 255)},
        {Vector3(-1.0f, 2.0f, -5.0f), 1.0f, PackedColor(250, 250, 0, 255)},
    };
    MakeScene(particles, std::size(particles));
    // The third has lived its life.
    system->particles->age[2] = 120.0f;
    // A unit square from the particle up and right, white.
    UseMeshes({MakeMesh({Vector3(0, 0, 0), Vector3(1, 0, 0), Vector3(1, 1, 0), Vector3(0, 1, 0)}, {{0, 1, 2, 0, 2, 3}},
                        kTopologyTriangles, std::vector<uint32_t>(4, 0xFFFFFFFFu))});
    gl.BeginPicture();
    const int32_t node = Prepare();
    ASSERT_GE(node, 0);
    const uint32_t binding = (1u << kVertexChannelPosition) | (1u << kVertexChannelColor);
    queue.GetNode(uint32_t(node)).drawCallback(queue.nodes.data(), uint32_t(node), &binding, 0);
    const std::vector<uint8_t> pixels = gl.EndPicture();
    queue.Clear();

    const auto at = [&](float x, float y) { return OpenGLPixelTest::At(pixels, x, y); };
    const auto near = &NearColour;
    const uint8_t background[3] = {0, 0, 255};
    for (size_t i = 0; i < std::size(particles); ++i)
    {
        const Particle& p = particles[i];
        const uint8_t want[3] = {p.color.r, p.color.g, p.color.b};
        // Inside the square (up and right of the particle) and just left of it.
        const uint8_t* inside = at(p.p.x + 0.5f, p.p.y + 0.5f);
        EXPECT_TRUE(near(inside, i == 2 ? background : want))
            << i << ": " << int(inside[0]) << " " << int(inside[1]) << " " << int(inside[2]);
        EXPECT_TRUE(near(at(p.p.x - 0.4f, p.p.y + 0.5f), background)) << i;
    }
}

} // namespace
