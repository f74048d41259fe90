// The older particle family end to end: a scene of an ellipsoid emitter with
// an animator, a collider and a renderer above a floor box of the physics
// world, written into an object file by our writer and loaded back, run frame
// by frame through the module's frame hook until the particles lie on the
// floor, then drawn on the recording device and through the OpenGL device on
// llvmpipe, where each particle's square shows where a scalar reference puts it.

#include "../system/ParticleRendererTestSupport.h"
#include "LegacyParticleTestSupport.h"

#include "files/FileReadService.h"
#include "files/FileSystem.h"
#include "gfx/camera/Camera.h"
#include "gfx/view/CameraManager.h"
#include "object/serialize/ObjectStore.h"
#include "object/serialize/writer/ObjectFileBuilder.h"
#include "particles/legacy/LegacyParticleAnimator.h"
#include "particles/legacy/LegacyParticleCollider.h"
#include "particles/legacy/LegacyParticleRenderer.h"
#include "physics/PhysicsManager.h"
#include "physics/PhysicsModule.h"
#include "physics/PrimitiveColliders.h"
#include "support/TempDir.h"

#include <cmath>
#include <cstring>

namespace
{

constexpr float kFloorTop = -1.0f;
constexpr float kParticleSize = 0.3f;
constexpr uint32_t kBurst = 12;
const uint8_t kColour[3] = {250, 30, 20};

class LegacySceneTest : public LegacyParticleTest
{
protected:
    void RegisterMoreClasses() override
    {
        if (!FindTypeById(kPhysicsManagerClassId))
            RegisterPhysicsClasses();
    }
    void SetUp() override
    {
        LegacyParticleTest::SetUp();
        if (!ShaderPropertyNamesExist())
            InitShaderPropertyNames();
        VertexFormatCache::Destroy();
        VertexFormatCache::Create();
        CreateFileSystem();
        CreateFileReadService();
        CreateObjectStore();
        StartPhysics();
        CreatePhysicsModuleInterface();
        manager = Make<PhysicsManager>();
        SetManager(kPhysicsManagerSlot, manager);
        manager->WakeAfterLoad(0);
    }
    void TearDown() override
    {
        queue.Clear();
        GetCameraManager().SetCurrentCamera(nullptr);
        for (Entity* entity : entities)
            DestroyEntityWithComponents(entity);
        entities.clear();
        DestroySceneObject(manager);
        SetManager(kPhysicsManagerSlot, nullptr);
        ShutdownPhysics();
        DestroyPhysicsModuleInterface();
        DestroyObjectStore();
        DestroyFileReadService();
        DestroyFileSystem();
        LegacyParticleTest::TearDown();
        VertexFormatCache::Destroy();
    }
    template <class T> T* AddTo(Entity* entity)
    {
        T* component = Make<T>();
        component->Reset();
        entity->AddComponent(component);
        return component;
    }
    Entity* Placed(const Vector3& position)
    {
        Entity* entity = MakeEntity();
        static_cast<Transform*>(entity->GetTransform())->SetLocalPosition(position);
        return entity;
    }

    // The scene as an author sets it up: a one-shot burst spread along x,
    // falling under the animator's force onto the floor without bouncing.
    void MakeScene()
    {
        Entity* particles = Placed(Vector3(0, 1.5f, -5));
        auto* emitter = AddTo<EllipsoidVolumeEmitter>(particles);
        emitter->oneShot = true;
        emitter->minEmission = emitter->maxEmission = float(kBurst);
        emitter->minEnergy = emitter->maxEnergy = 20.0f;
        emitter->minSize = emitter->maxSize = kParticleSize;
        emitter->ellipsoidRadii = Vector3(2.5f, 0, 0);
        auto* animator = AddTo<LegacyParticleAnimator>(particles);
        animator->force = Vector3(0, -9.8f, 0);
        for (PackedColor& key : animator->colorKeys)
            key = PackedColor(kColour[0], kColour[1], kColour[2], 255);
        auto* collider = AddTo<LegacyParticleCollider>(particles);
        collider->bounceFactor = 0.0f;
        AddTo<LegacyParticleRenderer>(particles);

        auto* floor = AddTo<BoxCollider>(Placed(Vector3(0, kFloorTop - 0.5f, -5)));
        floor->SetSize(Vector3(20, 1, 20));
        AddTo<Camera>(MakeEntity());
    }

    // Writes every entity and its components into one object file, destroys
    // them and loads the file back as a scene load reads it.
    void SaveAndLoad(const std::string& path)
    {
        std::vector<SceneObject*> objects;
        for (Entity* entity : entities)
        {
            objects.push_back(entity);
            for (uint32_t i = 0; i < entity->GetComponentCount(); ++i)
                objects.push_back(entity->GetComponentAtIndex(i));
        }
        {
            ObjectFileBuilder file;
            for (size_t i = 0; i < objects.size(); ++i)
                file.Name(*objects[i], int64_t(i + 1));
            for (size_t i = 0; i < objects.size(); ++i)
                ASSERT_TRUE(file.Add(int64_t(i + 1), *objects[i])) << i;
            ASSERT_TRUE(file.Save(path.c_str()));
        }
        for (Entity* entity : entities)
            DestroyEntityWithComponents(entity);
        entities.clear();

        ObjectStore* store = GetObjectStore();
        DynamicArray<InstanceId> ids(MemoryCategory::Temporary);
        ASSERT_EQ(store->LoadFileObjects(path.c_str(), nullptr, -1, true, nullptr, &ids), 0);
        store->AwakeLoadedObjects();
        ASSERT_EQ(ids.size(), objects.size());
        for (InstanceId id : ids)
            if (auto* entity = dynamic_cast<Entity*>(FindLiveObject(id)))
                entities.push_back(entity);
        for (Entity* entity : entities)
            entity->Activate();
    }

    template <class T> T* Find() const
    {
        for (Entity* entity : entities)
            if (T* component = entity->GetComponent<T>())
                return component;
        return nullptr;
    }

    PhysicsManager* manager = nullptr;
    DrawNodeQueue queue;
};

} // namespace

TEST_F(LegacySceneTest, ALoadedSceneFallsOntoItsFloorAndIsDrawnWhereTheReferencePutsIt)
{
    MakeScene();
    TempDir dir;
    ASSERT_NO_FATAL_FAILURE(SaveAndLoad(dir / "Particles.scene"));
    auto* emitter = Find<EllipsoidVolumeEmitter>();
    auto* renderer = Find<LegacyParticleRenderer>();
    auto* camera = Find<Camera>();
    ASSERT_TRUE(emitter && renderer && camera && Find<LegacyParticleCollider>() && Find<BoxCollider>());
    EXPECT_TRUE(emitter->oneShot);
    EXPECT_EQ(Find<LegacyParticleAnimator>()->force.y, -9.8f);
    Matrix4x4 identity;
    identity.SetIdentity();
    camera->SetWorldToViewMatrix(identity);
    GetCameraManager().SetCurrentCamera(camera);

    // Two seconds of frames through the module's frame hook: the burst is
    // made once, falls about 2.35 units and comes to rest on the floor.
    for (int frame = 0; frame < 60; ++frame)
    {
        Tick(1.0 / 30.0);
        UpdateLegacyParticleEmitters();
    }
    const LegacyParticleArray& particles = emitter->GetParticleArray();
    ASSERT_EQ(particles.size(), kBurst);
    EXPECT_TRUE(renderer->IsInSceneList());
    for (uint32_t i = 0; i < particles.size(); ++i)
    {
        EXPECT_NEAR(particles[i].position.y, kFloorTop + kParticleSize * 0.5f, 0.02f) << i;
        EXPECT_GE(particles[i].position.y, kFloorTop) << i;
        EXPECT_LE(std::abs(particles[i].position.x), 2.5f) << i;
    }

    // The recording device: one draw of the burst's quads.
    {
        RangeRecordingDevice device;
        SetMainGraphicsDevice(&device);
        SetThreadGraphicsDevice(&device);
        const int32_t node = renderer->AddToDrawQueue(queue, 1.0f);
        ASSERT_GE(node, 0);
        const uint32_t binding = 0xF;
        queue.GetNode(uint32_t(node)).drawCallback(queue.nodes.data(), uint32_t(node), &binding, 0);
        ASSERT_EQ(device.draws.size(), 1u);
        EXPECT_EQ(device.draws[0][0].vertexCount, int32_t(4 * kBurst));
        queue.Clear();
        SetThreadGraphicsDevice(nullptr);
        SetMainGraphicsDevice(nullptr);
    }

    if (const std::string why = OpenGLUnavailableReason(); !why.empty())
        GTEST_SKIP() << why;
    OpenGLPixelTest gl;
    ASSERT_TRUE(gl.Ready());
    gl.BeginPicture();
    const int32_t node = renderer->AddToDrawQueue(queue, 1.0f);
    ASSERT_GE(node, 0);
    const uint32_t binding = (1u << kVertexChannelPosition) | (1u << kVertexChannelColor);
    queue.GetNode(uint32_t(node)).drawCallback(queue.nodes.data(), uint32_t(node), &binding, 0);
    const std::vector<uint8_t> pixels = gl.EndPicture();
    queue.Clear();

    // The scalar reference: a square of the particle's size about its centre
    // (the camera is level, the view clamp does not bind at this depth).
    const uint8_t blue[3] = {0, 0, 255};
    for (uint32_t i = 0; i < particles.size(); ++i)
    {
        const Vector3& p = particles[i].position;
        EXPECT_TRUE(NearColour(OpenGLPixelTest::At(pixels, p.x, p.y), kColour))
            << i << " at " << p.x << "," << p.y;
    }
    // Nothing above the floor's particles, and nothing below the floor.
    for (float x : {-3.0f, -1.0f, 0.0f, 1.0f, 3.0f})
    {
        EXPECT_TRUE(NearColour(OpenGLPixelTest::At(pixels, x, 1.5f), blue)) << x;
        EXPECT_TRUE(NearColour(OpenGLPixelTest::At(pixels, x, kFloorTop - 0.4f), blue)) << x;
    }
}
