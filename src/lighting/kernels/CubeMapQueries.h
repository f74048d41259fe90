#pragma once

#include "lighting/kernels/ClusterMaterialKernels.h"
#include "lighting/kernels/LightingBuffers.h"
#include "lighting/runtime/data/LightingDataObjects.h"
#include "lighting/runtime/data/LightingDataValidation.h"

#include <cstdint>

// The index block of a cube map: an 80-byte header (magic at 32, face size
// at 40, referenced systems at 44, nodes at 48, texel records at 52), the
// 16-byte node records, the 4-byte texel records padded to a multiple of
// four, then the 16-byte ids of the referenced systems.
namespace cube_map_index
{
constexpr uint32_t kHeaderBytes = 80;
constexpr uint32_t kReferencedSystemCountOffset = 44;
constexpr uint32_t kNodeCountOffset = 48;
constexpr uint32_t kTexelRecordCountOffset = 52;
constexpr uint32_t kNodeRecordBytes = 16;
constexpr uint32_t kTexelRecordBytes = 4;
} // namespace cube_map_index

// The cube map with its index block (ValidateCubeMapCore), long enough for
// the header's counts; one report when refused.
bool CheckCubeMapIndexBlock(const CubeMapCore* cubeMap, const char* operation);

// The cube map forms of the sizing and count queries; each needs the index
// block (an index block shorter than its header is refused too) and reports
// once on refusal: -1 for sizes and counts.
int32_t GetLightingBufferSize(const CubeMapCore* cubeMap, int32_t precision);
// Kinds 0, 1, 4, 5: (nodeCount + 7) / 8 + 1; kind 2: nodeCount; any other
// kind 0 without looking at the cube map.
int32_t GetWorkspaceSize(const CubeMapCore* cubeMap, int32_t kind);
// Kind -1: nodeCount; kind 0: (nodeCount + 7) / 8 + 1; else 0 (after the check).
int32_t GetInputWorkspaceSize(const CubeMapCore* cubeMap, int32_t kind);
// Work memory of a cube map update: 96 bytes for each of max(faceSize^2 / 4,
// 1) texel groups, and with a cube block room for a copy of its 8-byte words
// (rounded up to 16 bytes) and for the 16-byte extra records. The index block
// is not needed; -1 when refused.
int32_t GetCubeMapWorkSize(const CubeMapCore* cubeMap);
int32_t GetCubeMapNodeCount(const CubeMapCore* cubeMap);
int32_t GetReferencedSystemCount(const CubeMapCore* cubeMap);
// Id i of the referenced systems into out; InvalidSystemId when refused, when
// i is outside 0 .. count - 1 or the id lies beyond the block (both
// reported). Returns out.
SystemId* GetReferencedSystemId(SystemId* out, const CubeMapCore* cubeMap, int32_t i);

// nodeCount bytes set to 0; null bytes reports and gives null.
uint8_t* ClearNodeBytes(uint8_t* bytes, const CubeMapCore* cubeMap);
// nodeCount bytes set to value clamped to 0..1 (NaN as 0) times 255,
// truncated; null bytes reports and gives false.
bool FillNodeBytes(const CubeMapCore* cubeMap, uint8_t* bytes, float value);
// A value buffer of nodeCount entries carrying the cube map's id; null
// memory reports and gives null.
LightingBuffer* CreateNodeValueBuffer(void* memory, const CubeMapCore* cubeMap, int32_t precision);

// The cube block's input list (the index block not needed): -1 or
// InvalidSystemId when refused, the id form without a report of its own.
int32_t GetCubeMapInputCount(const CubeMapCore* cubeMap);
SystemId* GetCubeMapInputId(SystemId* out, const CubeMapCore* cubeMap, int32_t i);
// AssignInputBuffers over the cube block, the cube map checked for every id
// it reads; the Validated form checks the cube map and the arrays first.
bool AssignCubeMapInputs(uint32_t* changeState, const CubeMapCore* cubeMap, LightingBuffer* const* candidates,
                         int32_t candidateCount, LightingBuffer** matchOutput);
bool AssignCubeMapInputsValidated(uint32_t* changeState, const CubeMapCore* cubeMap,
                                  LightingBuffer* const* candidates, int32_t candidateCount,
                                  LightingBuffer** matchOutput);

// The material colours of the material's materialCount materials in memory;
// null when the material is refused or memory is null.
MaterialColourHeader* CreateMaterialColours(const MaterialData* material, void* memory);
