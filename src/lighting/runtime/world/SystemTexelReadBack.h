#pragma once

#include "lighting/runtime/data/LightingDataObjects.h"

#include <cstdint>

class LightingSystem;

// The input texels of a lighting system as the runtime can show them: their
// place on the surface, from the system's precomputed input data, and their
// colour, from a texel buffer the world copies out of the system on request.

// One input texel: three status bytes (0 the weight byte the runtime holds
// for it, 1 set while the runtime's arrays are overridden, 2 set when the
// runtime holds an emission array), the colour (four floats), the position
// and the normal.
struct SystemTexelRecord
{
    uint8_t status[3] = {};
    float colour[4] = {};
    float position[3] = {};
    float normal[3] = {};
};

// A texel buffer: the system's id (16 bytes), the texel count (u32 at byte
// 16), 12 reserved bytes, then per texel its colour element (four bytes: R,
// G and B stored as square roots, A linear) and its three status bytes,
// padded to eight bytes.
constexpr uint32_t kSystemTexelBufferHeader = 32;
constexpr uint32_t kSystemTexelBufferCountOffset = 16;
constexpr uint32_t kSystemTexelBufferStride = 8;

// The texel count of the system's input data (one texel per point of its
// core block); -1, with an error report, when the data fails its check.
int32_t GetSystemDataTexelCount(const SystemInputData* data);

// The texel's position, inside its cluster's box, and the normal its point
// record carries. False, with an error report, for data that fails its
// check, an index outside the data or a texel that no cluster holds.
bool ReadSystemTexelGeometry(const SystemInputData* data, SystemTexelRecord& texel, int32_t index);

// The texel's colour and status bytes from a texel buffer. False, with an
// error report, for data that fails its check, a null buffer or an index
// outside the data or the buffer.
bool ReadSystemTexelColour(const SystemInputData* data, SystemTexelRecord& texel, int32_t index,
                           const void* buffer);

// A texel buffer of the system's runtime arrays (LightingRuntimeAllocate);
// null when the system holds no colour array or the memory cannot be had.
void* CreateSystemTexelBuffer(const LightingSystem& system);
