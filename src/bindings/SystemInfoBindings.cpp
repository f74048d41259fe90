#include "bindings/SystemInfoBindings.h"

#include "app/FeatureSettingsManager.h"
#include "app/JobSystem.h"
#include "app/ModuleInterfaces.h"
#include "resources/objects/ObjectDestruction.h"
#include "core/log/LogMessage.h"
#include "gfx/camera/shadows/ShadowSettings.h"
#include "gfx/device/GraphicsCaps.h"
#include "gfx/device/GraphicsDevice.h"
#include "images/TextureFormat.h"
#include "gfx/camera/renderloop/DeferredPaths.h"
#include "core/system/SystemInfo.h"
#include "platform/windows/SystemInformation.h"
#include "scene/script/ScriptComponent.h"
#include "script/manager/ScriptDataObjects.h"

#include <cstdint>

namespace
{

const OSVersionSources* s_VersionSources = nullptr;
int32_t s_DeviceType = kUnsetDeviceType;

// The machine's texts are read once.
struct MachineTexts
{
    String model;
    String identifier;
};

void VisitFirstMachine(void* context, const WmiObject& instance)
{
    static const uint16_t kModel[] = {'M', 'o', 'd', 'e', 'l', 0};
    static const uint16_t kIdentifier[] = {'I', 'd', 'e', 'n', 't', 'i', 'f', 'i', 'e', 'r', 0};
    auto* texts = static_cast<MachineTexts*>(context);
    if (texts->model.empty())
        texts->model = GetWmiPropertyText(&instance, kModel);
    if (texts->identifier.empty())
        texts->identifier = GetWmiPropertyText(&instance, kIdentifier);
}

const MachineTexts& Machine()
{
    static const MachineTexts texts = []
    {
        MachineTexts read;
        WmiServices* services = nullptr;
        if (ConnectWmi(services) && services)
            services->EnumerateInstances(kWmiMachineClass, &VisitFirstMachine, &read);
        return read;
    }();
    return texts;
}

const String& ComputerName()
{
    static const String name = []
    {
        String read;
        if (!GetSystemComputerName(read))
            read.clear();
        return read;
    }();
    return name;
}

const GraphicsCaps& Caps()
{
    return GetGraphicsCaps();
}

// The holder's end, on the main thread where the engine uses it. Only the id
// crosses from the finaliser thread, so a holder that the engine destroyed in
// the meantime is simply no longer found.
void FinalizeDataObjectOnMainThread(void* data)
{
    SceneObject* holder = FindLiveObject(InstanceId(reinterpret_cast<intptr_t>(data)));
    if (!holder || !holder->GetScriptObject())
        return;
    // An object stored with the project lives on without its managed side.
    if (holder->IsPersistent())
    {
        holder->SetScriptObject(nullptr);
        return;
    }
    const ScriptComponent* component = AsScriptComponent(holder);
    if (component && component->GetEntity())
        LogMessage("A script data object was collected while an entity still owned it; it is destroyed.", 0,
                   __FILE__, __LINE__, kScriptDataErrorMode, nullptr, holder->GetInstanceId());
    // Through the checks, so that an owned holder leaves its entity first.
    DestroyObjectWithChecks(holder, true);
}

} // namespace

void SetSystemInfoVersionSources(const OSVersionSources* sources)
{
    s_VersionSources = sources;
}
void SetSystemInfoDeviceType(int32_t type)
{
    s_DeviceType = type;
}

int32_t SystemInfoGetProcessorCount()
{
    return GetProcessorCount();
}
int32_t SystemInfoGetSystemMemorySize()
{
    return int32_t(GetPhysicalMemoryMB());
}
ScriptObject* SystemInfoGetOperatingSystem()
{
    if (!s_VersionSources)
        return ScriptStringResult(GetOperatingSystemDescription());
    OSVersionCache cache;
    OSVersionRecord record{};
    const bool haveVersion = ComputeOSVersionInfo(*s_VersionSources, cache, record);
    return ScriptStringResult(DescribeOperatingSystem(haveVersion, record, sizeof(void*) == 8));
}
ScriptObject* SystemInfoGetProcessorType()
{
    return ScriptStringResult(GetProcessorName());
}
ScriptObject* SystemInfoGetDeviceModel()
{
    return ScriptStringResult(Machine().model);
}
ScriptObject* SystemInfoGetDeviceName()
{
    return ScriptStringResult(ComputerName());
}
ScriptObject* SystemInfoGetDeviceUniqueIdentifier()
{
    return ScriptStringResult(Machine().identifier);
}
int32_t SystemInfoGetDeviceType()
{
    if (s_DeviceType == kUnsetDeviceType)
        s_DeviceType = kDefaultDeviceType;
    return s_DeviceType;
}
uint8_t SystemInfoGetSupportsAudio()
{
    return ScriptBoolResult(AudioModuleQuery());
}
uint8_t SystemInfoGetFixedAnswer()
{
    return ScriptBoolResult(false);
}
ScriptObject* SystemInfoGetGraphicsDeviceName()
{
    return ScriptStringResult(Caps().rendererName);
}
ScriptObject* SystemInfoGetGraphicsDeviceVendor()
{
    return ScriptStringResult(Caps().vendorName);
}
ScriptObject* SystemInfoGetGraphicsDeviceVersion()
{
    return ScriptStringResult(Caps().apiVersionText);
}
int32_t SystemInfoGetGraphicsDeviceVendorId()
{
    return Caps().vendorId;
}
int32_t SystemInfoGetGraphicsDeviceId()
{
    return Caps().deviceId;
}
int32_t SystemInfoGetGraphicsShaderLevel()
{
    return Caps().shaderLevel;
}
int32_t SystemInfoGetMaxTextureSize()
{
    return Caps().maxTextureSize;
}
int32_t SystemInfoGetMaxRenderBufferSize()
{
    return Caps().maxRenderTextureSize;
}
int32_t SystemInfoGetGraphicsDeviceValue()
{
    GraphicsDevice* device = GetGraphicsDeviceOrMain();
    return device ? device->GetDeviceType() : 0;
}
uint8_t SystemInfoGetGraphicsMultiThreaded()
{
    return ScriptBoolResult(GetGraphicsThreadingMode() == 1);
}
uint8_t SystemInfoGetSupports3DTextures()
{
    return ScriptBoolResult(Caps().supports3DTextures);
}
uint8_t SystemInfoGetSupports2DArrayTextures()
{
    return ScriptBoolResult(Caps().supports2DArrayTextures);
}
uint8_t SystemInfoGetSupportsCubemapArrayTextures()
{
    return ScriptBoolResult(Caps().supportsCubeArrayTextures);
}
uint8_t SystemInfoGetSupportsComputeShaders()
{
    return ScriptBoolResult(Caps().supportsComputeShaders);
}
uint8_t SystemInfoGetSupportsInstancing()
{
    return ScriptBoolResult(Caps().supportsInstancing);
}
uint8_t SystemInfoGetSupportsIndirectDraws()
{
    return ScriptBoolResult(Caps().supportsIndirectDraws);
}
uint8_t SystemInfoGetSupportsMultisampledTextures()
{
    return ScriptBoolResult(Caps().supportsMultisampling);
}
uint8_t SystemInfoGetSupports32BitIndices()
{
    return ScriptBoolResult(Caps().supports32BitIndices);
}
uint8_t SystemInfoGetSupportsNonPowerOfTwoTextures()
{
    return ScriptBoolResult(Caps().nonPowerOfTwoTextures != 0);
}
uint8_t SystemInfoGetSupportsRandomWrite()
{
    return ScriptBoolResult(Caps().maxRandomWriteTargets > 0);
}
int32_t SystemInfoGetSupportedRenderTargetCount()
{
    return Caps().maxRenderTargets;
}
int32_t SystemInfoGetMaxCubemapSize()
{
    return Caps().maxCubemapSize;
}
int32_t SystemInfoGetNonPowerOfTwoSupport()
{
    return Caps().nonPowerOfTwoTextures;
}
uint8_t SystemInfoGetSupportsShadows()
{
    return ScriptBoolResult(GetShadowFeatureSwitch(kShadowFeatureSwitch) && DeviceSupportsShadows());
}
uint8_t SystemInfoGetSupportsRawShadowDepthSampling()
{
    return ScriptBoolResult(SystemInfoGetSupportsShadows() && Caps().nativeDepthSampling);
}
uint8_t SystemInfoGetSupportsMotionVectors()
{
    return ScriptBoolResult(IsMotionVectorSupported());
}
uint8_t SystemInfoSupportsRenderTextureFormat(int32_t format)
{
    // Compared unsigned, so that a negative format is out of the table too.
    if (uint32_t(format) >= uint32_t(kRenderTextureFormatCount))
        RaiseArgumentException("Render texture format %d is not a known format (0 to %d).", format,
                               kRenderTextureFormatCount - 1);
    return ScriptBoolResult(Caps().renderTextureFormatSupported[format]);
}
uint8_t SystemInfoSupportsTextureFormat(int32_t format)
{
    if (format <= 0 || format >= kTextureFormatCount)
        RaiseArgumentException("Texture format %d is not a known format (1 to %d).", format,
                               kTextureFormatCount - 1);
    return ScriptBoolResult(Caps().textureFormatSupported[format]);
}

ScriptObject* DataObjectCreateInstanceFromType(ScriptObject* type)
{
    return CreateScriptDataObjectForType(type, true);
}
ScriptObject* DataObjectCreateInstanceFromName(ScriptObject* className)
{
    return CreateScriptDataObjectByName(className);
}
void DataObjectCreateFromScript(ScriptObject* instance)
{
    AdoptScriptDataObject(instance);
}
void DataObjectFinalize(void* holder)
{
    if (!holder)
        return;
    // The runtime's finaliser thread: nothing of the engine is touched here
    // beyond the holder's id, read under the object lock.
    LockObjectRegistry();
    const InstanceId id = static_cast<SceneObject*>(holder)->GetInstanceId();
    UnlockObjectRegistry();
    if (id != 0)
        GetJobSystem()->AddMainThreadCallback(&FinalizeDataObjectOnMainThread,
                                              reinterpret_cast<void*>(intptr_t(id)));
}

uint8_t ObjectIsPersistent(ScriptObject* self)
{
    return ScriptBoolResult(GetNativeReceiver<SceneObject>(self)->IsPersistent());
}

namespace
{

#define SYSTEM_INFO(X)                                                                                       \
    X("GannetCore.SystemInfo::get_processorCount", SystemInfoGetProcessorCount)                              \
    X("GannetCore.SystemInfo::get_systemMemorySize", SystemInfoGetSystemMemorySize)                          \
    X("GannetCore.SystemInfo::get_operatingSystem", SystemInfoGetOperatingSystem)                            \
    X("GannetCore.SystemInfo::get_processorType", SystemInfoGetProcessorType)                                \
    X("GannetCore.SystemInfo::get_deviceModel", SystemInfoGetDeviceModel)                                    \
    X("GannetCore.SystemInfo::get_deviceName", SystemInfoGetDeviceName)                                      \
    X("GannetCore.SystemInfo::get_deviceUniqueIdentifier", SystemInfoGetDeviceUniqueIdentifier)              \
    X("GannetCore.SystemInfo::get_deviceType", SystemInfoGetDeviceType)                                      \
    X("GannetCore.SystemInfo::get_supportsAudio", SystemInfoGetSupportsAudio)                                \
    X("GannetCore.SystemInfo::get_supportsVibration", SystemInfoGetFixedAnswer)                              \
    X("GannetCore.SystemInfo::get_graphicsDeviceName", SystemInfoGetGraphicsDeviceName)                      \
    X("GannetCore.SystemInfo::get_graphicsDeviceVendor", SystemInfoGetGraphicsDeviceVendor)                  \
    X("GannetCore.SystemInfo::get_graphicsDeviceVersion", SystemInfoGetGraphicsDeviceVersion)                \
    X("GannetCore.SystemInfo::get_graphicsDeviceVendorID", SystemInfoGetGraphicsDeviceVendorId)              \
    X("GannetCore.SystemInfo::get_graphicsDeviceID", SystemInfoGetGraphicsDeviceId)                          \
    X("GannetCore.SystemInfo::get_graphicsShaderLevel", SystemInfoGetGraphicsShaderLevel)                    \
    X("GannetCore.SystemInfo::get_maxTextureSize", SystemInfoGetMaxTextureSize)                              \
    X("GannetCore.SystemInfo::get_maxRenderBufferSize", SystemInfoGetMaxRenderBufferSize)                    \
    X("GannetCore.SystemInfo::get_graphicsDeviceType", SystemInfoGetGraphicsDeviceValue)                     \
    X("GannetCore.SystemInfo::get_graphicsMultiThreaded", SystemInfoGetGraphicsMultiThreaded)                \
    X("GannetCore.SystemInfo::get_supports3DTextures", SystemInfoGetSupports3DTextures)                      \
    X("GannetCore.SystemInfo::get_supports2DArrayTextures", SystemInfoGetSupports2DArrayTextures)            \
    X("GannetCore.SystemInfo::get_supportsCubemapArrayTextures", SystemInfoGetSupportsCubemapArrayTextures)  \
    X("GannetCore.SystemInfo::get_supportsComputeShaders", SystemInfoGetSupportsComputeShaders)              \
    X("GannetCore.SystemInfo::get_supportsInstancing", SystemInfoGetSupportsInstancing)                      \
    X("GannetCore.SystemInfo::get_supportsIndirectDraws", SystemInfoGetSupportsIndirectDraws)                \
    X("GannetCore.SystemInfo::get_supportsMultisampling", SystemInfoGetSupportsMultisampledTextures)         \
    X("GannetCore.SystemInfo::get_supports32BitIndices", SystemInfoGetSupports32BitIndices)                  \
    X("GannetCore.SystemInfo::get_supportsNonPowerOfTwoTextures",                                            \
      SystemInfoGetSupportsNonPowerOfTwoTextures)                                                            \
    X("GannetCore.SystemInfo::get_supportsRandomWrite", SystemInfoGetSupportsRandomWrite)                    \
    X("GannetCore.SystemInfo::get_supportedRenderTargetCount", SystemInfoGetSupportedRenderTargetCount)      \
    X("GannetCore.SystemInfo::get_maxCubemapSize", SystemInfoGetMaxCubemapSize)                              \
    X("GannetCore.SystemInfo::get_npotSupport", SystemInfoGetNonPowerOfTwoSupport)                           \
    X("GannetCore.SystemInfo::get_supportsShadows", SystemInfoGetSupportsShadows)                            \
    X("GannetCore.SystemInfo::get_supportsRawShadowDepthSampling",                                           \
      SystemInfoGetSupportsRawShadowDepthSampling)                                                           \
    X("GannetCore.SystemInfo::get_supportsMotionVectors", SystemInfoGetSupportsMotionVectors)                \
    X("GannetCore.SystemInfo::SupportsRenderTextureFormat", SystemInfoSupportsRenderTextureFormat)           \
    X("GannetCore.SystemInfo::SupportsTextureFormat", SystemInfoSupportsTextureFormat)                       \
    X("GannetCore.ScriptData::CreateInstanceFromType", DataObjectCreateInstanceFromType)                     \
    X("GannetCore.ScriptData::CreateInstanceFromName", DataObjectCreateInstanceFromName)                     \
    X("GannetCore.ScriptData::CreateFromScript", DataObjectCreateFromScript)                                 \
    X("GannetCore.ScriptData::FinalizeNative", DataObjectFinalize)

#define BINDING_NAME(name, function) name,
#define BINDING_FUNCTION(name, function) ScriptNativeMethod<&function>(),
const char* const kSystemInfoNames[] = {SYSTEM_INFO(BINDING_NAME) nullptr};
const void* const kSystemInfoFunctions[] = {SYSTEM_INFO(BINDING_FUNCTION) nullptr};

#define OBJECT_FLAG(X) X("GannetCore.ScriptData::get_isPersistent", ObjectIsPersistent)
const char* const kObjectFlagNames[] = {OBJECT_FLAG(BINDING_NAME) nullptr};
const void* const kObjectFlagFunctions[] = {OBJECT_FLAG(BINDING_FUNCTION) nullptr};

} // namespace

const ScriptBindingTable kSystemInfoBindings = {kSystemInfoNames, kSystemInfoFunctions};

const ScriptBindingTable kObjectFlagBindings = {kObjectFlagNames, kObjectFlagFunctions};

void RegisterSystemInfoBindings()
{
    RegisterScriptBindingTable(kSystemInfoBindings);
}
void RegisterObjectFlagBindings()
{
    RegisterScriptBindingTable(kObjectFlagBindings);
}
