#pragma once

// The recording device of the mesh, vertex and renderer tests: the null device
// that notes every call it receives with its arguments (buffer contents kept
// per buffer), with settable capabilities, lost buffers on request and
// optional worker contexts for device jobs. Header only: each test program
// compiles it against the device library it links anyway.
#include "core/memory/NewTagged.h"
#include "gfx/device/DeviceDrawRecords.h"
#include "gfx/device/DeviceDynamicVertexBuffer.h"
#include "gfx/device/GraphicsCaps.h"
#include "app/GlobalJobQueue.h"
#include "gfx/device/NullGraphicsDevice.h"
#include "support/ArgumentText.h"

#include <algorithm>
#include <cstring>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <thread>
#include <type_traits>
#include <vector>

// A buffer of the recording device: what it holds and how it was filled.
struct RecordingBuffer : DeviceBuffer
{
    std::vector<uint8_t> contents;
    std::string name;
    int32_t updates = 0;
};

// A declaration that remembers the layout it was made from; handed out as the
// opaque device declaration (RecordedDeclaration turns it back).
struct RecordingDeclaration
{
    VertexChannelLayout layout;
    int32_t serial;
};

// Capability settings a test can switch; applied to the global record by
// RecordingGraphicsDevice::ApplyCaps and undone by the device's destructor.
struct RecordingDeviceCaps
{
    bool halfFloatVertices = false;
    bool signedByteVertices = false;
    bool swappedColorBytes = false;
    uint32_t requiredChannels = 0;
    bool deviceSkinning = false;
    bool dynamicSkinBuffers = false;
};

inline const RecordingDeclaration* RecordedDeclaration(const DeviceVertexDeclaration* declaration)
{
    return reinterpret_cast<const RecordingDeclaration*>(declaration);
}

// What the recording device answers; RecordingGraphicsDevice notes the calls.
class RecordingDeviceAnswers : public NullGraphicsDevice
{
public:
    ~RecordingDeviceAnswers() override
    {
        // The dynamic buffer deletes its device buffer through this device, so
        // it goes while the buffers it made are still known here.
        DestroyDynamicVertexBuffer();
        for (DeviceBuffer* buffer : m_Live)
            DeleteTagged(static_cast<RecordingBuffer*>(buffer), kGraphicsDeviceCategory);
    }

    DeviceBuffer* CreateVertexBuffer() override { return MakeBuffer(kDeviceBufferVertex); }
    DeviceBuffer* CreateIndexBuffer() override { return MakeBuffer(kDeviceBufferIndex); }
    void DeleteBuffer(DeviceBuffer* buffer) override
    {
        std::lock_guard<std::mutex> lock(m_BufferLock);
        // Looked up before any cast: the buffer may be one this device never made.
        if (m_Live.erase(buffer))
            DeleteTagged(static_cast<RecordingBuffer*>(buffer), kGraphicsDeviceCategory);
        ++deletedBuffers;
    }
    void UpdateBuffer(DeviceBuffer* buffer, int32_t usage, int32_t offset, int32_t size, const void* bytes,
                      int32_t flags) override
    {
        (void)flags;
        auto* recorded = static_cast<RecordingBuffer*>(buffer);
        if (!recorded)
            return;
        recorded->usage = usage;
        recorded->size = size;
        recorded->capacity = std::max(recorded->capacity, size);
        recorded->lost = false;
        ++recorded->updates;
        recorded->contents.assign(size_t(std::max(size, 0)), 0);
        if (bytes && size > 0)
            std::memcpy(recorded->contents.data(), bytes, size_t(size));
        (void)offset;
    }
    void* LockBuffer(DeviceBuffer* buffer, int32_t, int32_t size) override
    {
        auto* recorded = static_cast<RecordingBuffer*>(buffer);
        if (!recorded)
            return nullptr;
        if (recorded->contents.size() < size_t(std::max(size, recorded->size)))
            recorded->contents.resize(size_t(std::max(size, recorded->size)));
        return recorded->contents.data();
    }
    void UnlockBuffer(DeviceBuffer* buffer, int32_t writtenSize) override
    {
        if (auto* recorded = static_cast<RecordingBuffer*>(buffer))
            recorded->size = std::max(recorded->size, writtenSize);
    }
    void SetBufferName(DeviceBuffer* buffer, const char* name) override
    {
        if (buffer && name)
            static_cast<RecordingBuffer*>(buffer)->name = name;
    }
    DeviceVertexDeclaration* GetVertexDeclaration(const VertexChannelLayout& layout) override
    {
        std::lock_guard<std::mutex> lock(m_DeclarationLock);
        // A new handle per request, so that a test sees which request a cached
        // declaration came from.
        m_Declarations.push_back(
            std::make_unique<RecordingDeclaration>(RecordingDeclaration{layout, int32_t(m_Declarations.size())}));
        return reinterpret_cast<DeviceVertexDeclaration*>(m_Declarations.back().get());
    }
    bool QueryFeature(int32_t feature) override
    {
        return feature >= 0 && feature < 32 && (features & (1u << feature)) != 0;
    }
    void ExecuteDeviceJobs(int32_t count, DeviceJobFunction function, DeviceJobItem* items, void* userData,
                           JobGroup dependency) override
    {
        if (m_Contexts.empty())
        {
            GraphicsDevice::ExecuteDeviceJobs(count, function, items, userData, dependency);
            return;
        }
        if (!dependency.IsEmpty())
            WaitForJobGroup(dependency);
        // Each context runs its share of the jobs on a thread of its own, as a
        // device with worker contexts does.
        // Threads start only through: SetWorkerContextDevices
        std::vector<std::thread> threads;
        const int32_t contexts = int32_t(m_Contexts.size());
        for (int32_t c = 0; c < contexts; ++c)
            threads.emplace_back([&, c] {
                GraphicsDevice* context = m_Contexts[size_t(c)].get();
                SetThreadGraphicsDevice(context);
                for (int32_t i = c; i < count; i += contexts)
                {
                    items[i].device = context;
                    function(&items[i], userData);
                    if (items[i].complete)
                        items[i].complete(&items[i]);
                }
                SetThreadGraphicsDevice(nullptr);
            });
        for (std::thread& thread : threads)
            thread.join();
    }

    // Every buffer alive now reports lost (until it is filled again).
    void MarkBuffersLost()
    {
        std::lock_guard<std::mutex> lock(m_BufferLock);
        for (DeviceBuffer* buffer : m_Live)
            buffer->lost = true;
    }
    bool IsLiveBuffer(const DeviceBuffer* buffer)
    {
        std::lock_guard<std::mutex> lock(m_BufferLock);
        // By address only: the buffer may be gone.
        return m_Live.count(const_cast<DeviceBuffer*>(buffer)) != 0;
    }
    size_t GetLiveBufferCount()
    {
        std::lock_guard<std::mutex> lock(m_BufferLock);
        return m_Live.size();
    }
    size_t GetDeclarationCount()
    {
        std::lock_guard<std::mutex> lock(m_DeclarationLock);
        return m_Declarations.size();
    }
    // Worker contexts for device jobs; none runs jobs in order on the caller.
    void SetWorkerContextDevices(std::vector<std::unique_ptr<GraphicsDevice>> contexts)
    {
        m_Contexts = std::move(contexts);
    }
    GraphicsDevice* GetWorkerContext(int32_t index) { return m_Contexts[size_t(index)].get(); }

    // What CreateSkinObject answers (the null device has none).
    DeviceSkinObject* CreateSkinObject() override { return skinObjectAnswer; }
    DeviceSkinObject* skinObjectAnswer = nullptr;
    // Bit n answers QueryFeature(n).
    uint32_t features = 0;
    int32_t deletedBuffers = 0;

private:
    DeviceBuffer* MakeBuffer(int32_t kind)
    {
        auto* buffer = NewTagged<RecordingBuffer>(kGraphicsDeviceCategory);
        buffer->kind = kind;
        std::lock_guard<std::mutex> lock(m_BufferLock);
        m_Live.insert(buffer);
        return buffer;
    }

    std::mutex m_BufferLock;
    std::set<DeviceBuffer*> m_Live;
    std::mutex m_DeclarationLock;
    std::vector<std::unique_ptr<RecordingDeclaration>> m_Declarations;
    std::vector<std::unique_ptr<GraphicsDevice>> m_Contexts;
};

// The bytes of the vertex buffer the device's dynamic buffer wrote its last
// chunk into (null before the first chunk).
inline const uint8_t* LastDynamicVertexBytes(GraphicsDevice& device)
{
    auto* dynamic = dynamic_cast<DeviceDynamicVertexBuffer*>(device.GetDynamicVertexBuffer());
    if (!dynamic || dynamic->GetCurrentVertexBuffer() < 0)
        return nullptr;
    auto* buffer = static_cast<RecordingBuffer*>(dynamic->GetVertexBuffer(uint32_t(dynamic->GetCurrentVertexBuffer())));
    return buffer->contents.data();
}

// The same for the index buffer of the last chunk with indices.
inline const uint8_t* LastDynamicIndexBytes(GraphicsDevice& device)
{
    auto* dynamic = dynamic_cast<DeviceDynamicVertexBuffer*>(device.GetDynamicVertexBuffer());
    if (!dynamic || dynamic->GetCurrentIndexBuffer() < 0)
        return nullptr;
    auto* buffer = static_cast<RecordingBuffer*>(dynamic->GetIndexBuffer(uint32_t(dynamic->GetCurrentIndexBuffer())));
    return buffer->contents.data();
}

class RecordingGraphicsDevice : public RecordingDeviceAnswers
{
public:
    struct Call
    {
        std::string name;
        std::string arguments;
    };

    // A device that owns the capabilities puts back on destruction what they
    // were when it was made; worker contexts leave them alone.
    explicit RecordingGraphicsDevice(bool ownsCaps = true) : m_OwnsCaps(ownsCaps) { m_SavedCaps = CurrentCaps(); }
    ~RecordingGraphicsDevice() override
    {
        SetWorkerContextDevices({});
        if (m_OwnsCaps)
            ApplyCaps(m_SavedCaps);
    }

    // Writes the settings into the global capabilities record.
    void ApplyCaps(const RecordingDeviceCaps& settings)
    {
        GraphicsCaps& caps = GetGraphicsCaps();
        caps.supportsHalfFloatVertices = settings.halfFloatVertices;
        caps.supportsSignedByteVertices = settings.signedByteVertices;
        caps.vertexColorsBlueFirst = settings.swappedColorBytes;
        caps.requiredVertexChannels = settings.requiredChannels;
        caps.supportsGPUSkinning = settings.deviceSkinning;
        caps.dynamicSkinBuffers = settings.dynamicSkinBuffers;
    }
    static RecordingDeviceCaps CurrentCaps()
    {
        const GraphicsCaps& caps = GetGraphicsCaps();
        return {caps.supportsHalfFloatVertices, caps.supportsSignedByteVertices, caps.vertexColorsBlueFirst,
                caps.requiredVertexChannels,    caps.supportsGPUSkinning,        caps.dynamicSkinBuffers};
    }
    void SetWorkerContexts(int32_t count)
    {
        std::vector<std::unique_ptr<GraphicsDevice>> contexts;
        for (int32_t i = 0; i < count; ++i)
            contexts.push_back(std::make_unique<RecordingGraphicsDevice>(false));
        SetWorkerContextDevices(std::move(contexts));
    }

    std::vector<Call> Calls()
    {
        std::lock_guard<std::mutex> lock(m_CallLock);
        return m_Calls;
    }
    size_t Count(const std::string& name)
    {
        std::lock_guard<std::mutex> lock(m_CallLock);
        return size_t(std::count_if(m_Calls.begin(), m_Calls.end(), [&](const Call& c) { return c.name == name; }));
    }
    void ClearCalls()
    {
        std::lock_guard<std::mutex> lock(m_CallLock);
        m_Calls.clear();
    }

#define GRAPHICS_DEVICE_OPERATION(body, threading, command, Result, Name, Parameters, Arguments) \
    Result Name Parameters override                                                               \
    {                                                                                             \
        Note(#Name, test_support::ArgumentText Arguments);                             \
        return RecordingDeviceAnswers::Name Arguments;                                            \
    }
#include "gfx/device/GraphicsDeviceOperations.h"
#undef GRAPHICS_DEVICE_OPERATION

private:
    void Note(const char* name, std::string arguments)
    {
        std::lock_guard<std::mutex> lock(m_CallLock);
        m_Calls.push_back({name, std::move(arguments)});
    }

    std::mutex m_CallLock;
    std::vector<Call> m_Calls;
    RecordingDeviceCaps m_SavedCaps;
    bool m_OwnsCaps;
};
