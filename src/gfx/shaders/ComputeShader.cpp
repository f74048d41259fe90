/*
 * Turns a loaded compute shader into device programs and runs its kernels. Reload tears down the
 * old state, picks the variant for the current device, creates a program and binding tables per
 * kernel, and lays the constant buffers out in one block of memory. Setters change only that block
 * and those tables, except for loose parameters, which go straight to the device programs. A
 * dispatch hands everything to the device and then clears the dirty bits of the constant buffers
 * its kernel uses.
 */
#include "gfx/shaders/ComputeShader.h"

#include "core/log/LogMessage.h"
#include "core/memory/Allocation.h"
#include "core/threads/StartupCallbackTable.h"
#include "gfx/device/GraphicsCaps.h"
#include "gfx/device/GraphicsDevice.h"
#include "object/types/TypeRegistry.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <new>

GANNET_DEFINE_TRANSFER_ENTRIES(ComputeShader)

namespace
{

bool IsOpenGLDeviceType(int32_t type)
{
    return type == kDeviceTypeOpenGL2 || type == kDeviceTypeOpenGLES || type == kDeviceTypeOpenGLCore;
}

// Context kinds 1..4 form one family, 5..12 the other.
bool InContextFamily(int32_t kind, bool lowFamily)
{
    return lowFamily ? kind >= 1 && kind <= 4 : kind >= 5 && kind <= 12;
}

// The binding tables in a kernel state have a fixed length, so each count taken from stored data
// passes through here before it bounds a loop.
int32_t TableCount(size_t count)
{
    return int32_t(std::min<size_t>(count, size_t(kMaxComputeTableEntries)));
}

} // namespace

// Kinds 0 and 1 take 4 bytes per component, but 16 per element once they are an array: dimension 3
// gives 12 bytes alone and 80 as an array of 5. Other kinds take 16 bytes per row: dimension 4
// gives 64 bytes alone and 192 as an array of 3. A negative result is possible and is rejected by
// DropUnusableConstantData.
int64_t ComputeParameter::GetByteSize() const
{
    const int64_t rows = dimension;
    if (kind <= 1)
        return arraySize < 1 ? rows * 4 : int64_t(arraySize) * 16;
    // An array of matrices multiplies two stored values: a product too large
    // for any buffer stays too large instead of wrapping.
    const int64_t units = arraySize < 1 ? rows : int64_t(arraySize) * rows;
    constexpr int64_t kMostUnits = INT64_MAX / 16;
    return std::clamp(units, -kMostUnits, kMostUnits) * 16;
}

ComputeShader::ComputeShader(MemoryCategory category, int32_t creationMode) : Asset(category, creationMode)
{
}

ComputeShader::~ComputeShader()
{
    // The device objects go first: the programs are reached through the kernel states that the
    // next call frees.
    ReleaseDeviceObjects();
    FreeRuntimeTables();
}

void ComputeShader::WakeAfterLoad(int32_t mode)
{
    Super::WakeAfterLoad(mode);
    Reload();
}

void ComputeShader::Register()
{
    RegisterClass<ComputeShader>({kComputeShaderClassId, "ComputeShader"});
}

// Finds the variant for a device type, or adds one, so the result is never null. Adding can move
// the whole vector, which ends the life of pointers handed out earlier; that is why the active
// variant is kept as an index. The sub-kind counts only for the OpenGL types, and for the current
// device it is replaced by the context's own kind.
ComputeShaderVariant* ComputeShader::GetVariant(int32_t deviceType, int32_t subKind)
{
    bool forCurrentDevice = false;
    bool lowFamily = false;
    if (deviceType == kComputeCurrentDeviceType)
    {
        const GraphicsDevice* device = GetGraphicsDeviceOrMain();
        deviceType = device ? device->GetDeviceType() : kDeviceTypeNull;
        if (IsOpenGLDeviceType(deviceType))
            subKind = GetGraphicsCaps().openGL.openGLContextKind;
        forCurrentDevice = true;
        lowFamily = subKind >= 1 && subKind <= 4;
    }
    if (IsOpenGLDeviceType(deviceType))
    {
        // An exact kind wins at once; for the current device the highest
        // lower kind of its family serves when there is none.
        ComputeShaderVariant* best = nullptr;
        // Suppose the current context is kind 8 and the variants are 5, 7 and 3. 5 becomes best, 7
        // replaces it, and 3 is of the other family, so 7 is returned; a variant of kind 8
        // anywhere in the list would have won instead.
        for (ComputeShaderVariant& variant : m_Variants)
        {
            if (variant.deviceType != deviceType)
                continue;
            if (variant.subKind == subKind)
                return &variant;
            if (forCurrentDevice && InContextFamily(variant.subKind, lowFamily) && variant.subKind < subKind &&
                (!best || variant.subKind > best->subKind))
                best = &variant;
        }
        if (best)
            return best;
    }
    else
    {
        for (ComputeShaderVariant& variant : m_Variants)
        {
            if (variant.deviceType == deviceType)
                return &variant;
        }
    }
    // Nothing fits: the new variant carries just its type and kind, so set-up finds no kernels in
    // it and later dispatches are refused by the range check.
    ComputeShaderVariant& added = m_Variants.emplace_back();
    added.deviceType = deviceType;
    added.subKind = subKind;
    return &added;
}

const ComputeShaderVariant* ComputeShader::GetActiveVariant() const
{
    // -1 is the state between FreeRuntimeTables and the next set-up; the setters and kernel
    // lookups use the null to stop early.
    if (m_ActiveVariant < 0 || size_t(m_ActiveVariant) >= m_Variants.size())
        return nullptr;
    return &m_Variants[size_t(m_ActiveVariant)];
}

const ComputeKernelState* ComputeShader::GetKernelState(int32_t kernel) const
{
    // The count is 0 as long as there is no table, so the range check also covers a null
    // m_KernelStates.
    return kernel >= 0 && kernel < m_KernelCount ? &m_KernelStates[kernel] : nullptr;
}

// Filters the stored layout before any size or offset in it is used. Buffers are checked before
// parameters, because the parameter test relies on a buffer size already known to be in range.
// Erasing changes buffer positions, and those positions are the indices used by the slots, offsets
// and dirty bits, so this has to run before any of them are built.
void ComputeShader::DropUnusableConstantData(ComputeShaderVariant& variant)
{
    char message[256];
    auto& buffers = variant.constantBuffers;
    for (size_t i = 0; i < buffers.size();)
    {
        if (buffers[i].byteSize >= 0 && buffers[i].byteSize <= kMaxComputeConstantBufferSize)
        {
            ++i;
            continue;
        }
        std::snprintf(message, sizeof(message),
                      "Compute shader '%s': constant buffer '%s' has an impossible size (%d) and is dropped",
                      GetName(), buffers[i].name.GetName(), buffers[i].byteSize);
        LogMessage(message, 0, __FILE__, __LINE__, 1, this, GetInstanceId());
        buffers.erase(buffers.begin() + std::ptrdiff_t(i));
    }
    // A parameter must lie inside its buffer: its bytes are copied into the
    // buffer's part of the shadow block.
    for (ComputeConstantBuffer& buffer : buffers)
    {
        auto& parameters = buffer.parameters;
        for (size_t j = 0; j < parameters.size();)
        {
            const ComputeParameter& parameter = parameters[j];
            const int64_t size = parameter.GetByteSize();
            // The offset is subtracted from the buffer size in 64 bits rather than added to the
            // parameter size. In a 64-byte buffer at offset 48, 16 bytes fit exactly and 64 do
            // not; an offset beyond the end makes the right side negative, which no accepted size
            // can meet.
            if (parameter.byteOffset >= 0 && size >= 0 && size <= int64_t(buffer.byteSize) - parameter.byteOffset)
            {
                ++j;
                continue;
            }
            std::snprintf(message, sizeof(message),
                          "Compute shader '%s': parameter '%s' at offset %d does not lie inside constant buffer "
                          "'%s' (%d bytes) and is dropped",
                          GetName(), parameter.name.GetName(), parameter.byteOffset, buffer.name.GetName(),
                          buffer.byteSize);
            LogMessage(message, 0, __FILE__, __LINE__, 1, this, GetInstanceId());
            parameters.erase(parameters.begin() + std::ptrdiff_t(j));
        }
    }
    // The surplus buffers stay in the variant and are only reported here; SetUpDeviceObjects
    // leaves them out through TableCount.
    if (buffers.size() > size_t(kMaxComputeTableEntries))
    {
        std::snprintf(message, sizeof(message),
                      "Compute shader '%s' has %u constant buffers; only the first %d are used", GetName(),
                      unsigned(buffers.size()), kMaxComputeTableEntries);
        LogMessage(message, 0, __FILE__, __LINE__, 1, this, GetInstanceId());
    }
}

// Copies a kernel's stored bindings into the flat tables that PrepareDispatch passes on. Textures
// and buffers start out unset, so whatever a caller bound before a Reload has to be bound again.
void ComputeShader::BuildKernelState(const ComputeShaderVariant& variant, const ComputeKernel& kernel,
                                     ComputeKernelState& state)
{
    // Looking at the longest list gives one message per kernel, however many kinds of binding run
    // over.
    const size_t most = std::max({kernel.constantBufferBindings.size(), kernel.textureBindings.size(),
                                  kernel.samplers.size(), kernel.bufferBindings.size(),
                                  kernel.randomWriteBindings.size()});
    if (most > size_t(kMaxComputeTableEntries))
    {
        char message[256];
        std::snprintf(message, sizeof(message),
                      "Compute shader '%s': kernel '%s' has more than %d bindings of one kind; the ones beyond are "
                      "ignored",
                      GetName(), kernel.name.GetName(), kMaxComputeTableEntries);
        LogMessage(message, 0, __FILE__, __LINE__, 1, this, GetInstanceId());
    }

    // -1 says that the kernel does not use the buffer, and ClearUsedDirtyBits depends on it,
    // including for the entries past the last buffer.
    std::fill(std::begin(state.constantBufferSlot), std::end(state.constantBufferSlot), -1);
    const int32_t constantBindings = TableCount(kernel.constantBufferBindings.size());
    for (int32_t j = 0; j < constantBindings; ++j)
    {
        const ComputeBinding& binding = kernel.constantBufferBindings[size_t(j)];
        // Bindings name their buffer, while the slot table is indexed by the buffer's position. A
        // binding whose buffer was dropped or lies beyond the limit matches nothing and leaves the
        // table as it is.
        for (int32_t i = 0; i < m_ConstantBufferCount; ++i)
        {
            if (variant.constantBuffers[size_t(i)].name == binding.name)
            {
                state.constantBufferSlot[i] = binding.bindPoint;
                break;
            }
        }
    }

    state.textureCount = TableCount(kernel.textureBindings.size());
    for (int32_t j = 0; j < state.textureCount; ++j)
    {
        state.textureBindPoint[j] = kernel.textureBindings[size_t(j)].bindPoint;
        state.textureId[j] = 0;
        state.textureDimension[j] = 2;
    }
    state.samplerCount = TableCount(kernel.samplers.size());
    for (int32_t j = 0; j < state.samplerCount; ++j)
    {
        const ComputeSampler& sampler = kernel.samplers[size_t(j)];
        // Two values share one word: first 3 and second 5 pack to 0x00030005.
        state.samplerPacked[j] = uint32_t(sampler.first) << 16 | uint32_t(sampler.second);
    }
    state.bufferCount = TableCount(kernel.bufferBindings.size());
    for (int32_t j = 0; j < state.bufferCount; ++j)
    {
        state.bufferBindPoint[j] = kernel.bufferBindings[size_t(j)].bindPoint;
        state.bufferExtra[j] = kernel.bufferBindings[size_t(j)].extra;
        state.bufferHandle[j] = 0;
    }
    state.randomWriteCount = TableCount(kernel.randomWriteBindings.size());
    for (int32_t j = 0; j < state.randomWriteCount; ++j)
    {
        // Held unsigned because SetTexture and SetBuffer switch a flag bit inside this value.
        state.randomWriteBindPoint[j] = uint32_t(kernel.randomWriteBindings[size_t(j)].bindPoint);
        state.randomWriteExtra[j] = kernel.randomWriteBindings[size_t(j)].extra;
        state.randomWriteBufferHandle[j] = 0;
        state.randomWriteTextureId[j] = 0;
        state.randomWriteTextureDimension[j] = 2;
    }
}

// Builds all run-time state from the stored variant and expects the tables to be empty, as
// FreeRuntimeTables leaves them. The order is fixed: the variant is filtered first, then the
// buffer count is taken, then the kernels are built against that count, and the block for the
// constants comes last. Each failure exit leaves counts that match what exists, so the other
// methods need no separate error state.
void ComputeShader::SetUpDeviceObjects()
{
    ComputeShaderVariant* variant = GetVariant(kComputeCurrentDeviceType, 0);
    m_ActiveVariant = int32_t(variant - m_Variants.data());
    // OpenGL kernels have no constant buffers: what is set by name reaches
    // them through their loose parameters.
    if (IsOpenGLDeviceType(variant->deviceType))
        variant->constantBuffers.clear();
    DropUnusableConstantData(*variant);
    m_ConstantBufferCount = TableCount(variant->constantBuffers.size());

    GraphicsDevice* device = GetGraphicsDeviceOrMain();
    const size_t kernelCount = variant->kernels.size();
    if (kernelCount > 0)
    {
        // The division keeps the byte count within 32 bits before it is multiplied out and
        // narrowed.
        void* block = kernelCount <= UINT32_MAX / sizeof(ComputeKernelState)
                          ? AllocateTaggedWithFlags(uint32_t(kernelCount * sizeof(ComputeKernelState)), 16,
                                                    kComputeShaderCategory, kAllocateNullOnFailure, __FILE__, __LINE__)
                          : nullptr;
        if (!block)
        {
            LogMessage("A compute shader's kernel tables could not be allocated", 0, __FILE__, __LINE__, 1, this,
                       GetInstanceId());
            // With both counts at 0, name lookups find no kernel and PrepareDispatch refuses each
            // index.
            m_ConstantBufferCount = 0;
            return;
        }
        m_KernelStates = static_cast<ComputeKernelState*>(block);
        // The block is raw memory, so each state is constructed in place and later destroyed by
        // hand. The count is set only after the loop and therefore never covers an unconstructed
        // state.
        for (size_t k = 0; k < kernelCount; ++k)
            new (&m_KernelStates[k]) ComputeKernelState();
        m_KernelCount = int32_t(kernelCount);
    }
    for (int32_t k = 0; k < m_KernelCount; ++k)
    {
        const ComputeKernel& kernel = variant->kernels[size_t(k)];
        ComputeKernelState& state = m_KernelStates[k];
        if (device)
        {
            void* written = nullptr;
            void* handle = device->CreateComputeProgram(&written, kernel.code.data(), int32_t(kernel.code.size()));
            // A program can arrive as the return value or through the out pointer; the returned
            // one takes precedence.
            state.program = static_cast<DeviceComputeProgram*>(handle ? handle : written);
            // The loose parameter list handed over here is the one SetParameter searches when no
            // constant buffer holds the name.
            device->ResolveComputeProgramBindings(state.program, kernel, variant->constantBuffers.data(),
                                                  m_ConstantBufferCount, state.looseParameters,
                                                  variant->backEndFlag);
        }
        BuildKernelState(*variant, kernel, state);
    }

    m_DirtyConstantBuffers = 0;
    int64_t total = 0;
    // Buffers lie back to back: sizes 64, 16 and 32 get offsets 0, 64 and 80 and a total of 112.
    // The sum runs in 64 bits, and the offset is capped so that it still fits when the sum does
    // not; the block is not allocated in that case.
    for (int32_t i = 0; i < m_ConstantBufferCount; ++i)
    {
        m_ConstantBufferOffsets[i] = int32_t(std::min<int64_t>(total, INT32_MAX));
        m_ConstantBufferSizes[i] = variant->constantBuffers[size_t(i)].byteSize;
        total += m_ConstantBufferSizes[i];
    }
    // A total of 0 leaves the block null. Parameters kept in such buffers have a size of 0, so
    // SetParameter copies nothing into it.
    if (total > 0)
    {
        if (total <= INT32_MAX)
            m_ConstantData = static_cast<uint8_t*>(AllocateTaggedWithFlags(
                uint32_t(total), 16, kComputeShaderCategory, kAllocateNullOnFailure, __FILE__, __LINE__));
        // Covers a total beyond INT32_MAX as well as a failed allocation, since the pointer is
        // still null in both. The slots were already filled by BuildKernelState and have to go
        // back to -1, or kernels would refer to buffers that are no longer counted.
        if (!m_ConstantData)
        {
            LogMessage("A compute shader's constant buffers are too large; they are not used", 0, __FILE__, __LINE__,
                       1, this, GetInstanceId());
            m_ConstantBufferCount = 0;
            for (int32_t k = 0; k < m_KernelCount; ++k)
                std::fill(std::begin(m_KernelStates[k].constantBufferSlot),
                          std::end(m_KernelStates[k].constantBufferSlot), -1);
            return;
        }
        // Parameters that are never set reach the device as zeros.
        std::memset(m_ConstantData, 0, size_t(total));
        m_ConstantDataSize = int32_t(total);
    }
    if (device)
    {
        device->CreateComputeConstantBuffers(m_ConstantBufferCount, m_ConstantBufferSizes, m_ConstantBufferHandles);
        // Kept apart from m_ConstantBufferCount so that the release destroys exactly as many
        // buffers as were requested from the device.
        m_DeviceConstantBufferCount = m_ConstantBufferCount;
    }
}

// Gives up the device side only; the kernel tables stay allocated with null programs. A repeated
// call finds no program and a buffer count of 0, so nothing is deleted twice.
void ComputeShader::ReleaseDeviceObjects()
{
    GraphicsDevice* device = GetGraphicsDeviceOrMain();
    for (int32_t k = 0; k < m_KernelCount; ++k)
    {
        ComputeKernelState& state = m_KernelStates[k];
        if (state.program && device)
            device->DeleteComputeProgram(state.program);
        state.program = nullptr;
        state.looseParameters.Free();
    }
    if (m_DeviceConstantBufferCount > 0 && device)
        device->DestroyComputeConstantBuffers(m_DeviceConstantBufferCount, m_ConstantBufferHandles);
    m_DeviceConstantBufferCount = 0;
    std::fill(std::begin(m_ConstantBufferHandles), std::end(m_ConstantBufferHandles), nullptr);
}

// Must follow ReleaseDeviceObjects, because the program pointers and buffer count it needs are
// lost here. The states were built by placement new, so their destructors run explicitly before
// the block is freed.
void ComputeShader::FreeRuntimeTables()
{
    for (int32_t k = 0; k < m_KernelCount; ++k)
        m_KernelStates[k].~ComputeKernelState();
    FreeTagged(m_KernelStates, kComputeShaderCategory);
    FreeTagged(m_ConstantData, kComputeShaderCategory);
    m_KernelStates = nullptr;
    m_KernelCount = 0;
    m_ConstantData = nullptr;
    m_ConstantDataSize = 0;
    m_DirtyConstantBuffers = 0;
    m_ConstantBufferCount = 0;
    m_ActiveVariant = -1;
}

// This order prevents leaks and double use: device objects, then the tables that name them, then a
// fresh set-up. Constants go back to zero, and kernel indices found earlier may no longer fit.
void ComputeShader::Reload()
{
    ReleaseDeviceObjects();
    FreeRuntimeTables();
    SetUpDeviceObjects();
}

int32_t ComputeShader::FindKernel(int32_t nameId) const
{
    if (const ComputeShaderVariant* variant = GetActiveVariant())
    {
        // Names are compared by their interned index, not by text. Kernel states and stored
        // kernels share the same order, so k is valid for both.
        for (int32_t k = 0; k < m_KernelCount; ++k)
        {
            if (variant->kernels[size_t(k)].name.index == nameId)
                return k;
        }
    }
    char message[256];
    std::snprintf(message, sizeof(message), "Compute shader '%s' has no kernel named '%s'", GetName(),
                  ShaderPropertyName::GetName(nameId));
    LogMessage(message, 0, __FILE__, __LINE__, 1, this, GetInstanceId());
    return -1;
}

// The quiet counterpart of FindKernel, for callers to whom an absent kernel is no error.
bool ComputeShader::HasKernel(int32_t nameId) const
{
    const ComputeShaderVariant* variant = GetActiveVariant();
    for (int32_t k = 0; variant && k < m_KernelCount; ++k)
    {
        if (variant->kernels[size_t(k)].name.index == nameId)
            return true;
    }
    return false;
}

bool ComputeShader::GetKernelThreadGroupSize(int32_t kernel, int32_t& x, int32_t& y, int32_t& z) const
{
    const ComputeShaderVariant* variant = GetActiveVariant();
    // On false the three outputs keep what the caller had in them.
    if (!variant || kernel < 0 || kernel >= m_KernelCount)
        return false;
    const int32_t* size = variant->kernels[size_t(kernel)].threadGroupSize;
    x = size[0];
    y = size[1];
    z = size[2];
    return true;
}

// Looks in the constant buffers first, and the first parameter of that name ends the search; only
// an unmatched name goes on to the loose parameters. The answer is true even when nothing matches,
// so it does not tell whether the name exists.
bool ComputeShader::SetParameter(int32_t nameId, int32_t byteCount, const void* data)
{
    const ComputeShaderVariant* variant = GetActiveVariant();
    if (!variant)
        return true;
    for (int32_t i = 0; i < m_ConstantBufferCount; ++i)
    {
        for (const ComputeParameter& parameter : variant->constantBuffers[size_t(i)].parameters)
        {
            if (parameter.name.index != nameId)
                continue;
            // Set-up kept only parameters that lie inside their buffer.
            const int64_t count = std::min<int64_t>(parameter.GetByteSize(), std::max(byteCount, 0));
            // The shorter side decides: for a 12-byte parameter, 16 given bytes are cut to 12,
            // while 4 given bytes change only the first 4. A negative byteCount counts as 0.
            if (count > 0 && data)
                std::memcpy(m_ConstantData + m_ConstantBufferOffsets[i] + parameter.byteOffset, data, size_t(count));
            // One bit per buffer position in a 32-bit mask, so kMaxComputeTableEntries must not go
            // above 32.
            m_DirtyConstantBuffers |= 1u << i;
            return true;
        }
    }
    GraphicsDevice* device = GetGraphicsDeviceOrMain();
    // Loose values have no copy in the block: they go to the programs at once, for every kernel
    // that lists the name, and a Reload loses them.
    for (int32_t k = 0; device && k < m_KernelCount; ++k)
    {
        const ComputeKernelState& state = m_KernelStates[k];
        for (const ComputeLooseParameter& record : state.looseParameters)
        {
            if (record.nameId == nameId)
                device->SetComputeProgramParameter(state.program, record, byteCount, data);
        }
    }
    return true;
}

// Records the texture for later dispatches without touching the device. True means that the kernel
// index was valid, not that the name was found in it.
bool ComputeShader::SetTexture(int32_t kernel, int32_t nameId, int32_t textureId, int32_t dimension)
{
    const ComputeShaderVariant* variant = GetActiveVariant();
    if (!variant || kernel < 0 || kernel >= m_KernelCount)
        return false;
    const ComputeKernel& record = variant->kernels[size_t(kernel)];
    ComputeKernelState& state = m_KernelStates[kernel];
    // No break here: each texture binding of that name takes the texture, while among the
    // random-write bindings only the first match does.
    for (int32_t j = 0; j < state.textureCount; ++j)
    {
        if (record.textureBindings[size_t(j)].name.index == nameId)
        {
            state.textureId[j] = textureId;
            state.textureDimension[j] = dimension;
        }
    }
    for (int32_t j = 0; j < state.randomWriteCount; ++j)
    {
        if (record.randomWriteBindings[size_t(j)].name.index == nameId)
        {
            state.randomWriteTextureId[j] = textureId;
            state.randomWriteTextureDimension[j] = dimension;
            // A random-write slot can hold a texture or a buffer, and this bit says which.
            // SetBuffer clears it again, so the later of the two calls decides.
            state.randomWriteBindPoint[j] |= kComputeRandomWriteTextureBit;
            break;
        }
    }
    return true;
}

// Works like SetTexture for buffer handles, but a bad kernel index is also logged.
bool ComputeShader::SetBuffer(int32_t kernel, int32_t nameId, int32_t bufferHandle)
{
    const ComputeShaderVariant* variant = GetActiveVariant();
    if (!variant || kernel < 0 || kernel >= m_KernelCount)
    {
        char message[160];
        std::snprintf(message, sizeof(message), "Compute shader '%s': kernel index %d is out of range", GetName(),
                      kernel);
        LogMessage(message, 0, __FILE__, __LINE__, 1, this, GetInstanceId());
        return false;
    }
    const ComputeKernel& record = variant->kernels[size_t(kernel)];
    ComputeKernelState& state = m_KernelStates[kernel];
    for (int32_t j = 0; j < state.bufferCount; ++j)
    {
        if (record.bufferBindings[size_t(j)].name.index == nameId)
        {
            state.bufferHandle[j] = bufferHandle;
            break;
        }
    }
    for (int32_t j = 0; j < state.randomWriteCount; ++j)
    {
        if (record.randomWriteBindings[size_t(j)].name.index == nameId)
        {
            state.randomWriteBufferHandle[j] = bufferHandle;
            state.randomWriteBindPoint[j] &= ~kComputeRandomWriteTextureBit;
            break;
        }
    }
    return true;
}

// Checks that the kernel can run, then binds its program, constants and resources, leaving only
// the dispatch itself to the caller. Null means the reason has been logged. The tests form a chain
// because the program can be read only once the index is known to be in range.
ComputeKernelState* ComputeShader::PrepareDispatch(int32_t kernel)
{
    char message[160];
    const char* reason = nullptr;
    if (!GetGraphicsCaps().supportsComputeShaders)
        reason = "compute shaders are not supported";
    else if (kernel < 0 || kernel >= m_KernelCount)
        reason = "the kernel index is out of range";
    else if (!m_KernelStates[kernel].program)
        reason = "the kernel has no program";
    GraphicsDevice* device = GetGraphicsDeviceOrMain();
    if (!reason && !device)
        reason = "there is no graphics device";
    if (reason)
    {
        std::snprintf(message, sizeof(message), "Compute shader '%s' cannot dispatch kernel %d: %s", GetName(),
                      kernel, reason);
        LogMessage(message, 0, __FILE__, __LINE__, 1, this, GetInstanceId());
        return nullptr;
    }
    ComputeKernelState& state = m_KernelStates[kernel];
    device->SetComputeProgram(state.program);
    // Gets the whole block along with the dirty mask and this kernel's slots. The mask is not
    // cleared here; the callers do that after the dispatch.
    device->UpdateComputeConstantBuffers(m_ConstantBufferCount, m_ConstantBufferHandles, m_DirtyConstantBuffers,
                                         m_ConstantDataSize, m_ConstantData, m_ConstantBufferSizes,
                                         m_ConstantBufferOffsets, state.constantBufferSlot);
    // Filled by position, so the order here must follow the members of ComputeResourceTables.
    const ComputeResourceTables tables = {state.textureCount,
                                          state.textureId,
                                          state.textureDimension,
                                          state.textureBindPoint,
                                          state.samplerCount,
                                          state.samplerPacked,
                                          state.bufferCount,
                                          state.bufferHandle,
                                          state.bufferBindPoint,
                                          state.bufferExtra,
                                          state.randomWriteCount,
                                          state.randomWriteBufferHandle,
                                          state.randomWriteTextureId,
                                          state.randomWriteTextureDimension,
                                          state.randomWriteBindPoint,
                                          state.randomWriteExtra};
    device->SetComputeResources(tables);
    return &state;
}

void ComputeShader::ClearUsedDirtyBits(const ComputeKernelState& state)
{
    // Buffers the kernel does not use stay dirty for the next kernel.
    for (int32_t i = 0; i < kMaxComputeTableEntries; ++i)
    {
        // With dirty bits 0 and 2 set (mask 5) and a kernel that uses buffers 0 and 1, the mask
        // becomes 4, so buffer 2 is still passed on as changed for a later kernel.
        if (state.constantBufferSlot[i] >= 0)
            m_DirtyConstantBuffers &= ~(1u << i);
    }
}

bool ComputeShader::Dispatch(int32_t kernel, int32_t x, int32_t y, int32_t z)
{
    ComputeKernelState* state = PrepareDispatch(kernel);
    if (!state)
        return false;
    // PrepareDispatch has already made sure that there is a device, so it is used without another
    // test.
    GetGraphicsDeviceOrMain()->DispatchCompute(state->program, x, y, z);
    ClearUsedDirtyBits(*state);
    return true;
}

// Differs from Dispatch only in where the group counts come from: the device reads them from the
// argument buffer at byteOffset.
bool ComputeShader::DispatchIndirect(int32_t kernel, int32_t argumentBuffer, int32_t byteOffset)
{
    ComputeKernelState* state = PrepareDispatch(kernel);
    if (!state)
        return false;
    GetGraphicsDeviceOrMain()->DispatchComputeIndirect(state->program, argumentBuffer, byteOffset);
    ClearUsedDirtyBits(*state);
    return true;
}
