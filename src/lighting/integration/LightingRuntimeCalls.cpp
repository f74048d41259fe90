#include "lighting/integration/LightingRuntimeCalls.h"

#include "lighting/integration/LightingUpdateManager.h"

void* RequestWorldObjectData(LightingWorld& world, LightingUpdateManager& updater, WorldCall::Method method,
                             const Hash128& id)
{
    // The world writes the answer here from its own thread; the poster reads
    // it only after the pending work has finished.
    void* buffer = nullptr;
    WorldCall call(method, id, &buffer);
    PostRuntimeCall(world, call);
    updater.FinishPendingWork();
    return buffer;
}
