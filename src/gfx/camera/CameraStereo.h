#pragma once

#include <cstdint>

class Camera;

// Bit of the frame render state's first keyword word while both eyes draw into
// the slices of one target (the second single-pass technique); the side-by-side
// technique uses kSinglePassStereoKeywordBit.
constexpr uint32_t kStereoSlicesKeywordBit = 1u << 27;
// The single-pass technique that draws both eyes into the slices of one target.
constexpr int32_t kStereoModeSlices = 2;
// Camera kinds with their own stereo rules: the ordinary camera follows the
// headset's field of view only while the world runs; kind 8 always does, and
// renders stereo even into a target texture.
constexpr int32_t kCameraKindOrdinary = 1;
constexpr int32_t kCameraKindHeadsetView = 8;

// The eyes [first, end) a stereo camera draws: one pass with eye 0's matrices
// for a single-eye camera, else the eyes of its mask.
void GetStereoEyeRange(const Camera& camera, int32_t& first, int32_t& end);

// Points the camera passes' stereo query and stereo render at the camera's own.
void InstallCameraStereoPassHooks();
void UninstallCameraStereoPassHooks();
