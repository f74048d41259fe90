/*
 * Lets compute shader code run without a GPU and shows afterwards what it asked of the device.
 * ComputeTestDevice overrides the compute calls, logs their names in order in one list and keeps
 * their arguments in public members for a test to read. SetUpComputeShaderClasses has to come
 * before the Make functions, since they need the registered class or the property name table.
 * MakeComputeVariant then combines the binding and parameter helpers into a variant with known
 * names, slots and sizes.
 */
#pragma once

// Compute shaders for tests, benchmarks and the fuzz seeds: a device that
// records the compute operations it is asked for, the class set-up, and a
// small two-kernel variant.
#include "gfx/device/GraphicsDevice.h"
#include "gfx/shaders/ComputeShader.h"
#include "object/ContentObject.h"
#include "object/types/TypeRegistry.h"

#include <algorithm>
#include <cstring>
#include <map>
#include <string>
#include <vector>

// Some records grow with each call, such as calls, released and counters. Others hold the last
// call alone, such as groups, resources and createdBufferSizes. A test that looks at one part of a
// sequence clears the growing lists first.
class ComputeTestDevice : public GraphicsDevice
{
public:
    explicit ComputeTestDevice(int32_t type = kDeviceTypeDirect3D11) { SetDeviceType(type); }
    void SetType(int32_t type) { SetDeviceType(type); }

    void* CreateComputeProgram(void**, const uint8_t* bytes, int32_t size) override
    {
        calls.push_back("CreateComputeProgram");
        // The code is kept before the failure check, so a refused program is recorded and counted
        // too.
        programCodes.emplace_back(bytes, bytes + size);
        if (failPrograms)
            return nullptr;
        // A made-up address that tells programs apart and must not be dereferenced: the first
        // program gets 0x1010, the second 0x1020.
        return reinterpret_cast<void*>(uintptr_t(0x1000 + 0x10 * programCodes.size()));
    }
    void DeleteComputeProgram(void* program) override
    {
        calls.push_back("DeleteComputeProgram");
        deletedPrograms.push_back(program);
    }
    void ResolveComputeProgramBindings(DeviceComputeProgram*, const ComputeKernel& kernel, const ComputeConstantBuffer*,
                                       int32_t constantBufferCount, ComputeLooseParameterList& loose,
                                       uint8_t flag) override
    {
        calls.push_back("ResolveComputeProgramBindings");
        resolvedBufferCounts.push_back(constantBufferCount);
        backEndFlags.push_back(flag);
        (void)kernel;
        // Reports each name the test put in looseNames as a loose parameter whose other values are
        // 0.
        for (int32_t id : looseNames)
            loose.PushBack({id, {0, 0, 0, 0, 0}});
    }
    void CreateComputeConstantBuffers(int32_t count, const int32_t* sizes, void** handles) override
    {
        calls.push_back("CreateComputeConstantBuffers");
        createdBufferSizes.assign(sizes, sizes + count);
        // The handles start at 0x100 on every call, so two calls give out the same ones.
        for (int32_t i = 0; i < count; ++i)
            handles[i] = reinterpret_cast<void*>(uintptr_t(0x100 + i));
    }
    void DestroyComputeConstantBuffers(int32_t count, void* const*) override
    {
        calls.push_back("DestroyComputeConstantBuffers");
        destroyedBufferCount = count;
    }
    void UpdateComputeConstantBuffers(int32_t count, void* const*, uint32_t dirtyMask, int32_t, const uint8_t*,
                                      const int32_t*, const int32_t*, const int32_t* slots) override
    {
        calls.push_back("UpdateComputeConstantBuffers");
        updatedDirtyMask = dirtyMask;
        // Copies a full table whatever count says, so slots has to point to
        // kMaxComputeTableEntries values.
        updatedSlots.assign(slots, slots + kMaxComputeTableEntries);
        (void)count;
    }
    void SetComputeProgramParameter(DeviceComputeProgram* program, const ComputeLooseParameter& parameter,
                                    int32_t byteCount, const void*) override
    {
        calls.push_back("SetComputeProgramParameter");
        // The size of the value is kept, but not its bytes.
        looseSets.push_back({program, parameter.nameId, byteCount});
    }
    void SetComputeResources(const ComputeResourceTables& tables) override
    {
        calls.push_back("SetComputeResources");
        resources = tables;
    }
    void SetComputeProgram(DeviceComputeProgram* program) override
    {
        calls.push_back("SetComputeProgram");
        boundProgram = program;
    }
    void DispatchCompute(DeviceComputeProgram*, int32_t x, int32_t y, int32_t z) override
    {
        calls.push_back("DispatchCompute");
        // Three numbers here and two in the indirect call, so the length of groups tells which
        // kind of dispatch came last.
        groups = {x, y, z};
    }
    void DispatchComputeIndirect(DeviceComputeProgram*, int32_t buffer, int32_t offset) override
    {
        calls.push_back("DispatchComputeIndirect");
        groups = {buffer, offset};
    }
    int32_t CreateComputeBufferHandle(const ComputeBufferDescription& description) override
    {
        calls.push_back("CreateComputeBufferHandle");
        described = description;
        // Counts up before returning, so the handles are 41, 42 and so on, separately for each
        // device object.
        return ++lastBufferHandle;
    }
    void SetUpComputeBuffer(int32_t handle, int32_t count, int32_t stride, int32_t type) override
    {
        calls.push_back("SetUpComputeBuffer");
        setUpBuffer = {handle, count, stride, type};
    }

    // Buffer contents are kept per handle, as the device would.
    int32_t SetComputeBufferBytes(int32_t handle, const void* data, int32_t size) override
    {
        calls.push_back("SetComputeBufferBytes");
        const auto* bytes = static_cast<const uint8_t*>(data);
        // Replaces all the bytes of the handle, so a shorter write also shortens what a later read
        // can give.
        contents[handle].assign(bytes, bytes + size);
        return size;
    }
    int32_t GetComputeBufferBytes(int32_t handle, void* destination, int32_t size) override
    {
        calls.push_back("GetComputeBufferBytes");
        // An unknown handle gets an empty entry here, so reading it copies nothing and returns 0.
        const std::vector<uint8_t>& bytes = contents[handle];
        const int32_t count = std::min<int32_t>(size, int32_t(bytes.size()));
        if (count > 0)
            std::memcpy(destination, bytes.data(), size_t(count));
        // Records the size asked for, which can be larger than the count copied and returned.
        readSizes.push_back(size);
        return count;
    }
    void SetComputeBufferCounter(int32_t handle, uint32_t value) override
    {
        calls.push_back("SetComputeBufferCounter");
        // The value is stored as signed so that it fits in one list with the handle.
        counters.push_back({handle, int32_t(value)});
    }
    void CopyComputeBufferCounter(int32_t source, int32_t destination, uint32_t offset) override
    {
        calls.push_back("CopyComputeBufferCounter");
        counterCopies.push_back({source, destination, int32_t(offset)});
    }
    void UnbindComputeBuffer(int32_t handle) override
    {
        calls.push_back("UnbindComputeBuffer");
        unbound.push_back(handle);
    }
    void ReleaseComputeBuffer(int32_t handle) override
    {
        calls.push_back("ReleaseComputeBuffer");
        // The contents stay in the map after a release, so a test can still look at them.
        released.push_back(handle);
    }
    // The one override that leaves no entry in calls. Handle 41 gives 0x5029.
    intptr_t GetComputeBufferNativeHandle(int32_t handle) override { return 0x5000 + handle; }

    std::map<int32_t, std::vector<uint8_t>> contents;
    std::vector<int32_t> readSizes;
    std::vector<std::vector<int32_t>> counters;
    std::vector<std::vector<int32_t>> counterCopies;
    std::vector<int32_t> unbound;
    std::vector<int32_t> released;

    struct LooseSet
    {
        DeviceComputeProgram* program;
        int32_t nameId;
        int32_t byteCount;
    };
    std::vector<std::string> calls;
    std::vector<std::vector<uint8_t>> programCodes;
    std::vector<void*> deletedPrograms;
    std::vector<int32_t> resolvedBufferCounts;
    std::vector<uint8_t> backEndFlags;
    // Set by the test before the bindings are resolved; an input, not a record.
    std::vector<int32_t> looseNames;
    std::vector<int32_t> createdBufferSizes;
    // -1 means that no destroy call came, which differs from a call with a count of 0.
    int32_t destroyedBufferCount = -1;
    uint32_t updatedDirtyMask = 0;
    std::vector<int32_t> updatedSlots;
    std::vector<LooseSet> looseSets;
    ComputeResourceTables resources = {};
    DeviceComputeProgram* boundProgram = nullptr;
    std::vector<int32_t> groups;
    ComputeBufferDescription described = {};
    std::vector<int32_t> setUpBuffer;
    // Starting at 40 keeps the handles away from 0, which a released ComputeBuffer holds.
    int32_t lastBufferHandle = 40;
    // Set by a test to make program creation return null.
    bool failPrograms = false;
};

// A fresh object system with the compute shader class and the name table.
inline void SetUpComputeShaderClasses()
{
    // An object system left by an earlier test is shut down first, so this can run before every
    // test.
    if (GetTypeRegistry())
        ShutdownObjectSystem();
    InitObjectSystem();
    RegisterContentObjectClass();
    RegisterAssetClass();
    ComputeShader::Register();
    // Built after the three classes are registered, so that the tables include them.
    GetTypeRegistry()->BuildIdTables();
    // The name table can outlast the object system, so it is made just when there is none yet.
    if (!ShaderPropertyNamesExist())
        InitShaderPropertyNames();
}

inline ComputeShader* MakeComputeShader()
{
    // The object is created from ComputeShader's own type info, which is what makes the static
    // cast valid.
    return static_cast<ComputeShader*>(
        CreateObjectOfType(ComputeShader::GetClassTypeInfo(), 0, MemoryCategory::Default, 0));
}

inline ComputeBinding MakeComputeBinding(const char* name, int32_t bindPoint, int32_t extraA = 0, int32_t extraB = 0)
{
    ComputeBinding binding;
    binding.name.SetFromName(name);
    // Every binding gets the same second name, so it cannot be used to tell bindings apart.
    binding.secondName.SetFromName("_Second");
    binding.bindPoint = bindPoint;
    binding.extra = {extraA, extraB};
    return binding;
}

inline ComputeParameter MakeComputeParameter(const char* name, int32_t offset, int32_t arraySize, int32_t kind,
                                             int32_t dimension)
{
    ComputeParameter parameter;
    parameter.name.SetFromName(name);
    parameter.byteOffset = offset;
    parameter.arraySize = arraySize;
    parameter.kind = kind;
    parameter.dimension = dimension;
    return parameter;
}

// Three constant buffers (Globals 64 bytes, Unused 16, Locals 128); kernel
// "Blur" uses Globals at slot 3 and Locals at slot 5 and reads and writes
// textures and buffers; kernel "Clear" uses Unused only.
inline ComputeShaderVariant MakeComputeVariant(int32_t deviceType, int32_t subKind = 0)
{
    ComputeShaderVariant variant;
    variant.deviceType = deviceType;
    variant.subKind = subKind;
    variant.backEndFlag = 1;
    ComputeConstantBuffer globals;
    globals.name.SetFromName("Globals");
    globals.byteSize = 64;
    globals.parameters.push_back(MakeComputeParameter("_Tint", 0, 0, 1, 3));
    globals.parameters.push_back(MakeComputeParameter("_Pairs", 16, 2, 1, 2));
    ComputeConstantBuffer unused;
    unused.name.SetFromName("Unused");
    unused.byteSize = 16;
    unused.parameters.push_back(MakeComputeParameter("_Spare", 0, 0, 0, 1));
    ComputeConstantBuffer locals;
    locals.name.SetFromName("Locals");
    locals.byteSize = 128;
    locals.parameters.push_back(MakeComputeParameter("_Transform", 0, 0, 2, 4));
    locals.parameters.push_back(MakeComputeParameter("_Scale", 64, 0, 0, 1));
    // The order sets the indices: Globals 0, Unused 1, Locals 2. Blur uses 0 and 2, so its buffers
    // are not adjacent and an index into its own bindings differs from one into this list.
    variant.constantBuffers = {globals, unused, locals};

    ComputeKernel blur;
    blur.name.SetFromName("Blur");
    // The slots 3 and 5 differ from the buffers' indices 0 and 2, so mixing up the two would show
    // in a test.
    blur.constantBufferBindings = {MakeComputeBinding("Globals", 3), MakeComputeBinding("Locals", 5)};
    // _Source is bound at points 0 and 2, so a texture set under that name has two places to
    // reach.
    blur.textureBindings = {MakeComputeBinding("_Source", 0), MakeComputeBinding("_Shared", 1),
                            MakeComputeBinding("_Source", 2)};
    blur.samplers = {{1, 2}, {3, 4}};
    blur.bufferBindings = {MakeComputeBinding("_Input", 4, 7, 8)};
    // _Shared is also among the texture bindings, so one name is both read and written by this
    // kernel.
    blur.randomWriteBindings = {MakeComputeBinding("_Output", 6, 9, 10), MakeComputeBinding("_Shared", 7)};
    // The code is 3 bytes here and 1 byte in Clear, which lets a test see whose code reached the
    // device.
    for (uint8_t b : {0xC0, 0xDE, 0x01})
        blur.code.PushBack(b);
    blur.threadGroupSize[0] = 8;
    blur.threadGroupSize[1] = 8;
    blur.threadGroupSize[2] = 1;
    ComputeKernel clear;
    clear.name.SetFromName("Clear");
    clear.constantBufferBindings = {MakeComputeBinding("Unused", 0)};
    clear.code.PushBack(0x42);
    clear.threadGroupSize[0] = 64;
    clear.threadGroupSize[1] = clear.threadGroupSize[2] = 1;
    // Blur becomes kernel 0 and Clear kernel 1. The list holds copies, so later changes to the
    // locals would not reach the variant.
    variant.kernels = {blur, clear};
    return variant;
}
