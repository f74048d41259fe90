#pragma once

#include "core/containers/StringArray.h"
#include "core/memory/DynamicArray.h"
#include "gfx/device/ComputeDeviceTypes.h"
#include "gfx/shaders/ShaderPropertyName.h"
#include "object/Asset.h"
#include "object/serialize/ValueTransfers.h"

#include <cstdint>
#include <vector>

constexpr int32_t kComputeShaderClassId = 72;
// The tables of a kernel and of a variant's constant buffers hold this many
// entries; the dirty mask has a bit for each constant buffer.
constexpr int32_t kMaxComputeTableEntries = 16;
// No device binds a larger constant buffer (4,096 four-float registers); a
// stored size beyond it is damage, and would make set-up allocate for it.
constexpr int32_t kMaxComputeConstantBufferSize = 65536;
// GetVariant's device type for "the current device".
constexpr int32_t kComputeCurrentDeviceType = 22;

template <class T> using ComputeVector = std::vector<T, StandardAllocator<T, kComputeShaderCategory>>;

// A resource a kernel uses, by name, at a bind point. The second name and the
// extra values belong to the back end.
struct ComputeBinding
{
    ShaderPropertyName name;
    ShaderPropertyName secondName;
    int32_t bindPoint = 0;
    ComputeBindingExtra extra = {0, 0};
};

struct ComputeSampler
{
    int32_t first = 0;
    int32_t second = 0;
};

// A value inside a constant buffer. Kinds 0 and 1 are scalars and vectors
// (dimension = columns), 2 and above matrices (dimension = rows); an array
// size below 1 is no array.
struct ComputeParameter
{
    ShaderPropertyName name;
    int32_t type = 0;
    int32_t byteOffset = 0;
    int32_t arraySize = 0;
    int32_t kind = 0;
    int32_t dimension = 0;

    // Bytes the parameter occupies in its buffer (64-bit: the stored values are unchecked).
    int64_t GetByteSize() const;
};

struct ComputeConstantBuffer
{
    ShaderPropertyName name;
    int32_t byteSize = 0;
    ComputeVector<ComputeParameter> parameters;
};

struct ComputeKernel
{
    ShaderPropertyName name;
    ComputeVector<ComputeBinding> constantBufferBindings;
    ComputeVector<ComputeBinding> textureBindings;
    ComputeVector<ComputeSampler> samplers;
    ComputeVector<ComputeBinding> bufferBindings;
    ComputeVector<ComputeBinding> randomWriteBindings;
    DynamicArray<uint8_t> code{kComputeShaderCategory};
    int32_t threadGroupSize[3] = {0, 0, 0};
};

// The kernels of one back end (and, for OpenGL, one context kind).
struct ComputeShaderVariant
{
    int32_t deviceType = 0;
    int32_t subKind = 0;
    ComputeVector<ComputeKernel> kernels;
    ComputeVector<ComputeConstantBuffer> constantBuffers;
    uint8_t backEndFlag = 0;
};

// What a kernel has bound, table by table, for its next dispatch.
struct ComputeKernelState
{
    DeviceComputeProgram* program = nullptr;
    // Per constant buffer of the variant: the kernel's slot, -1 when unused.
    int32_t constantBufferSlot[kMaxComputeTableEntries];
    int32_t textureCount = 0;
    int32_t textureBindPoint[kMaxComputeTableEntries];
    int32_t textureId[kMaxComputeTableEntries];
    int32_t textureDimension[kMaxComputeTableEntries];
    int32_t samplerCount = 0;
    uint32_t samplerPacked[kMaxComputeTableEntries];
    int32_t bufferCount = 0;
    int32_t bufferBindPoint[kMaxComputeTableEntries];
    ComputeBindingExtra bufferExtra[kMaxComputeTableEntries];
    int32_t bufferHandle[kMaxComputeTableEntries];
    int32_t randomWriteCount = 0;
    uint32_t randomWriteBindPoint[kMaxComputeTableEntries];
    ComputeBindingExtra randomWriteExtra[kMaxComputeTableEntries];
    int32_t randomWriteBufferHandle[kMaxComputeTableEntries];
    int32_t randomWriteTextureId[kMaxComputeTableEntries];
    int32_t randomWriteTextureDimension[kMaxComputeTableEntries];
    ComputeLooseParameterList looseParameters{kComputeShaderCategory};
};

// The stored fields of a variant list, in the one order every pass uses.
template <class Pass> void TransferComputeShaderVariants(Pass& pass, ComputeVector<ComputeShaderVariant>& variants);

// Compute programs of one or more back ends with the bookkeeping of their
// bindings and shared constant buffers. After loading, Reload picks the
// variant of the current device and makes its device objects; scripts then
// set values by name id and dispatch kernels by index.
class ComputeShader : public Asset
{
    GANNET_CLASS(ComputeShader, Asset)
    GANNET_TRANSFER_ENTRIES()
public:
    ComputeShader(MemoryCategory category, int32_t creationMode);
    ~ComputeShader() override;

    template <class Pass> void Transfer(Pass& pass);
    void WakeAfterLoad(int32_t mode) override;

    // Never null: a new empty variant is appended when none fits. The type
    // kComputeCurrentDeviceType means the calling thread's device (and, on
    // OpenGL, the context kind of the capabilities).
    ComputeShaderVariant* GetVariant(int32_t deviceType, int32_t subKind);

    void SetUpDeviceObjects();
    void ReleaseDeviceObjects();
    void FreeRuntimeTables();
    // Release, free, set up: after loading and after a device change.
    void Reload();
    void Unload() { ReleaseDeviceObjects(); }

    // -1, logged with the name, for an unknown name.
    int32_t FindKernel(int32_t nameId) const;
    bool HasKernel(int32_t nameId) const;
    bool GetKernelThreadGroupSize(int32_t kernel, int32_t& x, int32_t& y, int32_t& z) const;

    // Copies into the constant buffer that holds the name, or hands the value
    // to every kernel's loose parameter of that name; true in any case.
    bool SetParameter(int32_t nameId, int32_t byteCount, const void* data);
    bool SetTexture(int32_t kernel, int32_t nameId, int32_t textureId, int32_t dimension);
    bool SetBuffer(int32_t kernel, int32_t nameId, int32_t bufferHandle);
    bool Dispatch(int32_t kernel, int32_t x, int32_t y, int32_t z);
    bool DispatchIndirect(int32_t kernel, int32_t argumentBuffer, int32_t byteOffset);

    ComputeVector<ComputeShaderVariant>& GetVariants() { return m_Variants; }
    int32_t GetKernelCount() const { return m_KernelCount; }
    const ComputeKernelState* GetKernelState(int32_t kernel) const;
    const uint8_t* GetConstantData() const { return m_ConstantData; }
    int32_t GetConstantDataSize() const { return m_ConstantDataSize; }
    uint32_t GetDirtyConstantBuffers() const { return m_DirtyConstantBuffers; }
    int32_t GetConstantBufferOffset(int32_t index) const { return m_ConstantBufferOffsets[index]; }
    int32_t GetConstantBufferSize(int32_t index) const { return m_ConstantBufferSizes[index]; }
    void* GetConstantBufferHandle(int32_t index) const { return m_ConstantBufferHandles[index]; }
    int32_t GetConstantBufferCount() const { return m_ConstantBufferCount; }
    // The variant the runtime tables were built from, or null.
    const ComputeShaderVariant* GetActiveVariant() const;

    static void Register();

private:
    // Drops what the tables cannot hold or would write past (logged).
    void DropUnusableConstantData(ComputeShaderVariant& variant);
    void BuildKernelState(const ComputeShaderVariant& variant, const ComputeKernel& kernel, ComputeKernelState& state);
    // The kernel ready on the device, or null after logging why not.
    ComputeKernelState* PrepareDispatch(int32_t kernel);
    void ClearUsedDirtyBits(const ComputeKernelState& state);

    ComputeVector<ComputeShaderVariant> m_Variants;
    ComputeKernelState* m_KernelStates = nullptr;
    int32_t m_KernelCount = 0;
    uint8_t* m_ConstantData = nullptr;
    int32_t m_ConstantDataSize = 0;
    uint32_t m_DirtyConstantBuffers = 0;
    int32_t m_ConstantBufferOffsets[kMaxComputeTableEntries] = {};
    int32_t m_ConstantBufferSizes[kMaxComputeTableEntries] = {};
    void* m_ConstantBufferHandles[kMaxComputeTableEntries] = {};
    // Which variant the tables belong to and how many constant buffers the
    // device made for it.
    int32_t m_ActiveVariant = -1;
    // The constant buffers of the active variant that the tables cover.
    int32_t m_ConstantBufferCount = 0;
    int32_t m_DeviceConstantBufferCount = 0;
};


// ---- stored form ------------------------------------------------------------------------------------

// A name id stored as its text; reading interns the text.
template <class Pass> void TransferComputeName(Pass& pass, ShaderPropertyName& name, const char* field)
{
    TempString text;
    if constexpr (!PassTraits<Pass>::kReads)
        text = name.GetName();
    TransferString(pass, text, field);
    if constexpr (PassTraits<Pass>::kReads)
    {
        if (FieldWasRead(pass))
        {
            // Before the name table exists a holder is only recorded for
            // later, which this local one would not outlive.
            ShaderPropertyName interned;
            if (ShaderPropertyNamesExist())
                interned.SetFromName(text.c_str());
            name = interned;
        }
    }
}

template <class Pass> void TransferComputeBindings(Pass& pass, ComputeVector<ComputeBinding>& bindings, const char* field)
{
    TransferArray(pass, bindings, field, 20, 0,
                  [](Pass& p, ComputeBinding& binding)
                  {
                      if (!p.BeginComposite(kArrayElementFieldName, "ComputeBinding", &binding, 0))
                          return;
                      TransferComputeName(p, binding.name, "m_Name");
                      TransferComputeName(p, binding.secondName, "m_SecondName");
                      p.TransferScalar(binding.bindPoint, "m_BindPoint", kSInt32TypeName, 0);
                      if (p.BeginComposite("m_Extra", "ComputeBindingExtra", &binding.extra, 0))
                      {
                          p.TransferScalar(binding.extra.extraA, "m_ExtraA", kSInt32TypeName, 0);
                          p.TransferScalar(binding.extra.extraB, "m_ExtraB", kSInt32TypeName, 0);
                          p.EndComposite();
                      }
                      p.EndComposite();
                  });
}

template <class Pass> void TransferComputeKernel(Pass& pass, ComputeKernel& kernel)
{
    if (!pass.BeginComposite(kArrayElementFieldName, "ComputeKernel", &kernel, 0))
        return;
    TransferComputeName(pass, kernel.name, "m_Name");
    TransferComputeBindings(pass, kernel.constantBufferBindings, "m_ConstantBufferBindings");
    TransferComputeBindings(pass, kernel.textureBindings, "m_TextureBindings");
    TransferArray(pass, kernel.samplers, "m_Samplers", 8, 0,
                  [](Pass& p, ComputeSampler& sampler)
                  {
                      if (!p.BeginComposite(kArrayElementFieldName, "ComputeSampler", &sampler, 0))
                          return;
                      p.TransferScalar(sampler.first, "m_First", kSInt32TypeName, 0);
                      p.TransferScalar(sampler.second, "m_Second", kSInt32TypeName, 0);
                      p.EndComposite();
                  });
    TransferComputeBindings(pass, kernel.bufferBindings, "m_BufferBindings");
    TransferComputeBindings(pass, kernel.randomWriteBindings, "m_RandomWriteBindings");
    TransferByteArray(pass, kernel.code, "m_Code");
    // Stored as a counted list; three values are kept and any more skipped.
    DynamicArray<int32_t> groupSize{MemoryCategory::Temporary};
    if constexpr (!PassTraits<Pass>::kReads)
    {
        for (int32_t value : kernel.threadGroupSize)
            groupSize.PushBack(value);
    }
    TransferInt32Array(pass, groupSize, "m_ThreadGroupSize");
    if constexpr (PassTraits<Pass>::kReads)
    {
        if (FieldWasRead(pass))
        {
            for (uint32_t i = 0; i < 3; ++i)
                kernel.threadGroupSize[i] = i < groupSize.size() ? groupSize[i] : 0;
        }
    }
    pass.EndComposite();
}

template <class Pass> void TransferComputeConstantBuffer(Pass& pass, ComputeConstantBuffer& buffer)
{
    if (!pass.BeginComposite(kArrayElementFieldName, "ComputeConstantBuffer", &buffer, 0))
        return;
    TransferComputeName(pass, buffer.name, "m_Name");
    pass.TransferScalar(buffer.byteSize, "m_ByteSize", kSInt32TypeName, 0);
    TransferArray(pass, buffer.parameters, "m_Params", 24, 0,
                  [](Pass& p, ComputeParameter& parameter)
                  {
                      if (!p.BeginComposite(kArrayElementFieldName, "ComputeParameter", &parameter, 0))
                          return;
                      TransferComputeName(p, parameter.name, "m_Name");
                      p.TransferScalar(parameter.type, "m_Type", kSInt32TypeName, 0);
                      p.TransferScalar(parameter.byteOffset, "m_ByteOffset", kSInt32TypeName, 0);
                      p.TransferScalar(parameter.arraySize, "m_ArraySize", kSInt32TypeName, 0);
                      p.TransferScalar(parameter.kind, "m_Kind", kSInt32TypeName, 0);
                      p.TransferScalar(parameter.dimension, "m_Dimension", kSInt32TypeName, 0);
                      p.EndComposite();
                  });
    pass.EndComposite();
}

template <class Pass> void TransferComputeShaderVariants(Pass& pass, ComputeVector<ComputeShaderVariant>& variants)
{
    TransferArray(pass, variants, "m_Variants", 20, 0,
                  [](Pass& p, ComputeShaderVariant& variant)
                  {
                      if (!p.BeginComposite(kArrayElementFieldName, "ComputeShaderVariant", &variant, 0))
                          return;
                      p.TransferScalar(variant.deviceType, "m_DeviceType", kSInt32TypeName, 0);
                      p.TransferScalar(variant.subKind, "m_SubKind", kSInt32TypeName, 0);
                      TransferArray(p, variant.kernels, "m_Kernels", 32, 0,
                                    [](Pass& q, ComputeKernel& kernel) { TransferComputeKernel(q, kernel); });
                      TransferArray(p, variant.constantBuffers, "m_ConstantBuffers", 12, 0,
                                    [](Pass& q, ComputeConstantBuffer& buffer)
                                    { TransferComputeConstantBuffer(q, buffer); });
                      p.TransferScalar(variant.backEndFlag, "m_BackEndFlag", kUInt8TypeName, 0);
                      p.Align();
                      p.EndComposite();
                  });
}

template <class Pass> void ComputeShader::Transfer(Pass& pass)
{
    Super::Transfer(pass);
    if constexpr (PassTraits<Pass>::kRemapsReferences)
        return;
    if constexpr (PassTraits<Pass>::kReads)
    {
        // The runtime tables index the variant they were built from: a stored
        // form read over them takes them down first.
        ReleaseDeviceObjects();
        FreeRuntimeTables();
    }
    TransferComputeShaderVariants(pass, m_Variants);
}
