/*
 * Holds the steps the particle bindings share: turning a script handle into a native system,
 * waiting for update jobs, and converting counts and colours.
 */
#include "particles/bindings/ParticleBindingFrame.h"

#include "particles/store/WaitForParticleJobs.h"
#include "particles/system/ParticleSystem.h"

#include <algorithm>

const char kParticleSystemMissingText[] = "The particle system of this module no longer exists.";
const char kParticleListMissingText[] = "The list argument is null.";
const char kParticleStreamOutOfRangeText[] = "The custom data stream %d is out of range (the largest is %d).";

ParticleSystem* ModuleSystemOrNull(ScriptObject* system)
{
    return system ? static_cast<ParticleSystem*>(GetScriptWrapperTarget(system)) : nullptr;
}

ParticleSystem& ModuleSystemOrRaise(ScriptObject* system)
{
    ParticleSystem* native = ModuleSystemOrNull(system);
    // The raise has to leave this function, because the next statement dereferences the pointer.
    if (!native)
        RaiseScriptException("%s", kParticleSystemMissingText);
    return *native;
}

ParticleSystem& SystemMethodReceiver(ScriptObject* self, bool wait)
{
    ParticleSystem* system = GetNativeReceiver<ParticleSystem>(self);
    // The receiver is resolved first, so a bad one raises before time is spent waiting.
    if (wait)
        WaitForParticleJobsFromScript();
    return *system;
}

void WaitForParticleJobsFromScript()
{
    WaitForParticleJobs(true);
}

void MarkProceduralInvalid(ParticleSystem& system)
{
    if (system.state)
        system.state->proceduralInvalid = true;
}

uint32_t ArrayArgumentCount(ScriptObject* array, int32_t count, uint32_t capacity)
{
    const uint32_t length = GetScriptArrayLength(array);
    // The sign is tested before the cast. With 5 elements, counts of -1 and 9 both give 5 and 3
    // gives 3; a capacity of 4 then cuts 5 to 4.
    const uint32_t used = count < 0 || uint32_t(count) > length ? length : uint32_t(count);
    return std::min(used, capacity);
}

PackedColor ScriptColorToPacked(const Color& color)
{
    return PackedColor(uint8_t(FloatToByte(color.r)), uint8_t(FloatToByte(color.g)), uint8_t(FloatToByte(color.b)),
                       uint8_t(FloatToByte(color.a)));
}

Color PackedToScriptColor(PackedColor color)
{
    // Dividing by the byte that 1.0 converts to makes a full channel read back as exactly 1.
    const float full = float(FloatToByte(1.0f));
    return Color(float(color.r) / full, float(color.g) / full, float(color.b) / full, float(color.a) / full);
}
