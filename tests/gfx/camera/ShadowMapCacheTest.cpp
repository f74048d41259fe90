// The camera's shadow-map cache: maps found again within one rendering, kept
// across the clean-up of a stereo camera, and given back to the render-texture
// pool when the cache is emptied or the camera goes away.
#include "gfx/camera/ShadowMapCache.h"

#include "CameraRenderingFixture.h"
#include "FakeVrModule.h"
#include "app/SharedOperations.h"
#include "resources/objects/ComponentCreation.h"
#include "resources/objects/ObjectDestruction.h"
#include "gfx/camera/Camera.h"
#include "gfx/camera/CameraShadowMaps.h"
#include "gfx/lighting/LightSettings.h"
#include "gfx/camera/renderloop/ForwardShadows.h"
#include "gfx/rendertextures/RenderTexturePool.h"
#include "gfx/view/CameraManager.h"
#include "object/Behaviour.h"
#include "object/Entity.h"
#include "object/MessageRegistry.h"
#include "gfx/lights/LightCulling.h"
#include "scene/transform/Transform.h"
#include "support/FixedDisplay.h"

#include <gtest/gtest.h>

namespace
{

class ShadowMapCacheTest : public CameraWorldFixture
{
protected:
    // Two light entries, a and copyOfA, point at separate settings objects that share owner 10, so
    // a lookup that matches them has to go by the owner and not by the pointer. b has owner 12,
    // and unowned keeps the owner its settings were built with.
    void SetUp() override
    {
        m_RegisterClasses = &RegisterCameraWorldClasses;
        SetUpCameraWorld(&screen);
        // PooledMap asks the pool for this format, so the capability is switched on by hand and
        // does not depend on the device in use.
        GetGraphicsCaps().renderTextureFormatSupported[kShadowFormatNative] = true;
        camera = MakeCameraEntity(entity);
        ownedA.owner = 10;
        ownedB.owner = 12;
        sameAsA.owner = 10;
        a.settings = &ownedA;
        b.settings = &ownedB;
        copyOfA.settings = &sameAsA;
        unowned.settings = &loose;
    }
    void TearDown() override
    {
        // A fake VR module is a local of its test and is gone by now, even if an assertion ended
        // the test early, so the global pointer is cleared before the camera is destroyed.
        SetVrModule(nullptr);
        // A test that destroys the entity itself sets the pointer to null, which keeps it from
        // being destroyed twice.
        if (entity)
            DestroyEntityWithComponents(entity);
        TearDownCameraWorld();
    }
    // Each map taken here raises the pool's in-use count by one until somebody gives it back; the
    // tests measure the cache by that count.
    RenderTexture* PooledMap()
    {
        return GetRenderTexturePool()->Acquire(256, 256, kDepthBuffer24Stencil, kShadowFormatNative, 0,
                                               kPoolReadWriteLinear, 0, 1);
    }
    // Stores a fresh pooled map for the light in the camera's cache through the render loop's hook.
    RenderTexture* Store(Camera& into, const ActiveLight& light, float mark = 0.0f)
    {
        // The mark goes into element (0, 3) of the first matrix and is read back through
        // cachedViewMatrix, so a test can tell one stored record from another. The returned
        // pointer is for comparison; the cache is what gives the map back.
        ShadowMapResult result;
        result.shadowMap = PooledMap();
        result.worldToShadow[0].Get(0, 3) = mark;
        GetForwardShadowMapHooks().storeCachedShadowData(&into, result, light);
        return result.shadowMap;
    }
    // The result is an opaque record, null when nothing matches; its map and matrix are read
    // through the same hook table.
    void* Find(const CameraView* view, const ActiveLight& light)
    {
        return GetForwardShadowHooks().findCachedShadowData(view, light);
    }
    uint32_t InUse() const { return GetRenderTexturePool()->GetInUseCount(); }

    FixedDisplay screen{800, 600};
    Entity* entity = nullptr;
    Camera* camera = nullptr;
    LightSettings ownedA{MemoryCategory::Default}, ownedB{MemoryCategory::Default},
        sameAsA{MemoryCategory::Default}, loose{MemoryCategory::Default};
    ActiveLight a{}, b{}, copyOfA{}, unowned{};
};

} // namespace

TEST_F(ShadowMapCacheTest, MapsAreFoundAgainForTheSameLightWithinARendering)
{
    ASSERT_NE(camera->shadowMapCache, nullptr) << "the camera makes its cache";
    const ForwardShadowHooks& find = GetForwardShadowHooks();
    EXPECT_EQ(Find(camera, a), nullptr);
    RenderTexture* map = Store(*camera, a, 3.0f);
    ASSERT_NE(map, nullptr);

    // Another light-table entry of the same light (by instance id) finds the same record.
    void* cached = Find(camera, copyOfA);
    ASSERT_NE(cached, nullptr);
    EXPECT_EQ(find.cachedShadowMap(cached), map);
    EXPECT_EQ(find.cachedViewMatrix(cached).Get(0, 3), 3.0f);
    EXPECT_EQ(Find(camera, b), nullptr) << "another light";
    Entity* otherEntity = nullptr;
    Camera* other = MakeCameraEntity(otherEntity);
    EXPECT_EQ(Find(other, a), nullptr) << "another camera";
    CameraView bare;
    EXPECT_EQ(Find(&bare, a), nullptr) << "a view without a camera component";
    DestroyEntityWithComponents(otherEntity);

    // Storing again replaces the record and gives the replaced map back.
    const uint32_t before = InUse();
    Store(*camera, a, 4.0f);
    EXPECT_EQ(InUse(), before) << "one map in, the replaced one out";
    EXPECT_EQ(find.cachedViewMatrix(Find(camera, a)).Get(0, 3), 4.0f);
}

TEST_F(ShadowMapCacheTest, TheCleanUpGivesTheMapsBackUnlessTheCameraRendersStereo)
{
    // The counts below are relative to this one, so whatever the pool already lent out does not
    // matter.
    const uint32_t idle = InUse();
    Store(*camera, a);
    Store(*camera, b);
    // A light without an instance id is never found again, but its map still goes back.
    Store(*camera, unowned);
    EXPECT_EQ(Find(camera, unowned), nullptr);
    ASSERT_EQ(InUse(), idle + 3);

    // With a VR module set the camera reports stereo, and the same clean-up call then has to leave
    // the three maps alone. Once the module is taken away, the next call empties the cache and the
    // count falls from idle + 3 to idle.
    FakeVrModule vr;
    SetVrModule(&vr);
    ASSERT_TRUE(camera->RendersStereo());
    camera->ReleaseFrameResources();
    EXPECT_NE(Find(camera, a), nullptr) << "the second eye draws with the first eye's maps";
    EXPECT_EQ(InUse(), idle + 3);

    SetVrModule(nullptr);
    camera->ReleaseFrameResources();
    EXPECT_EQ(Find(camera, a), nullptr);
    EXPECT_EQ(Find(camera, b), nullptr);
    EXPECT_TRUE(camera->shadowMapCache->IsEmpty());
    EXPECT_EQ(InUse(), idle);
}

TEST_F(ShadowMapCacheTest, DestroyingTheCameraGivesEveryRemainingMapBack)
{
    const uint32_t idle = InUse();
    Store(*camera, a);
    Store(*camera, b);
    ASSERT_EQ(InUse(), idle + 2);
    DestroyEntityWithComponents(entity);
    // TearDown would otherwise destroy the entity a second time.
    entity = nullptr;
    EXPECT_EQ(InUse(), idle);
}

TEST_F(ShadowMapCacheTest, RecordsWithoutAMapAndAnEmptyCacheReleaseNothing)
{
    ShadowMapCache* cache = ShadowMapCache::Create();
    ASSERT_NE(cache, nullptr);
    cache->ReleaseAll();
    EXPECT_TRUE(cache->IsEmpty());

    RenderTexture* held = PooledMap();
    const uint32_t inUse = InUse();
    // A record with a null map still counts as an entry, so ReleaseAll has to pass over the map
    // while it drops the record.
    cache->Insert(5, ShadowMapResult{}); // no map
    ShadowMapResult withMap;
    withMap.shadowMap = held;
    // Negative ids are valid keys too.
    cache->Insert(-3, withMap);
    ASSERT_EQ(cache->GetCount(), 2u);
    cache->ReleaseAll();
    // The held map was acquired before inUse was read, so giving it back leaves one less than
    // that; the record without a map changes nothing.
    EXPECT_EQ(InUse(), inUse - 1);
    EXPECT_EQ(cache->Find(5), nullptr);
    EXPECT_EQ(cache->Find(-3), nullptr);
    ShadowMapCache::Destroy(cache);
    // Destroying a null cache is allowed and does nothing.
    ShadowMapCache::Destroy(nullptr);
}
