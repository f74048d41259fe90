#pragma once

#include "core/containers/String.h"
#include "core/containers/StringArray.h"
#include "core/memory/DynamicArray.h"
#include "math/Hash128.h"
#include "object/ManagerTable.h"
#include "object/types/TypeRegistry.h"

#include <cstdint>

// Where the build put the scenes, their file extension and the pattern of their
// data names (formatted with the scene's index).
constexpr const char* kSceneFolderPrefix = "Assets/";
constexpr const char* kSceneFileExtension = ".scene";
constexpr const char* kSceneDataNamePattern = "level%d";
// The tools version of data that names none, and the oldest the player reads.
constexpr const char* kDefaultDataVersion = "1.0.0";
constexpr const char* kMinimumDataVersion = "1.0.0";
constexpr int kDataTooOldLine = 203;
constexpr int16_t kFeatureSettingsVersion = 2;
constexpr int kFeatureSwitchCount = 14;
// Positions (1-based) of the switch bytes in the manager's block.
constexpr int kSwitchScriptFrameHook = 13;
constexpr int kSwitchNetworking = 14;
// Remote inputs and frame synchronisation: the frame synchronisation module is
// the network module, so both follow the networking byte.
constexpr int kSwitchRemoteInput = kSwitchNetworking;
// The build was made for development (scripts read it).
constexpr int kSwitchDevelopmentBuild = 12;
constexpr MemoryCategory kGraphicsInterfaceListCategory = MemoryCategory(68);

struct NativeTypeHash
{
    const TypeInfo* type;
    Hash128 hash;
};

struct ScriptTypeHash
{
    Hash128 key;
    Hash128 value;
};

// What the build decided about its own contents (manager slot 10), read from
// the global settings file and never changed afterwards: the scenes in build
// order, the native plug-ins to load at start-up, the VR devices, the type
// hashes the data was built with, the feature switches, the tools version and
// the graphics interfaces the build allows.
class FeatureSettingsManager : public GlobalManager
{
    GANNET_CLASS(FeatureSettingsManager, GlobalManager)
    GANNET_TRANSFER_ENTRIES()
public:
    FeatureSettingsManager(MemoryCategory category, int32_t creationMode);

    const StringArray& GetScenePaths() const { return m_ScenePaths; }
    // Empty for an index outside the scene list.
    const char* GetSceneDataName(int32_t index) const;
    // -1 when no scene has the name; see the source for the matching rules.
    int32_t FindSceneIndex(const char* name) const;
    // One data name per scene path; after loading.
    void BuildSceneDataNames();

    const StringArray& GetPluginsToPreload() const { return m_PluginsToPreload; }
    const StringArray& GetVrDevices() const { return m_VrDevices; }
    const String& GetDataVersion() const { return m_DataVersion; }
    const DynamicArray<int32_t>& GetAllowedGraphicsInterfaces() const { return m_AllowedGraphicsInterfaces; }
    // Whether device creation may make a device of this type.
    bool AllowsGraphicsInterface(int32_t deviceType) const;

    // All zero when absent.
    Hash128 GetNativeTypeHash(const TypeInfo* type) const;
    Hash128 GetScriptTypeHash(const Hash128& key) const;

    // Position 1..14 of the in-memory block; 0 outside it.
    uint8_t GetSwitchByte(int position) const;
    bool IsNetworkingEnabled() const { return GetSwitchByte(kSwitchNetworking) != 0; }

    // For the settings' producers (the build and the tests' fixtures).
    void AddScenePath(const char* path);
    void AddPluginToPreload(const char* name);
    void AddVrDevice(const char* name) { m_VrDevices.push_back(String(name)); }
    void SetSwitchByte(int position, uint8_t value);
    void SetDataVersion(const char* version) { m_DataVersion = version; }
    void AddNativeTypeHash(const TypeInfo* type, const Hash128& hash);
    void AddScriptTypeHash(const Hash128& key, const Hash128& value);
    void AddAllowedGraphicsInterface(int32_t deviceType) { m_AllowedGraphicsInterfaces.PushBack(deviceType); }

    template <class Pass> void Transfer(Pass& pass);

private:
    template <class Pass> void TransferTypeHashes(Pass& pass);
    void SortTypeHashes();
    // Ends the process when the data comes from tools older than the minimum.
    void CheckDataVersion() const;

    StringArray m_ScenePaths;
    StringArray m_SceneDataNames;
    StringArray m_PluginsToPreload;
    StringArray m_VrDevices;
    DynamicArray<NativeTypeHash> m_NativeTypeHashes;
    DynamicArray<ScriptTypeHash> m_ScriptTypeHashes;
    uint8_t m_Switches[kFeatureSwitchCount];
    String m_SecondText;
    String m_DataVersion;
    DynamicArray<int32_t> m_AllowedGraphicsInterfaces;
};

constexpr int32_t kFeatureSettingsManagerClassId = 141;

// The manager of slot 10; null while the slot is empty.
FeatureSettingsManager* GetFeatureSettingsManager();

// A copy of the name with the scene folder put in front and the scene
// extension appended, each unless it is there already (ASCII case ignored).
String NormalizeScenePath(const char* name);
// Whether the path lies in the folder: the folder's characters start the path
// (ASCII case ignored) and end at a '/' of the path, at its end, or with one
// of their own; an empty folder holds every path.
bool PathStartsWithFolder(const char* path, const char* folder);

// The native plug-in loader's entries. Installed by the loader; until then the
// listed plug-ins stay unloaded.
struct PluginLoadServices
{
    void (*findOrLoadPlugin)(const char* name);
    void (*notifyPluginsOfDeviceEvent)(void* device, int32_t kind, int32_t argument);
};
void SetPluginLoadServices(const PluginLoadServices* services);
// Loads the plug-ins the settings list, in order, then tells the plug-ins
// that the device exists (kind 4); runs when the global settings are loaded.
void LoadListedPlugins();

// ---- transfer ----------------------------------------------------------------------------------------

// Serialized order of the switch bytes, as positions of the in-memory block.
inline constexpr int kSwitchSerializedOrder[kFeatureSwitchCount] = {1, 4, 5, 6, 7, 8, 9, 10, 11, 2, 3, 12, 13, 14};

template <class Pass> void FeatureSettingsManager::TransferTypeHashes(Pass& pass)
{
    TransferArray(pass, m_NativeTypeHashes, "m_NativeTypeHashes", 20, 0,
                  [](Pass& p, NativeTypeHash& entry)
                  {
                      if (!p.BeginComposite(kArrayElementFieldName, "pair", &entry, 0))
                          return;
                      int32_t classId = entry.type ? entry.type->persistentClassId : -1;
                      TransferField(p, classId, "first");
                      if constexpr (PassTraits<Pass>::kReads)
                      {
                          entry.type = nullptr;
                          if (classId != -1)
                          {
                              entry.type = FindTypeById(classId);
                              if (!entry.type && GetTypeRegistry())
                                  entry.type = GetTypeRegistry()->GetPlaceholderType(classId);
                          }
                      }
                      TransferHash128(p, entry.hash, "second");
                      p.EndComposite();
                  });
    TransferArray(pass, m_ScriptTypeHashes, "m_ScriptTypeHashes", 32, 0,
                  [](Pass& p, ScriptTypeHash& entry)
                  {
                      if (!p.BeginComposite(kArrayElementFieldName, "pair", &entry, 0))
                          return;
                      TransferHash128(p, entry.key, "first");
                      TransferHash128(p, entry.value, "second");
                      p.EndComposite();
                  });
}

template <class Pass> void FeatureSettingsManager::Transfer(Pass& pass)
{
    Super::Transfer(pass);
    if constexpr (PassTraits<Pass>::kRemapsReferences)
        return;
    else
    {
        pass.SetVersion(kFeatureSettingsVersion);
        TransferStringArray(pass, m_ScenePaths, "scenes");
        // A build index's load finds its file by these names.
        if constexpr (PassTraits<Pass>::kReads)
            BuildSceneDataNames();
        TransferStringArray(pass, m_PluginsToPreload, "preloadedPlugins");
        TransferStringArray(pass, m_VrDevices, "vrDevices");
        static const char* const kSwitchNames[kFeatureSwitchCount] = {
            "m_Switch01", "m_Switch02", "m_Switch03", "m_Switch04", "m_Switch05", "m_Switch06", "m_Switch07",
            "m_Switch08", "m_Switch09", "m_Switch10", "m_Switch11", "m_Switch12", "m_Switch13", "m_Switch14",
        };
        for (int i = 0; i < kFeatureSwitchCount; ++i)
            TransferField(pass, m_Switches[kSwitchSerializedOrder[i] - 1], kSwitchNames[i]);
        pass.Align();
        TransferString(pass, m_DataVersion, "m_DataVersion");
        TransferString(pass, m_SecondText, "m_SecondText");
        if constexpr (PassTraits<Pass>::kReads)
            CheckDataVersion();
        TransferTypeHashes(pass);
        TransferInt32Array(pass, m_AllowedGraphicsInterfaces, "m_AllowedGraphicsInterfaces");
        if constexpr (PassTraits<Pass>::kReads)
            SortTypeHashes();
    }
}
