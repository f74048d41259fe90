#pragma once

#include "lighting/runtime/kernels/LightList.h"

#include <cstdint>

// The work-area preparation of a direct-lighting solve: per-solve working
// copies of a list's lights with the masks that apply to the solved object,
// and the hash over them that lets an unchanged solve be skipped.

// Bytes of one working copy of the kind (0 for a kind not in the table).
uint32_t LightWorkingCopySize(uint32_t kind);
// The working copies of count lights (each handle points at its kind word),
// plus 16 bytes of room for aligning the area.
uint32_t LightCopyAreaSize(const void* const* handles, uint32_t count);
// Bytes of the description record of the kind named by its first word.
uint32_t LightDescriptionSize(const void* description);

// Copies the list's lights (descriptors) back to back at destination, in the
// kind order pyramid, frustum, rectangle, directional, point, spot, with the
// mask masks[source index] (null: the shared all-visible mask), and points the
// list at the copies; returns the end of the written area.
unsigned char* CopyLightsToWorkspace(LightingRuntime::LightList& list, unsigned char* destination, const void* const* masks);
// The same; the directional copy of source i < wordCount takes words[i] as
// its visibility mode instead of its descriptor's.
unsigned char* CopyLightsToWorkspace(LightingRuntime::LightList& list, unsigned char* destination, const void* const* masks,
                                     const uint32_t* words, uint32_t wordCount);

// What the hash covers besides the lights: a and b describe the solved
// object (the system solve: its cell count and one light's visibility bytes).
struct LightListHashState
{
    uint32_t hash;
    uint32_t a;
    uint32_t b;
};

// Folds every working copy of the list into state.hash, kind after kind:
// pyramid, frustum, rectangle, directional, point, spot.
void HashLightList(const LightingRuntime::LightList& list, LightListHashState& state);
