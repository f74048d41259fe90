/*
 * Tests how scene lights are matched with the runtime lighting world. Reconciling hashes the
 * content of each realtime light, compares the hashes with the manager's list and sends removals
 * and additions through the updater, which records the calls and passes them to a real world. A
 * changed light thus appears as one key removed and another added. The tests then read the world's
 * maps to check the converted records, and they cover lights that are registered without ever
 * reaching the world.
 */
#include "LightingSceneFixture.h"
#include "RecordingLightingUpdateManager.h"

#include "lighting/integration/HeapLightingAllocator.h"
#include "lighting/integration/LightingContentHashes.h"
#include "lighting/integration/LightingRealtimeLights.h"
#include "lighting/runtime/world/RuntimeLightingWorld.h"
#include "math/Color.h"
#include "math/Quaternion.h"

#include <cmath>
#include <vector>

namespace
{
class LightingRealtimeLightsTest : public LightingSceneFixture
{
protected:
    void SetUp() override
    {
        LightingSceneFixture::SetUp();
        // The integration must be running before the world is created, and teardown stops it only
        // after the world has been destroyed.
        StartLightingIntegration();
        world = RuntimeLightingWorld::Create(LightingWorldCreation{});
        ASSERT_NE(world, nullptr);
        updater.world = world;
        manager = new LightingManager;
        manager->updater = &updater;
    }
    void TearDown() override
    {
        // The updater is a member of the fixture, so the manager lets go of it before being
        // deleted. The worker is stopped before the world it runs on is destroyed.
        manager->updater = nullptr;
        delete manager;
        world->StopWorker();
        RuntimeLightingWorld::Destroy(world);
        StopLightingIntegration();
        LightingSceneFixture::TearDown();
    }
    // A light the runtime lights with in real time.
    Light* RealtimeLight(int32_t type, const Vector3& position = Vector3(), Entity** entity = nullptr)
    {
        Light* light = MakeLight(type, position, entity);
        light->GetSettings().bakeMode = kRealtimeLightModeMask;
        // Without an indirect factor above zero the light would be registered but never posted to
        // the world.
        light->SetIndirectFactor(1.0f);
        return light;
    }
    // The world's copy of the light with the key, or null.
    const void* WorldRecord(int map, const Hash128& key)
    {
        // The world is keyed by its own id type, so the content hash is converted first. An entry
        // that is not found gives null instead of a handle.
        auto* entry = static_cast<LightingLightEntry*>(world->Map(map).Find(ToLightingObjectId(key)));
        return entry ? entry->handle : nullptr;
    }
    int32_t WorldLightCount()
    {
        // Lights are spread over several maps: directional ones are found in map A, spot and point
        // lights in map C. The counts are added so that a light in an unexpected map is noticed
        // too.
        return world->Map(LightingWorld::kLightMapA).Count() + world->Map(LightingWorld::kLightMapB).Count() +
               world->Map(LightingWorld::kLightMapC).Count();
    }
    int CallsNamed(const char* name)
    {
        int count = 0;
        for (const std::string& call : updater.calls)
            count += call == name ? 1 : 0;
        return count;
    }

    RuntimeLightingWorld* world = nullptr;
    LightingManager* manager = nullptr;
    RecordingLightingUpdateManager updater;
};

TEST_F(LightingRealtimeLightsTest, EachKindBecomesItsRuntimeRecordUnderTheLightsContentKey)
{
    Entity* spotEntity = nullptr;
    Light* spot = RealtimeLight(kLightSpot, Vector3(1, 2, 3), &spotEntity);
    spot->SetConeAngle(40.0f);
    spot->SetRange(7.0f);
    spot->SetColor(Color(0.5f, 0.25f, 1.0f, 1.0f));
    spot->SetIntensity(2.0f);
    spot->SetIndirectFactor(0.5f);
    Light* point = RealtimeLight(kLightPoint, Vector3(-4, 0, 2));
    point->SetRange(3.0f);
    Light* directional = RealtimeLight(kLightDirectional);
    Light* baked = MakeLight(kLightPoint);
    // This light has another bake mode and must be left out of both the list and the world.
    baked->GetSettings().bakeMode = 2;

    manager->ReconcileLights();
    ASSERT_EQ(manager->lights.Size(), 3u) << "only the realtime lights";
    EXPECT_EQ(WorldLightCount(), 3);
    // The records are compared by address: they refer to the manager's falloff table and do not
    // carry a copy of its values.
    const float* falloff = manager->GetFalloffTable()->values;

    auto* s = static_cast<const SpotLightDescriptor*>(WorldRecord(LightingWorld::kLightMapC, ComputeLightHash(*spot)));
    ASSERT_NE(s, nullptr);
    EXPECT_EQ(s->head.kind, kLightKindSpot);
    EXPECT_EQ(s->position.v[0], 1.0f);
    EXPECT_EQ(s->position.v[2], 3.0f);
    EXPECT_EQ(s->position.v[3], 1.0f);
    EXPECT_EQ(s->axis.v[3], 0.0f);
    EXPECT_EQ(s->innerDistance, 0.0f);
    EXPECT_EQ(s->range, 7.0f);
    EXPECT_FLOAT_EQ(s->outerAngle, 40.0f * 3.14159265f / 180.0f);
    const float half = float(20.0 * 3.14159265358979 / 180.0);
    // The inner cone is not a fraction of the angle. The tangent of the 20 degree half angle is
    // scaled, turned back into an angle and doubled.
    EXPECT_FLOAT_EQ(s->innerAngle, 2.0f * std::atan(kLightSecondConeFactor * std::tan(half)));
    EXPECT_EQ(s->falloff, falloff);
    // Colour, intensity and indirect factor are multiplied before the conversion to linear: 0.5 *
    // 2 * 0.5 = 0.5 goes into SrgbToLinear. Converting first would give another result, as the
    // curve is not linear.
    EXPECT_FLOAT_EQ(s->colour.v[0], SrgbToLinear(0.5f * 2.0f * 0.5f));
    EXPECT_FLOAT_EQ(s->colour.v[1], SrgbToLinear(0.25f * 2.0f * 0.5f));
    EXPECT_FLOAT_EQ(s->colour.v[3], 1.0f) << "alpha scaled, not linearised";

    auto* p = static_cast<const PointLightDescriptor*>(WorldRecord(LightingWorld::kLightMapC, ComputeLightHash(*point)));
    ASSERT_NE(p, nullptr);
    EXPECT_EQ(p->head.kind, kLightKindPoint);
    EXPECT_EQ(p->position.v[0], -4.0f);
    EXPECT_EQ(p->position.v[3], 1.0f);
    EXPECT_EQ(p->range, 3.0f);
    EXPECT_EQ(p->falloff, falloff);

    auto* d = static_cast<const DirectionalLightDescriptor*>(
        WorldRecord(LightingWorld::kLightMapA, ComputeLightHash(*directional)));
    ASSERT_NE(d, nullptr);
    EXPECT_EQ(d->head.kind, kLightKindDirectional);
    EXPECT_EQ(d->visibilityMode, 0xFFFFFFFFu);
    EXPECT_EQ(d->direction.v[2], 1.0f) << "unrotated: the forward axis";

    // Nothing changed: nothing posted, nothing removed.
    updater.calls.clear();
    manager->ReconcileLights();
    EXPECT_TRUE(updater.calls.empty());
    EXPECT_EQ(WorldLightCount(), 3);
}

TEST_F(LightingRealtimeLightsTest, AChangedLightIsRemovedUnderItsOldKeyAndAddedUnderItsNewOneInOneFrame)
{
    Light* point = RealtimeLight(kLightPoint);
    manager->ReconcileLights();
    const Hash128 oldKey = ComputeLightHash(*point);
    point->SetColor(Color(0.1f, 0.9f, 0.2f, 1.0f));
    const Hash128 newKey = ComputeLightHash(*point);
    // The key is computed from the light's content, so a new colour alone is enough to change it.
    ASSERT_NE(oldKey, newKey);
    updater.calls.clear();
    manager->ReconcileLights();
    // The removal must carry the old key, as the world knows the light by nothing else.
    ASSERT_EQ(updater.removedLights.size(), 1u);
    EXPECT_EQ(updater.removedLights[0], oldKey);
    ASSERT_EQ(manager->lights.Size(), 1u);
    EXPECT_EQ(manager->lights.Begin()->key, newKey);
    EXPECT_NE(WorldRecord(LightingWorld::kLightMapC, newKey), nullptr);
}

TEST_F(LightingRealtimeLightsTest, LightsWithoutARuntimeLightAreStillRegistered)
{
    // No indirect light: entered, never posted, until a change re-enters it.
    Light* dark = RealtimeLight(kLightPoint);
    dark->SetIndirectFactor(0.0f);
    manager->ReconcileLights();
    // The light is entered even though nothing was posted. Otherwise the next comparison would
    // find it missing and try it again.
    EXPECT_EQ(manager->lights.Size(), 1u);
    EXPECT_EQ(WorldLightCount(), 0);
    updater.calls.clear();
    manager->ReconcileLights();
    EXPECT_TRUE(updater.calls.empty()) << "not retried every frame";
    dark->SetIndirectFactor(1.0f);
    manager->ReconcileLights();
    // The changed factor gives the light a new key, so its old one is removed although the world
    // never held it. The addition that follows is the first to reach the world.
    EXPECT_EQ(CallsNamed("RemoveLight"), 1);
    EXPECT_EQ(WorldLightCount(), 1);

    // An area light and a light gone before it was added.
    Light* area = MakeLight(kLightArea);
    const LightEntry areaEntry{ComputeLightHash(*area), area->GetInstanceId(), 0};
    EXPECT_FALSE(AddLightToRuntime(areaEntry, area, &updater, manager->GetFalloffTable()));
    IdSetChangeList<LightEntry, LightEntry> changes;
    Hash128 goneKey{};
    goneKey.m_Bytes[0] = 0x5a;
    changes.toAdd.PushBack(areaEntry);
    // No light has this instance id, which stands for a light destroyed between the comparison and
    // the addition.
    changes.toAdd.PushBack(LightEntry{goneKey, 999999, 0});
    manager->ApplyLightChanges(changes);
    // The list holds the dark light, the area light and the one that is gone, while the world
    // still has just the first.
    EXPECT_EQ(manager->lights.Size(), 3u);
    EXPECT_EQ(WorldLightCount(), 1);
    // A null light or a null updater makes the call return false instead of being dereferenced.
    EXPECT_FALSE(AddLightToRuntime(areaEntry, nullptr, &updater, nullptr));
    EXPECT_FALSE(AddLightToRuntime(areaEntry, dark, nullptr, nullptr));
}

TEST_F(LightingRealtimeLightsTest, ManyRemovalsAreAllToldAndDropped)
{
    IdSetChangeList<LightEntry, LightEntry> changes;
    for (int i = 0; i < 300; ++i)
    {
        Hash128 key{};
        // The number is split over two bytes because one holds only 256 values: 299 becomes 0x2b
        // and 0x01. Keys that repeated would spoil the counts below.
        key.m_Bytes[0] = uint8_t(i);
        key.m_Bytes[1] = uint8_t(i >> 8);
        manager->lights.Append(LightEntry{key, 0, 0});
        if (i < 200)
            changes.toRemove.PushBack(LightEntry{key, 0, 0});
    }
    manager->ApplyLightChanges(changes);
    EXPECT_EQ(updater.removedLights.size(), 200u);
    EXPECT_EQ(manager->lights.Size(), 100u);
    for (const LightEntry& entry : manager->lights.elements)
        EXPECT_GE(entry.key.m_Bytes[0] | (entry.key.m_Bytes[1] << 8), 200);
}

TEST_F(LightingRealtimeLightsTest, OnAThreadedWorldTheLightsArriveThroughItsQueue)
{
    world->StartWorker();
    RealtimeLight(kLightPoint);
    RealtimeLight(kLightDirectional);
    manager->ReconcileLights();
    // Stopping the worker lets the queued additions finish, so the maps are counted only once no
    // other thread is changing them.
    EXPECT_TRUE(world->StopWorker());
    EXPECT_EQ(WorldLightCount(), 2);
}

TEST_F(LightingRealtimeLightsTest, ColourAndDirectionFollowTheLightsSettingsAndRotation)
{
    Entity* entity = nullptr;
    Light* light = RealtimeLight(kLightSpot, Vector3(), &entity);
    const float angle = 0.7f;
    const Quaternion q(std::sin(angle / 2), 0.0f, 0.0f, std::cos(angle / 2));
    TransformOf(entity)->SetLocalRotation(q);
    const LightVector d = LightRuntimeDirection(*light);
    // The expected values are the forward axis (0, 0, 1) turned by the quaternion. For a turn of
    // 0.7 about x they come to (0, -sin 0.7, cos 0.7).
    EXPECT_FLOAT_EQ(d.v[0], 2.0f * (q.x * q.z + q.w * q.y));
    EXPECT_FLOAT_EQ(d.v[1], 2.0f * (q.y * q.z - q.w * q.x));
    EXPECT_FLOAT_EQ(d.v[2], 1.0f - 2.0f * (q.x * q.x + q.y * q.y));
    EXPECT_EQ(d.v[3], 0.0f);
    // A point light has no direction, so the same rotated entity now gives zeros and no second
    // cone.
    light->SetType(kLightPoint);
    const LightVector none = LightRuntimeDirection(*light);
    EXPECT_EQ(none.v[0], 0.0f);
    EXPECT_EQ(none.v[1], 0.0f);
    EXPECT_EQ(none.v[2], 0.0f);
    EXPECT_EQ(LightSecondConeValue(*light), 0.0f);

    light->SetColor(Color(0.2f, 0.4f, 0.8f, 0.5f));
    light->SetIntensity(1.5f);
    light->SetIndirectFactor(3.0f);
    const LightVector c = LightRuntimeColour(*light);
    // The products may exceed 1 and are not clamped before the conversion: 0.8 * 1.5 * 3 = 3.6.
    // Alpha is scaled to 2.25 and stays unconverted.
    EXPECT_EQ(c.v[0], SrgbToLinear(0.2f * 1.5f * 3.0f));
    EXPECT_EQ(c.v[2], SrgbToLinear(0.8f * 1.5f * 3.0f));
    EXPECT_EQ(c.v[3], 0.5f * 1.5f * 3.0f);
}
} // namespace
