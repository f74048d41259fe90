#pragma once

#include "lighting/kernels/EnvironmentCubeMaps.h"
#include "lighting/kernels/ProbeIrradiance.h"

#include <cstdint>

// The cube map texel output kernels: solved node lighting, the light volume
// and each texel's material turned into encoded level-0 face texels, with
// the half-size float level that the mip builder continues.
//
// The index block's row tables follow the per-system vectors (after the
// system ids, two float vectors per referenced system), as 32-bit values:
//   - the row table: rowCount + 1 first node indices, ascending;
//   - the node table: nodeCount + 1 first texel record indices, ascending;
//   - the history table: nodeCount entries, the node's entry in its row's
//     history buffer, or -1 when it has none.
// The row count is header word 14.
namespace cube_map_texels
{
constexpr uint32_t kIndexRowCountByte = 56;
constexpr uint32_t kIndexSystemCountByte = 44;
// A history buffer's entries start after its header.
constexpr uint32_t kHistoryHeaderBytes = 64;
constexpr float kByteSquaredScale = 1.0f / (255.0f * 255.0f);
constexpr float kCoverageScale = 1.0f / 255.0f;
} // namespace cube_map_texels

// One row of the index block's node tables and what its blended form reads.
struct CubeMapTexelRow
{
    int32_t row;
    // Previous node values: kHistoryHeaderBytes, then historyCount entries of
    // four floats (precision 0) or four half floats (precision 1).
    const void* history;
    int32_t historyCount;
    int32_t historyPrecision;
    // Optional, one byte per cube map node; absent means coverage 0.
    const uint8_t* coverage;
};

// Where the row tables start in the index block, or -1 when its header, ids,
// vectors or tables do not fit in the block.
int64_t GetCubeMapRowTablesOffset(const CubeMapCore& cubeMap);

// Writes every texel of the row's nodes into its face (level 0) and adds a
// quarter of it to halfLevel: six faces of (faceSize / 2)^2 cells of four
// floats, the layout of the mip builder's work area. False with one report
// when the request, the volume, the materials or the row's tables are
// unusable; texel records outside the faces are skipped with one warning.
bool WriteCubeMapTexels(const CubeMapOutputRequest* request, const LightVolume* volume, float* halfLevel,
                        const CubeMapTexelRow* row);
// The same, blending each node that has a previous value with it by the
// albedo's fourth lane and the node's coverage.
bool WriteCubeMapTexelsBlended(const CubeMapOutputRequest* request, const LightVolume* volume, float* halfLevel,
                               const CubeMapTexelRow* row);
