/*
 * Times light culling for a fixed camera, once through the job system and once as a serial loop,
 * and times the scissor rectangles by themselves. All benchmarks share one set of lights, built on
 * first use, in which the light array and the sphere array run in parallel: index i means the same
 * light in both. The job benchmark replaces the default job queue with one of the requested size
 * and shuts it down at the end. The serial loop sorts lights into visible, fading and dropped by
 * comparing sphere radius with distance outside the planes.
 */
#include "app/GlobalJobQueue.h"
#include "core/memory/Allocation.h"
#include "core/sync/ThreadIdentity.h"
#include "object/Behaviour.h"
#include "object/MessageRegistry.h"
#include "gfx/lights/Light.h"
#include "gfx/lights/LightCulling.h"
#include "scene/transform/Transform.h"
#include "support/BenchScale.h"
#include "object/types/TypeRegistry.h"

#include <benchmark/benchmark.h>

#include <cmath>
#include <vector>

// The culling of 1000 spot and point lights for one camera on 1 and 8 worker
// threads, beside the same sphere-against-planes test, fade rule and scissor
// rectangles run serially in one loop; and the scissor rectangles alone.

namespace
{

struct Lights
{
    LightPointerArray lights{MemoryCategory::Default};
    DynamicArray<LightCullSphere> spheres{MemoryCategory::Default};
    CameraCullInputs camera;
};

// The camera sits at the origin and looks down -z with a 90 degree field of view. The near and far
// distances appear in planes 4 and 5, in the projection and in the clip fields, so a change to one
// must be made in all of them.
CameraCullInputs MakeCamera()
{
    CameraCullInputs camera;
    const float h = 1.0f / std::sqrt(2.0f);
    // Normals point inwards, and a point p is inside when dot(normal, p) + d is positive. This
    // plane keeps x > z: (0, 0, -10) gives 10h, about 7.07, while (-10, 0, -10) lies exactly on
    // it.
    camera.cullingPlanes[0] = Plane(Vector3(h, 0, -h), 0);
    camera.cullingPlanes[1] = Plane(Vector3(-h, 0, -h), 0);
    camera.cullingPlanes[2] = Plane(Vector3(0, h, -h), 0);
    camera.cullingPlanes[3] = Plane(Vector3(0, -h, -h), 0);
    camera.cullingPlanes[4] = Plane(Vector3(0, 0, -1), -0.5f);
    camera.cullingPlanes[5] = Plane(Vector3(0, 0, 1), 200.0f);
    camera.cullingPlaneCount = 6;
    camera.eyeViewProjection[0].SetPerspective(90, 1, 0.5f, 200.0f);
    camera.forward = Vector3(0, 0, -1);
    camera.nearClip = 0.5f;
    camera.farClip = 200.0f;
    return camera;
}

Lights& GetLights()
{
    static Lights made = []
    {
        SetMainThreadId(CurrentThreadId());
        InitMemoryManager();
        InitObjectSystem();
        RegisterContentObjectClass();
        RegisterComponentClass();
        RegisterBehaviourClass();
        RegisterClass<Light>({kLightClassId, "Light"});
        GetTypeRegistry()->BuildIdTables();
        Lights out;
        out.camera = MakeCamera();
        const int count = BenchSize(1000, 100);
        for (int i = 0; i < count; ++i)
        {
            auto* light = static_cast<Light*>(
                CreateObjectOfType(Light::GetClassTypeInfo(), 0, MemoryCategory::Default, 0));
            light->Reset();
            LightSettings& s = light->GetSettings();
            s.type = i % 2 ? kLightPoint : kLightSpot;
            s.range = 2.0f + float(i % 5);
            s.coneAngle = 50.0f;
            // Identity first, because only the translation elements 12 to 14 are written
            // afterwards.
            s.worldPose.SetIdentity();
            // Spread over and around the view: some inside, some near, some far.
            s.worldPose[12] = float((i * 37) % 240) - 120.0f;
            // Heights run from -30 to 29 and depths from -5 to -154, all in front of the camera.
            // Light 1 lands at (-83, -17, -12), far outside the left plane, as the view is only 12
            // wide to each side at that depth.
            s.worldPose[13] = float((i * 13) % 60) - 30.0f;
            s.worldPose[14] = -float((i * 7) % 150) - 5.0f;
            s.UpdateDerived();
            out.lights.PushBack(light);
            // Read after UpdateDerived, which runs once type, range, angle and pose are set. A
            // point light uses its range as the radius, a spot its range times spotInverseCosine.
            const float radius = s.type == kLightPoint ? s.range : s.range * s.spotInverseCosine;
            out.spheres.PushBack(LightCullSphere{s.worldPose.GetAxis(3), radius});
        }
        return out;
    }();
    return made;
}

void BM_LightCullingJobs(benchmark::State& state)
{
    Lights& lights = GetLights();
    // The queue is restarted so that the benchmark argument decides the worker count.
    ShutdownDefaultJobQueue();
    StartBackgroundJobQueue("bench", "bench worker", int32_t(state.range(0)));
    LightCullBuffers buffers;
    for (auto _ : state)
    {
        buffers.Prepare(lights.lights.size());
        JobGroup group;
        ScheduleLightCulling(group, JobGroup(), lights.camera, lights.spheres, buffers, lights.lights);
        // The results may be read, and the buffers prepared again, only after the group has
        // finished.
        WaitForJobGroup(group);
        benchmark::DoNotOptimize(buffers.visibleCount);
    }
    ShutdownDefaultJobQueue();
    state.SetItemsProcessed(int64_t(state.iterations()) * int64_t(lights.lights.size()));
}
// Real time is measured because the work runs on worker threads, which the CPU time of the calling
// thread would leave out.
BENCHMARK(BM_LightCullingJobs)->Arg(1)->Arg(8)->Unit(benchmark::kMicrosecond)->UseRealTime();

// The peer: the same test, fade rule and rectangles in one plain loop.
void BM_LightCullingSerialLoopPeer(benchmark::State& state)
{
    Lights& lights = GetLights();
    std::vector<int32_t> visible, fading;
    std::vector<float> fades;
    // Two rectangles are kept per light, so light i owns elements 2i and 2i + 1.
    std::vector<Rect> rects(2 * lights.lights.size());
    std::vector<uint8_t> flags(lights.lights.size());
    for (auto _ : state)
    {
        visible.clear();
        fading.clear();
        fades.clear();
        const CameraCullInputs& camera = lights.camera;
        for (uint32_t i = 0; i < lights.lights.size(); ++i)
        {
            const LightCullSphere& sphere = lights.spheres[i];
            // Cleared for dropped lights too, so no flag from the previous iteration stays behind.
            flags[i] = 0;
            const float d = MinNegativePlaneDistance(sphere.center, camera.cullingPlanes, camera.cullingPlaneCount);
            // With radius 4, a distance of 3 is visible, 5 is fading and 8 is dropped. The fade
            // falls from 1 at one radius to 0 at two radii: distance 5 gives 1 - 1/4 = 0.75 and 7
            // gives 0.25.
            if (sphere.radius > d)
            {
                visible.push_back(int32_t(i));
                ComputeLightScissorRects(camera, lights.lights[i]->GetSettings(), &rects[2 * i], flags[i]);
            }
            else if (2.0f * sphere.radius > d)
            {
                // The fading and fades vectors grow together, so entry j of one belongs to entry j
                // of the other.
                fading.push_back(int32_t(i));
                fades.push_back(1.0f - (d - sphere.radius) / sphere.radius);
            }
        }
        benchmark::DoNotOptimize(visible.data());
        benchmark::DoNotOptimize(fades.data());
    }
    state.SetItemsProcessed(int64_t(state.iterations()) * int64_t(lights.lights.size()));
}
BENCHMARK(BM_LightCullingSerialLoopPeer)->Unit(benchmark::kMicrosecond)->UseRealTime();

// Per light: the time of one rectangle computation (no peer).
void BM_ComputeLightScissorRects(benchmark::State& state)
{
    Lights& lights = GetLights();
    Rect rects[2];
    for (auto _ : state)
    {
        // Goes through all lights, including those that culling would drop.
        for (uint32_t i = 0; i < lights.lights.size(); ++i)
        {
            uint8_t flags = 0;
            ComputeLightScissorRects(lights.camera, lights.lights[i]->GetSettings(), rects, flags);
            benchmark::DoNotOptimize(rects);
        }
    }
    state.SetItemsProcessed(int64_t(state.iterations()) * int64_t(lights.lights.size()));
}
BENCHMARK(BM_ComputeLightScissorRects)->Unit(benchmark::kMicrosecond);

} // namespace
