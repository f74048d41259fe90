#pragma once

#include "bindings/ScriptBindingSupport.h"
#include "math/Color.h"
#include "particles/store/ParticleArrays.h"

#include <cstdint>

class ParticleSystem;

// What every particle binding has in common. Module members take the script
// handle of the system that owns the module as their first argument (a module
// handle is a value whose only field is that handle); system methods take the
// system's own wrapper.

// The texts of the particle bindings' exceptions.
extern const char kParticleSystemMissingText[];
extern const char kParticleListMissingText[];
// Formatted with the stream number and the largest valid stream.
extern const char kParticleStreamOutOfRangeText[];

// The records scripts exchange with the particle system, laid out as the
// engine assembly's structs.
struct ScriptBurst
{
    float time;
    uint16_t minCount;
    uint16_t maxCount;
};
static_assert(sizeof(ScriptBurst) == 8);

struct ScriptCollisionEvent
{
    float intersection[3];
    float normal[3];
    float velocity[3];
    int32_t colliderId;
};
static_assert(sizeof(ScriptCollisionEvent) == 40);
static_assert(sizeof(Color) == 16);
// The script side's emission record ends after its last override byte.
constexpr uint32_t kScriptEmitParamsBytes = 130;
static_assert(offsetof(ScriptEmitParams, placeOnShape) + 1 == kScriptEmitParamsBytes);

// The system behind a module handle; the system-missing script exception for
// a null handle or a destroyed system.
ParticleSystem& ModuleSystemOrRaise(ScriptObject* system);
// The same for getters: null instead of raising.
ParticleSystem* ModuleSystemOrNull(ScriptObject* system);

// A module setter: the system checked, the update jobs waited for (their
// pending geometry released), the write, then the handle read again: a system
// gone meanwhile raises the null-reference exception, else the system is
// marked as no longer procedural.
template <class Write> void RunModuleSetter(ScriptObject* system, Write&& write);

// The receiver of a system method: the null-reference exception for a null or
// destroyed system; waits for the update jobs unless told not to.
ParticleSystem& SystemMethodReceiver(ScriptObject* self, bool wait = true);

// A flag argument: any non-zero byte stores 1.
inline bool StoredFlag(uint8_t value)
{
    return value != 0;
}

// The number of elements an array argument gives: the whole array for a
// negative count or one past its length, then capped by the member's capacity.
uint32_t ArrayArgumentCount(ScriptObject* array, int32_t count, uint32_t capacity = UINT32_MAX);

// Colours between the script's four floats and the store's bytes.
PackedColor ScriptColorToPacked(const Color& color);
Color PackedToScriptColor(PackedColor color);

// Every caller of a particle binding waits the same way: no update job runs
// afterwards and the pending geometry work is released.
void WaitForParticleJobsFromScript();
// The system is no longer procedural (a completed module or playback setter).
void MarkProceduralInvalid(ParticleSystem& system);

template <class Write> void RunModuleSetter(ScriptObject* system, Write&& write)
{
    ParticleSystem& target = ModuleSystemOrRaise(system);
    WaitForParticleJobsFromScript();
    write(target);
    if (!GetScriptWrapperTarget(system))
        RaiseNullReference();
    MarkProceduralInvalid(target);
}
