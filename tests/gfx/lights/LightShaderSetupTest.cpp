/*
 * Checks how light records become the constants, keyword bits and texture choice that shaders
 * read. The fixture installs a null device as the main one, builds the records by hand and lays
 * out light lists in raw memory. The set-up functions take no device argument, so they write
 * through the installed device, and the tests read its light values back. Device values and shader
 * context last for a whole test, so some checks depend on what an earlier call left behind.
 */
#include "gfx/device/NullGraphicsDevice.h"
#include "gfx/lighting/LightShaderValues.h"
#include "gfx/lighting/TextureSlotBinding.h"
#include "gfx/shaders/ParameterSheet.h"
#include "gfx/lights/LightCulling.h"
#include "gfx/lights/LightShaderSetup.h"
#include "gfx/lights/ObjectLightList.h"
#include "math/ScalarOps.h"

#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <vector>

namespace
{

// The null device answers identity for its matrices; this one answers the view it was given.
class ViewDevice : public NullGraphicsDevice
{
public:
    const Matrix4x4& GetViewMatrix() override { return GraphicsDevice::GetViewMatrix(); }
};

// Light records on hand-made frame entries, and a null device whose light
// values the set-ups write.
class LightShaderSetupTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // The set-up functions reach the device through this global, so it must be set before a
        // test calls them. TearDown clears it while the device still exists.
        device = std::make_unique<ViewDevice>();
        SetMainGraphicsDevice(device.get());
        cookie.textureId = 11;
        spotCookie.textureId = 12;
        attenuation.textureId = 13;
    }
    void TearDown() override
    {
        SetMainGraphicsDevice(nullptr);
        table.Clear();
    }

    // Returns a reference into the table, so a test that keeps several lights at once calls
    // table.Reserve before the first Add.
    ActiveLight& Add(int32_t type, const Vector3& position, float range = 5.0f, uint8_t hasCookie = 0)
    {
        ActiveLight& entry = table.Append();
        LightSettings* settings = LightSettings::Create(MemoryCategory::Default);
        settings->type = type;
        settings->range = range;
        settings->coneAngle = 60.0f;
        settings->color = Color(0.5f, 0.25f, 1.0f, 1.0f);
        settings->worldPose.SetTranslate(position);
        settings->worldPose.InvertAffine(settings->inverseWorldPose);
        settings->UpdateDerived();
        settings->hasCookie = hasCookie;
        entry.settings = settings;
        entry.type = type;
        entry.hasCookie = hasCookie;
        entry.cookie.textureId = hasCookie ? 21 : 0;
        entry.position = position;
        entry.fade = 1.0f;
        return entry;
    }

    // A list with the given lights after its header.
    const ObjectLightList& List(const ActiveLight* main, std::vector<const ActiveLight*> pixel,
                                std::vector<const ActiveLight*> vertex, float pixelFade = 1.0f,
                                float vertexFade = 1.0f, float mainFactor = 1.0f)
    {
        // A header and the light pointers share one zeroed block; uint64_t elements keep it
        // aligned for both. The block is reused, so a returned list is valid only until the next
        // call of List.
        storage.assign(sizeof(ObjectLightList) + (pixel.size() + vertex.size()) * sizeof(void*), 0);
        auto* list = reinterpret_cast<ObjectLightList*>(storage.data());
        list->mainLight = main;
        list->perPixelLightCount = int32_t(pixel.size());
        list->perVertexLightCount = int32_t(vertex.size());
        list->pixelFade = pixelFade;
        list->vertexFade = vertexFade;
        list->mainLightFactor = mainFactor;
        // Per-pixel lights come first and per-vertex lights follow without a gap, so only the two
        // counts in the header separate them.
        auto** pointers = reinterpret_cast<const ActiveLight**>(list + 1);
        for (const ActiveLight* light : pixel)
            *pointers++ = light;
        for (const ActiveLight* light : vertex)
            *pointers++ = light;
        return *list;
    }

    BuiltinLightValues& Values() { return device->GetLightValues(); }

    static void Expect(const Vector4& v, float x, float y, float z, float w, const char* what)
    {
        EXPECT_NEAR(v.x, x, 1e-5f) << what;
        EXPECT_NEAR(v.y, y, 1e-5f) << what;
        EXPECT_NEAR(v.z, z, 1e-5f) << what;
        EXPECT_NEAR(v.w, w, 1e-5f) << what;
    }

    std::unique_ptr<ViewDevice> device;
    ActiveLightTable table;
    std::vector<uint64_t> storage;
    ShaderGlobalState context;
    TextureSlotBinding cookie, spotCookie, attenuation;
};

TEST_F(LightShaderSetupTest, TwoVertexLightsFillTwoLanesAndLeaveTheOthersDark)
{
    table.Reserve(4);
    const ActiveLight& a = Add(kLightPoint, Vector3(1, 2, 3), 5.0f);
    const ActiveLight& b = Add(kLightSpot, Vector3(4, 5, 6), 2.0f);
    // Lanes 2 and 3 start with junk, so the zeros expected below prove that the set-up writes
    // unused colours itself.
    Values().colors[2] = Values().colors[3] = Vector4(9, 9, 9, 9);
    SetupForwardBaseLights(List(nullptr, {}, {&a, &b}, 1.0f, 0.5f), context, &spotCookie, &attenuation);
    Expect(Values().vertexLightX, 1, 4, 0, 0, "x");
    Expect(Values().vertexLightY, 2, 5, 0, 0, "y");
    Expect(Values().vertexLightZ, 3, 6, 0, 0, "z");
    Expect(Values().vertexLightAttenuation, kAttenuationScale / 25.0f, kAttenuationScale / 4.0f, 1, 1, "attenuation");
    Expect(Values().colors[0], 0.5f, 0.25f, 1.0f, 1.0f, "first light, full");
    Expect(Values().colors[1], 0.25f, 0.125f, 0.5f, 0.5f, "last light, vertex fade");
    Expect(Values().colors[2], 0, 0, 0, 0, "lane 2");
    Expect(Values().colors[3], 0, 0, 0, 0, "lane 3");
    EXPECT_NE(context.value & kLightKeywordVertexLights, 0);

    // Without per-vertex lights only the bit goes; the values stay.
    SetupForwardBaseLights(List(nullptr, {&a}, {}), context, &spotCookie, &attenuation);
    EXPECT_EQ(context.value & kLightKeywordVertexLights, 0);
    Expect(Values().vertexLightX, 1, 4, 0, 0, "kept");
}

// With the pixel light at full fade, the only vertex light gets the vertex fade, 0.5. With pixel
// fade 0.25 it gets 1 - 0.25 = 0.75 instead, so its red becomes 0.5 * 0.75 = 0.375.
TEST_F(LightShaderSetupTest, ASingleVertexLightTakesWhatThePixelLightGaveUp)
{
    const ActiveLight& a = Add(kLightPoint, Vector3(1, 2, 3));
    struct Case
    {
        float pixelFade;
        float vertexFade;
        float expected;
    } cases[] = {{1.0f, 0.5f, 0.5f}, {0.25f, 0.5f, 0.75f}};
    for (const Case& c : cases)
    {
        SetupForwardBaseLights(List(nullptr, {}, {&a}, c.pixelFade, c.vertexFade), context, &spotCookie,
                               &attenuation);
        EXPECT_FLOAT_EQ(Values().colors[0].x, 0.5f * c.expected) << c.pixelFade;
    }
}

// A directional light is stored as a direction with w 0, pointing back along its forward axis. The
// factor 0.5 scales all four colour channels, alpha included.
TEST_F(LightShaderSetupTest, TheMainLightSetsPositionColourKeywordsAndTexture)
{
    ActiveLight& main = Add(kLightDirectional, Vector3(0, 0, 0));
    SetupForwardBaseLights(List(&main, {}, {}, 1.0f, 1.0f, 0.5f), context, &spotCookie, &attenuation);
    // The forward axis of an unrotated light is +z.
    Expect(Values().mainLightPosition, 0, 0, -1, 0, "position");
    Expect(Values().mainLightColor, 0.25f, 0.125f, 0.5f, 0.5f, "colour times the factor");
    EXPECT_EQ(context.value & kLightKeywordMask, kLightKeywordDirectional);
    EXPECT_EQ(context.sheet.GetEntryCount(), 0) << "no light texture without cookie";

    // No main light: position and colour zero, matrix and bits left.
    Values().lightTextureMatrix.SetScale(Vector3(3, 3, 3));
    // The scale of 3 marks the matrix, so an overwrite by this call would show.
    SetupForwardBaseLights(List(nullptr, {}, {}), context, &spotCookie, &attenuation);
    Expect(Values().mainLightPosition, 0, 0, 0, 0, "position");
    Expect(Values().mainLightColor, 0, 0, 0, 0, "colour");
    EXPECT_EQ(Values().lightTextureMatrix.m_Data[0], 3.0f);
    EXPECT_EQ(context.value & kLightKeywordMask, kLightKeywordDirectional);
}

// The context is not reset between cases and the whole keyword mask is compared, so a set-up must
// clear the bit of the light before it. A cookie changes the bit for point and directional lights;
// a spot light keeps kLightKeywordSpot and changes only its texture.
TEST_F(LightShaderSetupTest, AdditionalLightsPickTheirKeywordAndTexture)
{
    table.Reserve(8);
    struct Case
    {
        const char* what;
        ActiveLight* light;
        int32_t bit;
        const TextureSlotBinding* texture;
    } cases[] = {
        {"point with cookie", &Add(kLightPoint, Vector3(1, 2, 3), 5.0f, 1), kLightKeywordPointCookie, &cookie},
        {"point", &Add(kLightPoint, Vector3(1, 2, 3)), kLightKeywordPoint, &attenuation},
        {"spot", &Add(kLightSpot, Vector3(1, 2, 3)), kLightKeywordSpot, &spotCookie},
        {"spot with cookie", &Add(kLightSpot, Vector3(1, 2, 3), 5.0f, 1), kLightKeywordSpot, &cookie},
        {"directional with cookie", &Add(kLightDirectional, Vector3(), 5.0f, 1), kLightKeywordDirectionalCookie,
         &cookie},
        {"directional", &Add(kLightDirectional, Vector3()), kLightKeywordDirectional, nullptr},
    };
    for (const Case& c : cases)
    {
        const TextureSlotBinding* bound =
            SetupAdditionalLight(*c.light, 0.5f, context, &cookie, &spotCookie, &attenuation);
        EXPECT_EQ(bound, c.texture) << c.what;
        EXPECT_EQ(context.value & kLightKeywordMask, c.bit) << c.what;
        const Vector4 expected = c.light->type == kLightDirectional ? Vector4(0, 0, -1, 0) : Vector4(1, 2, 3, 1);
        Expect(Values().mainLightPosition, expected.x, expected.y, expected.z, expected.w, c.what);
        Expect(Values().mainLightColor, 0.25f, 0.125f, 0.5f, 0.5f, c.what);
    }
}

// Lights are written in view space. The view moves z by -10, so the light at (1, 0, 0) lands at
// (1, 0, -10), while the spot direction (0, 0, 1) is negated and not moved.
TEST_F(LightShaderSetupTest, VertexLitLightsInViewSpace)
{
    Matrix4x4 view;
    view.SetTranslate(Vector3(0, 0, -10));
    device->SetViewMatrix(view);
    LightInfo infos[3] = {};
    // A spot light, a point light and a spot light of angle exactly 0 (not a spot).
    const int32_t types[3] = {kLightSpot, kLightPoint, kLightSpot};
    // The type alone does not make a spot: the third light is typed as one, but its angle 0 gives
    // it -1 and 1 in place of the cone terms.
    const float angles[3] = {60.0f, -1.0f, 0.0f};
    for (int i = 0; i < 3; ++i)
    {
        infos[i].type = types[i];
        infos[i].position = Vector4(float(i), 0, 0, 1);
        infos[i].spotDirection = Vector4(0, 0, 1, 0);
        infos[i].color = Vector4(1, 1, 1, 1);
        infos[i].coneAngle = angles[i];
        infos[i].range = 2.0f;
        infos[i].attenuation = 0.5f;
    }
    context.value = kLightKeywordMask;
    SetupVertexLitLights(3, infos, context);
    Expect(Values().positions[1], 1, 0, -10, 1, "view-space position");
    Expect(Values().spotDirections[0], 0, 0, -1, 0, "spot direction");
    const float a = DegreesToRadians(60.0f);
    const float cOuter = std::cos(a * kVertexLitConeOuterFraction), cInner = std::cos(a * kVertexLitConeInnerFraction);
    // The components are the outer cosine, one over the difference of the cosines, the light's own
    // attenuation and the squared range, 2 * 2 = 4.
    Expect(Values().attenuations[0], cOuter, 1.0f / (cInner - cOuter), 0.5f, 4.0f, "spot attenuation");
    Expect(Values().attenuations[2], -1, 1, 0.5f, 4.0f, "angle 0 is no spot");
    Expect(Values().spotDirections[2], 0, 0, 1, 0, "angle 0 is no spot");
    for (int i = 3; i < 8; ++i)
    {
        Expect(Values().colors[i], 0, 0, 0, 0, "unused colour");
        Expect(Values().positions[i], 0, 0, 1, 0, "unused position");
    }
    Expect(Values().lightCount, 3, 0, 1, 0, "count");
    EXPECT_EQ(context.value & kLightKeywordMask, kLightKeywordSpot);

    // Equal cone cosines give 1, not a division by zero.
    infos[0].coneAngle = 1e-7f;
    SetupVertexLitLights(1, infos, context);
    EXPECT_EQ(Values().attenuations[0].y, 1.0f);

    struct Case
    {
        int32_t type;
        float angle;
        int32_t bit;
    } keywords[] = {{kLightPoint, -1.0f, kLightKeywordPoint}, {kLightDirectional, -1.0f, 0}};
    for (const Case& c : keywords)
    {
        // The directional case must stay last, because its result is checked after the loop. There
        // z is 0 rather than -10, so the view's translation does not reach a directional light.
        infos[0].type = c.type;
        infos[0].coneAngle = c.angle;
        SetupVertexLitLights(1, infos, context);
        EXPECT_EQ(context.value & kLightKeywordMask, c.bit) << c.type;
    }
    // A directional light points away from its direction, in view space.
    Expect(Values().positions[0], 0, 0, 0, 0, "directional from (0, 0, 0) axis");
}

// Red 0.5 with fade 0.5 gives 0.25, yet alpha stays 1, unlike the forward set-ups, where the
// factor scales alpha too.
TEST_F(LightShaderSetupTest, VertexLitFromAListFadesColourAndSetsAlphaOne)
{
    ActiveLight& a = Add(kLightPoint, Vector3(1, 0, 0));
    a.fade = 0.5f;
    SetupVertexLitFromList(List(nullptr, {}, {&a}), context);
    Expect(Values().colors[0], 0.25f, 0.125f, 0.5f, 1.0f, "faded");
    Expect(Values().lightCount, 1, 0, 1, 0, "count");

    // Bare settings carry no fade, so the colour arrives unscaled. The nulls take no slot: the
    // light lands in slot 0 and the count is 1.
    const LightSettings* lights[3] = {nullptr, a.settings, nullptr};
    SetupVertexLitFromLights(lights, 3, context);
    Expect(Values().colors[0], 0.5f, 0.25f, 1.0f, 1.0f, "as it is");
    Expect(Values().lightCount, 1, 0, 1, 0, "null lights skipped");
}

} // namespace
