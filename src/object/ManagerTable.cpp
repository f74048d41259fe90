#include "object/ManagerTable.h"

#include "object/types/TypeRegistry.h"

ManagerTable manager_table_detail::g_Table;
static bool s_WorldRunning = false;

// The registered names of the slots' classes, by slot.
static const char* const kSlotClassNames[kManagerSlotCount] = {
    "ApplicationSettings",     "InputManager",
    "LayerTagManager",         "AudioManager",
    "GraphicsOptions",         "ScriptManager",
    "ShaderSettings",          "TimeManager",
    "DeferredCallQueue",       "PhysicsManager",
    "FeatureSettingsManager",  "QualityLevels",
    "ResourceTable",           "NetworkManager",
    "SecondaryNetworkManager", "NavigationSettings",
    "Physics2DOptions",        "NetworkTransportSettings",
    "RemoteInputSettings",      "ScriptLoadMethodTable",
    "AnalyticsUploadSettings", "WebServiceSettings",
    "AnalyticsManager",        "AnalyticsSettings",
    "SceneRenderData",         "SceneRenderOptions",
    "BakedLightingSettings",   "NavigationSceneData",
};

static bool IsSlot(int32_t slot)
{
    return uint32_t(slot) < uint32_t(kManagerSlotCount);
}

Manager* GetManager(int32_t slot)
{
    // Slot numbers may come from scripts: an unknown one names no manager.
    return IsSlot(slot) ? manager_table_detail::g_Table.managers[slot] : nullptr;
}

void SetManager(int32_t slot, Manager* manager)
{
    if (IsSlot(slot))
        manager_table_detail::g_Table.managers[slot] = manager;
}

bool HasManager(int32_t slot)
{
    return GetManager(slot) != nullptr;
}

void UnregisterManager(const Manager* manager)
{
    for (Manager*& entry : manager_table_detail::g_Table.managers)
    {
        if (entry == manager)
            entry = nullptr;
    }
}

const char* GetManagerSlotClassName(int32_t slot)
{
    return IsSlot(slot) ? kSlotClassNames[slot] : "";
}

void InitManagerSlotTypes()
{
    TypeRegistry* registry = GetTypeRegistry();
    for (int32_t slot = 0; slot < kManagerSlotCount; ++slot)
        manager_table_detail::g_Table.slotClass[slot] =
            registry ? registry->FindByName(kSlotClassNames[slot], false) : nullptr;
}

bool IsManagerOfSlotClass(int32_t slot, const SceneObject* object)
{
    if (!IsSlot(slot) || !object)
        return false;
    const TypeInfo* expected = manager_table_detail::g_Table.slotClass[slot];
    return expected && expected->classIndex != kUnnumberedClassIndex && object->IsDerivedFrom(expected);
}

bool IsWorldRunning()
{
    return s_WorldRunning;
}

void SetWorldRunning(bool running)
{
    s_WorldRunning = running;
}

// The classes of these slots are not part of the program yet. Whatever sits in
// a slot passed the slot's class test when it was loaded, and every manager
// has Manager as its only base, so the pointer needs no adjustment.
template <class T> static T* SlotAs(int32_t slot)
{
    return reinterpret_cast<T*>(GetManager(slot));
}

AudioManager* GetAudioManager()
{
    return SlotAs<AudioManager>(kAudioManagerSlot);
}
GraphicsOptions* GetGraphicsOptions()
{
    return SlotAs<GraphicsOptions>(kGraphicsOptionsSlot);
}
PhysicsManager* GetPhysicsManager()
{
    return SlotAs<PhysicsManager>(kPhysicsManagerSlot);
}
NetworkManager* GetNetworkManager()
{
    return SlotAs<NetworkManager>(kNetworkManagerSlot);
}
SecondaryNetworkManager* GetSecondaryNetworkManager()
{
    return SlotAs<SecondaryNetworkManager>(kSecondaryNetworkManagerSlot);
}
NavigationSettings* GetNavigationSettings()
{
    return SlotAs<NavigationSettings>(kNavigationSettingsSlot);
}
Physics2DOptions* GetPhysics2DOptions()
{
    return SlotAs<Physics2DOptions>(kPhysics2DOptionsSlot);
}
RemoteInputSettings* GetRemoteInputSettings()
{
    return SlotAs<RemoteInputSettings>(kRemoteInputSettingsSlot);
}
AnalyticsUploadSettings* GetAnalyticsUploadSettings()
{
    return SlotAs<AnalyticsUploadSettings>(kAnalyticsUploadSettingsSlot);
}
WebServiceSettings* GetWebServiceSettings()
{
    return SlotAs<WebServiceSettings>(kWebServiceSettingsSlot);
}
AnalyticsManager* GetAnalyticsManager()
{
    return SlotAs<AnalyticsManager>(kAnalyticsManagerSlot);
}
AnalyticsSettings* GetAnalyticsSettings()
{
    return SlotAs<AnalyticsSettings>(kAnalyticsSettingsSlot);
}
SceneRenderData* GetSceneRenderDataManager()
{
    return SlotAs<SceneRenderData>(kSceneRenderDataSlot);
}
SceneRenderOptions* GetSceneRenderOptions()
{
    return SlotAs<SceneRenderOptions>(kSceneRenderOptionsSlot);
}
BakedLightingSettings* GetBakedLightingSettings()
{
    return SlotAs<BakedLightingSettings>(kBakedLightingSettingsSlot);
}
