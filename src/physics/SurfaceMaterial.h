#pragma once

#include "core/memory/Allocation.h"
#include "object/Asset.h"
#include "platform/physics/PhysicsLayer.h"
#include "object/serialize/TransferEntries.h"
#include "object/types/SceneObject.h"

#include <cstdint>

constexpr int32_t kSurfaceMaterialClassId = 134;

// Both frictions of a new material.
constexpr float kSurfaceMaterialDefaultFriction = 0.6f;
// Private copies made for a collider at run time.
constexpr MemoryCategory kSurfaceMaterialInstanceCategory = MemoryCategory(50);
constexpr const char* kSurfaceMaterialInstanceSuffix = " (Instance)";
constexpr const char* kSurfaceMaterialDefaultName = "Default (Instance)";
constexpr const char* kSurfaceMaterialBouncinessField = "m_Bounciness";
constexpr const char* kSurfaceMaterialBouncinessFormerField = "m_Bouncyness";

// Source lines of the material's log records.
constexpr int kSurfaceMaterialNegativeFrictionLine = 40;
constexpr int kSurfaceMaterialBouncinessRangeLine = 60;
constexpr int kSurfaceMaterialCreateFailedLine = 120;

// Combine rules for scripts: 0 average, 1 multiply, 2 minimum, 3 maximum. The
// stored and engine code (see the physics layer) swaps 1 and 2; the
// conversion is its own inverse and turns anything unknown into average.
int32_t ConvertSurfaceCombineMode(int32_t mode);

// How two surfaces rub and bounce. The asset owns one engine material, made
// when it wakes and kept in step with every change; the colliders that name
// the asset use it. The physics manager's default material also writes its
// values into the engine's first material, which every collider without a
// material of its own uses.
class SurfaceMaterial : public Asset
{
    GANNET_CLASS(SurfaceMaterial, Asset)
    GANNET_TRANSFER_ENTRIES()
public:
    using Asset::Asset;
    ~SurfaceMaterial() override;

    static void InitType();

    void Reset() override;
    void WakeAfterLoad(int32_t mode) override;

    void SetDynamicFriction(float value);
    void SetStaticFriction(float value);
    void SetBounciness(float value);
    float GetDynamicFriction() const { return dynamicFriction; }
    float GetStaticFriction() const { return staticFriction; }
    float GetBounciness() const { return bounciness; }
    // Script values (see ConvertSurfaceCombineMode).
    void SetFrictionCombineMode(int32_t mode);
    void SetBounceCombineMode(int32_t mode);
    int32_t GetFrictionCombineMode() const { return ConvertSurfaceCombineMode(frictionCombine); }
    int32_t GetBounceCombineMode() const { return ConvertSurfaceCombineMode(bounceCombine); }

    // Gives its engine material back (the scene is about to go).
    void ReleaseSdkMaterial();
    // Its own engine material; null while it has none (the default is used).
    PhysicsMaterial* GetSdkMaterial() const { return sdkMaterial; }
    // Writes the five values into target, or into its own engine material
    // when target is null; nothing when neither exists.
    void ApplyToSdkMaterial(PhysicsMaterial* target = nullptr) const;
    void ApplyToDefaultSdkMaterial() const;
    void CopyToSdkMaterial(PhysicsMaterial& material) const { ApplyToSdkMaterial(&material); }
    bool IsDefaultMaterial() const;

    // The collider's private material: source itself when it was made for
    // that collider, else a new awake asset copying source (or the defaults
    // without one) and owned by the collider. Null when creation failed.
    static SurfaceMaterial* GetOrCreateInstance(SurfaceMaterial* source, const SceneObject* owner);
    InstanceId GetInstanceOwner() const { return instanceOwner; }

    template <class Pass> void Transfer(Pass& pass)
    {
        Super::Transfer(pass);
        if constexpr (!PassTraits<Pass>::kRemapsReferences)
        {
            TransferField(pass, dynamicFriction, "m_DynamicFriction");
            TransferField(pass, staticFriction, "m_StaticFriction");
            TransferField(pass, bounciness, kSurfaceMaterialBouncinessField);
            TransferField(pass, frictionCombine, "m_FrictionCombine");
            TransferField(pass, bounceCombine, "m_BounceCombine");
        }
    }

    // Stored as engine codes.
    int32_t frictionCombine = kPhysicsCombineAverage;
    int32_t bounceCombine = kPhysicsCombineAverage;
    float dynamicFriction = kSurfaceMaterialDefaultFriction;
    float staticFriction = kSurfaceMaterialDefaultFriction;
    float bounciness = 0.0f;

private:
    void Changed();

    PhysicsMaterial* sdkMaterial = nullptr;
    InstanceId instanceOwner = 0;
};
