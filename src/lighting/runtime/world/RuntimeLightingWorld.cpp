/*
 * Creates, resets and destroys the concrete world that lighting contexts use. The installed
 * factory leads to Create, and Destroy is its counterpart, as the object lives in
 * runtime-allocated memory. This layer adds a light handle array and a block-format object to what
 * the scheduled base holds.
 */
#include "lighting/runtime/world/RuntimeLightingWorld.h"

#include "lighting/runtime/base/LightingReport.h"

#include <new>

namespace
{
constexpr const char* kRuntimeWorldLabel = "RuntimeLightingWorld";
} // namespace

void InstallRuntimeLightingWorldFactory()
{
    SetLightingWorldFactory([](const LightingContextSettings& settings) -> LightingWorldOperations* {
        return RuntimeLightingWorld::Create(LightingWorldCreationFromSettings(settings.words));
    });
}

RuntimeLightingWorld* RuntimeLightingWorld::Create(const LightingWorldCreation& creation)
{
    return CreateLightingObject<RuntimeLightingWorld>(__FILE__, __LINE__, kRuntimeWorldLabel, creation);
}

void RuntimeLightingWorld::Destroy(RuntimeLightingWorld* world)
{
    if (!world)
        return;
    // The worker stops before any destructor runs: it calls the world's
    // operations until then.
    world->StopWorker();
    // The destructor is called by hand because the memory goes back to the runtime allocator, not
    // to delete.
    world->~RuntimeLightingWorld();
    LightingRuntimeFree(world, __FILE__, __LINE__, kRuntimeWorldLabel);
}

RuntimeLightingWorld::RuntimeLightingWorld(const LightingWorldCreation& creation) : ScheduledLightingWorld(creation)
{
    m_BlockFormat = CreateLightingObject<LightingBlockFormat>(__FILE__, __LINE__, kRuntimeWorldLabel);
    if (!m_BlockFormat)
        LightingReport(ReportSeverity::Error, "RuntimeLightingWorld: no block-format object");
}

RuntimeLightingWorld::~RuntimeLightingWorld()
{
    // Does nothing after Destroy, which has already stopped the worker. On any other route it
    // keeps the worker from reading the light array while it is freed.
    StopWorker();
    FreeCountedArray(m_LightArray, __FILE__, __LINE__, kRuntimeWorldLabel);
    LightingObject::Release(m_BlockFormat);
    m_BlockFormat = nullptr;
}

void RuntimeLightingWorld::Reset()
{
    ScheduledLightingWorld::Reset();
    FreeCountedArray(m_LightArray, __FILE__, __LINE__, kRuntimeWorldLabel);
    // The base reset has already set the light count to 0, so array and count are empty together.
    m_LightArray = nullptr;
}
