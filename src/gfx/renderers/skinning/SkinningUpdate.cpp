/*
 * Turns a mesh's bind-pose vertices into deformed ones, on the device or through CPU jobs, for
 * renderers driven by bones, blend shapes or a cloth. A renderer first prepares a SkinJob holding
 * bone matrices, channel weights and a retained mesh block. The job is then either submitted to
 * the device or run into the renderer's own memory, which feeds the cloth. The frame update walks
 * the shared renderer list once per pass: the main pass takes renderers without a cloth, the other
 * pass those with one. Cloth renderers get their device buffer filled afterwards by
 * CopyClothResults, which needs the memory written by the cloth pass.
 */
#include "gfx/renderers/skinning/SkinnedRenderer.h"

#include "app/GlobalJobQueue.h"
#include "app/ModuleInterfaces.h"
#include "app/ParallelJobs.h"
#include "core/log/LogMessage.h"
#include "core/memory/NewTagged.h"
#include "gfx/device/DeviceSelection.h"
#include "gfx/device/GraphicsCaps.h"
#include "gfx/device/GraphicsDevice.h"
#include "app/quality/QualityLevels.h"
#include "math/Matrix3x3.h"
#include "scene/transform/Transform.h"

#include <cstdio>
#include <cstring>

namespace
{

// Scratch below this many bytes lives on the stack.
constexpr size_t kStackScratchLimit = 2000;

// Picks between a caller's stack array and a tagged heap block. Neither is initialized and no
// constructor runs for heap elements, so each element must be assigned before it is read.
template <class T> struct Scratch
{
    T* data = nullptr;
    bool heap = false;

    // A stackCount of 0 forces the heap for any n above 0, which is how a caller rejects its stack
    // array without a second code path.
    Scratch(T* stack, size_t stackCount, size_t n)
    {
        if (n <= stackCount)
        {
            data = stack;
            return;
        }
        data = static_cast<T*>(
            AllocateTagged(uint32_t(n * sizeof(T)), MemoryCategory::Temporary, 16, __FILE__, __LINE__));
        heap = true;
    }
    ~Scratch()
    {
        if (heap)
            FreeTagged(data, MemoryCategory::Temporary);
    }
    // A copy would free the same heap block twice.
    Scratch(const Scratch&) = delete;
    Scratch& operator=(const Scratch&) = delete;
};

Matrix4x4 IdentityMatrix()
{
    Matrix4x4 m;
    m.SetIdentity();
    return m;
}

MeshSharedData* SharedOf(const Mesh* mesh)
{
    return mesh ? mesh->GetSharedData() : nullptr;
}

// A mesh that is null or has no shared data counts as having no bind poses, which callers treat as
// having no bones.
int32_t BindPoseCount(const Mesh* mesh)
{
    const MeshSharedData* data = SharedOf(mesh);
    return data ? int32_t(data->bindPoses.size()) : 0;
}

bool HasSkinWeights(const Mesh* mesh)
{
    const MeshSharedData* data = SharedOf(mesh);
    return data && !data->skin.empty();
}

void LogBadBoneIndices(const SkinnedRenderer& renderer)
{
    LogMessage("The mesh's skin refers to a bone beyond its bind poses: the renderer is not skinned.", 0,
               __FILE__, kSkinnedBadBoneIndexLine, 1, nullptr, renderer.GetInstanceId());
}

} // namespace

// Accepts null, so a caller can pass on a failed MakeAnimatorPoseJob result unchecked. The
// retained mesh block goes first, because the pointer to it lives in the job.
void DestroyAnimatorPoseJob(AnimatorPoseJob* job)
{
    if (!job)
        return;
    if (job->retainedData)
        ReleaseSharedBlock(job->retainedData);
    DeleteTagged(job, kSkinJobCategory);
}

// A nonzero quality on the renderer overrides the current quality level; 0 defers to that level,
// and 4 is used when there are no levels.
int32_t SkinnedRenderer::BonesPerVertex() const
{
    if (m_Quality != 0)
        return m_Quality;
    const QualityLevels* levels = GetQualityLevels();
    return levels ? levels->GetCurrentLevel().skinBonesPerVertex : 4;
}

// Points the job at stream 0 only; the output keeps the same stride, so vertex i sits at i *
// stride in both. Returns false, with the job's source unset, when the mesh holds no vertex data
// in memory.
bool SkinnedRenderer::FillSkinnedSource(SkinJob& job, Mesh& mesh) const
{
    const VertexData& vertices = mesh.GetVertexData();
    const VertexStreamInfo& stream = vertices.GetStream(0);
    if (!vertices.GetData())
        return false;
    job.sourceVertices = vertices.GetData() + stream.offset;
    job.sourceStride = job.outputStride = int32_t(stream.stride);
    return true;
}

// Builds the job for one renderer and readies its output, without running anything but a scheduled
// pose job. Returns null when there is nothing to skin or the pose cannot be had; otherwise the
// caller owns the job. With a batcher the pose job is only added to it, so the caller must kick
// the batcher before waiting on the job's dependency.
SkinJob* SkinnedRenderer::PrepareSkinJob(uint32_t flags, JobBatcher* batcher)
{
    // CopyClothResults sets this when its copy does not fit; a new attempt starts without it.
    m_SkinBeforeDraw = 0;
    Mesh* mesh = m_CachedMesh;
    if (!mesh || !mesh->GetSharedData() || mesh->GetSectionCount() == 0)
        return nullptr;
    int32_t boneCount = BindPoseCount(mesh);
    const int32_t blendCount = GetActiveBlendShapeCount();
    bool boneSkinning = false;
    bool blendShapes = false;
    bool deviceSkinning = false;
    if (boneCount > 0)
    {
        if (!mesh->ValidateBoneIndices(boneCount))
        {
            LogBadBoneIndices(*this);
            return nullptr;
        }
        // Bind poses alone are not enough: the mesh also needs weights and, when the animator
        // supplies the pose, the indices must be known. Otherwise the mesh is handled as if it had
        // no bones.
        boneSkinning = HasSkinWeights(mesh) && (!UsesAnimatorPose() || !GetBoneIndices().empty());
    }
    if (boneSkinning)
    {
        blendShapes = blendCount > 0;
        // Device skinning covers bones only, so one active blend shape sends the renderer to the
        // CPU path. It also needs the main pass flag, so the cloth's jobs, which need vertices in
        // memory, never take it.
        deviceSkinning = blendCount == 0 && (flags & kSkinMainPass) && CanSkinOnDevice();
    }
    else
    {
        boneCount = 0;
        // Here the total shape count decides, not the active one. With 5 shapes and none active,
        // blendShapes is true but channels is 0, and the vertices are copied without any blending.
        blendShapes = m_BlendShapeCount > 0;
    }
    m_SkinnedChannels = mesh->GetChannelMask();
    const int32_t channels = blendShapes ? blendCount : 0;
    SkinJob* job = SkinJob::Create(boneCount, channels, channels == 0 || m_Cloth != nullptr);
    // Everything the job reads of the mesh lies in this block; holding it keeps
    // the job sound when it runs later (on the render thread) and the mesh has
    // been edited or destroyed by then.
    job->sharedData = mesh->RetainSharedData();
    job->boneCount = boneCount;
    job->channelCount = channels;
    job->vertexCount = int32_t(mesh->GetVertexCount());
    job->deviceSkinning = deviceSkinning ? 1 : 0;

    if (boneSkinning)
    {
        job->bonesPerVertex = BonesPerVertex();
        job->influences = mesh->GetSkin(job->bonesPerVertex);
        Transform* root = GetSkinningRoot();
        // Only the transform path below uses this matrix; it brings skinned vertices into the
        // space of the skinning root.
        const Matrix4x4 m = root ? root->GetInverseWorldPoseMatrix() : IdentityMatrix();
        if (UsesAnimatorPose())
        {
            // The pose function writes straight into the skin job's matrices, so the skin job has
            // to outlive it. The mesh block is retained because this pose job runs later, and the
            // job is not immediate, so the pose function frees it.
            AnimatorPoseJob* pose = MakeAnimatorPoseJob(job->boneMatrices, boneCount, true, false);
            AnimationModuleInterface* module = GetAnimationModule();
            if (!pose || !module)
            {
                DestroyAnimatorPoseJob(pose);
                SkinJob::Destroy(job);
                return nullptr;
            }
            JobGroup* fence = module->GetAnimatorFence(m_Animator);
            // The old fence is copied before it is overwritten, which chains the renderers of one
            // animator. If the fence is A, the first renderer's job B runs after A and becomes the
            // fence, and the second renderer's job then runs after B.
            const JobGroup after = fence ? *fence : JobGroup{};
            if (batcher)
                batcher->Add(m_PendingJob, module->GetPoseFunction(), pose, after);
            else
                ScheduleJob(m_PendingJob, module->GetPoseFunction(), pose, after, 0);
            // Later users of the animator's pose wait for this renderer's job too.
            if (fence)
                *fence = m_PendingJob;
            job->dependency = m_PendingJob;
        }
        else if (!GetSkinMatrices(m, job->boneMatrices, boneCount))
        {
            SkinJob::Destroy(job);
            return nullptr;
        }
    }
    else if (m_Cloth && job->boneMatrices)
    {
        // A cloth without bone skinning still gets one matrix, holding just the root's world
        // scale, so its vertices carry the scale but no rotation or position.
        Transform* root = GetSkinningRoot();
        if (root)
            job->boneMatrices[0].FromMatrix3x3(root->GetWorldScaleMatrix());
        else
            job->boneMatrices[0] = IdentityMatrix();
    }
    else if (!boneSkinning)
    {
        // Without a cloth the copy is plain: no matrix.
        job->boneMatrices = nullptr;
    }

    if (blendShapes && channels > 0)
    {
        // The weights are copied, so changes made before the job runs do not reach it.
        // m_BlendShapeWeights must hold at least as many entries as there are active channels.
        std::memcpy(job->channelWeights, m_BlendShapeWeights.data(), size_t(channels) * sizeof(float));
        // The pointer leads into the block retained above and is valid for as long as the job
        // holds that block.
        job->blendShapes = &job->sharedData->blendShapes;
    }
    if (!FillSkinnedSource(*job, *mesh))
    {
        SkinJob::Destroy(job);
        return nullptr;
    }
    const int32_t size = job->sourceStride * job->vertexCount;

    // SeedCloth passes the keep flag because it only wants vertices in memory and must leave the
    // buffer being drawn untouched.
    if (!(flags & kSkinKeepOutputBuffer))
    {
        GraphicsDevice* device = GetGraphicsDeviceOrMain();
        // A buffer that someone else still holds, such as the previous frame's skin, is swapped
        // for a new one rather than overwritten.
        if (m_OutputBuffer)
            m_OutputBuffer = SharedVertexBuffer::MakeUnique(m_OutputBuffer);
        else if (device)
            m_OutputBuffer = SharedVertexBuffer::Create(device->CreateVertexBuffer());
        int32_t usage = 1;
        if (deviceSkinning)
            usage = 3;
        else if (device && IsOpenGLDeviceType(device->GetDeviceType()) && GetGraphicsCaps().dynamicSkinBuffers)
            usage = 2;
        DeviceBuffer* buffer = m_OutputBuffer ? m_OutputBuffer->buffer : nullptr;
        // The buffer is updated only when something differs. For example, 1000 vertices of stride
        // 32 need 32000 bytes; a buffer of that size is kept from frame to frame, but a switch to
        // device skinning changes the usage and updates it even at equal size.
        if (device && buffer && (buffer->usage != usage || buffer->IsLost() || buffer->size != size))
            device->UpdateBuffer(buffer, usage, 0, size, nullptr, 0);
    }
    // The device path takes its vertex layout from the channel mask at submission, so the offsets
    // below matter to CPU jobs only.
    if (deviceSkinning)
        return job;

    const VertexData& vertices = mesh->GetVertexData();
    const VertexData::Channel& normal = vertices.GetChannel(kVertexChannelNormal);
    const VertexData::Channel& tangent = vertices.GetChannel(kVertexChannelTangent);
    // Normals in another stream are ignored, because the job sees just stream 0 and the offset
    // counts from the start of a vertex there.
    job->hasNormals = normal.dimension != 0 && normal.stream == 0;
    job->normalOffset = normal.offset;
    job->hasTangents = tangent.dimension != 0 && tangent.stream == 0;
    job->tangentOffset = tangent.offset;

    if (flags & kSkinIntoProcessorOutput)
    {
        // The job borrows this array, so it must not be resized again until the job has finished.
        m_ProcessorOutput.ResizeUninitialized(uint32_t(size));
        job->outputVertices = m_ProcessorOutput.data();
    }
    return job;
}

// Takes over the job. A device job is issued and destroyed here, while a CPU job becomes a record
// that runs when the caller passes the records to RunSkinRequests. The caller must set
// deviceSkinBuffer on device jobs beforehand.
void SkinnedRenderer::SubmitSkinJob(SkinJob* job, bool isLastDeviceJob, GraphicsDevice& device,
                                    SkinRequestRecord* records, int32_t& recordCount)
{
    // The handle of the renderer's previous request is given back first, since the field holds one
    // handle and allocating over it would lose the old one.
    if (m_SkinRequest != 0)
    {
        device.ReleaseRequestHandle(m_SkinRequest);
        m_SkinRequest = 0;
    }
    Mesh* mesh = m_CachedMesh;
    if (job->deviceSkinning)
    {
        // The matrices are read right here on this thread, so the pose job that fills them must be
        // done.
        if (!job->dependency.IsEmpty())
            WaitForJobGroup(job->dependency);
        device.SetSkinBoneMatrices(m_DeviceSkinObject, job->boneMatrices, job->boneCount);
        if (mesh)
        {
            const uint32_t streamChannels = mesh->GetVertexData().GetStream(0).channelMask;
            DrawBufferSet set = {};
            mesh->PrepareDrawBuffers(set, streamChannels, nullptr, false);
            device.SkinOnGpu(job->deviceSkinBuffer, set.streams[0].buffer, m_DeviceSkinObject,
                             m_OutputBuffer ? m_OutputBuffer->buffer : nullptr, job->vertexCount, job->sourceStride,
                             job->bonesPerVertex, int32_t(streamChannels), isLastDeviceJob ? 1 : 0);
            if (device.IsFrameStatsEnabled())
            {
                GraphicsFrameStats& stats = device.GetCurrentFrameStats();
                for (int counter : kStatsSkinnedVertices)
                    stats.counterBlock[counter] += job->vertexCount;
                for (int counter : kStatsSkinnedMeshes)
                    stats.counterBlock[counter] += 1;
            }
        }
        SkinJob::Destroy(job);
        return;
    }
    m_SkinRequest = device.GetGeometryJobHandles().Allocate();
    // Only CPU jobs advance recordCount, so records needs room for one entry per submitted job at
    // most.
    SkinRequestRecord& record = records[recordCount++];
    record = SkinRequestRecord{};
    record.handle = m_SkinRequest;
    record.job = job;
    record.buffer = m_OutputBuffer ? m_OutputBuffer->buffer : nullptr;
    record.size = record.buffer ? record.buffer->size : 0;
}

// Skins one renderer at once, outside the list walk. With no batcher the pose job is scheduled
// immediately. Returns false when no job could be prepared or there is no device.
bool SkinnedRenderer::SkinNow()
{
    SkinJob* job = PrepareSkinJob(kSkinMainPass, nullptr);
    if (!job)
        return false;
    if (job->deviceSkinning && m_CachedMesh)
        job->deviceSkinBuffer = m_CachedMesh->GetSkinBuffer(job->bonesPerVertex);
    GraphicsDevice* device = GetGraphicsDeviceOrMain();
    if (!device)
    {
        SkinJob::Destroy(job);
        return false;
    }
    SkinRequestRecord record;
    int32_t count = 0;
    SubmitSkinJob(job, true, *device, &record, count);
    // The count stays 0 when SubmitSkinJob took the device path, and then no request is left to
    // run.
    if (count)
        device->RunSkinRequests(&SkinJob::Execute, &record, count);
    return true;
}

// Runs one pass over the list in three steps: prepare every matching renderer, kick the pose jobs
// together, then run or submit the skin jobs. If out is given, it receives the renderers that were
// skinned, in list order.
void SkinnedRenderer::UpdateAll(bool mainPass, DynamicArray<SkinnedRenderer*>* out)
{
    ListNode& head = GetSkinnedRendererList();
    uint32_t count = 0;
    // The count is an upper bound for the arrays below, as renderers of the other pass and those
    // without a job are skipped.
    for (ListNode* node = head.next; node != &head; node = node->next)
        ++count;
    // Emptied before the early returns, so the caller does not see renderers from an earlier call.
    if (out)
        out->ResizeUninitialized(0);
    if (count == 0)
        return;
    auto* renderers = static_cast<SkinnedRenderer**>(
        AllocateTagged(count * uint32_t(sizeof(void*)), MemoryCategory::Temporary, 16, __FILE__, __LINE__));
    auto* jobs = static_cast<SkinJob**>(
        AllocateTagged(count * uint32_t(sizeof(void*)), MemoryCategory::Temporary, 16, __FILE__, __LINE__));
    JobBatcher batcher(0, -1);
    uint32_t taken = 0;
    SkinJob* lastDeviceJob = nullptr;
    for (ListNode* node = head.next; node != &head; node = node->next)
    {
        SkinnedRenderer* renderer = static_cast<SkinListNode*>(node)->owner;
        // In the main pass a renderer with a cloth gives false != true and is skipped; in the
        // cloth pass it gives false != false and is taken.
        if ((renderer->m_Cloth == nullptr) != mainPass)
            continue;
        SkinJob* job = renderer->PrepareSkinJob(mainPass ? kSkinMainPass : kSkinIntoProcessorOutput, &batcher);
        if (!job)
            continue;
        if (job->deviceSkinning)
        {
            job->deviceSkinBuffer = renderer->m_CachedMesh->GetSkinBuffer(job->bonesPerVertex);
            // Ends up as the last device job in list order, even if CPU jobs follow it, so exactly
            // that one is submitted with the last flag set.
            lastDeviceJob = job;
        }
        // The cloth pass reads offsets and output from its jobs after they have run and destroys
        // them itself, so those must not free themselves.
        job->freeAfterRun = renderer->m_Cloth == nullptr ? 1 : 0;
        renderers[taken] = renderer;
        jobs[taken] = job;
        ++taken;
    }
    // Submission waits on pose jobs that sit in this batcher, so they have to be kicked before the
    // loops below.
    batcher.Kick();
    if (taken == 0)
    {
        batcher.Kick();
        FreeTagged(jobs, MemoryCategory::Temporary);
        FreeTagged(renderers, MemoryCategory::Temporary);
        return;
    }
    if (!mainPass)
    {
        // The cloth pass: skinned into memory on workers, handed over one by one.
        auto* groups = static_cast<JobGroup*>(
            AllocateTagged(taken * uint32_t(sizeof(JobGroup)), MemoryCategory::Temporary, 16, __FILE__, __LINE__));
        for (uint32_t i = 0; i < taken; ++i)
        {
            // The block comes from the allocator uninitialized, so each group is set to empty
            // before the batcher uses it.
            groups[i] = JobGroup{};
            batcher.Add(groups[i], &SkinJob::Execute, jobs[i]);
        }
        batcher.Kick();
        ClothModuleInterface* cloth = GetClothModule();
        for (uint32_t i = 0; i < taken; ++i)
        {
            // Waiting in list order lets later jobs go on running while the cloth takes the
            // earlier results.
            WaitForJobGroup(groups[i]);
            SkinJob* job = jobs[i];
            uint8_t* vertices = job->outputVertices;
            // Normals and tangents are passed as pointers into the interleaved vertices. With a
            // normal offset of 12 and a stride of 40, the normal of vertex 1 lies at byte 52.
            if (cloth)
                cloth->UpdateFromSkinnedVertices(renderers[i]->m_Cloth, vertices,
                                          job->hasNormals ? vertices + job->normalOffset : nullptr,
                                          job->hasTangents ? vertices + job->tangentOffset : nullptr,
                                          job->outputStride, false);
            SkinJob::Destroy(job);
        }
        FreeTagged(groups, MemoryCategory::Temporary);
    }
    else
    {
        GraphicsDevice* device = GetGraphicsDevice();
        if (!device)
            device = GetMainGraphicsDevice();
        const size_t bytes = size_t(taken) * sizeof(SkinRequestRecord);
        SkinRequestRecord stack[kStackScratchLimit / sizeof(SkinRequestRecord)];
        // The stack array serves only while the records stay under the limit. With records of 40
        // bytes, for instance, 49 take 1960 bytes and fit, while 50 make 2003 with the margin and
        // go to the heap.
        Scratch<SkinRequestRecord> records(stack, bytes + 3 < kStackScratchLimit ? taken : 0, taken);
        int32_t recordCount = 0;
        for (uint32_t i = 0; i < taken; ++i)
        {
            if (device)
                renderers[i]->SubmitSkinJob(jobs[i], jobs[i] == lastDeviceJob, *device, records.data, recordCount);
            else
                SkinJob::Destroy(jobs[i]);
        }
        if (device && recordCount)
            device->RunSkinRequests(&SkinJob::Execute, records.data, recordCount);
    }
    if (out)
    {
        out->ResizeUninitialized(taken);
        for (uint32_t i = 0; i < taken; ++i)
            (*out)[i] = renderers[i];
    }
    batcher.Kick();
    FreeTagged(jobs, MemoryCategory::Temporary);
    FreeTagged(renderers, MemoryCategory::Temporary);
}

// Moves the vertices of the cloth pass from memory into each renderer's device buffer and takes
// the bounds from the cloth. Null entries and renderers without processor output are skipped.
void SkinnedRenderer::CopyClothResults(const DynamicArray<SkinnedRenderer*>& list)
{
    GraphicsDevice* device = GetGraphicsDeviceOrMain();
    ClothModuleInterface* cloth = GetClothModule();
    for (SkinnedRenderer* renderer : list)
    {
        if (!renderer || renderer->m_ProcessorOutput.empty())
            continue;
        // The buffer is made unique before writing, so another holder keeps its old contents.
        renderer->m_OutputBuffer = SharedVertexBuffer::MakeUnique(renderer->m_OutputBuffer);
        DeviceBuffer* buffer = renderer->m_OutputBuffer ? renderer->m_OutputBuffer->buffer : nullptr;
        const int32_t size = int32_t(renderer->m_ProcessorOutput.size());
        // A mesh changed after the cloth pass (from a physics callback) no longer
        // fits the buffer: skip the copy and skin at draw time instead.
        if (!device || !buffer || buffer->size != size)
        {
            renderer->m_SkinBeforeDraw = 1;
            continue;
        }
        if (void* target = device->LockBuffer(buffer, 0, size))
        {
            std::memcpy(target, renderer->m_ProcessorOutput.data(), size_t(size));
            device->UnlockBuffer(buffer, size);
        }
        if (cloth && renderer->m_Cloth)
        {
            Transform* root = renderer->GetSkinningRoot();
            // The cloth reports world bounds while m_LocalBounds is relative to the skinning root;
            // without a root the box stays in world space.
            const Matrix4x4 inverse = root ? root->GetInverseWorldMatrix() : IdentityMatrix();
            TransformAABB(cloth->GetClothWorldBounds(renderer->m_Cloth), inverse, renderer->m_LocalBounds);
        }
        renderer->m_BoundsNeedUpdate = 0;
        // The registry entry still reflects the old bounds until it is refreshed.
        renderer->MarkRegistryEntryDirty();
    }
}

// Gives the cloth a starting shape from the current pose, synchronously on the calling thread. The
// flags rule out device skinning, so the output is in memory, and the final argument is true here
// but false in the per-frame pass.
void SkinnedRenderer::SeedCloth()
{
    SkinJob* job = PrepareSkinJob(kSkinKeepOutputBuffer | kSkinIntoProcessorOutput, nullptr);
    if (!job)
        return;
    SkinJob::Run(job);
    if (ClothModuleInterface* cloth = GetClothModule())
    {
        uint8_t* vertices = job->outputVertices;
        cloth->UpdateFromSkinnedVertices(m_Cloth, vertices, job->hasNormals ? vertices + job->normalOffset : nullptr,
                                  job->hasTangents ? vertices + job->tangentOffset : nullptr, job->outputStride,
                                  true);
    }
    SkinJob::Destroy(job);
}

// Returns null when there is no module, pose function, animator or bone index. With immediate
// false the pose function frees the job; with immediate true the caller does.
AnimatorPoseJob* SkinnedRenderer::MakeAnimatorPoseJob(Matrix4x4* out, int32_t n, bool retainMesh, bool immediate)
{
    AnimationModuleInterface* module = GetAnimationModule();
    if (!module || !module->GetPoseFunction() || !m_Animator)
        return nullptr;
    const DynamicArray<uint16_t>& indices = GetBoneIndices();
    // The animator is tested again because GetBoneIndices is not const and runs after the first
    // test.
    if (indices.empty() || !m_Animator)
        return nullptr;
    auto* job = NewTagged<AnimatorPoseJob>(kSkinJobCategory);
    job->animator = m_Animator;
    // The indices are borrowed, not copied, so the array must stay unchanged until the job has
    // run.
    job->boneIndices = indices.data();
    job->rootBoneIndex = m_RootBoneIndex;
    job->boneCount = n;
    job->retainedData = retainMesh && m_CachedMesh ? m_CachedMesh->RetainSharedData() : nullptr;
    job->immediate = immediate ? 1 : 0;
    job->destination = out;
    return job;
}

// Fills n matrices from the animator or from the bone transforms. Too few bones fail before
// anything is written. A missing bone gets the identity, and the call fails only if none resolves:
// with three bones and the second gone, out[1] is the identity and the result is true.
bool SkinnedRenderer::GetBoneWorldMatrices(Matrix4x4* out, int32_t n)
{
    if (UsesAnimatorPose())
    {
        AnimatorPoseJob* job = MakeAnimatorPoseJob(out, n, false, true);
        if (!job)
            return false;
        // A non-null job already proves that the module and its pose function exist. The call is
        // direct, so the matrices are ready on return.
        GetAnimationModule()->GetPoseFunction()(job);
        DestroyAnimatorPoseJob(job);
        return true;
    }
    if (int32_t(m_Bones.size()) < n)
        return false;
    bool any = false;
    for (int32_t i = 0; i < n; ++i)
    {
        SceneObject* object = ObjectRef::Get(m_Bones[uint32_t(i)]);
        if (object && object->IsDerivedFrom(Transform::GetClassTypeInfo()))
        {
            static_cast<Transform*>(object)->CopyWorldMatrix(out[i]);
            any = true;
        }
        else
        {
            out[i] = IdentityMatrix();
        }
    }
    return any;
}

// Multiplies in place with m on the left. If m is the inverse of an unrotated root at x = 2, a
// bone at x = 5 comes out at x = 3.
bool SkinnedRenderer::GetBoneMatricesRelative(const Matrix4x4& m, Matrix4x4* out, int32_t n)
{
    if (!GetBoneWorldMatrices(out, n))
        return false;
    for (int32_t i = 0; i < n; ++i)
        out[i] = m * out[i];
    return true;
}

bool SkinnedRenderer::GetSkinMatrices(const Matrix4x4& m, Matrix4x4* out, int32_t n)
{
    const MeshSharedData* data = SharedOf(m_CachedMesh);
    // The size test comes first, so bind poses are never read past their end; out then serves as
    // both the source and the destination.
    if (!data || int32_t(data->bindPoses.size()) < n || !GetBoneWorldMatrices(out, n))
        return false;
    ComputeSkinMatrices(m, out, data->bindPoses.data(), out, n);
    return true;
}

// Prepares a CPU job for a root matrix chosen by the caller. Unlike PrepareSkinJob it touches no
// device buffer and schedules no pose job: the matrices are complete on return. The caller owns
// the job and supplies outputVertices, which is not set here.
SkinJob* SkinnedRenderer::PrepareSkinJobWithRoot(const Matrix4x4& rootMatrix)
{
    Mesh* mesh = m_CachedMesh;
    if (!mesh || !mesh->GetSharedData())
        return nullptr;
    const int32_t blendCount = GetActiveBlendShapeCount();
    int32_t boneCount = BindPoseCount(mesh);
    // Either source of bones will do here, the transform list or the animator's indices;
    // GetSkinMatrices picks the one to use.
    const bool boneSkinning =
        boneCount > 0 && HasSkinWeights(mesh) && (!m_Bones.empty() || !GetBoneIndices().empty());
    if (!boneSkinning)
        boneCount = 0;
    // The same bone-index check as the frame's skinning: a damaged skin would
    // make the job read outside its matrices.
    if (boneSkinning && !mesh->ValidateBoneIndices(boneCount))
    {
        LogBadBoneIndices(*this);
        return nullptr;
    }
    const bool blendShapes = boneSkinning ? blendCount > 0 : m_BlendShapeCount > 0;
    const int32_t channels = blendShapes ? blendCount : 0;
    SkinJob* job = SkinJob::Create(boneCount, channels, channels == 0);
    job->sharedData = mesh->RetainSharedData();
    job->boneCount = boneCount;
    job->channelCount = channels;
    job->vertexCount = int32_t(mesh->GetVertexCount());
    if (boneSkinning)
    {
        job->bonesPerVertex = BonesPerVertex();
        job->influences = mesh->GetSkin(job->bonesPerVertex);
        // Without every bone the matrices would be left unset: no pose then,
        // as the frame's skinning gives none.
        if (!GetSkinMatrices(rootMatrix, job->boneMatrices, boneCount))
        {
            SkinJob::Destroy(job);
            return nullptr;
        }
    }
    if (channels > 0)
    {
        std::memcpy(job->channelWeights, m_BlendShapeWeights.data(), size_t(channels) * sizeof(float));
        job->blendShapes = &job->sharedData->blendShapes;
    }
    FillSkinnedSource(*job, *mesh);
    const VertexData& vertices = mesh->GetVertexData();
    const VertexData::Channel& normal = vertices.GetChannel(kVertexChannelNormal);
    const VertexData::Channel& tangent = vertices.GetChannel(kVertexChannelTangent);
    job->hasNormals = normal.dimension != 0 && normal.stream == 0;
    job->normalOffset = normal.offset;
    job->hasTangents = tangent.dimension != 0 && tangent.stream == 0;
    job->tangentOffset = tangent.offset;
    return job;
}
