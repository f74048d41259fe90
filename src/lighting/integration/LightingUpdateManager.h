#pragma once

#include "math/Hash128.h"

#include <cstdint>

class LightingWorld;
class LightingOutputObject;
class LightingInstance;
class LightingProbeSet;
class LightingSystem;
struct LightingBuffer;
struct LightingOutputTarget;
struct LightingUpdateSettings;
struct SphericalHarmonics9;

// What the lighting manager asks of the runtime's update manager. The
// runtime's own update manager implements it; until one is created the
// manager holds none.
class LightingUpdateManager
{
public:
    // One update step of the runtime, so that queued changes take effect.
    virtual void Step() = 0;
    // Returns once the runtime's pending work has finished: before data the
    // runtime reads is changed, and before a buffer a posted call fills is read.
    virtual void FinishPendingWork() = 0;
    // Stops the runtime's work before the update manager is destroyed; one
    // that runs no work of its own has nothing to stop.
    virtual void Stop() {}
    // True while an update step the runtime started is still running.
    virtual bool IsUpdateInProgress() const { return false; }
    // Whether the runtime still holds the system.
    virtual bool IsSystemHeld(const Hash128& systemId) const = 0;
    // Takes the settings over.
    virtual void SetUpdateSettings(const LightingUpdateSettings* settings) = 0;
    // -1: every system.
    virtual void RequestFullUpdate(int32_t which) = 0;
    virtual void RemoveLight(Hash128 key) = 0;
    virtual void ClearEnvironment(Hash128 environmentId) = 0;
    // cube: six faces of resolution x resolution texels of four floats.
    virtual void SetEnvironment(Hash128 environmentId, int32_t resolution, const float* cube) = 0;
    virtual void AfterEnvironmentUpdate() = 0;
    // The world the manager's deferred calls go to.
    virtual LightingWorld* GetWorld() = 0;
    // Ends the update manager; the object is not used afterwards.
    virtual void Destroy() = 0;

    // The registration of the loaded data. One that makes no runtime objects
    // answers null or false to every creation.
    // The output object of a system's core data over its two output targets;
    // on success the object owns the targets, on null they stay the caller's.
    virtual LightingOutputObject* CreateOutputObject(const void* coreData, LightingOutputTarget* const* targets,
                                                     int32_t mode)
    {
        (void)coreData;
        (void)targets;
        (void)mode;
        return nullptr;
    }
    // A system of the precomputed system data and the core data, made by the
    // integration's system factory.
    virtual LightingSystem* CreateSystem(const void* systemData, const void* coreData, int32_t mode)
    {
        (void)systemData;
        (void)coreData;
        (void)mode;
        return nullptr;
    }
    // A probe set writing the coefficients of its probeCount probes
    // (coefficients per channel each) into output.
    virtual LightingProbeSet* CreateProbeSet(const void* data, int32_t flags, int32_t probeCount,
                                             int32_t coefficients, SphericalHarmonics9* output)
    {
        (void)data;
        (void)flags;
        (void)probeCount;
        (void)coefficients;
        (void)output;
        return nullptr;
    }
    virtual bool AddSystem(LightingSystem* system)
    {
        (void)system;
        return false;
    }
    virtual bool AddProbeSet(LightingProbeSet* probeSet)
    {
        (void)probeSet;
        return false;
    }
    // An instance of its data (a cube map) placed by the transform, with a
    // surface for its six faces; then added to the world, and removed.
    virtual LightingInstance* CreateInstance(const void* data, const float transform[16])
    {
        (void)data;
        (void)transform;
        return nullptr;
    }
    virtual bool AddInstance(LightingInstance* instance)
    {
        (void)instance;
        return false;
    }
    virtual void RemoveInstance(const Hash128& instanceId, int32_t keep)
    {
        (void)instanceId;
        (void)keep;
    }
    virtual void RemoveSystem(const Hash128& systemId, int32_t keep)
    {
        (void)systemId;
        (void)keep;
    }
    virtual void RemoveProbeSet(const Hash128& probeSetId, int32_t keep)
    {
        (void)probeSetId;
        (void)keep;
    }
    // Releases the objects (null entries allowed) once the runtime no longer
    // uses them; the array stays the caller's.
    virtual void ReleaseObjectsLater(const LightingBuffer* const* objects, int32_t count)
    {
        (void)objects;
        (void)count;
    }

protected:
    ~LightingUpdateManager() = default;
};
