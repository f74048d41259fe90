/*
 * Holds the settings of one light in a reference-counted object, together with values computed
 * from them. After fields are edited, Validate brings them into range and UpdateDerived recomputes
 * the linear colour, the spot and area values and the light info; neither calls the other, so the
 * order is up to the caller. SetTransform refreshes the light info for a new pose. Attached
 * objects are held by reference until ReleaseCommandLists or the destructor lets them go.
 */
#include "gfx/lighting/LightSettings.h"

#include "core/log/LogMessage.h"
#include "core/memory/Allocation.h"
#include "app/quality/QualityLevels.h"
#include "gfx/lighting/LightShaderValues.h"
#include "gfx/textures/Texture.h"
#include "scene/transform/Transform.h"
#include "object/types/TypeRegistry.h"

#include <algorithm>
#include <cmath>
#include <new>

namespace
{

constexpr float kDegreesToRadians = 3.14159265358979f / 180.0f;

float Clamp(float value, float low, float high)
{
    return value < low ? low : (value > high ? high : value);
}

// A texture the id names, when it names one.
const Texture* ResolveTexture(InstanceId id)
{
    SceneObject* object = ObjectRef::Get(id);
    if (!object || !object->IsDerivedFrom(Texture::GetClassTypeInfo()))
        return nullptr;
    return static_cast<const Texture*>(object);
}

bool IsOfClass(const SceneObject& object, int32_t classId)
{
    // A class id without a registered type counts as no match.
    const TypeInfo* type = FindTypeById(classId);
    return type && object.IsDerivedFrom(type);
}

} // namespace

LightSettings::LightSettings(MemoryCategory category)
    : memoryCategory(category), attached{AttachedList(category), AttachedList(category), AttachedList(category),
                                         AttachedList(category)}
{
    // The poses must be set before UpdateDerived, which fills the light info from them.
    worldPose.SetIdentity();
    inverseWorldPose.SetIdentity();
    UpdateDerived();
}

LightSettings::LightSettings(const LightSettings& other, MemoryCategory category)
    : memoryCategory(category), owner(other.owner), color(other.color), affectedLayers(other.affectedLayers),
      type(other.type), intensity(other.intensity), range(other.range), areaExtent(other.areaExtent),
      coneAngle(other.coneAngle), cookieExtent(other.cookieExtent), spotCotangent(other.spotCotangent),
      spotInverseCosine(other.spotInverseCosine), lightingPriority(other.lightingPriority),
      bakeMode(other.bakeMode), hasCookie(other.hasCookie), drawGlow(other.drawGlow),
      bakedLightId(other.bakedLightId), cookie(other.cookie), shadows(other.shadows), lightInfo(other.lightInfo),
      linearColor(other.linearColor), areaRange(other.areaRange),
      attached{AttachedList(category), AttachedList(category), AttachedList(category), AttachedList(category)},
      worldPose(other.worldPose), inverseWorldPose(other.inverseWorldPose)
{
    // Attaching again gives the copy its own reference to each object, so both lights can release
    // their lists independently. The derived values are copied as they stand and need no update.
    for (int list = 0; list < kAttachedListCount; ++list)
    {
        for (const AttachedObject& entry : other.attached[list])
            AttachObject(list, entry.object, entry.category);
    }
}

LightSettings::~LightSettings()
{
    ReleaseCommandLists();
}

// Null when memory runs out. The object is built in tagged memory, so it must be given up through
// Release and not with delete.
LightSettings* LightSettings::Create(MemoryCategory category)
{
    void* memory = AllocateTagged(sizeof(LightSettings), category, alignof(LightSettings), __FILE__, __LINE__);
    return memory ? new (memory) LightSettings(category) : nullptr;
}

LightSettings* LightSettings::CreateCopy(const LightSettings& other, MemoryCategory category)
{
    void* memory = AllocateTagged(sizeof(LightSettings), category, alignof(LightSettings), __FILE__, __LINE__);
    return memory ? new (memory) LightSettings(other, category) : nullptr;
}

bool LightSettings::Release()
{
    // fetch_sub returns the count before the decrement, so 1 marks the last reference. The
    // acquire-release order makes other threads' earlier writes visible before the object is
    // destroyed.
    if (refCount.fetch_sub(1, std::memory_order_acq_rel) != 1)
        return false;
    // The category is a member, so it has to be read before the destructor ends the object's life.
    const MemoryCategory category = memoryCategory;
    this->~LightSettings();
    FreeTagged(this, category);
    return true;
}

void LightSettings::Reset()
{
    color = Color(1.0f, 1.0f, 1.0f, 1.0f);
    intensity = 1.0f;
    range = kDefaultLightRange;
    cookieExtent = kDefaultLightRange;
    type = kLightPoint;
    areaExtent = Vector2(1.0f, 1.0f);
    coneAngle = kDefaultSpotAngle;
    lightingPriority = 0;
    hasCookie = 0;
    bakeMode = kLightBakeBaked;
    affectedLayers = 0xFFFFFFFFu;
    shadows.Reset();
    // Comes last because it reads the colour, intensity, cone angle and extents set above. The
    // poses and attached objects are kept.
    UpdateDerived();
}

void LightSettings::Validate(const SceneObject* context)
{
    if (const Texture* texture = ResolveTexture(cookie))
    {
        const bool cube = IsOfClass(*texture, kPointLightCookieClassId);
        // A point light keeps only a cookie of the point-light class, and the other types keep
        // only one that is not. An id that resolves to no texture is left alone.
        if ((type == kLightPoint) != cube)
            cookie = 0;
        else if (type == kLightSpot && texture->GetDataWidth() != texture->GetDataHeight())
        {
            LogMessage("A spot light's cookie must be a square texture; the cookie is removed", 0, __FILE__,
                       kSpotCookieNotSquareLine, 1, context);
            cookie = 0;
        }
    }
    type = std::clamp(type, kLightSpot, kLightArea);
    // One of the three bake bits, alone.
    const uint32_t bits = uint32_t(bakeMode);
    // A value with a single bit shares no bit with itself minus one: 4 & 3 is 0 and passes, 6 & 5
    // is 4 and is replaced. The first test rejects 0 and single bits above the lowest three, such
    // as 8.
    if ((bits & 7u) == 0 || (bits & (bits - 1u)) != 0)
        bakeMode = kLightBakeBaked;
    range = std::max(range, 0.0f);
    areaExtent.x = std::max(areaExtent.x, 0.0f);
    areaExtent.y = std::max(areaExtent.y, 0.0f);
    if (coneAngle > kMaxSpotAngle)
        coneAngle = kMaxSpotAngle;
    coneAngle = std::max(coneAngle, kMinSpotAngle);
    cookieExtent = std::max(cookieExtent, 0.0f);
    shadows.depthBias = Clamp(shadows.depthBias, 0.0f, kMaxShadowDepthBias);
    shadows.normalBias = Clamp(shadows.normalBias, 0.0f, kMaxShadowNormalBias);
    // Uses the range already clamped above, so the limit cannot come from a negative range. It
    // grows with the range up to a threshold and is a fixed value beyond it.
    float nearLimit = range * kShadowNearClipRangeFactor;
    if (nearLimit > kShadowNearClipThreshold)
        nearLimit = kShadowNearClipFixedLimit;
    if (shadows.nearClip < nearLimit)
        shadows.nearClip = nearLimit;
    else
        shadows.nearClip = std::min(shadows.nearClip, kMaxShadowNearClip);
    shadows.shadowOpacity = Clamp(shadows.shadowOpacity, 0.0f, 1.0f);
}

void LightSettings::UpdateDerived()
{
    // The flag is worked out from the cookie id each time, so a value written to it elsewhere does
    // not last.
    hasCookie = ResolveTexture(cookie) ? 1 : 0;
    // Intensity is applied before the conversion: red 0.5 at intensity 2 gives SrgbToLinear(1.0),
    // not twice SrgbToLinear(0.5). Alpha is scaled but not converted.
    linearColor = Color(SrgbToLinear(color.r * intensity), SrgbToLinear(color.g * intensity),
                        SrgbToLinear(color.b * intensity), color.a * intensity);
    const float halfAngle = coneAngle * 0.5f * kDegreesToRadians;
    // A cone of 90 degrees has a half angle of 45, giving a cotangent of 1 and an inverse cosine
    // of about 1.414. A zero angle would divide by zero, so the angle must be in range by now.
    spotCotangent = 1.0f / std::tan(halfAngle);
    spotInverseCosine = 1.0f / std::cos(halfAngle);
    // An intensity below the falloff has no reach (rather than a NaN one).
    const float extent = std::max(areaExtent.x, areaExtent.y);
    // With an intensity of five times the falloff and a longer side of 3, this is sqrt(5 - 1) * 3
    // * 0.5 = 3.
    areaRange = std::sqrt(std::max(intensity / kAreaLightFalloff - 1.0f, 0.0f)) * extent * 0.5f;
    FillLightInfo(*this, lightInfo);
}

void LightSettings::SetTransform(const Transform& transform)
{
    // Both matrices are replaced together so that they stay inverses of each other.
    worldPose = transform.GetWorldPoseMatrix();
    inverseWorldPose = transform.GetInverseWorldPoseMatrix();
    // The info holds the pose's position and axis.
    FillLightInfo(*this, lightInfo);
}

void LightSettings::AttachObject(int list, RefCounted* object, MemoryCategory category)
{
    if (list < 0 || list >= kAttachedListCount || !object)
        return;
    // One reference is taken per entry, so an object attached twice is retained twice and released
    // twice. A bad list number or a null object is ignored.
    object->Retain();
    attached[list].PushBack(AttachedObject{object, category});
}

void LightSettings::ReleaseCommandLists()
{
    for (AttachedList& list : attached)
    {
        // Each entry is released with the category it was attached with.
        for (const AttachedObject& entry : list)
            entry.object->Release(entry.category);
        // Emptying the list lets the destructor run after an explicit call without releasing
        // anything twice.
        list.Free();
    }
}

int32_t LightSettings::GetShadowResolution() const
{
    // -1 stands for the current quality level's choice. It is also what callers get back when
    // there are no levels, so they must be ready for it.
    if (shadows.mapResolution != -1)
        return shadows.mapResolution;
    const QualityLevels* levels = GetQualityLevels();
    if (!levels || levels->GetLevels().empty())
        return shadows.mapResolution;
    return levels->GetCurrentLevel().shadowSizeClass;
}
