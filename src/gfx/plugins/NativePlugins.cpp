/*
 * Turns a plug-in name into a library path, loads the library and keeps its exports in an
 * append-only list through which later device, render and audio calls reach the plug-in.
 * FindOrLoadPlugin is the way in: it checks the name, looks the path up in a cached map, loads the
 * file and hands the handle to BindPluginExports, which registers it. Registration calls the
 * plug-in's load export first, then its event interface export, then reports a device that already
 * exists. The path map and the append step have separate locks, and neither is held while plug-in
 * code runs. Readers of the list take no lock and rely on the published count.
 */
#include "gfx/plugins/NativePlugins.h"

#include "app/ApplicationFolders.h"
#include "app/FeatureSettingsManager.h"
#include "app/PluginInterfaceRegistry.h"
#include "core/containers/EventCallbackLists.h"
#include "core/containers/HashMap.h"
#include "core/log/LogMessage.h"
#include "core/memory/Allocation.h"
#include "core/sync/CriticalSection.h"
#include "core/text/PathUtilities.h"
#include "core/threads/StartupCallbackTable.h"
#include "files/FileSystem.h"
#include "files/FileUtilities.h"
#include "gfx/device/GraphicsDevice.h"
#include "platform/windows/NativeLibrary.h"
#include "platform/windows/SystemServices.h"

#include <atomic>
#include <cstdio>
#include <cstring>
#include <map>
#include <mutex>
#include <new>

namespace {

constexpr MemoryCategory kPluginCategory = MemoryCategory::Default;
constexpr int kPluginEventList = 50;
constexpr int kRefusedNameLine = 60;

// ---- the name to path map ----------------------------------------------------------------------

struct StringLess
{
    // Orders by bytes over the shared length and puts the shorter text first on a tie, so "ab"
    // comes before "abc". Lengths take part, so a zero byte inside a text does not end the
    // comparison.
    bool operator()(const String& a, const String& b) const
    {
        const size_t length = a.size() < b.size() ? a.size() : b.size();
        const int order = std::memcmp(a.data(), b.data(), length);
        return order != 0 ? order < 0 : a.size() < b.size();
    }
};

using PathMap = std::map<String, String, StringLess, HashMapAllocator<std::pair<const String, String>, kPluginCategory>>;

// Guards both the s_PathMap pointer and the map's contents.
CriticalSection s_PathMapLock;
// Null until the first lookup and again after DestroyPluginPathMap; a later lookup then builds a
// new map.
PathMap* s_PathMap = nullptr;

// ---- the plug-in list --------------------------------------------------------------------------

// Records sit in blocks that never move, so the device, render and audio paths
// read them without a lock while a load on another thread appends: a record is
// complete before the count that shows it is published.
constexpr int32_t kPluginBlockSize = 32;
// 64 blocks of 32 records put the limit at 2048 registered plug-ins.
constexpr int32_t kPluginBlockCount = 64;
// A block stays null until the first record that falls into it is appended.
std::atomic<NativePlugin*> s_PluginBlocks[kPluginBlockCount];
std::atomic<int32_t> s_PluginCount{0};
std::mutex s_PluginAppendLock;

std::atomic<int32_t> s_DeviceType{0};

// Dots inside a name are allowed; only the exact names "." and ".." and names with either kind of
// slash are refused, along with null and empty ones.
bool IsPluginNameSafe(const char* name)
{
    if (!name || !name[0])
        return false;
    if (std::strcmp(name, ".") == 0 || std::strcmp(name, "..") == 0)
        return false;
    return std::strpbrk(name, "/\\") == nullptr;
}

// The extension is appended unconditionally, so callers pass the bare name.
String LibraryPathInFolder(const String& folder, const String& name)
{
    String path = JoinPath(folder, name);
    path.push_back(kPluginExtensionSeparator);
    path.append(kNativeLibraryExtension);
    return path;
}

bool SameText(const String& a, const String& b)
{
    return a.size() == b.size() && std::memcmp(a.data(), b.data(), a.size()) == 0;
}

// Folds only A to Z, so the result does not depend on the locale. The second text must be non-null
// and null-terminated.
bool EqualIgnoringAsciiCase(const String& a, const char* b)
{
    const size_t length = std::strlen(b);
    if (a.size() != length)
        return false;
    for (size_t i = 0; i < length; ++i)
    {
        char x = a[i];
        char y = b[i];
        x = (x >= 'A' && x <= 'Z') ? char(x - 'A' + 'a') : x;
        y = (y >= 'A' && y <= 'Z') ? char(y - 'A' + 'a') : y;
        if (x != y)
            return false;
    }
    return true;
}

// The format must hold exactly two %s, the path first and the detail second. Text beyond 2047
// characters is cut off.
void LogPluginError(int line, const char* format, const char* path, const char* detail)
{
    char message[2048];
    std::snprintf(message, sizeof(message), format, path, detail);
    LogMessage(message, 0, "", line, 1);
}

// The device brackets of a call into plug-in code from a thread that does not
// own the device.
class PluginAccess
{
public:
    // With no device, or on a thread that already owns it, m_Device stays null and both brackets
    // do nothing. That way a nested use cannot release ownership that an outer caller still needs.
    explicit PluginAccess(GraphicsDevice* device)
        : m_Device(device && !CurrentThreadOwnsGraphicsDevice() ? device : nullptr)
    {
        if (m_Device)
            m_Device->AcquireThreadOwnership();
    }
    ~PluginAccess()
    {
        if (m_Device)
            m_Device->ReleaseThreadOwnership();
    }
    // A copy would release the same ownership a second time.
    PluginAccess(const PluginAccess&) = delete;
    PluginAccess& operator=(const PluginAccess&) = delete;

private:
    GraphicsDevice* m_Device;
};

bool IsOpenGLDevice(int type)
{
    return type == kDeviceTypeOpenGL2 || type == kDeviceTypeOpenGLES || type == kDeviceTypeOpenGLCore;
}

// Nothing checks Function against the export's real signature; the type given at the call must
// match what the plug-in defines.
template <class Function>
Function Export(void* library, const char* name)
{
    return reinterpret_cast<Function>(GetNativeLibraryExport(library, name));
}

} // namespace

// Getting the name back unchanged is the sign that the folder holds no such file; FindOrLoadPlugin
// tests for exactly that.
String ResolvePluginPath(const String& name)
{
    const String folder = JoinPath(GetDataFolder(), String(kPluginFolderName));
    const String path = LibraryPathInFolder(folder, name);
    return FileExists(path.c_str()) ? path : name;
}

// When the subfolder exists it replaces the secondary folder, and the folder above it is not
// searched as well.
String ResolvePluginPathSecondary(const String& name)
{
    String folder = JoinPath(GetDataFolder(), String(kSecondaryPluginFolderName));
    String withSubFolder = folder;
    withSubFolder.append(kSecondaryPluginSubFolder);
    if (DirectoryExists(withSubFolder.c_str()))
        folder = withSubFolder;
    const String path = LibraryPathInFolder(folder, name);
    return FileExists(path.c_str()) ? path : name;
}

// Returns an empty string for a refused name, the bare name when no file was found, and otherwise
// the path, even if loading it failed. Only a non-null *library tells the caller that the load
// worked.
String FindOrLoadPlugin(const char* name, void** library)
{
    if (library)
        *library = nullptr;
    // The name comes from scripts and project data; joined into a path it must
    // not reach a library outside the plug-in folders.
    if (!IsPluginNameSafe(name))
    {
        LogPluginError(kRefusedNameLine, "Refused the native plug-in name '%s'%s", name ? name : "",
                       ": a plug-in name is a file name without folders");
        return String();
    }
    const String key(name);
    String path;
    {
        // The lock covers the lookup and the file checks but ends before the load, so plug-in code
        // started by the load does not run under it.
        ScopedLock lock(s_PathMapLock);
        if (!s_PathMap)
        {
            void* memory = AllocateTaggedWithFlags(sizeof(PathMap), alignof(PathMap), kPluginCategory, 0, __FILE__,
                                                   __LINE__);
            // If the allocation fails, s_PathMap stays null and the path is resolved afresh on
            // each call, without a cache.
            if (memory)
                s_PathMap = new (memory) PathMap();
        }
        // The default iterator is only a filler for the case without a map; the test of s_PathMap
        // that follows keeps it from being compared.
        auto found = s_PathMap ? s_PathMap->find(key) : PathMap::iterator();
        if (s_PathMap && found != s_PathMap->end())
        {
            path = found->second;
        }
        else
        {
            path = ResolvePluginPath(key);
            if (SameText(path, key))
                path = ResolvePluginPathSecondary(key);
            // Names that were not found are stored too, so a file added later is not noticed while
            // the map lives.
            if (s_PathMap)
                s_PathMap->emplace(key, path);
        }
    }
    // Runs for cached paths as well. A handle that is already listed is passed over by
    // RegisterNativePlugin, so its exports are not called again.
    if (!path.empty() && std::strcmp(path.c_str(), key.c_str()) != 0)
    {
        if (void* handle = LoadPluginLibrary(path))
        {
            BindPluginExports(handle);
            if (library)
                *library = handle;
        }
    }
    return path;
}

// The map was built with placement new, so its destructor is called by hand before the memory is
// freed. Loaded libraries and the plug-in list are left as they are.
void DestroyPluginPathMap()
{
    ScopedLock lock(s_PathMapLock);
    if (!s_PathMap)
        return;
    s_PathMap->~PathMap();
    FreeTagged(s_PathMap, kPluginCategory);
    s_PathMap = nullptr;
}

void* LoadPluginLibrary(const String& path)
{
    String error;
    void* library = LoadNativeLibrary(path.c_str(), error);
    // The machine type is examined only after a failed load. IsLibraryForOtherMachine logs its own
    // message when it answers true, so one failure gives one error.
    if (!library && !IsLibraryForOtherMachine(path))
        LogPluginError(187, "Failed to load the native plug-in '%s': %s", path.c_str(), error.c_str());
    return library;
}

int32_t GetLibraryMachineType(const String& path)
{
    if (!FileExists(path.c_str()))
        return kMachineNone;
    if (!EqualIgnoringAsciiCase(PathExtension(path), kNativeLibraryExtension))
        return kMachineNone;
    // The ELF identification and the machine field that follows it.
    uint8_t header[20];
    if (!ReadFileRange(path.c_str(), header, 0, sizeof(header)))
        return kMachineNone;
    uint32_t machine = 0;
    // Byte 5 gives the byte order, 2 meaning big-endian, and bytes 18 and 19 hold the machine
    // number. A little-endian x86-64 library has 0x3E, 0x00 there, which gives 62 and so
    // kMachineX64.
    if (header[0] == 0x7F && header[1] == 'E' && header[2] == 'L' && header[3] == 'F')
        machine = header[5] == 2 ? uint32_t(header[18]) << 8 | header[19] : uint32_t(header[19]) << 8 | header[18];
    switch (machine)
    {
    // Also reached when the ELF signature is missing, since machine then keeps its initial 0; no
    // error is logged here.
    case 0:
        return kMachineNone;
    case 3: // i386
        return kMachineX86;
    case 62: // x86-64
        return kMachineX64;
    // 32-bit and 64-bit ARM share one result, so callers cannot tell them apart.
    case 40:  // ARM
    case 183: // AArch64
        return kMachineArm;
    default:
    {
        char value[16];
        std::snprintf(value, sizeof(value), "%u", machine);
        LogPluginError(94, "The native plug-in '%s' names an unknown machine type %s", path.c_str(), value);
        return kMachineNone;
    }
    }
}

// Whatever differs from kPlayerMachine counts as foreign, including the kMachineNone given for a
// missing or non-ELF file.
bool IsLibraryForOtherMachine(const String& path)
{
    const int32_t type = GetLibraryMachineType(path);
    if (type == kPlayerMachine)
        return false;
    LogPluginError(141, "The native plug-in '%s' is not a library for this processor (its machine type is %s)",
                   path.c_str(), GetMachineTypeName(type));
    return true;
}

const char* GetMachineTypeName(int32_t type)
{
    switch (type)
    {
    case kMachineNone:
        return "none";
    case kMachineX86:
        return "x86";
    case kMachineX64:
        return "x86-64";
    case kMachineArm:
        return "ARM";
    default:
        return "unknown";
    }
}

// An export may be missing; the code that calls a stored export tests it for null first.
void BindPluginExports(void* library)
{
    NativePluginExports exports;
    exports.deviceEvent = Export<PluginDeviceEventFunction>(library, kPluginDeviceEventExport);
    exports.renderEvent = Export<PluginRenderEventFunction>(library, kPluginRenderEventExport);
    exports.audioEffects = Export<PluginAudioEffectsFunction>(library, kPluginAudioEffectsExport);
    exports.load = Export<PluginLoadFunction>(library, kPluginLoadExport);
    exports.unload = Export<PluginUnloadFunction>(library, kPluginUnloadExport);
    RegisterNativePlugin(library, exports);
}

void RegisterNativePlugin(void* library, const NativePluginExports& exports)
{
    {
        // The mutex is not recursive and is released before any plug-in code runs, so a load
        // export that registers another plug-in does not deadlock.
        std::lock_guard<std::mutex> lock(s_PluginAppendLock);
        // Relaxed order is enough, because the count changes only under this lock.
        const int32_t count = s_PluginCount.load(std::memory_order_relaxed);
        for (int32_t i = 0; i < count; ++i)
        {
            if (GetNativePlugin(i)->library == library)
                return;
        }
        // With 70 records present, the next goes to block 2, slot 6.
        const int32_t block = count / kPluginBlockSize;
        if (block >= kPluginBlockCount)
        {
            LogMessage("Too many native plug-ins are loaded; this one is not registered", 0, "", __LINE__, 1);
            return;
        }
        NativePlugin* records = s_PluginBlocks[block].load(std::memory_order_relaxed);
        if (!records)
        {
            records = static_cast<NativePlugin*>(AllocateTaggedWithFlags(
                kPluginBlockSize * sizeof(NativePlugin), alignof(NativePlugin), kPluginCategory, 0, __FILE__, __LINE__));
            if (!records)
                return;
            // The block must be stored before the count is raised, because readers check the count
            // first and then fetch the block.
            s_PluginBlocks[block].store(records, std::memory_order_release);
        }
        records[count % kPluginBlockSize] = NativePlugin{library, exports};
        // This release store pairs with the acquire load in GetNativePluginCount; a reader that
        // sees the new count also sees the finished record.
        s_PluginCount.store(count + 1, std::memory_order_release);
    }

    // Without a device the load export still runs, just without the ownership brackets.
    GraphicsDevice* device = HasGraphicsDevice() ? GetMainGraphicsDevice() : nullptr;
    if (exports.load)
    {
        PluginAccess access(device);
        exports.load(GetPluginInterfaceRegistry());
        // A plug-in may have changed the OpenGL state behind the device's back.
        if (device && IsOpenGLDevice(device->GetDeviceType()))
            device->ForgetCachedState();
    }
    if (auto events = Export<PluginEventInterfaceFunction>(library, kPluginEventInterfaceExport))
        events(GetPluginEventInterface());
    // A plug-in loaded after the device was created missed the initialise event, so it is
    // delivered here.
    if (device && exports.deviceEvent)
    {
        PluginAccess access(device);
        const int type = device->GetDeviceType();
        exports.deviceEvent(device->GetNativeDeviceObject(type), type, kPluginDeviceInitialise);
    }
}

// Returns the number of listed plug-ins, including those without a device event export.
int32_t NotifyPluginsOfDeviceEvent(void* device, int32_t deviceType, int32_t eventKind)
{
    // The type is set before the callbacks, so they run with the new one in place; other events
    // leave it unchanged.
    if (eventKind == kPluginDeviceInitialise)
    {
        s_DeviceType.store(deviceType);
        SetPluginRendererType(deviceType);
    }
    GetEventCallbackLists().lists[kPluginEventList].InvokePluginEvent(eventKind);
    // The count is read once, so plug-ins registered by a callback during the loop are not
    // visited.
    const int32_t count = GetNativePluginCount();
    for (int32_t i = 0; i < count; ++i)
    {
        const NativePlugin* plugin = GetNativePlugin(i);
        if (plugin->exports.deviceEvent)
            plugin->exports.deviceEvent(device, deviceType, eventKind);
    }
    return count;
}

// The event is issued on the calling thread's device, so that a recording
// device carries it to its render thread in order with the rest.
void IssuePluginRenderEvent(int32_t eventId)
{
    if (!HasGraphicsDevice())
        return;
    if (GraphicsDevice* device = GetGraphicsDeviceOrMain())
        device->IssuePluginEvent(eventId);
}

// Every plug-in with the export receives the same eventId, so each has to recognise its own
// numbers.
void RunPluginRenderEvent(GraphicsDevice& device, int32_t eventId)
{
    const int32_t count = GetNativePluginCount();
    for (int32_t i = 0; i < count; ++i)
    {
        const NativePlugin* plugin = GetNativePlugin(i);
        if (!plugin->exports.renderEvent)
            continue;
        device.BeginExternalCommands();
        plugin->exports.renderEvent(eventId);
        device.EndExternalCommands();
    }
}

int32_t GetNativePluginCount()
{
    return s_PluginCount.load(std::memory_order_acquire);
}

// A bad index and a missing export both answer 0, the same as a plug-in without effects.
int32_t CallPluginAudioExport(int32_t index, void* definitions)
{
    const NativePlugin* plugin = GetNativePlugin(index);
    if (!plugin || !plugin->exports.audioEffects)
        return 0;
    return plugin->exports.audioEffects(definitions);
}

// Index 33 means block 1, slot 1. The pointer stays usable while more plug-ins are added, since
// blocks do not move.
const NativePlugin* GetNativePlugin(int32_t index)
{
    if (index < 0 || index >= GetNativePluginCount())
        return nullptr;
    const NativePlugin* records = s_PluginBlocks[index / kPluginBlockSize].load(std::memory_order_acquire);
    return records ? &records[index % kPluginBlockSize] : nullptr;
}

namespace
{
void LoadListedPlugin(const char* name)
{
    FindOrLoadPlugin(name, nullptr);
}

void NotifyListedPluginLoaded(void* device, int32_t deviceType, int32_t eventKind)
{
    NotifyPluginsOfDeviceEvent(device, deviceType, eventKind);
}

// The table is passed on by address, so it has static storage.
const PluginLoadServices kPluginLoadServices = {&LoadListedPlugin, &NotifyListedPluginLoaded};

// The first callback installs both hooks and the second clears both, so they come and go together.
StartupCallbackRegistrar s_PluginLoadServices(
    [](void*) {
        InstallPluginLoadServices();
        SetPluginRenderEventHook(&RunPluginRenderEvent);
    },
    [](void*) {
        SetPluginLoadServices(nullptr);
        SetPluginRenderEventHook(nullptr);
    },
    0, nullptr);
} // namespace

void InstallPluginLoadServices()
{
    SetPluginLoadServices(&kPluginLoadServices);
}
