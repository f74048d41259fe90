#pragma once

class TerrainAsset;

// What the heightmap reads of a terrain's patch renderer: the links to the
// terrains around it and the data each draws. The patch renderer extends it.
class TerrainRenderer
{
public:
    TerrainAsset* terrainData = nullptr;
    TerrainRenderer* left = nullptr;   // -x
    TerrainRenderer* right = nullptr;  // +x
    TerrainRenderer* bottom = nullptr; // -z
    TerrainRenderer* top = nullptr;    // +z
};
