#pragma once

#include "core/containers/String.h"
#include "core/memory/DynamicArray.h"

#include <cstdint>

class GraphicsDevice;
struct GpuProgramCreateArgs;
class DeviceProgramParameters;

// Program stages.
constexpr int32_t kProgramStageNone = -1;
constexpr int32_t kProgramStageVertex = 1;
constexpr int32_t kProgramStageFragment = 2;
constexpr int32_t kProgramStageGeometry = 3;
constexpr int32_t kProgramStageHull = 4;
constexpr int32_t kProgramStageDomain = 5;
// A whole linked OpenGL program.
constexpr int32_t kProgramStageLinked = 6;

// One texture binding of the prepared value stream (12 bytes).
struct DeviceTextureBinding
{
    int32_t textureUnit;
    int32_t samplerUnit;
    int32_t textureId;
};
static_assert(sizeof(DeviceTextureBinding) == 12, "a stream texture binding is three words");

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

    // Binds the texture block of a prepared stream (a count word, then that
    // many bindings) for the stage; answers the address after the block, where
    // the buffer block starts.
    static const uint8_t* ApplyTextures(const uint8_t* block, GraphicsDevice& device, int32_t stage);

    int32_t stage = kProgramStageNone;
    // Set by a back end when the program could not be created or exceeds a limit.
    bool unsupported = false;
    bool secondFlag = false;
    int32_t shaderLevel = 1;
    // Filled by the shader code from the program's stored data.
    int32_t slots[8] = {-1, -1, -1, -1, -1, -1, -1, -1};
};

// Stored program kinds by the back-end program they yield.
constexpr int32_t kGpuProgramKindFirstOpenGL = 2;
constexpr int32_t kGpuProgramKindLastOpenGL = 8;
constexpr int32_t kGpuProgramKindVulkan = 25;
constexpr int32_t kGpuProgramKindCount = 26;

// The back-end program families a kind is built by. Each back end installs
// the constructor of its programs when it starts; a family without one makes
// no program.
enum DeviceProgramFamily : int32_t
{
    kProgramFamilyOpenGL,
    kProgramFamilyD3D9Vertex,
    kProgramFamilyD3D9Pixel,
    kProgramFamilyD3D11Vertex,
    kProgramFamilyD3D11Pixel,
    kProgramFamilyD3D11Geometry,
    kProgramFamilyD3D11Hull,
    kProgramFamilyD3D11Domain,
    kProgramFamilyD3D12,
    kProgramFamilyVulkan,
    kProgramFamilyCount,
};

// Allocates (graphics-device category) and constructs a back end's program;
// args is null unless the caller has them (only OpenGL programs read them).
using DeviceProgramConstructor = DeviceProgram* (*)(int32_t kind, const uint8_t* bytes, int32_t size,
                                                     GpuProgramCreateArgs* args);
void SetDeviceProgramConstructor(DeviceProgramFamily family, DeviceProgramConstructor constructor);

// 0 when a program of the kind can be used on the calling thread's device, 1
// otherwise; the shader code picks the variant to load with it.
int32_t IsProgramKindUnsupported(int32_t kind);

// The program-creation operation's body: the program that the kind yields on
// the current device, or null. An unknown kind is logged; a kind the device
// cannot run yields null without a message.
DeviceProgram* CreateDeviceProgram(int32_t kind, const uint8_t* bytes, int32_t size, GpuProgramCreateArgs* args);

// One of the six per-program built-in parameters (the program-parameter names
// of the built-in value tables): where the program reads it, index -1 while
// the program does not.
struct BuiltinProgramParameter
{
    // (byte size << 16) | name id of its constant buffer, 0 for the default one.
    int32_t bufferDescription;
    uint16_t rowCount;
    uint16_t columnCount;
    int32_t index;
    uint8_t flags;
};

struct BuiltinProgramParameterBlock
{
    BuiltinProgramParameter entries[6];

    BuiltinProgramParameterBlock() { Reset(); }
    // Every entry empty: index -1, the other fields cleared.
    void Reset();
};

// What a program declares of a value that may be a built-in program parameter.
struct BuiltinProgramParameterDescription
{
    const char* name;
    int32_t bufferDescription;
    uint16_t rowCount;
    uint16_t columnCount;
    int32_t index;
    uint8_t flags;
};

// What a back end may report about a program it made for a variant. The caller
// owns what it finds here after the call and frees the parameter set.
struct ProgramCreateOutput
{
    // A parameter set the back end filled itself (graphics-device category), or null.
    DeviceProgramParameters* parameters = nullptr;
    // The vertex channels the program reads; used when hasChannelMask is set.
    uint32_t channelMask = 0;
    bool hasChannelMask = false;
    // Property ids the program reads beyond its declared parameters.
    DynamicArray<int32_t> usedIds{MemoryCategory::Temporary};
    // A name that replaces the variant's; used when hasName is set.
    String name;
    bool hasName = false;
};
