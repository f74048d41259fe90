#pragma once

#include "gfx/textures/DisplayManager.h"

#include <cstdint>

// A display whose size and full-screen state the test sets; changing the mode
// succeeds and changes nothing.
class FixedDisplay : public DisplayManager
{
public:
    FixedDisplay(int32_t w = 640, int32_t h = 480) : width(w), height(h) {}

    void ApplyResolutionNow(int32_t, int32_t, bool, int32_t) override {}
    bool SetResolution(int32_t, int32_t, bool, int32_t) override { return true; }
    void QueryCurrentResolution(Resolution& out) const override { out = Resolution{width, height, 60}; }
    int32_t GetWidth() const override { return width; }
    int32_t GetHeight() const override { return height; }
    bool IsFullScreen() const override { return fullScreen; }

    int32_t width;
    int32_t height;
    bool fullScreen = false;
};
