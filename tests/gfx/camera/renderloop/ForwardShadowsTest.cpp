/*
 * Drives the forward shadow map code through hooks that log each step and hand out textures, so a
 * test can tell which work a pass did and which it took from the cache. The hooks are lambdas
 * without captures, so they reach the test's state through a file-wide pointer that the fixture
 * sets. Each test prepares a pass with NewPass, renders its maps or sets its shader parameters,
 * compares the record, the cache, the steps or the device values, and hands the pass to Finish.
 * The hooks must be in place before a pass is prepared, since the cache look-up already happens
 * there.
 */
#include "gfx/camera/renderloop/ForwardShadows.h"
#include "core/memory/NewTagged.h"
#include "gfx/device/GraphicsCaps.h"
#include "gfx/device/NullGraphicsDevice.h"
#include "gfx/lighting/LightSettings.h"
#include "gfx/camera/renderloop/RenderLoop.h"
#include "gfx/rendertextures/RenderTexture.h"
#include "gfx/shaders/ParameterSheet.h"
#include "gfx/shaders/ShaderPropertyName.h"
#include "gfx/view/CameraView.h"
#include "object/ManagerTable.h"
#include "scene/effects/ShaderSettings.h"
#include "gfx/lights/LightCulling.h"
#include "support/RecordingGraphicsDevice.h"

#include <gtest/gtest.h>

#include <map>
#include <string>
#include <utility>
#include <vector>

namespace
{

// The camera code's side as the shadow maps see it: a cache keyed by
// (camera, light), caster drawing that makes a fresh map, the collection pass
// that makes a fresh screen-space texture, and a log of the steps in order.
struct ShadowWorld
{
    // Results are stored by value. A std::map keeps its elements in place while others are added,
    // so the pointer the look-up hook hands out stays good until the cache is cleared.
    std::map<std::pair<const CameraView*, const ActiveLight*>, ShadowMapResult> cache;
    std::vector<std::string> steps;
    // Owns what NewTexture makes. The textures live until TearDown, whatever the tested code gives
    // back, so their pointers can still be compared after a pass has ended.
    std::vector<RenderTexture*> made;
    // Textures given back through releaseTemporary. They are noted here and not deleted, because
    // TearDown deletes everything in the list of made textures and would otherwise free them
    // twice.
    std::vector<RenderTexture*> returned;
    std::vector<void*> releasedCasters;
    int casterRenders = 0;
    int collections = 0;
    int renderStates = 0;
    bool soft = false;
    // The components differ from each other, so a swapped one shows up. The hook below replaces x
    // with 1 - strength.
    Vector4 fade{0.25f, 2.0f, 3.0f, 4.0f};
};
// Set from SetUp to TearDown and null otherwise; the hooks and NewTexture dereference it without a
// check.
ShadowWorld* g_World = nullptr;

// Needs g_World, as the new texture is entered there for deletion.
RenderTexture* NewTexture(int32_t width, int32_t height)
{
    RenderTexture* texture = NewTagged<RenderTexture>(MemoryCategory(50), MemoryCategory(50));
    texture->SetWidth(width);
    texture->SetHeight(height);
    g_World->made.push_back(texture);
    return texture;
}

// An identity matrix with one value in row 0, column 3. Reading that element back tells which
// matrix arrived at the far end.
Matrix4x4 Marked(float value)
{
    Matrix4x4 m;
    m.SetIdentity();
    m.Get(0, 3) = value;
    return m;
}

// The three hook tables are shared by the whole process, so they are saved before the first change
// and put back afterwards; otherwise a later test would call lambdas that expect a live
// ShadowWorld.
class ForwardShadowsTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        g_World = &world;
        FillNullDeviceCaps(GetGraphicsCaps());
        SetThreadGraphicsDevice(&device);
        // Tests switch the tier's cascaded shadow option through this object, so it has to be the
        // registered manager.
        SetManager(kShaderSettingsSlot, &shaderSettings);
        savedMapHooks = GetForwardShadowMapHooks();
        savedCameraHooks = GetRenderLoopCameraHooks();
        savedFindHooks = GetForwardShadowHooks();

        ForwardShadowHooks& find = GetForwardShadowHooks();
        // A hit needs the same target and the same light address. The result points into the map
        // itself, and a miss gives null, which makes the preparation create caster data.
        find.findCachedShadowData = [](const CameraView* target, const ActiveLight& light) -> void*
        {
            auto it = g_World->cache.find({target, &light});
            return it == g_World->cache.end() ? nullptr : &it->second;
        };
        // The caster data is the light's own address. A released pointer can thus be compared with
        // the light it was made for, and there is nothing to free.
        find.prepareShadowCasters = [](const RenderLoopCullResults&, const ActiveLight& light,
                                       const AABB&) -> void* { return const_cast<ActiveLight*>(&light); };
        // The cast holds because the pointer comes from the look-up hook, which returns a
        // ShadowMapResult.
        find.cachedShadowMap = [](void* cached) -> void*
        { return static_cast<ShadowMapResult*>(cached)->shadowMap; };

        ForwardShadowMapHooks& hooks = GetForwardShadowMapHooks();
        // Starts from an empty table, so a hook that is not set below has its default and not
        // whatever was installed earlier.
        hooks = ForwardShadowMapHooks();
        // Makes a new texture on every call, so a map drawn again differs in address from a cached
        // one. The 5 written to the first matrix is the mark the tests look for in the record.
        hooks.renderShadowCasters = [](void*, ShaderGlobalState&, ShadowMapResult& result) -> RenderTexture*
        {
            ++g_World->casterRenders;
            g_World->steps.push_back("casters");
            result.worldToShadow[0] = Marked(5.0f);
            return NewTexture(512, 256);
        };
        // Copies the result. Storing again under the same key replaces the entry, so the cache
        // does not grow when a pass updates its result.
        hooks.storeCachedShadowData = [](const CameraView* target, const ShadowMapResult& result,
                                         const ActiveLight& light) {
            g_World->cache[{target, &light}] = result;
        };
        // Also a new texture each time, which lets a test tell the collected texture from the map
        // it was made from.
        hooks.renderScreenSpaceShadows = [](CameraView&, const ActiveLight&, RenderTexture*, int32_t, int32_t,
                                            ShaderGlobalState&) -> RenderTexture*
        {
            ++g_World->collections;
            g_World->steps.push_back("collect");
            return NewTexture(64, 64);
        };
        // An opacity of 0.75 gives x = 0.25, and 0.5 gives 0.5; the other components come from the
        // world unchanged.
        hooks.shadowFadeParameters = [](const CameraView&, float strength, float, float, Vector4& out)
        {
            out = g_World->fade;
            out.x = 1.0f - strength;
        };
        // Reads the world at the time of the call, so a test can switch soft shadows on halfway
        // through.
        hooks.softShadowFeatures = [] { return g_World->soft; };
        hooks.releaseTemporary = [](RenderTexture* texture) { g_World->returned.push_back(texture); };
        hooks.releaseShadowCasters = [](void* data) { g_World->releasedCasters.push_back(data); };
        // The flags are logged in decimal: 0x24 appears as "state 36".
        GetRenderLoopCameraHooks().applyRenderState = [](CameraView&, ShaderGlobalState*, uint32_t flags)
        {
            ++g_World->renderStates;
            g_World->steps.push_back("state " + std::to_string(flags));
        };

        sunSettings.type = kLightDirectional;
        sunSettings.shadows.shadowKind = 1;
        sunSettings.shadows.shadowOpacity = 0.75f;
        sun.settings = &sunSettings;
        sun.type = kLightDirectional;
        pointSettings.type = kLightPoint;
        pointSettings.shadows.shadowKind = 1;
        pointSettings.shadows.shadowOpacity = 0.5f;
        point.settings = &pointSettings;
        point.type = kLightPoint;
        point.position = Vector3(1, 2, 3);
        // A power of two, so that 1 / range is exactly 0.25 and can be compared without a
        // tolerance.
        point.range = 4.0f;
    }
    // Hooks go back first and g_World is cleared last, so no lambda of this fixture is installed
    // while the pointer is null.
    void TearDown() override
    {
        GetForwardShadowMapHooks() = savedMapHooks;
        GetRenderLoopCameraHooks() = savedCameraHooks;
        GetForwardShadowHooks() = savedFindHooks;
        SetManager(kShaderSettingsSlot, nullptr);
        SetThreadGraphicsDevice(nullptr);
        for (RenderTexture* texture : world.made)
            DeleteTagged(texture, MemoryCategory(50));
        g_World = nullptr;
    }

    // A pass of one loop whose main shadow light is the light, prepared as the
    // forward preparation does (cache look-up, else new caster data).
    ForwardPassData* NewPass(RenderLoop& loop, const ActiveLight* main, const ActiveLight* extra = nullptr)
    {
        // Allocated in the same memory category that Finish names when it drops the reference.
        // Each pass made here has to go through Finish.
        ForwardPassData* data = NewTagged<ForwardPassData>(MemoryCategory(2));
        data->loop = &loop;
        if (main)
            data->mainShadow.light = main;
        if (extra)
        {
            ShadowLightRecord record;
            record.light = extra;
            data->shadowLights.PushBack(record);
        }
        // A caller that wants no main light passes null, and the pointer is then set to null again
        // below, whatever the preparation returned.
        data->mainShadowLight = PrepareShadowLights(*data, main, RenderLoopCullResults());
        if (!main)
            data->mainShadowLight = nullptr;
        // The extra record's caster data, as the caster preparation would make it.
        for (ShadowLightRecord& record : data->shadowLights)
            if (!record.cachedShadowData)
                record.createdShadowData = const_cast<ActiveLight*>(record.light);
        return data;
    }
    void Finish(ForwardPassData* data)
    {
        // Comes before the reference is dropped, because it works on the pass's records and the
        // pass may be gone after the release.
        ReleaseForwardShadows(*data);
        data->Release(MemoryCategory(2));
    }

    ShadowWorld world;
    RecordingGraphicsDevice device;
    ShaderSettings shaderSettings{MemoryCategory::Default, 0};
    ShaderGlobalState passContext;
    LightSettings sunSettings{MemoryCategory::Default};
    LightSettings pointSettings{MemoryCategory::Default};
    ActiveLight sun{};
    ActiveLight point{};
    ForwardShadowMapHooks savedMapHooks;
    RenderLoopCameraHooks savedCameraHooks;
    ForwardShadowHooks savedFindHooks;
};

// Two loops share one camera, one target and one light, so the second pass has to hit the entry
// the first one stored. The cached result must bring back both the texture and the matrix.
TEST_F(ForwardShadowsTest, ALaterPassOfTheSameCameraReusesTheCachedMapAndRendersNoCasters)
{
    // An address used for identity. It does not point to a texture and must not be dereferenced.
    RenderTexture* target = reinterpret_cast<RenderTexture*>(&world);
    CameraView camera;
    RenderLoop loopA, loopB;
    loopA.camera = loopB.camera = &camera;
    loopA.target = loopB.target = target;

    ForwardPassData* a = NewPass(loopA, &sun);
    ASSERT_EQ(a->mainShadowLight, &sun);
    RenderForwardShadowMaps(*a, a->mainShadowLight, true, 0, passContext);
    EXPECT_EQ(world.casterRenders, 1);
    ASSERT_EQ(world.cache.size(), 1u);
    RenderTexture* map = world.cache.begin()->second.shadowMap;
    EXPECT_EQ(a->mainShadow.texture, map);
    EXPECT_EQ(a->mainShadow.viewMatrix.Get(0, 3), 5.0f) << "the first matrix is the record's view matrix";
    Finish(a);

    ForwardPassData* b = NewPass(loopB, &sun);
    // The hit is visible before anything is rendered, since NewPass does the look-up.
    ASSERT_NE(b->mainShadow.cachedShadowData, nullptr);
    EXPECT_EQ(b->mainShadow.createdShadowData, nullptr);
    RenderForwardShadowMaps(*b, b->mainShadowLight, true, 0, passContext);
    EXPECT_EQ(world.casterRenders, 1) << "no casters drawn again";
    EXPECT_EQ(b->mainShadow.texture, map);
    EXPECT_EQ(b->mainShadow.viewMatrix.Get(0, 3), 5.0f);
    EXPECT_EQ(world.cache.size(), 1u);
    Finish(b);
    // Only the first pass made caster data; its release came with its end.
    ASSERT_EQ(world.releasedCasters.size(), 1u);
    // The caster data hook returned the light's address, so this shows that the released data
    // belonged to the sun.
    EXPECT_EQ(world.releasedCasters[0], &sun);
}

// Runs one pass per row and follows where the collected texture ends up. It is made for a
// directional light on a tier with the option; a mono camera then keeps it in the cache, while a
// stereo camera keeps the plain map there and gives the collected texture back at the end of the
// pass.
TEST_F(ForwardShadowsTest, ScreenSpaceTexturesOnlyForDirectionalLightsOfATierWithTheOption)
{
    struct Case
    {
        bool directional;
        bool tierOption;
        bool stereo;
        bool collected;
    };
    const Case cases[] = {
        {true, true, false, true},   {true, true, true, true},   {true, false, false, false},
        {false, true, false, false}, {false, true, true, false}, {false, false, false, false},
    };
    RenderTexture* key = reinterpret_cast<RenderTexture*>(&world); // only a cache key
    for (const Case& c : cases)
    {
        // The camera is a local of the loop body and may get the same address in each round, so an
        // entry left from the previous row could count as a hit. The clear also makes begin()
        // below the entry of this row.
        world.cache.clear();
        world.returned.clear();
        world.collections = 0;
        shaderSettings.GetTierDefaults(device.GetDeviceTier()).cascadedShadows = c.tierOption;
        CameraView camera;
        camera.rendersStereo = c.stereo ? 1 : 0;
        RenderLoop loop;
        loop.camera = &camera;
        loop.target = key;
        const ActiveLight& light = c.directional ? sun : point;
        ForwardPassData* data = NewPass(loop, &light);
        RenderForwardShadowMaps(*data, data->mainShadowLight, true, 0, passContext);
        const ShadowLightRecord& record = data->mainShadow;
        const ShadowMapResult& cached = world.cache.begin()->second;
        // Names the failing row by its inputs: "110" is a directional light, option on, mono
        // camera.
        const std::string label =
            std::to_string(c.directional) + std::to_string(c.tierOption) + std::to_string(c.stereo);
        EXPECT_EQ(world.collections, c.collected ? 1 : 0) << label;
        if (!c.collected)
        {
            EXPECT_EQ(record.texture, cached.shadowMap) << label;
            EXPECT_EQ(record.screenSpaceTexture, nullptr) << label;
            Finish(data);
            EXPECT_TRUE(world.returned.empty()) << label;
            continue;
        }
        // Collection runs after the casters are drawn, so the newest texture is the collected one.
        RenderTexture* collected = world.made.back();
        EXPECT_EQ(record.texture, collected) << label;
        if (!c.stereo)
        {
            // The cache keeps the collected texture; nothing is temporary.
            EXPECT_EQ(cached.shadowMap, collected) << label;
            EXPECT_EQ(record.screenSpaceTemporary, 0) << label;
            Finish(data);
            EXPECT_TRUE(world.returned.empty()) << label;
        }
        else
        {
            // The cache keeps the map; the collected texture lives until the pass ends.
            EXPECT_NE(cached.shadowMap, collected) << label;
            EXPECT_EQ(record.screenSpaceTexture, collected) << label;
            EXPECT_EQ(record.screenSpaceTemporary, 1) << label;
            Finish(data);
            ASSERT_EQ(world.returned.size(), 1u) << label;
            EXPECT_EQ(world.returned[0], collected) << label;
        }
    }

    // A mono camera that finds the collected texture in the cache collects nothing again.
    shaderSettings.GetTierDefaults(device.GetDeviceTier()).cascadedShadows = true;
    // Starts the count and the cache afresh, so the single collection expected below can come from
    // the first of the two passes.
    world.cache.clear();
    world.collections = 0;
    CameraView camera;
    RenderLoop loopA, loopB;
    loopA.camera = loopB.camera = &camera;
    loopA.target = loopB.target = key;
    ForwardPassData* a = NewPass(loopA, &sun);
    RenderForwardShadowMaps(*a, a->mainShadowLight, true, 0, passContext);
    Finish(a);
    ForwardPassData* b = NewPass(loopB, &sun);
    RenderForwardShadowMaps(*b, b->mainShadowLight, true, 0, passContext);
    EXPECT_EQ(world.collections, 1);
    EXPECT_EQ(b->mainShadow.texture, world.cache.begin()->second.shadowMap);
    Finish(b);
}

// Three passes over one loop: no shadow light, a further light without a main one, and a main
// light with soft shadows requested.
TEST_F(ForwardShadowsTest, TheRenderStateIsReappliedOnlyWhenAShadowLightExists)
{
    CameraView camera;
    RenderLoop loop;
    loop.camera = &camera;
    RenderTexture* key = reinterpret_cast<RenderTexture*>(&world); // only a cache key
    loop.target = key;

    ForwardPassData* none = NewPass(loop, nullptr);
    // Sets a shadow keyword next to an unrelated bit. Afterwards the value must be 1, so the
    // keyword bit is cleared and the other bit survives.
    passContext.value = int32_t(kShadowKeywordPoint | 1u);
    RenderForwardShadowMaps(*none, nullptr, true, 0x20, passContext);
    EXPECT_EQ(world.renderStates, 0);
    EXPECT_EQ(none->flags & kForwardShadowsEnabled, 0u);
    EXPECT_EQ(passContext.value, 1) << "the keywords are cleared all the same";
    Finish(none);

    // A further record alone is enough; its map is drawn, then the state comes back with flag 4 added.
    world.steps.clear();
    ForwardPassData* extra = NewPass(loop, nullptr, &point);
    RenderForwardShadowMaps(*extra, nullptr, true, 0x20, passContext);
    EXPECT_EQ(extra->flags & kForwardShadowsEnabled, kForwardShadowsEnabled);
    // 0x20 was passed in and 4 is added, which makes 0x24, or 36. The order matters as well: the
    // casters come before the state.
    EXPECT_EQ(world.steps, (std::vector<std::string>{"casters", "state 36"}));
    EXPECT_EQ(uint32_t(passContext.value) & kShadowKeywordMask, 0u);
    Finish(extra);

    // Soft shadows follow the features (no quality levels: never).
    world.soft = true;
    ForwardPassData* soft = NewPass(loop, &sun);
    RenderForwardShadowMaps(*soft, soft->mainShadowLight, true, 0, passContext);
    // The feature hook says yes here, so the flag stays clear because of the missing quality
    // levels.
    EXPECT_EQ(soft->flags & kForwardSoftShadows, 0u);
    Finish(soft);
}

// Calls SetShadowParameters directly with a known map and matrix and reads back the built-in
// shader values. The point light comes first, so its vector would linger if the directional case
// did not start from a fresh value.
TEST_F(ForwardShadowsTest, ShadowParametersForAPointAndADirectionalLight)
{
    CameraView camera;
    RenderLoop loop;
    loop.camera = &camera;
    ForwardPassData* data = NewPass(loop, nullptr);
    RenderTexture* map = NewTexture(512, 256);
    // A reference to the device's own values, so each read below sees what the latest call wrote.
    const BuiltinShaderValues& values = device.GetBuiltinValues();
    // Divided in double and then narrowed to float. The comparison below is exact, so the expected
    // value must be rounded in the same way. Unequal sides expose a mix-up of width and height.
    const float a = float(kShadowTexelOffsetScale / 512.0);
    const float b = float(kShadowTexelOffsetScale / 256.0);
    const Vector4 offsets[4] = {{-a, -b, 0, 0}, {a, -b, 0, 0}, {-a, b, 0, 0}, {a, b, 0, 0}};

    struct Case
    {
        const ActiveLight* light;
        float opacity;
        bool pointVector;
    };
    // The opacities repeat those given to the lights in SetUp, so the expected fade x is 0.5 for
    // the point light and 0.25 for the sun.
    const Case cases[] = {{&point, 0.5f, true}, {&sun, 0.75f, false}};
    for (const Case& c : cases)
    {
        // A value that no case produces, so a slot that was left alone can be recognised.
        device.GetBuiltinValues().vectors[kPointShadowVector] = Vector4(9, 9, 9, 9);
        // The opacity doubles as the matrix mark. It differs between the cases, so a matrix left
        // from the first cannot pass for the second.
        SetShadowParameters(*data, *c.light, map, Marked(c.opacity), passContext);
        EXPECT_EQ(values.matrices[kShadowMatrixSlot].Get(0, 3), c.opacity);
        const Vector4 fade = values.vectors[kShadowFadeVector];
        EXPECT_FLOAT_EQ(fade.x, 1.0f - c.opacity);
        EXPECT_EQ(fade.y, 2.0f);
        EXPECT_EQ(fade.w, 4.0f);
        const Vector4 lightShadow = values.vectors[kLightShadowVector];
        EXPECT_EQ(lightShadow.x, fade.x);
        EXPECT_EQ(lightShadow.z, fade.z);
        for (int i = 0; i < 4; ++i)
        {
            EXPECT_EQ(values.vectors[kShadowTexelOffsetVector0 + i].x, offsets[i].x) << i;
            EXPECT_EQ(values.vectors[kShadowTexelOffsetVector0 + i].y, offsets[i].y) << i;
        }
        const Vector4 pointVector = values.vectors[kPointShadowVector];
        if (c.pointVector)
        {
            // The light is at (1, 2, 3) with range 4: the position fills x to z, and w is 1 / 4.
            EXPECT_EQ(pointVector.x, 1.0f);
            EXPECT_EQ(pointVector.z, 3.0f);
            EXPECT_EQ(pointVector.w, 0.25f) << "1 / range";
        }
        else
            EXPECT_EQ(pointVector.x, 9.0f) << "only point lights set it";
    }
    // The map goes to the property sheet and not to the built-in values. The position is checked
    // before it is used as an index.
    const int32_t position = passContext.sheet.FindPosition(kPropertyTexture, kShadowMapTextureProperty);
    ASSERT_GE(position, 0);
    EXPECT_EQ(passContext.sheet.GetTextureEntry(position).slot.texture, map->GetTextureId());

    // Without a map nothing is written.
    device.GetBuiltinValues().vectors[kShadowFadeVector] = Vector4(7, 7, 7, 7);
    // The 7 written just before would be replaced by 0.25 if the null map did not stop the call.
    SetShadowParameters(*data, sun, nullptr, Marked(1.0f), passContext);
    EXPECT_EQ(values.vectors[kShadowFadeVector].x, 7.0f);
    Finish(data);
}

} // namespace
