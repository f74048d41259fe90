// The OpenGL device on Mesa's llvmpipe: a 2048 x 2048 RGBA8 upload with mips
// through the texture records against glTexSubImage2D of the same levels, a
// read-back of a 1280 x 720 target through ReadPixels against one
// glReadPixels, and GPU skinning of 10,000 vertices with 4 bones against a
// processor loop of the same blend.

#include "core/memory/Allocation.h"
#include "gfx/device/DeviceSelection.h"
#include "images/Image.h"
#include "gfx/opengl/GLContext.h"
#include "gfx/opengl/GLDeviceBuffer.h"
#include "gfx/opengl/GLEnumTables.h"
#include "gfx/opengl/GLFramebufferManager.h"
#include "gfx/opengl/GLSkinning.h"
#include "gfx/opengl/OpenGLDevice.h"
#include "math/Matrix4x4.h"
#include "platform/gl/GLWindowSystem.h"

#include "support/OpenGLBenchDevice.h"

#include <benchmark/benchmark.h>

#include <cstring>
#include <vector>

namespace
{

constexpr int kSize = 2048;
// The full chain for kSize: 2048 is 2^11, so level 11 is 1 x 1 and levels 0 to 11 make 12. Change
// both together.
constexpr int kMips = 12;
constexpr int kReadWidth = 1280;
constexpr int kReadHeight = 720;
constexpr int kSkinVertices = 10000;

// One device with the inputs that the upload and read-back benchmarks share. If the device cannot
// be made, the remaining members keep their empty defaults.
struct BenchDevice
{
    OpenGLDevice* device = nullptr;
    const char* failure = nullptr;
    std::vector<uint8_t> pixels;
    int32_t textureId = 0;
    GLuint peerTexture = 0;
    RenderSurface* target = nullptr;

    BenchDevice()
    {
        // Done ahead of the device and of the texture ids that are created further down.
        CreateTextureIdMap();
        device = MakeBenchOpenGLDevice(failure);
        if (!device)
            return;
        size_t total = 0;
        // Adds up the tightly packed levels, 4 bytes per pixel: 16,777,216 for level 0, 4,194,304
        // for level 1 and so on down to 4, in total 22,369,620 bytes.
        for (int level = 0; level < kMips; ++level)
            total += size_t(std::max(1, kSize >> level)) * size_t(std::max(1, kSize >> level)) * 4;
        pixels.assign(total, 0x5A);
        textureId = device->CreateTextureId(nullptr);
        // The peer's texture has the same storage, made once.
        GLApi& api = device->GetApi();
        const int32_t row = api.GetEnumTables().GetTextureFormatRow(kTexFormatR8G8B8A8, false);
        // Storage for all the levels is made here, since glTexSubImage2D can only overwrite levels
        // that already exist.
        peerTexture = api.GenAndCreateTexture(kGLTextureKind2D, row, kMips, kSize, kSize, 1);
        // Has the size that the read-back benchmarks request, so they read the whole surface.
        target = device->CreateRenderColorSurface(device->CreateTextureId(nullptr), kReadWidth, kReadHeight, 1, 1,
                                                  kGLTextureKind2D, 0, 0);
    }
};

BenchDevice& Bench()
{
    return BenchFixture<BenchDevice>();
}

bool Ready(benchmark::State& state)
{
    return BenchFixtureReady<BenchDevice>(state);
}

void BM_UploadThroughTextureRecords(benchmark::State& state)
{
    if (!Ready(state))
        return;
    OpenGLDevice& device = *Bench().device;
    for (auto _ : state)
    {
        benchmark::DoNotOptimize(device.UploadTexture(Bench().textureId, kGLTextureKind2D, kTexFormatR8G8B8A8,
                                                      Bench().pixels.data(), kSize, kSize, 1, kMips, 0, false));
        // Submitted inside the loop, as in the peer, so both timings include handing the work
        // over.
        device.GetApi().Submit(1);
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(Bench().pixels.size()));
}
BENCHMARK(BM_UploadThroughTextureRecords)->Unit(benchmark::kMillisecond);

void BM_UploadPeerTexSubImage(benchmark::State& state)
{
    if (!Ready(state))
        return;
    GLApi& api = Bench().device->GetApi();
    for (auto _ : state)
    {
        api.BindTextureToUnit(0, Bench().peerTexture, kGLTextureKind2D);
        const uint8_t* data = Bench().pixels.data();
        for (int level = 0; level < kMips; ++level)
        {
            const int size = std::max(1, kSize >> level);
            api.gl.glTexSubImage2D(0x0DE1, level, 0, 0, size, size, 0x1908, 0x1401, data);
            // The levels lie one after another, largest first, so the pointer moves on by the size
            // of the level just sent: level 1 starts 16,777,216 bytes in.
            data += size_t(size) * size_t(size) * 4;
        }
        api.Submit(1);
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(Bench().pixels.size()));
}
BENCHMARK(BM_UploadPeerTexSubImage)->Unit(benchmark::kMillisecond);

// Makes the shared target current on the device. Both read-back benchmarks call it before their
// loop, as other benchmarks may have left a different target set.
void PointAtTarget()
{
    RenderTargetSetup setup = {};
    setup.colors[0] = Bench().target;
    setup.colorCount = 1;
    setup.cubeFace = -1;
    setup.flags = 0x10;
    Bench().device->SetRenderTargetsDesc(setup);
}

void BM_ReadPixelsThroughDevice(benchmark::State& state)
{
    // The order matters: Ready is evaluated first, so the target is looked at only when the device
    // is usable.
    if (!Ready(state) || !Bench().target)
        return;
    PointAtTarget();
    Image image(kReadWidth, kReadHeight, kTexFormatR8G8B8A8);
    for (auto _ : state)
        benchmark::DoNotOptimize(Bench().device->ReadPixels(image, 0, 0, kReadWidth, kReadHeight, 0, 0));
}
BENCHMARK(BM_ReadPixelsThroughDevice)->Unit(benchmark::kMillisecond);

void BM_ReadPixelsPeer(benchmark::State& state)
{
    if (!Ready(state) || !Bench().target)
        return;
    PointAtTarget();
    GLApi& api = Bench().device->GetApi();
    std::vector<uint8_t> pixels(size_t(kReadWidth) * kReadHeight * 4);
    // The target's framebuffer as the read framebuffer, as the device reads it.
    GLFramebufferManager* framebuffers = Bench().device->GetContextRegistry().GetFramebufferManager();
    // The target set by PointAtTarget is still pending at this point. It has to be applied first,
    // or the next line could pick up the framebuffer of an earlier target.
    framebuffers->ApplyPendingTarget();
    api.BindFramebuffer(1, framebuffers->GetCurrentFramebuffer());
    for (auto _ : state)
    {
        api.gl.glReadPixels(0, 0, kReadWidth, kReadHeight, 0x1908, 0x1401, pixels.data());
        benchmark::DoNotOptimize(pixels.data());
    }
}
BENCHMARK(BM_ReadPixelsPeer)->Unit(benchmark::kMillisecond);

// Input for both skinning benchmarks. A vertex is 6 floats, position then normal, 24 bytes in all;
// its influences take 32 bytes, four float weights followed by four 32-bit bone indices.
struct SkinInput
{
    std::vector<float> vertices;
    std::vector<uint8_t> weights;
    Matrix4x4 bones[4];
    SkinInput() : vertices(size_t(kSkinVertices) * 6), weights(size_t(kSkinVertices) * 32)
    {
        for (size_t i = 0; i < vertices.size(); ++i)
            vertices[i] = float(i % 17) * 0.25f;
        for (int v = 0; v < kSkinVertices; ++v)
        {
            // The weights add up to 1, so the blend of four affine bones is again affine and does
            // not scale the result.
            const float w[4] = {0.4f, 0.3f, 0.2f, 0.1f};
            const uint32_t index[4] = {0, 1, 2, 3};
            std::memcpy(&weights[size_t(v) * 32], w, 16);
            std::memcpy(&weights[size_t(v) * 32 + 16], index, 16);
        }
        for (int b = 0; b < 4; ++b)
        {
            bones[b].SetIdentity();
            // Bone b only shifts by b along x. The blended shift is 0.4 * 0 + 0.3 * 1 + 0.2 * 2 +
            // 0.1 * 3 = 1, so a skinned position should be its source moved by 1 in x, with the
            // normal unchanged up to rounding.
            bones[b].Get(0, 3) = float(b);
        }
    }
};

void BM_SkinOnGpu(benchmark::State& state)
{
    if (!Ready(state))
        return;
    OpenGLDevice& device = *Bench().device;
    static SkinInput input;
    DeviceBuffer* source = device.CreateVertexBuffer();
    DeviceBuffer* skin = device.CreateVertexBuffer();
    DeviceBuffer* output = device.CreateVertexBuffer();
    device.UpdateBuffer(source, 0, 0, int32_t(input.vertices.size() * 4), input.vertices.data(), 0);
    device.UpdateBuffer(skin, 0, 0, int32_t(input.weights.size()), input.weights.data(), 0);
    // Filled with the source vertices to give the buffer its full size before the skinning writes
    // to it.
    device.UpdateBuffer(output, 0, 0, int32_t(input.vertices.size() * 4), input.vertices.data(), 0);
    GLBoneMatrixHolder holder;
    // The bones are uploaded once, outside the loop, so the timing covers queued skinning jobs and
    // not matrix uploads.
    device.GetSkinning().UploadBoneMatrices(holder, input.bones, 4);
    for (auto _ : state)
    {
        // The 24 is the vertex stride in bytes, and the position and normal flags match the six
        // floats of a vertex. All three must follow SkinInput's layout.
        device.GetSkinning().QueueSkinningJob(source, 24, skin, holder, output, kSkinVertices, 4,
                                              kSkinPosition | kSkinNormal, true);
        device.GetApi().Submit(1);
    }
    // The library may call a benchmark function several times while it settles on an iteration
    // count, so what each call creates is released here; the static input is kept.
    DestroyBoneMatrixHolder(holder);
    device.DeleteBuffer(source);
    device.DeleteBuffer(skin);
    device.DeleteBuffer(output);
    state.SetItemsProcessed(int64_t(state.iterations()) * kSkinVertices);
}
BENCHMARK(BM_SkinOnGpu)->Unit(benchmark::kMicrosecond);

// Needs no device, so there is no Ready check and it still runs where OpenGL is missing.
void BM_SkinOnProcessorPeer(benchmark::State& state)
{
    static SkinInput input;
    std::vector<float> out(input.vertices.size());
    for (auto _ : state)
    {
        for (int v = 0; v < kSkinVertices; ++v)
        {
            float w[4];
            uint32_t index[4];
            // Copied out with memcpy because the weights are stored as raw bytes, which may not be
            // read directly through a float or integer pointer.
            std::memcpy(w, &input.weights[size_t(v) * 32], 16);
            std::memcpy(index, &input.weights[size_t(v) * 32 + 16], 16);
            const float* p = &input.vertices[size_t(v) * 6];
            float* o = &out[size_t(v) * 6];
            for (int axis = 0; axis < 3; ++axis)
            {
                float position = 0, normal = 0;
                for (int i = 0; i < 4; ++i)
                {
                    const Matrix4x4& m = input.bones[index[i]];
                    // Transforms by each bone and then blends the results, which equals blending
                    // the matrices first because the transform is linear in the matrix. Column 3
                    // holds the translation and is left out of the normal's sum below.
                    position += w[i] * (m.Get(axis, 0) * p[0] + m.Get(axis, 1) * p[1] + m.Get(axis, 2) * p[2] +
                                        m.Get(axis, 3));
                    normal += w[i] * (m.Get(axis, 0) * p[3] + m.Get(axis, 1) * p[4] + m.Get(axis, 2) * p[5]);
                }
                o[axis] = position;
                o[3 + axis] = normal;
            }
        }
        benchmark::DoNotOptimize(out.data());
    }
    state.SetItemsProcessed(int64_t(state.iterations()) * kSkinVertices);
}
BENCHMARK(BM_SkinOnProcessorPeer)->Unit(benchmark::kMicrosecond);

} // namespace
