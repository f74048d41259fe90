#pragma once

#include <cstdint>

class LightingSystem;

// The parameter blocks the world pushes into every system's parameter state
// and every instance's parameter buffer (`LightingWorld::ApplyToAllA` and
// `ApplyToAllB`). Both write the same per-element bytes a reset writes: one
// byte per cluster of a system, one per node of an instance's cube map.
//
// Block A: one value for every element, clamped to 0..1 (NaN as 0) and
// quantised to a byte.
struct LightingParameterBlockA
{
    float value;
};
// Block B: one byte per element, copied as it is; a block whose count is not
// the element count of the state or buffer is refused (one error report,
// nothing written).
struct LightingParameterBlockB
{
    int32_t count;
    const uint8_t* values;
};

// A system's parameters as the integration makes them: its parameter state
// (a byte per cluster, laid out as the system's byte output array) is the
// compose's weight buffer, and its follow-on target the compose's blend
// buffer with a zero vector and a zero weight for every cluster. A cluster's
// parameter byte x blends its composed output toward the target's zero
// vector: with the neutral white colour the output is (1 - x) times what it
// was. The block holds both; it is 16-byte aligned and freed with
// `FreeSystemParameters`. Null (nothing set) when the data is not a stored
// system input or there is no memory.
void* MakeSystemParameters(LightingSystem* system, const void* systemData);
// Detaches the state and the target from the system (when given) and frees
// the block.
void FreeSystemParameters(LightingSystem* system, void* parameters);

// The timed solve the world measures a system's update with runs the
// system's own solve (the table's system-input solve) over the active
// surface set's data, its work block as the solve's workspace and its output
// area: the set's work block holds the solve's workspace followed by one
// 8-byte texel per element of the data, so the measure never writes the
// surface that is shown. The request's auxiliary block is the one result the
// solve may gather (matched by id as every gather is). The ticks are the
// high-resolution counter's around the solve.
//
// Installed over the table in force (after the data hooks, whose solve and
// sizes the timed solve and the work block read); installing again changes
// nothing.
void InstallLightingRuntimeParameterHooks();
// The entries above back to their refusing bodies; the others stay.
void UninstallLightingRuntimeParameterHooks();
