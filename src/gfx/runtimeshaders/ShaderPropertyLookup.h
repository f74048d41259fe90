#pragma once

#include "gfx/shaders/ParameterSheet.h"

#include <cstdint>

struct BuiltinShaderValues;

// Where a looked-up value was found.
enum LookupSourceKind : int32_t
{
    kLookupMaterial = 0,
    kLookupGlobal = 1,
    kLookupBuiltin = 2,
    kLookupNoProperty = 3,
    kLookupMissing = 4,
};

struct LookupSource
{
    // Relative to the group start in a sheet (the value offset for a global
    // handle), or the built-in index.
    int32_t index = -1;
    int32_t kind = kLookupMissing;
};

// A value and the elements it holds.
template <class T> struct LookupResult
{
    const T* value;
    uint16_t count;
};

// Values by property id, ordinary ids from the material sheet first, then the
// global sheet, then a fixed default; built-in ids (0x40000000 and above) are
// read from the calling thread's device and never from a sheet. The material
// sheet may be null. Nothing allocates; each scans one group of one sheet.
LookupResult<float> ResolvePropertyValue(const ParameterSheet* material, const ParameterSheet& global, int32_t id,
                                         LookupSource* source = nullptr);
LookupResult<Vector4> ResolveVectorValue(const ParameterSheet* material, const ParameterSheet& global, int32_t id,
                                         LookupSource* source = nullptr);
LookupResult<Matrix4x4> ResolveMatrixValue(const ParameterSheet* material, const ParameterSheet& global, int32_t id,
                                           LookupSource* source = nullptr);
// A texture of the wanted dimension (1 accepts any): a built-in slot, a sheet
// entry that fits or its built-in fall-back, else the default texture of the
// dimension.
const TexturePropertySlot& ResolveTextureValue(const ParameterSheet* material, const ParameterSheet& global,
                                               int32_t id, int32_t wantedDimension, LookupSource* source = nullptr);
// A non-zero handle of the material sheet, else of the global sheet, else 0.
const uint32_t& ResolveHandleValue(const ParameterSheet* material, const ParameterSheet& global, int32_t id,
                                   LookupSource* source = nullptr);

// The device's slot of a built-in texture index when it holds a texture of the
// wanted dimension; null otherwise.
const TexturePropertySlot* GetBuiltinTextureSlot(int32_t wantedDimension, int32_t builtinIndex);

// Writes the built-in time vectors into the calling thread's device; a time
// below the threshold takes the time manager's time.
void UpdateTimeParameters(float time);
