/*
 * Keeps a light source in step with its transform, the global light list and the glow and flare
 * registries. AddToScene takes the pose, links the light and submits its glow and flare;
 * RemoveFromScene unlinks it and withdraws both. Values in the settings record, which lights can
 * share, are set after MakeSettingsUnique has split it, and ApplySettingsChange then renews what
 * depends on them. Animation uses the same record through a property index that BindLightProperty
 * finds from a path hash. InitType registers the transform message and that binding, and
 * CleanupType takes the binding down.
 */
#include "gfx/lights/Light.h"

#include "app/AnimationBindingKey.h"
#include "app/ModuleInterfaces.h"
#include "app/settings/ApplicationSettings.h"
#include "core/hash/Crc32.h"
#include "core/memory/Allocation.h"
#include "object/Entity.h"
#include "object/MessageRegistry.h"
#include "scene/effects/FlareDefinition.h"
#include "scene/effects/FlareRegistry.h"
#include "scene/effects/GlowRegistry.h"
#include "scene/transform/Transform.h"
#include "object/serialize/LayoutTreeReader.h"
#include "object/types/TypeRegistry.h"

#include <algorithm>
#include <new>

GANNET_DEFINE_TRANSFER_ENTRIES(Light)

namespace
{

LightListNode* s_LightList = nullptr;
LightSceneValues s_SceneValues;

const Transform* TransformOf(const Light& light)
{
    Entity* entity = light.GetEntity();
    TransformBase* base = entity ? entity->GetTransform() : nullptr;
    return static_cast<const Transform*>(base);
}

// A light without an entity counts as hidden. UpdateGlow and UpdateFlare rely on this when they
// call GetEntity()->GetLayer() without a null check.
bool IsShown(Light& light)
{
    Entity* entity = light.GetEntity();
    return entity && entity->IsEffectivelyActive() && light.GetEnabled();
}

void HandleTransformChangedMessage(SceneObject* component, int32_t, MessageData*)
{
    static_cast<Light*>(component)->HandleTransformChanged();
}

// The id is looked up again on each call, so an id that no longer resolves, or names an object of
// another type, yields null and UpdateFlare drops the registry entry.
FlareDefinition* ResolveFlare(InstanceId id)
{
    SceneObject* object = id != 0 ? ObjectRef::Get(id) : nullptr;
    if (!object || !object->IsDerivedFrom(FlareDefinition::GetClassTypeInfo()))
        return nullptr;
    return static_cast<FlareDefinition*>(object);
}

// ---- animation bindings ----

constexpr MemoryCategory kLightBindingCategory = MemoryCategory(25);

// Hashes the property paths once, when constructed. Bind stores the matching index as the
// binding's key, so ReadValue and WriteValue go straight to the property switch without comparing
// paths again.
class LightAnimationBinding : public AnimatedPropertyHook
{
public:
    LightAnimationBinding()
    {
        for (int i = 0; i < kLightAnimatedPropertyCount; ++i)
            pathCrcs[i] = CRC32OfString(kLightAnimatedPropertyPaths[i]);
    }
    bool MatchesPropertyName(const char* attribute, bool objectReference, void*) override
    {
        int32_t valueType = 0;
        return attribute && BindLightProperty(CRC32OfString(attribute), objectReference, valueType) >= 0;
    }
    // The bound record's key is the property's index.
    int32_t Bind(SceneObject*, void* descriptor, AnimatedPropertyBinding* binding) override
    {
        const BindingKey& key = *static_cast<const BindingKey*>(descriptor);
        int32_t valueType = 0;
        const int32_t property = BindLightProperty(key.attribute, key.isObjectCurve != 0, valueType);
        if (property < 0)
            return -1;
        binding->key = uintptr_t(uint32_t(property));
        return valueType;
    }
    float ReadValue(const AnimatedPropertyBinding& binding) override
    {
        return GetLightProperty(*static_cast<Light*>(binding.target), int32_t(binding.key));
    }
    void WriteValue(const AnimatedPropertyBinding& binding, float value) override
    {
        SetLightProperty(*static_cast<Light*>(binding.target), int32_t(binding.key), value);
    }
    uint32_t pathCrcs[kLightAnimatedPropertyCount];
};

LightAnimationBinding* s_Binding = nullptr;

} // namespace

// ---- the global light list ----

void LightList::Create()
{
    if (s_LightList)
        return;
    s_LightList = new LightListNode;
    // Linked to itself, an empty list ends a walk at once, and Append and Remove need no null
    // checks on neighbours.
    s_LightList->previous = s_LightList->next = s_LightList;
}

void LightList::Destroy()
{
    if (!s_LightList)
        return;
    s_LightList->previous = s_LightList->next = nullptr;
    delete s_LightList;
    s_LightList = nullptr;
}

LightListNode* GetLightList()
{
    if (!s_LightList)
        LightList::Create();
    return s_LightList;
}

void LightList::Append(LightListNode* sentinel, Light* light)
{
    LightListNode& node = light->GetListNode();
    if (node.next)
        Remove(light);
    node.next = sentinel;
    node.previous = sentinel->previous;
    // Reads the old tail from sentinel->previous, so it must run before the next line overwrites
    // that.
    sentinel->previous->next = &node;
    sentinel->previous = &node;
}

void LightList::Remove(Light* light)
{
    LightListNode& node = light->GetListNode();
    if (!node.next)
        return;
    node.previous->next = node.next;
    node.next->previous = node.previous;
    // Null links mark the node as unlinked. IsInLightList and the early return above depend on it,
    // so a second removal does nothing.
    node.previous = node.next = nullptr;
}

LightSceneValues& GetLightSceneValues()
{
    return s_SceneValues;
}

DynamicArray<Light*> GetLightsOfTypeOnLayer(int32_t type, int32_t layer)
{
    DynamicArray<Light*> result(kLightQueryCategory);
    // The unsigned cast keeps the shift within 0 to 31 for negative layers too: layer 33 tests bit
    // 1, layer -1 tests bit 31.
    const uint32_t bit = 1u << (uint32_t(layer) % 32u);
    LightListNode* sentinel = GetLightList();
    for (LightListNode* node = sentinel->next; node != sentinel; node = node->next)
    {
        Light* light = LightFromNode(node);
        const LightSettings& settings = light->GetSettings();
        if (settings.type == type && (settings.affectedLayers & bit))
            result.PushBack(light);
    }
    return result;
}

float ApplyOldLightIntensity(float intensity)
{
    intensity *= kLightOldVersionFactor;
    return GetColorSpace() == 1 ? LinearToSrgb(intensity) : intensity;
}

// ---- the light ----

Light::Light(MemoryCategory category, int32_t creationMode)
    : Behaviour(category, creationMode), m_Settings(LightSettings::Create(category))
{
    m_Node.light = this;
}

Light::~Light()
{
    RemoveFromScene();
    if (m_Settings)
    {
        m_Settings->ReleaseCommandLists();
        m_Settings->Release();
    }
}

void Light::InitType()
{
    GetMessageRegistry().RegisterHandler(GetClassTypeInfo(), kTransformChangedMessage,
                                         &HandleTransformChangedMessage, nullptr);
    RegisterFormerFieldName("Light", kLightIndirectFactorFormerField, kLightIndirectFactorField);
    AnimationModuleInterface* module = GetAnimationModule();
    // A repeated call keeps the existing binding. Without a module or memory s_Binding stays null,
    // and BindLightProperty hashes the paths itself.
    if (module && !s_Binding)
    {
        void* memory = AllocateTagged(sizeof(LightAnimationBinding), kLightBindingCategory,
                                      alignof(LightAnimationBinding), __FILE__, __LINE__);
        if (memory)
        {
            s_Binding = new (memory) LightAnimationBinding();
            module->RegisterBinding(kLightClassId, kLightBindingKind, s_Binding);
        }
    }
}

void Light::CleanupType()
{
    if (!s_Binding)
        return;
    // The module is told to drop the binding before the object is destroyed; the object is freed
    // even when the module is already gone.
    if (AnimationModuleInterface* module = GetAnimationModule())
        module->UnregisterBinding(kLightClassId, kLightBindingKind);
    s_Binding->~LightAnimationBinding();
    FreeTagged(s_Binding, kLightBindingCategory);
    s_Binding = nullptr;
}

// Gives this light a record of its own before a write. Other lights, and the active light entries
// made by the culling, may hold references to the same record. With a count of 3, the old record
// drops to 2 and keeps its values for them, while this light goes on with the copy.
void Light::MakeSettingsUnique()
{
    if (m_Settings->GetRefCount() == 1)
        return;
    LightSettings* copy = LightSettings::CreateCopy(*m_Settings, GetMemoryCategory());
    if (!copy)
        return;
    m_Settings->Release();
    m_Settings = copy;
}

void Light::ShareSettingsOf(Light& other)
{
    if (other.m_Settings == m_Settings)
        return;
    other.m_Settings->Retain();
    m_Settings->Release();
    m_Settings = other.m_Settings;
}

void Light::ApplySettingsChange()
{
    MakeSettingsUnique();
    m_Settings->UpdateDerived();
    UpdateGlow();
    UpdateFlare();
}

void Light::SetWorldPoseFromTransform()
{
    if (const Transform* transform = TransformOf(*this))
        m_Settings->SetTransform(*transform);
}

void Light::AddToScene()
{
    // The split comes before the pose is written into the record, and the pose before UpdateGlow
    // and UpdateFlare, which read position and direction from it.
    MakeSettingsUnique();
    SetWorldPoseFromTransform();
    LightList::Append(GetLightList(), this);
    UpdateGlow();
    UpdateFlare();
}

void Light::RemoveFromScene()
{
    if (IsInLightList())
        LightList::Remove(this);
    // Id 0 means no glow and index -1 no flare. Both are reset even if the registry is gone, so
    // the destructor's call after a detach finds nothing left to remove.
    if (m_GlowId != 0)
    {
        if (GlowRegistry* registry = GetGlowRegistry())
            registry->RemoveGlow(m_GlowId);
        m_GlowId = 0;
    }
    if (m_FlareIndex != -1)
    {
        if (FlareRegistry* registry = GetFlareRegistry())
            registry->RemoveFlare(m_FlareIndex);
        m_FlareIndex = -1;
    }
}

void Light::WakeAfterLoad(int32_t mode)
{
    Super::WakeAfterLoad(mode);
    MakeSettingsUnique();
    // Written after the split, or a record still shared with another light would take on this
    // light's id.
    m_Settings->owner = GetInstanceId();
    if (!(mode & 1) && IsShown(*this))
        SetWorldPoseFromTransform();
    m_Settings->UpdateDerived();
    UpdateGlow();
    UpdateFlare();
}

void Light::HandleTransformChanged()
{
    if (!IsAttached())
        return;
    SetWorldPoseFromTransform();
    m_Settings->UpdateDerived();
    UpdateGlow();
    UpdateFlare();
}

void Light::Reset()
{
    Super::Reset();
    MakeSettingsUnique();
    m_Settings->Reset();
    // A newly constructed light holds 0 here, so Reset and construction give different factors.
    m_IndirectFactor = 1.0f;
}

void Light::CheckConsistency()
{
    MakeSettingsUnique();
    m_Settings->Validate(this);
}

// Brings the registry in line with the light's present state, so it can follow any change. The
// first shown call adds a glow, later ones reuse its id, and a hidden light or a cleared flag
// removes it.
void Light::UpdateGlow()
{
    GlowRegistry* registry = GetGlowRegistry();
    if (m_Settings->drawGlow && IsShown(*this) && registry)
    {
        const float strength = GetLightSceneValues().glowStrength;
        if (m_GlowId == 0)
            m_GlowId = registry->AddGlow();
        const LightSettings& s = *m_Settings;
        const float scale = s.intensity * LinearToSrgb(strength);
        const PackedColor color(uint8_t(FloatToByte(s.color.r * scale)), uint8_t(FloatToByte(s.color.g * scale)),
                                uint8_t(FloatToByte(s.color.b * scale)), uint8_t(FloatToByte(s.color.a * scale)));
        // An area light uses its longer side in place of the range. The size passed on is this
        // reach times the glow strength: range 10 at the default 0.5 gives 5.
        const float reach = s.type == kLightArea ? std::max(s.areaExtent.x, s.areaExtent.y) : s.range;
        registry->SetGlow(m_GlowId, s.worldPose.GetAxis(3), color, reach * strength,
                          1u << (GetEntity()->GetLayer() % 32));
    }
    else if (m_GlowId != 0)
    {
        if (registry)
            registry->RemoveGlow(m_GlowId);
        m_GlowId = 0;
    }
}

void Light::UpdateFlare()
{
    FlareDefinition* flare = ResolveFlare(m_Flare);
    if (flare && IsShown(*this))
    {
        FlareRegistry* registry = GetFlareRegistry();
        if (!registry)
            return;
        const LightSettings& s = *m_Settings;
        const bool infinite = s.type == kLightDirectional;
        // A directional light passes axis 2 of its pose, a direction, and is marked infinite; the
        // other types pass axis 3, their position.
        const Vector3 location = infinite ? s.worldPose.GetAxis(2) : s.worldPose.GetAxis(3);
        if (m_FlareIndex == -1)
            m_FlareIndex = registry->AddFlare();
        const LightSceneValues& values = GetLightSceneValues();
        const Color tint(s.color.r * s.intensity, s.color.g * s.intensity, s.color.b * s.intensity,
                         s.color.a * s.intensity);
        registry->SetFlare(m_FlareIndex, flare, location, infinite, values.flareIntensity, tint,
                           values.flareFadeRate, 1u << (GetEntity()->GetLayer() % 32),
                           kLightFlareNonOccludingLayers);
    }
    else if (m_FlareIndex != -1)
    {
        if (FlareRegistry* registry = GetFlareRegistry())
            registry->RemoveFlare(m_FlareIndex);
        m_FlareIndex = -1;
    }
}

void Light::SetType(int32_t type)
{
    MakeSettingsUnique();
    m_Settings->type = type;
    ApplySettingsChange();
}

void Light::SetColor(const Color& color)
{
    MakeSettingsUnique();
    m_Settings->color = color;
    ApplySettingsChange();
}

void Light::SetIntensity(float intensity)
{
    MakeSettingsUnique();
    m_Settings->intensity = std::clamp(intensity, 0.0f, kMaxLightIntensity);
    ApplySettingsChange();
}

void Light::SetConeAngle(float angle)
{
    MakeSettingsUnique();
    m_Settings->coneAngle = angle;
    MarkChanged();
    ApplySettingsChange();
}

void Light::SetCookieExtent(float extent)
{
    MakeSettingsUnique();
    m_Settings->cookieExtent = extent;
    MarkChanged();
    ApplySettingsChange();
}

void Light::SetCookie(InstanceId cookie)
{
    // Compares the objects and not the ids: an id that resolves to the same object as the stored
    // one neither splits the record nor triggers a refresh.
    if (ObjectRef::Get(cookie) == ObjectRef::Get(m_Settings->cookie))
        return;
    MakeSettingsUnique();
    m_Settings->cookie = cookie;
    MarkChanged();
    ApplySettingsChange();
}

void Light::SetRange(float range)
{
    MakeSettingsUnique();
    // A negative range and a NaN both fail the comparison and become 0.
    m_Settings->range = range > 0.0f ? range : 0.0f;
    ApplySettingsChange();
}

void Light::SetDrawGlow(bool on)
{
    MakeSettingsUnique();
    m_Settings->drawGlow = on ? 1 : 0;
    UpdateGlow();
}

void Light::SetShadowKind(int32_t kind)
{
    MakeSettingsUnique();
    m_Settings->shadows.shadowKind = kind;
}

void Light::SetBakedLightId(int32_t id)
{
    if (m_Settings->bakedLightId == id)
        return;
    MakeSettingsUnique();
    m_Settings->bakedLightId = id;
}

void Light::SetFlare(InstanceId flare)
{
    if (flare == m_Flare)
        return;
    // The flare id belongs to the light, not to the shared record, so nothing is split. A hidden
    // light just stores it, and AddToScene submits it later.
    m_Flare = flare;
    if (IsShown(*this))
        UpdateFlare();
}

FlareDefinition* Light::GetFlare() const
{
    return ResolveFlare(m_Flare);
}

// ---- animation bindings ----

int32_t BindLightProperty(uint32_t pathCrc, bool flagSet, int32_t& valueType)
{
    if (flagSet)
        return -1;
    for (int i = 0; i < kLightAnimatedPropertyCount; ++i)
    {
        const uint32_t crc = s_Binding ? s_Binding->pathCrcs[i] : CRC32OfString(kLightAnimatedPropertyPaths[i]);
        if (crc == pathCrc)
        {
            // Index 5, the glow switch, is the one property bound as a byte. valueType stays
            // untouched when nothing matches.
            valueType = i == 5 ? kLightByteValueType : kLightFloatValueType;
            return i;
        }
    }
    return -1;
}

float GetLightProperty(const Light& light, int32_t property)
{
    const LightSettings& s = light.GetSettings();
    switch (property)
    {
    case 0: case 1: case 2: case 3:
        return s.color[property];
    case 4:
        return s.cookieExtent;
    case 5:
        return s.drawGlow ? 1.0f : 0.0f;
    case 6:
        return s.intensity;
    case 7:
        return light.GetRange();
    case 8:
        return s.shadows.shadowOpacity;
    case 9:
        return s.shadows.depthBias;
    case 10:
        return s.shadows.normalBias;
    case 11:
        return s.shadows.nearClip;
    case 12:
        return s.coneAngle;
    default:
        return 0.0f;
    }
}

void SetLightProperty(Light& light, int32_t property, float value)
{
    switch (property)
    {
    case 0: case 1: case 2: case 3:
    {
        // A curve drives one channel, so the whole colour is copied, changed and handed to
        // SetColor, which also refreshes glow and flare.
        Color color = light.GetSettings().color;
        color[property] = value;
        light.SetColor(color);
        return;
    }
    case 4:
        light.SetCookieExtent(value);
        return;
    case 5:
        // Any nonzero value switches the glow on, so writing 0.3 reads back as 1.
        light.SetDrawGlow(value != 0.0f);
        return;
    case 6:
        light.SetIntensity(value);
        return;
    case 7:
        light.SetRange(value);
        return;
    case 8: case 9: case 10: case 11:
    {
        // Splitting can replace the record, so it must come before the field addresses are taken.
        // Property 9 gives index 1, the depth bias; the array has to keep the order of cases 8 to
        // 11 in GetLightProperty.
        light.MakeSettingsUnique();
        ShadowSettings& shadows = light.GetSettings().shadows;
        float* fields[4] = {&shadows.shadowOpacity, &shadows.depthBias, &shadows.normalBias, &shadows.nearClip};
        *fields[property - 8] = value;
        return;
    }
    case 12:
        light.SetConeAngle(value);
        return;
    default:
        return;
    }
}
