/*
 * Checks which render state calls the device makes for blend, stencil, raster and depth states, by
 * comparing the recorded text of the calls with the text expected. The usual path is to build a
 * handle from a description, call Mark, set the state and read what was recorded with Since, so
 * whatever runs before Mark is preparation and is not counted. The device remembers the values it
 * sent and leaves out repeats, and what it may send depends on capabilities shared through
 * GetGraphicsCaps. The fixture therefore sets the capabilities these tests vary and empties the
 * cache before a test starts.
 */
#include "D3D9DeviceFixture.h"

#include "gfx/d3d9/D3D9RenderStates.h"
#include "gfx/device/DeviceDrawRecords.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <string>
#include <vector>

namespace
{

// Both numbers are written in decimal, so the result must equal the recorded text character for
// character: State(D3DRS_ZFUNC, 4) gives "device.SetRenderState(23,4)".
std::string State(D3DRENDERSTATETYPE state, DWORD value)
{
    return "device.SetRenderState(" + std::to_string(state) + "," + std::to_string(value) + ")";
}

// The comma at the end is needed, because state numbers can begin with one another. Without it
// D3DRS_SRCBLEND, which is 19, would also match D3DRS_COLORWRITEENABLE1, which is 190.
std::string StatePrefix(D3DRENDERSTATETYPE state)
{
    return "device.SetRenderState(" + std::to_string(state) + ",";
}

// Direct3D 9 takes float states as a DWORD holding the float's bit pattern, not its converted
// value. Copying the bytes gives that pattern without breaking the aliasing rules.
DWORD Bits(float value)
{
    DWORD bits;
    std::memcpy(&bits, &value, sizeof(bits));
    return bits;
}

// Engine blend codes.
constexpr uint8_t kZero = 0, kOne = 1, kSourceAlpha = 5, kInverseSourceAlpha = 10;
constexpr uint8_t kAdd = 0, kMin = 3;

// Gives every target the same values and uses one pair of factors and one operation for both
// colour and alpha. Tests that need two handles with the same effect change one field of the
// result afterwards.
BlendStateDescription Blend(uint8_t source, uint8_t destination, uint8_t operation, uint8_t mask = 0x0f)
{
    BlendStateDescription description = {};
    for (BlendStateDescription::Target& target : description.targets)
        target = {source, destination, source, destination, operation, operation, mask, 0};
    return description;
}

class D3D9RenderStatesTest : public D3D9DeviceTest
{
protected:
    void SetUp() override
    {
        D3D9DeviceTest::SetUp();
        GraphicsCaps& caps = GetGraphicsCaps();
        // The optional blend features start switched off, so a test that expects their calls has
        // to switch them on itself.
        caps.supportsBlendSubtract = caps.supportsBlendMinMax = caps.supportsSeparateAlphaBlend = false;
        caps.direct3D9.deviceCaps.primitiveMiscCaps = 0;
        caps.direct3D9.deviceCaps.rasterCaps = D3DPRASTERCAPS_DEPTHBIAS | D3DPRASTERCAPS_SLOPESCALEDEPTHBIAS;
        // With an empty cache the first value set for a state counts as a change and is sent, even
        // if the device already held it.
        m_Device->ForgetCachedState();
    }
    // The two faces differ in each of their four values, so a swap of front and back shows up in
    // the recorded calls whichever value is looked at.
    const DeviceStencilState* Stencil()
    {
        StencilStateDescription description = {};
        description.enabled = 1;
        description.readMask = 0xf0;
        description.writeMask = 0x0f;
        // Front: equal, replace on pass, zero on fail, keep on depth fail;
        // back: always, increment, decrement, invert.
        description.front = {3, 2, 1, 0};
        description.back = {8, 6, 7, 5};
        return m_Device->CreateStencilState(description);
    }
};

TEST_F(D3D9RenderStatesTest, DescriptionsAreInternedByTheirBytes)
{
    // The two descriptions are built separately, so only their contents can make the handles
    // equal. The next line changes one factor and must get another handle.
    EXPECT_EQ(m_Device->CreateBlendState(Blend(kOne, kZero, kAdd)), m_Device->CreateBlendState(Blend(kOne, kZero, kAdd)));
    EXPECT_NE(m_Device->CreateBlendState(Blend(kOne, kZero, kAdd)), m_Device->CreateBlendState(Blend(kOne, kOne, kAdd)));
    const DepthStateDescription depth = {1, 4, {}};
    EXPECT_EQ(m_Device->CreateDepthState(depth), m_Device->CreateDepthState(depth));
    const RasterStateDescription raster = {2, 0, 0.0f};
    EXPECT_EQ(m_Device->CreateRasterState(raster), m_Device->CreateRasterState(raster));
}

TEST_F(D3D9RenderStatesTest, BlendingThatCountsAsOffSendsOnlyTheEnableOnce)
{
    BlendStateDescription second = Blend(kOne, kZero, kAdd);
    // This changes the bytes, and so the handle, but not the blending. The second SetBlendState
    // therefore cannot be skipped for having the same handle; the cached values have to stop the
    // repeated calls.
    second.targets[3].enabled = 1;
    Mark();
    m_Device->SetBlendState(m_Device->CreateBlendState(Blend(kOne, kZero, kAdd)));
    m_Device->SetBlendState(m_Device->CreateBlendState(second));
    const std::vector<std::string> calls = Since();
    // One times the source plus zero times the destination is the source itself, so blending is
    // switched off and the factors and operation need not be sent.
    EXPECT_EQ(Matching(calls, StatePrefix(D3DRS_ALPHABLENDENABLE)), (std::vector<std::string>{State(D3DRS_ALPHABLENDENABLE, 0)}));
    EXPECT_TRUE(Matching(calls, StatePrefix(D3DRS_SRCBLEND)).empty());
    EXPECT_TRUE(Matching(calls, StatePrefix(D3DRS_BLENDOP)).empty());
    // The colour mask of the back buffer, once.
    EXPECT_EQ(Matching(calls, StatePrefix(D3DRS_COLORWRITEENABLE)), (std::vector<std::string>{State(D3DRS_COLORWRITEENABLE, 15)}));
}

TEST_F(D3D9RenderStatesTest, OperationsTheHardwareLacksAreNeitherSentNorCachedAndAreRetried)
{
    Mark();
    m_Device->SetBlendState(m_Device->CreateBlendState(Blend(kSourceAlpha, kInverseSourceAlpha, kMin)));
    // Another source factor gives another handle. The missing operation is skipped a second time,
    // while the enable, already cached as 1, is not repeated.
    m_Device->SetBlendState(m_Device->CreateBlendState(Blend(kOne, kInverseSourceAlpha, kMin)));
    std::vector<std::string> calls = Since();
    EXPECT_TRUE(Matching(calls, StatePrefix(D3DRS_BLENDOP)).empty());
    EXPECT_TRUE(Matching(calls, StatePrefix(D3DRS_SEPARATEALPHABLENDENABLE)).empty()) << "no separate alpha";
    EXPECT_TRUE(Contains(calls, State(D3DRS_SRCBLEND, 5)));
    // The engine's code 10 is sent as 6, D3DBLEND_INVSRCALPHA. Code 5 on the line above has the
    // same number on both sides, so only this line shows that the codes are translated.
    EXPECT_TRUE(Contains(calls, State(D3DRS_DESTBLEND, 6)));
    EXPECT_EQ(Matching(calls, StatePrefix(D3DRS_ALPHABLENDENABLE)), (std::vector<std::string>{State(D3DRS_ALPHABLENDENABLE, 1)}));

    GraphicsCaps& caps = GetGraphicsCaps();
    caps.supportsBlendMinMax = caps.supportsSeparateAlphaBlend = true;
    Mark();
    // The first description again, now with the features present. Had the skipped operation been
    // put in the cache earlier, it would count as already sent and D3DRS_BLENDOP would be missing
    // here.
    m_Device->SetBlendState(m_Device->CreateBlendState(Blend(kSourceAlpha, kInverseSourceAlpha, kMin)));
    calls = Since();
    EXPECT_EQ(Matching(calls, StatePrefix(D3DRS_BLENDOP)), (std::vector<std::string>{State(D3DRS_BLENDOP, D3DBLENDOP_MIN)}));
    // Colour and alpha use the same factors and operation, so separate alpha is sent as off; the
    // alpha operation is still sent.
    EXPECT_EQ(Matching(calls, StatePrefix(D3DRS_SEPARATEALPHABLENDENABLE)),
              (std::vector<std::string>{State(D3DRS_SEPARATEALPHABLENDENABLE, 0)}));
    EXPECT_TRUE(Contains(calls, State(D3DRS_BLENDOPALPHA, D3DBLENDOP_MIN)));

    // Values equal to the cache under another handle send nothing.
    BlendStateDescription same = Blend(kSourceAlpha, kInverseSourceAlpha, kMin);
    same.targets[5].enabled = 1;
    Mark();
    m_Device->SetBlendState(m_Device->CreateBlendState(same));
    EXPECT_TRUE(Since().empty());
}

TEST_F(D3D9RenderStatesTest, TheWriteMaskIsZeroWithoutColourAndRepeatedForIndependentMasks)
{
    // With this capability the mask goes to four render states, one for each render target,
    // instead of one.
    GetGraphicsCaps().direct3D9.deviceCaps.primitiveMiscCaps = D3DPMISCCAPS_INDEPENDENTWRITEMASKS;
    D3D9RenderSurface* depthOnly = Colour(0, 8, 4, kTexDim2D, 0, kD3D9SurfaceNoColour);
    Mark();
    // Red and alpha in the engine's order become red and alpha in Direct3D's.
    m_Device->SetBlendState(m_Device->CreateBlendState(Blend(kOne, kZero, kAdd, 0x9)));
    m_Device->SetRenderTargets(depthOnly, nullptr);
    // The same blend state as before the target change. The mask sent depends on the bound colour
    // target, so an unchanged handle must not end the call early: the four masks go from 9 to 0.
    m_Device->SetBlendState(m_Device->CreateBlendState(Blend(kOne, kZero, kAdd, 0x9)));
    const std::vector<std::string> calls = Since();
    const std::vector<std::string> expected = {
        State(D3DRS_COLORWRITEENABLE, 9),  State(D3DRS_COLORWRITEENABLE1, 9), State(D3DRS_COLORWRITEENABLE2, 9),
        State(D3DRS_COLORWRITEENABLE3, 9), State(D3DRS_COLORWRITEENABLE, 0),  State(D3DRS_COLORWRITEENABLE1, 0),
        State(D3DRS_COLORWRITEENABLE2, 0), State(D3DRS_COLORWRITEENABLE3, 0)};
    // Collected in one list over the four states, so the order between them is checked too.
    // Matching takes a single prefix and would lose that order.
    std::vector<std::string> masks;
    for (const std::string& call : calls)
        for (D3DRENDERSTATETYPE state : {D3DRS_COLORWRITEENABLE, D3DRS_COLORWRITEENABLE1, D3DRS_COLORWRITEENABLE2,
                                          D3DRS_COLORWRITEENABLE3})
            if (call.rfind(StatePrefix(state), 0) == 0)
                masks.push_back(call);
    EXPECT_EQ(masks, expected);
}

TEST_F(D3D9RenderStatesTest, StencilFacesSwapWithAnOddNumberOfFlipFlags)
{
    struct Flips
    {
        bool mirrored, invertCulling, invertProjection;
        // True when an odd number of the three flags is set. Mirrored together with inverted
        // culling cancel out and give false; all three together give true.
        bool frontIsCounterClockwise;
    };
    const Flips cases[] = {{false, false, false, false}, {true, false, false, true}, {false, true, false, true},
                           {false, false, true, true},   {true, true, false, false}, {true, true, true, true}};
    for (const Flips& c : cases)
    {
        m_Device->SetMirroredWinding(c.mirrored);
        m_Device->SetInvertCulling(c.invertCulling);
        m_Device->SetInvertProjectionMatrix(c.invertProjection);
        // Empties the cache so that all thirteen stencil calls are sent again. Otherwise values
        // left from the previous case would be missing from the list.
        m_Device->ForgetCachedState();
        Mark();
        m_Device->SetStencilState(Stencil(), 7);
        const std::vector<std::string> calls = Since();
        // Direct3D's numbers in the order function, fail, depth fail, pass, while the description
        // has pass second. The front's {3, 2, 1, 0} thus becomes equal 3, zero 2, keep 1, replace
        // 3.
        const std::vector<std::string> front = {"3)", "2)", "1)", "3)"};
        // The back's {8, 6, 7, 5} becomes always 8, decrement 8, invert 6, increment 7 in the same
        // way.
        const std::vector<std::string> back = {"8)", "8)", "6)", "7)"};
        // The plain stencil states act on clockwise triangles and the CCW ones on
        // counter-clockwise triangles, so a flip exchanges the two sets of values and leaves masks
        // and reference alone.
        const std::vector<std::string>& clockwise = c.frontIsCounterClockwise ? back : front;
        const std::vector<std::string>& counter = c.frontIsCounterClockwise ? front : back;
        const std::vector<std::string> expected = {
            State(D3DRS_STENCILENABLE, 1),     State(D3DRS_TWOSIDEDSTENCILMODE, 1),
            State(D3DRS_STENCILMASK, 0xf0),    State(D3DRS_STENCILWRITEMASK, 0x0f),
            State(D3DRS_STENCILREF, 7),        StatePrefix(D3DRS_STENCILFUNC) + clockwise[0],
            StatePrefix(D3DRS_STENCILFAIL) + clockwise[1],     StatePrefix(D3DRS_STENCILZFAIL) + clockwise[2],
            StatePrefix(D3DRS_STENCILPASS) + clockwise[3],     StatePrefix(D3DRS_CCW_STENCILFUNC) + counter[0],
            StatePrefix(D3DRS_CCW_STENCILFAIL) + counter[1],   StatePrefix(D3DRS_CCW_STENCILZFAIL) + counter[2],
            StatePrefix(D3DRS_CCW_STENCILPASS) + counter[3]};
        EXPECT_EQ(calls, expected) << c.mirrored << c.invertCulling << c.invertProjection;
        // The same state and reference again send nothing.
        Mark();
        m_Device->SetStencilState(Stencil(), 7);
        EXPECT_TRUE(Since().empty());
    }
    m_Device->SetMirroredWinding(false);
    m_Device->SetInvertCulling(false);
    m_Device->SetInvertProjectionMatrix(false);
}

TEST_F(D3D9RenderStatesTest, CullIndexZeroNeverCullsAndTheForcedModeWins)
{
    const DeviceRasterState* off = m_Device->CreateRasterState({0, 0, 0.0f});
    const DeviceRasterState* front = m_Device->CreateRasterState({1, 0, 0.0f});
    const DeviceRasterState* back = m_Device->CreateRasterState({2, 0, 0.0f});
    const std::string cull = StatePrefix(D3DRS_CULLMODE);
    Mark();
    m_Device->SetRasterState(back);
    m_Device->SetRasterState(front);
    m_Device->SetMirroredWinding(true);
    m_Device->SetRasterState(off);
    // Back sends 3, front sends 2, and mirroring turns the front state's 2 into 3 without a new
    // raster state. Index 0 then sends 1, D3DCULL_NONE, although mirroring is still on.
    EXPECT_EQ(Matching(Since(), cull), (std::vector<std::string>{cull + "3)", cull + "2)", cull + "3)", cull + "1)"}));

    // The forced mode is sent at once and beats every raster state.
    Mark();
    m_Device->SetCullMode(2);
    m_Device->SetRasterState(front);
    // A mode of -1 lifts the forced one. Mirroring is still on, so the front state gives 3 again;
    // the front state set while the mode was forced adds no call.
    m_Device->SetCullMode(-1);
    m_Device->SetRasterState(front);
    EXPECT_EQ(Matching(Since(), cull), (std::vector<std::string>{cull + "2)", cull + "3)"}));
    m_Device->SetMirroredWinding(false);
}

TEST_F(D3D9RenderStatesTest, DepthBiasAddsTheOffsetsAndIsSentOnlyWithTheCaps)
{
    // The second value is the constant bias and the third the slope bias. With the offsets below
    // they become 4 + 2 = 6, which is then scaled, and 1.5 + 0.5 = 2, which is not.
    const DeviceRasterState* biased = m_Device->CreateRasterState({2, 4, 1.5f});
    Mark();
    m_Device->SetDepthBias(2.0f, 0.5f);
    m_Device->SetRasterState(biased);
    // The repeat must stay silent: each list below holds exactly one call. The values are compared
    // as bits, so there is no rounding tolerance.
    m_Device->SetRasterState(biased);
    EXPECT_EQ(Matching(Since(), StatePrefix(D3DRS_DEPTHBIAS)),
              (std::vector<std::string>{State(D3DRS_DEPTHBIAS, Bits(6.0f * kD3D9DepthBiasScale))}));
    EXPECT_EQ(Matching(Since(), StatePrefix(D3DRS_SLOPESCALEDEPTHBIAS)),
              (std::vector<std::string>{State(D3DRS_SLOPESCALEDEPTHBIAS, Bits(2.0f))}));

    // Not-a-number never matches the cache.
    const DeviceRasterState* nan = m_Device->CreateRasterState({2, 0, std::numeric_limits<float>::quiet_NaN()});
    // Removes the offsets before Mark, so that calls caused by this change are not counted.
    m_Device->SetDepthBias(0.0f, 0.0f);
    Mark();
    m_Device->SetRasterState(nan);
    m_Device->SetRasterState(nan);
    // Not-a-number is unequal even to itself, so comparing it with the cached value reports a
    // change both times and two calls go out.
    EXPECT_EQ(Matching(Since(), StatePrefix(D3DRS_SLOPESCALEDEPTHBIAS)).size(), 2u);

    GetGraphicsCaps().direct3D9.deviceCaps.rasterCaps = 0;
    Mark();
    // The biased state differs from the cached values in both biases, so it is the missing
    // capabilities, not the cache, that keep the calls away.
    m_Device->SetRasterState(biased);
    EXPECT_TRUE(Matching(Since(), StatePrefix(D3DRS_DEPTHBIAS)).empty());
    EXPECT_TRUE(Matching(Since(), StatePrefix(D3DRS_SLOPESCALEDEPTHBIAS)).empty());
}

TEST_F(D3D9RenderStatesTest, DepthStatesSendChangesAndWireframeAlwaysSendsTheFillMode)
{
    Mark();
    m_Device->SetDepthState(m_Device->CreateDepthState({1, 4, {}}));
    m_Device->SetDepthState(m_Device->CreateDepthState({0, 4, {}}));
    m_Device->SetDepthState(nullptr);
    m_Device->SetDepthState(m_Device->CreateDepthState({0, 0, {}}));
    // The first state sends function 4 (state 23) and then write 1 (state 14). The second changes
    // only the write flag, the null state sends nothing, and function 0 goes out as 8,
    // D3DCMP_ALWAYS, with the write flag unchanged at 0.
    EXPECT_EQ(Since(), (std::vector<std::string>{State(23, 4), State(14, 1), State(14, 0), State(23, 8)}));

    Mark();
    m_Device->SetWireframe(true);
    // The fill mode is not compared with an earlier value, so this repeat is recorded as a second
    // call.
    m_Device->SetWireframe(true);
    m_Device->SetWireframe(false);
    EXPECT_EQ(Since(), (std::vector<std::string>{State(D3DRS_FILLMODE, D3DFILL_WIREFRAME),
                                                 State(D3DRS_FILLMODE, D3DFILL_WIREFRAME),
                                                 State(D3DRS_FILLMODE, D3DFILL_SOLID)}));
    EXPECT_FALSE(m_Device->GetWireframe());
}

TEST_F(D3D9RenderStatesTest, AlphaToCoverageTakesEitherVendorPath)
{
    BlendStateDescription coverage = Blend(kOne, kZero, kAdd);
    coverage.alphaToMask = 1;
    const DeviceBlendState* on = m_Device->CreateBlendState(coverage);
    const DeviceBlendState* off = m_Device->CreateBlendState(Blend(kOne, kZero, kAdd));
    GraphicsCaps& caps = GetGraphicsCaps();
    const struct
    {
        D3D9CapsFlag path;
        std::vector<std::string> expected;
    } cases[] = {
        {kD3D9HasAlphaToCoverageATOC,
         {State(D3DRS_ALPHATESTENABLE, 1), State(D3DRS_ADAPTIVETESS_Y, kD3D9FormatATOC),
          State(D3DRS_ALPHATESTENABLE, 0), State(D3DRS_ADAPTIVETESS_Y, 0)}},
        {kD3D9HasAlphaToCoverageA2M,
         {State(D3DRS_POINTSIZE, kD3D9AlphaToMaskOn), State(D3DRS_POINTSIZE, kD3D9AlphaToMaskOff)}},
    };
    for (const auto& c : cases)
    {
        // Exactly one path is on in each pass, so a call belonging to the other path would be an
        // extra entry in the list.
        caps.direct3D9.flags[kD3D9HasAlphaToCoverageATOC] = c.path == kD3D9HasAlphaToCoverageATOC;
        caps.direct3D9.flags[kD3D9HasAlphaToCoverageA2M] = c.path == kD3D9HasAlphaToCoverageA2M;
        m_Device->ForgetCachedState();
        // Sent before Mark so that coverage starts from a cached off. What is recorded afterwards
        // is just the change to on and the change back.
        m_Device->SetBlendState(off);
        Mark();
        m_Device->SetBlendState(on);
        m_Device->SetBlendState(off);
        std::vector<std::string> coverageCalls;
        for (const std::string& call : Since())
            if (call.rfind(StatePrefix(D3DRS_ALPHATESTENABLE), 0) == 0 ||
                call.rfind(StatePrefix(D3DRS_ADAPTIVETESS_Y), 0) == 0 || call.rfind(StatePrefix(D3DRS_POINTSIZE), 0) == 0)
                coverageCalls.push_back(call);
        EXPECT_EQ(coverageCalls, c.expected) << c.path;
    }
}

} // namespace
