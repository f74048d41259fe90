/*
 * Keeps friction, bounciness and combine modes as plain fields and mirrors them into an SDK
 * material. Loading creates the SDK object and pushes the fields; after that each setter corrects
 * its input, stores it and pushes everything again through Changed. When this object is the
 * manager's default material, the same values also go to the shared default SDK material.
 * GetOrCreateInstance gives an owner a private copy built by the same path.
 */
#include "physics/SurfaceMaterial.h"

#include "core/log/LogMessage.h"
#include "object/ManagerTable.h"
#include "physics/PhysicsManager.h"
#include "physics/PhysicsModule.h"
#include "object/serialize/LayoutTreeReader.h"
#include "object/types/TypeRegistry.h"

#include <cstdio>
#include <string>

GANNET_DEFINE_TRANSFER_ENTRIES(SurfaceMaterial)

namespace
{

float ClampUnit(float value)
{
    // Not a number counts as below the range.
    return !(value > 0.0f) ? 0.0f : (value > 1.0f ? 1.0f : value);
}

} // namespace

// Swaps 1 and 2, keeps 3, and turns anything else, such as 5, into 0. The combine fields hold the
// converted numbers, so convert once only: a second pass would undo the swap.
int32_t ConvertSurfaceCombineMode(int32_t mode)
{
    switch (mode)
    {
    case 1:
        return 2;
    case 2:
        return 1;
    case 3:
        return 3;
    default:
        return 0;
    }
}

SurfaceMaterial::~SurfaceMaterial()
{
    ReleaseSdkMaterial();
}

void SurfaceMaterial::InitType()
{
    RegisterFormerFieldName("SurfaceMaterial", kSurfaceMaterialBouncinessFormerField,
                            kSurfaceMaterialBouncinessField);
}

void SurfaceMaterial::Reset()
{
    Super::Reset();
    frictionCombine = kPhysicsCombineAverage;
    bounceCombine = kPhysicsCombineAverage;
    dynamicFriction = kSurfaceMaterialDefaultFriction;
    staticFriction = kSurfaceMaterialDefaultFriction;
    bounciness = 0.0f;
}

void SurfaceMaterial::WakeAfterLoad(int32_t mode)
{
    Super::WakeAfterLoad(mode);
    // A repeated call keeps the existing SDK material and only refreshes its values; after a
    // failed creation it tries again.
    if (!sdkMaterial)
    {
        if (PhysicsSdk* sdk = GetSdkPhysics())
            sdkMaterial = sdk->CreateMaterial(staticFriction, dynamicFriction, ClampUnit(bounciness));
        if (!sdkMaterial)
            LogMessage("Could not create the engine material of a surface material.", 0, __FILE__,
                       kSurfaceMaterialCreateFailedLine, 1, this, GetInstanceId());
    }
    // Creation takes no combine modes, so they reach the SDK material only through this push.
    if (sdkMaterial)
        ApplyToSdkMaterial();
    if (IsDefaultMaterial())
        ApplyToDefaultSdkMaterial();
}

void SurfaceMaterial::ReleaseSdkMaterial()
{
    if (sdkMaterial)
        sdkMaterial->Release();
    // Makes a second release do nothing and lets a later WakeAfterLoad create a new material.
    sdkMaterial = nullptr;
}

void SurfaceMaterial::SetDynamicFriction(float value)
{
    // Written so that a value that is not a number also ends as 0. There is no upper limit: 3 is
    // stored as 3.
    if (!(value >= 0.0f))
    {
        char text[256];
        std::snprintf(text, sizeof(text),
                      "Surface material '%s': dynamic friction %g is negative; 0 is used.", GetName(),
                      double(value));
        LogMessage(text, 0, __FILE__, kSurfaceMaterialNegativeFrictionLine, 1);
        value = 0.0f;
    }
    dynamicFriction = value;
    Changed();
}

void SurfaceMaterial::SetStaticFriction(float value)
{
    if (!(value >= 0.0f))
    {
        char text[256];
        std::snprintf(text, sizeof(text), "Surface material '%s': static friction %g is negative; 0 is used.",
                      GetName(), double(value));
        LogMessage(text, 0, __FILE__, kSurfaceMaterialNegativeFrictionLine, 1);
        value = 0.0f;
    }
    staticFriction = value;
    Changed();
}

void SurfaceMaterial::SetBounciness(float value)
{
    // 1.5 is logged and stored as 1; -0.2 and a value that is not a number become 0.
    if (!(value >= 0.0f && value <= 1.0f))
    {
        char text[256];
        std::snprintf(text, sizeof(text), "Surface material '%s': bounciness %g is outside 0..1.", GetName(),
                      double(value));
        LogMessage(text, 0, __FILE__, kSurfaceMaterialBouncinessRangeLine, 1);
        value = ClampUnit(value);
    }
    bounciness = value;
    Changed();
}

void SurfaceMaterial::SetFrictionCombineMode(int32_t mode)
{
    frictionCombine = ConvertSurfaceCombineMode(mode);
    Changed();
}

void SurfaceMaterial::SetBounceCombineMode(int32_t mode)
{
    bounceCombine = ConvertSurfaceCombineMode(mode);
    Changed();
}

// Can be called before the SDK material exists: the first push then does nothing, and
// WakeAfterLoad applies the stored fields later.
void SurfaceMaterial::Changed()
{
    ApplyToSdkMaterial();
    if (IsDefaultMaterial())
        ApplyToDefaultSdkMaterial();
}

void SurfaceMaterial::ApplyToSdkMaterial(PhysicsMaterial* target) const
{
    // No target means this object's own SDK material.
    if (!target)
        target = sdkMaterial;
    if (!target)
        return;
    target->SetDynamicFriction(dynamicFriction);
    target->SetStaticFriction(staticFriction);
    // Clamped again because the field can be set without SetBounciness, as GetOrCreateInstance
    // does.
    target->SetRestitution(ClampUnit(bounciness));
    target->SetFrictionCombineMode(frictionCombine);
    target->SetRestitutionCombineMode(bounceCombine);
}

void SurfaceMaterial::ApplyToDefaultSdkMaterial() const
{
    // The null test has to be here: passing null on would select this object's own material
    // instead of the shared one.
    if (PhysicsMaterial* shared = GetDefaultSdkMaterial())
        ApplyToSdkMaterial(shared);
}

bool SurfaceMaterial::IsDefaultMaterial() const
{
    const PhysicsManager* manager = GetPhysicsManager();
    // Without the zero test, an object with no id would match a manager whose defaultMaterial is
    // 0.
    return manager && GetInstanceId() != 0 && manager->defaultMaterial == GetInstanceId();
}

SurfaceMaterial* SurfaceMaterial::GetOrCreateInstance(SurfaceMaterial* source, const SceneObject* owner)
{
    const InstanceId ownerId = owner ? owner->GetInstanceId() : 0;
    // With owner 7, a first call returns a copy marked 7, and passing that copy back with owner 7
    // returns it unchanged. Passing the original again makes another copy, as does any call
    // without an owner.
    if (source && ownerId != 0 && source->instanceOwner == ownerId)
        return source;
    SceneObject* object =
        CreateObjectOfType(GetClassTypeInfo(), 0, kSurfaceMaterialInstanceCategory, kCreateRegisteredLocked);
    if (!object)
        return nullptr;
    auto* copy = static_cast<SurfaceMaterial*>(object);
    // Gives every field a default first; with no source these are the values the instance keeps.
    copy->Reset();
    if (source)
    {
        const std::string name = std::string(source->GetName()) + kSurfaceMaterialInstanceSuffix;
        copy->SetName(name.c_str());
        copy->dynamicFriction = source->dynamicFriction;
        copy->staticFriction = source->staticFriction;
        copy->bounciness = source->bounciness;
        // Copied directly, not through the setter, because the modes are already converted.
        copy->frictionCombine = source->frictionCombine;
        copy->bounceCombine = source->bounceCombine;
    }
    else
        copy->SetName(kSurfaceMaterialDefaultName);
    copy->instanceOwner = ownerId;
    // Must come last, so that the SDK material is created from the copied values.
    copy->WakeAfterLoad(0);
    return copy;
}
