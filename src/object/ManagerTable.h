#pragma once

#include "object/Manager.h"

#include <cstdint>

constexpr int32_t kManagerSlotCount = 28;
// Slots below this hold global managers, the rest per-scene ones.
constexpr int32_t kGlobalManagerSlotCount = 24;

enum ManagerSlot : int32_t
{
    kApplicationSettingsSlot = 0,
    kInputManagerSlot = 1,
    kLayerTagManagerSlot = 2,
    kAudioManagerSlot = 3,
    kGraphicsOptionsSlot = 4,
    kScriptManagerSlot = 5,
    kShaderSettingsSlot = 6,
    kTimeManagerSlot = 7,
    kDeferredCallQueueSlot = 8,
    kPhysicsManagerSlot = 9,
    kFeatureSettingsSlot = 10,
    kQualityLevelsSlot = 11,
    kResourceTableSlot = 12,
    kNetworkManagerSlot = 13,
    kSecondaryNetworkManagerSlot = 14,
    kNavigationSettingsSlot = 15,
    kPhysics2DOptionsSlot = 16,
    kNetworkTransportSettingsSlot = 17,
    kRemoteInputSettingsSlot = 18,
    kScriptLoadMethodTableSlot = 19,
    kAnalyticsUploadSettingsSlot = 20,
    kWebServiceSettingsSlot = 21,
    kAnalyticsManagerSlot = 22,
    kAnalyticsSettingsSlot = 23,
    kSceneRenderDataSlot = 24,
    kSceneRenderOptionsSlot = 25,
    kBakedLightingSettingsSlot = 26,
    kNavigationSceneDataSlot = 27,
};

// The singleton managers by slot, and the class each slot expects (null while
// that class is not registered). Written at start-up, on scene activation and
// by manager constructors and destructors; no lock.
struct ManagerTable
{
    Manager* managers[kManagerSlotCount];
    TypeInfo* slotClass[kManagerSlotCount];
};

namespace manager_table_detail
{
// Zero-initialised before any code runs: no order of start-up to mind.
extern ManagerTable g_Table;
} // namespace manager_table_detail

// Inline: per-value paths read a slot through it without a call.
inline ManagerTable& GetManagerTable()
{
    return manager_table_detail::g_Table;
}
// Null for an empty slot and for a slot number outside 0..27.
Manager* GetManager(int32_t slot);
// No class check; a slot number outside 0..27 is ignored.
void SetManager(int32_t slot, Manager* manager);
bool HasManager(int32_t slot);
// Clears every slot that holds the manager.
void UnregisterManager(const Manager* manager);
// The registered name each slot expects, for the look-up of its class.
const char* GetManagerSlotClassName(int32_t slot);
// Looks every slot's class up by name; the managers stay.
void InitManagerSlotTypes();
// Whether the object may sit in the slot: a live registered object of the
// slot's class. False for an empty slot class.
bool IsManagerOfSlotClass(int32_t slot, const SceneObject* object);

// Set while play-time behaviour runs on the time manager's clock.
bool IsWorldRunning();
void SetWorldRunning(bool running);

// Accessors of the slots whose classes come with later modules. The others sit
// beside their classes (GetApplicationSettings, GetTimeManager, ...); slot 5's
// is the script bridge's GetScriptManager until the script manager exists.
class AudioManager;
class GraphicsOptions;
class PhysicsManager;
class NetworkManager;
class SecondaryNetworkManager;
class NavigationSettings;
class Physics2DOptions;
class RemoteInputSettings;
class AnalyticsUploadSettings;
class WebServiceSettings;
class AnalyticsManager;
class AnalyticsSettings;
class SceneRenderData;
class SceneRenderOptions;
class BakedLightingSettings;

AudioManager* GetAudioManager();
GraphicsOptions* GetGraphicsOptions();
PhysicsManager* GetPhysicsManager();
NetworkManager* GetNetworkManager();
SecondaryNetworkManager* GetSecondaryNetworkManager();
NavigationSettings* GetNavigationSettings();
Physics2DOptions* GetPhysics2DOptions();
RemoteInputSettings* GetRemoteInputSettings();
AnalyticsUploadSettings* GetAnalyticsUploadSettings();
WebServiceSettings* GetWebServiceSettings();
AnalyticsManager* GetAnalyticsManager();
AnalyticsSettings* GetAnalyticsSettings();
SceneRenderData* GetSceneRenderDataManager();
SceneRenderOptions* GetSceneRenderOptions();
BakedLightingSettings* GetBakedLightingSettings();
