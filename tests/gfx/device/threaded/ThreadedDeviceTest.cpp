/*
 * Tests drive the threaded graphics device from the test thread and check what a recording back
 * end received, in which order and on which thread. The fixture registers that back end with
 * device selection, so a call on the client turns into a record that the worker replays, and its
 * traces land in static fields and a shared call log. Replay runs alongside the test, so tests
 * wait with FinishAndWait, use a call that replies, or hold thread ownership before they read
 * those traces. Where an exact sequence is compared, the log is cleared first, so that calls made
 * while the device was set up do not count. Statics outlive a device, and the fixture puts back
 * the creator table and the threading mode so that one test does not shape the next.
 */
#include "app/FrameHooks.h"
#include "app/GlobalJobQueue.h"
#include "app/settings/ApplicationSettings.h"
#include "core/memory/NewTagged.h"
#include "gfx/device/DeviceDrawRecords.h"
#include "gfx/device/DeviceProgram.h"
#include "gfx/device/DeviceSelection.h"
#include "gfx/device/NullGraphicsDevice.h"
#include "gfx/device/threaded/CommandList.h"
#include "gfx/device/threaded/ThreadedDeviceWorker.h"
#include "gfx/device/threaded/ThreadedGraphicsDevice.h"
#include "object/ManagerTable.h"
#include "core/system/SystemThreads.h"
#include "shell/MainLoop.h"
#include "shell/ProgramEntry.h"
#include "support/LogCapture.h"

#include <algorithm>
#include <gtest/gtest.h>

#include <map>
#include <mutex>
#include <string>
#include <atomic>
#include <thread>
#include <vector>

namespace {

// One log entry. The thread id is what lets a test tell a call replayed on the render thread from
// one made directly by the thread that owns the device.
struct Call
{
    std::string name;
    uint32_t thread;
};

// Guards s_Calls, and the vector and world lists filled in SetGlobalVector, because notes can come
// from the render thread as well as from the test thread under ownership.
std::mutex s_CallsLock;
// Shared by all recording devices. SetUp empties it before a device exists; tests that compare
// whole sequences empty it again after Create, since creation itself may add entries.
std::vector<Call> s_Calls;

// A null device that notes each call it receives and the thread it ran on.
class RecordingDevice : public NullGraphicsDevice
{
public:
    // Reports the type it is registered under, which is what the present hook test reads back from
    // the real device.
    RecordingDevice() { SetDeviceType(kDeviceTypeDirect3D11); }
    static void Note(const char* name)
    {
        // The thread id is taken here, inside the call, so Note has to run on the same thread as
        // the operation it logs.
        std::lock_guard<std::mutex> lock(s_CallsLock);
        s_Calls.push_back({name, CurrentThreadId()});
    }
    void BeginFrame() override { Note("BeginFrame"); }
    void Clear(uint32_t, const Color&, float, int32_t) override { Note("Clear"); }
    void EndFrame() override { Note("EndFrame"); }
    void Present(uint32_t) override { Note("Present"); }
    void SetWorldMatrix(const Matrix4x4& matrix) override
    {
        Note("SetWorldMatrix");
        // Kept for SetGlobalVector too, which stores the matrix in force next to each vector it
        // receives.
        lastWorld = matrix;
    }
    void SetViewport(const RectInt& rect) override
    {
        Note("SetViewport");
        lastViewport = rect;
    }
    void SetBlendState(const DeviceBlendState*) override { Note("SetBlendState"); }
    DeviceBlendState* CreateBlendState(const BlendStateDescription& description) override
    {
        Note("CreateBlendState");
        return NullGraphicsDevice::CreateBlendState(description);
    }
    DeviceDepthState* CreateDepthState(const DepthStateDescription& description) override
    {
        // The pointer made by the base is remembered so that a later SetDepthState can be compared
        // with it. Nothing is noted, so depth and stencil calls never show up in the compared
        // sequences.
        DeviceDepthState* made = NullGraphicsDevice::CreateDepthState(description);
        madeDepth = made;
        return made;
    }
    DeviceStencilState* CreateStencilState(const StencilStateDescription& description) override
    {
        DeviceStencilState* made = NullGraphicsDevice::CreateStencilState(description);
        madeStencil = made;
        return made;
    }
    // Stores the pointer exactly as it arrives. It equals madeDepth only if the client turned its
    // own object into the real one on the way.
    void SetDepthState(const DeviceDepthState* state) override { setDepth = state; }
    void SetStencilState(const DeviceStencilState* state, int32_t reference) override
    {
        setStencil = state;
        stencilReference = reference;
    }
    // What the operations that carry caller memory received, by name.
    static void Keep(const char* name, const void* data, size_t size)
    {
        // Keeping also logs, so an operation that goes through Keep counts in the call order like
        // the others.
        Note(name);
        const auto* bytes = static_cast<const uint8_t*>(data);
        // The bytes are copied during the call, as the source memory need not outlive it. A later
        // call of the same name replaces the entry, and null data leaves an empty one.
        kept[name] = data ? std::vector<uint8_t>(bytes, bytes + size) : std::vector<uint8_t>();
    }
    static std::string KeptText(const char* name)
    {
        // Indexing creates an empty entry for a name that was never kept, so a call that did not
        // arrive reads as empty text and fails the comparison rather than throwing.
        const std::vector<uint8_t>& bytes = kept[name];
        return std::string(bytes.begin(), bytes.end());
    }
    void SetTextureName(int32_t textureId, const char* name) override
    {
        // A null name is kept as zero bytes, so strlen is not reached with a null pointer.
        Keep("SetTextureName", name, name ? std::strlen(name) : 0);
        keptValue = textureId;
    }
    void SetBufferName(DeviceBuffer* buffer, const char* name) override
    {
        Keep("SetBufferName", name, std::strlen(name));
        namedBuffer = buffer;
    }
    void UploadProgramData(int32_t, int32_t size, const uint8_t* bytes) override
    {
        Keep("UploadProgramData", bytes, size_t(size));
    }
    // The address of the first storage byte serves as a recognisable handle. It is only compared,
    // never read as a skin object, and differs from the compute program's handle at the second
    // byte.
    DeviceSkinObject* CreateSkinObject() override { return reinterpret_cast<DeviceSkinObject*>(&storage[0]); }
    void DeleteSkinObject(DeviceSkinObject* skin) override { deletedSkin = skin; }
    void SetSkinBoneMatrices(DeviceSkinObject* skin, const Matrix4x4* matrices, int32_t count) override
    {
        Keep("SetSkinBoneMatrices", matrices, size_t(count) * sizeof(Matrix4x4));
        bonesSkin = skin;
    }
    void UploadTextureSubImage2D(int32_t, const TextureUploadParameters& parameters, const uint8_t* pixels) override
    {
        Keep("UploadTextureSubImage2D", pixels, parameters.dataSize);
    }
    void UploadCubemapArray(int32_t, const uint8_t* pixels, int32_t faceBytes, int32_t, int32_t cubeCount, int32_t,
                            int32_t, int32_t, int32_t) override
    {
        // The size follows from bytes per face, six faces and the cube count: 16 * 6 * 2 gives the
        // 192 bytes that the caller memory test fills.
        Keep("UploadCubemapArray", pixels, size_t(faceBytes) * 6 * size_t(cubeCount));
    }
    void SetProgramTextures(int32_t, int32_t count, const DeviceTextureBinding* bindings) override
    {
        // Counts 12 bytes per binding. The test fills its source by sizeof(DeviceTextureBinding),
        // so the comparison holds only while the two agree: two bindings are 24 bytes.
        Keep("SetProgramTextures", bindings, size_t(count) * 12);
    }
    // Four bytes are read from the state pointer, as many as the test fills for it.
    void ImmediateBegin(int32_t, const void* state) override { Keep("ImmediateBegin", state, 4); }
    void DrawProcedural(int32_t topology, int32_t vertexCount, int32_t instanceCount) override
    {
        Note("DrawProcedural");
        procedural = {topology, vertexCount, instanceCount};
    }
    void DrawProceduralIndirect(int32_t topology, int32_t argumentBuffer, int32_t byteOffset) override
    {
        Note("DrawProceduralIndirect");
        proceduralIndirect = {topology, argumentBuffer, byteOffset};
    }
    void UpdateComputeConstantBuffers(int32_t count, void* const* handles, uint32_t, int32_t totalSize,
                                      const uint8_t* data, const int32_t* byteSizes, const int32_t* offsets,
                                      const int32_t* slots) override
    {
        Keep("UpdateComputeConstantBuffers", data, size_t(totalSize));
        // The per-group arrays are flattened under a name of their own: the low byte of handle,
        // size, offset and slot, group after group. Handles {1, 5}, sizes {2, 6}, offsets {3, 7}
        // and slots {4, 8} become 1 to 8 in order, so a swapped array shows at once.
        std::vector<uint8_t>& groups = kept["ConstantBufferGroups"];
        groups.clear();
        for (int32_t i = 0; i < count; ++i)
            for (intptr_t word : {intptr_t(handles[i]), intptr_t(byteSizes[i]), intptr_t(offsets[i]),
                                  intptr_t(slots[i])})
                groups.push_back(uint8_t(word));
    }
    void UpdateBuffer(DeviceBuffer* buffer, int32_t usage, int32_t offset, int32_t size, const void* bytes,
                      int32_t flags) override
    {
        // Index buffers get a name of their own so that a sequence shows which of a chunk's two
        // buffers was updated. A null buffer is logged as UpdateBuffer.
        Keep(buffer && buffer->kind == kDeviceBufferIndex ? "UpdateIndexBuffer" : "UpdateBuffer", bytes,
             size_t(size));
        NullGraphicsDevice::UpdateBuffer(buffer, usage, offset, size, bytes, flags);
    }
    bool IsReadyToRender() override { return ready; }
    void SetGlobalVector(int32_t, const Vector4& value) override
    {
        // Takes the lock itself because it does not go through Note, and so it leaves no entry in
        // the log. One push to each list keeps vectors[i] and worlds[i] describing the same
        // moment.
        std::lock_guard<std::mutex> lock(s_CallsLock);
        vectors.push_back(value);
        worlds.push_back(lastWorld);
    }
    void RecreateBackBuffer(int32_t width) override
    {
        Note("RecreateBackBuffer");
        RenderSurface* color = nullptr;
        // Fetches this device's own surface and changes its width alone. The client sees the new
        // width only if it copies the real surface's values back.
        GetBackBufferColorSurface(color);
        color->width = width;
    }
    void* CreateComputeProgram(void**, const uint8_t* bytes, int32_t size) override
    {
        Keep("CreateComputeProgram", bytes, size_t(size));
        // The second storage byte stands for the compiled program; tests look for this address
        // behind the client's handle block and in the dispatch and delete calls.
        return &storage[1];
    }
    void DeleteComputeProgram(void* handle) override { deletedCompute = handle; }
    void DispatchCompute(DeviceComputeProgram* program, int32_t, int32_t, int32_t) override
    {
        dispatchedCompute = program;
    }
    void ComputeUpload(int32_t, const uint8_t* bytes, int32_t size) override
    {
        Keep("ComputeUpload", bytes, size_t(size));
    }
    void ReadbackTexel(float* result, int32_t a, int32_t, int32_t, int32_t, int32_t, int32_t) override
    {
        // One result echoes the first argument and the other is fixed, so a caller that passes 3
        // gets 3 and 2 back and can tell a real reply from its own zeroed array.
        result[0] = float(a);
        result[1] = 2.0f;
    }
    bool CaptureScreen(intptr_t a, intptr_t, intptr_t, intptr_t, intptr_t, intptr_t, intptr_t) override
    {
        // The answer depends on the argument, so a test can see both true and false come back
        // through the reply.
        return a == 5;
    }
    void DrawBuffers(DeviceBuffer* const* buffers, int32_t streams, const DeviceVertexStream* s, int32_t ranges,
                     const DeviceDrawRange* r, const VertexChannelLayout*, int32_t) override
    {
        Note("DrawBuffers");
        // Without streams the buffer is null and the stride zero, so a draw with none does not
        // keep the values of the draw before it.
        drawnBuffer = streams > 0 ? buffers[0] : nullptr;
        drawnStride = streams > 0 && s ? s[0].stride : 0;
        drawnRanges = ranges;
        // Looks at the second range on purpose: its count is right only if the whole range array
        // travelled with the record, not just its first element. Fewer than two ranges give zero.
        lastIndexCount = ranges > 1 ? r[1].indexCount : 0;
    }
    DeviceBuffer* CreateVertexBuffer() override
    {
        Note("CreateVertexBuffer");
        DeviceBuffer* buffer = NullGraphicsDevice::CreateVertexBuffer();
        // Equals the size of the shared storage block, into which a buffer without memory of its
        // own is locked.
        buffer->capacity = 64;
        return buffer;
    }
    // Buffers with storage of their own lock into it (the dynamic vertex
    // buffer's); the others into the shared block.
    void* LockBuffer(DeviceBuffer* buffer, int32_t offset, int32_t size) override
    {
        Note("LockBuffer");
        // A non-null answer from the base means that the buffer has its own memory. That pointer
        // is remembered, since UnlockBuffer is given only the buffer and the number of bytes
        // written.
        if (void* own = NullGraphicsDevice::LockBuffer(buffer, offset, size))
        {
            locked[buffer] = own;
            return own;
        }
        // The offset carries over into the shared block, so a lock at 8 writes storage[8] onwards
        // and the test can read the bytes there after the unlock.
        return storage + offset;
    }
    void UnlockBuffer(DeviceBuffer* buffer, int32_t written) override
    {
        // A buffer missing from the map was locked into the shared block, whose bytes stay
        // readable there, so the call is only noted.
        const auto found = locked.find(buffer);
        if (found == locked.end())
        {
            Note("UnlockBuffer");
            return;
        }
        // The contents are taken at the unlock, when writing has ended, and only the written bytes
        // count, not the size that was locked.
        Keep(buffer->kind == kDeviceBufferIndex ? "UnlockIndexBuffer" : "UnlockBuffer", found->second, size_t(written));
        // The entry goes with the unlock, so that a later unlock of the same buffer cannot read
        // through a pointer from an earlier lock.
        locked.erase(found);
    }
    // Holds an entry only between lock and unlock, and only for buffers that lock into memory of
    // their own.
    std::map<DeviceBuffer*, void*> locked;
    void FinishAndWait() override { Note("FinishAndWait"); }
    void AcquireThreadOwnership() override { Note("AcquireThreadOwnership"); }
    void ReleaseThreadOwnership() override { Note("ReleaseThreadOwnership"); }
    bool CreateColorSurface(RenderSurface* surface, int32_t format) override
    {
        // Format 99 is this recorder's agreed failure case. The width is stored for a success
        // alone, so the failing surface in the proxy test does not overwrite the 128 of the one
        // made before it.
        if (format != 99)
            madeSurfaceWidth = surface->width;
        return format != 99;
    }
    void SetRenderTargets(RenderSurface* color, RenderSurface*) override { boundColor = color; }
    DeviceProgram* CreateGpuProgram(int32_t kind, const uint8_t* bytes, int32_t size) override
    {
        Note("CreateGpuProgram");
        return NullGraphicsDevice::CreateGpuProgram(kind, bytes, size);
    }

    // These are static so that tests can read them without reaching for the real device behind the
    // client. They also survive from test to test, so a test that depends on one either overwrites
    // or clears it first.
    static inline Matrix4x4 lastWorld;
    static inline RectInt lastViewport;
    static inline DeviceBuffer* drawnBuffer = nullptr;
    static inline int32_t drawnStride = 0;
    static inline int32_t drawnRanges = 0;
    static inline int32_t lastIndexCount = 0;
    static inline const DeviceDepthState* madeDepth = nullptr;
    static inline const DeviceDepthState* setDepth = nullptr;
    static inline const DeviceStencilState* madeStencil = nullptr;
    static inline const DeviceStencilState* setStencil = nullptr;
    static inline int32_t stencilReference = 0;
    // Serves two purposes: the memory behind locks of buffers without their own, and the source of
    // the two fake handles at its first and second byte.
    static inline uint8_t storage[64] = {};
    // The last bytes received, by operation name. SetUp does not clear it, so tests that compare
    // its contents do so themselves.
    static inline std::map<std::string, std::vector<uint8_t>> kept;
    static inline int32_t keptValue = 0;
    static inline std::vector<int32_t> procedural;
    static inline std::vector<int32_t> proceduralIndirect;
    // Lets a test play a back end that is not ready. As a static it has to be set back to true, or
    // later devices would drop their dynamic geometry as well.
    static inline bool ready = true;
    static inline int32_t madeSurfaceWidth = 0;
    static inline RenderSurface* boundColor = nullptr;
    // Grows in step with worlds, one entry in each per SetGlobalVector, so the same index can be
    // used for both.
    static inline std::vector<Vector4> vectors;
    static inline std::vector<Matrix4x4> worlds;
    static inline DeviceBuffer* namedBuffer = nullptr;
    static inline DeviceSkinObject* bonesSkin = nullptr;
    static inline DeviceSkinObject* deletedSkin = nullptr;
    static inline void* deletedCompute = nullptr;
    static inline DeviceComputeProgram* dispatchedCompute = nullptr;
};

// Allocated under the graphics device category, the same one with which TearDown deletes devices.
GraphicsDevice* CreateRecordingDevice(int32_t, uint32_t)
{
    return NewTagged<RecordingDevice>(kGraphicsDeviceCategory);
}

// A creator whose back end cannot be made; it is registered for the OpenGL type to exercise that
// path.
GraphicsDevice* CreateNoDevice(int32_t, uint32_t)
{
    return nullptr;
}

// The recording back end stands in for type 2, which device selection would
// wrap in the threaded device.
class ThreadedDeviceTest : public ::testing::Test
{
protected:
    // The creators are in the table before a test makes a device. A test may still replace one
    // between here and its own Create call, as the vertex declaration test does.
    void SetUp() override
    {
        s_Calls.clear();
        GetGraphicsDeviceCreators().backends[kDeviceTypeDirect3D11] = CreateRecordingDevice;
        GetGraphicsDeviceCreators().backends[kDeviceTypeOpenGLCore] = CreateNoDevice;
        // Create casts what device selection returns to ThreadedGraphicsDevice, which is valid
        // only because the threaded device is installed here.
        InstallThreadedGraphicsDevice();
    }
    // Additional devices made for jobs are destroyed before the main one. The null check serves
    // tests that made no device or have already deleted it.
    void TearDown() override
    {
        DestroyAdditionalDevices();
        if (device)
            DeleteTagged(device, kGraphicsDeviceCategory);
        // The whole table goes back to its defaults, which also drops a creator that a test put in
        // place of the fixture's.
        GetGraphicsDeviceCreators() = GraphicsDeviceCreators();
        // The mode is global and creating a device with a render thread sets it to 1, so it is put
        // back to direct threading for the next test.
        SetGraphicsThreadingMode(0);
    }
    // Stores the device in the fixture, which then owns it and deletes it in TearDown. A second
    // call without deleting the first device would lose it. A null result is passed on, which is
    // why tests assert on the return value first.
    ThreadedGraphicsDevice* Create(uint32_t flags = kDeviceFlagRenderThread)
    {
        device = static_cast<ThreadedGraphicsDevice*>(CreateGraphicsDeviceOfType(kDeviceTypeDirect3D11, flags));
        return device;
    }
    // Gives the names logged since s_Calls was last cleared, copied under the lock so that the
    // caller can compare them at leisure. Calls still waiting to be replayed are not in it, so
    // tests wait first.
    std::vector<std::string> CallsAfterStart()
    {
        std::lock_guard<std::mutex> lock(s_CallsLock);
        std::vector<std::string> names;
        for (const Call& call : s_Calls)
            names.push_back(call.name);
        return names;
    }
    // Needs a device that was made with a render thread.
    uint32_t RenderThreadId() { return device->GetWorker()->GetRenderThread()->GetId(); }

    // Owned by the fixture. A test that deletes the device itself has to set this to null, or
    // TearDown would delete it a second time.
    ThreadedGraphicsDevice* device = nullptr;
};

TEST_F(ThreadedDeviceTest, TheClientAnswersTheScissorStateItRecorded)
{
    ASSERT_NE(Create(), nullptr);
    device->BeginFrame();
    device->SetScissorRect(RectInt{1, 2, 3, 4});
    // No wait comes between recording and asking: the answers have to come from the client's own
    // copy of the state, since the render thread may not have reached these records yet.
    EXPECT_TRUE(device->IsScissorEnabled());
    RectInt rect;
    device->GetScissorRect(rect);
    EXPECT_EQ(rect.width, 3);
    device->DisableScissor();
    EXPECT_FALSE(device->IsScissorEnabled());
    device->EndFrame();
    device->FinishAndWait();
}

TEST_F(ThreadedDeviceTest, FramesRunInOrderOnTheRenderThread)
{
    ASSERT_NE(Create(), nullptr);
    // Mode 1 is the result of asking for a render thread; the failed creation test expects 0.
    EXPECT_EQ(GetGraphicsThreadingMode(), 1);
    EXPECT_EQ(device->GetDeviceType(), kDeviceTypeDirect3D11);
    {
        std::lock_guard<std::mutex> lock(s_CallsLock);
        s_Calls.clear();
    }
    DeviceBuffer* buffer = device->CreateVertexBuffer();
    BlendStateDescription blend = {};
    DeviceBlendState* state = device->CreateBlendState(blend);
    Matrix4x4 world;
    world.SetIdentity();
    // Element 12 of an identity matrix is zero, so 3 marks this matrix unmistakably on both the
    // client and the back end.
    world[12] = 3.0f;
    const DeviceVertexStream stream = {0, 24};
    DeviceDrawRange ranges[2] = {};
    // Only the second range has a count, so the 36 that the back end reports shows that both
    // ranges were carried over.
    ranges[1].indexCount = 36;
    const VertexChannelLayout layout = {};
    for (int frame = 0; frame < 3; ++frame)
    {
        device->BeginFrame();
        device->SetWorldMatrix(world);
        device->SetViewport(RectInt{1, 2, 3, 4});
        device->SetBlendState(state);
        device->DrawBuffers(&buffer, 1, &stream, 2, ranges, &layout, 0);
        device->EndFrame();
        device->Present(0);
    }
    // Until this returns the render thread may still be playing frames, so the log and the static
    // fields are read only after it.
    device->FinishAndWait();

    // The full log is 24 calls: two creations, three frames of seven calls and the final wait.
    // Comparing the whole list catches dropped and doubled calls as well as a wrong order.
    std::vector<std::string> expected = {"CreateVertexBuffer", "CreateBlendState"};
    for (int frame = 0; frame < 3; ++frame)
        for (const char* name :
             {"BeginFrame", "SetWorldMatrix", "SetViewport", "SetBlendState", "DrawBuffers", "EndFrame", "Present"})
            expected.push_back(name);
    expected.push_back("FinishAndWait");
    EXPECT_EQ(CallsAfterStart(), expected);
    const uint32_t renderThread = RenderThreadId();
    EXPECT_NE(renderThread, CurrentThreadId());
    for (const Call& call : s_Calls)
        EXPECT_EQ(call.thread, renderThread) << call.name;
    EXPECT_EQ(RecordingDevice::lastWorld[12], 3.0f);
    EXPECT_EQ(RecordingDevice::lastViewport.height, 4);
    // The client hands out a buffer that stands for the real one; the back end must have been
    // given the resolved buffer, not the client's.
    EXPECT_EQ(RecordingDevice::drawnBuffer, ResolveBuffer(buffer));
    EXPECT_EQ(RecordingDevice::drawnStride, 24);
    EXPECT_EQ(RecordingDevice::lastIndexCount, 36);
    // The client mirrors what it records.
    EXPECT_EQ(device->GetWorldMatrix()[12], 3.0f);
    // One frame was ended and presented per loop pass, so both counters stand at three once the
    // wait has returned.
    EXPECT_EQ(device->GetWorker()->GetFrameCounter(), 3);
    EXPECT_EQ(device->GetWorker()->GetPresentedCount(), 3);
    device->DeleteBuffer(buffer);
}

// The present hook runs on the main thread before the present is handed over:
// what it records through the recording device reaches the real device first.
uint32_t s_HookThread = 0;
// Starts at -1 so that a hook that was never called does not look like one that saw a device type.
int32_t s_HookDeviceType = -1;
void ViewportBeforePresent(GraphicsDevice& recording, GraphicsDevice& real)
{
    s_HookThread = CurrentThreadId();
    s_HookDeviceType = real.GetDeviceType();
    // Recorded through the client, so it takes its place in the record stream. That is what puts
    // it between EndFrame and Present in the expected sequence.
    recording.SetViewport(RectInt{5, 6, 7, 8});
}

TEST_F(ThreadedDeviceTest, ThePresentHookRecordsOnTheMainThreadAheadOfThePresent)
{
    ASSERT_NE(Create(), nullptr);
    {
        std::lock_guard<std::mutex> lock(s_CallsLock);
        s_Calls.clear();
    }
    // The hook is global rather than part of a device, so it is taken out again before the test
    // ends; otherwise the presents of later tests would run it.
    SetThreadedPresentHook(&ViewportBeforePresent);
    device->BeginFrame();
    device->EndFrame();
    device->Present(0);
    device->FinishAndWait();
    SetThreadedPresentHook(nullptr);
    EXPECT_EQ(s_HookThread, CurrentThreadId());
    EXPECT_EQ(s_HookDeviceType, kDeviceTypeDirect3D11);
    EXPECT_EQ(CallsAfterStart(),
              (std::vector<std::string>{"BeginFrame", "EndFrame", "SetViewport", "Present", "FinishAndWait"}));
    EXPECT_EQ(RecordingDevice::lastViewport.width, 7);
}

// Each state kind: equal descriptions give one object and one record, a
// different one a new object and a new record.
template <typename Description, typename Handle>
void ExpectOneObjectPerDescription(ThreadedGraphicsDevice& device, Handle* (GraphicsDevice::*create)(const Description&),
                                   Description a, Description b)
{
    // The write offset shows whether a call recorded anything, without replaying it. The last
    // check compares offsets as plain numbers, so the ring must not wrap within these few records.
    CommandRingBuffer& ring = device.GetMainRing();
    Handle* first = (device.*create)(a);
    const uint32_t afterFirst = ring.GetWriteOffset();
    EXPECT_EQ((device.*create)(a), first);
    EXPECT_EQ(ring.GetWriteOffset(), afterFirst);
    EXPECT_NE((device.*create)(b), first);
    EXPECT_GT(ring.GetWriteOffset(), afterFirst);
}

TEST_F(ThreadedDeviceTest, EqualStateDescriptionsShareOneObjectAndOneRecord)
{
    ASSERT_NE(Create(kDeviceFlagRenderThread | kDeviceFlagRecordOnly), nullptr);
    BlendStateDescription blend = {};
    blend.targets[0].writeMask = 15;
    BlendStateDescription otherBlend = blend;
    // Each pair of descriptions differs in a single field, here alphaToMask, so the lookup has to
    // compare that field to tell the two apart. A match that ignored it would return the first
    // object again.
    otherBlend.alphaToMask = 1;
    ExpectOneObjectPerDescription(*device, &GraphicsDevice::CreateBlendState, blend, otherBlend);
    ExpectOneObjectPerDescription(*device, &GraphicsDevice::CreateDepthState, DepthStateDescription{1, 2, {}},
                                  DepthStateDescription{0, 2, {}});
    StencilStateDescription stencil = {};
    StencilStateDescription otherStencil = stencil;
    // The difference sits in the nested back-face part, which the comparison must cover too.
    otherStencil.back.failOperation = 3;
    ExpectOneObjectPerDescription(*device, &GraphicsDevice::CreateStencilState, stencil, otherStencil);
    // These differ only in the floating-point member, 0 against 0.5, so a comparison of the
    // integers alone would wrongly share one object.
    ExpectOneObjectPerDescription(*device, &GraphicsDevice::CreateRasterState, RasterStateDescription{1, 0, 0.0f},
                                  RasterStateDescription{1, 0, 0.5f});
}

TEST_F(ThreadedDeviceTest, StateObjectsReachTheRealDeviceAsRealHandles)
{
    ASSERT_NE(Create(), nullptr);
    const DeviceDepthState* depth = device->CreateDepthState(DepthStateDescription{1, 4, {}});
    const DeviceStencilState* stencil = device->CreateStencilState(StencilStateDescription{});
    device->SetDepthState(depth);
    device->SetStencilState(stencil, 7);
    device->FinishAndWait();
    // Checked first because the equality below would also hold if neither the create nor the set
    // had reached the back end and both pointers were null.
    EXPECT_NE(RecordingDevice::setDepth, nullptr);
    EXPECT_EQ(RecordingDevice::setDepth, RecordingDevice::madeDepth);
    EXPECT_EQ(RecordingDevice::setStencil, RecordingDevice::madeStencil);
    EXPECT_EQ(RecordingDevice::stencilReference, 7);
    // With ownership the client calls the real device itself, still with the
    // real handle.
    RecordingDevice::setDepth = nullptr;
    // The field was reset just before, so the check that follows cannot pass on the value left by
    // the replayed call.
    device->AcquireThreadOwnership();
    device->SetDepthState(depth);
    device->ReleaseThreadOwnership();
    // There is no FinishAndWait here: under ownership the call has already run on this thread by
    // the time it returned.
    EXPECT_EQ(RecordingDevice::setDepth, RecordingDevice::madeDepth);
}

// The caller's memory is scribbled over as soon as each call returns: the
// render thread must see the bytes as they were at the call.
TEST_F(ThreadedDeviceTest, CallerMemoryTravelsWithItsRecord)
{
    ASSERT_NE(Create(), nullptr);
    RecordingDevice::kept.clear();
    {
        std::lock_guard<std::mutex> lock(s_CallsLock);
        s_Calls.clear();
    }
    // Large enough for the biggest block used below, the 9000 bytes of the compute upload.
    std::vector<uint8_t> scratch(20000);
    auto fill = [&](size_t size, uint8_t seed) {
        // Byte i is seed + 7 * i, cut to eight bits. With seed 1 the bytes run 1, 8, 15, and byte
        // 37 is 260 cut to 4. As 7 is odd the pattern repeats only after 256 bytes, so shifted or
        // reordered data do not match.
        for (size_t i = 0; i < size; ++i)
            scratch[i] = uint8_t(seed + i * 7);
        // The returned copy is the expected value and does not share memory with scratch, which is
        // overwritten right after each call.
        return std::vector<uint8_t>(scratch.begin(), scratch.begin() + ptrdiff_t(size));
    };
    // If a record held the caller's pointer instead of the bytes, the back end could read 0xEE in
    // place of the pattern.
    auto scribble = [&] { std::fill(scratch.begin(), scratch.end(), uint8_t(0xEE)); };
    // Puts the name in the same scratch memory, terminator included, so that strings are scribbled
    // over like the binary blocks.
    auto text = [&](const char* name) {
        std::strcpy(reinterpret_cast<char*>(scratch.data()), name);
        return reinterpret_cast<const char*>(scratch.data());
    };

    device->SetTextureName(9, text("albedo"));
    scribble();
    DeviceBuffer* buffer = device->CreateVertexBuffer();
    device->SetBufferName(buffer, text("vertices"));
    scribble();
    const std::vector<uint8_t> program = fill(40, 1);
    device->UploadProgramData(2, 40, scratch.data());
    scribble();
    DeviceSkinObject* skin = device->CreateSkinObject();
    const std::vector<uint8_t> bones = fill(3 * sizeof(Matrix4x4), 2);
    device->SetSkinBoneMatrices(skin, reinterpret_cast<const Matrix4x4*>(scratch.data()), 3);
    scribble();
    TextureUploadParameters upload = {};
    // 301 is not a multiple of four, so the exact length has to reach the back end and not one
    // rounded up for alignment.
    upload.dataSize = 301;
    const std::vector<uint8_t> pixels = fill(301, 3);
    device->UploadTextureSubImage2D(4, upload, scratch.data());
    scribble();
    // Must match the arguments of the call below, 16 bytes per face and two cubes, since the
    // recorder works out how much to read from them.
    const std::vector<uint8_t> cubes = fill(16 * 6 * 2, 4);
    device->UploadCubemapArray(5, scratch.data(), 16, 2, 2, 0, 1, 0, 0);
    scribble();
    const std::vector<uint8_t> bindings = fill(2 * sizeof(DeviceTextureBinding), 5);
    device->SetProgramTextures(1, 2, reinterpret_cast<const DeviceTextureBinding*>(scratch.data()));
    scribble();
    const std::vector<uint8_t> immediate = fill(4, 6);
    device->ImmediateBegin(kPrimitiveLines, scratch.data());
    scribble();
    device->DrawProcedural(kPrimitiveLines, 24, 3);
    device->DrawProceduralIndirect(kPrimitivePoints, 7, 32);
    // Always streamed, in chunks with markers, whatever the size.
    const std::vector<uint8_t> upload2 = fill(9000, 8);
    device->ComputeUpload(0, scratch.data(), 9000);
    scribble();
    // Small integers posing as handles. The recorder keeps only their low byte and does not follow
    // them.
    void* const handles[2] = {reinterpret_cast<void*>(1), reinterpret_cast<void*>(5)};
    const int32_t sizes[2] = {2, 6}, offsets[2] = {3, 7}, slots[2] = {4, 8};
    const std::vector<uint8_t> dispatch = fill(5000, 9);
    device->UpdateComputeConstantBuffers(2, handles, 3, 5000, scratch.data(), sizes, offsets, slots);
    scribble();
    const std::vector<uint8_t> compute = fill(6000, 10);
    // The returned block is the client's. Its contents are looked at only after the wait further
    // down, when the render thread has put the real handle in.
    void* computeProgram = device->CreateComputeProgram(nullptr, scratch.data(), 6000);
    scribble();
    // Lives on the test's stack and is filled through a pointer, which works because the call does
    // not return before the result is written.
    float texel[2] = {};
    device->ReadbackTexel(texel, 3, 0, 0, 0, 0, 0);
    // Reply records: the results are there when the call returns.
    EXPECT_EQ(texel[0], 3.0f);
    EXPECT_EQ(texel[1], 2.0f);
    EXPECT_TRUE(device->CaptureScreen(5, 0, 0, 0, 0, 0, 0));
    EXPECT_FALSE(device->CaptureScreen(6, 0, 0, 0, 0, 0, 0));
    // Recorded behind the use of the skin, so the bone matrices arrive before the real object is
    // deleted.
    device->DeleteSkinObject(skin);
    device->FinishAndWait();

    EXPECT_EQ(RecordingDevice::KeptText("SetTextureName"), "albedo");
    EXPECT_EQ(RecordingDevice::KeptText("SetBufferName"), "vertices");
    EXPECT_EQ(RecordingDevice::namedBuffer, ResolveBuffer(buffer));
    EXPECT_EQ(RecordingDevice::kept["UploadProgramData"], program);
    EXPECT_EQ(RecordingDevice::kept["SetSkinBoneMatrices"], bones);
    // The skin proxy stood for the real object, which is deleted with it.
    EXPECT_EQ(RecordingDevice::bonesSkin, reinterpret_cast<DeviceSkinObject*>(&RecordingDevice::storage[0]));
    EXPECT_EQ(RecordingDevice::deletedSkin, RecordingDevice::bonesSkin);
    EXPECT_EQ(RecordingDevice::kept["UploadTextureSubImage2D"], pixels);
    EXPECT_EQ(RecordingDevice::kept["UploadCubemapArray"], cubes);
    EXPECT_EQ(RecordingDevice::kept["SetProgramTextures"], bindings);
    EXPECT_EQ(RecordingDevice::kept["ImmediateBegin"], immediate);
    EXPECT_EQ(RecordingDevice::procedural, (std::vector<int32_t>{kPrimitiveLines, 24, 3}));
    EXPECT_EQ(RecordingDevice::proceduralIndirect, (std::vector<int32_t>{kPrimitivePoints, 7, 32}));
    EXPECT_EQ(RecordingDevice::kept["ComputeUpload"], upload2);
    EXPECT_EQ(RecordingDevice::kept["UpdateComputeConstantBuffers"], dispatch);
    EXPECT_EQ(RecordingDevice::kept["ConstantBufferGroups"], std::vector<uint8_t>({1, 2, 3, 4, 5, 6, 7, 8}));
    EXPECT_EQ(RecordingDevice::kept["CreateComputeProgram"], compute);
    // The client's handle block holds the real handle, and its delete hands
    // that on.
    ASSERT_NE(computeProgram, nullptr);
    // The first word of the block is the real handle, here the fake address that the recorder
    // returned from CreateComputeProgram.
    EXPECT_EQ(*static_cast<void**>(computeProgram), &RecordingDevice::storage[1]);
    device->DeleteComputeProgram(computeProgram);
    device->FinishAndWait();
    EXPECT_EQ(RecordingDevice::deletedCompute, &RecordingDevice::storage[1]);
    const uint32_t renderThread = RenderThreadId();
    for (const Call& call : s_Calls)
        EXPECT_EQ(call.thread, renderThread) << call.name;
    device->DeleteBuffer(buffer);
}

// Writes a chunk of the dynamic vertex buffer, releases and draws it; the
// caller's staging is scribbled over at once.
std::vector<uint8_t> DrawDynamicChunk(GraphicsDevice& device, int32_t vertexCount)
{
    // The order matters: GetChunk gives memory to write into, ReleaseChunk states how much of it
    // was used, and DrawChunk draws from it. Returns the vertex bytes that the real buffer is
    // expected to receive.
    DynamicVertexBuffer* buffer = device.GetDynamicVertexBuffer();
    DynamicVertexChunk chunk;
    EXPECT_TRUE(buffer->GetChunk(12, vertexCount, 3, kPrimitiveTriangles, chunk));
    // At 12 bytes a vertex, 500 vertices make 6000 bytes, which is past the 4096 that fit in one
    // streamed piece.
    std::vector<uint8_t> vertices(size_t(vertexCount) * 12);
    // A step of 13 keeps the bytes from repeating within 256, so a piece that is lost or put in
    // the wrong place shows up in the comparison.
    for (size_t i = 0; i < vertices.size(); ++i)
        vertices[i] = uint8_t(i * 13 + 1);
    std::memcpy(chunk.vertexData, vertices.data(), vertices.size());
    const uint16_t indices[3] = {0, 1, 2};
    std::memcpy(chunk.indexData, indices, sizeof(indices));
    // The data have to be taken over by the time this returns, because the staging memory is
    // overwritten on the next line, long before the draw is sure to have run.
    buffer->ReleaseChunk(chunk, vertexCount, 3);
    std::memset(chunk.vertexData, 0xEE, vertices.size());
    // Two ranges of the chunk, the second of two indices.
    const DynamicDrawRange ranges[2] = {{12, 0, 3, 0, 3}, {12, 12, 3, 2, 2}};
    buffer->DrawChunk(chunk, 1, VertexChannelLayout{}, nullptr, ranges, 2);
    return vertices;
}

TEST_F(ThreadedDeviceTest, DynamicVertexBufferDataReachTheRealBufferOnTheRenderThread)
{
    ASSERT_NE(Create(), nullptr);
    // Entries from earlier tests would otherwise remain and could be mistaken for this one's.
    RecordingDevice::kept.clear();
    {
        std::lock_guard<std::mutex> lock(s_CallsLock);
        s_Calls.clear();
    }
    // More than one 4096-byte chunk of vertices.
    const std::vector<uint8_t> vertices = DrawDynamicChunk(*device, 500);
    device->FinishAndWait();
    // The recorder files these bytes at the unlock, from the buffer's own memory, so they are what
    // was written between the real lock and unlock.
    EXPECT_EQ(RecordingDevice::kept["UnlockBuffer"], vertices);
    // The indices 0, 1, 2 as 16-bit little-endian values, low byte first.
    EXPECT_EQ(RecordingDevice::kept["UnlockIndexBuffer"], std::vector<uint8_t>({0, 0, 1, 0, 2, 0}));
    // The chunk's own vertex and index buffers, sized, locked, written and unlocked.
    const std::vector<std::string> drawn = {"CreateVertexBuffer", "UpdateBuffer",      "LockBuffer",
                                            "UpdateIndexBuffer",  "LockBuffer",        "UnlockBuffer",
                                            "UnlockIndexBuffer",  "DrawBuffers",       "FinishAndWait"};
    EXPECT_EQ(CallsAfterStart(), drawn);
    EXPECT_EQ(RecordingDevice::drawnRanges, 2);
    EXPECT_EQ(RecordingDevice::lastIndexCount, 2);
    for (const Call& call : s_Calls)
        EXPECT_EQ(call.thread, RenderThreadId()) << call.name;

    // A device that is not ready reads the data and drops them; the records
    // after them still arrive.
    {
        std::lock_guard<std::mutex> lock(s_CallsLock);
        s_Calls.clear();
    }
    // Set only after the wait above, so that the first chunk was played in full while the back end
    // was still ready.
    RecordingDevice::ready = false;
    DrawDynamicChunk(*device, 500);
    device->SetViewport(RectInt{7, 0, 1, 1});
    device->FinishAndWait();
    // Set back only after the wait, since the render thread asks for readiness while it plays the
    // records, not when they are written.
    RecordingDevice::ready = true;
    const std::vector<std::string> skipped = {"SetViewport", "FinishAndWait"};
    EXPECT_EQ(CallsAfterStart(), skipped);
    // The viewport arrives intact only if the render thread stepped over exactly the bytes of the
    // dropped chunk. Stopping short or going too far would make it take vertex data for the next
    // record.
    EXPECT_EQ(RecordingDevice::lastViewport.x, 7);
}

TEST_F(ThreadedDeviceTest, RecreatingTheBackBufferRefreshesTheClientsSurfacesBeforeItReturns)
{
    ASSERT_NE(Create(), nullptr);
    RenderSurface* color = nullptr;
    device->GetBackBufferColorSurface(color);
    ASSERT_NE(color, nullptr);
    // No wait follows, so the client's surface has to be up to date when this call returns.
    device->RecreateBackBuffer(640);
    EXPECT_EQ(color->width, 640);
    // Copying the real surface's values over must not lose the client's mark for a back buffer
    // surface.
    EXPECT_EQ(color->backBuffer, 1);
    std::lock_guard<std::mutex> lock(s_CallsLock);
    ASSERT_FALSE(s_Calls.empty());
    // As the call waits for its own replay, its entry is already the last in the log.
    EXPECT_EQ(s_Calls.back().name, "RecreateBackBuffer");
    EXPECT_EQ(s_Calls.back().thread, RenderThreadId());
}

// Without a render thread a back end may resize its back buffer straight
// from the caller (as Vulkan's screen-mode change does): the next frame shows
// the new size on the client's surfaces, which the GUI and the clears read.
TEST_F(ThreadedDeviceTest, WithoutARenderThreadTheNextFrameShowsTheRealBackBuffersNewSize)
{
    // Flags of zero ask for no render thread; the threaded device is still the client in front of
    // the back end.
    ASSERT_NE(Create(0), nullptr);
    RenderSurface* color = nullptr;
    RenderSurface* real = nullptr;
    device->GetBackBufferColorSurface(color);
    device->GetWorker()->GetRealDevice()->GetBackBufferColorSurface(real);
    ASSERT_NE(color, nullptr);
    ASSERT_NE(real, nullptr);
    // Written straight into the real surface, past the client, so no record tells the client about
    // the new size.
    real->width = 640;
    real->height = 360;
    // The start of a frame is where the client is expected to pick up the real sizes; the two
    // checks below are made before the frame ends.
    device->BeginFrame();
    EXPECT_EQ(device->GetCurrentTargetWidth(), 640);
    EXPECT_EQ(device->GetCurrentTargetHeight(), 360);
    EXPECT_EQ(ResolveRenderSurface(color), real) << "the client's surface still stands for the real one";
    EXPECT_EQ(color->backBuffer, 1);
    device->EndFrame();
}

TEST_F(ThreadedDeviceTest, UnchangedInvertProjectionAndEndFrameWithoutBeginWriteNothing)
{
    ASSERT_NE(Create(kDeviceFlagRenderThread | kDeviceFlagRecordOnly), nullptr);
    CommandRingBuffer& ring = device->GetMainRing();
    // False is already the value on a new device and no frame has been begun, so neither this call
    // nor the EndFrame below may write a record. The offset therefore stays at 0.
    device->SetInvertProjectionMatrix(false);
    device->EndFrame();
    EXPECT_EQ(ring.GetWriteOffset(), 0u);
    device->SetInvertProjectionMatrix(true);
    // The one real change moves the offset from 0 to 8, which is the full size of this record with
    // its value.
    EXPECT_EQ(ring.GetWriteOffset(), 8u);
    EXPECT_TRUE(device->IsInvertProjectionMatrix());
}

// Kernels are driven under ownership; the real device gets the program that
// the client's handle block received on the render thread.
TEST_F(ThreadedDeviceTest, ComputeProgramBlocksReachTheRealDeviceAsTheirPrograms)
{
    ASSERT_NE(Create(), nullptr);
    const uint8_t code[4] = {1, 2, 3, 4};
    void* program = device->CreateComputeProgram(nullptr, code, 4);
    ASSERT_NE(program, nullptr);
    // The client's block is passed in the place of a program. It must be exchanged for the handle
    // inside it before the back end is called.
    device->DispatchCompute(static_cast<DeviceComputeProgram*>(program), 1, 1, 1);
    device->FinishAndWait();
    EXPECT_EQ(RecordingDevice::dispatchedCompute,
              reinterpret_cast<DeviceComputeProgram*>(&RecordingDevice::storage[1]));
    device->DeleteComputeProgram(program);
    device->FinishAndWait();
}

TEST_F(ThreadedDeviceTest, OnlyTheOutermostOwnershipPairActsAndOwnedCallsRunOnTheCaller)
{
    ASSERT_NE(Create(), nullptr);
    {
        std::lock_guard<std::mutex> lock(s_CallsLock);
        s_Calls.clear();
    }
    device->AcquireThreadOwnership();
    device->AcquireThreadOwnership();
    // Two acquires are open here, and the checks below show that the first release leaves the
    // device with the caller.
    EXPECT_FALSE(device->GetWorker()->IsDeviceOwnedByRenderThread());
    device->SetViewport(RectInt{0, 0, 8, 8});
    device->ReleaseThreadOwnership();
    EXPECT_FALSE(device->GetWorker()->IsDeviceOwnedByRenderThread());
    device->ReleaseThreadOwnership();
    EXPECT_TRUE(device->GetWorker()->IsDeviceOwnedByRenderThread());
    device->FinishAndWait();
    // The two nested pairs show up as a single one. The render thread lets go, the caller takes
    // hold, makes its call directly and lets go, then the render thread takes the device back. The
    // thread checks below follow that handover entry by entry.
    const std::vector<std::string> expected = {"ReleaseThreadOwnership", "AcquireThreadOwnership", "SetViewport",
                                               "ReleaseThreadOwnership", "AcquireThreadOwnership", "FinishAndWait"};
    EXPECT_EQ(CallsAfterStart(), expected);
    const uint32_t renderThread = RenderThreadId();
    EXPECT_EQ(s_Calls[0].thread, renderThread);
    EXPECT_EQ(s_Calls[1].thread, CurrentThreadId());
    EXPECT_EQ(s_Calls[2].thread, CurrentThreadId());
    EXPECT_EQ(s_Calls[3].thread, CurrentThreadId());
    EXPECT_EQ(s_Calls[4].thread, renderThread);
}

TEST_F(ThreadedDeviceTest, LockedBytesReachTheRealBufferAndRangesOutsideItAreRefused)
{
    ASSERT_NE(Create(), nullptr);
    DeviceBuffer* buffer = device->CreateVertexBuffer();
    // Four bytes at offset 8; the recorder maps the offset to storage + 8, where the check after
    // the wait looks for them.
    auto* bytes = static_cast<uint8_t*>(device->LockBuffer(buffer, 8, 4));
    ASSERT_NE(bytes, nullptr);
    std::memcpy(bytes, "abcd", 4);
    device->UnlockBuffer(buffer, 4);
    device->FinishAndWait();
    EXPECT_EQ(std::memcmp(RecordingDevice::storage + 8, "abcd", 4), 0);
    // Locked while recording, unlocked while the caller owns the device: the
    // staged bytes still arrive.
    bytes = static_cast<uint8_t*>(device->LockBuffer(buffer, 12, 4));
    std::memcpy(bytes, "wxyz", 4);
    device->AcquireThreadOwnership();
    device->UnlockBuffer(buffer, 4);
    device->ReleaseThreadOwnership();
    // No FinishAndWait is needed, as the unlock under ownership has passed the staged bytes on
    // directly.
    EXPECT_EQ(std::memcmp(RecordingDevice::storage + 12, "wxyz", 4), 0);

    LogCapture log;
    // The range ends at 0x7FFFFFF0 + 32, which is 2147483664 and beyond the largest signed 32-bit
    // value, so a range check that adds in 32 bits could wrap round. The caller still gets memory
    // to write to, and the refusal shows up as a log record.
    ASSERT_NE(device->LockBuffer(buffer, 0x7FFFFFF0, 32), nullptr);
    device->UnlockBuffer(buffer, 32);
    device->FinishAndWait();
    // Exactly one record for the lock, the unlock and the replay together.
    ASSERT_EQ(LogCapture::Records().size(), 1u);
    EXPECT_EQ(LogCapture::Records()[0].mode & 1, 1u);
    device->DeleteBuffer(buffer);
}

TEST_F(ThreadedDeviceTest, SurfaceProxiesStandForRealSurfacesMadeOnTheRenderThread)
{
    ASSERT_NE(Create(), nullptr);
    RenderSurface* made = nullptr;
    RenderSurface* failed = nullptr;
    device->MakeColorSurface(made, 3, 128, 64, 1, 1, 2, 1, 0);
    // Format 99 makes the recorder refuse the surface. The client still hands out an object at
    // once, as the failure is known only when the render thread gets to it.
    device->MakeColorSurface(failed, 4, 16, 16, 1, 1, 2, 99, 0);
    ASSERT_NE(made, nullptr);
    ASSERT_NE(failed, nullptr);
    device->SetRenderTargets(made, nullptr);
    // The resolved surfaces and the failure flags are looked at after this wait, because they are
    // set when the creation is replayed.
    device->FinishAndWait();
    RenderSurface* real = ResolveRenderSurface(made);
    ASSERT_NE(real, nullptr);
    EXPECT_NE(real, made);
    // The real surface was made from the client's description.
    EXPECT_EQ(RecordingDevice::madeSurfaceWidth, 128);
    EXPECT_EQ(real->textureId, 3);
    EXPECT_EQ(made->flags & kRenderSurfaceCreationFailed, 0u);
    EXPECT_EQ(RecordingDevice::boundColor, real);
    // A failure marks the client's surface and the real one.
    EXPECT_EQ(failed->flags & kRenderSurfaceCreationFailed, kRenderSurfaceCreationFailed);
    EXPECT_EQ(ResolveRenderSurface(failed)->flags & kRenderSurfaceCreationFailed, kRenderSurfaceCreationFailed);
    device->DestroyRenderSurface(made);
    device->DestroyRenderSurface(failed);
    // Destroying clears the caller's pointer at once, without waiting for the real surface to go.
    EXPECT_EQ(made, nullptr);
    device->FinishAndWait();

    // The back buffer's surfaces stand for the real device's.
    RenderSurface* backBuffer = nullptr;
    device->GetBackBufferColorSurface(backBuffer);
    RenderSurface* realBackBuffer = nullptr;
    device->GetWorker()->GetRealDevice()->GetBackBufferColorSurface(realBackBuffer);
    EXPECT_EQ(ResolveRenderSurface(backBuffer), realBackBuffer);
}

TEST_F(ThreadedDeviceTest, RepliesCarryResultsAndFencesCount)
{
    ASSERT_NE(Create(), nullptr);
    EXPECT_TRUE(device->ReadPixels(0, 0, 1, 1, 0));
    // Tells in advance which number the next InsertFence returns, without using it up.
    EXPECT_EQ(device->NextFrameFence(), 1);
    const int32_t fence = device->InsertFence();
    EXPECT_EQ(fence, 1);
    device->WaitForFence(fence);
    // At least rather than exactly, as the counter only has to have reached the fence.
    EXPECT_GE(device->GetWorker()->GetFrameCounter(), 1);

    LogCapture log;
    // With the fence at 1 this asks for 6, which was never inserted. The wait must come back with
    // one log record instead of blocking for ever.
    device->WaitForFence(fence + 5);
    ASSERT_EQ(LogCapture::Records().size(), 1u);
}

TEST_F(ThreadedDeviceTest, ProgramsFromOtherThreadsGoThroughTheRenderThread)
{
    ASSERT_NE(Create(), nullptr);
    const uint8_t source[] = {1, 2, 3};
    DeviceProgram* program = nullptr;
    // The result is written through a captured reference, so the test thread reads it only after
    // the join.
    std::thread other([&] { program = device->CreateGpuProgram(0, source, 3); });
    other.join();
    ASSERT_NE(program, nullptr);
    {
        std::lock_guard<std::mutex> lock(s_CallsLock);
        ASSERT_FALSE(s_Calls.empty());
        // The reply has come back before the other thread ended, so the creation is in the log
        // without a further wait.
        EXPECT_EQ(s_Calls.back().name, "CreateGpuProgram");
        EXPECT_EQ(s_Calls.back().thread, RenderThreadId());
    }
    device->DeleteGpuProgram(program);
}

TEST_F(ThreadedDeviceTest, CommandListsPlayAsOftenAsAskedAndNestFourDeep)
{
    ASSERT_NE(Create(), nullptr);
    // Starts as a bogus non-null pointer so that the null afterwards can only have been written by
    // EndCommandList.
    CommandList* empty = reinterpret_cast<CommandList*>(1);
    device->BeginCommandList();
    EXPECT_FALSE(device->EndCommandList(empty));
    EXPECT_EQ(empty, nullptr);

    // Each list plays the one before it inside a viewport change of its own.
    CommandList* lists[4] = {};
    // The x of each viewport is the list's own index, and list i plays list i - 1. Playing list 3
    // thus gives four viewport calls and playing list 0 gives one.
    for (int i = 0; i < 4; ++i)
    {
        device->BeginCommandList();
        device->SetViewport(RectInt{i, 0, 1, 1});
        if (i > 0)
            device->PlayCommandList(lists[i - 1]);
        ASSERT_TRUE(device->EndCommandList(lists[i]));
        ASSERT_NE(lists[i], nullptr);
    }
    // Each inner list is held by the caller and by the play record of the
    // list around it.
    const int32_t recorded[4] = {2, 2, 2, 1};
    for (int i = 0; i < 4; ++i)
        EXPECT_EQ(lists[i]->GetReferenceCount(), recorded[i]) << "list " << i;
    {
        std::lock_guard<std::mutex> lock(s_CallsLock);
        s_Calls.clear();
    }
    // Plays on the render thread, then directly: each play takes a reference
    // of its own and gives it back when the list ends, nested plays included.
    for (int round = 0; round < 2; ++round)
    {
        SCOPED_TRACE(round == 0 ? "on the render thread" : "played directly");
        if (round == 1)
            device->AcquireThreadOwnership();
        for (int play = 0; play < 3; ++play)
        {
            device->PlayCommandList(lists[3]);
            device->PlayCommandList(lists[0]);
        }
        if (round == 0)
            device->FinishAndWait();
        else
            device->ReleaseThreadOwnership();
        for (int i = 0; i < 4; ++i)
            EXPECT_EQ(lists[i]->GetReferenceCount(), recorded[i]) << "list " << i;
    }
    std::vector<std::string> calls = CallsAfterStart();
    // The directly played round adds ownership calls to the log; they are taken out so that only
    // the lists' calls and the wait are counted.
    std::erase_if(calls, [](const std::string& name) { return name.find("ThreadOwnership") != std::string::npos; });
    // Each pass plays list 3 with its four viewports and list 0 with its one, so five calls. Two
    // rounds of three passes make 30, and the single FinishAndWait of the first round makes 31.
    EXPECT_EQ(calls.size(), 2u * 3u * 5u + 1u);
    // List 0 is the last one played in either round, and its viewport has x 0.
    EXPECT_EQ(RecordingDevice::lastViewport.x, 0);
    EXPECT_EQ(device->GetWorker()->GetListDepth(), 0);
    // Releasing the outermost list first lets go of the one it plays, and so
    // down the chain: the caller's reference is then the last of each.
    for (int i = 3; i > 0; --i)
    {
        lists[i]->Release();
        EXPECT_EQ(lists[i - 1]->GetReferenceCount(), 1) << "list " << i - 1;
    }
    lists[0]->Release();
}

TEST_F(ThreadedDeviceTest, EachPlayOfAListPatchesInItsOwnValues)
{
    ASSERT_NE(Create(), nullptr);
    Matrix4x4 recorded;
    recorded.SetIdentity();
    recorded[12] = -1.0f;
    device->BeginCommandList();
    device->SetWorldMatrix(recorded);
    // Each patch request follows the call whose value it is to replace. The matrix is named by
    // index 0, while the vector has index -1 and is to be found by its id, 77.
    device->PatchRecordedValue(kPatchMatrices, 0, 0, 1);
    device->SetGlobalVector(0, Vector4(-1, -1, -1, -1));
    device->PatchRecordedValue(kPatchVectors, -1, 77, 1);
    CommandList* list = nullptr;
    ASSERT_TRUE(device->EndCommandList(list));
    ASSERT_EQ(list->GetPatchCount(), 2u);

    // The vector and the parameter arrays are locals of this lambda and are gone when it returns.
    // The render thread plays the list later, so PlayCommandList has to take its own copy of the
    // values.
    auto play = [&](float x, const Matrix4x4* matrix) {
        const Vector4 vector(x, x + 1, x + 2, x + 3);
        // The vector is found by its id among others; the matrix by index.
        const CommandListParameter vectors[2] = {{5, 1, nullptr}, {77, 1, &vector}};
        const CommandListParameter matrices[1] = {{0, matrix ? 1 : 0, matrix}};
        CommandListParameterValues values = {};
        values.parameters[kPatchVectors] = vectors;
        values.counts[kPatchVectors] = 2;
        values.parameters[kPatchMatrices] = matrices;
        values.counts[kPatchMatrices] = 1;
        device->PlayCommandList(list, &values);
    };
    Matrix4x4 moved;
    moved.SetIdentity();
    moved[12] = 9.0f;
    // Static lists that other tests may have added to; the checks below index from zero.
    RecordingDevice::vectors.clear();
    RecordingDevice::worlds.clear();
    // A matrix that the play does not give is the identity.
    play(1.0f, nullptr);
    play(5.0f, &moved);
    device->FinishAndWait();
    // Without a render thread in between, the values go straight in.
    device->AcquireThreadOwnership();
    play(10.0f, &moved);
    device->ReleaseThreadOwnership();

    // One entry per play. With x at 1 the vector is 1, 2, 3, 4, which accounts for the w of 4. The
    // first play gave no matrix, so its world has 0 at element 12 and 1 at element 0, while the
    // other two show the 9 of the given matrix.
    ASSERT_EQ(RecordingDevice::vectors.size(), 3u);
    EXPECT_EQ(RecordingDevice::vectors[0].x, 1.0f);
    EXPECT_EQ(RecordingDevice::vectors[0].w, 4.0f);
    EXPECT_EQ(RecordingDevice::vectors[1].x, 5.0f);
    EXPECT_EQ(RecordingDevice::vectors[2].x, 10.0f);
    EXPECT_EQ(RecordingDevice::worlds[0][12], 0.0f);
    EXPECT_EQ(RecordingDevice::worlds[0][0], 1.0f);
    EXPECT_EQ(RecordingDevice::worlds[1][12], 9.0f);
    EXPECT_EQ(RecordingDevice::worlds[2][12], 9.0f);
    list->Release();
}

// The first play of a list decodes it; later plays (nested or not, on the
// render thread or directly) must execute exactly the same records with
// the same arguments, patched values included.
TEST_F(ThreadedDeviceTest, ListsPlayTheSameRecordsOnEveryPlay)
{
    ASSERT_NE(Create(), nullptr);
    DeviceBuffer* buffer = device->CreateVertexBuffer();
    BlendStateDescription blend = {};
    DeviceBlendState* state = device->CreateBlendState(blend);
    const DeviceVertexStream stream = {0, 24};
    DeviceDrawRange ranges[2] = {};
    ranges[1].indexCount = 36;
    const VertexChannelLayout layout = {};

    device->BeginCommandList();
    device->SetViewport(RectInt{5, 6, 7, 8});
    CommandList* inner = nullptr;
    ASSERT_TRUE(device->EndCommandList(inner));

    Matrix4x4 recorded;
    recorded.SetIdentity();
    device->BeginCommandList();
    device->SetWorldMatrix(recorded);
    device->PatchRecordedValue(kPatchMatrices, 0, 0, 1);
    device->SetBlendState(state);
    // The inner list is first played (and decoded) inside the outer one.
    device->PlayCommandList(inner);
    device->DrawBuffers(&buffer, 1, &stream, 2, ranges, &layout, 0);
    CommandList* outer = nullptr;
    ASSERT_TRUE(device->EndCommandList(outer));
    // The creations run first, before the calls are counted.
    device->FinishAndWait();
    {
        std::lock_guard<std::mutex> lock(s_CallsLock);
        s_Calls.clear();
    }
    // Each play brings its own value for element 12, so a decoded list that kept the values of an
    // earlier play would be found out.
    auto play = [&](float x) {
        Matrix4x4 world;
        world.SetIdentity();
        world[12] = x;
        const CommandListParameter matrices[1] = {{0, 1, &world}};
        CommandListParameterValues values = {};
        values.parameters[kPatchMatrices] = matrices;
        values.counts[kPatchMatrices] = 1;
        device->PlayCommandList(outer, &values);
    };
    // The first pass decodes the lists and the next two run what was decoded. Waiting inside the
    // loop ties each matrix seen to its own play.
    for (int i = 0; i < 3; ++i)
    {
        play(float(i));
        device->FinishAndWait();
        EXPECT_EQ(RecordingDevice::lastWorld[12], float(i));
    }
    device->AcquireThreadOwnership();
    play(3.0f);
    EXPECT_EQ(RecordingDevice::lastWorld[12], 3.0f);
    device->ReleaseThreadOwnership();

    // Four plays of four calls and a wait after each of the first three, 19 in all. SetViewport
    // stands third because the inner list is played between the blend state and the draw.
    std::vector<std::string> expected;
    for (int i = 0; i < 4; ++i)
    {
        for (const char* name : {"SetWorldMatrix", "SetBlendState", "SetViewport", "DrawBuffers"})
            expected.push_back(name);
        if (i < 3)
            expected.push_back("FinishAndWait");
    }
    std::vector<std::string> calls = CallsAfterStart();
    std::erase_if(calls, [](const std::string& name) { return name.find("ThreadOwnership") != std::string::npos; });
    EXPECT_EQ(calls, expected);
    EXPECT_EQ(RecordingDevice::lastViewport.width, 7);
    EXPECT_EQ(RecordingDevice::drawnBuffer, ResolveBuffer(buffer));
    EXPECT_EQ(RecordingDevice::drawnStride, 24);
    EXPECT_EQ(RecordingDevice::lastIndexCount, 36);
    EXPECT_EQ(device->GetWorker()->GetListDepth(), 0);
    outer->Release();
    inner->Release();
    device->DeleteBuffer(buffer);
}

// A list keeps the flags its records left; a play makes them the device's
// only when the list was ended asking for it, on the render thread and
// directly alike.
TEST_F(ThreadedDeviceTest, AListsEndStateBecomesTheDevicesOnlyWhenItAsks)
{
    ASSERT_NE(Create(), nullptr);
    // Set opposite to what the lists record, so that taking over a list's end state makes a
    // visible difference.
    device->SetSRGBWrite(true);
    // An empty list takes nothing of the argument and leaves the state alone.
    CommandList* empty = reinterpret_cast<CommandList*>(1);
    device->BeginCommandList();
    EXPECT_FALSE(device->EndCommandList(empty, CommandListEndArgument{true, 7}));
    EXPECT_EQ(empty, nullptr);
    EXPECT_TRUE(device->GetSRGBWrite());

    // The index doubles as the setting: list 0 is ended without asking for its state to be
    // applied, list 1 with it.
    CommandList* lists[2] = {};
    for (int apply = 0; apply < 2; ++apply)
    {
        device->BeginCommandList();
        // Recording starts from the device's state.
        EXPECT_TRUE(device->GetSRGBWrite());
        EXPECT_FALSE(device->GetDeviceFlagD());
        device->SetSRGBWrite(false);
        device->SetDeviceFlagD(true);
        EXPECT_FALSE(device->GetSRGBWrite());
        ASSERT_TRUE(device->EndCommandList(lists[apply], CommandListEndArgument{apply == 1, 0}));
        // Nothing of the list has run yet.
        EXPECT_TRUE(device->GetSRGBWrite());
        EXPECT_FALSE(device->GetDeviceFlagD());
    }
    for (int round = 0; round < 2; ++round)
        for (int apply = 0; apply < 2; ++apply)
        {
            SCOPED_TRACE(testing::Message() << (round == 0 ? "on the render thread" : "played directly")
                                            << ", apply " << apply);
            // Both flags are put back before each play, because a list that applies its state
            // would otherwise leave them changed for the next case.
            device->SetSRGBWrite(true);
            device->SetDeviceFlagD(false);
            if (round == 1)
                device->AcquireThreadOwnership();
            device->PlayCommandList(lists[apply]);
            if (round == 0)
                device->FinishAndWait();
            else
                device->ReleaseThreadOwnership();
            // List 0 leaves the device at true and false as set above; list 1 turns them into the
            // false and true that it recorded.
            EXPECT_EQ(device->GetSRGBWrite(), apply == 0);
            EXPECT_EQ(device->GetDeviceFlagD(), apply == 1);
        }
    lists[0]->Release();
    lists[1]->Release();
}

// A client device that notes the parameter blocks it is asked to select.
class BlockNotingDevice : public ThreadedGraphicsDevice
{
public:
    // Built directly and not through device selection, because the override has to sit on the
    // client itself.
    BlockNotingDevice() : ThreadedGraphicsDevice(false, 0, 0) {}
    int32_t SetParameterBlock(int32_t block) override
    {
        blocks.push_back(block);
        return 0;
    }
    std::vector<int32_t> blocks;
};

// Each play selects the list's parameter block afterwards, whether it is
// recorded into another list or run at once; a list ended without one
// selects block 0.
TEST_F(ThreadedDeviceTest, EveryPlaySelectsTheListsParameterBlock)
{
    // A local object, separate from the fixture's device, which stays null in this test.
    BlockNotingDevice client;
    client.BeginCommandList();
    client.SetViewport(RectInt{1, 0, 1, 1});
    CommandList* inner = nullptr;
    ASSERT_TRUE(client.EndCommandList(inner, CommandListEndArgument{false, 5}));
    client.BeginCommandList();
    client.PlayCommandList(inner);
    CommandList* outer = nullptr;
    ASSERT_TRUE(client.EndCommandList(outer));
    // The play was only recorded into the outer list, yet block 5 has been selected on the client
    // already. Ending the outer list adds nothing.
    EXPECT_EQ(client.blocks, std::vector<int32_t>{5});

    client.blocks.clear();
    client.PlayCommandList(inner);
    client.PlayCommandList(outer);
    client.PlayCommandList(inner);
    // Playing the outer list adds a single 0, its own block. The inner list's 5 was selected when
    // the outer one was recorded and is not selected again by the nested play.
    EXPECT_EQ(client.blocks, (std::vector<int32_t>{5, 0, 5}));
    outer->Release();
    inner->Release();
}

// Job body: the untyped argument is the job's output, whose staging memory is filled to its full
// vertex size with one recognisable byte.
void FillGeometry(void* data)
{
    auto* output = static_cast<GeometryJobOutput*>(data);
    std::memset(output->vertexData, 0x5A, size_t(output->vertexSize));
}

TEST_F(ThreadedDeviceTest, GeometryJobsWriteStagingThatReachesTheRealBufferWhenTheyEnd)
{
    // Started before jobs are scheduled and shut down again at the end, so that the queue does not
    // stay on for other tests.
    StartDefaultJobQueue();
    ASSERT_NE(Create(), nullptr);
    // The block is static and other tests write to it, so it is cleared for the neighbour checks
    // below to mean something.
    std::memset(RecordingDevice::storage, 0, sizeof(RecordingDevice::storage));
    DeviceBuffer* buffer = device->CreateVertexBuffer();
    GeometryJobOutput output = {};
    GeometryJobRequest request = {};
    request.handle = device->GetGeometryJobHandles().Allocate();
    request.output = &output;
    request.vertexBuffer = buffer;
    // Eight bytes from 16 on cover 16 to 23. The checks look at both ends and at bytes 15 and 24
    // next to them, which must stay zero.
    request.vertexOffset = 16;
    request.vertexSize = 8;
    // Lets the buffer creation run before the log is cleared, so that only the calls of the
    // geometry job are compared.
    device->FinishAndWait();
    {
        std::lock_guard<std::mutex> lock(s_CallsLock);
        s_Calls.clear();
    }
    device->ScheduleGeometryJobs(FillGeometry, &request, 1);
    // Ends the job through the handle that the request carried; the checks that follow expect the
    // staged bytes in the real buffer after the next wait.
    device->EndGeometryJob(request.handle);
    device->FinishAndWait();
    EXPECT_EQ(RecordingDevice::storage[15], 0);
    EXPECT_EQ(RecordingDevice::storage[16], 0x5A);
    EXPECT_EQ(RecordingDevice::storage[23], 0x5A);
    EXPECT_EQ(RecordingDevice::storage[24], 0);
    // The real buffer is locked and unlocked once, on the render thread.
    const std::vector<std::string> expected = {"LockBuffer", "UnlockBuffer", "FinishAndWait"};
    EXPECT_EQ(CallsAfterStart(), expected);
    for (const Call& call : s_Calls)
        EXPECT_EQ(call.thread, RenderThreadId()) << call.name;
    device->DeleteBuffer(buffer);
    ShutdownDefaultJobQueue();
}

struct ViewportJob
{
    // Must stay the first member: the callback gets a pointer to the item and casts it back to the
    // whole job.
    DeviceJobItem item;
    int x;
};

void RecordJobViewport(DeviceJobItem* item, void*)
{
    auto* job = reinterpret_cast<ViewportJob*>(item);
    // Records on the device found in the item, which depends on how the job is run, and not on the
    // fixture's device.
    item->device->SetViewport(RectInt{job->x, 0, 1, 1});
}

TEST_F(ThreadedDeviceTest, DeviceJobsRecordOnAdditionalDevicesAndRunInSubmissionOrder)
{
    StartDefaultJobQueue();
    ASSERT_NE(Create(), nullptr);
    // The jobs are passed by pointer and written to while they run, so they have to live until the
    // FinishAndWait of their round.
    ViewportJob jobs[3];
    for (int round = 0; round < 2; ++round)
    {
        {
            std::lock_guard<std::mutex> lock(s_CallsLock);
            s_Calls.clear();
        }
        // The items are reset in each round, so the device seen afterwards was filled in by this
        // round. The x values are 0, 1, 2 and then 10, 11, 12.
        for (int i = 0; i < 3; ++i)
            jobs[i] = {DeviceJobItem{}, 10 * round + i};
        // Three separate submissions of one item each. The jobs may record at the same time, but
        // the replay has to follow the order of these calls, so the last viewport is that of the
        // third job.
        device->ExecuteDeviceJobs(1, RecordJobViewport, &jobs[0].item, nullptr, JobGroup());
        device->ExecuteDeviceJobs(1, RecordJobViewport, &jobs[1].item, nullptr, JobGroup());
        device->ExecuteDeviceJobs(1, RecordJobViewport, &jobs[2].item, nullptr, JobGroup());
        device->FinishAndWait();
        EXPECT_NE(jobs[0].item.device, device);
        const std::vector<std::string> expected = {"SetViewport", "SetViewport", "SetViewport", "FinishAndWait"};
        EXPECT_EQ(CallsAfterStart(), expected);
        EXPECT_EQ(RecordingDevice::lastViewport.x, 10 * round + 2);
        for (const Call& call : s_Calls)
            EXPECT_EQ(call.thread, RenderThreadId());
        // Devices are made only when the pool is empty, and every one is back
        // once the render thread has played its job.
        EXPECT_GE(GetPooledAdditionalDeviceCount(), 1u);
        // Three jobs can need at most three devices at once, and the second round must draw on the
        // pool instead of adding to it.
        EXPECT_LE(GetPooledAdditionalDeviceCount(), 3u);
    }
    DestroyAdditionalDevices();
    ShutdownDefaultJobQueue();
}

// A job that plays a command list goes on with its own records after the
// list: the render thread comes back to the job's ring, not to the main one,
// so nothing the job recorded after the play is lost and its device returns
// to the pool. Twice, so that the second play runs the decoded list.
struct ListJob
{
    // Has to come first, since the callback casts the item pointer back to the job.
    DeviceJobItem item;
    CommandList* list;
    int x;
};

void PlayListThenSetViewport(DeviceJobItem* item, void*)
{
    auto* job = reinterpret_cast<ListJob*>(item);
    // The item holds the device through its base type, and the cast relies on it being a threaded
    // device here.
    static_cast<ThreadedGraphicsDevice*>(item->device)->PlayCommandList(job->list);
    item->device->SetViewport(RectInt{job->x, 0, 1, 1});
}

TEST_F(ThreadedDeviceTest, ADeviceJobGoesOnAfterPlayingACommandList)
{
    StartDefaultJobQueue();
    ASSERT_NE(Create(), nullptr);
    device->BeginCommandList();
    device->SetViewport(RectInt{-1, 0, 1, 1});
    CommandList* list = nullptr;
    ASSERT_TRUE(device->EndCommandList(list));
    for (int round = 0; round < 2; ++round)
    {
        SCOPED_TRACE(round);
        {
            std::lock_guard<std::mutex> lock(s_CallsLock);
            s_Calls.clear();
        }
        ListJob job = {DeviceJobItem{}, list, 10 + round};
        device->ExecuteDeviceJobs(1, PlayListThenSetViewport, &job.item, nullptr, JobGroup());
        // Recorded by the test thread behind the job, so the expected order of x is -1 from the
        // list, 10 + round from the job and 20 + round from here.
        device->SetViewport(RectInt{20 + round, 0, 1, 1});
        device->FinishAndWait();
        const std::vector<std::string> expected = {"SetViewport", "SetViewport", "SetViewport", "FinishAndWait"};
        EXPECT_EQ(CallsAfterStart(), expected);
        EXPECT_EQ(RecordingDevice::lastViewport.x, 20 + round);
        // The same single device serves both rounds; a job that never finished its ring would
        // leave the pool empty.
        EXPECT_EQ(GetPooledAdditionalDeviceCount(), 1u);
        EXPECT_EQ(device->GetWorker()->GetListDepth(), 0);
    }
    list->Release();
    DestroyAdditionalDevices();
    ShutdownDefaultJobQueue();
}

TEST_F(ThreadedDeviceTest, WithParallelRecordingOffDeviceJobsRunOnTheCaller)
{
    StartDefaultJobQueue();
    ApplicationSettings settings;
    settings.parallelDeviceRecording = false;
    // Registers an object on the stack, so it has to be taken out again before the test returns.
    // It is set before the device is created.
    SetManager(kApplicationSettingsSlot, &settings);
    ASSERT_NE(Create(), nullptr);
    ViewportJob job = {DeviceJobItem{}, 42};
    device->ExecuteDeviceJobs(1, RecordJobViewport, &job.item, nullptr, JobGroup());
    device->FinishAndWait();
    // The item got the main device itself, and the empty pool below confirms that no additional
    // device was made.
    EXPECT_EQ(job.item.device, device);
    EXPECT_EQ(RecordingDevice::lastViewport.x, 42);
    EXPECT_EQ(GetPooledAdditionalDeviceCount(), 0u);
    SetManager(kApplicationSettingsSlot, nullptr);
    ShutdownDefaultJobQueue();
}

TEST_F(ThreadedDeviceTest, ABackEndThatCannotBeMadeLeavesNoDeviceAndDirectThreading)
{
    // The registered creator returns null, and that has to come through as no device at all, not
    // as a client with nothing behind it.
    EXPECT_EQ(CreateGraphicsDeviceOfType(kDeviceTypeOpenGLCore, kDeviceFlagRenderThread), nullptr);
    EXPECT_EQ(GetGraphicsThreadingMode(), 0);
}

// The frame as the shell's hooks draw it, on whatever device is current.
void RenderFrameHook()
{
    // Draws on the current device, so the test has to make its own device current before the first
    // tick.
    GraphicsDevice* device = GetGraphicsDevice();
    device->BeginFrame();
    device->Clear(kClearColor, Color(0, 0, 0, 1), 1.0f, 0);
    device->EndFrame();
    device->Present(0);
}

TEST_F(ThreadedDeviceTest, FrameTicksDrawThroughTheRenderThreadInOrder)
{
    // The recording back end, made by the worker, runs on the render thread.
    ASSERT_NE(Create(), nullptr);
    // Remembered because the current device and the frame hooks outlive this test; both are put
    // back after the wait.
    GraphicsDevice* previous = GetGraphicsDevice();
    SetThreadGraphicsDevice(device);
    FrameHook saved[kFrameHookCount];
    // Hooks are numbered from 1 and the saved array from 0. All are emptied so that only the hook
    // set below draws during the ticks.
    for (int hook = 1; hook <= kFrameHookCount; ++hook)
    {
        saved[hook - 1] = GetFrameHook(hook);
        SetFrameHook(hook, nullptr);
    }
    SetFrameHook(81, RenderFrameHook);
    ShellState& shell = GetShellState();
    shell.running = true;
    shell.quitAccepted = shell.splashActive = false;
    SetApplicationStateValue(kApplicationRunning);
    {
        std::lock_guard<std::mutex> lock(s_CallsLock);
        s_Calls.clear();
    }
    constexpr int kFrames = 5;
    // Each tick is to run the hook once, giving four calls, so five ticks and the final wait make
    // 21 log entries.
    for (int frame = 0; frame < kFrames; ++frame)
        FrameTick();
    device->FinishAndWait();
    for (int hook = 1; hook <= kFrameHookCount; ++hook)
        SetFrameHook(hook, saved[hook - 1]);
    SetThreadGraphicsDevice(previous);

    std::vector<std::string> expected;
    for (int frame = 0; frame < kFrames; ++frame)
        for (const char* name : {"BeginFrame", "Clear", "EndFrame", "Present"})
            expected.push_back(name);
    expected.push_back("FinishAndWait");
    EXPECT_EQ(CallsAfterStart(), expected);
    for (const Call& call : s_Calls)
        EXPECT_EQ(call.thread, RenderThreadId()) << call.name;
    EXPECT_EQ(device->GetWorker()->GetFrameCounter(), kFrames);
    // Shutdown sends quit, waits for the reply and joins the render thread.
    DeleteTagged(device, kGraphicsDeviceCategory);
    // Tells TearDown that there is no device left to delete.
    device = nullptr;
}

TEST_F(ThreadedDeviceTest, TheNullBackEndRunsOnARenderThreadAndShutsDown)
{
    // Calls device selection directly because Create asks for the recording back end's type.
    device = static_cast<ThreadedGraphicsDevice*>(CreateGraphicsDeviceOfType(kDeviceTypeNull, kDeviceFlagRenderThread));
    ASSERT_NE(device, nullptr);
    EXPECT_EQ(device->GetDeviceType(), kDeviceTypeNull);
    for (int frame = 0; frame < 4; ++frame)
    {
        device->BeginFrame();
        device->Clear(kClearColor, Color(0, 0, 0, 1), 1.0f, 0);
        device->EndFrame();
        device->Present(0);
    }
    device->FinishAndWait();
    // The thread is looked at before the deletion below, which ends it.
    Thread* thread = device->GetWorker()->GetRenderThread();
    EXPECT_TRUE(thread->IsRunning());
    // Destruction sends quit, waits for the reply and joins the thread.
    DeleteTagged(device, kGraphicsDeviceCategory);
    device = nullptr;
}

} // namespace

namespace
{
// A back end with its own declaration records.
VertexChannelLayout s_DeclaredLayout{};
// Stores the layout it is asked about and answers with the address of that copy, so a test can
// check both what arrived and that the pointer came back unchanged.
class DeclaringDevice : public RecordingDevice
{
public:
    DeviceVertexDeclaration* GetVertexDeclaration(const VertexChannelLayout& layout) override
    {
        s_DeclaredLayout = layout;
        return reinterpret_cast<DeviceVertexDeclaration*>(&s_DeclaredLayout);
    }
};
GraphicsDevice* CreateDeclaringDevice(int32_t, uint32_t)
{
    return NewTagged<DeclaringDevice>(kGraphicsDeviceCategory);
}
} // namespace

// Draws carry the back end's declaration record: the client asks the back
// end for it rather than answering none.
TEST_F(ThreadedDeviceTest, VertexDeclarationsAreTheBackEndsRecords)
{
    // Replaces the creator from SetUp and so has to come before Create. TearDown resets the table.
    GetGraphicsDeviceCreators().backends[kDeviceTypeDirect3D11] = CreateDeclaringDevice;
    ASSERT_NE(Create(), nullptr);
    VertexChannelLayout layout{};
    // The 3 ends up in the channel's dimension and marks the layout on the other side.
    layout.channels[0] = {0, 0, 0, 3};
    DeviceVertexDeclaration* declaration = device->GetVertexDeclaration(layout);
    // Checked without a wait: the call has to return the back end's own pointer, so it cannot be
    // merely recorded.
    EXPECT_EQ(declaration, reinterpret_cast<DeviceVertexDeclaration*>(&s_DeclaredLayout));
    EXPECT_EQ(s_DeclaredLayout.channels[0].dimension, 3);
    device->FinishAndWait();
}

// The client packs the programs' values from its own built-in vectors, with a
// render thread or without one: the light values, the ambient harmonics and
// the view matrix set through the device reach both the client's copy and the
// back end's.
TEST_F(ThreadedDeviceTest, BuiltinLightAndAmbientValuesReachTheClientAndTheBackEndInBothModes)
{
    for (const uint32_t flags : {uint32_t(kDeviceFlagRenderThread), uint32_t(0)})
    {
        SCOPED_TRACE(flags ? "render thread" : "no render thread");
        ASSERT_NE(Create(flags), nullptr);
        // Starts from the current values, so that only the two set below change.
        BuiltinLightValues lights = device->GetLightValues();
        lights.mainLightColor = Vector4(0.5f, 0.25f, 0.125f, 1.0f);
        lights.mainLightPosition = Vector4(0.0f, 1.0f, 0.0f, 0.0f);
        device->SetLightValues(lights);
        SphericalHarmonics9 harmonics;
        harmonics.SetZero();
        // The first index is the colour and the second the coefficient. The red constant is
        // expected in w of the first harmonics vector and the blue value of coefficient 3 in x of
        // the third, so a swapped row or column would show.
        harmonics.Get(0, 0) = 0.75f;
        harmonics.Get(2, 3) = 0.5f;
        device->SetAmbientHarmonics(harmonics);
        Matrix4x4 view;
        view.SetIdentity();
        view[12] = 3.0f;
        device->SetViewMatrix(view);
        device->FinishAndWait();
        // The same values are expected on both sides; the wait above makes sure that the back end
        // has received its share.
        for (GraphicsDevice* side : {static_cast<GraphicsDevice*>(device), device->GetRealDevice()})
        {
            SCOPED_TRACE(side == device ? "client" : "back end");
            const BuiltinShaderValues& values = side->GetBuiltinValues();
            EXPECT_EQ(values.vectors[kBuiltinMainLightColorVector].y, 0.25f);
            EXPECT_EQ(values.vectors[kBuiltinMainLightPositionVector].y, 1.0f);
            EXPECT_EQ(values.vectors[kBuiltinAmbientHarmonicsVector].w, 0.75f);   // red constant
            EXPECT_EQ(values.vectors[kBuiltinAmbientHarmonicsVector + 2].x, 0.5f); // blue linear x
            EXPECT_EQ(values.matrices[kBuiltinMatrixView][12], 3.0f);
        }
        // Deleted within the loop because the next Create overwrites the member. The mode is reset
        // as well, as TearDown runs only once, after both passes.
        DeleteTagged(device, kGraphicsDeviceCategory);
        device = nullptr;
        SetGraphicsThreadingMode(0);
    }
}

namespace
{
// The item comes first so that the callback can cast it back to the job. The two vectors carry
// what the job saw out to the test.
struct LightReadingJob
{
    DeviceJobItem item;
    Vector4 seenMainLight;
    Vector4 seenCameraVector;
};
void ReadJobBuiltins(DeviceJobItem* item, void*)
{
    auto* job = reinterpret_cast<LightReadingJob*>(item);
    // Read on the job's own device while the job runs, which shows the values it would pack for
    // its programs.
    job->seenMainLight = item->device->GetBuiltinValues().vectors[kBuiltinMainLightColorVector];
    job->seenCameraVector = item->device->GetBuiltinValues().vectors[0];
}
} // namespace

// A device job packs its programs' values on its own device: it sees the light
// values and the vectors written straight into the parent's built-ins (the
// camera's) as they are when the job is handed out, also on a pooled device
// that an earlier job left with other values.
TEST_F(ThreadedDeviceTest, DeviceJobsStartFromTheParentsBuiltinValues)
{
    StartDefaultJobQueue();
    ASSERT_NE(Create(), nullptr);
    // The second value runs when the first round's device is back in the pool, still holding 0.25.
    // Seeing 0.75 shows that the values are copied anew for each job.
    for (const float value : {0.25f, 0.75f})
    {
        BuiltinLightValues lights = device->GetLightValues();
        lights.mainLightColor = Vector4(value, 0.0f, 0.0f, 1.0f);
        device->SetLightValues(lights);
        // Written into the parent's values without a device call, so no record carries it; the job
        // can see it only through a copy made when it is handed out.
        device->GetBuiltinValues().vectors[0] = Vector4(0.0f, value, 0.0f, 0.0f);
        LightReadingJob job{};
        device->ExecuteDeviceJobs(1, ReadJobBuiltins, &job.item, nullptr, JobGroup());
        // The job writes its results into the local struct, so they are read, and the struct goes
        // out of scope, only after this wait.
        device->FinishAndWait();
        EXPECT_NE(job.item.device, device);
        EXPECT_EQ(job.seenMainLight.x, value);
        EXPECT_EQ(job.seenCameraVector.y, value);
    }
    DestroyAdditionalDevices();
    ShutdownDefaultJobQueue();
}

// The generator thread waits for the main thread's fences: both waits return,
// although the frame semaphore wakes only one waiter.
TEST_F(ThreadedDeviceTest, AFenceWaitedForOnTwoThreadsLetsBothGo)
{
    ASSERT_NE(Create(), nullptr);
    const int32_t fence = device->InsertFence();
    // Atomic because it is set on the other thread. The check comes after the join, so a waiter
    // that never woke would show as a hang and not as a false value.
    std::atomic<bool> returned{false};
    std::thread other([&] {
        device->WaitForFence(fence);
        returned.store(true);
    });
    // Both threads may be waiting for the same fence at once, so the one that wakes first must not
    // leave the other asleep.
    device->WaitForFence(fence);
    other.join();
    EXPECT_TRUE(returned.load());
    EXPECT_GE(device->GetWorker()->GetFrameCounter(), fence);
}
