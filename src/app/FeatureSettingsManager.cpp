#include "app/FeatureSettingsManager.h"

#include "core/containers/EventCallbackLists.h"
#include "core/log/LogMessage.h"
#include "core/text/TextUtilities.h"
#include "platform/windows/ProcessServices.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>

GANNET_DEFINE_TRANSFER_ENTRIES(FeatureSettingsManager)

namespace
{

constexpr int kGlobalSettingsLoadedList = 10;
// The device-event kind that tells plug-ins a device exists already.
constexpr int32_t kPluginDeviceInitialize = 4;

const PluginLoadServices* s_PluginLoad = nullptr;

// Without the extension: the part after the last '.' that follows the last '/'.
size_t LengthWithoutExtension(const char* path, size_t length)
{
    for (size_t i = length; i > 0; --i)
    {
        if (path[i - 1] == '/')
            break;
        if (path[i - 1] == '.')
            return i - 1;
    }
    return length;
}

uint64_t Half(const Hash128& hash, int index)
{
    uint64_t value;
    std::memcpy(&value, hash.m_Bytes + 8 * index, 8);
    return value;
}

bool KeyLess(const Hash128& a, const Hash128& b)
{
    if (Half(a, 0) != Half(b, 0))
        return Half(a, 0) < Half(b, 0);
    return Half(a, 1) < Half(b, 1);
}

int32_t IdOf(const TypeInfo* type)
{
    return type ? type->persistentClassId : -1;
}

bool NativeLess(const NativeTypeHash& a, const NativeTypeHash& b)
{
    if (IdOf(a.type) != IdOf(b.type))
        return IdOf(a.type) < IdOf(b.type);
    return std::memcmp(a.hash.m_Bytes, b.hash.m_Bytes, 16) < 0;
}

void LoadListedPluginsCallback()
{
    LoadListedPlugins();
}

} // namespace

FeatureSettingsManager* GetFeatureSettingsManager()
{
    return static_cast<FeatureSettingsManager*>(GetManager(kFeatureSettingsSlot));
}

FeatureSettingsManager::FeatureSettingsManager(MemoryCategory category, int32_t creationMode)
    : GlobalManager(category, creationMode), m_NativeTypeHashes(category), m_ScriptTypeHashes(category),
      m_Switches(), m_DataVersion(kDefaultDataVersion), m_AllowedGraphicsInterfaces(kGraphicsInterfaceListCategory)
{
    for (int position : {9, 10, 11, 3, 12, 13})
        m_Switches[position - 1] = 1;
    // Once in the list however many managers are made.
    CallbackList& loaded = GetEventCallbackLists().lists[kGlobalSettingsLoadedList];
    loaded.Unregister(LoadListedPluginsCallback);
    loaded.Register(LoadListedPluginsCallback, nullptr);
}

const char* FeatureSettingsManager::GetSceneDataName(int32_t index) const
{
    if (index < 0 || size_t(index) >= m_SceneDataNames.size())
        return "";
    return m_SceneDataNames[size_t(index)].c_str();
}

void FeatureSettingsManager::BuildSceneDataNames()
{
    m_SceneDataNames.clear();
    for (size_t i = 0; i < m_ScenePaths.size(); ++i)
    {
        char name[32];
        std::snprintf(name, sizeof(name), kSceneDataNamePattern, int(i));
        m_SceneDataNames.emplace_back(name);
    }
}

int32_t FeatureSettingsManager::FindSceneIndex(const char* name) const
{
    if (!name)
        return -1;
    const size_t nameLength = std::strlen(name);
    const bool hasFolder = std::strchr(name, '/') != nullptr;
    if (hasFolder)
    {
        for (size_t i = 0; i < m_ScenePaths.size(); ++i)
        {
            const String& path = m_ScenePaths[i];
            if (path.size() == nameLength && CompareCStringsIgnoreCaseN(path.c_str(), name, nameLength) == 0)
                return int32_t(i);
        }
    }
    for (size_t i = 0; i < m_ScenePaths.size(); ++i)
    {
        const char* path = m_ScenePaths[i].c_str();
        const char* candidate = path;
        size_t length = LengthWithoutExtension(path, m_ScenePaths[i].size());
        if (hasFolder)
        {
            // A name with folders may leave out the scene folder.
            if (PathStartsWithFolder(path, kSceneFolderPrefix))
            {
                const char* slash = static_cast<const char*>(std::memchr(path, '/', length));
                if (slash)
                {
                    length -= size_t(slash + 1 - path);
                    candidate = slash + 1;
                }
            }
        }
        else
        {
            // A bare name matches the last component whatever its folder.
            size_t start = length;
            while (start > 0 && path[start - 1] != '/')
                --start;
            candidate = path + start;
            length -= start;
        }
        if (length == nameLength && CompareCStringsIgnoreCaseN(candidate, name, nameLength) == 0)
            return int32_t(i);
    }
    return -1;
}

bool FeatureSettingsManager::AllowsGraphicsInterface(int32_t deviceType) const
{
    for (int32_t allowed : m_AllowedGraphicsInterfaces)
    {
        if (allowed == deviceType)
            return true;
    }
    return false;
}

Hash128 FeatureSettingsManager::GetNativeTypeHash(const TypeInfo* type) const
{
    const NativeTypeHash probe{type, Hash128{}};
    const NativeTypeHash* found = std::lower_bound(
        m_NativeTypeHashes.begin(), m_NativeTypeHashes.end(), probe,
        [](const NativeTypeHash& a, const NativeTypeHash& b) { return IdOf(a.type) < IdOf(b.type); });
    if (type && found != m_NativeTypeHashes.end() && found->type == type)
        return found->hash;
    Hash128 none;
    none.Clear();
    return none;
}

Hash128 FeatureSettingsManager::GetScriptTypeHash(const Hash128& key) const
{
    const ScriptTypeHash* found =
        std::lower_bound(m_ScriptTypeHashes.begin(), m_ScriptTypeHashes.end(), key,
                         [](const ScriptTypeHash& entry, const Hash128& k) { return KeyLess(entry.key, k); });
    if (found != m_ScriptTypeHashes.end() && found->key == key)
        return found->value;
    Hash128 none;
    none.Clear();
    return none;
}

uint8_t FeatureSettingsManager::GetSwitchByte(int position) const
{
    return position >= 1 && position <= kFeatureSwitchCount ? m_Switches[position - 1] : 0;
}

void FeatureSettingsManager::SetSwitchByte(int position, uint8_t value)
{
    if (position >= 1 && position <= kFeatureSwitchCount)
        m_Switches[position - 1] = value;
}

void FeatureSettingsManager::AddScenePath(const char* path)
{
    m_ScenePaths.emplace_back(path);
    BuildSceneDataNames();
}

void FeatureSettingsManager::AddPluginToPreload(const char* name)
{
    m_PluginsToPreload.emplace_back(name);
}

void FeatureSettingsManager::AddNativeTypeHash(const TypeInfo* type, const Hash128& hash)
{
    m_NativeTypeHashes.PushBack(NativeTypeHash{type, hash});
    SortTypeHashes();
}

void FeatureSettingsManager::AddScriptTypeHash(const Hash128& key, const Hash128& value)
{
    m_ScriptTypeHashes.PushBack(ScriptTypeHash{key, value});
    SortTypeHashes();
}

void FeatureSettingsManager::SortTypeHashes()
{
    std::sort(m_NativeTypeHashes.begin(), m_NativeTypeHashes.end(), NativeLess);
    std::stable_sort(m_ScriptTypeHashes.begin(), m_ScriptTypeHashes.end(),
                     [](const ScriptTypeHash& a, const ScriptTypeHash& b) { return KeyLess(a.key, b.key); });
}

void FeatureSettingsManager::CheckDataVersion() const
{
    const VersionNumber data = ParseVersionString(m_DataVersion.c_str());
    const VersionNumber minimum = ParseVersionString(kMinimumDataVersion);
    if (!VersionLess(data, minimum))
        return;
    char text[256];
    std::snprintf(text, sizeof(text),
                  "The data was built by tools of version %s, older than %s, the oldest this player can read.",
                  m_DataVersion.c_str(), kMinimumDataVersion);
    LogMessage(text, 0, "", kDataTooOldLine, 1);
    // At once: the static destructors that std::exit runs would destroy
    // locks the service threads, still running, are about to take.
    ExitProcessNow(1);
}

String NormalizeScenePath(const char* name)
{
    String path(name ? name : "");
    if (!PathStartsWithFolder(path.c_str(), kSceneFolderPrefix))
    {
        String prefixed(kSceneFolderPrefix);
        prefixed += path;
        path = prefixed;
    }
    if (!EndsWithIgnoreCase(path.c_str(), path.size(), kSceneFileExtension, std::strlen(kSceneFileExtension)))
        path += kSceneFileExtension;
    return path;
}

bool PathStartsWithFolder(const char* path, const char* folder)
{
    const size_t pathLength = std::strlen(path);
    const size_t folderLength = std::strlen(folder);
    if (folderLength > pathLength || CompareCStringsIgnoreCaseN(path, folder, folderLength) != 0)
        return false;
    return pathLength == folderLength || folderLength == 0 || path[folderLength] == '/' ||
           folder[folderLength - 1] == '/';
}

void SetPluginLoadServices(const PluginLoadServices* services)
{
    s_PluginLoad = services;
}

void LoadListedPlugins()
{
    const FeatureSettingsManager* settings = GetFeatureSettingsManager();
    if (!settings || !s_PluginLoad)
        return;
    for (const String& name : settings->GetPluginsToPreload())
    {
        if (s_PluginLoad->findOrLoadPlugin)
            s_PluginLoad->findOrLoadPlugin(name.c_str());
        if (s_PluginLoad->notifyPluginsOfDeviceEvent)
            s_PluginLoad->notifyPluginsOfDeviceEvent(nullptr, kPluginDeviceInitialize, 0);
    }
}
