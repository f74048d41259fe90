/*
 * Keeps the runtime's lights in step with the scene's real-time lights. ReconcileLights gathers
 * the scene's lights, keys each by its hash and compares that set with the stored one; the
 * differences go to ApplyLightChanges, which removes old keys first and then converts each new
 * light into a record of its kind and posts it to the lighting world. The remaining functions
 * compute single fields of those records from the light's settings and transform.
 */
#include "lighting/integration/LightingRealtimeLights.h"

#include "gfx/lighting/LightSettings.h"
#include "gfx/lights/Light.h"
#include "lighting/integration/LightingContentHashes.h"
#include "lighting/integration/LightingSceneQueries.h"
#include "lighting/integration/PrecomputedLightingManager.h"
#include "math/Color.h"
#include "object/Entity.h"
#include "scene/transform/Transform.h"

#include <cmath>

namespace
{
constexpr uint32_t kLightKeyAlignment = 8;
constexpr MemoryCategory kLightKeyCategory = MemoryCategory(1);

float LightDegreesToRadians(double degrees)
{
    // Worked out in double and rounded to float once, at the end: 90 degrees gives 0.5, then 1.0,
    // then about 1.5708.
    return float(degrees / kLightDegreesPerHalfTurn * 2.0 * (kLightHalfTurnRadians / 2.0));
}

Quaternion LightWorldRotation(const Light& light)
{
    Entity* entity = light.GetEntity();
    // A light without an entity or a transform gets the default rotation instead of failing.
    const Transform* transform = entity ? entity->GetComponent<Transform>() : nullptr;
    return transform ? transform->GetWorldRotation() : Quaternion();
}

LightVector LightWorldPosition(const Light& light)
{
    // Elements 12 to 14 of the pose hold the translation; the fourth lane is 1 because this is a
    // point, where directions carry 0.
    const Matrix4x4& pose = light.GetSettings().worldPose;
    return {pose[12], pose[13], pose[14], 1.0f};
}

RuntimeLight RuntimeLightHead(uint32_t kind)
{
    // Value-initialised, so the fields other than the kind start at zero.
    RuntimeLight head{};
    head.kind = kind;
    return head;
}
} // namespace

LightVector LightRuntimeColour(const Light& light)
{
    const LightSettings& settings = light.GetSettings();
    const float factor = light.GetIndirectFactor();
    const Color& colour = settings.color;
    // Each product rounded to single precision before the next.
    auto scaled = [&](float channel) {
        const float withIntensity = channel * settings.intensity;
        return withIntensity * factor;
    };
    // The scaling comes before the sRGB conversion, so brightness does not grow linearly with
    // intensity: channel 0.5 with factor 1 gives about 0.214 at intensity 1 but 1.0 at intensity
    // 2.
    return {SrgbToLinear(scaled(colour.r)), SrgbToLinear(scaled(colour.g)), SrgbToLinear(scaled(colour.b)),
            scaled(colour.a)};
}

LightVector LightRuntimeDirection(const Light& light)
{
    if (light.GetSettings().type == kLightPoint)
        return {0.0f, 0.0f, 0.0f, 0.0f};
    const Quaternion q = LightWorldRotation(light);
    // The rotation applied to (0, 0, 1), written out for a unit quaternion: no rotation gives (0,
    // 0, 1), and a quarter turn about y (y = w = 0.7071) gives (1, 0, 0).
    return {2.0f * (q.x * q.z + q.w * q.y), 2.0f * (q.y * q.z - q.w * q.x), 1.0f - 2.0f * (q.x * q.x + q.y * q.y),
            0.0f};
}

float LightSpotCone(const Light& light)
{
    return LightDegreesToRadians(double(light.GetSettings().coneAngle));
}

float LightSecondConeValue(const Light& light)
{
    if (light.GetSettings().type != kLightSpot)
        return 0.0f;
    // Scales the tangent of the half angle, not the angle itself. A 90 degree cone has a
    // half-angle tangent of 1, scaled to 0.8; twice its arctangent is about 1.35 radians, or 77.3
    // degrees.
    const float halfDegrees = light.GetSettings().coneAngle * 0.5f;
    const float half = LightDegreesToRadians(double(halfDegrees));
    const float tangent = std::tan(half);
    const float scaled = kLightSecondConeFactor * tangent;
    const float angle = std::atan(scaled);
    return 2.0f * angle;
}

bool AddLightToRuntime(const LightEntry& entry, const Light* light, LightingUpdateManager* updater,
                       LightFalloffTable* falloff)
{
    LightingWorld* world = updater ? updater->GetWorld() : nullptr;
    if (!world || !light || light->GetIndirectFactor() == 0.0f)
        return false;
    const LightSettings& settings = light->GetSettings();
    // The record carries the table's address, not its values, so the table has to outlive the
    // light in the runtime. Without a falloff the address is null.
    const float* table = falloff ? falloff->values : nullptr;
    switch (settings.type)
    {
    case kLightSpot:
    {
        SpotLightDescriptor record{};
        record.head = RuntimeLightHead(kLightKindSpot);
        record.position = LightWorldPosition(*light);
        record.axis = LightRuntimeDirection(*light);
        record.colour = LightRuntimeColour(*light);
        record.innerDistance = 0.0f;
        record.range = settings.range;
        record.outerAngle = LightSpotCone(*light);
        record.innerAngle = LightSecondConeValue(*light);
        record.falloff = table;
        SpotLightCall call(record, entry.key, kPositionalLightFlags, kLightCallValues);
        PostRuntimeCall(*world, call);
        return true;
    }
    case kLightPoint:
    {
        LightRecord64 record{};
        record.point.head = RuntimeLightHead(kLightKindPoint);
        record.point.position = LightWorldPosition(*light);
        record.point.colour = LightRuntimeColour(*light);
        record.point.innerDistance = 0.0f;
        record.point.range = settings.range;
        record.point.falloff = table;
        LightCall64 call(record, entry.key, kPositionalLightFlags, kLightCallValues);
        PostRuntimeCall(*world, call);
        return true;
    }
    case kLightDirectional:
    {
        LightRecord64 record{};
        record.directional.head = RuntimeLightHead(kLightKindDirectional);
        record.directional.direction = LightRuntimeDirection(*light);
        record.directional.colour = LightRuntimeColour(*light);
        record.directional.visibilityMode = 0xFFFFFFFFu;
        LightCall64 call(record, entry.key, kDirectionalLightFlags, kLightCallValues);
        PostRuntimeCall(*world, call);
        return true;
    }
    default:
        // Area lights and unknown types have no runtime kind.
        return false;
    }
}

void LightingManager::ReconcileLights()
{
    DynamicArray<Light*> found{kLightKeyCategory};
    GatherLightsInMask(found, kRealtimeLightModeMask);
    SortedIdSet<LightEntry> wanted(kLightKeyCategory);
    wanted.elements.Reserve(found.size());
    // The hash is the key, so an edit that changes the hash appears as one key to remove and
    // another to add, while an unchanged light is in both sets and is left alone.
    for (Light* light : found)
        wanted.Append({ComputeLightHash(*light), light->GetInstanceId(), 0});
    IdSetChangeList<LightEntry, LightEntry> changes;
    if (Diff(lights, wanted, changes))
        ApplyLightChanges(changes);
    wanted.elements.Free();
    found.Free();
}

void LightingManager::RemoveRuntimeLights(const LightEntry* removed, uint32_t count)
{
    // Up to kLightKeyStackBytes of keys on the stack, more in one temporary block.
    Hash128 stackKeys[kLightKeyStackBytes / sizeof(Hash128)] = {};
    Hash128* keys = stackKeys;
    // If this allocation yields null, the runtime removals below still go out but the entries stay
    // in the stored set, so the next reconcile finds them again.
    if (count * sizeof(Hash128) > sizeof(stackKeys))
        keys = static_cast<Hash128*>(AllocateTaggedWithFlags(uint32_t(count * sizeof(Hash128)), kLightKeyAlignment,
                                                             kLightKeyCategory, 0, __FILE__, __LINE__));
    for (uint32_t i = 0; i < count; ++i)
    {
        // Without an update manager there is nothing to remove in the runtime, but the keys are
        // still collected and dropped from the stored set.
        if (updater)
            updater->RemoveLight(removed[i].key);
        if (keys)
            keys[i] = removed[i].key;
    }
    if (!keys)
        return;
    lights.RemoveMany(keys, count);
    if (keys != stackKeys)
        FreeTagged(keys, kLightKeyCategory);
}

void LightingManager::ApplyLightChanges(const IdSetChangeList<LightEntry, LightEntry>& changes)
{
    // Removals come first so that the old form of an edited light is withdrawn before its new form
    // is posted; the other way round both would be registered for a while.
    const uint32_t removed = changes.toRemove.size();
    if (removed)
        RemoveRuntimeLights(changes.toRemove.data(), removed);
    for (const LightEntry& entry : changes.toAdd)
    {
        // Kept even without a runtime light, so an unchanged light is not retried every frame.
        lights.Append(entry);
        AddLightToRuntime(entry, FindLightById(entry.instanceId), updater, GetFalloffTable());
    }
}
