/*
 * Stands in for a GPU in render texture tests: many overrides append what they were asked to
 * vectors, and a test drives the texture code and then compares those vectors. Surface creation
 * still goes through NullGraphicsDevice, so the textures under test get surface records to hold,
 * bind and give back. A bind is copied and then answers later questions about the active surfaces;
 * until the first one, the back buffer does. The fixture makes the device the main one before the
 * surface registry is created, and resets capabilities, settings and records on both sides of a
 * test.
 */
#pragma once

// A null device that records what render textures and render targets ask of
// it: surfaces are plain records, sizes above a chosen limit are refused, and a
// surface creation can be made to fail on demand.
#include "app/settings/ApplicationSettings.h"
#include "gfx/device/GraphicsCaps.h"
#include "gfx/device/NullGraphicsDevice.h"
#include "gfx/rendertextures/RenderTargets.h"
#include "gfx/rendertextures/RenderTexture.h"
#include "object/ManagerTable.h"

#include <gtest/gtest.h>

#include <new>
#include <string>
#include <vector>

class RecordingSurfaceDevice : public NullGraphicsDevice
{
public:
    struct SurfaceCall
    {
        // True for a colour surface and false for a depth one, in which case format holds the
        // depth format.
        bool color;
        int32_t textureId, width, height, samples, dimension, format;
        uint32_t flags;
    };

    RenderSurface* CreateRenderColorSurface(int32_t textureId, int32_t width, int32_t height, int32_t samples,
                                            int32_t depthSlices, int32_t dimension, int32_t format,
                                            uint32_t flags) override
    {
        // Both records are written before the failure switch is looked at, so a refused creation
        // shows up in them too.
        calls.push_back("color");
        made.push_back({true, textureId, width, height, samples, dimension, format, flags});
        if (failColor)
            return nullptr;
        return NullGraphicsDevice::CreateRenderColorSurface(textureId, width, height, samples, depthSlices,
                                                            dimension, format, flags);
    }
    RenderSurface* CreateRenderDepthSurface(int32_t textureId, int32_t width, int32_t height, int32_t samples,
                                            int32_t dimension, int32_t depthFormat, uint32_t flags) override
    {
        calls.push_back("depth");
        made.push_back({false, textureId, width, height, samples, dimension, depthFormat, flags});
        if (failDepth)
            return nullptr;
        return NullGraphicsDevice::CreateRenderDepthSurface(textureId, width, height, samples, dimension,
                                                            depthFormat, flags);
    }
    bool CanCreateRenderTexture(int32_t width, int32_t height, int32_t, int32_t) override
    {
        // Only the width is recorded, though both sides are checked: with a limit of 8192, 8192 by
        // 8192 passes and 8193 by 1 does not.
        asked.push_back(width);
        return width <= sizeLimit && height <= sizeLimit;
    }
    void DestroySurfaceResources(RenderSurface* surface) override
    {
        // The address is kept for comparison only; the call is not passed on to the null device.
        destroyed.push_back(surface);
        calls.push_back("destroy");
    }
    void SetRenderTargetsDesc(const RenderTargetSetup& setup) override
    {
        // The setup is copied and not passed on, so the base class's own idea of the active level
        // does not change with it.
        bound = setup;
        hasBound = true;
        ++bindings;
        calls.push_back("bind");
    }
    // Before the first bind the answer is one, for the back buffer's colour surface.
    int32_t GetActiveColorSurfaceCount() override { return hasBound ? bound.colorCount : 1; }
    void GetActiveColorSurface(RenderSurface*& out, int32_t index) override
    {
        if (!hasBound)
        {
            out = index == 0 ? BackColor() : nullptr;
            return;
        }
        // With one colour bound, index 1 gives null instead of whatever the array holds there.
        out = index >= 0 && index < bound.colorCount ? bound.colors[index] : nullptr;
    }
    void GetActiveDepthSurface(RenderSurface*& out) override { out = hasBound ? bound.depth : BackDepth(); }
    void ResolveColorSurface(RenderSurface* color, RenderSurface* resolve) override
    {
        resolves.push_back({color, resolve});
    }
    void DiscardSurface(RenderSurface* surface, int32_t) override { discarded.push_back(surface); }
    void GenerateSurfaceMips(RenderSurface* surface) override { mipsGenerated.push_back(surface); }
    void GrabIntoSurface(RenderSurface* color, RenderSurface* depth, int32_t x, int32_t y, int32_t width,
                         int32_t height) override
    {
        grabs.push_back({color, depth, x, y, width, height});
    }
    void SetSurfaceName(RenderSurface*, const char*) override { calls.push_back("name"); }
    void MarkSurface(RenderSurface* surface) override { marked.push_back(surface); }
    void SetSurfaceMark(RenderSurface* surface, int32_t mark, int32_t value) override
    {
        calls.push_back("mark " + std::to_string(mark) + " " + std::to_string(value));
        marked.push_back(surface);
    }
    void SetViewport(const RectInt& rect) override
    {
        viewports.push_back(rect);
        NullGraphicsDevice::SetViewport(rect);
    }
    void SetInvertProjectionMatrix(bool invert) override
    {
        inverted.push_back(invert);
        NullGraphicsDevice::SetInvertProjectionMatrix(invert);
    }
    void SetTextureSampler(int32_t textureId, int32_t, int32_t, int32_t, int32_t anisotropy, float, bool,
                           int32_t colorSpace, int32_t) override
    {
        calls.push_back("sampler " + std::to_string(textureId));
        samplerAniso.push_back(anisotropy);
        samplerColorSpace.push_back(colorSpace);
    }
    void* GetNativeTexturePointer(int32_t textureId) override
    {
        // The id shifted by four bits makes a pointer that tells ids apart, such as 0x30 for id 3;
        // it must not be dereferenced.
        return reinterpret_cast<void*>(uintptr_t(textureId) << 4);
    }
    int32_t GetDefaultRenderTextureFormat() override { return 0; }
    int32_t GetDefaultHDRRenderTextureFormat() override { return 2; }

    RenderSurface* BackColor()
    {
        RenderSurface* surface = nullptr;
        GetBackBufferColorSurface(surface);
        return surface;
    }
    RenderSurface* BackDepth()
    {
        RenderSurface* surface = nullptr;
        GetBackBufferDepthSurface(surface);
        return surface;
    }
    // Empties the vectors but leaves the bound setup, the bind counter and the failure switches,
    // so a test can clear in the middle of a binding.
    void ClearRecords()
    {
        calls.clear();
        made.clear();
        asked.clear();
        destroyed.clear();
        resolves.clear();
        discarded.clear();
        mipsGenerated.clear();
        marked.clear();
        viewports.clear();
        inverted.clear();
        grabs.clear();
        samplerAniso.clear();
        samplerColorSpace.clear();
    }

    struct Grab
    {
        RenderSurface *color, *depth;
        int32_t x, y, width, height;
    };

    int32_t sizeLimit = 8192;
    bool failColor = false;
    bool failDepth = false;
    bool hasBound = false;
    int bindings = 0;
    // Describes the current targets only while hasBound is true; ResetState lowers that flag and
    // leaves the old values here.
    RenderTargetSetup bound = {};
    // One sequence shared by several kinds of call, for tests that check their order.
    std::vector<std::string> calls;
    std::vector<SurfaceCall> made;
    std::vector<int32_t> asked;
    std::vector<RenderSurface*> destroyed;
    std::vector<std::pair<RenderSurface*, RenderSurface*>> resolves;
    std::vector<RenderSurface*> discarded;
    std::vector<RenderSurface*> mipsGenerated;
    std::vector<RenderSurface*> marked;
    std::vector<RectInt> viewports;
    std::vector<bool> inverted;
    std::vector<Grab> grabs;
    std::vector<int32_t> samplerAniso;
    std::vector<int32_t> samplerColorSpace;
};

// The recording device as the main device, the null device's capabilities with
// render-texture mip maps, the registry of surface owners, and a gamma project.
class RenderTextureFixture : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ResetState();
        SetManager(kApplicationSettingsSlot, &settings);
        SetMainGraphicsDevice(&device);
        SurfaceOwnerRegistry::Create();
        Texture::InitType();
    }
    void TearDown() override
    {
        // Undoes SetUp in reverse, so the registry goes while the device is still the main one.
        Texture::CleanupType();
        SurfaceOwnerRegistry::Destroy();
        SetMainGraphicsDevice(nullptr);
        SetManager(kApplicationSettingsSlot, nullptr);
        ResetState();
    }
    // Between the cases of a table: the capabilities and the device's records
    // as they start.
    void ResetState()
    {
        // The capabilities are one global object, so it is destroyed and built again in place: its
        // address stays valid, and it starts from its defaults before the null device's values are
        // filled in.
        GraphicsCaps& caps = GetGraphicsCaps();
        caps.~GraphicsCaps();
        new (&caps) GraphicsCaps();
        FillNullDeviceCaps(GetGraphicsCaps());
        // These two come after the fill, which could otherwise overwrite them.
        GetGraphicsCaps().supportsRenderTextureMipMaps = true;
        GetGraphicsCaps().maxRenderTextureSize = 8192;
        settings.colorSpace = 0;
        device.ClearRecords();
        device.sizeLimit = 8192;
        device.failColor = device.failDepth = false;
        device.hasBound = false;
        device.bindings = 0;
        device.SetStereoMode(0);
        device.SetFrameStatsEnabled(false);
    }
    static GraphicsCaps& Caps() { return GetGraphicsCaps(); }
    // Gives each entry of the sample count table the same mask; ~0u sets every bit.
    void AllowSamples(uint32_t mask)
    {
        Caps().supportsMultisampling = true;
        for (uint32_t& counts : Caps().renderTextureSampleCounts)
            counts = mask;
    }

    ApplicationSettings settings;
    RecordingSurfaceDevice device;
};
