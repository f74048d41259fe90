/*
 * Logs how far one instance's lighting has come, and does so only when the command line asks for
 * it. The runtime's pending work is finished first, then the instance's surface is read and its
 * lit texels are counted for the message.
 */
#include "lighting/integration/LightingInstanceLog.h"

#include "core/log/LogMessage.h"
#include "core/text/TextUtilities.h"
#include "lighting/integration/LightingInstanceDirectHooks.h"
#include "lighting/integration/LightingRuntimeCalls.h"
#include "lighting/integration/LightingRuntimeUpdateManager.h"
#include "lighting/kernels/TexelCodecs.h"
#include "lighting/runtime/base/LightingIntegrationHooks.h"
#include "lighting/runtime/data/LightingDataValidation.h"
#include "lighting/runtime/objects/LightingHostSurface.h"
#include "platform/common/CommandLine.h"

#include <cstring>

namespace lighting_instance_log
{
// The instances' faces hold four halves a texel (the instances' encoding 0).
constexpr int32_t kHalvesPerTexel = 4;

// Texels whose colour has a channel above zero, of the surface's faces.
int64_t LitTexels(const LightingHostSurface& surface, int64_t texels)
{
    // The accessor is reached through a non-const method, hence the cast; the texels are only read
    // here.
    LightingSurfaceAccessor* accessor = const_cast<LightingHostSurface&>(surface).Accessor();
    const auto* halves = accessor ? static_cast<const uint16_t*>(accessor->LevelTexels(0)) : nullptr;
    if (!halves)
        return 0;
    int64_t lit = 0;
    for (int64_t t = 0; t < texels; ++t)
    {
        // The fourth half of a texel is not looked at, so a texel with alpha alone is not lit. A
        // NaN channel does not count either, as it is not above zero.
        bool any = false;
        for (int32_t channel = 0; channel < 3; ++channel)
            any = any || HalfBitsToFloat(halves[kHalvesPerTexel * t + channel]) > 0.0f;
        lit += any ? 1 : 0;
    }
    return lit;
}
} // namespace lighting_instance_log

void LogLightingInstanceIfAsked(LightingUpdateManager& updater, const CubeMapCore& instance)
{
    using namespace lighting_instance_log;
    if (!HasCommandLineOption(kOptionLogLightingInstances))
        return;
    // Another kind of update manager, or one without a context, has no surface to read, so nothing
    // is logged.
    auto* runtime = dynamic_cast<RuntimeLightingUpdateManager*>(&updater);
    if (!runtime || !runtime->Context())
        return;
    // Must come before the surface is read, or a solve still running could change the texels and
    // the solve count meanwhile.
    runtime->FinishPendingWork();
    Hash128 id;
    std::memcpy(id.m_Bytes, &instance.id, sizeof(id.m_Bytes));
    const LightingHostSurface* surface = runtime->Context()->InstanceSurface(ToLightingObjectId(id));
    int32_t extents[2] = {0, 0}, size = 0;
    // The size is a count of texels, not bytes: a size of 96 makes LitTexels step through 384
    // halves. It stays 0 if the hook writes nothing.
    GetLightingIntegrationHooks().getInstanceSurfaceWords(&instance, extents, &size);
    const int64_t lit = surface ? LitTexels(*surface, size) : 0;
    const String line = FormatString("Lighting instance %s: %llu cube-map solves in %u steps, %lld of %d texels lit",
                                     id.ToText().c_str(), (unsigned long long)InstanceCubeMapSolveCount(),
                                     unsigned(runtime->StepCount()), (long long)lit, size);
    LogMessage(line.c_str(), 0, __FILE__, __LINE__, 4);
}
