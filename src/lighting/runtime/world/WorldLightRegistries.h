#pragma once

#include "lighting/runtime/objects/LightingInstance.h"
#include "lighting/runtime/objects/LightingSystem.h"
#include "lighting/runtime/world/LightingWorld.h"

#include <cstdint>

// Visibility table entries of a solve: a light's visibility data, or one of these.
constexpr uintptr_t kLightVisibleEverywhere = 0;
constexpr uintptr_t kLightLeftOut = 1;

// One entry per light of registries A, B and C in registry order into table:
// the system's visibility pointer of the light when it takes part (its key
// is the key and its layer mask meets the system's), 0 for a taking-part C
// light, 1 otherwise; also 1 for a light past the system's tables (a record
// made before the light came). Returns the OR of every light's changed flag.
uint8_t FillSystemVisibility(LightingWorld& world, const LightingSystem& system, uint32_t key, uintptr_t* table);
// The same for an instance; returns the position after the last entry.
uintptr_t* FillInstanceVisibility(LightingWorld& world, const LightingInstance& instance, uint32_t key,
                                  uintptr_t* table);
