// Every operation of the device interface, one row each from the operation
// list, issued through the threaded device in front of a back end that notes
// the thread and the arguments of every call it receives.
#include "core/memory/NewTagged.h"
#include "gfx/device/ComputeDeviceTypes.h"
#include "gfx/device/DeviceDrawRecords.h"
#include "gfx/device/DeviceProgram.h"
#include "gfx/device/DeviceSelection.h"
#include "gfx/device/NullGraphicsDevice.h"
#include "gfx/device/threaded/CommandList.h"
#include "gfx/device/threaded/ThreadedDeviceWorker.h"
#include "gfx/device/threaded/ThreadedGraphicsDevice.h"
#include "core/system/SystemThreads.h"
#include "support/ArgumentText.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <algorithm>
#include <cstring>
#include <functional>
#include <map>
#include <mutex>
#include <set>
#include <string>
#include <thread>
#include <type_traits>
#include <vector>

namespace {

struct Noted
{
    std::string name;
    uint32_t thread;
    std::string arguments;
};

std::mutex s_NotesLock;
std::vector<Noted> s_Notes;

using test_support::ArgumentText;
using test_support::kIsComplete;

void Note(const char* name, std::string arguments)
{
    std::lock_guard<std::mutex> lock(s_NotesLock);
    s_Notes.push_back({name, CurrentThreadId(), std::move(arguments)});
}

// The null device with real objects where it hands out none, so that every
// proxy stands for something.
class AnsweringDevice : public NullGraphicsDevice
{
public:
    DeviceSkinObject* CreateSkinObject() override { return reinterpret_cast<DeviceSkinObject*>(&m_Objects[0]); }
    void* CreateComputeProgram(void**, const uint8_t*, int32_t) override { return &m_Objects[1]; }
    DeviceBuffer* CreateVertexBuffer() override { return WithRoom(NullGraphicsDevice::CreateVertexBuffer()); }
    DeviceBuffer* CreateIndexBuffer() override { return WithRoom(NullGraphicsDevice::CreateIndexBuffer()); }
    void* LockBuffer(DeviceBuffer*, int32_t, int32_t) override { return m_Locked; }
    // A query that answers from what earlier records set.
    void SetDeviceValueG(int32_t value) override { m_Value = value; }
    int32_t OwnedQueryA() override { return m_Value; }
    // A slow state change, so that a question behind it must really wait.
    void SetDeviceValueM(int32_t milliseconds, int32_t value) override
    {
        std::this_thread::sleep_for(std::chrono::milliseconds(milliseconds));
        m_Value = value;
    }
    // An upload that takes its time.
    void WaitForTextureUpload(UploadRequest*, uint32_t, int32_t, int32_t) override
    {
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
        uploadsDone.fetch_add(1);
    }
    static inline std::atomic<int32_t> uploadsDone{0};

    // What the operations that carry caller memory received.
    static inline std::map<std::string, std::vector<uint8_t>> received;
    static void Keep(const char* name, const void* data, size_t size)
    {
        const auto* bytes = static_cast<const uint8_t*>(data);
        received[name] = data ? std::vector<uint8_t>(bytes, bytes + size) : std::vector<uint8_t>();
    }
    void SetGlobalParameterSheet(const DeviceParameterSheet* sheet) override
    {
        Keep("SetGlobalParameterSheet", sheet ? sheet->GetValues() : nullptr, sheet ? sheet->byteSize : 0);
    }
    void SetDrawParameterSheet(const DeviceParameterSheet* sheet) override
    {
        Keep("SetDrawParameterSheet", sheet ? sheet->GetValues() : nullptr, sheet ? sheet->byteSize : 0);
    }
    // Each stage's block with its size word; a stage with a program must get one.
    void SetGpuPrograms(DeviceProgram* const* programs, const void* const*, const uint8_t* const* constants) override
    {
        for (int32_t stage = 0; stage < kDeviceProgramStageCount; ++stage)
        {
            if (!programs[stage])
                continue;
            uint32_t size = 0;
            if (constants[stage])
                std::memcpy(&size, constants[stage], 4);
            Keep(("SetGpuPrograms" + std::to_string(stage)).c_str(), constants[stage], constants[stage] ? size + 4 : 0);
        }
    }
    void UpdateTextureRegion(const TextureRegionUpdate& update, const uint8_t* data) override
    {
        Keep("UpdateTextureRegion", data, update.dataSize);
    }
    void UpdateSparseTile(int32_t, int32_t, int32_t, int32_t, const uint8_t* data, int32_t size, int32_t) override
    {
        Keep("UpdateSparseTile", data, size_t(size));
    }
    void SetComputeProgramParameter(DeviceComputeProgram*, const ComputeLooseParameter& parameter, int32_t size,
                                    const void* data) override
    {
        Keep("SetComputeProgramParameter", data, size_t(size));
        Keep("ComputeLooseParameter", &parameter, sizeof(parameter));
    }
    void SetComputeResources(const ComputeResourceTables& tables) override
    {
        std::vector<uint8_t>& out = received["SetComputeResources"];
        out.clear();
        auto add = [&](auto* values, int32_t count) {
            for (int32_t i = 0; i < count; ++i)
                out.push_back(uint8_t(reinterpret_cast<const int32_t*>(values)[i]));
        };
        add(tables.textureIds, tables.textureCount);
        add(tables.textureBindPoints, tables.textureCount);
        add(tables.samplers, tables.samplerCount);
        add(tables.bufferHandles, tables.bufferCount);
        add(tables.bufferExtras, tables.bufferCount * 2);
        add(tables.randomWriteTextureIds, tables.randomWriteCount);
        add(tables.randomWriteBindPoints, tables.randomWriteCount);
    }
    // Compute buffer transfers: the upload is kept, the read-back fills a counting pattern.
    int32_t SetComputeBufferBytes(int32_t, const void* data, int32_t size) override
    {
        Keep("SetComputeBufferBytes", data, size_t(size));
        return size;
    }
    int32_t GetComputeBufferBytes(int32_t, void* destination, int32_t size) override
    {
        for (int32_t i = 0; destination && i < size; ++i)
            static_cast<uint8_t*>(destination)[i] = uint8_t(100 + i);
        return size;
    }
    void SetSurfaceName(RenderSurface*, const char* name) override { Keep("SetSurfaceName", name, std::strlen(name)); }
    void SetProgramName(DeviceProgram*, const char* name) override { Keep("SetProgramName", name, std::strlen(name)); }

private:
    static DeviceBuffer* WithRoom(DeviceBuffer* buffer)
    {
        if (buffer)
            buffer->capacity = 64;
        return buffer;
    }
    int64_t m_Objects[2] = {};
    uint8_t m_Locked[64] = {};
    int32_t m_Value = 0;
};

// The back end: every operation notes itself, then does what the answering
// device does.
class NotingDevice : public AnsweringDevice
{
public:
    NotingDevice() { SetDeviceType(kDeviceTypeDirect3D11); }
#define GRAPHICS_DEVICE_OPERATION(body, threading, command, Result, Name, Parameters, Arguments) \
    Result Name Parameters override                                                               \
    {                                                                                             \
        Note(#Name, ArgumentText Arguments);                                                      \
        return AnsweringDevice::Name Arguments;                                                   \
    }
#include "gfx/device/GraphicsDeviceOperations.h"
#undef GRAPHICS_DEVICE_OPERATION
};

GraphicsDevice* CreateNotingDevice(int32_t, uint32_t)
{
    return NewTagged<NotingDevice>(kGraphicsDeviceCategory);
}

// What the rows hand the operations: objects of the client made before the
// frame, and storage that outlives every record.
struct Objects
{
    ThreadedGraphicsDevice* device = nullptr;
    DeviceBuffer* buffers[8] = {};
    RenderSurface* surface = nullptr;
    RenderSurface* surfaceSlot = nullptr;
    DeviceSkinObject* skin = nullptr;
    DeviceComputeProgram* computeProgram = nullptr;
    const DeviceBlendState* blend = nullptr;
    const DeviceDepthState* depth = nullptr;
    const DeviceStencilState* stencil = nullptr;
    const DeviceRasterState* raster = nullptr;
    alignas(16) uint8_t bytes[4096] = {};
    int32_t words[64] = {};
    float floats[64] = {};
    void* handles[16] = {};
    Matrix4x4 matrices[8];
    DeviceVertexStream streams[8] = {};
    DeviceDrawRange ranges[8] = {};
    VertexChannelLayout layout = {};
    DeviceJobItem jobItems[2] = {};
    // Apart from the shared bytes, which other rows write into while the
    // render thread runs: a skin request record with a job in it would run it.
    SkinRequestRecord skinRequests[4] = {};
    DeviceProgram* program = nullptr;
    void* nulls[8] = {};
    // Reference-counted data the render thread releases: its own object, so
    // the counts it drops never land in the zero bytes other rows read.
    DeviceSharedData shared;
    // A stage's constants as a pass lays them out: the size, then the bytes.
    uint8_t constants[12] = {8, 0, 0, 0, 1, 2, 3, 4, 5, 6, 7, 8};
    // What the rows made, given back before the device goes.
    std::vector<DeviceBuffer*> madeBuffers;
    std::vector<DeviceSkinObject*> madeSkins;
    std::vector<RenderSurface*> madeSurfaces;
    std::vector<DeviceProgram*> madePrograms;
    std::vector<void*> madeComputePrograms;
    void Keep(DeviceBuffer* made) { madeBuffers.push_back(made); }
    void Keep(DeviceSkinObject* made) { madeSkins.push_back(made); }
    void Keep(RenderSurface* made) { madeSurfaces.push_back(made); }
    void Keep(DeviceProgram* made) { madePrograms.push_back(made); }
    template <typename T> void Keep(const T&) {}
};

template <typename R, typename... P> struct NoOp;
template <typename R, typename... P> struct NoOp<R (*)(P...)>
{
    static R Call(P...)
    {
        if constexpr (!std::is_void_v<R>)
            return R{};
    }
};

// Storage for a reference argument of a type this side only names.
template <typename T> T& Storage()
{
    alignas(64) static uint8_t zeros[4096] = {};
    if constexpr (kIsComplete<T>)
    {
        if constexpr (std::is_default_constructible_v<T>)
        {
            static std::remove_const_t<T> value{};
            return value;
        }
        else
            return *reinterpret_cast<T*>(zeros);
    }
    else
        return *reinterpret_cast<T*>(zeros);
}

// An argument of the parameter's type: small counts and sizes, so that every
// array below is long enough.
template <typename A> decltype(auto) Make(Objects& o)
{
    using U = std::remove_cvref_t<A>;
    if constexpr (std::is_same_v<U, bool>)
        return true;
    else if constexpr (std::is_same_v<U, intptr_t>)
        return intptr_t(0);
    else if constexpr (std::is_floating_point_v<U>)
        return U(1.5);
    else if constexpr (std::is_arithmetic_v<U>)
        return U(2);
    else if constexpr (std::is_same_v<U, DeviceBuffer*>)
        return o.buffers[0];
    else if constexpr (std::is_same_v<U, DeviceBuffer* const*>)
        return static_cast<DeviceBuffer* const*>(o.buffers);
    else if constexpr (std::is_same_v<A, RenderSurface*&>)
        return static_cast<RenderSurface*&>(o.surfaceSlot);
    else if constexpr (std::is_lvalue_reference_v<A> && !std::is_const_v<std::remove_reference_t<A>>)
        return static_cast<A>(Storage<U>());
    else if constexpr (std::is_same_v<U, RenderSurface*>)
        return o.surface;
    else if constexpr (std::is_same_v<U, DeviceSkinObject*>)
        return o.skin;
    else if constexpr (std::is_same_v<U, DeviceComputeProgram*>)
        return o.computeProgram;
    else if constexpr (std::is_same_v<U, const DeviceBlendState*>)
        return o.blend;
    else if constexpr (std::is_same_v<U, const DeviceDepthState*>)
        return o.depth;
    else if constexpr (std::is_same_v<U, const DeviceStencilState*>)
        return o.stencil;
    else if constexpr (std::is_same_v<U, const DeviceRasterState*>)
        return o.raster;
    else if constexpr (std::is_same_v<U, const char*>)
        return static_cast<const char*>("named");
    else if constexpr (std::is_same_v<U, void*>)
        return static_cast<void*>(o.words);
    else if constexpr (std::is_same_v<U, void**> || std::is_same_v<U, void* const*>)
        return static_cast<void**>(o.handles);
    else if constexpr (std::is_same_v<U, const int32_t*> || std::is_same_v<U, int32_t*>)
        return static_cast<int32_t*>(o.words);
    else if constexpr (std::is_same_v<U, float*>)
        return static_cast<float*>(o.floats);
    else if constexpr (std::is_same_v<U, const Matrix4x4*>)
        return static_cast<const Matrix4x4*>(o.matrices);
    else if constexpr (std::is_same_v<U, const DeviceVertexStream*>)
        return static_cast<const DeviceVertexStream*>(o.streams);
    else if constexpr (std::is_same_v<U, const DeviceDrawRange*>)
        return static_cast<const DeviceDrawRange*>(o.ranges);
    else if constexpr (std::is_same_v<U, const VertexChannelLayout*>)
        return static_cast<const VertexChannelLayout*>(&o.layout);
    else if constexpr (std::is_same_v<U, DeviceJobItem*>)
        return static_cast<DeviceJobItem*>(o.jobItems);
    else if constexpr (std::is_same_v<U, SkinRequestRecord*>)
        return static_cast<SkinRequestRecord*>(o.skinRequests);
    else if constexpr (std::is_same_v<U, UploadRequest*> || std::is_same_v<U, GraphicsDevice*> ||
                       std::is_same_v<U, const ParameterSheet*>)
        return U(nullptr);
    else if constexpr (std::is_same_v<U, DeviceProgram*>)
        return o.program;
    else if constexpr (std::is_same_v<U, DeviceSharedData*>)
    {
        // Far from zero: a release never frees the fixture's object.
        o.shared.refCount.store(1 << 30);
        return &o.shared;
    }
    else if constexpr (std::is_pointer_v<U> && std::is_pointer_v<std::remove_pointer_t<U>>)
        return reinterpret_cast<U>(o.nulls);
    else if constexpr (std::is_pointer_v<U> && std::is_function_v<std::remove_pointer_t<U>>)
        return static_cast<U>(&NoOp<U>::Call);
    else if constexpr (std::is_pointer_v<U>)
        // Arrays of records: zero bytes, long enough for the small counts.
        return reinterpret_cast<U>(o.bytes);
    else if constexpr (std::is_reference_v<A>)
        return static_cast<A>(Storage<U>());
    else
        return U{};
}

template <typename R, typename... A> std::string CallMade(Objects& o, R (GraphicsDevice::*operation)(A...))
{
    return [&](auto&&... arguments) {
        std::string text = ArgumentText(arguments...);
        if constexpr (std::is_void_v<R>)
            (o.device->*operation)(std::forward<decltype(arguments)>(arguments)...);
        else
            o.Keep((o.device->*operation)(std::forward<decltype(arguments)>(arguments)...));
        return text;
    }(Make<A>(o)...);
}

// What the real device sees of a row's operation.
enum class Seen
{
    kRenderThread, // the same operation with the same arguments, on the render thread, in order
    kCallerThread, // on the calling thread: the back ends answer these from any thread
    kNotForwarded  // answered by the client, or through other operations
};

struct Row
{
    const char* name;
    const char* threading;
    Seen seen;
    std::function<std::string(Objects&)> issue;
};

Seen SeenFor(const char* threading, const char* name)
{
    const std::string kind = threading;
    if (kind == "DIRECT")
        return Seen::kCallerThread;
    // The client's own geometry-job registry serves these; what the jobs
    // wrote reaches the back end as buffer and dynamic-draw records.
    for (const char* client : {"EndAllGeometryJobs", "EndGeometryJob", "ScheduleGeometryJobs",
                               "ScheduleDynamicGeometryJobs"})
        if (std::strcmp(name, client) == 0)
            return Seen::kNotForwarded;
    if (kind == "COMMAND")
        return Seen::kRenderThread;
    // Hand-written operations that hand on the same call.
    for (const char* forwarded : {"BeginFrame", "Present", "CreateGpuProgram", "GetFrameStats"})
        if (std::strcmp(name, forwarded) == 0)
            return Seen::kRenderThread;
    return Seen::kNotForwarded;
}

// Operations that need arguments of their own: objects they delete, lists
// they run, the ownership bracket, which only works as a pair.
std::map<std::string, std::function<std::string(Objects&)>> Overrides()
{
    std::map<std::string, std::function<std::string(Objects&)>> rows;
    rows["DeleteBuffer"] = [](Objects& o) {
        DeviceBuffer* buffer = o.device->CreateIndexBuffer();
        o.device->DeleteBuffer(buffer);
        return ArgumentText(buffer);
    };
    rows["DeleteSkinObject"] = [](Objects& o) {
        DeviceSkinObject* skin = o.device->CreateSkinObject();
        o.device->DeleteSkinObject(skin);
        return ArgumentText(skin);
    };
    rows["DeleteRenderSurface"] = [](Objects& o) {
        RenderSurface* surface = o.device->CreateRenderSurfaceProxy(true);
        o.device->DeleteRenderSurface(surface);
        return ArgumentText(surface);
    };
    rows["DestroyRenderSurface"] = [](Objects& o) {
        RenderSurface* surface = o.device->CreateRenderSurfaceProxy(true);
        o.device->DestroyRenderSurface(surface);
        return ArgumentText(surface);
    };
    rows["DeleteComputeProgram"] = [](Objects& o) {
        const uint8_t code[4] = {1, 2, 3, 4};
        void* block = o.device->CreateComputeProgram(nullptr, code, 4);
        o.device->DeleteComputeProgram(block);
        return ArgumentText(block);
    };
    rows["CreateComputeProgram"] = [](Objects& o) {
        o.madeComputePrograms.push_back(o.device->CreateComputeProgram(o.handles, o.bytes, 2));
        return ArgumentText(static_cast<void**>(o.handles), static_cast<const uint8_t*>(o.bytes), 2);
    };
    rows["CreateDynamicVertexBuffer"] = [](Objects& o) {
        DeleteTagged(o.device->CreateDynamicVertexBuffer(), kGraphicsDeviceCategory);
        return std::string();
    };
    rows["ExecuteDeviceJobs"] = [](Objects& o) {
        o.device->ExecuteDeviceJobs(0, &NoOp<DeviceJobFunction>::Call, o.jobItems, nullptr, JobGroup{});
        return std::string();
    };
    rows["ScheduleGeometryJobs"] = [](Objects& o) {
        o.device->ScheduleGeometryJobs(&NoOp<GeometryJobFunction>::Call, nullptr, 0);
        return ArgumentText(&NoOp<GeometryJobFunction>::Call, static_cast<GeometryJobRequest*>(nullptr), 0);
    };
    // Its jobs need the job system; the geometry-job tests run it.
    rows["ScheduleDynamicGeometryJobs"] = [](Objects&) { return std::string(); };
    for (const char* name : {"AcquireThreadOwnership", "ReleaseThreadOwnership"})
        rows[name] = [](Objects& o) {
            o.device->AcquireThreadOwnership();
            o.device->ReleaseThreadOwnership();
            return std::string();
        };
    // Descriptions the client has not seen yet: a known one is answered from
    // its cache, with no record.
    rows["CreateBlendState"] = [](Objects& o) {
        BlendStateDescription description = {};
        description.alphaToMask = 1;
        o.device->CreateBlendState(description);
        return ArgumentText(description);
    };
    rows["CreateDepthState"] = [](Objects& o) {
        const DepthStateDescription description = {1, 2, {}};
        o.device->CreateDepthState(description);
        return ArgumentText(description);
    };
    rows["CreateStencilState"] = [](Objects& o) {
        StencilStateDescription description = {};
        description.enabled = 1;
        o.device->CreateStencilState(description);
        return ArgumentText(description);
    };
    rows["CreateRasterState"] = [](Objects& o) {
        const RasterStateDescription description = {1, 2, 0.5f};
        o.device->CreateRasterState(description);
        return ArgumentText(description);
    };
    rows["DestroyProgram"] = [](Objects& o) {
        const uint8_t code[4] = {1, 1, 1, 1};
        DeviceProgram* program = o.device->CreateGpuProgram(2, code, 4);
        o.device->DestroyProgram(program);
        return ArgumentText(program);
    };
    rows["SetGpuPrograms"] = [](Objects& o) {
        DeviceProgram* programs[kDeviceProgramStageCount] = {};
        const void* parameters[kDeviceProgramStageCount] = {};
        const uint8_t* constants[kDeviceProgramStageCount] = {};
        programs[1] = o.program;
        parameters[1] = o.words;
        constants[1] = o.constants;
        o.device->SetGpuPrograms(programs, parameters, constants);
        return ArgumentText(static_cast<DeviceProgram* const*>(programs), static_cast<const void* const*>(parameters),
                            static_cast<const uint8_t* const*>(constants));
    };
    rows["UnlockBuffer"] = [](Objects& o) {
        o.device->UpdateBuffer(o.buffers[1], 0, 0, 8, o.bytes, 0);
        o.device->LockBuffer(o.buffers[1], 0, 8);
        o.device->UnlockBuffer(o.buffers[1], 2);
        return ArgumentText(o.buffers[1], 2);
    };
    return rows;
}

std::vector<Row> OperationRows()
{
    const auto overrides = Overrides();
    std::vector<Row> rows;
#define GRAPHICS_DEVICE_OPERATION(body, threading, command, Result, Name, Parameters, Arguments)              \
    {                                                                                                          \
        auto found = overrides.find(#Name);                                                                   \
        rows.push_back({#Name, #threading, SeenFor(#threading, #Name),                                       \
                        found != overrides.end()                                                              \
                            ? found->second                                                                   \
                            : std::function<std::string(Objects&)>(                                           \
                                  [](Objects& o) { return CallMade(o, &GraphicsDevice::Name); })});           \
    }
#include "gfx/device/GraphicsDeviceOperations.h"
#undef GRAPHICS_DEVICE_OPERATION
    return rows;
}

class ThreadedOperationTableTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        GetGraphicsDeviceCreators().backends[kDeviceTypeDirect3D11] = CreateNotingDevice;
        InstallThreadedGraphicsDevice();
        device = static_cast<ThreadedGraphicsDevice*>(
            CreateGraphicsDeviceOfType(kDeviceTypeDirect3D11, kDeviceFlagRenderThread));
        ASSERT_NE(device, nullptr);
        o.device = device;
        for (DeviceBuffer*& buffer : o.buffers)
            buffer = device->CreateVertexBuffer();
        o.surface = device->CreateRenderSurfaceProxy(true);
        o.surfaceSlot = slotSurface = device->CreateRenderSurfaceProxy(true);
        o.skin = device->CreateSkinObject();
        const uint8_t code[4] = {4, 3, 2, 1};
        o.computeProgram = static_cast<DeviceComputeProgram*>(device->CreateComputeProgram(nullptr, code, 4));
        o.blend = device->CreateBlendState(BlendStateDescription{});
        o.depth = device->CreateDepthState(DepthStateDescription{});
        o.stencil = device->CreateStencilState(StencilStateDescription{});
        o.raster = device->CreateRasterState(RasterStateDescription{});
        o.program = device->CreateGpuProgram(2, code, 4);
        for (Matrix4x4& matrix : o.matrices)
            matrix.SetIdentity();
        // Records whose size word says that data follow.
        Storage<TextureUploadParameters>().dataSize = 4;
        Storage<TextureRegionUpdate>().dataSize = 4;
        device->FinishAndWait();
        AnsweringDevice::received.clear();
        std::lock_guard<std::mutex> lock(s_NotesLock);
        s_Notes.clear();
    }
    void TearDown() override
    {
        if (device)
            GiveBackWhatWasMade();
        DestroyAdditionalDevices();
        if (device)
            DeleteTagged(device, kGraphicsDeviceCategory);
        GetGraphicsDeviceCreators() = GraphicsDeviceCreators();
        SetGraphicsThreadingMode(0);
    }

    // A row that hands out a surface through the slot made one, or named one
    // the device keeps; the slot gets its own surface back for the next row.
    void IssueRow(const Row& row, std::vector<std::string>& issued)
    {
        issued.push_back(row.issue(o));
        if (o.surfaceSlot != slotSurface)
            o.Keep(o.surfaceSlot);
        o.surfaceSlot = slotSurface;
    }

    void GiveBackWhatWasMade()
    {
        std::set<const void*> given;
        auto first = [&](const void* made) { return made && given.insert(made).second; };
        o.madeBuffers.insert(o.madeBuffers.end(), std::begin(o.buffers), std::end(o.buffers));
        for (DeviceBuffer* buffer : o.madeBuffers)
            if (first(buffer))
                device->DeleteBuffer(buffer);
        o.madeSurfaces.insert(o.madeSurfaces.begin(), {o.surface, slotSurface});
        for (RenderSurface* surface : o.madeSurfaces)
            if (first(surface))
                device->DestroyRenderSurface(surface);
        o.madeSkins.push_back(o.skin);
        for (DeviceSkinObject* skin : o.madeSkins)
            if (first(skin))
                device->DeleteSkinObject(skin);
        o.madeComputePrograms.push_back(o.computeProgram);
        for (void* program : o.madeComputePrograms)
            if (first(program))
                device->DeleteComputeProgram(program);
        o.madePrograms.push_back(o.program);
        for (DeviceProgram* program : o.madePrograms)
            if (first(program))
                device->DestroyProgram(program);
        device->FinishAndWait();
    }

    ThreadedGraphicsDevice* device = nullptr;
    RenderSurface* slotSurface = nullptr;
    Objects o;
};

TEST_F(ThreadedOperationTableTest, AFrameOfEveryOperationReachesTheBackEndOnTheRenderThreadInOrder)
{
    const std::vector<Row> rows = OperationRows();
    std::set<std::string> names;
    for (const Row& row : rows)
        names.insert(row.name);
    ASSERT_EQ(names.size(), rows.size());

    const uint32_t caller = CurrentThreadId();
    std::vector<std::string> issued;
    for (const Row& row : rows)
        IssueRow(row, issued);
    device->FinishAndWait();
    const uint32_t renderThread = device->GetWorker()->GetRenderThread()->GetId();
    ASSERT_NE(renderThread, caller);

    std::vector<Noted> notes;
    {
        std::lock_guard<std::mutex> lock(s_NotesLock);
        notes = s_Notes;
    }
    // The only calls the back end may get on the caller's thread: the
    // operations it answers from any thread, the hand-over of the device to a
    // caller that takes ownership, and the frame value the client keeps at
    // each frame start.
    // The projection conversion is arithmetic on the back end's conventions,
    // which the client's matrix mirror asks of the active device.
    std::set<std::string> callerAllowed = {"AcquireThreadOwnership", "ReleaseThreadOwnership", "DeviceQueryB",
                                           "ConvertProjectionForDevice"};
    for (const Row& row : rows)
        if (row.seen == Seen::kCallerThread)
            callerAllowed.insert(row.name);
    for (const Noted& note : notes)
        if (note.thread != renderThread)
        {
            EXPECT_EQ(note.thread, caller) << note.name;
            EXPECT_TRUE(callerAllowed.count(note.name)) << note.name << " ran on the caller's thread";
        }

    // Each forwarded operation in issue order, with the arguments issued; the
    // two threads' calls interleave, so each keeps its own place.
    std::map<uint32_t, size_t> nextOf;
    for (size_t i = 0; i < rows.size(); ++i)
    {
        const Row& row = rows[i];
        if (row.seen == Seen::kNotForwarded)
            continue;
        const uint32_t thread = row.seen == Seen::kRenderThread ? renderThread : caller;
        size_t& next = nextOf[thread];
        size_t at = next;
        while (at < notes.size() &&
               !(notes[at].name == row.name && notes[at].thread == thread && notes[at].arguments == issued[i]))
            ++at;
        if (at == notes.size())
        {
            ADD_FAILURE() << row.name << " (" << row.threading << ") with " << issued[i]
                          << " did not reach the back end in its place";
            continue;
        }
        next = at + 1;
    }
}

std::vector<std::string> NotedNames(uint32_t thread)
{
    std::lock_guard<std::mutex> lock(s_NotesLock);
    std::vector<std::string> names;
    for (const Noted& note : s_Notes)
        if (note.thread == thread)
            names.push_back(note.name);
    return names;
}

TEST_F(ThreadedOperationTableTest, RepliesSeeEverythingRecordedBeforeThem)
{
    // Each answer comes from the render thread after the state changes that
    // were issued before the question, none of them waited for.
    for (int32_t value = 1; value <= 50; ++value)
    {
        device->SetDeviceValueG(value);
        device->SetDeviceValueG(value * 10);
        EXPECT_EQ(device->OwnedQueryA(), value * 10);
    }
    // The upload wait returns once the upload ran, not when it is recorded.
    const int32_t before = AnsweringDevice::uploadsDone.load();
    device->WaitForTextureUpload(nullptr, 0, 1, 1);
    EXPECT_EQ(AnsweringDevice::uploadsDone.load(), before + 1);
    const uint32_t renderThread = device->GetWorker()->GetRenderThread()->GetId();
    const std::vector<std::string> names = NotedNames(renderThread);
    EXPECT_EQ(std::count(names.begin(), names.end(), "OwnedQueryA"), 50);
    EXPECT_EQ(std::count(names.begin(), names.end(), "WaitForTextureUpload"), 1);
    EXPECT_TRUE(NotedNames(CurrentThreadId()).empty());
}

std::vector<uint8_t> Counting(size_t size, uint8_t first)
{
    std::vector<uint8_t> bytes(size);
    for (size_t i = 0; i < size; ++i)
        bytes[i] = uint8_t(first + i * 7);
    return bytes;
}

// The records that carry caller memory copy it: the caller overwrites its
// memory right after each call, and the render thread still gets the bytes.
TEST_F(ThreadedOperationTableTest, RecordsCarryTheCallersBytes)
{
    std::vector<uint8_t> scratch(8192);
    auto fill = [&](const std::vector<uint8_t>& bytes) { std::copy(bytes.begin(), bytes.end(), scratch.begin()); };
    auto scribble = [&] { std::fill(scratch.begin(), scratch.end(), uint8_t(0xEE)); };

    const std::vector<uint8_t> global = Counting(24, 1);
    std::vector<uint8_t> sheet(sizeof(DeviceParameterSheet) + global.size());
    reinterpret_cast<DeviceParameterSheet*>(sheet.data())->byteSize = uint32_t(global.size());
    std::copy(global.begin(), global.end(), sheet.begin() + sizeof(DeviceParameterSheet));
    device->SetGlobalParameterSheet(reinterpret_cast<const DeviceParameterSheet*>(sheet.data()));
    std::fill(sheet.begin() + sizeof(DeviceParameterSheet), sheet.end(), uint8_t(0));
    device->SetDrawParameterSheet(reinterpret_cast<const DeviceParameterSheet*>(sheet.data()));
    sheet.assign(sheet.size(), 0xEE);

    // A stage's constants with its leading size word; stages without a
    // program carry none, and a program without values gets its empty block.
    const std::vector<uint8_t> constants = {12, 0, 0, 0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12};
    fill(constants);
    std::fill(scratch.begin() + 100, scratch.begin() + 104, uint8_t(0));
    DeviceProgram* programs[kDeviceProgramStageCount] = {nullptr, o.program, o.program};
    const void* parameters[kDeviceProgramStageCount] = {};
    const uint8_t* blocks[kDeviceProgramStageCount] = {scratch.data(), scratch.data() + 100, scratch.data()};
    device->SetGpuPrograms(programs, parameters, blocks);
    scribble();

    const std::vector<uint8_t> region = Counting(300, 2);
    fill(region);
    device->UpdateTextureRegion(TextureRegionUpdate{3, 0, 0, 10, 10, 300}, scratch.data());
    scribble();
    const std::vector<uint8_t> tile = Counting(6000, 3);
    fill(tile);
    device->UpdateSparseTile(3, 1, 1, 0, scratch.data(), 6000, 64);
    scribble();
    const std::vector<uint8_t> value = Counting(16, 4);
    fill(value);
    const ComputeLooseParameter loose = {9, {1, 2, 3, 4, 5}};
    device->SetComputeProgramParameter(o.computeProgram, loose, 16, scratch.data());
    scribble();
    const int32_t textureIds[2] = {11, 12}, bindPoints[2] = {13, 14}, bufferHandles[1] = {15};
    const uint32_t samplers[1] = {16};
    const ComputeBindingExtra extras[1] = {{17, 18}};
    ComputeResourceTables tables = {};
    tables.textureCount = 2;
    tables.textureIds = textureIds;
    tables.textureBindPoints = bindPoints;
    tables.samplerCount = 1;
    tables.samplers = samplers;
    tables.bufferCount = 1;
    tables.bufferHandles = bufferHandles;
    tables.bufferExtras = extras;
    device->SetComputeResources(tables);
    std::string name = "shadow map";
    device->SetSurfaceName(o.surface, name.c_str());
    name = "skybox pass";
    device->SetProgramName(o.program, name.c_str());
    name.assign(name.size(), 'x');
    device->FinishAndWait();

    auto& received = AnsweringDevice::received;
    EXPECT_EQ(received["SetGlobalParameterSheet"], global);
    EXPECT_EQ(received["SetDrawParameterSheet"], std::vector<uint8_t>(global.size(), 0));
    EXPECT_EQ(received["SetGpuPrograms2"], constants);
    EXPECT_EQ(received["SetGpuPrograms1"], std::vector<uint8_t>(4, 0));
    EXPECT_EQ(received.count("SetGpuPrograms0"), 0u);
    EXPECT_EQ(received["UpdateTextureRegion"], region);
    EXPECT_EQ(received["UpdateSparseTile"], tile);
    EXPECT_EQ(received["SetComputeProgramParameter"], value);
    const auto* looseBytes = reinterpret_cast<const uint8_t*>(&loose);
    EXPECT_EQ(received["ComputeLooseParameter"], std::vector<uint8_t>(looseBytes, looseBytes + sizeof(loose)));
    // Texture ids and bind points; the missing dimensions travel as zeros and
    // are not read here.
    EXPECT_EQ(received["SetComputeResources"], std::vector<uint8_t>({11, 12, 13, 14, 16, 15, 17, 18}));
    const std::string surfaceName(received["SetSurfaceName"].begin(), received["SetSurfaceName"].end());
    EXPECT_EQ(surfaceName, "shadow map");
    const std::string programName(received["SetProgramName"].begin(), received["SetProgramName"].end());
    EXPECT_EQ(programName, "skybox pass");
}

// Reply records played from a command list have nobody waiting for them, so
// they leave no signal behind for the next question to take.
// Compute buffer transfers touch the caller's bytes, so the caller waits for them.
TEST_F(ThreadedOperationTableTest, ComputeBufferTransfersWaitForTheRenderThread)
{
    std::vector<uint8_t> bytes = Counting(64, 3);
    EXPECT_EQ(device->SetComputeBufferBytes(5, bytes.data(), 64), 64);
    std::fill(bytes.begin(), bytes.end(), uint8_t(0xEE));
    EXPECT_EQ(AnsweringDevice::received["SetComputeBufferBytes"], Counting(64, 3));
    EXPECT_EQ(device->GetComputeBufferBytes(5, bytes.data(), 32), 32);
    EXPECT_EQ(bytes[0], 100);
    EXPECT_EQ(bytes[31], 131);
    EXPECT_EQ(bytes[32], 0xEE);
}

TEST_F(ThreadedOperationTableTest, RepliesInsideCommandListsLeaveNoSignalBehind)
{
    device->BeginCommandList();
    device->FinishAndWait();
    device->WaitForTextureUpload(nullptr, 0, 1, 1);
    CommandList* list = nullptr;
    ASSERT_TRUE(device->EndCommandList(list));
    for (int play = 0; play < 3; ++play)
        device->PlayCommandList(list);
    device->FinishAndWait();
    device->SetDeviceValueM(30, 5);
    EXPECT_EQ(device->OwnedQueryA(), 5);
    list->Release();
}

uint32_t s_PluginThread = 0;
std::vector<std::string> s_PluginSaw;

void NotePluginEvent(GraphicsDevice& device, int32_t eventId)
{
    s_PluginThread = CurrentThreadId();
    device.BeginExternalCommands();
    Note("plug-in event", std::to_string(eventId));
    device.EndExternalCommands();
}

TEST_F(ThreadedOperationTableTest, PluginEventsRunOnTheRenderThreadBetweenTheCommandsAroundThem)
{
    SetMainGraphicsDevice(device);
    SetPluginRenderEventHook(&NotePluginEvent);
    device->SetDeviceValueG(1);
    device->IssuePluginEvent(7);
    device->SetDeviceValueG(2);
    device->FinishAndWait();
    SetPluginRenderEventHook(nullptr);
    SetMainGraphicsDevice(nullptr);

    const uint32_t renderThread = device->GetWorker()->GetRenderThread()->GetId();
    EXPECT_EQ(s_PluginThread, renderThread);
    const std::vector<std::string> expected = {"SetDeviceValueG", "IssuePluginEvent",   "BeginExternalCommands",
                                               "plug-in event",   "EndExternalCommands", "SetDeviceValueG",
                                               "FinishAndWait"};
    EXPECT_EQ(NotedNames(renderThread), expected);
    std::lock_guard<std::mutex> lock(s_NotesLock);
    EXPECT_EQ(s_Notes[3].arguments, "7");
}

} // namespace

namespace {

// Without a render thread the caller's thread is the device thread: every
// call reaches the back end there, at once and in order, replies included.
TEST(ThreadedOperationTableWithoutRenderThread, CallsReachTheBackEndOnTheCallersThread)
{
    GetGraphicsDeviceCreators().backends[kDeviceTypeDirect3D11] = CreateNotingDevice;
    InstallThreadedGraphicsDevice();
    auto* device = static_cast<ThreadedGraphicsDevice*>(CreateGraphicsDeviceOfType(kDeviceTypeDirect3D11, 0));
    ASSERT_NE(device, nullptr);
    {
        std::lock_guard<std::mutex> lock(s_NotesLock);
        s_Notes.clear();
    }
    device->SetDeviceValueG(5);
    EXPECT_EQ(device->OwnedQueryA(), 5);
    device->BeginFrame();
    device->EndFrame();
    device->Present(0);
    device->BeginFrame();
    device->FinishAndWait();
    // Each frame's start reads the back buffer's surfaces again.
    EXPECT_EQ(NotedNames(CurrentThreadId()),
              (std::vector<std::string>{"SetDeviceValueG", "OwnedQueryA", "BeginFrame", "GetBackBufferColorSurface",
                                        "GetBackBufferDepthSurface", "DeviceQueryB", "EndFrame", "Present",
                                        "BeginFrame", "GetBackBufferColorSurface", "GetBackBufferDepthSurface",
                                        "DeviceQueryB", "FinishAndWait"}));
    {
        std::lock_guard<std::mutex> lock(s_NotesLock);
        EXPECT_EQ(s_Notes.size(), 13u) << "every call on the caller's thread";
    }
    DeleteTagged(device, kGraphicsDeviceCategory);
    GetGraphicsDeviceCreators() = GraphicsDeviceCreators();
    SetGraphicsThreadingMode(0);
}

} // namespace
