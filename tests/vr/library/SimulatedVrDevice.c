/* A simulated head-mounted device for the VR tests: it registers itself
   through the player's VR plug-in interface and answers as the control
   structure says, reporting each call of its table functions. */
#include "SimulatedVrControl.h"

#include <stddef.h>
#include <stdio.h>
#include <string.h>

/* Keeps GannetPluginLoad visible to the loader even when the build hides symbols by default. */
#define EXPORT __attribute__((visibility("default")))

/* Passed by value to the registry functions, so its size and member order are part of the calling
   convention shared with the player. */
typedef struct
{
    uint32_t w0, w1, w2, w3;
} InterfaceId;

/* GetInterface yields the address of a slot that holds the interface pointer, not the interface
   itself; GannetPluginLoad therefore dereferences the result once more. */
typedef struct
{
    void* (*GetInterface)(InterfaceId id);
    void (*RegisterInterface)(InterfaceId id, void* slot);
} InterfaceRegistry;

/* Owned by the test and read on each call, so it must outlive the device, and changes to its
   answers take effect without registering again. The device functions use it unchecked because
   they are registered only after GannetPluginLoad has found it. */
static SimulatedVrControl* s_Control;
static GannetVrPluginInterface* s_Vr;

static void Record(const char* text)
{
    if (s_Control && s_Control->record)
        s_Control->record(text);
}

/* Formats one line per event: kind "main" with event 0 and value 5 gives "main 0 5". */
static void RecordEvent(const char* kind, int32_t event, int32_t value)
{
    char text[64];
    snprintf(text, sizeof text, "%s %d %d", kind, (int)event, (int)value);
    Record(text);
}

static void MainEvent(int32_t event, int32_t value)
{
    RecordEvent("main", event, value);
}

static void RenderEvent(int32_t event, int32_t value)
{
    RecordEvent("render", event, value);
}

/* Fills in only the model name and leaves the rest of the table as initialize set it. */
static void Info(GannetVrDeviceTable* table)
{
    Record("info");
    snprintf(table->modelName, sizeof table->modelName, "Simulated headset");
}

static int32_t PauseRequest(void)
{
    return s_Control->pauseRequest;
}

static int32_t WantsQuit(void)
{
    return s_Control->wantsQuit;
}

static void Idle(void)
{
    Record("idle");
}

/* Each yes uses up one scripted request and is recorded; a no is silent. With restartRequests at
   2, three calls answer 1, 1, 0 and record "restart" twice. */
static int32_t RestartRequest(void)
{
    if (s_Control->restartRequests <= 0)
        return 0;
    --s_Control->restartRequests;
    Record("restart");
    return 1;
}

/* An index at or past nodeCount answers 0 and leaves the output untouched, which tells the caller
   where the nodes end. The count must stay within the 16 entries of the nodes array. */
static int32_t TrackedNode(int32_t index, GannetVrNodeRecord* out)
{
    if (index < 0 || index >= s_Control->nodeCount)
        return 0;
    *out = s_Control->nodes[index];
    return 1;
}

static void NodesReset(void)
{
    Record("nodes reset");
}

static void PollInput(GannetVrControllerRecord* records, uint8_t* anyController, int32_t count)
{
    /* Stops at the 12 scripted controllers even if the caller has more records. An entry without a
       name leaves the caller's record as it was, except entry 0, which is copied regardless. */
    for (int32_t i = 0; i < count && i < 12; ++i)
        if (s_Control->controllers[i].name[0] || i == 0)
            records[i] = s_Control->controllers[i];
    /* Copies all 20 bytes whatever the count, so the caller's buffer must be at least that large. */
    memcpy(anyController, s_Control->anyController, sizeof s_Control->anyController);
}

static int32_t EyeTextureCreated(int32_t entry, int32_t eye, int32_t width, int32_t height, int32_t format,
                                 int32_t antiAliasing, int32_t isArray, void** nativeTexture)
{
    char text[128];
    snprintf(text, sizeof text, "eye texture %d %d %dx%d format %d aa %d array %d", entry, eye, width, height, format,
             antiAliasing, isArray);
    Record(text);
    /* The call is recorded either way; answering 0 leaves nativeTexture unset. */
    if (!s_Control->suppliesEyeTextures)
        return 0;
    *nativeTexture = (void*)(uintptr_t)(0x1000 + entry * 2 + eye);
    return 1;
}

static int32_t EyeTextureReleased(int32_t entry, int32_t eye)
{
    char text[64];
    snprintf(text, sizeof text, "eye texture released %d %d", entry, eye);
    Record(text);
    return 1;
}

static void ShowLayer(void* layer)
{
    /* Keeps only the pointer, so the test can compare it but must not assume the layer outlives
       the call. */
    s_Control->lastLayer = layer;
    Record("layer");
}

static void HideLayers(void)
{
    Record("hide layers");
}

static void EyeBegins(int32_t eye)
{
    RecordEvent("eye begins", eye, 0);
}

static void HiddenAreaMesh(int32_t eye, const float** vertices, int32_t* vertexCount, const uint16_t** indices)
{
    /* Static because the caller receives pointers into these arrays. The values are x, y pairs:
       eye 0 covers the corner at (0, 0), eye 1 the corner at (1, 0), and both triangles run in the
       same winding direction. */
    static const float kVertices[2][6] = {{0.0f, 0.0f, 0.25f, 0.0f, 0.0f, 0.25f}, {1.0f, 0.0f, 1.0f, 0.25f, 0.75f, 0.0f}};
    static const uint16_t kIndices[3] = {0, 1, 2};
    RecordEvent("hidden area mesh", eye, 0);
    *vertices = kVertices[eye & 1];
    *vertexCount = 3;
    *indices = kIndices;
}

static int32_t IsPresent(void)
{
    return s_Control->present;
}

/* Hands out a pointer into the control block, or null when the test gives the device no audio. */
static const void* AudioOutput(void)
{
    return s_Control->hasAudio ? s_Control->audioOutput : NULL;
}

static const void* AudioInput(void)
{
    return s_Control->hasAudio ? s_Control->audioInput : NULL;
}

static const void* Adapter(void)
{
    return s_Control->hasAdapter ? s_Control->adapter : NULL;
}

static int32_t Initialize(GannetVrDeviceTable* table)
{
    Record("initialize");
    /* A scripted failure is still recorded, but the table is left untouched. */
    if (!s_Control->initializeResult)
        return 0;
    /* Copies the data fields up to, but not including, nativePointer, which keeps the value it
       came with. */
    memcpy(table, &s_Control->table, offsetof(GannetVrDeviceTable, nativePointer));
    table->event = MainEvent;
    /* A null entry is how the device lacks a function. The event, wantsQuit and restartRequest
       entries do not depend on a flag; eyeBegins shares its flag with the hidden-area mesh, and
       both layer functions share theirs. */
    table->renderEvent = s_Control->hasRenderEvent ? RenderEvent : NULL;
    table->info = s_Control->hasInfo ? Info : NULL;
    table->pauseRequest = s_Control->hasPauseRequest ? PauseRequest : NULL;
    table->wantsQuit = WantsQuit;
    table->idleWait = s_Control->hasIdle ? Idle : NULL;
    table->restartRequest = RestartRequest;
    table->trackedNode = s_Control->hasNodes ? TrackedNode : NULL;
    table->nodesReset = s_Control->hasNodes ? NodesReset : NULL;
    table->pollInput = s_Control->hasInput ? PollInput : NULL;
    table->eyeBegins = s_Control->hasHiddenAreaMesh ? EyeBegins : NULL;
    table->showLayer = s_Control->hasLayers ? ShowLayer : NULL;
    table->hideLayers = s_Control->hasLayers ? HideLayers : NULL;
    table->hiddenAreaMesh = s_Control->hasHiddenAreaMesh ? HiddenAreaMesh : NULL;
    table->eyeTextureCreated = s_Control->hasEyeTextureFunctions ? EyeTextureCreated : NULL;
    table->eyeTextureReleased = s_Control->hasEyeTextureFunctions ? EyeTextureReleased : NULL;
    return 1;
}

/* Runs at load and again whenever the test calls registerDevice, reading the name anew, so a
   renamed control registers a differently named descriptor. */
static void RegisterDevice(void)
{
    GannetVrDeviceDescriptor descriptor;
    /* Zeroes the fields not set below, so no stack contents reach the player. */
    memset(&descriptor, 0, sizeof descriptor);
    memcpy(descriptor.name, s_Control->name, sizeof descriptor.name);
    snprintf(descriptor.secondName, sizeof descriptor.secondName, "Simulated head-mounted device");
    descriptor.flag260 = 1;
    descriptor.initialize = Initialize;
    descriptor.isPresent = IsPresent;
    descriptor.preferredAdapter = Adapter;
    descriptor.audioOutputId = AudioOutput;
    descriptor.audioInputId = AudioInput;
    if (s_Vr)
        s_Vr->RegisterVrDevice(descriptor);
}

EXPORT void GannetPluginLoad(InterfaceRegistry* registry)
{
    const InterfaceId vr = {GANNET_VR_PLUGIN_INTERFACE_ID_0, GANNET_VR_PLUGIN_INTERFACE_ID_1,
                            GANNET_VR_PLUGIN_INTERFACE_ID_2, GANNET_VR_PLUGIN_INTERFACE_ID_3};
    const InterfaceId control = {SIMULATED_VR_CONTROL_ID_0, SIMULATED_VR_CONTROL_ID_1, SIMULATED_VR_CONTROL_ID_2,
                                 SIMULATED_VR_CONTROL_ID_3};
    /* Either lookup may come back null, for a missing registry, an unknown id or an empty slot. */
    GannetVrPluginInterface** vrSlot = registry ? (GannetVrPluginInterface**)registry->GetInterface(vr) : NULL;
    SimulatedVrControl** controlSlot = registry ? (SimulatedVrControl**)registry->GetInterface(control) : NULL;
    s_Vr = vrSlot ? *vrSlot : NULL;
    s_Control = controlSlot ? *controlSlot : NULL;
    /* Without a control there is nothing to answer from, so no device is registered. A missing VR
       interface is milder: registerDevice is still filled in, and RegisterDevice then does
       nothing. */
    if (!s_Control)
        return;
    s_Control->registerDevice = RegisterDevice;
    RegisterDevice();
}
