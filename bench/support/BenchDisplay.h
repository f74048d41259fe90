#pragma once

#include "gfx/textures/DisplayManager.h"

// An 800 x 600 windowed display for the benchmarks; mode changes succeed and
// change nothing.
class BenchDisplay : public DisplayManager
{
public:
    void ApplyResolutionNow(int32_t, int32_t, bool, int32_t) override {}
    bool SetResolution(int32_t, int32_t, bool, int32_t) override { return true; }
    void QueryCurrentResolution(Resolution& out) const override { out = Resolution{800, 600, 60}; }
    int32_t GetWidth() const override { return 800; }
    int32_t GetHeight() const override { return 600; }
    bool IsFullScreen() const override { return false; }
};
