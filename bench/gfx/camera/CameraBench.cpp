/*
 * Times camera work in three pairs, each a camera benchmark followed by a reference whose loop
 * does comparable work without the camera's own code. All six go through one scene, built on the
 * first call and kept until the program ends, so whichever runs first starts the world, and camera
 * state carries over from one to the next. The two conversion benchmarks also share one list of
 * points. Setup stays ahead of the timed loops, and the sums and byte counts gathered inside them
 * feed the results.
 */
#include "support/CameraBenchWorld.h"
#include "app/SharedOperations.h"
#include "core/memory/Allocation.h"
#include "core/sync/ThreadIdentity.h"
#include "gfx/camera/Camera.h"
#include "gfx/textures/DisplayManager.h"
#include "gfx/view/CameraManager.h"
#include "object/Entity.h"
#include "object/MessageRegistry.h"
#include "scene/transform/Transform.h"
#include "object/serialize/LayoutTreeReader.h"
#include "object/serialize/ObjectStore.h"
#include "support/BenchScale.h"
#include "object/types/TypeRegistry.h"

#include <benchmark/benchmark.h>
#include <glm/glm.hpp>
#include <glm/gtc/matrix_transform.hpp>
#include <glm/gtc/quaternion.hpp>

#include <cstring>
#include <vector>

// The camera's hot paths beside their peers: the matrix rebuild after a move
// against glm, the screen conversions against glm::project and unProject, and
// the binary transfer against a memcpy of the same bytes.

namespace
{

// The cast is unchecked and holds because the type info passed in is T's own. Nothing here deletes
// the object behind the returned pointer.
template <class T> T* Make()
{
    return static_cast<T*>(CreateObjectOfType(T::GetClassTypeInfo(), 0, MemoryCategory::Default, 0));
}

struct Scene
{
    Entity* entity;
    Transform* transform;
    Camera* camera;
};

Scene& GetScene()
{
    // The lambda runs once, on the first call, and later calls return the same scene. The world
    // has to start before the first Make, and the transform is attached and placed before the
    // entity is activated and the camera joins it.
    static Scene scene = []
    {
        StartCameraBenchWorld();
        Scene made;
        made.entity = Make<Entity>();
        made.transform = Make<Transform>();
        made.entity->AddComponent(made.transform);
        made.transform->SetLocalPosition(Vector3(1.0f, 2.0f, -3.0f));
        made.transform->SetLocalEulerAngles(Vector3(10.0f, 25.0f, 0.0f), 0);
        made.entity->Activate();
        made.camera = Make<Camera>();
        made.camera->Reset();
        made.entity->AddComponent(made.camera);
        return made;
    }();
    return scene;
}

void BM_CameraMatricesAfterMove(benchmark::State& state)
{
    Scene& scene = GetScene();
    CameraMatrices matrices;
    float sum = 0.0f;
    for (auto _ : state)
    {
        // Tells the camera of a move directly. The transform itself stays where GetScene put it,
        // so each iteration works from the same pose as the glm version.
        Camera::OnTransformChanged(scene.camera, 0, nullptr);
        // Matches the 60 degrees in the peer's glm::perspective call. The value stays on the
        // shared camera after this benchmark ends.
        scene.camera->SetFieldOfView(60.0f);
        sum += scene.camera->GetViewProjectionMatrix()[0];
        scene.camera->GetMatrices(matrices);
        sum += matrices.position.x;
    }
    benchmark::DoNotOptimize(sum);
    state.SetItemsProcessed(int64_t(state.iterations()));
}
BENCHMARK(BM_CameraMatricesAfterMove);

// The peer: the perspective, the inverse of the rigid pose, their product and
// the position through the inverse view, all with glm.
void BM_GlmMatricesAfterMove(benchmark::State& state)
{
    Scene& scene = GetScene();
    float sum = 0.0f;
    for (auto _ : state)
    {
        const Vector3 p = scene.transform->GetWorldPosition();
        const Quaternion q = scene.transform->GetWorldRotation();
        const glm::mat4 projection = glm::perspective(glm::radians(60.0f), 800.0f / 600.0f, 0.3f, 1000.0f);
        // The glm::quat constructor takes w first, unlike the x, y, z, w order often used for
        // storage.
        const glm::mat4 pose = glm::translate(glm::mat4(1.0f), glm::vec3(p.x, p.y, p.z)) *
                               glm::mat4_cast(glm::quat(q.w, q.x, q.y, q.z));
        // glm::perspective looks down -z by default while the pose faces +z, so z is flipped after
        // the inverse: a point 5 units ahead of the camera gets a view z of -5.
        const glm::mat4 view = glm::scale(glm::mat4(1.0f), glm::vec3(1, 1, -1)) * glm::inverse(pose);
        const glm::mat4 viewProjection = projection * view;
        const glm::mat4 inverseView = glm::inverse(view);
        // Column 3 of the inverse view is the camera position, because the z flip leaves the
        // translation column of the pose alone. Its x is what the camera version adds from
        // matrices.position.x.
        sum += viewProjection[0][0] + inverseView[3][0];
        // Inside the loop, this makes the compiler produce the sum on each pass instead of folding
        // inlined glm work across iterations.
        benchmark::DoNotOptimize(sum);
    }
    state.SetItemsProcessed(int64_t(state.iterations()));
}
BENCHMARK(BM_GlmMatricesAfterMove);

std::vector<Vector3>& Points()
{
    static std::vector<Vector3> points = []
    {
        std::vector<Vector3> out;
        const int count = BenchSize(1000000, 1000);
        // Gives x from -5 to 4.6, y from -4 to 4.8 and z from 5 to 17. For i = 100 the remainders
        // are 3, 11 and 9, so the point is (-4.7, -2.9, 14). The three divisors share no factor,
        // so a point first repeats after 97 * 89 * 13 = 112229 entries.
        for (int i = 0; i < count; ++i)
            out.push_back(Vector3(float(i % 97) * 0.1f - 5.0f, float(i % 89) * 0.1f - 4.0f, 5.0f + float(i % 13)));
        return out;
    }();
    return points;
}

// The camera converts a point at a time, as scripts call it.
void BM_CameraWorldToScreenAndBack(benchmark::State& state)
{
    Scene& scene = GetScene();
    const std::vector<Vector3>& points = Points();
    float sum = 0.0f;
    for (auto _ : state)
    {
        for (const Vector3& p : points)
        {
            const Vector3 s = scene.camera->WorldToScreenPoint(p);
            sum += scene.camera->ScreenToWorldPoint(s).x;
        }
    }
    benchmark::DoNotOptimize(sum);
    // One item is a full round trip, so the rate covers two conversions per item, here and in the
    // glm peer.
    state.SetItemsProcessed(int64_t(state.iterations()) * int64_t(points.size()));
}
BENCHMARK(BM_CameraWorldToScreenAndBack)->Unit(benchmark::kMillisecond);

// The peer: glm::project and glm::unProject with the same matrices, also one
// point at a time (each unProject inverts its matrix, as it is meant to be called).
void BM_GlmProjectAndUnProject(benchmark::State& state)
{
    Scene& scene = GetScene();
    const std::vector<Vector3>& points = Points();
    glm::mat4 view, projection;
    // A raw copy of 64 bytes with no transpose, so it relies on the camera's matrix holding its
    // sixteen floats in the order glm uses. Both copies are made before timing starts.
    std::memcpy(&view[0][0], &scene.camera->GetWorldToViewMatrix()[0], sizeof(view));
    std::memcpy(&projection[0][0], &scene.camera->GetProjectionMatrix()[0], sizeof(projection));
    const glm::vec4 viewport(0.0f, 0.0f, 800.0f, 600.0f);
    float sum = 0.0f;
    for (auto _ : state)
    {
        for (const Vector3& p : points)
        {
            const glm::vec3 s = glm::project(glm::vec3(p.x, p.y, p.z), view, projection, viewport);
            sum += glm::unProject(s, view, projection, viewport).x;
        }
    }
    benchmark::DoNotOptimize(sum);
    state.SetItemsProcessed(int64_t(state.iterations()) * int64_t(points.size()));
}
BENCHMARK(BM_GlmProjectAndUnProject)->Unit(benchmark::kMillisecond);

void BM_CameraBinaryWriteAndRead(benchmark::State& state)
{
    Scene& scene = GetScene();
    // A second camera, attached to no entity, takes the reads so that the shared scene camera
    // isn't overwritten. GetScene must come first, since it starts the world in which this one is
    // made.
    static Camera* target = []
    {
        Camera* made = Make<Camera>();
        made->Reset();
        return made;
    }();
    DynamicArray<uint8_t> bytes(MemoryCategory::Default);
    size_t moved = 0;
    for (auto _ : state)
    {
        bytes.ResizeUninitialized(0);
        WriteObjectToMemory(bytes, *scene.camera, kTransferKeepOwner);
        ReadObjectFromMemory(*target, bytes, kTransferKeepOwner);
        // Counts the bytes once for the write and once for the read: a 300 byte object adds 600.
        // The memcpy peer counts the same way, so the two rates compare directly.
        moved += 2 * bytes.size();
    }
    state.SetBytesProcessed(int64_t(moved));
}
BENCHMARK(BM_CameraBinaryWriteAndRead);

// The peer: the same bytes copied out and back.
void BM_MemcpyOfTheCameraBytes(benchmark::State& state)
{
    Scene& scene = GetScene();
    DynamicArray<uint8_t> bytes(MemoryCategory::Default);
    // The camera is written once, outside the loop, just to get a buffer of the right size and
    // content.
    WriteObjectToMemory(bytes, *scene.camera, kTransferKeepOwner);
    std::vector<uint8_t> out(bytes.size()), back(bytes.size());
    size_t moved = 0;
    for (auto _ : state)
    {
        std::memcpy(out.data(), bytes.data(), bytes.size());
        // A compiler barrier between the two copies, so they aren't merged into one.
        benchmark::ClobberMemory();
        std::memcpy(back.data(), out.data(), out.size());
        benchmark::ClobberMemory();
        moved += 2 * bytes.size();
    }
    state.SetBytesProcessed(int64_t(moved));
}
BENCHMARK(BM_MemcpyOfTheCameraBytes);

} // namespace
