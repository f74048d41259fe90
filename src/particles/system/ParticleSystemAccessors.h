#pragma once

#include <cstdint>

// The first unit draw of a generator seeded with seed: the start delay's
// random value of a system's seed.
float RandomUnitFromSeed(uint32_t seed);

class ChildEmitterModule;

// Removes the child entry at index, the later ones moving down; the caller
// has checked the index against the list.
void EraseChildEmitterEntry(ChildEmitterModule& module, uint32_t index);
