#pragma once

// The stored names of the terrain data and the source lines of its log texts.

inline constexpr const char* kTerrainSplatDatabaseField = "m_SplatDatabase";
inline constexpr const char* kTerrainDetailDatabaseField = "m_DetailDatabase";
inline constexpr const char* kTerrainHeightmapField = "m_Heightmap";
inline constexpr const char* kTerrainTextureReferenceType = "PPtr<Texture2D>";

// Source lines of the heightmap's errors.
constexpr int kHeightmapSampleAllocationLine = 410;
constexpr int kHeightmapDamagedDataLine = 420;
constexpr int kHeightmapResolutionRefusedLine = 430;

// Source lines of the splat data's messages.
constexpr int kSplatBaseMapCreationLine = 440;
constexpr int kSplatLayerTextureLine = 441;
constexpr int kSplatLayerPixelsLine = 442;
constexpr int kSplatAlphaTextureLine = 443;
constexpr int kSplatAlphaResolutionLine = 444;
constexpr int kSplatAlphaSizeLine = 445;
constexpr int kSplatAlphaRectangleLine = 446;
constexpr int kSplatLayerTilingLine = 447;
// The name of alpha texture n.
inline constexpr const char* kSplatAlphaTextureNamePattern = "SplatAlpha %d";

// Source lines of the detail data's errors.
constexpr int kDetailResolutionRefusedLine = 460;
constexpr int kDetailBadPrototypeLine = 461;
constexpr int kDetailNoGridLine = 462;
constexpr int kDetailInvalidLayerLine = 463;
constexpr int kDetailPatchArraySizeLine = 464;
constexpr int kDetailPatchDensitySizeLine = 465;
