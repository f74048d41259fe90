#pragma once

#include "math/Color.h"
#include "math/Rect.h"

#include <cstdint>

// All three clear flags of the device.
constexpr uint32_t kClearAll = 7;
// Clear modes of a camera; any other value clears like the background colour.
constexpr uint32_t kClearModeSky = 1;
constexpr uint32_t kClearModeColor = 2;
constexpr uint32_t kClearModeDepth = 3;
constexpr uint32_t kClearModeNothing = 4;
// Camera events around the sky.
constexpr int32_t kCameraEventBeforeSky = 14;
constexpr int32_t kCameraEventAfterSky = 15;

// The clear of a clear mode over a pixel rectangle of the current target.
void ClearForMode(uint32_t mode, const Rect& pixels, const Color& color, bool hasSky, bool colourOnly);
// One pixel rectangle of the current target (per eye in single-pass stereo),
// timed into the device's statistics when they are on.
void ClearTargetArea(uint32_t flags, const Rect& pixels, const Color& color);
