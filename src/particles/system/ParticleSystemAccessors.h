#pragma once

#include <cstdint>

// The first unit draw of a generator seeded with seed: the start delay's
// random value of a system's seed.
float RandomUnitFromSeed(uint32_t seed);

class ChildEmitterModule;

// Removes the child entry at index, the later ones moving down; the caller
// has checked the index against the list.
void EraseChildEmitterEntry(ChildEmitterModule& module, uint32_t index);

class ParticleSystem;

// The sprite sheet's tile counts as the renderer lays tiles out: 1 and 1
// unless the module is on, and never below 1 whatever a script stored.
void GetSpriteSheetTileCounts(const ParticleSystem& system, int32_t& tilesX, int32_t& tilesY);
