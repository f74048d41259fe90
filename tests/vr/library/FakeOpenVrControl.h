#pragma once

#include "platform/openvr/OpenVrApi.h"

#include <cstdint>

// What the fake OpenVR client library answers and what it was called with;
// the test finds it through the library's FakeOpenVr_Control export.
struct FakeOpenVrSubmit
{
    int32_t eye;
    OpenVrTexture texture;
    OpenVrTextureBounds bounds;
    int32_t flags;
};

struct FakeOpenVrControl
{
    // Answers.
    int32_t initError;
    int32_t systemError; // what getting the system interface reports
    bool noChaperone;
    bool noCompositor;
    bool present;
    uint32_t renderSize[2];
    bool lowResources;
    float projection[2][4]; // left, right, top, bottom
    OpenVrMatrix34 eyeToHead[2];
    int32_t adapterIndex;
    int32_t deviceClass[16];
    int32_t role[16];
    bool connected[16];
    OpenVrPose renderPoses[16];
    OpenVrPose gamePoses[16];
    int32_t axisTypes[16][5];
    OpenVrControllerState controllers[16];
    const char* strings[4]; // properties 1000 to 1003
    float refreshRate;
    int32_t refreshError;
    bool timingResult;
    OpenVrFrameTiming timing;
    int32_t trackingSpace;
    OpenVrAxis hiddenVertices[2][6];
    uint32_t hiddenTriangles[2];

    // Calls.
    int32_t initCalls;
    int32_t shutdownCalls;
    int32_t applicationType;
    int32_t resetSeatedCalls;
    int32_t axisTypeReads;
    int32_t waitCalls;
    uint32_t timingSizeSeen;
    uint32_t framesAgoSeen;
    FakeOpenVrSubmit submits[8];
    int32_t submitCount;
    char interfacesAsked[256];
};
