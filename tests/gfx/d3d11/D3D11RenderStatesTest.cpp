/*
 * Checks how the graphics device turns engine descriptions of blend, depth, stencil and raster
 * state into D3D11 objects, and which calls reach the context. A test makes handles, sets them,
 * applies them and reads the resulting object's description back from the fake runtime. Blend
 * objects are made as soon as the handle is created, whereas rasterizer and depth-stencil objects
 * are made at the apply call from the current handles and device settings, then cached by key. A
 * setter that changes an input clears the applied state, so the readback helpers need an apply
 * call after the last setter. Each Sent() returns the calls since the previous Mark() or Sent(),
 * while CountCalls() keeps counting across them.
 */
#include "D3D11DeviceFixture.h"

#include "support/LogCapture.h"

#include <cstring>
#include <functional>

namespace
{

using Calls = std::vector<std::string>;

// Source factor 1 and destination factor 0 on every target replace the old colour, which the
// device expresses as blending turned off. The tests start from this and change single fields, so
// a difference in the result comes from that field.
BlendStateDescription OpaqueBlend()
{
    BlendStateDescription d = {};
    for (BlendStateDescription::Target& t : d.targets)
        t = {1, 0, 1, 0, 0, 0, 0xF, 0};
    return d;
}

class D3D11RenderStatesTest : public D3D11DeviceTest
{
protected:
    // A blend handle points at a D3D11BlendEntry, whose state can be looked up in the fake
    // runtime. version1 reports whether the object was made in the 11.1 form; it is cleared first
    // so that a failed lookup cannot leave the caller's previous answer in place.
    D3D11_BLEND_DESC1 BlendDesc(const BlendStateDescription& description, bool& version1)
    {
        const auto* entry = reinterpret_cast<const D3D11BlendEntry*>(device->CreateBlendState(description));
        D3D11_BLEND_DESC1 desc = {};
        version1 = false;
        EXPECT_TRUE(FakeD3D11GetBlendDesc(entry->state, desc, version1));
        return desc;
    }
    // Valid only right after ApplyRasterState, since a changed input resets the applied pointer to
    // null. A failed lookup is reported with EXPECT, because ASSERT cannot be used in a function
    // that returns a value, and the caller then gets a zeroed description.
    D3D11_RASTERIZER_DESC AppliedRaster()
    {
        D3D11_RASTERIZER_DESC desc = {};
        EXPECT_TRUE(FakeD3D11GetRasterizerDesc(device->GetAppliedRasterizerState(), desc));
        return desc;
    }
    D3D11_DEPTH_STENCIL_DESC AppliedDepthStencil()
    {
        D3D11_DEPTH_STENCIL_DESC desc = {};
        EXPECT_TRUE(FakeD3D11GetDepthStencilDesc(device->GetAppliedDepthStencilState(), desc));
        return desc;
    }
    // Sets the handle only; no runtime object is made until ApplyRasterState. Equal arguments give
    // the same handle, so repeating a call counts as no change.
    void SetRaster(int32_t cull, int32_t bias = 0, float slope = 0.0f)
    {
        device->SetRasterState(device->CreateRasterState(RasterStateDescription{cull, bias, slope}));
    }
};

TEST_F(D3D11RenderStatesTest, EqualDescriptionsShareOneStableHandle)
{
    const BlendStateDescription blend = OpaqueBlend();
    const DepthStateDescription depth = {1, 4, {}};
    const StencilStateDescription stencil = {1, 0xFF, 0xFF, 0, {8, 0, 0, 0}, {8, 0, 0, 0}};
    const RasterStateDescription raster = {2, 1, 0.5f};
    DeviceBlendState* b = device->CreateBlendState(blend);
    DeviceDepthState* d = device->CreateDepthState(depth);
    DeviceStencilState* s = device->CreateStencilState(stencil);
    DeviceRasterState* r = device->CreateRasterState(raster);
    // The handles taken above must survive many later insertions: a table that moved its entries
    // while growing would give other pointers below.
    for (int i = 0; i < 40; ++i)
    {
        BlendStateDescription otherBlend = blend;
        // The mask wraps after 16 rounds, but the second target's factor is different in each
        // round, so all 40 descriptions are distinct. Round 1 gives that factor its original value
        // 1, yet its mask is 1 instead of 15, so it does not match the first description either.
        // That makes 40 + 1 = 41 objects.
        otherBlend.targets[0].writeMask = uint8_t(i & 15);
        otherBlend.targets[1].sourceColor = uint8_t(i);
        device->CreateBlendState(otherBlend);
        // These repeat: round 13 gives 13 & 1 = 1 and 13 % 9 = 4, the very description made before
        // the loop, which must find the existing entry.
        device->CreateDepthState(DepthStateDescription{uint8_t(i & 1), uint8_t(i % 9), {}});
        device->CreateStencilState(
            StencilStateDescription{1, uint8_t(i), 0xFF, 0, {8, 0, 0, 0}, {8, 0, 0, 0}});
        device->CreateRasterState(RasterStateDescription{i % 3, i, 0.0f});
    }
    EXPECT_EQ(device->CreateBlendState(blend), b);
    EXPECT_EQ(device->CreateDepthState(depth), d);
    EXPECT_EQ(device->CreateStencilState(stencil), s);
    EXPECT_EQ(device->CreateRasterState(raster), r);
    // Raster and stencil handles point at records that begin with the description itself, byte for
    // byte, so the description can be read through the handle.
    EXPECT_EQ(std::memcmp(r, &raster, sizeof raster), 0);
    EXPECT_EQ(std::memcmp(s, &stencil, sizeof stencil), 0);
    EXPECT_EQ(CountCalls("device.CreateBlendState"), 41) << "one object per distinct description";
    EXPECT_EQ(CountCalls("device.CreateRasterizerState"), 0) << "made at draw time";
}

TEST_F(D3D11RenderStatesTest, BlendDescriptions)
{
    bool version1 = true;
    D3D11_BLEND_DESC1 desc = BlendDesc(OpaqueBlend(), version1);
    EXPECT_FALSE(version1);
    EXPECT_EQ(desc.renderTarget[0].blendEnable, 0);
    EXPECT_EQ(desc.renderTarget[0].renderTargetWriteMask, 15);

    // The engine's mask has its four bits in the opposite order to D3D11's. 0xA is 8 + 2, which
    // becomes 1 + 4 = 5. A full mask is 15 either way, so the opaque case above cannot reveal a
    // missing conversion.
    const struct
    {
        uint8_t engine;
        uint8_t d3d;
    } masks[] = {{8, 1}, {4, 2}, {2, 4}, {1, 8}, {0xA, 5}};
    for (const auto& m : masks)
    {
        BlendStateDescription d = OpaqueBlend();
        d.targets[0].writeMask = m.engine;
        EXPECT_EQ(BlendDesc(d, version1).renderTarget[0].renderTargetWriteMask, m.d3d) << int(m.engine);
    }

    BlendStateDescription alpha = OpaqueBlend();
    // The fields run source colour, destination colour, source alpha, destination alpha, then the
    // operations and the write mask. A destination factor other than 0 means the old colour is
    // needed, so blending is switched on.
    alpha.targets[0] = {5, 10, 1, 10, 0, 0, 0xF, 0};
    desc = BlendDesc(alpha, version1);
    EXPECT_EQ(desc.renderTarget[0].blendEnable, 1);
    EXPECT_EQ(desc.renderTarget[0].srcBlend, D3D11_BLEND_SRC_ALPHA);
    EXPECT_EQ(desc.renderTarget[0].destBlend, D3D11_BLEND_INV_SRC_ALPHA);
    EXPECT_EQ(desc.renderTarget[0].destBlendAlpha, D3D11_BLEND_INV_SRC_ALPHA);
    EXPECT_EQ(desc.renderTarget[0].blendOp, D3D11_BLEND_OP_ADD);

    // Colour operation 5 is a logic operation: with separate blending asked
    // for, the ordinary form; otherwise the 11.1 form when the caps allow.
    ASSERT_TRUE(GetGraphicsCaps().supportsLogicBlendOps);
    BlendStateDescription logic = OpaqueBlend();
    logic.targets[0].colorOperation = 5;
    logic.separateTargets = 1;
    BlendDesc(logic, version1);
    EXPECT_FALSE(version1);
    logic.separateTargets = 0;
    desc = BlendDesc(logic, version1);
    EXPECT_TRUE(version1);
    EXPECT_EQ(desc.renderTarget[0].logicOpEnable, 1);
    // D3D11 does not accept blending and a logic operation enabled together on a target, so the
    // logic form has to leave blending off.
    EXPECT_EQ(desc.renderTarget[0].blendEnable, 0);
    // Zero is D3D11_LOGIC_OP_CLEAR, a real operation, so this value means something only together
    // with the enable flag checked above.
    EXPECT_EQ(desc.renderTarget[0].logicOp, 0u);
    GetGraphicsCaps().supportsLogicBlendOps = false;
    // A different operation is needed here: the description with operation 5 already has its 11.1
    // object, and asking for it again would return that one whatever the caps now say.
    logic.targets[0].colorOperation = 6;
    BlendDesc(logic, version1);
    EXPECT_FALSE(version1);

    BlendStateDescription coverage = OpaqueBlend();
    coverage.alphaToMask = 1;
    EXPECT_EQ(BlendDesc(coverage, version1).alphaToCoverageEnable, 1);

    // The opaque object was made at the start of this test, so asking for it again adds no create
    // call. Setting the same handle twice sends one context call.
    Mark();
    DeviceBlendState* handle = device->CreateBlendState(OpaqueBlend());
    device->SetBlendState(handle);
    device->SetBlendState(handle);
    const std::string name = FakeD3D11ObjectName(reinterpret_cast<const D3D11BlendEntry*>(handle)->state);
    EXPECT_EQ(Sent(), (Calls{"context.OMSetBlendState(" + name + ",null,ffffffff)"}));
}

TEST_F(D3D11RenderStatesTest, LogicOperationsNeedTheNewerDeviceAndCoverageLevel10)
{
    // The fixture's device goes before the fake runtime is reset, and the script and arguments are
    // in place before the new device is made, because they determine what it gets. The result is
    // stored in the fixture's own pointer so that BlendDesc uses the new device.
    DeleteTagged(device, kGraphicsDeviceCategory);
    FakeD3D11Reset();
    FakeD3D11GetScript().hasDevice1 = false;
    FakeD3D11GetScript().hasDevice2 = false;
    FakeD3D11GetScript().maxLevel = D3D_FEATURE_LEVEL_9_3;
    SetArguments({"-force-feature-level-9-3"});
    device = static_cast<D3D11GraphicsDevice*>(CreateD3D11GraphicsDevice());
    ASSERT_NE(device, nullptr);
    // Switched on by hand so that the caps allow the 11.1 form and only the absent newer device
    // interface can rule it out.
    GetGraphicsCaps().supportsLogicBlendOps = true;
    BlendStateDescription logic = OpaqueBlend();
    logic.targets[0].colorOperation = 7;
    logic.alphaToMask = 1;
    bool version1 = true;
    const D3D11_BLEND_DESC1 desc = BlendDesc(logic, version1);
    EXPECT_FALSE(version1);
    EXPECT_EQ(desc.alphaToCoverageEnable, 0);
}

TEST_F(D3D11RenderStatesTest, DepthStencilStatesAreMadeAtTheDrawFromTheCurrentHandles)
{
    GetGraphicsCaps().usesReversedDepth = true;
    // Each face lists comparison, pass, fail and depth-fail. Operations are one lower than
    // D3D11's: 2 becomes REPLACE (3), 1 becomes ZERO (2) and 0 becomes KEEP (1). Comparisons keep
    // their numbers, 3 being EQUAL and 5 GREATER; reversed depth changes the depth comparison but
    // not these.
    StencilStateDescription stencil = {1, 0x0F, 0xF0, 0, {3, 2, 1, 0}, {5, 6, 7, 4}};
    device->SetDepthState(device->CreateDepthState(DepthStateDescription{1, 4, {}}));
    device->SetStencilState(device->CreateStencilState(stencil), 0);
    EXPECT_EQ(CountCalls("device.CreateDepthStencilState"), 0);
    Mark();
    device->ApplyDepthStencilState();
    D3D11_DEPTH_STENCIL_DESC desc = AppliedDepthStencil();
    const std::string first = FakeD3D11ObjectName(device->GetAppliedDepthStencilState());
    EXPECT_EQ(Sent(),
              (Calls{"device.CreateDepthStencilState", "context.OMSetDepthStencilState(" + first + ",0)"}));
    EXPECT_EQ(desc.depthEnable, 1);
    EXPECT_EQ(desc.depthWriteMask, D3D11_DEPTH_WRITE_MASK_ALL);
    EXPECT_EQ(desc.depthFunc, D3D11_COMPARISON_GREATER_EQUAL) << "4 becomes 7 under reversed depth";
    EXPECT_EQ(desc.stencilReadMask, 0x0F);
    EXPECT_EQ(desc.stencilWriteMask, 0xF0);
    EXPECT_EQ(desc.frontFace.stencilFunc, D3D11_COMPARISON_EQUAL);
    EXPECT_EQ(desc.frontFace.stencilPassOp, D3D11_STENCIL_OP_REPLACE);
    EXPECT_EQ(desc.frontFace.stencilFailOp, D3D11_STENCIL_OP_ZERO);
    EXPECT_EQ(desc.frontFace.stencilDepthFailOp, D3D11_STENCIL_OP_KEEP);
    EXPECT_EQ(desc.backFace.stencilFunc, D3D11_COMPARISON_GREATER);
    // With nothing changed since the last apply, no call is sent.
    device->ApplyDepthStencilState();
    EXPECT_TRUE(Sent().empty());

    // Only the reference changes: the same object again with it.
    device->SetStencilState(device->CreateStencilState(stencil), 5);
    device->ApplyDepthStencilState();
    EXPECT_EQ(Sent(), (Calls{"context.OMSetDepthStencilState(" + first + ",5)"}));
    // The reference given alone does the same, and the state stays bound.
    device->SetStencilReference(9);
    device->ApplyDepthStencilState();
    EXPECT_EQ(Sent(), (Calls{"context.OMSetDepthStencilState(" + first + ",9)"}));
    device->SetStencilReference(9);
    device->ApplyDepthStencilState();
    EXPECT_TRUE(Sent().empty());
    device->SetStencilReference(5);
    device->ApplyDepthStencilState();
    Sent();

    // Culling inverted against the winding exchanges the faces, in a key of its own.
    device->ApplyInvertCulling(true);
    device->ApplyDepthStencilState();
    desc = AppliedDepthStencil();
    EXPECT_EQ(desc.frontFace.stencilFunc, D3D11_COMPARISON_GREATER);
    EXPECT_EQ(desc.backFace.stencilFunc, D3D11_COMPARISON_EQUAL);
    // Undoing the inversion leads back to the first key, so the first object is bound again. Only
    // two objects have been made by then: the plain one and the one with exchanged faces.
    device->ApplyInvertCulling(false);
    device->ApplyDepthStencilState();
    EXPECT_EQ(FakeD3D11ObjectName(device->GetAppliedDepthStencilState()), first);
    EXPECT_EQ(CountCalls("device.CreateDepthStencilState"), 2);

    device->SetDepthState(device->CreateDepthState(DepthStateDescription{0, 2, {}}));
    device->ApplyDepthStencilState();
    desc = AppliedDepthStencil();
    EXPECT_EQ(desc.depthFunc, D3D11_COMPARISON_GREATER) << "2 becomes 5";
    EXPECT_EQ(desc.depthWriteMask, D3D11_DEPTH_WRITE_MASK_ZERO);

    // A failed creation is cached as null and set like any other state.
    FakeD3D11GetScript().failingCalls.insert("CreateDepthStencilState");
    device->SetStencilState(nullptr, 5);
    Sent();
    device->ApplyDepthStencilState();
    EXPECT_EQ(Sent(), (Calls{"device.CreateDepthStencilState", "context.OMSetDepthStencilState(null,5)"}));
    // Leaves the failed key and comes back to it, so that the last apply has to look it up again.
    // The combination used in between was made before the script was told to fail, so it does not
    // depend on a new creation.
    device->SetStencilState(device->CreateStencilState(stencil), 5);
    device->ApplyDepthStencilState();
    device->SetStencilState(nullptr, 5);
    Sent();
    device->ApplyDepthStencilState();
    EXPECT_EQ(Sent(), (Calls{"context.OMSetDepthStencilState(null,5)"})) << "not made again";
}

TEST_F(D3D11RenderStatesTest, RasterizerStatesFollowCullingBiasAndFillInputs)
{
    GetGraphicsCaps().usesReversedDepth = false;
    device->ApplyRasterState();
    EXPECT_EQ(device->GetAppliedRasterizerState(), nullptr) << "nothing without a raster handle";

    // Raster modes 0, 1 and 2 mean no culling, front and back. Inverted culling exchanges front
    // and back, so 2 gives FRONT; mirrored winding exchanges them once more, so both together give
    // BACK again.
    SetRaster(2);
    device->ApplyInvertCulling(true);
    device->ApplyRasterState();
    D3D11_RASTERIZER_DESC desc = AppliedRaster();
    EXPECT_EQ(desc.cullMode, D3D11_CULL_FRONT);
    EXPECT_EQ(desc.fillMode, D3D11_FILL_SOLID);
    EXPECT_EQ(desc.depthClipEnable, 1);
    EXPECT_EQ(desc.multisampleEnable, 1);
    EXPECT_EQ(desc.antialiasedLineEnable, 0);
    EXPECT_EQ(desc.frontCounterClockwise, 0);
    device->SetMirroredWinding(true);
    device->ApplyRasterState();
    EXPECT_EQ(AppliedRaster().cullMode, D3D11_CULL_BACK) << "flipped twice";
    device->SetCullMode(0);
    device->ApplyRasterState();
    EXPECT_EQ(AppliedRaster().cullMode, D3D11_CULL_NONE) << "forced";
    // -1 lifts the forced mode, so the raster handle decides again; the FRONT result for mode 1
    // below relies on it.
    device->SetCullMode(-1);
    device->SetMirroredWinding(false);
    device->ApplyInvertCulling(false);

    // The handle's own bias and the device's extra bias are added before conversion: 3 + 1.7 =
    // 4.7, cut to 4, and 0.25 + 0.5 = 0.75 for the slope. Reversed depth gives -4, not -5, so the
    // cut is towards zero there too.
    SetRaster(1, 3, 0.25f);
    device->SetDepthBias(1.7f, 0.5f);
    device->ApplyRasterState();
    desc = AppliedRaster();
    EXPECT_EQ(desc.cullMode, D3D11_CULL_FRONT);
    EXPECT_EQ(desc.depthBias, 4) << "3 + 1.7 truncated";
    EXPECT_FLOAT_EQ(desc.slopeScaledDepthBias, 0.75f);
    GetGraphicsCaps().usesReversedDepth = true;
    // Repeated with the same values because writing the caps field does not clear the applied
    // state, whereas this setter clears it even without a change.
    device->SetDepthBias(1.7f, 0.5f);
    device->ApplyRasterState();
    desc = AppliedRaster();
    EXPECT_EQ(desc.depthBias, -4);
    EXPECT_FLOAT_EQ(desc.slopeScaledDepthBias, 0.75f * kD3D11ReversedSlopeFactor);
    GetGraphicsCaps().usesReversedDepth = false;
    device->SetDepthBias(0.0f, 0.0f);

    device->SetWireframe(true);
    EXPECT_TRUE(device->GetWireframe());
    device->ApplyRasterState();
    EXPECT_EQ(AppliedRaster().fillMode, D3D11_FILL_WIREFRAME);
    device->SetWireframe(false);
    // This input goes into the winding flag, unlike inverted culling above, which changed the cull
    // mode and left the flag at 0.
    device->SetInvertProjectionMatrix(true);
    device->ApplyRasterState();
    EXPECT_EQ(AppliedRaster().frontCounterClockwise, 1);
    device->SetInvertProjectionMatrix(false);

    // Makes the plain state before the count is taken. The wireframe one exists from the check
    // above, so switching wireframe on and off must find both in the cache.
    device->ApplyRasterState();
    const int before = CountCalls("device.CreateRasterizerState");
    device->SetWireframe(true);
    device->ApplyRasterState();
    device->SetWireframe(false);
    device->ApplyRasterState();
    EXPECT_EQ(CountCalls("device.CreateRasterizerState"), before) << "cached by key";
}

// Unlike a failed depth-stencil state, which is bound as null, a failed rasterizer state sends no
// set call at all.
TEST_F(D3D11RenderStatesTest, AnUnknownCullModeIsCachedAsNullAndNeverSet)
{
    SetRaster(2);
    device->ApplyRasterState();
    ID3D11RasterizerState* last = device->GetAppliedRasterizerState();
    ASSERT_NE(last, nullptr);
    LogCapture log;
    SetRaster(3);
    Mark();
    device->ApplyRasterState();
    EXPECT_EQ(LogCapture::Records().size(), 1u);
    EXPECT_EQ(Sent(), (Calls{"device.CreateRasterizerState"})) << "refused by the runtime, nothing set";
    // Switching on and off clears the applied state but ends on the same key, so the apply has to
    // search again. It must find the cached null: no second creation and no second log record.
    device->SetWireframe(true);
    device->SetWireframe(false);
    device->ApplyRasterState();
    EXPECT_TRUE(Sent().empty()) << "not made again";
    EXPECT_EQ(LogCapture::Records().size(), 1u);
}

// Which applied states each setter forgets: rasterizer R, depth-stencil D.
TEST_F(D3D11RenderStatesTest, SettersForgetTheStatesTheyAffectOnlyOnAChange)
{
    // Both handles are needed before the loop. Without a raster handle nothing is applied, and a
    // null applied state is the sign by which the loop recognises that a setter forgot it.
    device->SetDepthState(device->CreateDepthState(DepthStateDescription{1, 4, {}}));
    SetRaster(2);
    const DeviceRasterState* otherRaster = device->CreateRasterState(RasterStateDescription{1, 0, 0.0f});
    const DeviceDepthState* otherDepth = device->CreateDepthState(DepthStateDescription{0, 4, {}});
    const DeviceStencilState* stencil =
        device->CreateStencilState(StencilStateDescription{1, 1, 1, 0, {8, 0, 0, 0}, {8, 0, 0, 0}});
    struct Case
    {
        const char* name;
        std::function<void(D3D11GraphicsDevice&)> change;
        bool raster;
        bool depthStencil;
        // Marks a setter that clears the state even when given the value it already has.
        bool always;
    };
    // The changes are not undone between cases, so each entry must differ from what the earlier
    // ones left behind, or its first round would see no change.
    const Case cases[] = {
        {"extra bias", [](D3D11GraphicsDevice& d) { d.SetDepthBias(1.0f, 1.0f); }, true, false, true},
        {"invert culling", [](D3D11GraphicsDevice& d) { d.ApplyInvertCulling(true); }, true, true, false},
        {"winding", [](D3D11GraphicsDevice& d) { d.SetMirroredWinding(true); }, true, true, false},
        {"forced cull", [](D3D11GraphicsDevice& d) { d.SetCullMode(1); }, true, false, false},
        {"wireframe", [](D3D11GraphicsDevice& d) { d.SetWireframe(true); }, true, false, false},
        {"raster handle", [&](D3D11GraphicsDevice& d) { d.SetRasterState(otherRaster); }, true, false, false},
        {"depth handle", [&](D3D11GraphicsDevice& d) { d.SetDepthState(otherDepth); }, false, true, false},
        {"stencil handle", [&](D3D11GraphicsDevice& d) { d.SetStencilState(stencil, 0); }, false, true,
         false},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        for (int round = 0; round < 2; ++round)
        {
            device->ApplyRasterState();
            device->ApplyDepthStencilState();
            ASSERT_NE(device->GetAppliedRasterizerState(), nullptr);
            ASSERT_NE(device->GetAppliedDepthStencilState(), nullptr);
            c.change(*device);
            // The first round brings a new value and the second repeats it. Inverted culling
            // therefore clears both states in round 0 and neither in round 1, while the extra bias
            // clears the rasterizer state in both.
            const bool changed = round == 0 || c.always;
            EXPECT_EQ(device->GetAppliedRasterizerState() == nullptr, c.raster && changed) << round;
            EXPECT_EQ(device->GetAppliedDepthStencilState() == nullptr, c.depthStencil && changed) << round;
        }
    }
    device->ApplyRasterState();
    device->DisableScissor();
    EXPECT_NE(device->GetAppliedRasterizerState(), nullptr) << "already off";
}

} // namespace
