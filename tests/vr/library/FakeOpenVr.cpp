// A stand-in for the OpenVR client library: the six C entry points and the
// system, chaperone and compositor interfaces as the headset calls them,
// answering from the control block the test fills.
#include "library/FakeOpenVrControl.h"

#include <cstdio>
#include <cstring>

// C linkage keeps the exported names unmangled and default visibility keeps them in the dynamic
// symbol table, so a lookup by plain name finds them even in a build that hides symbols.
#define FAKE_EXPORT extern "C" __attribute__((visibility("default")))

namespace
{

// One block shared by the exports and the three interface objects. It starts zeroed, so until the
// test fills it initialization succeeds, no headset is present and the interface list is an empty
// string that Ask can append to. Nothing here resets the counters; they add up over repeated
// initializations until the test clears them.
FakeOpenVrControl s_Control{};

// Appends the requested version and a comma, which leaves the requests readable in call order.
void Ask(const char* version)
{
    std::strncat(s_Control.interfacesAsked, version, sizeof s_Control.interfacesAsked - std::strlen(s_Control.interfacesAsked) - 2);
    std::strcat(s_Control.interfacesAsked, ",");
}

// Guards the per-device arrays of the control block. The index is unsigned, so one comparison
// covers the range.
bool ValidDevice(uint32_t device)
{
    return device < kOpenVrTrackedDeviceCount;
}

class FakeSystem final : public IVRSystem
{
public:
    void GetRecommendedRenderTargetSize(uint32_t* width, uint32_t* height) override
    {
        *width = s_Control.renderSize[0];
        *height = s_Control.renderSize[1];
    }
    void GetProjectionRaw(int32_t eye, float* left, float* right, float* top, float* bottom) override
    {
        // The mask keeps the index within the two per-eye entries: eye 0 reads entry 0, eye 1
        // reads entry 1, and a 2 would read entry 0 again.
        const float* values = s_Control.projection[eye & 1];
        *left = values[0];
        *right = values[1];
        *top = values[2];
        *bottom = values[3];
    }
    OpenVrMatrix34 GetEyeToHeadTransform(int32_t eye) override { return s_Control.eyeToHead[eye & 1]; }
    void GetDXGIOutputInfo(int32_t* adapterIndex) override { *adapterIndex = s_Control.adapterIndex; }
    void ResetSeatedZeroPose() override { ++s_Control.resetSeatedCalls; }
    int32_t GetTrackedDeviceClass(uint32_t device) override
    {
        return ValidDevice(device) ? s_Control.deviceClass[device] : 0;
    }
    bool IsTrackedDeviceConnected(uint32_t device) override
    {
        return ValidDevice(device) && s_Control.connected[device];
    }
    int32_t GetControllerRoleForTrackedDeviceIndex(uint32_t device) override
    {
        return ValidDevice(device) ? s_Control.role[device] : 0;
    }
    // Only device 0 with the display frequency gets the scripted error code; other requests report
    // error 1. The rate is handed out only when the error is 0.
    float GetFloatTrackedDeviceProperty(uint32_t device, int32_t property, int32_t* error) override
    {
        *error = device == 0 && property == kOpenVrPropDisplayFrequency ? s_Control.refreshError : 1;
        return *error == 0 ? s_Control.refreshRate : 0.0f;
    }
    int32_t GetInt32TrackedDeviceProperty(uint32_t device, int32_t property, int32_t* error) override
    {
        // The axis types are consecutive properties, so the distance from the first one is the
        // array index: kOpenVrPropAxis0Type + 2 reads axis 2. A property below the first gives a
        // negative axis and is refused.
        const int32_t axis = property - kOpenVrPropAxis0Type;
        if (!ValidDevice(device) || axis < 0 || axis >= kOpenVrAxisCount)
        {
            *error = 1;
            return 0;
        }
        // Counted only for answered reads, so a test can tell whether the caller asks again or
        // keeps the types it has read.
        ++s_Control.axisTypeReads;
        *error = 0;
        return s_Control.axisTypes[device][axis];
    }
    uint32_t GetStringTrackedDeviceProperty(uint32_t device, int32_t property, char* buffer, uint32_t size,
                                            int32_t* error) override
    {
        // Four consecutive properties map to the four strings, so 1002 reads slot 2. A slot the
        // test left null is reported as an error, as is a device other than 0.
        const int32_t slot = property - kOpenVrPropTrackingSystemName;
        const char* text = device == 0 && slot >= 0 && slot < 4 ? s_Control.strings[slot] : nullptr;
        if (!text)
        {
            *error = 1;
            return 0;
        }
        *error = 0;
        std::snprintf(buffer, size, "%s", text);
        // The returned length includes the terminating zero: "abc" answers 4.
        return uint32_t(std::strlen(text) + 1);
    }
    OpenVrHiddenAreaMesh GetHiddenAreaMesh(int32_t eye) override
    {
        const int32_t index = eye & 1;
        // With no triangles the vertex pointer is null too, so a caller sees an absent mesh and
        // not an empty array.
        return {s_Control.hiddenTriangles[index] ? s_Control.hiddenVertices[index] : nullptr,
                s_Control.hiddenTriangles[index]};
    }
    bool GetControllerState(uint32_t device, OpenVrControllerState* state, uint32_t size) override
    {
        // A size that differs from this build's structure is refused before anything is written to
        // the caller's state.
        if (!ValidDevice(device) || size != sizeof(OpenVrControllerState))
            return false;
        *state = s_Control.controllers[device];
        return true;
    }
};

class FakeChaperone final : public IVRChaperone
{
public:
    int32_t GetCalibrationState() override { return 1; }
};

class FakeCompositor final : public IVRCompositor
{
public:
    int32_t GetTrackingSpace() override { return s_Control.trackingSpace; }
    int32_t WaitGetPoses(OpenVrPose* renderPoses, uint32_t renderCount, OpenVrPose* gamePoses,
                         uint32_t gameCount) override
    {
        ++s_Control.waitCalls;
        // Bounded by the caller's count as well as the device count, so a caller that passes 0 for
        // one of the arrays gets nothing written there.
        for (uint32_t i = 0; i < renderCount && i < kOpenVrTrackedDeviceCount; ++i)
            renderPoses[i] = s_Control.renderPoses[i];
        for (uint32_t i = 0; i < gameCount && i < kOpenVrTrackedDeviceCount; ++i)
            gamePoses[i] = s_Control.gamePoses[i];
        return 0;
    }
    int32_t Submit(int32_t eye, const OpenVrTexture* texture, const OpenVrTextureBounds* bounds, int32_t flags) override
    {
        // Texture and bounds are copied by value, so the test can inspect them after the caller's
        // structures are gone. Beyond eight submits the call still succeeds but is no longer kept.
        if (s_Control.submitCount < 8)
            s_Control.submits[s_Control.submitCount++] = {eye, *texture, *bounds, flags};
        return 0;
    }
    bool GetFrameTiming(OpenVrFrameTiming* timing, uint32_t framesAgo) override
    {
        // Noted before the checks, so a refused call also shows which size and frame the caller
        // passed.
        s_Control.timingSizeSeen = timing->size;
        s_Control.framesAgoSeen = framesAgo;
        if (!s_Control.timingResult || timing->size != sizeof(OpenVrFrameTiming))
            return false;
        *timing = s_Control.timing;
        // The copy above replaced the caller's size with whatever the test left in its own
        // structure, so the correct one is put back.
        timing->size = sizeof(OpenVrFrameTiming);
        return true;
    }
    bool ShouldAppRenderWithLowResources() override { return s_Control.lowResources; }
};

FakeSystem s_System;
FakeChaperone s_Chaperone;
FakeCompositor s_Compositor;

} // namespace

FAKE_EXPORT FakeOpenVrControl* FakeOpenVr_Control()
{
    return &s_Control;
}

// The scripted error decides the token: error 0 returns 1, any other returns 0.
FAKE_EXPORT uint32_t VR_InitInternal(int32_t* error, int32_t applicationType)
{
    ++s_Control.initCalls;
    s_Control.applicationType = applicationType;
    *error = s_Control.initError;
    return s_Control.initError == 0 ? 1u : 0u;
}

FAKE_EXPORT void VR_ShutdownInternal()
{
    ++s_Control.shutdownCalls;
}

FAKE_EXPORT bool VR_IsHmdPresent()
{
    return s_Control.present;
}

// Matches by substring, so any version suffix is accepted, and the request is noted even when it
// fails. A chaperone or compositor that is switched off falls through to the same error 108 as an
// unknown name.
FAKE_EXPORT void* VR_GetGenericInterface(const char* version, int32_t* error)
{
    Ask(version);
    *error = 0;
    if (std::strstr(version, "IVRSystem"))
    {
        *error = s_Control.systemError;
        // The caller gets a void pointer and must treat it as an IVRSystem, so the conversion to
        // that base happens before the type is lost.
        return s_Control.systemError ? nullptr : static_cast<IVRSystem*>(&s_System);
    }
    if (std::strstr(version, "IVRChaperone") && !s_Control.noChaperone)
        return static_cast<IVRChaperone*>(&s_Chaperone);
    if (std::strstr(version, "IVRCompositor") && !s_Control.noCompositor)
        return static_cast<IVRCompositor*>(&s_Compositor);
    *error = 108;
    return nullptr;
}

#ifndef FAKE_WITHOUT_ERROR_SYMBOL
// Building with FAKE_WITHOUT_ERROR_SYMBOL yields a library that lacks this export, so a caller
// that looks it up must cope with its absence; the English description stays available.
FAKE_EXPORT const char* VR_GetVRInitErrorAsSymbol(int32_t error)
{
    return error == 0 ? "VRInitError_None" : "VRInitError_Fake";
}
#endif

FAKE_EXPORT const char* VR_GetVRInitErrorAsEnglishDescription(int32_t error)
{
    return error == 0 ? "No error" : "The fake runtime was told to fail";
}
