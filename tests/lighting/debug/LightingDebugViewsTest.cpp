/*
 * Checks the preview geometry, the pass values, the immediate-mode drawing and the chart
 * scale-offsets of the lighting debug views without an OpenGL device. The geometry and pass-value
 * tests call pure functions and compare numbers. The drawing tests make a recording device the
 * main device, call a draw function, and compare the names and argument texts of the calls it
 * logged, so the log has to be cleared between setup and the call under test. The chart tests put
 * a settings object in its manager slot and add records to its map, which the scale-offset queries
 * then consult.
 */
#include "../integration/LightingSceneFixture.h"

#include "lighting/debug/LightingDebugViews.h"
#include "lighting/integration/LightingContentHashes.h"
#include "lighting/integration/LightingSceneQueries.h"
#include "support/RecordingGraphicsDevice.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <string>
#include <vector>

namespace
{
// Turns a rectangle into text such as "5,5 147x295", so that a failed comparison prints all four
// numbers at once.
std::string Text(const RectInt& r)
{
    return std::to_string(r.x) + "," + std::to_string(r.y) + " " + std::to_string(r.width) + "x" +
           std::to_string(r.height);
}

// Recomputes the expected rectangles for each case and compares them as text. Scales of zero,
// below zero and NaN all mean the texture's own size. The 1 x 1000 texture is the narrow extreme:
// its height is held under 600, so the width int(h / 1000) comes out as 0 and the call still
// succeeds, with an outer rectangle 2 wide.
TEST(PreviewRectsTest, ThePreviewKeepsTheTexturesAspectWithinItsShareOfTheScreen)
{
    // Distance from the screen's edge to the picture. The outer rectangle starts at kPreviewBorder
    // and the inner one kPreviewMargin further in.
    constexpr int32_t g = kPreviewBorder + kPreviewMargin;
    const float nan = std::numeric_limits<float>::quiet_NaN();
    struct Case
    {
        RectInt screen;
        float scale;
        int32_t textureWidth, textureHeight;
    };
    const Case cases[] = {
        {{0, 0, 800, 600}, 0.0f, 64, 128}, {{30, 0, 800, 600}, -1.0f, 64, 128},
        {{0, 0, 800, 600}, nan, 200, 50},  {{0, 0, 800, 600}, 0.5f, 64, 128},
        {{0, 0, 800, 600}, 0.5f, 128, 32}, {{10, 0, 1920, 1080}, 0.25f, 64, 64},
        {{0, 0, 800, 600}, 1.0f, 1, 1000},
    };
    for (const Case& c : cases)
    {
        PreviewRects rects;
        ASSERT_TRUE(ComputePreviewRects(c.screen, kPreviewMargin, c.scale, kPreviewBorder, c.textureWidth,
                                        c.textureHeight, rects));
        int32_t w = c.textureWidth, h = c.textureHeight;
        // NaN fails this comparison as zero and negative scales do, which leaves the texture's own
        // size as the expected one.
        if (c.scale > 0.0f)
        {
            const int32_t hMax = int32_t((c.screen.height - 2 * g + kLightingQuantBias) * c.scale);
            const int32_t w0 = int32_t((c.screen.width - 2 * g + kLightingQuantBias) * c.scale);
            const double aspect = double(c.textureHeight) / c.textureWidth;
            // The width is derived from the truncated height, not from w0, so rounding keeps the
            // aspect. For 128 x 32 at half of 800 x 600, w0 is 395, h is int(98.75) = 98 and w is
            // 98 / 0.25 = 392.
            h = std::min(int32_t(w0 * aspect), hMax);
            w = int32_t(h / aspect);
        }
        EXPECT_EQ(Text(rects.inner), Text({c.screen.x + g, g, w, h})) << c.scale << " " << c.textureWidth;
        EXPECT_EQ(Text(rects.outer), Text({c.screen.x + kPreviewBorder, kPreviewBorder, w + 2, h + 2}));
    }

    // Worked out by hand: a tall texture is bounded by the height, a wide one by the width.
    PreviewRects tall, wide;
    // With margin 1 and border 4 each side loses 5 pixels, which leaves 790 x 590, halved to 395 x
    // 295. The tall texture would need a height of 790, so 295 bounds it and the width is
    // int(147.5) = 147.
    ComputePreviewRects({0, 0, 800, 600}, 1, 0.5f, 4, 64, 128, tall);
    ComputePreviewRects({0, 0, 800, 600}, 1, 0.5f, 4, 128, 32, wide);
    EXPECT_EQ(Text(tall.inner), "5,5 147x295");
    EXPECT_EQ(Text(wide.inner), "5,5 392x98");
}

// A texture side of zero or less answers false, even at scale 0 where no division by the scale is
// involved. A size too large for int32_t has to be clamped before the conversion, because
// converting an out-of-range float to an integer is undefined in C++.
TEST(PreviewRectsTest, ATextureWithoutAreaOrAHugeScaleConvertsSoundly)
{
    PreviewRects rects;
    EXPECT_FALSE(ComputePreviewRects({0, 0, 800, 600}, 1, 0.5f, 4, 0, 64, rects));
    EXPECT_FALSE(ComputePreviewRects({0, 0, 800, 600}, 1, 0.0f, 4, 64, 0, rects));
    EXPECT_FALSE(ComputePreviewRects({0, 0, 800, 600}, 1, 0.5f, 4, -3, 64, rects));
    ASSERT_TRUE(ComputePreviewRects({0, 0, 800, 600}, 1, 1.0e30f, 4, 64, 64, rects));
    EXPECT_EQ(rects.inner.height, std::numeric_limits<int32_t>::max());
    // The frame around a clamped size is clamped too (it overflowed).
    EXPECT_EQ(rects.outer.height, std::numeric_limits<int32_t>::max());
    EXPECT_GT(rects.inner.width, 0);
    const float inf = std::numeric_limits<float>::infinity();
    // Infinity passes a "greater than zero" test, so it takes the scaled path and has to end in a
    // usable width as well.
    ASSERT_TRUE(ComputePreviewRects({0, 0, 800, 600}, 1, inf, 4, 64, 32, rects));
    EXPECT_GT(rects.inner.width, 0);
}

// Walks kinds 0 to 7 in both colour spaces. Decode is on for kinds 5 and 6, the HDR exposure goes
// to kinds 3 and 5, and the directional one to kind 2. Gamma is on for kinds 2 and 3 and just in
// colour space 0.
TEST(PreviewPassValuesTest, DecodeExposureAndGammaFollowTheTextureKindAndColourSpace)
{
    for (int32_t colorSpace : {0, 1})
        for (int32_t kind = 0; kind < 8; ++kind)
        {
            const PreviewPassValues values = ComputePreviewPassValues(kind, colorSpace);
            const float e = kind == 3 || kind == 5 ? kPreviewExposureHdr
                            : kind == 2            ? kPreviewExposureDirectional
                                                   : -1.0f;
            EXPECT_EQ(values.decode, kind == 5 || kind == 6 ? 1.0f : 0.0f) << kind;
            // The last component is a switch for the first: an exposure of -1 comes with 0, a
            // positive one with 1.
            EXPECT_EQ(values.exposure, Vector4(e, 1.0f, 0.0f, e > 0.0f ? 1.0f : 0.0f)) << kind;
            EXPECT_EQ(values.gamma, (kind == 2 || kind == 3) && colorSpace == 0 ? 1.0f : 0.0f)
                << kind << " in " << colorSpace;
        }
}

// Runs each test with the recording device as main device. Taken and Arguments reduce the log to
// comparable text, and CurrentViewState gives the same text for the state before a draw.
class LightingDebugDrawTest : public LightingSceneFixture
{
protected:
    void SetUp() override
    {
        LightingSceneFixture::SetUp();
        // Set after the base SetUp, so the recording device replaces the fixture's own as main
        // device.
        SetMainGraphicsDevice(&recording);
    }
    void TearDown() override
    {
        // The fixture's device goes back first, so the base TearDown does not run against the
        // recording one, and the main device pointer does not outlive the member it points to.
        SetMainGraphicsDevice(&device);
        LightingSceneFixture::TearDown();
    }
    // The view-state calls and the drawing, in order (the device's own
    // follow-up calls left out).
    std::vector<RecordingGraphicsDevice::Call> Taken()
    {
        static const std::vector<std::string> kKept = {
            "SetViewport",    "SetProjectionMatrix", "SetViewMatrix",   "SetWorldMatrix",
            "ImmediateBegin", "ImmediateTexCoord",   "ImmediateVertex", "ImmediateEnd"};
        std::vector<RecordingGraphicsDevice::Call> kept;
        for (const auto& call : recording.Calls())
            if (std::find(kKept.begin(), kKept.end(), call.name) != kKept.end())
                kept.push_back(call);
        // Emptying the log makes each call of this method answer just for what was drawn since the
        // last one.
        recording.ClearCalls();
        return kept;
    }
    // What the device answers for its view state now, as the restoring calls carry it.
    std::vector<std::string> CurrentViewState()
    {
        RectInt viewport{};
        recording.GetViewport(viewport);
        // The order viewport, projection, view, world has to match that of the restoring calls,
        // since the tests compare the two lists element by element.
        return {test_support::ArgumentText(viewport),
                test_support::ArgumentText(recording.GetProjectionMatrix()),
                test_support::ArgumentText(recording.GetViewMatrix()),
                test_support::ArgumentText(recording.GetWorldMatrix())};
    }
    static std::vector<std::string> Arguments(const std::vector<RecordingGraphicsDevice::Call>& calls)
    {
        std::vector<std::string> arguments;
        for (const auto& call : calls)
            arguments.push_back(call.arguments);
        return arguments;
    }
    static Matrix4x4 Translation(float x)
    {
        Matrix4x4 m;
        m.SetIdentity();
        m.m_Data[12] = x;
        return m;
    }

    RecordingGraphicsDevice recording;
};

// Changes two of the four states after saving, yet expects four calls: Restore sets projection and
// view again although they did not change. The log is cleared just before Restore, so the calls
// that disturbed the state do not count.
TEST_F(LightingDebugDrawTest, TheViewStateIsPutBackInTheOrderViewportProjectionViewWorld)
{
    const std::vector<std::string> before = CurrentViewState();
    DeviceViewState state;
    state.Save(recording);
    recording.SetViewport({0, 0, 7, 7});
    recording.SetWorldMatrix(Translation(9));
    recording.ClearCalls();
    state.Restore();
    const auto calls = Taken();
    EXPECT_EQ(Arguments(calls), before);
    ASSERT_EQ(calls.size(), 4u);
    EXPECT_EQ(calls[0].name, "SetViewport");
    EXPECT_EQ(calls[1].name, "SetProjectionMatrix");
    EXPECT_EQ(calls[2].name, "SetViewMatrix");
    EXPECT_EQ(calls[3].name, "SetWorldMatrix");
}

// Ten calls are one begin, four pairs of texture coordinate and vertex, and one end. The
// coordinate has to come first because an immediate-mode vertex takes the attributes current when
// it is issued.
TEST_F(LightingDebugDrawTest, TheUnitQuadGivesEachCornerItsTextureCoordinateFirst)
{
    DrawUnitQuad(recording, nullptr);
    const auto calls = Taken();
    ASSERT_EQ(calls.size(), 10u);
    EXPECT_EQ(calls.front().name, "ImmediateBegin");
    // Compares the primitive type alone. Two characters are enough for a one-digit value and its
    // separator, and the second argument stays unchecked.
    EXPECT_EQ(calls.front().arguments.substr(0, 2), std::to_string(kPrimitiveQuads) + ";");
    const float corners[4][2] = {{0, 0}, {1, 0}, {1, 1}, {0, 1}};
    for (int i = 0; i < 4; ++i)
    {
        // One text serves both calls of a pair, as the corner's position in the unit square is
        // also its texture coordinate, with z at 0.
        const std::string expected = test_support::ArgumentText(corners[i][0], corners[i][1], 0.0f);
        EXPECT_EQ(calls[1 + 2 * i].name, "ImmediateTexCoord");
        EXPECT_EQ(calls[1 + 2 * i].arguments, expected);
        EXPECT_EQ(calls[2 + 2 * i].name, "ImmediateVertex");
        EXPECT_EQ(calls[2 + 2 * i].arguments, expected);
    }
    EXPECT_EQ(calls.back().name, "ImmediateEnd");
}

// Groups the vertices by begin call. The lower and upper faces take 8 vertices each, two per edge,
// and the four upright edges 2 each, so 24 vertices make the 12 edges of the box.
TEST_F(LightingDebugDrawTest, TheWireBoxIsSixLineBatchesAroundTheGrownBox)
{
    const AABB box(Vector3(1, 2, 3), Vector3(10, 20, 30));
    DrawWireBox(recording, box);
    std::vector<std::vector<std::string>> batches;
    for (const auto& call : recording.Calls())
    {
        if (call.name == "ImmediateBegin")
        {
            EXPECT_EQ(call.arguments,
                      test_support::ArgumentText(kPrimitiveLines, static_cast<const void*>(nullptr)));
            batches.emplace_back();
        }
        else if (call.name == "ImmediateVertex")
            batches.back().push_back(call.arguments);
    }
    ASSERT_EQ(batches.size(), 6u);
    const float grow = 1.0f + kBoundsBoxGrowth;
    // The box is given as centre and half size, and the growth applies to the half size, so the
    // centre stays put: x runs from 1 - 10 * grow to 1 + 10 * grow.
    const float lo[3] = {1 - 10 * grow, 2 - 20 * grow, 3 - 30 * grow};
    const float hi[3] = {1 + 10 * grow, 2 + 20 * grow, 3 + 30 * grow};
    const auto v = [](float x, float y, float z) { return test_support::ArgumentText(x, y, z); };
    EXPECT_EQ(batches[0].size(), 8u);
    EXPECT_EQ(batches[1].size(), 8u);
    for (const std::string& vertex : batches[0])
        EXPECT_NE(vertex.find(std::to_string(double(lo[1]))), std::string::npos);
    for (const std::string& vertex : batches[1])
        EXPECT_NE(vertex.find(std::to_string(double(hi[1]))), std::string::npos);
    EXPECT_EQ(batches[0][0], v(lo[0], lo[1], lo[2]));
    EXPECT_EQ(batches[0][1], v(hi[0], lo[1], lo[2]));
    // Each edge repeats the corner where the last one ended, so entry 4 begins the third edge, at
    // the corner opposite the first.
    EXPECT_EQ(batches[1][4], v(hi[0], hi[1], hi[2]));
    const float verticals[4][2] = {{lo[0], lo[2]}, {hi[0], lo[2]}, {hi[0], hi[2]}, {lo[0], hi[2]}};
    for (int i = 0; i < 4; ++i)
        EXPECT_EQ(batches[2 + i], (std::vector<std::string>{v(verticals[i][0], lo[1], verticals[i][1]),
                                                            v(verticals[i][0], hi[1], verticals[i][1])}));
}

// A missing shader is no reason to skip the restore: the draw may touch the view state, but its
// last four kept calls must carry the values captured before it. A null texture is stricter and
// must cause no device call at all.
TEST_F(LightingDebugDrawTest, WithoutItsShadersTheDebugViewDrawsNothingAndLeavesTheViewState)
{
    Texture2D* texture = CreateTextureInCode(16, 8, 0, "debug");
    ASSERT_NE(texture, nullptr);
    const std::vector<std::string> before = CurrentViewState();
    // Drops what creating the texture logged, otherwise the check for an empty log below would
    // fail.
    recording.ClearCalls();

    DrawLightingDebugView(nullptr, 0, nullptr, 0, 0.5f);
    EXPECT_TRUE(recording.Calls().empty()) << "no texture, nothing touched";

    for (float scale : {0.0f, 0.5f})
    {
        DrawLightingDebugView(texture, 0, nullptr, 3, scale);
        const auto drawn = Taken();
        EXPECT_EQ(std::count_if(drawn.begin(), drawn.end(),
                                [](const auto& c) { return c.name == "ImmediateBegin"; }),
                  0);
        ASSERT_GE(drawn.size(), 4u);
        const std::vector<RecordingGraphicsDevice::Call> last(drawn.end() - 4, drawn.end());
        EXPECT_EQ(last[0].name, "SetViewport");
        EXPECT_EQ(last[3].name, "SetWorldMatrix");
        EXPECT_EQ(Arguments(last), before) << "the state is what it was";
    }
    EXPECT_FALSE(DrawLightingTexturePreview(recording, texture, 0.0f, kPreviewFrameColourUnscaled, 0));

    // The bounds box has no material either: nothing drawn, the world matrix given back.
    recording.ClearCalls();
    DrawBoundsGizmo(AABB(Vector3(0, 0, 0), Vector3(1, 1, 1)));
    const auto gizmo = Taken();
    // The two calls are the identity world matrix for drawing in world space and then the earlier
    // one, which is the fourth entry of the captured state.
    ASSERT_EQ(gizmo.size(), 2u);
    Matrix4x4 identity;
    identity.SetIdentity();
    EXPECT_EQ(gizmo[0].arguments, test_support::ArgumentText(identity));
    EXPECT_EQ(gizmo[1].name, "SetWorldMatrix");
    EXPECT_EQ(gizmo[1].arguments, before[3]);
}
} // namespace

namespace
{
// Either argument missing means a return before the first device call. The non-empty log at the
// end shows that the empty one was not due to the absent shaders.
TEST_F(LightingDebugDrawTest, TheDebugViewNeedsBothAnObjectAndATexture)
{
    Texture2D* texture = CreateTextureInCode(4, 4, 0, "debug");
    RigidMeshRenderer* renderer = Make<RigidMeshRenderer>();
    recording.ClearCalls();
    DrawDebugView(nullptr, texture, 3, 0.0f);
    DrawDebugView(renderer, nullptr, 3, 0.0f);
    EXPECT_TRUE(recording.Calls().empty());
    // With both, the bounds and the preview run (and, without shaders, draw nothing).
    DrawDebugView(renderer, texture, 3, 0.0f);
    EXPECT_FALSE(recording.Calls().empty());
    EXPECT_EQ(recording.Count("ImmediateBegin"), 0u);
}
} // namespace

#include "gfx/lighting/BakedLightingSettings.h"

namespace
{
// Puts a settings object in the manager slot for the length of a test, so that the queries can
// find the records that Record adds to its map.
class ChartScaleOffsetTest : public LightingSceneFixture
{
protected:
    void RegisterMoreClasses() override
    {
        // SetUp makes a BakedLightingSettings object, so its class is registered here besides
        // those of the base.
        LightingSceneFixture::RegisterMoreClasses();
        RegisterBakedLightingSettingsClass();
    }
    void SetUp() override
    {
        LightingSceneFixture::SetUp();
        settings = Make<BakedLightingSettings>();
        SetManager(kBakedLightingSettingsSlot, settings);
    }
    void TearDown() override
    {
        // Emptied before the base TearDown, so that the slot does not point at the settings object
        // while the scene is taken down.
        SetManager(kBakedLightingSettingsSlot, nullptr);
        LightingSceneFixture::TearDown();
    }
    // Adds one system holding one renderer. The links are plain indices, so order counts:
    // firstRenderer is read before the renderer is pushed, systemIndex after the system is. A
    // second call yields firstRenderer 1 and systemIndex 1. The index is rebuilt last, over the
    // finished list.
    void Record(InstanceId object, const Vector4& scaleOffset)
    {
        PrecomputedLightingMap& map = settings->GetPrecomputedLightingMap();
        PrecomputedLightingSystemRecord system;
        system.firstRenderer = int32_t(map.renderers.size());
        system.rendererCount = 1;
        map.systems.PushBack(system);
        PrecomputedLightingRendererRecord record;
        record.renderer = object;
        record.scaleOffset = scaleOffset;
        record.systemIndex = int32_t(map.systems.size() - 1);
        map.renderers.PushBack(record);
        map.RebuildRendererIndex();
    }

    BakedLightingSettings* settings = nullptr;
};

// Kind 0 takes the renderer's own value, or the identity once it is batched, and ignores the
// record. Kind 1 takes the record's value, batched or not, and the identity without one. Kind -1
// gives the identity. Records pile up over the cases, so the fourth case also shows that another
// renderer's record is not picked up.
TEST_F(ChartScaleOffsetTest, ARendererPlacesItsChartsByItsOwnOrItsRecordsScaleOffset)
{
    const Vector4 none(1, 1, 0, 0);
    const Vector4 own(0.5f, 0.25f, 0.125f, 0.0625f);
    const Vector4 recorded(0.75f, 0.5f, 0.25f, 0.125f);
    struct Case
    {
        int32_t kind;
        bool batched;
        bool hasRecord;
        Vector4 expected;
    };
    const Case cases[] = {
        {0, false, false, own},      {0, false, true, own},  {0, true, false, none},
        {1, false, false, none},     {1, true, true, recorded}, {1, false, true, recorded},
        {-1, false, true, none},
    };
    for (const Case& c : cases)
    {
        RigidMeshRenderer* renderer = Make<SubclassedRigidMeshRenderer>();
        renderer->SetLightmapScaleOffset(own, 0);
        // A value no case expects: it would show up if kind 1 read the renderer's own second slot
        // instead of the record.
        renderer->SetLightmapScaleOffset(Vector4(9, 9, 9, 9), 1);
        if (c.batched)
            renderer->SetStaticBatchRange(1, 2);
        if (c.hasRecord)
            Record(renderer->GetInstanceId(), recorded);
        EXPECT_EQ(RendererChartScaleOffset(*renderer, c.kind), c.expected)
            << "kind " << c.kind << (c.batched ? " batched" : "") << (c.hasRecord ? " with a record" : "");
    }
}

// Unlike a renderer, a terrain without a record falls back on its own realtime value for kind 1,
// not on the identity.
TEST_F(ChartScaleOffsetTest, ATerrainKeepsOneScaleOffsetPerKindAndItsRecordOverridesTheRealtimeOne)
{
    Terrain* terrain = Make<SubclassedTerrain>();
    terrain->lightmapScaleOffset = Vector4(0.5f, 0.5f, 0.0f, 0.5f);
    terrain->dynamicLightmapScaleOffset = Vector4(0.25f, 0.25f, 0.5f, 0.0f);
    EXPECT_EQ(TerrainChartScaleOffset(*terrain, 0), terrain->lightmapScaleOffset);
    EXPECT_EQ(TerrainChartScaleOffset(*terrain, 1), terrain->dynamicLightmapScaleOffset);
    Record(terrain->GetInstanceId(), Vector4(0.125f, 0.125f, 0.75f, 0.75f));
    EXPECT_EQ(TerrainChartScaleOffset(*terrain, 1), Vector4(0.125f, 0.125f, 0.75f, 0.75f));
    EXPECT_EQ(TerrainChartScaleOffset(*terrain, 0), terrain->lightmapScaleOffset) << "baked charts ignore it";
}

// With no shader the pass setup answers null, and both overlay functions have to cope with that
// and leave wireframe mode off, as it would otherwise stay on for whatever is drawn next.
TEST_F(ChartScaleOffsetTest, WithoutItsShaderNoOverlayIsDrawnAndWireframeStaysOff)
{
    RigidMeshRenderer* renderer = Make<RigidMeshRenderer>();
    Terrain* terrain = Make<Terrain>();
    for (int32_t kind : {-1, 0, 1})
    {
        EXPECT_EQ(SetupChartOverlayPass(kLightingGizmoColour, Vector4(1, 1, 0, 0), kind), nullptr);
        DrawRendererChartOverlay(*renderer, kind);
        DrawTerrainChartOverlay(*terrain, kind);
        EXPECT_FALSE(device.GetWireframe()) << kind;
    }
}
} // namespace
