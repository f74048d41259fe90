#include "app/ModuleInterfaces.h"
#include "core/memory/Allocation.h"
#include "core/memory/NewTagged.h"
#include "gfx/device/DeviceTypes.h"
#include "gfx/device/GraphicsDevice.h"
#include "gfx/device/NullGraphicsDevice.h"
#include "vr/VrDevice.h"

#include <benchmark/benchmark.h>

#include <cstring>

// One frame of a running VR device on the null graphics device: the frame
// update, a fixed step, the begin of frame rendering, two eyes of one stereo
// camera, the submit and the end of frame, each reaching a device whose
// table functions count their calls. The peer makes the same event calls
// straight, without the device object, the table or the graphics device.

namespace
{

volatile int32_t s_Sink = 0;

void CountEvent(int32_t event, int32_t value)
{
    s_Sink = s_Sink + event + value;
}

int32_t Present()
{
    return 1;
}

int32_t Initialize(GannetVrDeviceTable* table)
{
    table->event = CountEvent;
    table->renderEvent = CountEvent;
    return 1;
}

void BM_VrFrameThroughTheDevice(benchmark::State& state)
{
    InitMemoryManager();
    GraphicsDevice* graphics = CreateNullGraphicsDevice();
    SetMainGraphicsDevice(graphics);
    GannetVrDeviceDescriptor descriptor;
    std::memset(&descriptor, 0, sizeof descriptor);
    std::strncpy(descriptor.name, "bench", sizeof descriptor.name - 1);
    descriptor.initialize = Initialize;
    descriptor.isPresent = Present;
    {
        VrDevice device(&descriptor);
        SetVrModule(&device);
        device.Initialize(true);
        device.Start();
        for (auto _ : state)
        {
            device.FrameUpdate();
            device.FixedStep();
            device.BeginFrameRendering();
            device.BeginStereoRender(false);
            for (int32_t eye = 0; eye < 2; ++eye)
            {
                device.BeginEyeRendering(eye);
                device.EndEyeRendering(0);
            }
            device.Submit();
            device.EndFrame();
        }
        device.Shutdown();
        SetVrModule(nullptr);
    }
    SetMainGraphicsDevice(nullptr);
    DeleteTagged(graphics, kGraphicsDeviceCategory);
}
BENCHMARK(BM_VrFrameThroughTheDevice);

void BM_VrFrameStraightCalls(benchmark::State& state)
{
    void (*volatile event)(int32_t, int32_t) = CountEvent;
    int32_t frame = 0;
    for (auto _ : state)
    {
        event(0, frame);
        event(1, 0);
        event(0, frame);
        event(2, frame);
        event(5, 0);
        event(6, 0);
        event(3, 0);
        event(4, frame);
        event(7, 0);
        event(8, frame);
        event(1, 0);
        event(1, 0);
        event(2, frame);
        event(7, frame);
        event(3, frame);
        event(8, frame);
        ++frame;
    }
}
BENCHMARK(BM_VrFrameStraightCalls);

} // namespace
