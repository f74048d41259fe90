#pragma once

#include "D3D11FakeRuntimeFixture.h"

#include "core/memory/NewTagged.h"
#include "gfx/d3d11/D3D11GraphicsDevice.h"
#include "gfx/device/GraphicsCaps.h"
#include "gfx/shaders/ShaderPropertyName.h"

#include <string>
#include <vector>

// A device object on the fake runtime, made in SetUp and destroyed in
// TearDown, with the calls it sends from a mark on.
class D3D11DeviceTest : public D3D11FakeRuntimeTest
{
protected:
    void SetUp() override
    {
        D3D11FakeRuntimeTest::SetUp();
        if (!ShaderPropertyNamesExist())
            InitShaderPropertyNames();
        device = static_cast<D3D11GraphicsDevice*>(CreateD3D11GraphicsDevice());
        ASSERT_NE(device, nullptr);
        Mark();
    }
    void TearDown() override
    {
        if (device)
            DeleteTagged(device, kGraphicsDeviceCategory);
        device = nullptr;
        D3D11FakeRuntimeTest::TearDown();
    }

    void Mark() { m_Mark = FakeD3D11Calls().size(); }
    // The calls since the mark, leaving out releases; the mark moves on.
    std::vector<std::string> Sent()
    {
        std::vector<std::string> sent;
        const auto& calls = FakeD3D11Calls();
        for (size_t i = m_Mark; i < calls.size(); ++i)
            if (calls[i].find(".Release") == std::string::npos)
                sent.push_back(calls[i]);
        Mark();
        return sent;
    }

    // The calls since the mark that start with the prefix; the mark moves on.
    std::vector<std::string> SentStarting(const std::string& prefix)
    {
        std::vector<std::string> found;
        for (const std::string& call : Sent())
            if (call.rfind(prefix, 0) == 0)
                found.push_back(call);
        return found;
    }

    D3D11GraphicsDevice* device = nullptr;

private:
    size_t m_Mark = 0;
};
