/*
 * Puts the Direct3D 12 start-up under the tests' control and records what it asks for. The wrapped
 * seam swaps the looked-up device creation for one that patches each new device's method table;
 * the patched methods consult the shared fault settings, then forward through the saved table. The
 * fixtures reset those settings and install the seam, so a test sets its faults after SetUp and
 * before the step that is to fail. The two spies use the same table swap on a single command list
 * or queue for as long as they live. The read-back helpers copy textures into buffers the CPU can
 * map.
 */
#pragma once

#include "gfx/d3d12/D3D12CommandContext.h"
#include "gfx/d3d12/D3D12DeviceCore.h"
#include "gfx/d3d12/D3D12Globals.h"
#include "gfx/d3d12/D3D12GraphicsDevice.h"
#include "gfx/d3d12/D3D12Samplers.h"
#include "core/memory/NewTagged.h"
#include "core/sync/ThreadIdentity.h"
#include "gfx/device/DeviceSelection.h"
#include "gfx/shaders/ShaderPropertyName.h"
#include "platform/common/CommandLine.h"
#include "platform/d3d12/D3D12Library.h"
#include "platform/d3d12/DxgiSubstitute.h"

#include "support/LogCapture.h"
#include "support/VulkanTestEnvironment.h"

#include <gtest/gtest.h>

#include <dlfcn.h>

#include <atomic>
#include <cstring>
#include <functional>
#include <mutex>
#include <string>
#include <vector>

// For the test programs' leak checker: vkd3d, like the driver below it,
// keeps blocks until the process ends.
constexpr const char* kVkd3dLeakSuppressions =
    "leak:libvulkan_lvp.so\nleak:libLLVM\nleak:libvkd3d.so\nleak:libvkd3d-shader.so\nleak:libvkd3d-utils.so\n";

// vkd3d's libraries stay mapped, so that what they keep until exit is
// reported under their names.
inline bool KeepVkd3dMapped()
{
    // The handles are not closed, and RTLD_NODELETE keeps the code mapped even when the seam frees
    // its own handle later. The static runs this once per process, so a failed load is remembered
    // too.
    static const bool kept = dlopen("libvkd3d-utils.so.1", RTLD_NOW | RTLD_NODELETE) != nullptr &&
                             dlopen("libvkd3d.so.1", RTLD_NOW | RTLD_NODELETE) != nullptr;
    return kept;
}

// Direct3D 12 for the tests: vkd3d over lavapipe, through a wrapper of the
// library seam that can fail a chosen step with a chosen result and shortens
// fence waits.
struct D3D12Faults
{
    // The two load faults are matched by library name in LoadLibraryWrapper, and a load refused
    // this way does not count in loads.
    bool failD3D12Load = false;
    bool failDxgiLoad = false;
    // Checked before the real look-up, so the export reads as missing even where the library has
    // it.
    std::string missingExport;
    // Read when CreateDXGIFactory2 is looked up, so it has to be set before the start-up; 0 leaves
    // the real function in place.
    HRESULT factoryResult = 0;
    // Read at each device creation; any value but 0 is returned without calling the real function,
    // so no device is made or patched.
    HRESULT deviceResult = 0;
    // Device methods: answer the result on the nth call (1 the first), or
    // on every call from the nth on when sticky.
    struct MethodFault
    {
        // 0 turns the fault off, and calls are then not counted in seen either. With call 2 the
        // first call passes and the second fails; sticky makes the third and later ones fail as
        // well.
        int call = 0;
        HRESULT result = kD3D12Fail;
        bool sticky = false;
        int seen = 0;
    };
    // Each counter runs across all devices until the faults are reset. The options and levels
    // counters advance only on feature queries of their own kind.
    MethodFault queue, options, levels, allocator, list, heap, fence, committed;
    // When not 0, the feature-level query answers this highest level.
    uint32_t scriptedMaxLevel = 0;
    // The root-signature serializer fails with this error text.
    std::string serializerError;
    // The device's creations in order: "heap:<type>:<count>", "fence:<value>",
    // "signature:<stride>", "queue", "rootsignature".
    std::vector<std::string> calls;
    // Fence waits last at most this long; each asked-for time-out is kept.
    uint32_t waitCapMs = 0;
    // Holds the time-outs as the caller gave them, before waitCapMs shortens them.
    std::vector<uint32_t> waitTimeouts;
    // Only successful loads are counted, while frees counts each request, so after a full shutdown
    // a test can compare the two.
    int loads = 0;
    int frees = 0;
    // Runs on each device made, once the faults are patched in.
    std::function<void(ID3D12Device*)> afterPatch;
};

// The wrappers are plain functions with no object to hold settings, so they share this one;
// D3D12Test::SetUp assigns a fresh value to it before each test.
inline D3D12Faults& Faults()
{
    static D3D12Faults faults;
    return faults;
}

namespace d3d12test
{

// Recording clones create heaps and resources on job threads at once: the
// wrapper's notes and counts are taken under one lock.
inline std::mutex& FaultsLock()
{
    // Held only while a call is noted and its fault decided, not during the real creation, so
    // those still overlap as they would without the wrapper.
    static std::mutex lock;
    return lock;
}

// Counts a call and tells whether it is to fail. With call 3 and sticky off, seen goes 1, 2, 3 and
// only the third call answers true. Callers that can run on several threads hold FaultsLock, as
// the count is a plain int.
inline bool Hit(D3D12Faults::MethodFault& fault)
{
    if (!fault.call)
        return false;
    ++fault.seen;
    return fault.sticky ? fault.seen >= fault.call : fault.seen == fault.call;
}

// The index of a virtual method in the table (the pointer-to-member form of
// this ABI stores 1 + the byte offset).
template <typename Method> size_t VtableIndex(Method method)
{
    // Mirrors the two words of a pointer to member. With 8-byte pointers, a method at byte offset
    // 64 is stored as 65, and (65 - 1) / 8 gives index 8. A non-virtual method would hold a code
    // address here and give a meaningless index.
    struct
    {
        uintptr_t pointer;
        ptrdiff_t adjust;
    } raw;
    // Stops the build on an ABI whose member pointers have another size, where the copy below
    // would read the wrong bytes.
    static_assert(sizeof(method) == sizeof(raw));
    std::memcpy(&raw, &method, sizeof(raw));
    return (raw.pointer - 1) / sizeof(void*);
}

// The number of entries PatchDevice copies; each index patched or called through the copy has to
// lie below it.
constexpr size_t kDeviceMethods = 44;
// Null until a device has been patched, which SetDevicePatched relies on. Each PatchDevice call
// overwrites it, so it belongs to the device patched last.
inline void**& OriginalTable()
{
    static void** table = nullptr;
    return table;
}
inline void** PatchedTable()
{
    // Static storage, because devices keep pointing at this array after PatchDevice returns.
    static void* table[kDeviceMethods];
    return table;
}

// A table entry is called as a free function, so Function must spell out the whole signature, with
// the object as its first parameter.
template <typename Function> Function Original(size_t index)
{
    return reinterpret_cast<Function>(OriginalTable()[index]);
}

// The creations the construction-order tests read.
template <typename... Rest> inline void NoteCall(const char* name, ID3D12Device*, Rest...)
{
    // Used for creations without an overload of their own below; they are noted under the method's
    // name, such as "CreateCommittedResource".
    Faults().calls.push_back(name);
}
// Matches the descriptor-heap arguments exactly, so overload resolution prefers it to the
// template. Type 0 with 256 descriptors is noted as "heap:0:256".
inline void NoteCall(const char*, ID3D12Device*, const D3D12_DESCRIPTOR_HEAP_DESC* desc, REFIID, void**)
{
    Faults().calls.push_back("heap:" + std::to_string(desc->Type) + ":" + std::to_string(desc->NumDescriptors));
}
// Chosen for fences in the same way; the number is the fence's initial value.
inline void NoteCall(const char*, ID3D12Device*, UINT64 value, D3D12_FENCE_FLAGS, REFIID, void**)
{
    Faults().calls.push_back("fence:" + std::to_string(value));
}
// Defines one replacement method. The call is noted before the fault is decided, so a failed
// creation appears in calls too. Args is a parenthesised list, applied first to the noting lambda
// and then to the real method. The inner block ends the lock before forwarding, and a fault
// returns without touching the output pointer.
#define GANNET_D3D12_FAULTY(Name, Fault, Params, Args)                                                            \
    inline HRESULT STDMETHODCALLTYPE Faulty##Name Params                                                         \
    {                                                                                                           \
        {                                                                                                       \
            std::lock_guard<std::mutex> hold(FaultsLock());                                                     \
            [](auto... a) { NoteCall(#Name, a...); } Args;                                                      \
            if (Hit(Faults().Fault))                                                                            \
                return Faults().Fault.result;                                                                   \
        }                                                                                                       \
        using Call = HRESULT(STDMETHODCALLTYPE*) Params;                                                        \
        return Original<Call>(VtableIndex(&ID3D12Device::Name)) Args;                                           \
    }

// Each use names the device method, the D3D12Faults member that controls it, the full parameter
// list starting with the object, and the same arguments for forwarding. The method name must be
// the real one, as it also picks the table index.
GANNET_D3D12_FAULTY(CreateCommandQueue, queue,
                    (ID3D12Device * self, const D3D12_COMMAND_QUEUE_DESC* desc, REFIID iid, void** queue),
                    (self, desc, iid, queue))
GANNET_D3D12_FAULTY(CreateCommandAllocator, allocator,
                    (ID3D12Device * self, D3D12_COMMAND_LIST_TYPE type, REFIID iid, void** allocator),
                    (self, type, iid, allocator))
GANNET_D3D12_FAULTY(CreateCommandList, list,
                    (ID3D12Device * self, UINT mask, D3D12_COMMAND_LIST_TYPE type, ID3D12CommandAllocator* allocator,
                     ID3D12PipelineState* state, REFIID iid, void** list),
                    (self, mask, type, allocator, state, iid, list))
GANNET_D3D12_FAULTY(CreateDescriptorHeap, heap,
                    (ID3D12Device * self, const D3D12_DESCRIPTOR_HEAP_DESC* desc, REFIID iid, void** heap),
                    (self, desc, iid, heap))
GANNET_D3D12_FAULTY(CreateFence, fence,
                    (ID3D12Device * self, UINT64 value, D3D12_FENCE_FLAGS flags, REFIID iid, void** fence),
                    (self, value, flags, iid, fence))
GANNET_D3D12_FAULTY(CreateCommittedResource, committed,
                    (ID3D12Device * self, const D3D12_HEAP_PROPERTIES* heap, D3D12_HEAP_FLAGS flags,
                     const D3D12_RESOURCE_DESC* desc, D3D12_RESOURCE_STATES state, const D3D12_CLEAR_VALUE* clear,
                     REFIID iid, void** resource),
                    (self, heap, flags, desc, state, clear, iid, resource))
#undef GANNET_D3D12_FAULTY

inline HRESULT STDMETHODCALLTYPE FaultyCheckFeatureSupport(ID3D12Device* self, D3D12_FEATURE feature, void* data,
                                                          UINT size)
{
    // The feature is tested first, so that Hit counts only queries of that feature: with
    // options.call 1, an earlier query for feature levels does not use up the fault.
    if (feature == D3D12_FEATURE_D3D12_OPTIONS && Hit(Faults().options))
        return Faults().options.result;
    if (feature == D3D12_FEATURE_FEATURE_LEVELS && Hit(Faults().levels))
        return Faults().levels.result;
    using Call = HRESULT(STDMETHODCALLTYPE*)(ID3D12Device*, D3D12_FEATURE, void*, UINT);
    // The real query runs first, so a scripted level replaces only a successful answer and a real
    // failure still reaches the caller.
    const HRESULT result = Original<Call>(VtableIndex(&ID3D12Device::CheckFeatureSupport))(self, feature, data, size);
    if (feature == D3D12_FEATURE_FEATURE_LEVELS && Faults().scriptedMaxLevel && D3D12Succeeded(result))
        static_cast<D3D12_FEATURE_DATA_FEATURE_LEVELS*>(data)->MaxSupportedFeatureLevel =
            D3D_FEATURE_LEVEL(Faults().scriptedMaxLevel);
    return result;
}

// Takes no fault: it notes the stride and forwards. A signature with a 12-byte stride is noted as
// "signature:12".
inline HRESULT STDMETHODCALLTYPE FaultyCreateCommandSignature(ID3D12Device* self, const D3D12_COMMAND_SIGNATURE_DESC* desc,
                                                             ID3D12RootSignature* root, REFIID iid, void** signature)
{
    Faults().calls.push_back("signature:" + std::to_string(desc->ByteStride));
    using Call = HRESULT(STDMETHODCALLTYPE*)(ID3D12Device*, const D3D12_COMMAND_SIGNATURE_DESC*, ID3D12RootSignature*,
                                             REFIID, void**);
    return Original<Call>(VtableIndex(&ID3D12Device::CreateCommandSignature))(self, desc, root, iid, signature);
}

// The device keeps its own methods except the ones above, which answer the
// chosen faults.
inline void PatchDevice(ID3D12Device* device)
{
    void*** object = reinterpret_cast<void***>(device);
    // A COM object starts with the pointer to its method table. The device must still have its own
    // table here: if it were already patched, the wrappers would be saved as the originals and
    // forward to themselves without end.
    OriginalTable() = *object;
    // The whole table is copied before single entries are replaced, so the methods not listed
    // below still lead straight to vkd3d.
    std::memcpy(PatchedTable(), *object, sizeof(void*) * kDeviceMethods);
    void** table = PatchedTable();
    table[VtableIndex(&ID3D12Device::CreateCommandQueue)] = reinterpret_cast<void*>(&FaultyCreateCommandQueue);
    table[VtableIndex(&ID3D12Device::CreateCommandAllocator)] = reinterpret_cast<void*>(&FaultyCreateCommandAllocator);
    table[VtableIndex(&ID3D12Device::CreateCommandList)] = reinterpret_cast<void*>(&FaultyCreateCommandList);
    table[VtableIndex(&ID3D12Device::CreateDescriptorHeap)] = reinterpret_cast<void*>(&FaultyCreateDescriptorHeap);
    table[VtableIndex(&ID3D12Device::CreateFence)] = reinterpret_cast<void*>(&FaultyCreateFence);
    table[VtableIndex(&ID3D12Device::CreateCommittedResource)] =
        reinterpret_cast<void*>(&FaultyCreateCommittedResource);
    table[VtableIndex(&ID3D12Device::CheckFeatureSupport)] = reinterpret_cast<void*>(&FaultyCheckFeatureSupport);
    table[VtableIndex(&ID3D12Device::CreateCommandSignature)] =
        reinterpret_cast<void*>(&FaultyCreateCommandSignature);
    *object = table;
}

// vkd3d's own calls on a device (its Vulkan objects, resources over images
// of ours) check the device's table: the swap-chain tests give the device
// its own table back, and the patched one only where they inject a fault.
inline void SetDevicePatched(ID3D12Device* device, bool patched)
{
    // Does nothing for a null device or before the first patch, when there is no saved table to
    // give back. Only the object's table pointer changes; the fault counters keep their values.
    if (device && OriginalTable())
        *reinterpret_cast<void***>(device) = patched ? PatchedTable() : OriginalTable();
}

// Filled by GetExportWrapper when D3D12CreateDevice is looked up, which therefore has to come
// before any call of FaultyCreateDevice.
inline PFN_D3D12_CREATE_DEVICE& RealCreateDevice()
{
    static PFN_D3D12_CREATE_DEVICE create = nullptr;
    return create;
}

inline HRESULT STDMETHODCALLTYPE FaultyCreateDevice(IUnknown* adapter, D3D_FEATURE_LEVEL level, REFIID iid,
                                                   void** device)
{
    // Asked on each call, so a test may set or clear this fault after the export has been looked
    // up.
    if (Faults().deviceResult)
        return Faults().deviceResult;
    const HRESULT result = RealCreateDevice()(adapter, level, iid, device);
    if (D3D12Succeeded(result) && *device)
    {
        // Patched before the caller sees the device, so its first creation is already noted. The
        // hook runs afterwards, so whatever it creates through the device passes the wrappers and
        // counts as well.
        PatchDevice(static_cast<ID3D12Device*>(*device));
        if (Faults().afterPatch)
            Faults().afterPatch(static_cast<ID3D12Device*>(*device));
    }
    return result;
}

// Handed out by GetExportWrapper only if a factory result was set at the look-up; it makes no
// factory and clears the output.
inline HRESULT STDMETHODCALLTYPE FaultyCreateFactory(UINT, REFIID, void** factory)
{
    *factory = nullptr;
    return Faults().factoryResult;
}

// An error blob that owns its text.
class TestErrorBlob final : public ID3DBlob
{
public:
    // The count starts at 1, a reference that belongs to whoever receives the blob.
    explicit TestErrorBlob(std::string text) : m_Text(std::move(text)) {}
    HRESULT STDMETHODCALLTYPE QueryInterface(REFIID, void** object) override
    {
        *object = nullptr;
        // No interface is offered, not even the blob's own, so a holder can only use the pointer
        // it was given.
        return kD3D12NoInterface;
    }
    ULONG STDMETHODCALLTYPE AddRef() override { return ++m_Count; }
    ULONG STDMETHODCALLTYPE Release() override
    {
        // The last release deletes the object, so it must come from new. The count is a plain
        // integer, for use by one thread at a time.
        const ULONG left = --m_Count;
        if (!left)
            delete this;
        return left;
    }
    // The text belongs to the blob, so the pointer is good only until the last release.
    void* STDMETHODCALLTYPE GetBufferPointer() override { return m_Text.data(); }
    // The length leaves out the terminating zero: "bad" gives 3.
    SIZE_T STDMETHODCALLTYPE GetBufferSize() override { return m_Text.size(); }

private:
    std::string m_Text;
    ULONG m_Count = 1;
};

inline HRESULT STDMETHODCALLTYPE FailingSerializer(const D3D12_ROOT_SIGNATURE_DESC*, D3D_ROOT_SIGNATURE_VERSION,
                                                   ID3DBlob** blob, ID3DBlob** errors)
{
    *blob = nullptr;
    // The error output is optional for the caller. When it is given, the caller owns the blob and
    // has to release it.
    if (errors)
        *errors = new TestErrorBlob(Faults().serializerError);
    return kD3D12InvalidArgument;
}

inline void* LoadLibraryWrapper(const char* name)
{
    // A refused load returns before the real seam is asked, so the library is not opened and there
    // is nothing to free.
    if ((Faults().failD3D12Load && std::strcmp(name, kD3D12LibraryName) == 0) ||
        (Faults().failDxgiLoad && std::strcmp(name, kDXGILibraryName) == 0))
        return nullptr;
    void* library = GetSystemD3D12LibrarySeam().loadLibrary(name);
    if (library)
        ++Faults().loads;
    return library;
}

// Looks up an export and swaps in a test function where one is needed. The serializer and factory
// choices are made here, at look-up, so those faults must be set before the start-up runs.
inline void* GetExportWrapper(void* library, const char* name)
{
    if (Faults().missingExport == name)
        return nullptr;
    // The real look-up comes first, so a replacement is not offered for an export the library
    // lacks.
    void* found = GetSystemD3D12LibrarySeam().getExport(library, name);
    if (!found)
        return nullptr;
    if (std::strcmp(name, "D3D12SerializeRootSignature") == 0 && !Faults().serializerError.empty())
        return reinterpret_cast<void*>(&FailingSerializer);
    if (std::strcmp(name, "CreateDXGIFactory2") == 0 && Faults().factoryResult)
        return reinterpret_cast<void*>(&FaultyCreateFactory);
    if (std::strcmp(name, "D3D12CreateDevice") == 0)
    {
        // The real function is kept before its replacement is handed out, as FaultyCreateDevice
        // calls it. The swap happens even with no fault set, because noting creations also needs
        // the patched device.
        RealCreateDevice() = reinterpret_cast<PFN_D3D12_CREATE_DEVICE>(found);
        return reinterpret_cast<void*>(&FaultyCreateDevice);
    }
    return found;
}

inline int FreeLibraryWrapper(void* library)
{
    // Counted whatever the real call answers.
    ++Faults().frees;
    return GetSystemD3D12LibrarySeam().freeLibrary(library);
}

inline bool WaitWrapper(D3D12EventHandle event, uint32_t timeoutMs)
{
    // The asked-for time is kept first, then the shorter of the two is waited. With a cap of 50, a
    // request for 5000 waits 50 ms and one for 20 waits 20 ms; a cap of 0 leaves the request as it
    // is.
    Faults().waitTimeouts.push_back(timeoutMs);
    const uint32_t cap = Faults().waitCapMs;
    return GetSystemD3D12LibrarySeam().waitForEvent(event, cap && cap < timeoutMs ? cap : timeoutMs);
}

struct TimeoutRecord
{
    // The count covers the time-outs since SetUp; the two values below describe the latest one
    // only.
    int count = 0;
    uint64_t awaited = 0;
    uint64_t completed = 0;
};
inline TimeoutRecord& Timeouts()
{
    static TimeoutRecord record;
    return record;
}
// Installed as the fence time-out handler by D3D12Test::SetUp, so a test sees a time-out here as
// data.
inline void RecordTimeout(uint64_t awaited, uint64_t completed)
{
    ++Timeouts().count;
    Timeouts().awaited = awaited;
    Timeouts().completed = completed;
}

} // namespace d3d12test

// Sets the command line the start-up reads; the vector lives as long as the test.
class D3D12CommandLine
{
public:
    explicit D3D12CommandLine(std::vector<std::string> options = {})
    {
        // The program name takes the first place, as in argv, so the options start at index 1.
        m_Strings.push_back("gannet");
        for (std::string& option : options)
            m_Strings.push_back(option);
        // The pointers are collected only once all strings are in place: a growing vector moves
        // its strings, and a short string's characters move with it.
        for (std::string& text : m_Strings)
            m_Vector.push_back(text.c_str());
        StoreCommandLine(int(m_Vector.size()), m_Vector.data());
    }
    ~D3D12CommandLine()
    {
        // Replaces pointers into this object before its strings go; the array is static, so it
        // stays valid after the destructor.
        static const char* const kEmpty[1] = {"gannet"};
        StoreCommandLine(1, kEmpty);
    }

private:
    std::vector<std::string> m_Strings;
    std::vector<const char*> m_Vector;
};

// Every test starts from nothing started and a fresh set of faults, on the
// wrapped seam; whatever it started goes again afterwards.
class D3D12Test : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // GTEST_SKIP returns from this function, which leaves m_Started false, so TearDown then
        // undoes nothing.
        if (!PinLavapipe())
            GTEST_SKIP() << "Mesa's lavapipe is not installed";
        if (!KeepVkd3dMapped())
            GTEST_SKIP() << "vkd3d is not installed";
        // vkd3d's notes on what it leaves out are not the tests' output.
        setenv("VKD3D_DEBUG", "none", 0);
        // The last argument 0 keeps a value already in the environment, so the messages can still
        // be turned on from outside for a run.
        setenv("VKD3D_SHADER_DEBUG", "none", 0);
        Faults() = D3D12Faults();
        d3d12test::Timeouts() = {};
        // Static, so that the pointer handed over stays valid after SetUp returns. The order of
        // the functions must match the members of D3D12LibrarySeam.
        static const D3D12LibrarySeam kWrapped = {d3d12test::LoadLibraryWrapper, d3d12test::GetExportWrapper,
                                                  d3d12test::FreeLibraryWrapper, d3d12test::WaitWrapper};
        SetD3D12LibrarySeam(&kWrapped);
        SetD3D12FenceTimeoutHandler(d3d12test::RecordTimeout);
        SetD3D12AdapterIndex(0);
        SetD3D12OutputIndex(0);
        m_Started = true;
    }
    void TearDown() override
    {
        // googletest calls TearDown even after a skipped SetUp.
        if (!m_Started)
            return;
        // The device goes first, while Direct3D 12 is still started. The handler and the seam are
        // put back only after the shutdown, so what it asks of the seam still passes the wrappers
        // and frees is complete.
        m_Device.reset();
        SetCurrentD3D12Device(nullptr);
        ShutdownD3D12();
        SetD3D12FenceTimeoutHandler(nullptr);
        SetD3D12LibrarySeam(nullptr);
        SetSubstituteTearingSupported(false);
        SetSubstituteAdapterScript(nullptr);
    }

    // Starts Direct3D 12 and the shared device parts, made the thread's device.
    bool StartDevice()
    {
        // Faults have to be set before this call. After a failure here no device is made and the
        // current one is left as it was.
        if (!InitializeD3D12())
            return false;
        // If creation fails, the current device is set to null as well, so no stale pointer
        // remains.
        m_Device = D3D12DeviceCore::Create();
        SetCurrentD3D12Device(m_Device.get());
        return m_Device != nullptr;
    }

    // Owned by the fixture; a test may reset it early to look at destruction, as TearDown accepts
    // null.
    std::unique_ptr<D3D12DeviceCore> m_Device;
    bool m_Started = false;
};

// The same with Direct3D 12 and the shared device parts started.
class D3D12DeviceTest : public D3D12Test
{
protected:
    void SetUp() override
    {
        // A skip in the base's SetUp only returns from that function, so it has to be asked for
        // again here before anything is started.
        D3D12Test::SetUp();
        if (IsSkipped())
            return;
        ASSERT_TRUE(StartDevice());
    }
};

// The same with the process's sampler cache made as well.
class D3D12SamplerCacheTest : public D3D12DeviceTest
{
protected:
    void SetUp() override
    {
        D3D12DeviceTest::SetUp();
        // The base's ASSERT_TRUE also leaves only its own function, hence the check for a fatal
        // failure besides the skip.
        if (IsSkipped() || HasFatalFailure())
            return;
        ASSERT_NE(SamplerCache::Create(), nullptr);
    }
    void TearDown() override
    {
        // The samplers go before the device they were made on. This line is also reached after a
        // skipped SetUp, when no cache was made.
        SamplerCache::Destroy();
        D3D12DeviceTest::TearDown();
    }
};

// A committed buffer in a default or read-back heap.
inline ID3D12Resource* CreateTestBuffer(D3D12_HEAP_TYPE type, uint64_t size, D3D12_RESOURCE_STATES state)
{
    // Node mask 1 names the first GPU node, the only one on a single-adapter device.
    D3D12_HEAP_PROPERTIES heap = {};
    heap.Type = type;
    heap.CreationNodeMask = 1;
    heap.VisibleNodeMask = 1;
    D3D12_RESOURCE_DESC desc = {};
    // Direct3D 12 describes a buffer as one row: the size goes in the width, height, depth and
    // levels are 1, the format stays unknown (the zero from the initializer) and the layout must
    // be row-major.
    desc.Dimension = D3D12_RESOURCE_DIMENSION_BUFFER;
    desc.Width = size;
    desc.Height = 1;
    desc.DepthOrArraySize = 1;
    desc.MipLevels = 1;
    desc.SampleDesc.Count = 1;
    desc.Layout = D3D12_TEXTURE_LAYOUT_ROW_MAJOR;
    ID3D12Resource* resource = nullptr;
    // On a patched device this passes the wrapper too, so it is noted and counts towards the
    // committed fault. On failure the pointer stays null; otherwise the caller owns the one
    // reference.
    GetD3D12Device()->CreateCommittedResource(&heap, D3D12_HEAP_FLAG_NONE, &desc, state, nullptr,
                                              __uuidof(ID3D12Resource), reinterpret_cast<void**>(&resource));
    return resource;
}

// A texture subresource's rows read back, tightly packed (rowBytes each);
// waits for the GPU.
inline std::vector<uint8_t> ReadD3D12Subresource(D3D12GraphicsDevice& device, ID3D12Resource* texture,
                                                 UINT subresource, size_t& rowBytes)
{
    // Returned empty if the buffer cannot be made or mapped; rowBytes is then left as the caller
    // had it.
    std::vector<uint8_t> out;
    D3D12_RESOURCE_DESC desc;
    texture->GetDesc(&desc);
    D3D12_PLACED_SUBRESOURCE_FOOTPRINT footprint = {};
    UINT rows = 0;
    UINT64 rowSize = 0;
    UINT64 total = 0;
    // The row size is the real data, while the footprint's pitch is rounded up to 256 bytes. Three
    // rows of 10 RGBA8 texels have a row size of 40, a pitch of 256 and a total of 2 * 256 + 40 =
    // 552.
    GetD3D12Device()->GetCopyableFootprints(&desc, subresource, 1, 0, &footprint, &rows, &rowSize, &total);
    // Direct3D 12 requires a read-back buffer to be created in the copy-destination state and to
    // stay in it.
    ID3D12Resource* buffer = CreateTestBuffer(D3D12_HEAP_TYPE_READBACK, total, D3D12_RESOURCE_STATE_COPY_DEST);
    if (!buffer)
        return out;
    D3D12CommandContext& context = device.Core().GetContext();
    // The change of state has to be asked for before the copy is recorded, as the texture may last
    // have been a target or a shader input.
    context.SetResourceState(texture, D3D12_RESOURCE_STATE_COPY_SOURCE);
    D3D12_TEXTURE_COPY_LOCATION source = {};
    source.pResource = texture;
    source.Type = D3D12_TEXTURE_COPY_TYPE_SUBRESOURCE_INDEX;
    source.SubresourceIndex = subresource;
    D3D12_TEXTURE_COPY_LOCATION target = {};
    target.pResource = buffer;
    target.Type = D3D12_TEXTURE_COPY_TYPE_PLACED_FOOTPRINT;
    target.PlacedFootprint = footprint;
    // The null box takes the whole subresource.
    context.GetCommandList()->CopyTextureRegion(&target, 0, 0, 0, &source, nullptr);
    // The copy has only been recorded so far; the GPU must have finished it before the buffer is
    // read or released.
    device.FinishAndWait();
    uint8_t* mapped = nullptr;
    if (D3D12Succeeded(buffer->Map(0, nullptr, reinterpret_cast<void**>(&mapped))))
    {
        rowBytes = size_t(rowSize);
        // The depth of this level for a volume texture, 1 for a flat one.
        const size_t slices = footprint.Footprint.Depth;
        for (size_t z = 0; z < slices; ++z)
            for (UINT y = 0; y < rows; ++y)
            {
                // Steps by the padded pitch but keeps only rowSize bytes. With 3 rows and a pitch
                // of 256, slice 1, row 2 starts (1 * 3 + 2) * 256 = 1280 bytes after the offset.
                // For block-compressed formats, rows counts rows of blocks.
                const uint8_t* row = mapped + footprint.Offset + (z * rows + y) * footprint.Footprint.RowPitch;
                out.insert(out.end(), row, row + rowSize);
            }
        buffer->Unmap(0, nullptr);
    }
    // Reached whether or not the mapping worked, so the buffer is released either way.
    ReleaseD3D12Object(buffer);
    return out;
}

// Records on the context's list a copy of the texture's first level into a
// new read-back buffer (null when it cannot be made); the caller runs the
// list, then maps the buffer, whose rows lie footprint.Footprint.RowPitch apart.
inline ID3D12Resource* RecordReadBack(D3D12CommandContext& context, ID3D12Resource* texture,
                                      D3D12_PLACED_SUBRESOURCE_FOOTPRINT& footprint)
{
    D3D12_RESOURCE_DESC desc;
    texture->GetDesc(&desc);
    footprint = {};
    UINT64 total = 0;
    // The row count and row size are optional outputs and not wanted here; a caller takes the
    // layout from the footprint.
    GetD3D12Device()->GetCopyableFootprints(&desc, 0, 1, 0, &footprint, nullptr, nullptr, &total);
    ID3D12Resource* buffer = CreateTestBuffer(D3D12_HEAP_TYPE_READBACK, total, D3D12_RESOURCE_STATE_COPY_DEST);
    if (!buffer)
        return nullptr;
    // The texture is left in the copy-source state; later use on this context has to ask for its
    // own state.
    context.SetResourceState(texture, D3D12_RESOURCE_STATE_COPY_SOURCE);
    D3D12_TEXTURE_COPY_LOCATION source = {};
    source.pResource = texture;
    // The subresource index keeps its initial 0, the first level of the first array slice.
    source.Type = D3D12_TEXTURE_COPY_TYPE_SUBRESOURCE_INDEX;
    D3D12_TEXTURE_COPY_LOCATION target = {};
    target.pResource = buffer;
    target.Type = D3D12_TEXTURE_COPY_TYPE_PLACED_FOOTPRINT;
    target.PlacedFootprint = footprint;
    context.GetCommandList()->CopyTextureRegion(&target, 0, 0, 0, &source, nullptr);
    // The caller owns the buffer and must keep it until the GPU has run the list, since the
    // recorded copy does not hold a reference.
    return buffer;
}

// Counts what a command list is asked to record and forwards it. vkd3d
// checks a list's table when it executes it, so the spy puts the list's own
// table back before it goes.
class CommandListSpy
{
public:
    explicit CommandListSpy(ID3D12GraphicsCommandList* list) : m_List(list)
    {
        // The replacement functions get only the list, not the spy, so they find it here. That
        // allows one living spy at a time.
        Current() = this;
        void*** object = reinterpret_cast<void***>(list);
        m_Original = *object;
        // ExecuteIndirect is the last method of this interface, so its index plus 1 is the size of
        // the whole table.
        const size_t count = d3d12test::VtableIndex(&ID3D12GraphicsCommandList::ExecuteIndirect) + 1;
        m_Table.assign(m_Original, m_Original + count);
        m_Table[d3d12test::VtableIndex(&ID3D12GraphicsCommandList::ResourceBarrier)] =
            reinterpret_cast<void*>(&SpyResourceBarrier);
        m_Table[d3d12test::VtableIndex(&ID3D12GraphicsCommandList::SetDescriptorHeaps)] =
            reinterpret_cast<void*>(&SpySetDescriptorHeaps);
// Pairs a table entry with the function of the same name that GANNET_SPY defines below; a newly
// spied method needs a line in both places.
#define GANNET_SPY_ENTRY(Name)                                                                                  \
    m_Table[d3d12test::VtableIndex(&ID3D12GraphicsCommandList::Name)] = reinterpret_cast<void*>(&Spy##Name);
        GANNET_SPY_ENTRY(RSSetViewports)
        GANNET_SPY_ENTRY(RSSetScissorRects)
        GANNET_SPY_ENTRY(OMSetStencilRef)
        GANNET_SPY_ENTRY(SetPipelineState)
        GANNET_SPY_ENTRY(SetComputeRootSignature)
        GANNET_SPY_ENTRY(SetGraphicsRootSignature)
        GANNET_SPY_ENTRY(SetComputeRootDescriptorTable)
        GANNET_SPY_ENTRY(SetGraphicsRootDescriptorTable)
        GANNET_SPY_ENTRY(OMSetRenderTargets)
        GANNET_SPY_ENTRY(ClearDepthStencilView)
        GANNET_SPY_ENTRY(ClearRenderTargetView)
#undef GANNET_SPY_ENTRY
        *object = m_Table.data();
    }
    // The list must still exist here, as its first word is written back.
    ~CommandListSpy()
    {
        *reinterpret_cast<void***>(m_List) = m_Original;
        Current() = nullptr;
    }
    // The list points into this object's table and Current() at the object itself, so a copy would
    // restore the list twice.
    CommandListSpy(const CommandListSpy&) = delete;
    CommandListSpy& operator=(const CommandListSpy&) = delete;

    // Counts calls, while barriers collects their elements: one call with three barriers adds 1
    // here and 3 there. The stored barriers refer to resources without holding them.
    int barrierCalls = 0;
    std::vector<D3D12_RESOURCE_BARRIER> barriers;
    int heapCalls = 0;
    // Only the heaps of the latest call, replaced each time.
    std::vector<ID3D12DescriptorHeap*> lastHeaps;
    // Every spied call by name, in order.
    std::vector<std::string> calls;
    // The arguments the state tests read.
    UINT lastTargetCount = 0;
    D3D12_CLEAR_FLAGS lastClearFlags = {};
    float lastClearDepth = 0.0f;
    // The first rectangle of the latest clear, or all zeros when the clear covered the whole view.
    D3D12_RECT lastClearRect = {};
    size_t Count(const char* name) const
    {
        size_t n = 0;
        // The comparison gives 0 or 1, so calls "A", "B", "A" count 2 for "A". Names must match in
        // full.
        for (const std::string& call : calls)
            n += call == name;
        return n;
    }

private:
    static CommandListSpy*& Current()
    {
        static CommandListSpy* spy = nullptr;
        return spy;
    }
    static void STDMETHODCALLTYPE SpyResourceBarrier(ID3D12GraphicsCommandList* self, UINT count,
                                                     const D3D12_RESOURCE_BARRIER* barriers)
    {
        CommandListSpy& spy = *Current();
        ++spy.barrierCalls;
        spy.calls.push_back("ResourceBarrier");
        // The structures are copied, since the caller's array need not outlast the call.
        spy.barriers.insert(spy.barriers.end(), barriers, barriers + count);
        using Call = void(STDMETHODCALLTYPE*)(ID3D12GraphicsCommandList*, UINT, const D3D12_RESOURCE_BARRIER*);
        // Forwards through the saved table; the list's present one would lead back into this
        // function.
        reinterpret_cast<Call>(spy.m_Original[d3d12test::VtableIndex(&ID3D12GraphicsCommandList::ResourceBarrier)])(
            self, count, barriers);
    }
    static void STDMETHODCALLTYPE SpySetDescriptorHeaps(ID3D12GraphicsCommandList* self, UINT count,
                                                        ID3D12DescriptorHeap* const* heaps)
    {
        CommandListSpy& spy = *Current();
        ++spy.heapCalls;
        spy.calls.push_back("SetDescriptorHeaps");
        spy.lastHeaps.assign(heaps, heaps + count);
        using Call = void(STDMETHODCALLTYPE*)(ID3D12GraphicsCommandList*, UINT, ID3D12DescriptorHeap* const*);
        reinterpret_cast<Call>(
            spy.m_Original[d3d12test::VtableIndex(&ID3D12GraphicsCommandList::SetDescriptorHeaps)])(self, count, heaps);
    }

// Note runs before the call is forwarded and can be empty. A note with several assignments needs
// its own parentheses, as in ClearDepthStencilView, or the commas would split it into extra macro
// arguments.
#define GANNET_SPY(Name, Params, Args, Note)                                                                    \
    static void STDMETHODCALLTYPE Spy##Name Params                                                              \
    {                                                                                                           \
        CommandListSpy& spy = *Current();                                                                       \
        spy.calls.push_back(#Name);                                                                             \
        Note;                                                                                                   \
        using Call = void(STDMETHODCALLTYPE*) Params;                                                           \
        reinterpret_cast<Call>(spy.m_Original[d3d12test::VtableIndex(&ID3D12GraphicsCommandList::Name)]) Args;  \
    }
    GANNET_SPY(RSSetViewports, (ID3D12GraphicsCommandList * self, UINT n, const D3D12_VIEWPORT* v), (self, n, v), )
    GANNET_SPY(RSSetScissorRects, (ID3D12GraphicsCommandList * self, UINT n, const D3D12_RECT* r), (self, n, r), )
    GANNET_SPY(OMSetStencilRef, (ID3D12GraphicsCommandList * self, UINT r), (self, r), )
    GANNET_SPY(SetPipelineState, (ID3D12GraphicsCommandList * self, ID3D12PipelineState* p), (self, p), )
    GANNET_SPY(SetComputeRootSignature, (ID3D12GraphicsCommandList * self, ID3D12RootSignature* r), (self, r), )
    GANNET_SPY(SetGraphicsRootSignature, (ID3D12GraphicsCommandList * self, ID3D12RootSignature* r), (self, r), )
    GANNET_SPY(SetComputeRootDescriptorTable,
               (ID3D12GraphicsCommandList * self, UINT i, D3D12_GPU_DESCRIPTOR_HANDLE h), (self, i, h), )
    GANNET_SPY(SetGraphicsRootDescriptorTable,
               (ID3D12GraphicsCommandList * self, UINT i, D3D12_GPU_DESCRIPTOR_HANDLE h), (self, i, h), )
    GANNET_SPY(OMSetRenderTargets,
               (ID3D12GraphicsCommandList * self, UINT n, const D3D12_CPU_DESCRIPTOR_HANDLE* t, BOOL single,
                const D3D12_CPU_DESCRIPTOR_HANDLE* d),
               (self, n, t, single, d), spy.lastTargetCount = n)
    GANNET_SPY(ClearDepthStencilView,
               (ID3D12GraphicsCommandList * self, D3D12_CPU_DESCRIPTOR_HANDLE h, D3D12_CLEAR_FLAGS f, float d,
                UINT8 s, UINT n, const D3D12_RECT* r),
               (self, h, f, d, s, n, r),
               (spy.lastClearFlags = f, spy.lastClearDepth = d, spy.lastClearRect = n ? r[0] : D3D12_RECT{}))
    GANNET_SPY(ClearRenderTargetView,
               (ID3D12GraphicsCommandList * self, D3D12_CPU_DESCRIPTOR_HANDLE h, const FLOAT c[4], UINT n,
                const D3D12_RECT* r),
               (self, h, c, n, r), spy.lastClearRect = n ? r[0] : D3D12_RECT{})
#undef GANNET_SPY

    ID3D12GraphicsCommandList* m_List;
    void** m_Original;
    // The list points at this storage while the spy lives, so the vector must not grow or be
    // reassigned after the constructor.
    std::vector<void*> m_Table;
};

// Records what the direct queue is asked to do and forwards it. The worker
// thread calls it, hence the lock.
class QueueSpy
{
public:
    // Lists is filled for "Execute" and value for "Signal" and "Wait"; the other field keeps its
    // empty default.
    struct Call
    {
        std::string name;
        std::vector<ID3D12CommandList*> lists;
        uint64_t value = 0;
    };

    // Works like CommandListSpy, again with one spy at a time; the queue must outlive it.
    explicit QueueSpy(ID3D12CommandQueue* queue) : m_Queue(queue)
    {
        Current() = this;
        void*** object = reinterpret_cast<void***>(queue);
        m_Original = *object;
        const size_t count = d3d12test::VtableIndex(&ID3D12CommandQueue::GetTimestampFrequency) + 1;
        m_Table.assign(m_Original, m_Original + count);
        m_Table[d3d12test::VtableIndex(&ID3D12CommandQueue::ExecuteCommandLists)] =
            reinterpret_cast<void*>(&SpyExecute);
        m_Table[d3d12test::VtableIndex(&ID3D12CommandQueue::Signal)] = reinterpret_cast<void*>(&SpySignal);
        m_Table[d3d12test::VtableIndex(&ID3D12CommandQueue::Wait)] = reinterpret_cast<void*>(&SpyWait);
        *object = m_Table.data();
    }
    // The worker must be idle by now: a call still inside a replacement function needs Current()
    // to forward.
    ~QueueSpy()
    {
        *reinterpret_cast<void***>(m_Queue) = m_Original;
        Current() = nullptr;
    }
    QueueSpy(const QueueSpy&) = delete;
    QueueSpy& operator=(const QueueSpy&) = delete;

    // Runs before each execution is forwarded (a list spy must be gone by
    // then: vkd3d checks each list's table).
    std::function<void()> beforeExecute;
    // Signals of this value and above are noted but not forwarded (0: none):
    // the test signals the fence itself when the GPU is to have got there.
    std::atomic<uint64_t> withheldFrom{0};

    // Returns a copy taken under the lock, so a test can read it while the worker adds more.
    std::vector<Call> Calls()
    {
        std::lock_guard<std::mutex> hold(m_Lock);
        return m_Calls;
    }
    // Joins the names with single spaces, so an execution followed by a signal reads "Execute
    // Signal", which a test can compare in one step.
    std::string Names()
    {
        std::string names;
        for (const Call& call : Calls())
            names += (names.empty() ? "" : " ") + call.name;
        return names;
    }

private:
    static QueueSpy*& Current()
    {
        static QueueSpy* spy = nullptr;
        return spy;
    }
    template <typename F> static F Original(size_t index) { return reinterpret_cast<F>(Current()->m_Original[index]); }
    void Note(Call call)
    {
        std::lock_guard<std::mutex> hold(m_Lock);
        m_Calls.push_back(std::move(call));
    }
    static void STDMETHODCALLTYPE SpyExecute(ID3D12CommandQueue* self, UINT count, ID3D12CommandList* const* lists)
    {
        // Noted before the hook runs, so the hook already finds this execution in Calls(). The
        // lock is free again by then, so asking for it does not deadlock.
        Current()->Note({"Execute", std::vector<ID3D12CommandList*>(lists, lists + count), 0});
        if (Current()->beforeExecute)
            Current()->beforeExecute();
        using F = void(STDMETHODCALLTYPE*)(ID3D12CommandQueue*, UINT, ID3D12CommandList* const*);
        Original<F>(d3d12test::VtableIndex(&ID3D12CommandQueue::ExecuteCommandLists))(self, count, lists);
    }
    static HRESULT STDMETHODCALLTYPE SpySignal(ID3D12CommandQueue* self, ID3D12Fence* fence, UINT64 value)
    {
        Current()->Note({"Signal", {}, value});
        // With withheldFrom at 5, a signal of 4 is forwarded, while 5 and 6 report success and
        // leave the fence where it is. The value is atomic because the test changes it while the
        // worker signals.
        const uint64_t withheld = Current()->withheldFrom.load();
        if (withheld && value >= withheld)
            return kD3D12Ok;
        using F = HRESULT(STDMETHODCALLTYPE*)(ID3D12CommandQueue*, ID3D12Fence*, UINT64);
        return Original<F>(d3d12test::VtableIndex(&ID3D12CommandQueue::Signal))(self, fence, value);
    }
    static HRESULT STDMETHODCALLTYPE SpyWait(ID3D12CommandQueue* self, ID3D12Fence* fence, UINT64 value)
    {
        // Waits are noted and always forwarded; withheldFrom applies to signals only.
        Current()->Note({"Wait", {}, value});
        using F = HRESULT(STDMETHODCALLTYPE*)(ID3D12CommandQueue*, ID3D12Fence*, UINT64);
        return Original<F>(d3d12test::VtableIndex(&ID3D12CommandQueue::Wait))(self, fence, value);
    }

    ID3D12CommandQueue* m_Queue;
    void** m_Original = nullptr;
    std::vector<void*> m_Table;
    // Guards m_Calls alone; the table and its saved pointer are set in the constructor and only
    // read afterwards.
    std::mutex m_Lock;
    std::vector<Call> m_Calls;
};

// The whole Direct3D 12 device on the wrapped seam, with the shader property
// names its programs' parameters are named by; the test's thread is the main one.
class D3D12GraphicsDeviceTestBase : public D3D12Test
{
protected:
    void SetUp() override
    {
        // Done first, so that the device is created with this thread already known as the main
        // one.
        SetMainThreadId(CurrentThreadId());
        D3D12Test::SetUp();
        if (IsSkipped())
            return;
        // The names are kept across the tests of a process, so only the first test to get here
        // makes them.
        if (!ShaderPropertyNamesExist())
            InitShaderPropertyNames();
        // The option is global and meant for this one creation. It is put back before the
        // assertion, so a failed creation does not pass the setting on to later tests.
        GetGraphicsDeviceOptions().threadingOption = DeviceThreadingOption();
        device = D3D12GraphicsDevice::Create();
        GetGraphicsDeviceOptions().threadingOption = kThreadingAutomatic;
        ASSERT_NE(device, nullptr);
    }
    // Any option but the automatic one gives the device a threaded worker.
    virtual int32_t DeviceThreadingOption() const { return kThreadingAutomatic; }
    void TearDown() override
    {
        // The device goes before the base shuts Direct3D 12 down. It is null after a skip or a
        // failed creation.
        if (device)
            DeleteTagged(device, kGraphicsDeviceCategory);
        device = nullptr;
        D3D12Test::TearDown();
    }

    // Owned by the fixture and separate from the base's m_Device, which stays null unless a test
    // calls StartDevice itself.
    D3D12GraphicsDevice* device = nullptr;
};
