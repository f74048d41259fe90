#pragma once

#include "lighting/integration/LightingUpdateManager.h"
#include "lighting/runtime/objects/LightingContext.h"

#include <cstdint>

class LightingWorkerPool;

// The record the runtime's update manager is built from, in its field order;
// the runtime gives the values their meaning.
struct UpdateManagerConfig
{
    int32_t leading[9];
    LightingWorkerPool* workerPool;
    int32_t trailing[5];
    uint8_t lastFlag;
};

// The values the manager hands over, with the pool the update manager owns
// from then on.
UpdateManagerConfig MakeUpdateManagerConfig(LightingWorkerPool* pool);

// How the runtime's update manager is made: the bytes of one and its
// constructor, run in place in a block of that size. Its Destroy runs the
// destructor in place and gives the block back to the runtime's allocator.
struct LightingUpdateManagerClass
{
    uint32_t size;
    LightingUpdateManager* (*construct)(void* block, const UpdateManagerConfig& config);
};

// Installed by the runtime's start-up; null (the default) makes no update
// manager at all. Nothing installs one yet: the runtime's update manager over
// its context comes with the loading of the lighting data, and until then no
// data loads that it could run on.
void SetLightingUpdateManagerClass(const LightingUpdateManagerClass* managerClass);
const LightingUpdateManagerClass* GetLightingUpdateManagerClass();

// A block from the runtime's allocator (alignment 8) with the update manager
// built in it; null when no class is installed or the allocation fails.
LightingUpdateManager* CreateLightingUpdateManager(const UpdateManagerConfig& config);

// The runtime's context at the integration's level: the systems it makes are
// the integration's host systems.
class HostLightingContext : public WorldLightingContext
{
public:
    HostLightingContext(const LightingContextSettings& settings, LightingReportSink* sink)
        : WorldLightingContext(settings, sink)
    {
    }

    // A HostLightingSystem from the runtime's allocator (alignment 8); null
    // when it gives nothing.
    LightingSystem* NewSystem() override;
};
