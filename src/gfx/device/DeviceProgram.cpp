/*
 * Picks which back end builds a stored GPU program, from the program's kind and the current
 * device's type. FamilyForKind maps the pair to a family, and CreateDeviceProgram calls the
 * constructor installed for it, so SetDeviceProgramConstructor has to run before programs of that
 * family can be made. IsProgramKindUnsupported uses the same helpers but is stricter for some
 * Direct3D kinds. ApplyTextures stands apart and binds the texture part of a prepared value
 * stream.
 */
#include "gfx/device/DeviceProgram.h"

#include "core/log/LogMessage.h"
#include "gfx/device/GraphicsCaps.h"
#include "gfx/device/GraphicsDevice.h"

#include <algorithm>
#include <cstring>

namespace {

constexpr int kUnknownProgramKindLine = 878;
// A Direct3D 11 device variant that builds every Direct3D 11 kind whatever
// its feature level.
constexpr int kDeviceTypeDirect3D11Variant = 14;
// Feature levels 9.1 to 9.3 take the level-9 programs (kinds 13 and 14).
constexpr int32_t kFirstFullFeatureLevel = 3;

DeviceProgramConstructor s_Constructors[kProgramFamilyCount] = {};

bool IsOpenGLType(int type)
{
    return type == kDeviceTypeOpenGL2 || type == kDeviceTypeOpenGLES || type == kDeviceTypeOpenGLCore;
}

bool OpenGLSupportsKind(int32_t kind)
{
    const GraphicsCaps::OpenGLProgramKinds& list = GetGraphicsCaps().openGLProgramKinds;
    // The clamp keeps the loop inside the kinds array whatever count the caps hold.
    const int32_t count = std::clamp(list.count, 0, kMaxOpenGLProgramKinds);
    for (int32_t i = 0; i < count; ++i)
        if (list.kinds[i] == kind)
            return true;
    return false;
}

bool IsFullD3D11(int type)
{
    return type == kDeviceTypeDirect3D11 && GetGraphicsCaps().direct3D11.featureLevelIndex >= kFirstFullFeatureLevel;
}

int CurrentDeviceType()
{
    GraphicsDevice* device = GetGraphicsDeviceOrMain();
    return device ? device->GetDeviceType() : 0;
}

// The family that builds the kind on the device type, -1 when none does.
int32_t FamilyForKind(int32_t kind, int type)
{
    // Direct3D 12 takes kinds 13 to 22 through one constructor, so this test comes before the
    // switch, whose cases for them accept just the Direct3D 11 types.
    if (type == kDeviceTypeDirect3D12 && kind >= 13 && kind <= 22)
        return kProgramFamilyD3D12;
    const bool d3d11 = type == kDeviceTypeDirect3D11 || type == kDeviceTypeDirect3D11Variant;
    switch (kind)
    {
    case 9:
    case 10:
        return type == kDeviceTypeDirect3D9 ? kProgramFamilyD3D9Vertex : -1;
    case 11:
    case 12:
        return type == kDeviceTypeDirect3D9 ? kProgramFamilyD3D9Pixel : -1;
    case 13:
    case 14: {
        // Feature level index 2 is below kFirstFullFeatureLevel, so such a device builds 13 and 14
        // but not 15 to 18; index 3 turns that round. The variant type builds both groups.
        const bool level9 = (type == kDeviceTypeDirect3D11 && !IsFullD3D11(type)) ||
                            type == kDeviceTypeDirect3D11Variant;
        return level9 ? (kind == 13 ? kProgramFamilyD3D11Vertex : kProgramFamilyD3D11Pixel) : -1;
    }
    case 15:
    case 16:
    case 17:
    case 18: {
        const bool full = IsFullD3D11(type) || type == kDeviceTypeDirect3D11Variant;
        return full ? (kind <= 16 ? kProgramFamilyD3D11Vertex : kProgramFamilyD3D11Pixel) : -1;
    }
    case 19:
    case 20:
        return d3d11 ? kProgramFamilyD3D11Geometry : -1;
    case 21:
        return d3d11 ? kProgramFamilyD3D11Hull : -1;
    case 22:
        return d3d11 ? kProgramFamilyD3D11Domain : -1;
    case kGpuProgramKindVulkan:
        return type == kDeviceTypeVulkan ? kProgramFamilyVulkan : -1;
    default:
        if (kind >= kGpuProgramKindFirstOpenGL && kind <= kGpuProgramKindLastOpenGL)
            return IsOpenGLType(type) && OpenGLSupportsKind(kind) ? kProgramFamilyOpenGL : -1;
        return -1;
    }
}

bool IsUnknownKind(int32_t kind)
{
    return kind == 0 || kind >= kGpuProgramKindCount || kind < 0;
}

} // namespace

void BuiltinProgramParameterBlock::Reset()
{
    for (BuiltinProgramParameter& entry : entries)
        entry = {0, 0, 0, -1, 0};
}

const uint8_t* DeviceProgram::ApplyTextures(const uint8_t* block, GraphicsDevice& device, int32_t stage)
{
    int32_t count = 0;
    std::memcpy(&count, block, sizeof(count));
    const uint8_t* bindings = block + sizeof(count);
    if (count != 0)
        device.SetProgramTextures(stage, count, reinterpret_cast<const DeviceTextureBinding*>(bindings));
    // A count of 2 moves past 4 + 2 * 12 = 28 bytes; a count of 0 still moves past the count word.
    return bindings + size_t(count) * sizeof(DeviceTextureBinding);
}

void SetDeviceProgramConstructor(DeviceProgramFamily family, DeviceProgramConstructor constructor)
{
    // A family outside the table is ignored, so the array write stays in range.
    if (family >= 0 && family < kProgramFamilyCount)
        s_Constructors[family] = constructor;
}

int32_t IsProgramKindUnsupported(int32_t kind)
{
    const int type = CurrentDeviceType();
    // An unknown kind counts as usable here, though CreateDeviceProgram logs it and returns null.
    if (type == kDeviceTypeNull || IsUnknownKind(kind))
        return 0;
    switch (kind)
    {
    case 13:
    case 14:
        // Stricter than FamilyForKind: the variant type and Direct3D 12 map these two kinds to a
        // family, yet they are reported unsupported there.
        return type == kDeviceTypeDirect3D11 && !IsFullD3D11(type) ? 0 : 1;
    case 15:
    case 16:
    case 17:
    case 18:
    case 19:
    case 20:
    case 21:
    case 22:
        // Kinds 19 to 22 need a full feature level here, while FamilyForKind accepts them on any
        // Direct3D 11 device.
        return IsFullD3D11(type) || type == kDeviceTypeDirect3D11Variant || type == kDeviceTypeDirect3D12 ? 0 : 1;
    default:
        return FamilyForKind(kind, type) >= 0 ? 0 : 1;
    }
}

DeviceProgram* CreateDeviceProgram(int32_t kind, const uint8_t* bytes, int32_t size, GpuProgramCreateArgs* args)
{
    if (IsUnknownKind(kind))
    {
        LogMessage("Unknown GPU program kind", 0, __FILE__, kUnknownProgramKindLine, 512);
        return nullptr;
    }
    const int32_t family = FamilyForKind(kind, CurrentDeviceType());
    if (family < 0 || !s_Constructors[family])
        return nullptr;
    return s_Constructors[family](kind, bytes, size, family == kProgramFamilyOpenGL ? args : nullptr);
}

DeviceProgram* GraphicsDevice::CreateGpuProgram(int32_t kind, const uint8_t* bytes, int32_t size)
{
    return CreateDeviceProgram(kind, bytes, size, nullptr);
}
