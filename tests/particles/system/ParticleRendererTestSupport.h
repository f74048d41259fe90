#pragma once

// The particle renderer's tests: particles added to a store, a scene of one
// system and a camera, and a recording device that keeps the draw ranges.

#include "ParticleSystemTestSupport.h"

#include "app/GlobalJobQueue.h"
#include "core/memory/NewTagged.h"
#include "gfx/camera/Camera.h"
#include "gfx/device/DeviceDynamicVertexBuffer.h"
#include "gfx/opengl/GLSLProgram.h"
#include "gfx/shaders/ShaderPropertyName.h"
#include "gfx/vertex/VertexFormatCache.h"
#include "gfx/view/DrawNode.h"
#include "particles/system/ParticleGeometryJobs.h"
#include "support/OpenGLTestDevice.h"
#include "support/RecordingGraphicsDevice.h"

#include <cstdlib>
#include <utility>
#include <string>
#include <vector>

// The program of the pixel tests: world x and y over 4 units to the view's
// edges (the particles' depth is the camera's business, not this program's),
// in the vertex colours.
inline GLSLProgram* MakeVertexColourProgram()
{
    static const std::string source = "#version 330\n"
                                      "#ifdef VERTEX\n"
                                      "in vec4 in_POSITION0;\n"
                                      "in vec4 in_COLOR0;\n"
                                      "out vec4 color;\n"
                                      "void main() { gl_Position = vec4(in_POSITION0.xy / 4.0, 0.0, 1.0); "
                                      "color = in_COLOR0; }\n"
                                      "#endif\n"
                                      "#ifdef FRAGMENT\n"
                                      "in vec4 color;\n"
                                      "out vec4 fragColor;\n"
                                      "void main() { fragColor = color; }\n"
                                      "#endif\n";
    GLSLPassInfo pass;
    return new GLSLProgram(6, source.c_str(), source.size(), pass);
}

// A read-back pixel's colour within 2 of the wanted one in each channel.
inline bool NearColour(const uint8_t* got, const uint8_t want[3])
{
    for (int c = 0; c < 3; ++c)
        if (std::abs(int(got[c]) - int(want[c])) > 2)
            return false;
    return true;
}

// A live particle at p with the given size, colour and age.
inline void AddParticle(ParticleArrays& a, Vector3 p, float size, PackedColor color, float age = 1.0f)
{
    const uint32_t i = a.GetCount();
    a.Reserve((i + 1 + 3) & ~3u);
    a.Resize(i + 1);
    a.positionX[i] = p.x;
    a.positionY[i] = p.y;
    a.positionZ[i] = p.z;
    a.velocityX[i] = a.velocityY[i] = a.velocityZ[i] = 0.0f;
    a.animatedVelocityX[i] = a.animatedVelocityY[i] = a.animatedVelocityZ[i] = 0.0f;
    a.age[i] = age;
    a.inverseLifetime[i] = 0.1f;
    a.rotationZ[i] = 0.0f;
    a.randomSeed[i] = 7 * i + 1;
    a.size[i] = size;
    a.color[i] = color;
}

struct Particle
{
    Vector3 p;
    float size;
    PackedColor color;
};

class ParticleRendererTest : public ParticleSystemTest
{
protected:
    void SetUp() override
    {
        ParticleSystemTest::SetUp();
        if (!ShaderPropertyNamesExist())
            InitShaderPropertyNames();
        VertexFormatCache::Destroy();
        VertexFormatCache::Create();
        // The geometry jobs run on the workers.
        StartDefaultJobQueue();
    }
    void TearDown() override
    {
        queue.Clear();
        ParticleSystemTest::TearDown();
        ShutdownDefaultJobQueue();
        VertexFormatCache::Destroy();
    }

    // A system on an entity (which gets its renderer) with the particles, and
    // a camera entity looking down -z from the origin.
    void MakeScene(const Particle* particles, size_t count)
    {
        Entity* entity = MakeEntity();
        system = MakeSystem(entity);
        renderer = entity->GetComponent<ParticleBatchRenderer>();
        if (!renderer)
        {
            renderer = Make<ParticleBatchRenderer>();
            entity->AddComponent(renderer);
        }
        for (size_t i = 0; i < count; ++i)
            AddParticle(*system->particles, particles[i].p, particles[i].size, particles[i].color);
        Entity* viewEntity = MakeEntity();
        camera = Make<Camera>();
        viewEntity->AddComponent(camera);
        Matrix4x4 identity;
        identity.SetIdentity();
        camera->SetWorldToViewMatrix(identity);
    }

    // The camera's preparation of the renderer, then its draw node.
    int32_t Prepare()
    {
        RenderableBase* list[] = {renderer};
        PrepareParticleGeometryForView(list, 1, *camera, camera->GetWorldToViewMatrix());
        return renderer->FillDrawNode(queue, 1.0f);
    }

    ParticleSystem* system = nullptr;
    ParticleBatchRenderer* renderer = nullptr;
    Camera* camera = nullptr;
    DrawNodeQueue queue;
};

// Keeps the ranges of every buffer draw.
class RangeRecordingDevice : public RecordingGraphicsDevice
{
public:
    void DrawBuffers(DeviceBuffer* const* vertexBuffers, int32_t streamCount, const DeviceVertexStream* streams,
                     int32_t rangeCount, const DeviceDrawRange* ranges, const VertexChannelLayout* layout,
                     int32_t flags) override
    {
        draws.emplace_back(ranges, ranges + rangeCount);
        RecordingGraphicsDevice::DrawBuffers(vertexBuffers, streamCount, streams, rangeCount, ranges, layout, flags);
    }
    void SetWorldMatrixWithKind(const Matrix4x4& matrix, int32_t kind) override
    {
        worldKinds.push_back(kind);
        RecordingGraphicsDevice::SetWorldMatrixWithKind(matrix, kind);
    }
    std::vector<std::vector<DeviceDrawRange>> draws;
    std::vector<int32_t> worldKinds;
};

// A device whose dynamic buffer draws only the chunk it released last, as the
// render thread's client does while it records.
class LatestChunkDevice : public RangeRecordingDevice
{
public:
    class Buffer : public DeviceDynamicVertexBuffer
    {
    public:
        using DeviceDynamicVertexBuffer::DeviceDynamicVertexBuffer;
        bool HoldsEarlierChunks() const override { return false; }
    };
    DynamicVertexBuffer* CreateDynamicVertexBuffer() override
    {
        return NewTagged<Buffer>(kGraphicsDeviceCategory, *this, GetNullDeviceDynamicBufferConfig());
    }
};

// The OpenGL device of a pixel test on llvmpipe, current on this thread with
// the vertex-colour program, and its pictures of kSize pixels square; all of
// it goes with the scope. Tests skip first where OpenGL cannot run.
class OpenGLPixelTest
{
public:
    static constexpr int32_t kSize = 32;
    OpenGLPixelTest()
    {
        BeginOpenGLDeviceTest();
        device = MakeOpenGLTestDevice();
        if (!device)
            return;
        SetMainGraphicsDevice(device);
        SetThreadGraphicsDevice(device);
        program = MakeVertexColourProgram();
    }
    ~OpenGLPixelTest()
    {
        if (device)
        {
            EXPECT_EQ(device->GetApi().gl.glGetError(), gl::kNoError);
            delete program;
            SetThreadGraphicsDevice(nullptr);
            SetMainGraphicsDevice(nullptr);
            DestroyOpenGLTestDevice(device);
        }
        EndOpenGLDeviceTest();
    }
    bool Ready() const { return device && program && program->IsSupported(); }
    // A frame cleared to blue with the program set.
    void BeginPicture()
    {
        device->BeginFrame();
        device->SetViewport(RectInt{0, 0, kSize, kSize});
        device->Clear(kClearColor | kClearDepth, Color(0, 0, 1, 1), 1.0f, 0);
        device->SetRasterState(device->CreateRasterState(RasterStateDescription{0, 0, 0.0f}));
        device->SetProgram(program);
    }
    // Ends the frame and reads it back.
    std::vector<uint8_t> EndPicture()
    {
        std::vector<uint8_t> pixels(size_t(kSize) * kSize * 4);
        device->EndFrame();
        EXPECT_TRUE(device->ReadPixelsRGBA8(0, 0, kSize, kSize, pixels.data()));
        device->SetProgram(nullptr);
        return pixels;
    }
    // The pixel of world x and y (the program maps 4 units to each edge).
    static std::pair<int, int> PixelOf(float x, float y)
    {
        return {int((x / 4.0f * 0.5f + 0.5f) * kSize), int((y / 4.0f * 0.5f + 0.5f) * kSize)};
    }
    static const uint8_t* At(const std::vector<uint8_t>& pixels, float x, float y)
    {
        const auto [px, py] = PixelOf(x, y);
        return &pixels[size_t(py * kSize + px) * 4];
    }

    OpenGLDevice* device = nullptr;
    GLSLProgram* program = nullptr;
};
