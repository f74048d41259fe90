#pragma once

#include "math/Hash128.h"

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
    // Whether the runtime still holds the system.
    virtual bool IsSystemHeld(const Hash128& systemId) const = 0;
    // Ends the update manager; the object is not used afterwards.
    virtual void Destroy() = 0;

protected:
    ~LightingUpdateManager() = default;
};
