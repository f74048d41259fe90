#pragma once

#include "navigation/CarveDetail.h"
#include "navigation/TilePolyMesh.h"

#include <cstdint>

// The last stages of a carve job: heights of the rebuilt polygons from the
// source detail surface, their detail meshes, and the new tile blob.

// Half side of the box that looks for the detail under a vertex.
constexpr float kCarveSnapMargin = 0.1f;
// Rebuilt-polygon bounds grow by this many working tolerances in x and z.
constexpr float kCarveDetailBoundsFactor = 2.0f;
constexpr float kCarveHeightStartDistance = 3.0e38f;

void SnapVerticesToDetail(TilePolyMesh& mesh, const TileDetailCopy& copy);
// meshes holds one entry per polygon, all null on entry; a polygon written
// with the fan keeps null. Each record comes from the temporary category.
void BuildRebuiltDetailMeshes(PolyDetailMesh** meshes, const TilePolyMesh& mesh, const TileDetailCopy& copy,
                              const Vector3& centre, float tolerance);
void FreeRebuiltDetailMeshes(PolyDetailMesh** meshes, uint32_t count);
// A blob from the tile mesh's allocator, or null with size 0 when it cannot be had.
uint8_t* WriteCarvedTileData(const Vector3& centre, const TilePolyMesh& mesh, int32_t& outSize,
                             const PolyDetailMesh* const* meshes, const TileDataView& view);
