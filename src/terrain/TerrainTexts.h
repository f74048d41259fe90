#pragma once

// The stored names of the terrain data and the source lines of its log texts.

inline constexpr const char* kTerrainSplatDatabaseField = "m_SplatDatabase";
inline constexpr const char* kTerrainDetailDatabaseField = "m_DetailDatabase";
inline constexpr const char* kTerrainHeightmapField = "m_Heightmap";
inline constexpr const char* kTerrainTextureReferenceType = "PPtr<Texture2D>";

// Source lines of the heightmap's errors.
constexpr int kHeightmapSampleAllocationLine = 410;
constexpr int kHeightmapDamagedLevelsLine = 420;
constexpr int kHeightmapResolutionRefusedLine = 430;
