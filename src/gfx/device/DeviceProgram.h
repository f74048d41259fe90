#pragma once

#include <cstdint>

// Program stages.
constexpr int32_t kProgramStageNone = -1;
constexpr int32_t kProgramStageVertex = 1;
constexpr int32_t kProgramStageFragment = 2;

// The base of every back end's GPU program.
class DeviceProgram
{
public:
    DeviceProgram() = default;
    virtual ~DeviceProgram() = default;
    DeviceProgram(const DeviceProgram&) = delete;
    DeviceProgram& operator=(const DeviceProgram&) = delete;

    // False once a back end found that it could not make the program.
    bool IsSupported() const { return !unsupported; }

    int32_t stage = kProgramStageNone;
    // Set by a back end when the program could not be created or exceeds a limit.
    bool unsupported = false;
    bool secondFlag = false;
    int32_t shaderLevel = 1;
    // Filled by the shader code from the program's stored data.
    int32_t slots[8] = {-1, -1, -1, -1, -1, -1, -1, -1};
};
