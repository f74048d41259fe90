#pragma once

#include "vr/ClosedRuntimeDevice.h"

#include <cstdint>

// What the fake closed runtime answers and what it was called with; the test
// finds it through the library's FakeClosedRuntime_Control export.
struct FakeClosedRuntimeControl
{
    int32_t calls[64];
    char order[512]; // entry indices in call order, as "2,21,23,"

    int32_t present;
    int32_t initialized;
    int32_t initializeResult;
    int32_t eyeScaleResult;
    int32_t viewportScaleResult;
    int32_t orientationResult;
    int32_t status;
    void* nativePointer;
    uint32_t adapter[2];
    uint8_t audioOutput[16];
    uint8_t audioInput[16];
    uint64_t eyeRenderSize;
    int32_t textureCount;
    int32_t viewport[4];
    int32_t viewportResult;
    float fieldOfView[4];
    const char* modelName;
    int32_t pauseState;
    int32_t quit;
    int32_t restart;
    int32_t nodeTracked[8];
    int32_t nodeValid[8];
    ClosedRuntimePose poses[8];
    ClosedRuntimeControllerState remote;
    ClosedRuntimeControllerState touch;
    int32_t layerResult;

    int32_t initializeApi;
    ClosedRuntimeLogCallback logCallback;
    int32_t orientationArgument;
    float eyeScales[8];
    int32_t eyeScaleCount;
    float viewportScales[8];
    int32_t viewportScaleCount;
    int32_t nativePointerFlag;
    int32_t statusArgument;
    int32_t recenterArgument;
    int32_t renderStopFlag; // -1 without a record
    int32_t layerId;
    void* layerTexture;
    float layerValues[23];
};
