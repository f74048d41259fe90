#include "gfx/runtimeshaders/ShaderPropertyLookup.h"

#include "app/FrameHooks.h"
#include "app/ShellServices.h"
#include "app/TimeManager.h"
#include "core/containers/EventCallbackLists.h"
#include "core/threads/StartupCallbackTable.h"
#include "gfx/device/GraphicsDevice.h"
#include "gfx/shaders/DeviceProgramParameters.h"
#include "gfx/shaders/ShaderStateConstants.h"

#include <cmath>
#include <cstring>

namespace
{

const float s_DefaultFloat = kDefaultPropertyFloat;
const Vector4 s_DefaultVector = kDefaultPropertyVector;
const uint32_t s_ZeroHandle = kDefaultPropertyHandle;

Matrix4x4 MakeIdentity()
{
    Matrix4x4 m;
    m.SetIdentity();
    return m;
}
const Matrix4x4 s_DefaultMatrix = MakeIdentity();

uint32_t BuiltinIndex(int32_t id)
{
    return uint32_t(id) & ShaderPropertyName::kBuiltinIndexMask;
}

void Report(LookupSource* source, int32_t kind, int32_t index)
{
    if (source)
    {
        source->kind = kind;
        source->index = index;
    }
}

uint16_t DescriptorCount(uint32_t descriptor)
{
    const uint32_t count = (descriptor >> kDescriptorCountShift) & kDescriptorCountMask;
    return uint16_t(count ? count : 1);
}

// The value of the id's entry in one group of a sheet, null when the sheet
// lacks the id or the descriptor points outside its values.
template <class T>
const T* FindInSheet(const ParameterSheet& sheet, int32_t kind, int32_t id, uint16_t& count, int32_t& relative)
{
    const int32_t position = sheet.FindPosition(kind, id);
    if (position < 0)
        return nullptr;
    const uint32_t descriptor = sheet.GetDescriptor(position);
    const uint32_t offset = descriptor & kDescriptorOffsetMask;
    count = DescriptorCount(descriptor);
    if (uint64_t(offset) + uint64_t(count) * sizeof(T) > sheet.GetValueByteCount())
        return nullptr;
    relative = position - sheet.GetBound(kind);
    return reinterpret_cast<const T*>(sheet.GetValueBytes() + offset);
}

const BuiltinShaderValues* DeviceBuiltins()
{
    const GraphicsDevice* device = GetGraphicsDevice();
    return device ? &device->GetBuiltinValues() : nullptr;
}

// The look-up of floats, vectors and matrices: they differ in the group, the
// built-in array and the default.
template <class T>
LookupResult<T> Resolve(const ParameterSheet* material, const ParameterSheet& global, int32_t id, int32_t kind,
                        const T& fallback, LookupSource* source)
{
    if (id == ShaderPropertyName::kNone)
    {
        Report(source, kLookupNoProperty, -1);
        return {&fallback, 1};
    }
    if (ShaderPropertyName::IsBuiltin(id))
    {
        const uint32_t index = BuiltinIndex(id);
        const BuiltinShaderValues* builtins = DeviceBuiltins();
        if constexpr (sizeof(T) == sizeof(Matrix4x4))
        {
            if (builtins && index < uint32_t(kBuiltinMatrixCount))
            {
                Report(source, kLookupBuiltin, int32_t(index));
                return {&builtins->matrices[index], uint16_t(GetBuiltinMatrixArraySize(int32_t(index)))};
            }
        }
        else if (builtins && index < uint32_t(kBuiltinVectorCount))
        {
            Report(source, kLookupBuiltin, int32_t(index));
            const uint16_t count = kind == kPropertyFloat ? 1 : uint16_t(GetBuiltinVectorArraySize(int32_t(index)));
            return {reinterpret_cast<const T*>(&builtins->vectors[index]), count};
        }
        // An index beyond the device's arrays names nothing.
        Report(source, kLookupMissing, -1);
        return {&fallback, 1};
    }
    uint16_t count = 1;
    int32_t relative = -1;
    if (material)
        if (const T* value = FindInSheet<T>(*material, kind, id, count, relative))
        {
            Report(source, kLookupMaterial, relative);
            return {value, count};
        }
    if (const T* value = FindInSheet<T>(global, kind, id, count, relative))
    {
        Report(source, kLookupGlobal, relative);
        return {value, count};
    }
    Report(source, kLookupMissing, -1);
    return {&fallback, 1};
}

bool Fits(const TexturePropertySlot& slot, int32_t wanted)
{
    return slot.texture != 0 && (slot.dimension == wanted || wanted == 1);
}

enum class SheetTexture
{
    kNone,
    kEntry,
    kFallBack,
};

// A sheet's texture entry of the id when it fits; else its built-in fall-back
// when that fits.
SheetTexture FindSheetTexture(const ParameterSheet& sheet, int32_t id, int32_t wanted,
                              const TexturePropertySlot*& out, int32_t& index)
{
    const int32_t position = sheet.FindPosition(kPropertyTexture, id);
    if (position < 0)
        return SheetTexture::kNone;
    const uint32_t offset = sheet.GetValueOffset(position);
    if (uint64_t(offset) + sizeof(TextureEntry) > sheet.GetValueByteCount())
        return SheetTexture::kNone;
    const auto* entry = reinterpret_cast<const TextureEntry*>(sheet.GetValueBytes() + offset);
    if (Fits(entry->slot, wanted))
    {
        out = &entry->slot;
        index = position - sheet.GetBound(kPropertyTexture);
        return SheetTexture::kEntry;
    }
    const int32_t fallBack = entry->defaultTextureName;
    if (ShaderPropertyName::IsBuiltin(fallBack))
        if (const TexturePropertySlot* slot = GetBuiltinTextureSlot(wanted, int32_t(BuiltinIndex(fallBack))))
        {
            out = slot;
            index = int32_t(BuiltinIndex(fallBack));
            return SheetTexture::kFallBack;
        }
    return SheetTexture::kNone;
}

} // namespace

LookupResult<float> ResolvePropertyValue(const ParameterSheet* material, const ParameterSheet& global, int32_t id,
                                         LookupSource* source)
{
    return Resolve<float>(material, global, id, kPropertyFloat, s_DefaultFloat, source);
}

LookupResult<Vector4> ResolveVectorValue(const ParameterSheet* material, const ParameterSheet& global, int32_t id,
                                         LookupSource* source)
{
    return Resolve<Vector4>(material, global, id, kPropertyVector, s_DefaultVector, source);
}

LookupResult<Matrix4x4> ResolveMatrixValue(const ParameterSheet* material, const ParameterSheet& global, int32_t id,
                                           LookupSource* source)
{
    return Resolve<Matrix4x4>(material, global, id, kPropertyMatrix, s_DefaultMatrix, source);
}

const TexturePropertySlot* GetBuiltinTextureSlot(int32_t wantedDimension, int32_t builtinIndex)
{
    const BuiltinShaderValues* builtins = DeviceBuiltins();
    if (!builtins || builtinIndex < 0 || builtinIndex >= kBuiltinTextureCount)
        return nullptr;
    // The slot's first four words have the layout of a sheet's texture slot.
    const auto* slot = reinterpret_cast<const TexturePropertySlot*>(builtins->textures[builtinIndex].words);
    return Fits(*slot, wantedDimension) ? slot : nullptr;
}

const TexturePropertySlot& ResolveTextureValue(const ParameterSheet* material, const ParameterSheet& global,
                                               int32_t id, int32_t wantedDimension, LookupSource* source)
{
    if (ShaderPropertyName::IsBuiltin(id))
    {
        const int32_t index = int32_t(BuiltinIndex(id));
        if (const TexturePropertySlot* slot = GetBuiltinTextureSlot(wantedDimension, index))
        {
            Report(source, kLookupBuiltin, index);
            return *slot;
        }
    }
    else if (id != ShaderPropertyName::kNone)
    {
        const ParameterSheet* sheets[2] = {material, &global};
        for (int32_t s = 0; s < 2; ++s)
        {
            if (!sheets[s])
                continue;
            const TexturePropertySlot* slot = nullptr;
            int32_t index = -1;
            const SheetTexture found = FindSheetTexture(*sheets[s], id, wantedDimension, slot, index);
            if (found == SheetTexture::kNone)
                continue;
            Report(source, found == SheetTexture::kEntry ? s : int32_t(kLookupBuiltin), index);
            return *slot;
        }
    }
    Report(source, id == ShaderPropertyName::kNone ? kLookupNoProperty : kLookupMissing, -1);
    return GetDefaultTextureEntry(wantedDimension);
}

const uint32_t& ResolveHandleValue(const ParameterSheet* material, const ParameterSheet& global, int32_t id,
                                   LookupSource* source)
{
    if (id == ShaderPropertyName::kNone)
    {
        Report(source, kLookupNoProperty, -1);
        return s_ZeroHandle;
    }
    uint16_t count = 1;
    int32_t relative = -1;
    if (material)
        if (const uint32_t* value = FindInSheet<uint32_t>(*material, kPropertyHandle, id, count, relative))
            if (*value != 0)
            {
                Report(source, kLookupMaterial, relative);
                return *value;
            }
    const int32_t offset = global.FindHandleOffset(id);
    if (offset >= 0 && uint64_t(offset) + 4 <= global.GetValueByteCount())
    {
        const auto* value = reinterpret_cast<const uint32_t*>(global.GetValueBytes() + offset);
        if (*value != 0)
        {
            Report(source, kLookupGlobal, offset);
            return *value;
        }
    }
    Report(source, kLookupMissing, -1);
    return s_ZeroHandle;
}

namespace
{

// Clamps a frame delta into the range of real frame times.
float ClampFrameDelta(float delta)
{
    if (!(delta >= kMinimumFrameDelta))
        return kMinimumFrameDelta;
    return delta > kMaximumFrameDelta ? kReplacementFrameDelta : delta;
}

} // namespace

void UpdateTimeParameters(float time)
{
    GraphicsDevice* device = GetGraphicsDevice();
    if (!device)
        return;
    const TimeManager* clock = GetTimeManager();
    float t = time;
    if (t < kTimeThreshold)
        t = clock ? clock->GetTimeSinceSceneLoad() : 0.0f;
    const Vector4 vectors[5] = {
        {t * kTimeScale1, t, t * kTimeScale2, t * kTimeScale3},
        {std::sin(t * kTimeScale4), std::sin(t * kTimeScale5), std::sin(t * kTimeScale6), std::sin(t)},
        {std::cos(t * kTimeScale4), std::cos(t * kTimeScale5), std::cos(t * kTimeScale6), std::cos(t)},
        {std::fmod(t, kTimeModulus), std::fmod(t * kTimeScale2, kTimeModulus), std::fmod(t * kTimeScale3, kTimeModulus),
         std::fmod(t * kTimeScale7, kTimeModulus)},
        {0.0f, 0.0f, 0.0f, 0.0f},
    };
    const float delta = ClampFrameDelta(clock ? clock->GetDeltaTime() : 0.0f);
    const float smoothed = ClampFrameDelta(clock ? clock->GetSmoothDeltaTime() : 0.0f);
    Vector4* out = device->GetBuiltinValues().vectors;
    for (int32_t i = 0; i < 4; ++i)
        out[kTimeVector + i] = vectors[i];
    out[kDeltaTimeVector] = {delta, kDeltaNumerator / delta, smoothed, kDeltaNumerator / smoothed};
}

namespace
{

FrameHook s_ChainedBeforeRender = nullptr;

// Once per frame, before the cameras render: the time as the time manager has it.
void UpdateTimeParametersForFrame()
{
    UpdateTimeParameters(-1.0f);
    if (s_ChainedBeforeRender)
        s_ChainedBeforeRender();
}

void InstallShaderTimeHooks(void*)
{
    FrameHook& hook = GetFrameHookTable().subHooks.beforeRender;
    if (hook == &UpdateTimeParametersForFrame)
        return;
    s_ChainedBeforeRender = hook;
    hook = &UpdateTimeParametersForFrame;
}

// Start-up: the vectors hold the time before the first frame draws anything.
void UpdateTimeParametersAtStartup()
{
    UpdateTimeParameters(-1.0f);
}
const bool s_StartupRegistered =
    (GetEventCallbackLists().lists[kCoreInitialisedList].Register(UpdateTimeParametersAtStartup, nullptr), true);
StartupCallbackRegistrar s_TimeHooks(&InstallShaderTimeHooks, nullptr, 0, nullptr);

} // namespace
