#pragma once

#include <cstdint>
#include <string>
#include <vector>

// The sample's occlusion-culling scene, fourth in the build list: a camera at
// the origin looking along +z at a wall across the view at z = 10, with a
// door filling the square gate in its middle, and three boxes in the room
// behind the wall, wholly hidden by it. The scene's precomputed visibility
// data (two rooms, one cell each, joined through the gate) lists every box
// and wall piece as a static renderer; the gate's portal blocks sight while
// it is shut, as the scene stores it. Its script opens the gate (and takes
// the door away) at kSampleCullingOpenFrame, takes a screenshot before and
// after, and ends the run. Every object lies in the scene's one file.

constexpr const char* kSampleCullingSceneName = "Culling";
constexpr const char* kSampleCullingSceneFile = "level3";
constexpr const char* kSampleCullingScriptClassName = "OpenCullingGate";
// The frames of the script: the shut gate's screenshot, the opening, the open
// gate's screenshot and the last frame.
constexpr int kSampleCullingShutFrame = 10;
constexpr int kSampleCullingOpenFrame = 20;
constexpr int kSampleCullingOpenShotFrame = 30;
constexpr int kSampleCullingEndFrame = 32;
// The wall at z = kSampleCullingWallZ, the gate's square opening of half
// width kSampleCullingGateHalf around the view's axis.
constexpr float kSampleCullingWallZ = 10.0f;
constexpr float kSampleCullingGateHalf = 1.5f;
// The boxes behind the wall: their centres, the first one in line with the
// gate (seen through it when open), the others beside it (hidden by the
// wall either way), and their side.
constexpr int kSampleCullingHiddenCount = 3;
constexpr float kSampleCullingHiddenCentres[kSampleCullingHiddenCount][3] = {
    {0.0f, 0.0f, 15.0f}, {5.0f, 0.0f, 15.0f}, {-5.0f, 2.0f, 15.0f}};
constexpr float kSampleCullingHiddenSide = 2.0f;
// The colours (8-bit RGB, unlit): the wall, the door and the hidden boxes.
constexpr int kSampleCullingWallColor[3] = {150, 150, 150};
constexpr int kSampleCullingDoorColor[3] = {120, 70, 30};
constexpr int kSampleCullingHiddenColor[3] = {230, 40, 200};

// The scene's visibility data, in the machine's byte order or the other one.
std::vector<uint8_t> SampleCullingVisibilityData(bool otherByteOrder = false);

// Writes the scene file at path; the object system must be up with every
// class registered. With the script when asked. False with the reason in
// error.
bool WriteSampleCullingScene(const std::string& path, bool withScript, std::string& error);
