#pragma once

#include "core/containers/String.h"

#include <cstdint>

class GraphicsDevice;
struct PluginInterfaceRegistry;
struct PluginEventInterface;

// Native libraries that a project ships for its scripts. A name is looked up in
// the data folder's two plug-in folders, the library loaded by absolute path
// after a check that it was built for this processor, its well-known exports
// recorded and its load export called. Afterwards graphics-device events,
// render events and audio-effect queries reach every loaded plug-in. Plug-ins
// stay loaded until the process ends.

// The plug-in folders below the data folder, the second one's optional
// processor sub-folder, and the library extension.
constexpr const char* kPluginFolderName = "Libs";
constexpr const char* kSecondaryPluginFolderName = "Plugins";
constexpr const char* kSecondaryPluginSubFolder = "/x86_64";
constexpr char kPluginExtensionSeparator = '.';

// The exports a plug-in may have.
using PluginDeviceEventFunction = void (*)(void* device, int32_t deviceType, int32_t eventKind);
using PluginRenderEventFunction = void (*)(int32_t eventId);
using PluginAudioEffectsFunction = int32_t (*)(void* definitions);
using PluginLoadFunction = void (*)(PluginInterfaceRegistry* registry);
using PluginUnloadFunction = void (*)();
using PluginEventInterfaceFunction = void (*)(PluginEventInterface* events);

constexpr const char* kPluginDeviceEventExport = "GannetPluginDeviceEvent";
constexpr const char* kPluginRenderEventExport = "GannetPluginRenderEvent";
constexpr const char* kPluginAudioEffectsExport = "GannetPluginGetAudioEffects";
constexpr const char* kPluginLoadExport = "GannetPluginLoad";
constexpr const char* kPluginUnloadExport = "GannetPluginUnload";
constexpr const char* kPluginEventInterfaceExport = "GannetPluginSetEventInterface";

struct NativePluginExports
{
    PluginDeviceEventFunction deviceEvent;
    PluginRenderEventFunction renderEvent;
    PluginAudioEffectsFunction audioEffects;
    PluginLoadFunction load;
    // Recorded; nothing calls it, as plug-ins are never unloaded.
    PluginUnloadFunction unload;
};

struct NativePlugin
{
    void* library;
    NativePluginExports exports;
};

// Device event kinds.
constexpr int32_t kPluginDeviceInitialise = 0;
constexpr int32_t kPluginDeviceShutdown = 1;
constexpr int32_t kPluginDeviceBeforeReset = 2;
constexpr int32_t kPluginDeviceAfterReset = 3;

// Machine types of libraries.
constexpr int32_t kMachineNone = 0;
constexpr int32_t kMachineX86 = 1;
constexpr int32_t kMachineX64 = 2;
constexpr int32_t kMachineArm = 3;
// The processor the player itself is built for.
constexpr int32_t kPlayerMachine = kMachineX64;

// The path to load for the name. A name found in a plug-in folder gives that
// library's path, and the library is loaded and registered (its handle goes to
// library when that is not null); any other name comes back unchanged and
// nothing is loaded. A name that is a path, or that could step out of the
// plug-in folders (a separator, "." or ".."), is refused: an error is logged
// and the answer is empty. Each name is resolved once per process.
String FindOrLoadPlugin(const char* name, void** library);
String ResolvePluginPath(const String& name);
String ResolvePluginPathSecondary(const String& name);
// Forgets every resolved name (the map is made again on first use).
void DestroyPluginPathMap();

void* LoadPluginLibrary(const String& path);
int32_t GetLibraryMachineType(const String& path);
bool IsLibraryForOtherMachine(const String& path);
const char* GetMachineTypeName(int32_t type);

void BindPluginExports(void* library);
void RegisterNativePlugin(void* library, const NativePluginExports& exports);

// Remembers the type on initialise, fires event list 50 with the kind, then
// calls each plug-in's device-event export in load order; the plug-in count.
int32_t NotifyPluginsOfDeviceEvent(void* device, int32_t deviceType, int32_t eventKind);
// Issues the event on the calling thread's device; nothing without a device.
void IssuePluginRenderEvent(int32_t eventId);
// The device's plug-in event hook: each plug-in's render-event export,
// bracketed as outside commands on the device that runs the event.
void RunPluginRenderEvent(GraphicsDevice& device, int32_t eventId);
int32_t GetNativePluginCount();
// The plug-in's audio-effect export's answer; 0 for an index out of range or a
// plug-in without that export.
int32_t CallPluginAudioExport(int32_t index, void* definitions);
// The record at the index, or null; records never move once made.
const NativePlugin* GetNativePlugin(int32_t index);

// Lets the feature settings load the plug-ins they list once the global
// settings are read (they sit below this library); done at start-up.
void InstallPluginLoadServices();
