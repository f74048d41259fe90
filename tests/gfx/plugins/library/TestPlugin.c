/* A native plug-in for the tests: every export reports its call to the
   recorder that the test publishes in the plug-in interface registry. */
#include <stdint.h>
#include <stdio.h>

#define EXPORT __attribute__((visibility("default")))

typedef struct
{
    uint32_t w0, w1, w2, w3;
} InterfaceId;

typedef struct
{
    void* (*GetInterface)(InterfaceId id);
    void (*RegisterInterface)(InterfaceId id, void* slot);
} InterfaceRegistry;

typedef void (*Recorder)(const char* text);

/* Set by the load export; other exports may run on other threads. */
static Recorder s_Record;

static void Record(const char* text)
{
    Recorder record = __atomic_load_n(&s_Record, __ATOMIC_ACQUIRE);
    if (record)
        record(text);
}

EXPORT void GannetPluginLoad(InterfaceRegistry* registry)
{
    const InterfaceId recorder = {0x7E57u, 1, 2, 3};
    Recorder* slot = registry ? (Recorder*)registry->GetInterface(recorder) : 0;
    __atomic_store_n(&s_Record, slot ? *slot : 0, __ATOMIC_RELEASE);
    Record(registry ? "load" : "load without registry");
}

EXPORT void GannetPluginDeviceEvent(void* device, int32_t type, int32_t kind)
{
    char text[64];
    snprintf(text, sizeof text, "device %s %d %d", device ? "object" : "null", (int)type, (int)kind);
    Record(text);
}

EXPORT void GannetPluginRenderEvent(int32_t id)
{
    char text[32];
    snprintf(text, sizeof text, "render %d", (int)id);
    Record(text);
}

EXPORT int32_t GannetPluginGetAudioEffects(void* definitions)
{
    Record("audio");
    return definitions ? 5 : 4;
}

EXPORT void GannetPluginSetEventInterface(void* events)
{
    Record(events ? "events" : "no events");
}
