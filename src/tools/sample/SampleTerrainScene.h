#pragma once

#include <string>

// The sample's terrain scene, third in the build list: a terrain of rolling
// ground with two splat layers, a copse of trees and a meadow of grass, seen
// by a camera from its near edge, with a directional wind that the trees'
// renderer wind driver follows. Every object lies in the scene's one file.

constexpr const char* kSampleTerrainSceneName = "Terrain";
constexpr const char* kSampleTerrainSceneFile = "level2";

// The terrain: 64 x 64 units from the origin, heights up to 8 units over a
// heightmap of 129 x 129 samples.
constexpr int kSampleTerrainResolution = 129;
constexpr float kSampleTerrainSize[3] = {64.0f, 8.0f, 64.0f};
// The two splat layers' colours (sand, then earth) and the trees' and the
// grass's, as 8-bit RGB; the pictures find each by these.
constexpr int kSampleTerrainSandColor[3] = {190, 150, 95};
constexpr int kSampleTerrainEarthColor[3] = {130, 95, 60};
constexpr int kSampleTreeColor[3] = {30, 120, 45};
constexpr int kSampleGrassColor[3] = {235, 215, 40};
// The alpha texture's size and the grass texture's.
constexpr int kSampleTerrainAlphaSize = 128;
constexpr int kSampleGrassTextureSize = 16;
// The copse and the meadow, as world rectangles {x0, z0, x1, z1} on the ground.
constexpr float kSampleTreeArea[4] = {35.0f, 16.0f, 44.0f, 26.0f};
constexpr float kSampleGrassArea[4] = {20.0f, 16.0f, 29.0f, 26.0f};
constexpr int kSampleTreeCount = 200;
// The detail grid: 8 x 8 patches of 16 samples (half a unit each), the
// meadow's density per sample.
constexpr int kSampleDetailPatchCount = 8;
constexpr int kSampleDetailPatchSamples = 16;
constexpr int kSampleGrassDensity = 3;
// The camera above the near edge, looking along z and down.
constexpr float kSampleTerrainCameraPosition[3] = {32.0f, 12.0f, -6.0f};
constexpr float kSampleTerrainCameraPitch = 30.0f;

// The normalised height of the ground at sample (i, j), 0..1.
float SampleTerrainHeight(int i, int j);

// Writes the scene file at path; the object system must be up with every
// class registered, the terrain's among them. False with the reason in error.
bool WriteSampleTerrainScene(const std::string& path, std::string& error);
