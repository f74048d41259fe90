#pragma once

// The scene for the lighting integration benchmarks, made once per program:
// the object system with the scene classes, the managers, lights, the scene
// render options (three-colour ambient) and the baked lighting settings
// classes, the global shader state, and one scene render options object in
// its slot (and a baked lighting settings object on demand); and a stand-in for the lighting runtime that does nothing.

#include "gfx/lighting/BakedLightingSettings.h"
#include "gfx/lights/Light.h"
#include "gfx/lights/environment/SceneRenderOptions.h"
#include "gfx/shaders/ParameterSheet.h"
#include "lighting/integration/LightingUpdateManager.h"
#include "object/Behaviour.h"
#include "object/Component.h"
#include "object/ContentObject.h"
#include "object/Entity.h"
#include "object/Manager.h"
#include "object/ManagerTable.h"
#include "object/MessageRegistry.h"
#include "object/serialize/LayoutTreeReader.h"
#include "object/types/TypeRegistry.h"
#include "scene/transform/Transform.h"

#include <cstdint>

template <class T> T* MakeLightingBenchObject()
{
    return static_cast<T*>(CreateObjectOfType(T::GetClassTypeInfo(), 0, MemoryCategory::Default, 0));
}

inline void EnsureLightingBenchWorld()
{
    static const bool ready = []
    {
        InitObjectSystem();
        CreateFormerFieldNameRegistry();
        RegisterContentObjectClass();
        RegisterComponentClass();
        RegisterEntityClass();
        RegisterTransformClass();
        RegisterBehaviourClass();
        RegisterClass<Manager>({kManagerClassId, "Manager", "", true});
        RegisterClass<PerSceneManager>({kPerSceneManagerClassId, "PerSceneManager", "", true});
        RegisterSceneRenderOptionsClass();
        RegisterBakedLightingSettingsClass();
        RegisterClass<Light>({kLightClassId, "Light", "", false, false, &Light::InitType, nullptr, &Light::CleanupType});
        GetTypeRegistry()->BuildIdTables();
        InitManagerSlotTypes();
        GetMessageRegistry().Init(GetTypeRegistry(), SceneObject::GetClassTypeInfo());
        GetTypeRegistry()->CallInitHooks();
        GetTypeRegistry()->CallPostInitHooks();
        GetMessageRegistry().BuildHandlerBits();
        ShaderGlobalState::Create();
        auto* options = MakeLightingBenchObject<SceneRenderOptions>();
        options->SetAmbientMode(kAmbientThreeColors);
        options->SetAmbientSkyColor(Color(0.4f, 0.5f, 0.7f, 1));
        SetManager(kSceneRenderOptionsSlot, options);
        return true;
    }();
    (void)ready;
}

// The world and one baked lighting settings object in its slot.
inline BakedLightingSettings* EnsureLightingBenchSettings()
{
    static BakedLightingSettings* const settings = []
    {
        EnsureLightingBenchWorld();
        auto* made = MakeLightingBenchObject<BakedLightingSettings>();
        SetManager(kBakedLightingSettingsSlot, made);
        return made;
    }();
    return settings;
}

// Answers every call without doing anything; counts the steps.
class IdleLightingUpdateManager : public LightingUpdateManager
{
public:
    void Step() override { ++steps; }
    void FinishPendingWork() override {}
    bool IsSystemHeld(const Hash128&) const override { return true; }
    void SetUpdateSettings(const LightingUpdateSettings*) override {}
    void RequestFullUpdate(int32_t) override {}
    void RemoveLight(Hash128) override {}
    void ClearEnvironment(Hash128) override {}
    void SetEnvironment(Hash128, int32_t, const float*) override {}
    void AfterEnvironmentUpdate() override {}
    LightingWorld* GetWorld() override { return nullptr; }
    void Destroy() override {}

    int64_t steps = 0;
};
