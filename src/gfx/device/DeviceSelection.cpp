/*
 * Turns the graphics switches of the command line into a device type and creation flags, then
 * makes the device, or a fall-back for it, and later destroys it. A static constructor registers a
 * start-up callback that fills the shell's hooks, and the shell drives the rest through them.
 * Parsing has to come first, since it writes s_Options and the requested type; the start probe may
 * then replace that type with the null device, and creation reads both. Back ends and the threaded
 * device are reached through the function table in s_Creators, so a type without an entry cannot
 * be made here, apart from the null device.
 */
#include "gfx/device/DeviceSelection.h"

#include "app/CommandLineOptions.h"
#include "app/FatalError.h"
#include "app/FeatureSettingsManager.h"
#include "app/LogOutput.h"
#include "app/ModuleInterfaces.h"
#include "app/ShellServices.h"
#include "app/settings/ApplicationSettings.h"
#include "core/containers/EventCallbackLists.h"
#include "platform/common/CommandLine.h"
#include "core/log/LogMessage.h"
#include "core/memory/NewTagged.h"
#include "core/text/TextUtilities.h"
#include "core/threads/StartupCallbackTable.h"
#include "gfx/device/GraphicsCaps.h"
#include "gfx/device/GraphicsDevice.h"
#include "gfx/device/NullGraphicsDevice.h"
#include "core/system/SystemInfo.h"

#include <algorithm>
#include <cstring>

namespace {

constexpr int kDeviceNotAllowedLine = 1188;
constexpr int kNoDeviceLine = 1203;

// Both start from constant initialisers, so a static constructor elsewhere can fill s_Creators
// before this file's own constructors have run.
GraphicsDeviceOptions s_Options;
GraphicsDeviceCreators s_Creators;

// Indexed by device type, so the order must follow the kDeviceType constants: entry 2 is Direct3D
// 11, entry 17 OpenGL Core, entry 21 Vulkan.
const char* const kDeviceTypeNames[kLastDeviceType + 1] = {
    "OpenGL (legacy)",
    "Direct3D 9",
    "Direct3D 11",
    "Console 3",
    "Null",
    "Console 5",
    "OpenGL ES 1",
    "Console 7",
    "OpenGL 2",
    "Handheld 9",
    "Console 10",
    "OpenGL ES",
    "Console 12",
    "Console 13",
    "Direct3D 11 (restricted)",
    "Console 15",
    "Console 16",
    "OpenGL Core",
    "Direct3D 12",
    "Handheld 19",
    "Apple GPU",
    "Vulkan",
};

// Also the bounds check for the name, back end and probe tables, which have kLastDeviceType + 1
// entries.
bool IsNamedDeviceType(int32_t type)
{
    return type >= 0 && type <= kLastDeviceType;
}

void RequestType(int32_t type)
{
    SetRequestedGraphicsDeviceType(type);
}

// Unless the type is the null device it must be on the build's list; a
// Direct3D 12 request rides on a Direct3D 11 entry.
bool IsRequestAllowed(int32_t type)
{
    // Tested before the settings are fetched, so the null device is allowed even when there is no
    // settings manager.
    if (type == kDeviceTypeNull)
        return true;
    const FeatureSettingsManager* settings = GetFeatureSettingsManager();
    if (!settings)
        return false;
    // Type 18 passes when the list holds 18 or 2; any other type needs its own entry.
    return settings->AllowsGraphicsInterface(type) ||
           (type == kDeviceTypeDirect3D12 && settings->AllowsGraphicsInterface(kDeviceTypeDirect3D11));
}

// The player's built-in shaders carry no programs for the OpenGL ES and the
// legacy OpenGL device: such a device would draw only the clear colour, so
// the override switch does not let them through either.
bool HasBuiltinProgramsFor(int32_t type)
{
    return type != kDeviceTypeOpenGLES && type != kDeviceTypeOpenGL2;
}

void ApplyDeviceJobsSwitch()
{
    if (!HasCommandLineOption(kOptionDeviceJobs))
        return;
    ApplicationSettings* settings = GetApplicationSettings();
    if (!settings)
        return;
    // "native" and "legacy" set the mode as well; "off" leaves it alone. Any other value, an empty
    // one included, turns the jobs on with the mode the settings already hold.
    const String value = GetCommandLineOptionValue(kOptionDeviceJobs);
    if (value == kDeviceJobsKeywords[0])
    {
        settings->renderJobsEnabled = true;
        settings->renderJobsMode = 0;
    }
    else if (value == kDeviceJobsKeywords[1])
    {
        settings->renderJobsEnabled = true;
        settings->renderJobsMode = 1;
    }
    else if (value == kDeviceJobsKeywords[2])
        settings->renderJobsEnabled = false;
    else
        settings->renderJobsEnabled = true;
}

// Fits CreateGraphicsDevice to the hook's signature. The pointer can be dropped because a main
// device stays reachable through GetMainGraphicsDevice.
bool CreateDeviceForStartup(int32_t flags)
{
    return CreateGraphicsDevice(uint32_t(flags)) != nullptr;
}

void ForgetDeviceState()
{
    if (GraphicsDevice* device = GetGraphicsDevice())
        device->ForgetCachedState();
}

void FinishDeviceWork()
{
    if (GraphicsDevice* device = GetGraphicsDevice())
        device->FinishAndWait();
}

void InstallAtStartup(void*)
{
    InstallGraphicsDeviceSelection();
}

struct StartupRegistration
{
    // Runs during static initialisation, so it only records the callback; the hooks are filled
    // when the start-up callbacks run.
    StartupRegistration() { RegisterStartupCallback(InstallAtStartup, nullptr, 0, nullptr); }
} s_StartupRegistration;

} // namespace

void InstallGraphicsDeviceSelection()
{
    GetSceneSwitchServices().forgetDeviceState = ForgetDeviceState;
    StartupHooks& hooks = GetStartupHooks();
    hooks.parseGraphicsDeviceOptions = ParseGraphicsDeviceOptions;
    hooks.createGraphicsDevice = CreateDeviceForStartup;
    hooks.fallBackToStartableDevice = FallBackToNullDeviceWhenNoneCanStart;
    ShutdownHooks& shutdown = GetShutdownHooks();
    shutdown.finishGraphicsDevice = FinishDeviceWork;
    shutdown.destroyGraphicsDevice = DestroyGraphicsDevice;
}

GraphicsDeviceOptions& GetGraphicsDeviceOptions()
{
    return s_Options;
}

GraphicsDeviceCreators& GetGraphicsDeviceCreators()
{
    return s_Creators;
}

// The checks run in a fixed order and each request overwrites the one before, so the order on the
// command line does not matter: force-d3d11 together with force-vulkan gives Vulkan either way.
void ParseGraphicsDeviceOptions()
{
    const struct
    {
        const char* name;
        int32_t option;
    } threading[3] = {
        {kOptionGfxDirect, kThreadingDirect},
        {kOptionGfxNoRenderThread, kThreadingNoRenderThread},
        {kOptionGfxRenderThread, kThreadingRenderThread},
    };
    // The first match wins: direct beats no render thread, which beats render thread.
    for (const auto& entry : threading)
        if (HasCommandLineOption(entry.name))
        {
            s_Options.threadingOption = entry.option;
            break;
        }
    if (HasCommandLineOption(kOptionDirect3D9))
        RequestType(kDeviceTypeDirect3D9);
    // Level 5 reads name 0 and level 12 name 7. The loop stops at the first switch present, so the
    // lowest level given wins.
    for (int level = 5; level <= 12; ++level)
    {
        bool present = HasCommandLineOption(kOptionOpenGLCoreLevels[level - 5]);
        if (level == 12)
            present = present || HasCommandLineOption(kOptionOpenGLCoreLatest[0]) ||
                      HasCommandLineOption(kOptionOpenGLCoreLatest[1]);
        if (present)
        {
            s_Options.openGLContextLevel = level;
            RequestType(kDeviceTypeOpenGLCore);
            break;
        }
    }
    if (HasCommandLineOption(kOptionOpenGLLegacy))
    {
        s_Options.openGLContextLevel = 1;
        RequestType(kDeviceTypeOpenGL2);
    }
    // There is no break here, unlike the core levels, so the highest level wins: force-gles20 with
    // force-gles31 ends at level 4.
    for (int level = 2; level <= 4; ++level)
        if (HasCommandLineOption(kOptionOpenGLESLevels[level - 2]))
        {
            s_Options.openGLContextLevel = level;
            RequestType(kDeviceTypeOpenGLES);
        }
    if (HasCommandLineOption(kOptionOpenGLES))
    {
        // Replaces a level chosen by the numbered switches above: force-gles20 with force-gles
        // gives 4, not 2.
        s_Options.openGLContextLevel = 4;
        RequestType(kDeviceTypeOpenGLES);
    }
    if (HasCommandLineOption(kOptionDirect3D11))
        RequestType(kDeviceTypeDirect3D11);
    if (HasCommandLineOption(kOptionDirect3D12))
        RequestType(kDeviceTypeDirect3D12);
    // Requests no type; CreateGraphicsDevice turns it into kDeviceFlagBackEnd.
    if (HasCommandLineOption(kOptionDeviceFlag))
        s_Options.deviceFlagOption = true;
    if (HasCommandLineOption(kOptionVulkan))
        RequestType(kDeviceTypeVulkan);
    if (HasCommandLineOption(kOptionAdapter))
        s_Options.adapterIndex = ReadNumericOption(kOptionAdapter, "adapter 0 is used");
}

uint32_t ComputeThreadingFlags(int32_t threadingOption, bool multi)
{
    switch (threadingOption)
    {
    case kThreadingRenderThread:
        return kDeviceFlagRenderThread;
    case kThreadingNoRenderThread:
        return 0;
    case kThreadingDirect:
        // With multi this gives 4 | 1 = 5. CreateGraphicsDeviceOfType tests the direct bit first,
        // so the render-thread bit does not bring in the threaded device.
        return kDeviceFlagDirect | (multi ? kDeviceFlagRenderThread : 0);
    default:
        return multi ? kDeviceFlagRenderThread : 0;
    }
}

bool IsDirectDeviceType(int32_t type)
{
    switch (type)
    {
    case 3:
    case 4:
    case 5:
    case 6:
    case 7:
    case 9:
    case 10:
    case 15:
    case 18:
    case 19:
        return true;
    default:
        // Type 0 and values outside the named range count as direct too. Types such as 2, 17 and
        // 21 return false and go through the threaded device.
        return type < 1 || type > kLastDeviceType;
    }
}

bool IsOpenGLDeviceType(int32_t type)
{
    return type == kDeviceTypeOpenGL2 || type == kDeviceTypeOpenGLES || type == kDeviceTypeOpenGLCore;
}

const char* GetGraphicsDeviceTypeName(int32_t type)
{
    return IsNamedDeviceType(type) ? kDeviceTypeNames[type] : "Unknown device type";
}

GraphicsDevice* CreateDeviceBackend(int32_t type, uint32_t backEndFlag)
{
    if (type == kDeviceTypeNull)
        return CreateNullGraphicsDevice();
    if (!IsNamedDeviceType(type) || !s_Creators.backends[type])
        return nullptr;
    return s_Creators.backends[type](type, backEndFlag);
}

GraphicsDevice* CreateGraphicsDeviceOfType(int32_t type, uint32_t flags)
{
    // A direct device is the bare back end and receives no flag but kDeviceFlagBackEnd. Otherwise
    // the threading mode is set before the threaded creator is called, and it stays set if that
    // creator answers null.
    if (flags & kDeviceFlagDirect)
        return CreateDeviceBackend(type, flags & kDeviceFlagBackEnd);
    SetGraphicsThreadingMode((flags & kDeviceFlagRenderThread) ? 1 : 2);
    return s_Creators.threaded ? s_Creators.threaded(type, flags) : nullptr;
}

bool CanDeviceBackendStart(int32_t type, String& why)
{
    if (type == kDeviceTypeNull)
        return true;
    if (!IsNamedDeviceType(type) || !s_Creators.backends[type])
    {
        why = FormatString("this player has no %s device", GetGraphicsDeviceTypeName(type));
        return false;
    }
    return !s_Creators.canStart[type] || s_Creators.canStart[type](type, why);
}

namespace {

// The first reason a back end the project allows cannot start; empty when one
// can, or when the project allows none that this player has.
bool FindStartableAllowedDevice(String& why)
{
    const FeatureSettingsManager* settings = GetFeatureSettingsManager();
    if (!settings)
        return false;
    for (int32_t type : settings->GetAllowedGraphicsInterfaces())
    {
        // The null device is skipped because it can always start and would hide the reason. Types
        // without a back end are skipped without a reason, so an empty why tells the caller that
        // nothing was there to probe.
        if (type == kDeviceTypeNull || !IsNamedDeviceType(type) || !s_Creators.backends[type])
            continue;
        String reason;
        if (CanDeviceBackendStart(type, reason))
            return true;
        if (why.empty())
            why = reason;
    }
    return false;
}

} // namespace

bool ProjectAllowsAvailableDevice()
{
    String why;
    return FindStartableAllowedDevice(why);
}

void FallBackToNullDeviceWhenNoneCanStart()
{
    const int32_t requested = GetRequestedGraphicsDeviceType();
    String why;
    // A negative request means an automatic choice. A value above 21 takes the other branch and
    // returns there, as it has no name.
    if (requested < 0)
    {
        if (FindStartableAllowedDevice(why))
            return;
        if (why.empty())
            LogFormat("The project allows no graphics device that this player has: using the null device.\n");
        else
            TellUser(FormatString("%s: running on the null device.", why.c_str()).c_str());
    }
    else
    {
        // A type this player lacks is left to the creation's own fall-backs.
        if (!IsNamedDeviceType(requested) || !s_Creators.backends[requested] || CanDeviceBackendStart(requested, why))
            return;
        TellUser(FormatString("%s: running on the null device.", why.c_str()).c_str());
    }
    // CreateGraphicsDevice now finds a named request, and IsRequestAllowed passes the null type
    // without looking at the build's list.
    SetRequestedGraphicsDeviceType(kDeviceTypeNull);
}

GraphicsDevice* CreateAutomaticGraphicsDevice(uint32_t flags)
{
    const FeatureSettingsManager* settings = GetFeatureSettingsManager();
    if (!settings)
        return nullptr;
    // The list's order is the order of preference. The direct bit is added for one attempt only,
    // so a direct type that fails does not change how the next one is made.
    for (int32_t type : settings->GetAllowedGraphicsInterfaces())
        if (GraphicsDevice* device =
                CreateGraphicsDeviceOfType(type, flags | (IsDirectDeviceType(type) ? kDeviceFlagDirect : 0)))
            return device;
    return nullptr;
}

// Tries the requested type, the allowed list, Direct3D 11 and then Direct3D 9. A request that
// fails to start moves on to the next; a refused one returns null at once.
GraphicsDevice* CreateGraphicsDevice(uint32_t callerFlags)
{
    ApplyDeviceJobsSwitch();
    if (!(callerFlags & kDeviceFlagAdditional))
        GetEventCallbackLists().lists[kBeforeDeviceCreationList].Invoke();

    const bool multi = GetProcessorCount() > 1 && IsInteractiveRun();
    // Caller flags are added to the computed ones, so a caller can set a bit but not clear one.
    uint32_t flags = ComputeThreadingFlags(s_Options.threadingOption, multi) | callerFlags;
    if (s_Options.deviceFlagOption)
        flags |= kDeviceFlagBackEnd;

    GraphicsDevice* device = nullptr;
    const int32_t requested = GetRequestedGraphicsDeviceType();
    if (IsNamedDeviceType(requested))
    {
        LogFormat("Requested graphics device: %s\n", GetGraphicsDeviceTypeName(requested));
        if (!IsRequestAllowed(requested))
        {
            // With the override switch the build's list is not the cause:
            // the missing programs are.
            const bool overridden = HasCommandLineOption(kOptionAnyDeviceType);
            const String refused =
                overridden && !HasBuiltinProgramsFor(requested)
                    ? FormatString("The graphics device %s is refused even with -%s: the built-in shaders have no "
                                   "programs for it, so it would draw only the clear colour.",
                                   GetGraphicsDeviceTypeName(requested), kOptionAnyDeviceType)
                    : FormatString("The graphics device %s is not allowed by the build's settings.",
                                   GetGraphicsDeviceTypeName(requested));
            // Logged even when the override switch then lets the request through.
            LogMessage(refused.c_str(), 0, __FILE__, kDeviceNotAllowedLine, 1);
            if (!overridden || !HasBuiltinProgramsFor(requested))
            {
                // The cause goes with the fatal line, which is what the user sees.
                AppendFatalErrorText("%s", refused.c_str());
                return nullptr;
            }
        }
        // The bit stays in flags, so the fall-backs after a failed direct request are made without
        // the threaded device as well.
        if (IsDirectDeviceType(requested))
            flags |= kDeviceFlagDirect;
        device = CreateGraphicsDeviceOfType(requested, flags);
    }
    if (!device)
        device = CreateAutomaticGraphicsDevice(flags);
    // These last two attempts do not consult the build's list.
    if (!device)
        device = CreateGraphicsDeviceOfType(kDeviceTypeDirect3D11, flags);
    if (!device)
        device = CreateGraphicsDeviceOfType(kDeviceTypeDirect3D9, flags);
    if (!device)
    {
        AppendFatalErrorText("No graphics device could be created.");
        LogMessage("No graphics device could be created.", 0, __FILE__, kNoDeviceLine, 1);
        return nullptr;
    }

    if (!(callerFlags & kDeviceFlagAdditional))
        SetMainGraphicsDevice(device);
    GetGraphicsCaps().ComputeDerivedFlags();
    // The id maps, the created hook, the back buffer binding and the frame hook are set up once,
    // for the main device.
    if (callerFlags & kDeviceFlagAdditional)
        return device;
    CreateTextureIdMap();
    CreateRenderTextureIdMap();
    RunDeviceCreatedHook();
    BindBackBufferAsTarget(*device);
    InstallGraphicsDeviceFrameHook();
    return device;
}

void DestroyGraphicsDevice()
{
    // Runs before the test for a main device, so additional devices go even when there is no main
    // one.
    if (s_Creators.destroyAdditionalDevices)
        s_Creators.destroyAdditionalDevices();
    GraphicsDevice* device = GetMainGraphicsDevice();
    if (!device)
        return;
    // The hook still finds the main device. The pointer is cleared before the deletion, so code
    // run by the destructor cannot fetch a device that is half gone, and the id maps outlive it.
    RunDeviceDestroyedHook();
    SetMainGraphicsDevice(nullptr);
    DeleteTagged(device, kGraphicsDeviceCategory);
    GetGraphicsCaps().ReleaseTexts();
    DestroyTextureIdMap();
    DestroyRenderTextureIdMap();
}

// Halves the sample count until the buffers fit. At 3840 x 2160 with 4 bytes for each size, 8
// samples and a budget of 262144 KB, the need is 550800 KB, then 291600 for 4 samples and 162000
// for 2, so the result is 2.
int32_t ClampAntiAliasingToVideoMemory(int32_t width, int32_t height, int32_t colorBytes, int32_t singleSampleBytes,
                                       int32_t depthBytes, int32_t samples)
{
    const GraphicsCaps& caps = GetGraphicsCaps();
    if (!caps.supportsMultisampling)
        return 0;
    if (VrModuleInterface* vr = GetVrModule(); vr && vr->IsStereoOutput())
        return 0;
    const int32_t videoKB = int32_t(caps.videoMemoryMB * 1024.0f);
    // In KB. Below 32 MB of video memory the 16 MB reserve decides, from there to 512 MB the half
    // does, and above that the cap of 256 MB.
    const int32_t budget = std::min({videoKB - 16384, 262144, int32_t(double(videoKB) * 0.5)});
    int32_t s = samples;
    for (;;)
    {
        // Computed in 64 bits, as the byte count of a large target overflows 32. A count of 0 is
        // reckoned as one sample.
        const int64_t need = (int64_t(std::max(s, 1)) * (colorBytes + depthBytes) + singleSampleBytes) *
                             int64_t(width) * int64_t(height) / 1024;
        if (need < budget)
            break;
        s /= 2;
        if (s <= 1)
            break;
    }
    return s == 1 ? 0 : s;
}
