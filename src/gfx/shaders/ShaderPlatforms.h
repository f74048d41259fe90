#pragma once

#include "gfx/device/DeviceTypes.h"

#include <cstdint>

// The platform numbers under which a shader file stores the program data of
// each device family. The shader reader picks its entry by them and the tools
// that write shader files use the same table, so the two always agree.
constexpr int32_t kShaderPlatformNone = 0;
constexpr int32_t kShaderPlatformOpenGL = 1;
constexpr int32_t kShaderPlatformDirect3D9 = 2;
constexpr int32_t kShaderPlatformOpenGLES = 3;
constexpr int32_t kShaderPlatformDirect3D11 = 4;
constexpr int32_t kShaderPlatformVulkan = 5;
constexpr int32_t kShaderPlatformDirect3D12 = 6;
// Direct3D 11 devices below feature level 10.0 run programs of their own.
constexpr int32_t kShaderPlatformDirect3D11Level9 = 8;
// A device type without programs of its own.
constexpr int32_t kShaderPlatformUnknown = -1;

// Feature-level index (see GraphicsCaps) from which Direct3D 11 runs full programs.
constexpr int32_t kDirect3D11FullProgramLevel = 3;

// The platform a device type wants; Direct3D 11 answers the full-level
// platform here, the reader lowers it for low feature levels.
constexpr int32_t ShaderPlatformForDeviceType(int32_t deviceType)
{
    switch (deviceType)
    {
    case kDeviceTypeNull:
        return kShaderPlatformNone;
    case kDeviceTypeOpenGL2:
    case kDeviceTypeOpenGLCore:
        return kShaderPlatformOpenGL;
    case kDeviceTypeOpenGLES:
        return kShaderPlatformOpenGLES;
    case kDeviceTypeDirect3D9:
        return kShaderPlatformDirect3D9;
    case kDeviceTypeDirect3D11:
        return kShaderPlatformDirect3D11;
    case kDeviceTypeVulkan:
        return kShaderPlatformVulkan;
    case kDeviceTypeDirect3D12:
        return kShaderPlatformDirect3D12;
    default:
        return kShaderPlatformUnknown;
    }
}

// The platform the reader looks for on a device of the type.
constexpr int32_t WantedShaderPlatform(int32_t deviceType, int32_t direct3D11FeatureLevelIndex)
{
    if (deviceType == kDeviceTypeDirect3D11)
        return direct3D11FeatureLevelIndex < kDirect3D11FullProgramLevel ? kShaderPlatformDirect3D11Level9
                                                                          : kShaderPlatformDirect3D11;
    return ShaderPlatformForDeviceType(deviceType);
}
