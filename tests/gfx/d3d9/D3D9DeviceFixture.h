/*
 * Gives device tests a small, known setting: a fake Direct3D 9 device, an 8 x 4 back buffer and
 * capabilities forced to fixed values. SetUp saves the process-wide capabilities, overwrites some
 * and acquires the back buffer; TearDown destroys what was made, checks that no surface or texture
 * is left and restores the saved values. Surfaces made through Colour and Depth are remembered for
 * that clean-up.
 */
#pragma once

#include "FakeD3D9Fixture.h"

#include "gfx/d3d9/D3D9Caps.h"
#include "gfx/d3d9/D3D9GraphicsDevice.h"
#include "gfx/device/GraphicsCaps.h"
#include "gfx/device/GraphicsDevice.h"
#include "images/TextureFormat.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

inline bool Contains(const std::vector<std::string>& calls, const std::string& call)
{
    return std::find(calls.begin(), calls.end(), call) != calls.end();
}

// Keeps order and duplicates, so a test can compare both sequence and number of calls. Searching
// backwards from position 0 can match only at the front, which makes rfind a starts-with test.
inline std::vector<std::string> Matching(const std::vector<std::string>& calls, const std::string& start)
{
    std::vector<std::string> found;
    for (const std::string& call : calls)
        if (call.rfind(start, 0) == 0)
            found.push_back(call);
    return found;
}

// A device over the fake runtime whose 8 x 4 back buffer (X8R8G8B8, D24S8
// depth) is acquired and bound; render-texture formats 0 and 11 are
// supported, no driver depth format is.
class D3D9DeviceTest : public FakeD3D9RuntimeTest
{
protected:
    void SetUp() override
    {
        FakeD3D9RuntimeTest::SetUp();
        // The device layer's id map, which start-up makes.
        CreateTextureIdMap();
        GraphicsCaps& caps = GetGraphicsCaps();
        std::memcpy(m_SavedFormats, caps.renderTextureFormatSupported, sizeof(m_SavedFormats));
        m_SavedArea = caps.direct3D9;
        m_SavedBlend[0] = caps.supportsBlendSubtract;
        m_SavedBlend[1] = caps.supportsBlendMinMax;
        m_SavedBlend[2] = caps.supportsSeparateAlphaBlend;
        m_SavedBlend[3] = caps.supportsAnisotropicFiltering;
        m_SavedBlend[4] = caps.supportsMipBias;
        m_SavedAnisotropy = caps.maxAnisotropy;
        std::memcpy(m_SavedTextureFormats, caps.textureFormatSupported, sizeof(m_SavedTextureFormats));
        std::fill(std::begin(caps.renderTextureFormatSupported), std::end(caps.renderTextureFormatSupported), false);
        caps.renderTextureFormatSupported[0] = caps.renderTextureFormatSupported[11] = true;
        std::fill(std::begin(caps.direct3D9.flags), std::end(caps.direct3D9.flags), false);
        AcquireWithSamples(0);
    }
    void TearDown() override
    {
        // The records go before the device that destroys them, and the device before the counts,
        // so that anything still alive below is a leak.
        for (RenderSurface*& record : m_Records)
            m_Device->DestroyRenderSurface(record);
        m_Device.reset();
        EXPECT_EQ(FakeD3D9LiveSurfaces(), 0);
        EXPECT_EQ(FakeD3D9LiveTextures(), 0);
        GraphicsCaps& caps = GetGraphicsCaps();
        std::memcpy(caps.renderTextureFormatSupported, m_SavedFormats, sizeof(m_SavedFormats));
        caps.direct3D9 = m_SavedArea;
        caps.supportsBlendSubtract = m_SavedBlend[0];
        caps.supportsBlendMinMax = m_SavedBlend[1];
        caps.supportsSeparateAlphaBlend = m_SavedBlend[2];
        caps.supportsAnisotropicFiltering = m_SavedBlend[3];
        caps.supportsMipBias = m_SavedBlend[4];
        caps.maxAnisotropy = m_SavedAnisotropy;
        std::memcpy(caps.textureFormatSupported, m_SavedTextureFormats, sizeof(m_SavedTextureFormats));
        DestroyTextureIdMap();
        FakeD3D9RuntimeTest::TearDown();
    }

    // A fresh device and back buffer with the sample count.
    void AcquireWithSamples(D3DMULTISAMPLE_TYPE samples)
    {
        // Empty on the call from SetUp, which uses the runtime the base class started. On a later
        // call the list must be cleared as well, or TearDown would destroy the same records twice.
        if (m_Device)
        {
            for (RenderSurface*& record : m_Records)
                m_Device->DestroyRenderSurface(record);
            m_Records.clear();
            m_Device.reset();
            ASSERT_TRUE(InitializeD3D9(D3DDEVTYPE_HAL));
        }
        D3D9Api& api = GetD3D9Api();
        api.device = FakeD3D9MakeDevice();
        api.presentParams = {};
        api.presentParams.backBufferWidth = 8;
        api.presentParams.backBufferHeight = 4;
        api.presentParams.backBufferFormat = D3DFMT_X8R8G8B8;
        api.presentParams.multiSampleType = samples;
        api.currentDepthFormat = D3DFMT_D24S8;
        // Must agree with the present parameters above in size, format and samples, because
        // acquiring takes this surface as the back buffer.
        FakeD3D9SetBackBuffer(8, 4, D3DFMT_X8R8G8B8, samples);
        m_Device = std::make_unique<D3D9GraphicsDevice>();
        // Set by hand, as no screen change has run; equal to the window's 8 x 4, so that no
        // intermediate target is called for.
        m_Device->GetBackBufferColor()->width = 8;
        m_Device->GetBackBufferColor()->height = 4;
        ASSERT_TRUE(AcquireD3D9BackBufferSurfaces(*m_Device));
    }

    D3D9RenderSurface* Colour(int32_t textureId, int32_t width, int32_t height, int32_t dimension, int32_t format,
                              uint32_t flags, int32_t samples = 1)
    {
        RenderSurface* record =
            m_Device->CreateRenderColorSurface(textureId, width, height, samples, 1, dimension, format, flags);
        if (record)
            m_Records.push_back(record);
        return static_cast<D3D9RenderSurface*>(record);
    }
    // The size is fixed at the back buffer's 8 x 4, so the surface can be bound together with it.
    D3D9RenderSurface* Depth(int32_t textureId, int32_t kind, uint32_t flags, int32_t samples = 1)
    {
        RenderSurface* record = m_Device->CreateRenderDepthSurface(textureId, 8, 4, samples, 2, kind, flags);
        if (record)
            m_Records.push_back(record);
        return static_cast<D3D9RenderSurface*>(record);
    }
    bool Bind(std::vector<RenderSurface*> colours, RenderSurface* depth, int32_t mip = 0, int32_t face = -1,
              bool force = false)
    {
        return m_Device->BindRenderTargets(int32_t(colours.size()), colours.data(), depth, mip, face, force);
    }
    void BindBackBuffer()
    {
        Bind({m_Device->GetCanonicalBackBufferColour()}, m_Device->GetCanonicalBackBufferDepth());
    }
    // Writes pixel (x, y) of the back buffer as B, G, R, A bytes.
    void PokeBackBuffer(int x, int y, uint8_t r, uint8_t g, uint8_t b, uint8_t a)
    {
        FakeD3D9SurfaceView view = FakeD3D9Surface(m_Device->GetBackBufferColor()->surface);
        // Rows lie pitch bytes apart and pixels four: with a pitch of 32, pixel (3, 2) starts at 2
        // * 32 + 3 * 4 = 76. x has to stay within 0 to 7 and y within 0 to 3.
        uint8_t* pixel = view.bytes->data() + size_t(y) * size_t(view.pitch) + size_t(x) * 4;
        pixel[0] = b;
        pixel[1] = g;
        pixel[2] = r;
        pixel[3] = a;
    }

    std::unique_ptr<D3D9GraphicsDevice> m_Device;
    // Holds only surfaces that were really made, never null from a refused creation. A record
    // destroyed elsewhere has to leave the list, or TearDown would destroy it again.
    std::vector<RenderSurface*> m_Records;
    // What the tests change of the process-wide capabilities.
    bool m_SavedFormats[kRenderTextureFormatCount] = {};
    GraphicsCaps::Direct3D9Area m_SavedArea = {};
    // Slots in order: subtract, min/max, separate alpha, anisotropic filtering, mip bias. SetUp
    // and TearDown must keep to it, as only the index ties a slot to its capability.
    bool m_SavedBlend[5] = {};
    int32_t m_SavedAnisotropy = 0;
    bool m_SavedTextureFormats[kTextureFormatCount] = {};
};

