#pragma once

#include "core/memory/Allocation.h"
#include "lighting/runtime/data/LightingDataObjects.h"
#include "lighting/runtime/data/LightingReadStream.h"

#include <cstdint>

// Readers of the stored lighting data objects. Each checks the magic and its
// own version, allocates the object through the lighting runtime's allocator
// and fills the header and the blocks the selection asks for (only its lowest
// byte counts); the other blocks are passed over and stay empty. A returned
// object is the caller's, released with FreeLightingData.
//
// Wrong magic: one error report, null. Another version: null, no report. A
// file cut short, or a block whose size is negative or claims more bytes than
// are left: one error report, everything freed, null. The material reader
// differs in one way: a cut file is still returned, with its unread bytes
// zero and one warning (a cut block is taken only up to
// DataBlockRef::kZeroTailLimit). No allocator, or no memory: null.
SystemInputData* ReadLightingDataV16(LightingReadStream& stream, uint32_t selection);
RadiosityCore* ReadLightingDataV37(LightingReadStream& stream, uint32_t selection);
ProbeSetCore* ReadLightingDataV30(LightingReadStream& stream, uint32_t selection);
MaterialData* ReadLightingDataV12(LightingReadStream& stream);

// What the lighting data loading calls: every block for system input and
// probe sets, the radiosity and sampling blocks of the radiosity data (the
// texel map is passed over), both blocks of the material data.
SystemInputData* LoadLightingDataV16(LightingReadStream& stream);
RadiosityCore* LoadLightingDataV37(LightingReadStream& stream);
ProbeSetCore* LoadLightingDataV30(LightingReadStream& stream);
MaterialData* LoadLightingDataV12(LightingReadStream& stream);

constexpr uint32_t kLoadRadiositySelection = 0x4;

// Frees the object with its payloads; nothing for null.
void FreeLightingData(SystemInputData* object);
void FreeLightingData(RadiosityCore* object);
void FreeLightingData(ProbeSetCore* object);
void FreeLightingData(MaterialData* object);

// A raw lighting blob is its byte buffer: a stored u32 size, then that many
// bytes, kept in one 16-byte aligned block of the runtime's allocator (with
// zero slack behind). A size beyond the bytes left, or a cut file: null.
using LightingRawBlob = uint8_t;
LightingRawBlob* ReadLightingRawBlob(LightingReadStream& stream);
LightingRawBlob* LoadLightingRawBlob(LightingReadStream& stream);
void FreeLightingRawBlob(LightingRawBlob* blob);

// An instance's data, its cube map, in the stored form InstanceCubeMapFile.h
// lays down. Null with one error report for a wrong magic, another version,
// a face size that is no power of two up to the largest, a negative extra
// count, a cube block that is missing, of another type, cut short, not
// starting with its magic and version, of another face size, listing more
// inputs than the solve matches, whose records lead outside it or whose
// gather needs more than its solve's work space, an index block that is not
// one or whose records lead outside it, or bytes behind them; null without
// memory. The
// object and its block come from the runtime's allocator; FreeInstanceCubeMap
// releases both (nothing for null).
struct CubeMapCore;
CubeMapCore* ReadInstanceCubeMap(LightingReadStream& stream);
void FreeInstanceCubeMap(CubeMapCore* cubeMap);

constexpr MemoryCategory kValueGridCategory = MemoryCategory(79);

// A grid of 32-bit values, stored as i32 width, i32 height, then the values
// row by row. Object and data come from the memory manager (16-byte aligned).
struct ValueGrid
{
    uint32_t* data = nullptr;
    int32_t width = 0;
    int32_t height = 0;

    // Data only when width x height is positive; null when the object (or its
    // data) cannot be had.
    static ValueGrid* Create(int32_t width, int32_t height);
    // False on a short read, for two negative sides or a size beyond the bytes
    // left, and when the data cannot be had; the caller then destroys the
    // grid. A size that is not positive reads no data and keeps the old.
    static bool Read(ValueGrid* grid, LightingReadStream& stream);
    // Nothing for null.
    static void Destroy(ValueGrid* grid);
};
