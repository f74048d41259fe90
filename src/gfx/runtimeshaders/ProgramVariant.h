#pragma once

#include "core/containers/String.h"
#include "core/memory/DynamicArray.h"
#include "core/threads/SpinReadWriteLock.h"
#include "gfx/shaders/DeviceProgramParameters.h"
#include "gfx/shaders/KeywordSet.h"
#include "gfx/shaders/StoredShader.h"

#include <cstdint>

class DeviceProgram;
class DeviceProgramParameters;
class Shader;
class ShaderPropertyIdSet;
struct StoredProgramVariant;

// Of the program kinds of a pass, a pass needs a vertex and a fragment
// program to draw.
constexpr int32_t kProgramKindVertex = 1;
constexpr int32_t kProgramKindFragment = 2;

// Constant buffers that drawing code fills itself: the per-draw buffer and two
// small ones, known by name and fixed in size (the per-instance buffer's
// names are with the constant-buffer kinds).
inline constexpr const char* kPerDrawBufferName = "BuiltinPerDraw";
inline constexpr const char* kStereoEyeBufferName = "BuiltinStereoEye";
inline constexpr const char* kFrameTimeBufferName = "BuiltinFrameTime";
constexpr int32_t kPerDrawBufferSize = 1088;
constexpr int32_t kStereoEyeBufferSize = 16;
constexpr int32_t kFrameTimeBufferSize = 16;

// The device-independent half of one compiled program: what a stored variant
// record becomes on this device. Its device program is made when the variant
// is first chosen (Compile); until then it keeps its code and name.
class ProgramVariant
{
public:
    ProgramVariant(const char* name, int32_t programType, const DynamicArray<uint8_t>& code,
                   ShaderPropertyIdSet* propertyIds, const KeywordSet& keywords);
    ~ProgramVariant();
    ProgramVariant(const ProgramVariant&) = delete;
    ProgramVariant& operator=(const ProgramVariant&) = delete;

    // Destroys the device program through the device and frees the parameter
    // set, the name and the code.
    void Release();
    // Asks the device for the program; only the first result of several threads
    // is kept. A failed compile stores null, so the next choice tries again.
    void Compile();
    // Compiles only while there is no device program.
    void EnsureCompiled();

    DeviceProgram* GetDeviceProgram() const;
    // False when there is no device program or it reports itself unusable.
    bool HasUsableProgram() const;
    uint32_t GetChannelMask() const;
    // Where the mask lives, for draws that read it after the variant was chosen.
    const uint32_t* GetChannelMaskAddress() const { return &m_ChannelMask; }
    const int32_t* GetChannelTargets() const { return m_ChannelTargets; }
    void SetChannelTarget(int32_t source, int32_t entry) { m_ChannelTargets[source] = entry; }
    void SetChannelMask(uint32_t mask) { m_ChannelMask = mask; }
    const KeywordSet& GetKeywords() const { return m_Keywords; }
    int32_t GetProgramType() const { return m_ProgramType; }
    DeviceProgramParameters& GetParameters() { return *m_Parameters; }
    const DeviceProgramParameters& GetParameters() const { return *m_Parameters; }
    // Empty once compiled.
    uint32_t GetCodeSize() const;
    String GetName() const;

private:
    DeviceProgramParameters* m_Parameters;
    uint32_t m_ChannelMask = 1;
    DeviceProgram* m_DeviceProgram = nullptr;
    int32_t m_ChannelTargets[8] = {-1, -1, -1, -1, -1, -1, -1, -1};
    [[maybe_unused]] int32_t m_Reserved = 0;
    KeywordSet m_Keywords;
    int32_t m_ProgramType;
    DynamicArray<uint8_t> m_Code;
    String m_Name;
    ShaderPropertyIdSet* m_PropertyIds;
    // Guards the channel mask, the device program, the code and the name.
    mutable SpinReadWriteLock m_Lock;
};

// Releases and frees a variant; what GraphicsDevice::DestroyProgramVariant does.
void DeleteProgramVariant(ProgramVariant* variant);

// Whether the device runs programs of the type: its answer 0 means yes; 2 means
// no and is logged naming the shader; any other answer is a silent no.
bool IsProgramTypeSupported(int32_t programType, const Shader* shader);

// True when the buffer (by property id) is one of the built-in buffers of
// fixed size and has that size; a built-in one of another size is logged.
bool IsBuiltinConstantBufferSize(int32_t bufferId, const Shader* shader, int32_t size);

// A new variant from the record when it fits the device, or null: another
// graphics tier, an unsupported type or more textures or random-write targets
// than the device has. A record that refers to a blob entry is built from the
// entry when it can be read.
ProgramVariant* CreateProgramVariant(const StoredProgramVariant& record, ShaderPropertyIdSet* propertyIds,
                                     const Shader* shader);
