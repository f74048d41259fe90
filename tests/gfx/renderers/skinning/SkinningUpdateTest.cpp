/*
 * These tests drive SkinnedRenderer::UpdateAll and the job-preparing calls, then check the
 * recorded device calls, the buffer contents and the cloth hand-overs. They cover the choice
 * between processor and device skinning, refused bone indices, meshes without skin weights, cloth,
 * shared output buffers, animator poses and jobs with a given root. Most begin with MakeVisible,
 * and the recorded calls are cleared after setup where a test counts what an update alone does.
 * The job queue has to run from before the fixture's setup until after its teardown.
 */
#include "SkinnedTestSupport.h"

#include "app/GlobalJobQueue.h"

namespace
{

class SkinningUpdateTest : public SkinnedFixture
{
protected:
    void SetUp() override
    {
        // The cloth pass and the pose jobs run on the job queue.
        StartDefaultJobQueue();
        SkinnedFixture::SetUp();
        // Only the address counts: it is a non-null token for the device's skin object, and the
        // int behind it is not read here.
        device.skinObjectAnswer = reinterpret_cast<DeviceSkinObject*>(&m_SkinToken);
    }
    void TearDown() override
    {
        // Caps go back to their defaults before the renderers are destroyed, and the queue stops
        // only after that, as the renderers may have used it.
        device.ApplyCaps({});
        SkinnedFixture::TearDown();
        ShutdownDefaultJobQueue();
    }
    // A visible renderer with bone transforms of its own (no animator).
    SkinnedRenderer* MakeVisible(Mesh* mesh)
    {
        SkinnedRenderer* renderer = MakeSkinned(mesh);
        renderer->WakeAfterLoad(kMadeInCodeWakeMode);
        const uint32_t bones = mesh->GetSharedData()->bindPoses.size();
        // The bone count has to match the bind poses, or no skin job is prepared. A mesh without
        // bind poses still gets one bone.
        renderer->SetBones(MakeBones(std::max(bones, 1u)));
        renderer->HandleBecameVisible();
        return renderer;
    }
    // Arguments come back in call order, one string per call, with a semicolon after each
    // argument.
    std::vector<std::string> ArgumentsOf(const std::string& name)
    {
        std::vector<std::string> out;
        for (const RecordingGraphicsDevice::Call& call : device.Calls())
        {
            if (call.name == name)
                out.push_back(call.arguments);
        }
        return out;
    }
    void SetDeviceSkinning(bool on)
    {
        // Starts from default caps, so each call also resets whatever other caps were set before.
        RecordingDeviceCaps caps;
        caps.deviceSkinning = on;
        device.ApplyCaps(caps);
    }

    int m_SkinToken = 0;
};

// The same three renderers are built twice. Without device skinning all three go to the processor;
// with it only the blended one does, and the other two go to the device.
TEST_F(SkinningUpdateTest, ActiveBlendShapesKeepSkinningOnTheProcessorElseTheDeviceSkins)
{
    SkinnedMeshSpec spec;
    spec.blendChannels = 1;
    for (bool support : {false, true})
    {
        SCOPED_TRACE(support);
        SetDeviceSkinning(support);
        SkinnedRenderer* blended = MakeVisible(MakeSkinnedMesh(spec));
        blended->SetBlendShapeWeight(0, 50.0f);
        SkinnedRenderer* plain = MakeVisible(MakeSkinnedMesh());
        SkinnedRenderer* second = MakeVisible(MakeSkinnedMesh());
        // Calls and counters are cleared after setup, so the numbers below come from the single
        // update.
        device.ClearCalls();
        device.SetFrameStatsEnabled(true);
        device.GetCurrentFrameStats().ClearCounters();
        SkinnedRenderer::UpdateAll(true, nullptr);
        const std::vector<std::string> runs = ArgumentsOf("RunSkinRequests");
        ASSERT_EQ(runs.size(), 1u) << "one device call for every processor request";
        // The last field is the number of requests: three renderers share one call, or the blended
        // one is alone in it.
        EXPECT_EQ(runs[0], support ? "set;set;1;" : "set;set;3;");
        const std::vector<std::string> gpu = ArgumentsOf("SkinOnGpu");
        ASSERT_EQ(gpu.size(), support ? 2u : 0u);
        if (support)
        {
            // The last device job carries the flush flag.
            EXPECT_EQ(gpu[0].substr(gpu[0].rfind(';', gpu[0].size() - 2) + 1), "0;");
            // The search starts before the closing semicolon, so it finds the one in front of the
            // last field: "a;b;1;" yields "1;".
            EXPECT_EQ(gpu[1].substr(gpu[1].rfind(';', gpu[1].size() - 2) + 1), "1;");
            EXPECT_EQ(ArgumentsOf("SetSkinBoneMatrices").size(), 2u);
            const GraphicsFrameStats& stats = device.GetCurrentFrameStats();
            // Two device-skinned meshes of three vertices make 6 vertices and 2 meshes; the
            // blended mesh does not count here.
            for (int counter : kStatsSkinnedVertices)
                EXPECT_EQ(stats.counterBlock[counter], 6);
            for (int counter : kStatsSkinnedMeshes)
                EXPECT_EQ(stats.counterBlock[counter], 2);
            // Usage 3 marks a buffer the device skins into, and no processor request is held for
            // it. Usage 1 is the processor's case.
            EXPECT_EQ(plain->GetOutputBuffer()->buffer->usage, 3);
            EXPECT_EQ(plain->GetSkinRequest(), 0u);
        }
        else
        {
            EXPECT_EQ(plain->GetOutputBuffer()->buffer->usage, 1);
            EXPECT_NE(plain->GetSkinRequest(), 0u);
        }
        EXPECT_EQ(blended->GetOutputBuffer()->buffer->usage, 1);
        device.SetFrameStatsEnabled(false);
        // Left visible, these renderers would be updated again in the second pass and spoil its
        // counts.
        for (SkinnedRenderer* r : {blended, plain, second})
            r->HandleBecameInvisible();
    }
}

TEST_F(SkinningUpdateTest, ProcessorSkinningWritesTheOutputBufferThroughTheRequests)
{
    SkinnedRenderer* renderer = MakeVisible(MakeSkinnedMesh());
    SkinnedRenderer::UpdateAll(true, nullptr);
    // Bone i sits at (10 (i + 1), 0, 0) with identity bind poses; vertex v
    // follows bone v % 2 from (v, 1, 0); the root is the identity.
    const std::vector<float> out = FloatsOf(renderer->GetOutputBuffer()->buffer);
    ASSERT_EQ(out.size(), 3u * 6u);
    // Vertex 0 gives 0 + 10, vertex 1 gives 1 + 20 and vertex 2, back on bone 0, gives 2 + 10.
    const float expectedX[3] = {10, 21, 12};
    for (int v = 0; v < 3; ++v)
    {
        EXPECT_FLOAT_EQ(out[size_t(v * 6)], expectedX[v]) << v;
        EXPECT_FLOAT_EQ(out[size_t(v * 6 + 1)], 1.0f);
        // Float 4 of a vertex is its normal's y. The bones only translate, so the normal stays (0,
        // 1, 0).
        EXPECT_FLOAT_EQ(out[size_t(v * 6 + 4)], 1.0f) << "normal y";
    }
    // The previous request handle goes before a new one is taken.
    const uint32_t first = renderer->GetSkinRequest();
    device.ClearCalls();
    const int32_t updates = static_cast<RecordingBuffer*>(renderer->GetOutputBuffer()->buffer)->updates;
    SkinnedRenderer::UpdateAll(true, nullptr);
    ASSERT_EQ(ArgumentsOf("ReleaseRequestHandle").size(), 1u);
    EXPECT_EQ(ArgumentsOf("ReleaseRequestHandle")[0], std::to_string(first) + ";");
    EXPECT_EQ(static_cast<RecordingBuffer*>(renderer->GetOutputBuffer()->buffer)->updates, updates)
        << "same usage and size: the storage is kept";
    // Lost buffers force one more storage update although usage and size are unchanged.
    device.MarkBuffersLost();
    SkinnedRenderer::UpdateAll(true, nullptr);
    EXPECT_EQ(static_cast<RecordingBuffer*>(renderer->GetOutputBuffer()->buffer)->updates, updates + 1);
}

TEST_F(SkinningUpdateTest, ABoneIndexBeyondTheBindPosesIsRefusedEveryFrame)
{
    SkinnedMeshSpec spec;
    spec.bones = 5;
    // Five bind poses allow indices 0 to 4, so 5 is the first one beyond them.
    spec.badBoneIndex = 5;
    SkinnedRenderer* renderer = MakeVisible(MakeSkinnedMesh(spec));
    LogCapture log;
    SkinnedRenderer::UpdateAll(true, nullptr);
    SkinnedRenderer::UpdateAll(true, nullptr);
    // One record per update shows that the refusal is neither remembered nor silenced after the
    // first frame.
    ASSERT_EQ(LogCapture::Records().size(), 2u);
    EXPECT_EQ(LogCapture::Records()[1].line, kSkinnedBadBoneIndexLine);
    EXPECT_EQ(LogCapture::Records()[1].instanceId, renderer->GetInstanceId());
    EXPECT_EQ(renderer->GetOutputBuffer(), nullptr);
    EXPECT_EQ(device.Count("RunSkinRequests"), 0u);
    // The particles' form runs the same check.
    Matrix4x4 identity;
    identity.SetIdentity();
    EXPECT_EQ(renderer->PrepareSkinJobWithRoot(identity), nullptr);
}

TEST_F(SkinningUpdateTest, WithoutSkinWeightsTheSourceIsCopiedOrScaledForACloth)
{
    SkinnedMeshSpec spec;
    spec.skinWeights = false;
    Mesh* mesh = MakeSkinnedMesh(spec);
    SkinnedRenderer* renderer = MakeVisible(mesh);
    // Two frames show that even the plain copy goes through a request each time.
    for (int frame = 0; frame < 2; ++frame)
    {
        device.ClearCalls();
        SkinnedRenderer::UpdateAll(true, nullptr);
        EXPECT_EQ(device.Count("RunSkinRequests"), 1u);
    }
    const std::vector<float> out = FloatsOf(renderer->GetOutputBuffer()->buffer);
    ASSERT_EQ(out.size(), 18u);
    // Vertices 1 and 2 keep their source x of 1 and 2, although the renderer has bones at x = 10
    // and 20.
    EXPECT_EQ(out[6], 1.0f);
    EXPECT_EQ(out[12], 2.0f);

    // Under a cloth: the cloth pass takes it, scaled by the root's world scale.
    int clothObject = 0;
    renderer->SetCloth(&clothObject);
    TransformOf(renderer->GetEntity())->SetLocalScale(Vector3(2, 3, 1));
    // Three vertices of 24 bytes, the whole block the cloth receives.
    cloth.copyBytes = 3 * 24;
    DynamicArray<SkinnedRenderer*> list(MemoryCategory::Default);
    SkinnedRenderer::UpdateAll(true, nullptr);
    EXPECT_EQ(renderer->GetProcessorOutput().size(), 0u) << "the main pass leaves cloth renderers alone";
    // Passing false selects the cloth pass, which adds the renderers it handled to the list for
    // CopyClothResults.
    SkinnedRenderer::UpdateAll(false, &list);
    ASSERT_EQ(list.size(), 1u);
    ASSERT_EQ(cloth.calls.size(), 1u);
    const FakeClothModule::Call& call = cloth.calls[0];
    EXPECT_EQ(call.cloth, &clothObject);
    EXPECT_FALSE(call.reset);
    EXPECT_EQ(call.stride, 24);
    // Position and normal are interleaved in one block, so the normals start 12 bytes in and share
    // the stride of 24.
    EXPECT_EQ(call.vertices, renderer->GetProcessorOutput().data());
    EXPECT_EQ(call.normals, renderer->GetProcessorOutput().data() + 12);
    EXPECT_EQ(call.tangents, nullptr);
    float p[3];
    // Byte 24 starts vertex 1: its source (1, 1, 0) under the scale (2, 3, 1) becomes (2, 3, 0).
    std::memcpy(p, call.bytes.data() + 24, 12);
    EXPECT_FLOAT_EQ(p[0], 2.0f);
    EXPECT_FLOAT_EQ(p[1], 3.0f);

    // After the simulation the processor output reaches the device buffer.
    SkinnedRenderer::CopyClothResults(list);
    const std::vector<float> copied = FloatsOf(renderer->GetOutputBuffer()->buffer);
    ASSERT_EQ(copied.size(), 18u);
    EXPECT_FLOAT_EQ(copied[6], 2.0f);
    EXPECT_FALSE(renderer->GetBoundsNeedUpdate());
    // The fake's world bounds have their centre at x = 1, and the root's x scale of 2 turns that
    // into 0.5.
    EXPECT_NEAR(renderer->GetStoredLocalBounds().m_Center.x, 0.5f, 1e-5f) << "world bounds in the root's space";

    // A mesh that changed size since the cloth pass is skinned at draw time instead.
    const_cast<DynamicArray<uint8_t>&>(renderer->GetProcessorOutput()).ResizeUninitialized(24);
    // The output now holds 24 bytes, one vertex instead of three, so it no longer fits the mesh
    // and must not reach the device buffer.
    device.ClearCalls();
    SkinnedRenderer::CopyClothResults(list);
    EXPECT_EQ(device.Count("LockBuffer"), 0u);
    EXPECT_TRUE(renderer->GetSkinBeforeDraw());

    // A new mesh under the cloth seeds it with reset.
    renderer->SetMesh(MakeSkinnedMesh(spec));
    // SetMesh makes this second hand-over by itself, without an update in between.
    ASSERT_EQ(cloth.calls.size(), 2u);
    EXPECT_TRUE(cloth.calls[1].reset);
}

TEST_F(SkinningUpdateTest, SharedOutputBuffersAreCopiedOnlyWhenShared)
{
    SharedVertexBuffer* buffer = SharedVertexBuffer::Create(device.CreateVertexBuffer());
    // With a single holder there is nothing to copy, and the same buffer comes back.
    EXPECT_EQ(SharedVertexBuffer::MakeUnique(buffer), buffer);
    RetainDrawExtraBuffer(buffer);
    // The caller's hold moves to the new buffer, so the count of the shared one falls from 2 to 1.
    SharedVertexBuffer* unique = SharedVertexBuffer::MakeUnique(buffer);
    EXPECT_NE(unique, buffer);
    EXPECT_EQ(buffer->refCount.load(), 1);
    EXPECT_EQ(unique->buffer->kind, kDeviceBufferVertex);
    const size_t live = device.GetLiveBufferCount();
    // Release also nulls the pointer it is given. Each buffer has one holder left, so both device
    // buffers go.
    SharedVertexBuffer::Release(buffer);
    SharedVertexBuffer::Release(unique);
    EXPECT_EQ(buffer, nullptr);
    EXPECT_EQ(device.GetLiveBufferCount(), live - 2) << "the last release deletes the device buffer";
}

TEST_F(SkinningUpdateTest, AnimatorPoseJobsRunAfterTheAnimatorFenceAndReplaceIt)
{
    Entity* top = MakeNode();
    // The animator sits on the renderer's own entity, where the renderer finds it.
    top->AddComponent(Make<FakeAnimator>());
    Mesh* mesh = MakeSkinnedMesh();
    mesh->GetBoneNameHashes().PushBack(11);
    mesh->GetBoneNameHashes().PushBack(12);
    // Both bone hashes need an entry, because a single unknown one makes the whole mapping fail.
    animation.table = {{11, 0}, {12, 1}};
    SkinnedRenderer* renderer = MakeSkinned(mesh, top);
    renderer->WakeAfterLoad(kMadeInCodeWakeMode);
    renderer->HandleBecameVisible();
    SkinJob* job = renderer->PrepareSkinJob(kSkinIntoProcessorOutput, nullptr);
    ASSERT_NE(job, nullptr);
    EXPECT_FALSE(renderer->GetPendingJob().IsEmpty());
    // The pose job's group takes the place of the animator's fence, and the skin job depends on
    // the same group, so its matrices are written before they are read.
    EXPECT_EQ(animation.fence.group, renderer->GetPendingJob().group);
    EXPECT_EQ(job->dependency.group, renderer->GetPendingJob().group);
    SkinJob::Run(job);
    EXPECT_EQ(FakeAnimationModule::PoseRuns(), 1);
    // The pose's matrices: translation (i + 1, 0, 0) for bone i.
    float x;
    std::memcpy(&x, job->outputVertices + 24, 4);
    // Vertex 1 starts at x = 1 and bone 1 adds 2.
    EXPECT_FLOAT_EQ(x, 3.0f);
    job->freeAfterRun = 0;
    SkinJob::Destroy(job);
    renderer->WaitAndGetBoneIndices();
    // The fence is cleared only after the wait, so it does not keep naming a finished group.
    animation.fence = JobGroup{};
}

TEST_F(SkinningUpdateTest, RootedJobsForParticlesUseTheGivenRoot)
{
    SkinnedRenderer* renderer = MakeVisible(MakeSkinnedMesh());
    const Matrix4x4 root = TranslationMatrix(0, 100, 0);
    SkinJob* job = renderer->PrepareSkinJobWithRoot(root);
    ASSERT_NE(job, nullptr);
    EXPECT_EQ(job->boneCount, 2);
    // Bone 1 at x = 20 combined with the root's y of 100.
    EXPECT_FLOAT_EQ(job->boneMatrices[1].m_Data[12], 20.0f);
    EXPECT_FLOAT_EQ(job->boneMatrices[1].m_Data[13], 100.0f);
    std::vector<uint8_t> out(3 * 24);
    // The caller supplies the output: it needs room for three vertices of 24 bytes and must live
    // until the run is over.
    job->outputVertices = out.data();
    SkinJob::Run(job);
    SkinJob::Destroy(job);
    float p[3];
    std::memcpy(p, out.data() + 24, 12);
    // Vertex 1 goes from (1, 1, 0) to (21, 101, 0) through bone 1 and the root.
    EXPECT_FLOAT_EQ(p[0], 21.0f);
    EXPECT_FLOAT_EQ(p[1], 101.0f);
    // A bone short: no job rather than one with unset matrices.
    renderer->SetBones(MakeBones(1));
    EXPECT_EQ(renderer->PrepareSkinJobWithRoot(root), nullptr);
}

class OpenGLRecordingDevice : public RecordingGraphicsDevice
{
public:
    OpenGLRecordingDevice() { SetDeviceType(kDeviceTypeOpenGLCore); }
};

TEST_F(SkinningUpdateTest, OpenGLDevicesWithDynamicSkinBuffersTakeTheSecondUsage)
{
    OpenGLRecordingDevice gl;
    // Buffers the renderer makes from here on belong to this local device, so the renderer is
    // destroyed below before the fixture's device takes over again.
    SetThreadGraphicsDevice(&gl);
    RecordingDeviceCaps caps;
    caps.dynamicSkinBuffers = true;
    gl.ApplyCaps(caps);
    SkinnedRenderer* renderer = MakeVisible(MakeSkinnedMesh());
    SkinnedRenderer::UpdateAll(true, nullptr);
    EXPECT_EQ(renderer->GetOutputBuffer()->buffer->usage, 2);
    const int32_t updates = static_cast<RecordingBuffer*>(renderer->GetOutputBuffer()->buffer)->updates;
    // Only this cap changes between the two updates, so the switch from usage 2 to 1 comes from it
    // alone.
    caps.dynamicSkinBuffers = false;
    gl.ApplyCaps(caps);
    SkinnedRenderer::UpdateAll(true, nullptr);
    EXPECT_EQ(renderer->GetOutputBuffer()->buffer->usage, 1);
    EXPECT_EQ(static_cast<RecordingBuffer*>(renderer->GetOutputBuffer()->buffer)->updates, updates + 1)
        << "a usage change re-creates the storage";
    DestroySceneObject(renderer);
    SetThreadGraphicsDevice(&device);
}

} // namespace
