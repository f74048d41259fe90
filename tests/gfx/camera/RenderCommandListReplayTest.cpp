/*
 * Replays recorded command lists against a fake device and checks what reaches the device, the
 * global property sheet and the log. A replay has two steps: Prepare resolves resources and fills
 * the draw node queue, then Execute walks the commands using those results. What Prepare acquired
 * stays held until ReleaseResources, so tests that replay under changed conditions release in
 * between. A derived fixture adds a mesh and an instancing block to test how instanced draws are
 * split into batches.
 */
#include "BlitTestSupport.h"
#include "../mesh/MeshTestSupport.h"
#include "gfx/runtimeshaders/ProgramVariant.h"
#include "gfx/runtimeshaders/ProgramVariantSet.h"
#include "gfx/runtimeshaders/ShaderPass.h"
#include "gfx/shaders/InstancingLayout.h"
#include "gfx/camera/CameraCommandLists.h"
#include "gfx/camera/EventCommandListExecution.h"
#include "gfx/camera/RenderCommandList.h"
#include "gfx/view/DrawNode.h"

#include <gtest/gtest.h>

#include <cstring>

namespace
{

class RenderCommandListReplayTest : public BlitFixture
{
protected:
    // The list hands its temporaries and material states back while the pool and device of the
    // base fixture still exist.
    void TearDown() override
    {
        list.ReleaseResources();
        queue.Clear();
        BlitFixture::TearDown();
    }
    void Replay()
    {
        list.Prepare(State(), queue);
        list.Execute(State(), queue);
    }
    // Counts only records whose mode has the given bit, so unrelated messages do not disturb the
    // tests that check one kind of failure.
    static size_t RecordsWithFlag(uint32_t flag)
    {
        size_t count = 0;
        for (const LogCapture::Record& record : LogCapture::Records())
            if (record.mode & flag)
                ++count;
        return count;
    }

    RenderCommandList list;
    DrawNodeQueue queue;
};

TEST_F(RenderCommandListReplayTest, AnEmptyListIsSkipped)
{
    Replay();
    list.ApplyGlobalProperties(State());
    EXPECT_TRUE(device.Calls().empty());
    EXPECT_EQ(queue.GetNodeCount(), 0u);
}

TEST_F(RenderCommandListReplayTest, ADestroyedRendererDrawsNothingAndLeavesItsNodeEmpty)
{
    Material* material = MaterialWithPasses(1);
    RenderTexture* stand = MakeTexture(8, 8);
    list.AddDrawRenderer(stand, material, 0, kAllPasses16);
    // Not a renderer at all, and then gone.
    m_Textures.clear();
    DestroySceneObject(stand);
    list.Prepare(State(), queue);
    // The node is still added for the dead renderer, but without a callback, and the payload's
    // index stays at -1, which leaves Execute nothing to draw.
    ASSERT_EQ(queue.GetNodeCount(), 1u);
    EXPECT_EQ(queue.GetNode(0).drawCallback, nullptr);
    // The first 4 bytes of a command are its code, so the payload starts right after them.
    auto* payload = reinterpret_cast<const DrawRendererPayload*>(list.GetStream().GetData() + 4);
    EXPECT_EQ(payload->nodeIndex, -1);
    device.ClearCalls();
    list.Execute(State(), queue);
    EXPECT_EQ(device.Count("ImmediateBegin"), 0u);
    EXPECT_EQ(device.Count("SetWorldMatrixWithKind"), 0u);
}

TEST_F(RenderCommandListReplayTest, SetTargetPutsThePreviousTargetsBackWithTheirCubeFace)
{
    RenderTexture* previous = MakeTexture(64, 64);
    ASSERT_TRUE(previous->Create());
    RenderSurface* color = previous->GetColorSurface();
    // Other values besides the cube face are nonzero here, so the checks at the end show what
    // survives: the face returns as 3, while mip level and depth slice are restored as 0.
    SetRenderTargets(1, &color, previous->GetDepthSurface(), previous, 2, 3, 1, 0);
    const int32_t name = Id("_Scratch");
    list.AddAcquireTemporary(name, 32, 32, 0, 0, 1, 0, 1);
    list.AddSetTarget({kTargetTypeNamed, name, 0}, 1, 4, 2);
    // A released temporary stays usable until the end of the execution.
    list.AddReleaseTemporary(name);
    list.AddSetTarget({kTargetTypeNamed, name, 0}, 0, -1, 0);
    LogCapture log;
    Replay();
    EXPECT_EQ(RecordsWithFlag(kCommandListTargetLogFlag), 0u);
    ASSERT_GE(device.bound.size(), 4u);
    // The last three bindings are the first set target, the second set target and the final
    // restore, so the third from the end is the first use of the temporary.
    const RenderTargetSetup& scratch = device.bound[device.bound.size() - 3];
    RenderTexture* temporary = list.FindTemporary(name);
    ASSERT_NE(temporary, nullptr);
    EXPECT_EQ(scratch.colors[0], temporary->GetColorSurface());
    const RenderTargetSetup& restored = device.bound.back();
    EXPECT_EQ(restored.colors[0], color);
    EXPECT_EQ(restored.depth, previous->GetDepthSurface());
    EXPECT_EQ(restored.mipLevel, 0);
    EXPECT_EQ(restored.depthSlice, 0);
    EXPECT_EQ(restored.cubeFace, 3);
}

TEST_F(RenderCommandListReplayTest, BuiltInVectorIdsReachTheDeviceOnlyWhenExecuting)
{
    const Vector4 value(1, 2, 3, 4);
    // The low bits of the id select the device table entry: 0x40000003 lands in vectors[3].
    // Execute writes the device and leaves the sheet alone; ApplyGlobalProperties does the
    // opposite.
    list.AddSetGlobalVector(int32_t(0x40000003u), value);
    Replay();
    EXPECT_EQ(device.GetBuiltinValues().vectors[3].z, 3.0f);
    EXPECT_FALSE(State().sheet.Contains(int32_t(0x40000003u)));

    // Zeroed so that a write to the device by ApplyGlobalProperties would show.
    device.GetBuiltinValues().vectors[3] = Vector4(0, 0, 0, 0);
    list.ApplyGlobalProperties(State());
    EXPECT_EQ(device.GetBuiltinValues().vectors[3].z, 0.0f);
    EXPECT_TRUE(State().sheet.Contains(int32_t(0x40000003u)));
}

TEST_F(RenderCommandListReplayTest, BuiltInIdsPastTheDeviceTablesBecomeSheetProperties)
{
    // The vector table's size used as an index is the first one past its end. The matrix index of
    // 500 is likewise outside its table.
    const int32_t vectorId = int32_t(0x40000000u + uint32_t(kBuiltinVectorCount));
    const int32_t matrixId = int32_t(0x80000000u + 500u);
    Matrix4x4 m;
    m.SetIdentity();
    list.AddSetGlobalVector(vectorId, Vector4(5, 6, 7, 8));
    list.AddSetGlobalMatrix(matrixId, m);
    LogCapture log;
    Replay();
    Replay();
    EXPECT_TRUE(State().sheet.Contains(vectorId));
    EXPECT_TRUE(State().sheet.Contains(matrixId));
    // Two replays of two bad ids leave two records, so each id is reported once and not once per
    // replay.
    EXPECT_EQ(LogCapture::Records().size(), 2u);
}

TEST_F(RenderCommandListReplayTest, AnUnknownCodeLogsOnceAndEndsTheWalk)
{
    list.AddSetGlobalFloat(Id("_Before"), 1.0f);
    list.AddSetGlobalFloat(Id("_Broken"), 2.0f);
    list.AddSetGlobalFloat(Id("_After"), 3.0f);
    const int32_t bad = 21;
    // A float command takes 12 bytes: code, name id and value. Offset 12 is therefore the code of
    // the second command, and overwriting it leaves the first intact.
    std::memcpy(list.GetStream().GetData() + 12, &bad, sizeof(bad));
    LogCapture log;
    Replay();
    Replay();
    EXPECT_TRUE(State().sheet.Contains(Id("_Before")));
    // The walk cannot tell how long an unknown command is, so nothing behind it is reached.
    EXPECT_FALSE(State().sheet.Contains(Id("_After")));
    EXPECT_EQ(RecordsWithFlag(kCommandListCodeLogFlag), 1u);
}

TEST_F(RenderCommandListReplayTest, UnresolvableTargetsLogOncePerDistinctText)
{
    list.AddSetTarget({kTargetTypeNamed, Id("_NeverMade"), 0}, 0, -1, 0);
    list.AddSetTarget({7, -1, 0}, 0, -1, 0);
    LogCapture log;
    Replay();
    Replay();
    // One target has a name that was never acquired and the other an unknown type, which gives two
    // different texts. The second replay repeats both without adding records.
    EXPECT_EQ(RecordsWithFlag(kCommandListTargetLogFlag), 2u);
    // Nothing was bound, so nothing is put back.
    EXPECT_TRUE(device.bound.empty());
}

TEST_F(RenderCommandListReplayTest, ProceduralDrawsNeedTheirCapabilities)
{
    Material* material = MaterialWithPasses(1);
    Matrix4x4 m;
    m.SetIdentity();
    list.AddDrawProcedural(m, material, 0, 0, 3, 1, nullptr);
    list.AddDrawProcedural(m, material, 0, 0, 3, 4, nullptr);
    list.AddDrawProceduralIndirect(m, material, 0, 0, 0, 0, nullptr);
    list.AddDrawProceduralIndirect(m, material, 0, 0, 9, 16, nullptr);
    // Without the capabilities only the plain draw of one instance remains, giving counts of 1 and
    // 0. With them the draw of four instances joins in, as does the indirect draw that has buffer
    // 9, giving 2 and 1.
    for (bool capable : {false, true})
    {
        GetGraphicsCaps().supportsInstancing = capable;
        GetGraphicsCaps().supportsIndirectDraws = capable;
        device.ClearCalls();
        Replay();
        list.ReleaseResources();
        EXPECT_EQ(device.Count("DrawProcedural"), capable ? 2u : 1u) << capable;
        // Without an argument buffer the indirect draw never happens.
        EXPECT_EQ(device.Count("DrawProceduralIndirect"), capable ? 1u : 0u) << capable;
    }
}

TEST_F(RenderCommandListReplayTest, ReleaseGivesTheTemporariesAndMaterialStatesBack)
{
    Material* material = MaterialWithPasses(1);
    MaterialState* state = material->AcquireProperties();
    // The baseline already contains the reference taken by the test itself, which is released at
    // the very end. Prepare adds one more, and ReleaseResources must remove exactly that one.
    const int32_t before = state->GetReferenceCount();
    list.AddAcquireTemporary(Id("_A"), 16, 16, 0, 0, 1, 0, 1);
    list.AddDrawProcedural(Matrix4x4(), material, -1, 0, 3, 1, nullptr);
    list.Prepare(State(), queue);
    EXPECT_EQ(list.GetTemporaries().size(), 1u);
    EXPECT_EQ(state->GetReferenceCount(), before + 1);
    EXPECT_EQ(GetRenderTexturePool()->GetInUseCount(), 1u);
    list.ReleaseResources();
    EXPECT_EQ(state->GetReferenceCount(), before);
    EXPECT_EQ(GetRenderTexturePool()->GetInUseCount(), 0u);
    state->Release();
}

TEST_F(RenderCommandListReplayTest, EventListsRunInAttachmentOrder)
{
    CommandListArray* holder = CreateCommandListArray(kCameraEventCount);
    auto* first = new RenderCommandList();
    auto* second = new RenderCommandList();
    first->AddSetGlobalFloat(Id("_Order"), 1.0f);
    second->AddSetGlobalFloat(Id("_Order"), 2.0f);
    AttachCommandList(holder, 20, first);
    AttachCommandList(holder, 20, second);
    // The holder has its own reference to each list, so the test can give up the ones it got from
    // new.
    first->Release();
    second->Release();
    PrepareEventCommandLists(holder, 20, State(), queue);
    ExecuteEventCommandLists(holder, 20, State(), queue);
    ReleaseEventCommandListResources(holder, 20);
    const int32_t position = State().sheet.FindPosition(kPropertyFloat, Id("_Order"));
    ASSERT_GE(position, 0);
    // Both lists write the same property, so the value 2 shows that the second list ran last.
    EXPECT_EQ(State().sheet.GetFloat(position), 2.0f);
    DestroyCommandListArray(holder);
}

class InstancedCommandListReplayTest : public RenderCommandListReplayTest
{
protected:
    // Static because its address is stored as a plain function pointer, which the fixture's SetUp
    // uses; it must be assigned before the base SetUp runs.
    static void RegisterClassesWithMesh()
    {
        RegisterBlitClasses();
        RegisterClass<Mesh>({43, "Mesh"});
    }
    void SetUp() override
    {
        m_RegisterClasses = &RegisterClassesWithMesh;
        RenderCommandListReplayTest::SetUp();
        savedInstancing = GetGraphicsCaps().supportsInstancing;
        mesh = static_cast<Mesh*>(CreateObjectOfType(Mesh::GetClassTypeInfo(), 0, MemoryCategory::Default, 0));
        SetLayout(*mesh, 3, 1u << kVertexChannelPosition, kStream0);
        SetPositions(*mesh, {{0, 0, 0}, {0, 1, 0}, {1, 1, 0}});
        SetSections(*mesh, {{kTopologyTriangles, {0, 1, 2}}});
        mesh->UploadToGpu();
    }
    void TearDown() override
    {
        GetGraphicsCaps().supportsInstancing = savedInstancing;
        // The support flag is cached apart from the capabilities, so it has to be refreshed after
        // the saved value is put back.
        CacheInstancingSupport();
        ResetCurrentInstancingLayout();
        // Released before the mesh is destroyed, because the recorded commands and queued nodes
        // may refer to it. The base TearDown repeats both calls on what is by then empty.
        list.ReleaseResources();
        queue.Clear();
        DestroySceneObject(mesh);
        RenderCommandListReplayTest::TearDown();
    }
    // The vertex program of the material's pass reads copies from a per-instance block.
    void GiveThePassAnInstanceBlock(uint32_t copies)
    {
        // Takes the most recently made pass, so a material must have been created first.
        ProgramVariant* variant = m_Passes.back()->GetVariantSet(kProgramKindVertex)->GetVariant(0);
        DeviceProgramParameters& parameters = variant->GetParameters();
        // One matrix of 4 by 4 floats is 64 bytes, so room for 4 copies makes a block of 256
        // bytes.
        const int32_t block = parameters.AddConstantBuffer(kPerInstanceBufferName, int32_t(64 * copies), 0,
                                                           kConstantBufferPerInstance);
        parameters.AddMatrixParam(kInstanceObjectToWorldName, 0, int32_t(copies), kValueTypeFloat, 4, 4, block,
                                  kValueParameterMatrix, nullptr);
        parameters.Finalize();
    }

    Mesh* mesh = nullptr;
    bool savedInstancing = false;
};

// Ten copies with room for four per draw: draws of 4, 4 and 2 copies; a pass
// without the block, or a device without instancing, draws each copy alone.
TEST_F(InstancedCommandListReplayTest, AnInstancedDrawReplaysInBatchesOfThePassBlock)
{
    Material* material = MaterialWithPasses(1);
    std::vector<Matrix4x4> matrices(10);
    for (size_t i = 0; i < matrices.size(); ++i)
        matrices[i].SetTranslate(Vector3(float(i), 0, 0));
    list.AddDrawMeshInstanced(mesh, 0, material, 0, matrices.data(), 10, nullptr);

    struct Case
    {
        bool block;
        bool instancing;
        size_t draws;
    };
    bool blockAdded = false;
    // The case without a block comes first, because the block cannot be taken off the pass again.
    // blockAdded keeps the third case from adding it twice.
    for (const Case& c : {Case{false, true, 10}, Case{true, false, 10}, Case{true, true, 3}})
    {
        if (c.block && !blockAdded)
        {
            GiveThePassAnInstanceBlock(4);
            blockAdded = true;
        }
        GetGraphicsCaps().supportsInstancing = c.instancing;
        // Changing the capability alone is not enough; the cached answer must be renewed before
        // the replay.
        CacheInstancingSupport();
        device.ClearCalls();
        Replay();
        EXPECT_EQ(device.Count("DrawBuffers"), c.draws) << c.block << c.instancing;
        list.ReleaseResources();
        queue.Clear();
    }
}

} // namespace

