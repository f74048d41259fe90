#pragma once

#include "math/Hash128.h"

#include <cstdint>

class LightingWorld;
struct LightingUpdateSettings;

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

protected:
    ~LightingUpdateManager() = default;
};
