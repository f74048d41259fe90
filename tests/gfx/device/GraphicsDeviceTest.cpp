/*
 * Exercises the base graphics device and the functions around it with a back end that counts and
 * records the calls it gets. The tests cover matrix conversion and caching, built-in shader
 * values, default vertex streams, frame statistics, render surfaces and tracked buffers. Others
 * deal with the process-wide side: the main device, the device of a thread, the render thread's
 * device, the native texture map and several hooks. Those tests share that state, so each one that
 * installs a device, hook or map takes it away again before it ends, and changes to the shared
 * capabilities are put back the same way.
 */
#include "app/FrameHooks.h"
#include "app/ModuleInterfaces.h"
#include "app/settings/ApplicationSettings.h"
#include "core/memory/NewTagged.h"
#include "gfx/device/DeviceStartupCheck.h"
#include "gfx/device/GraphicsCaps.h"
#include "gfx/device/GraphicsDevice.h"
#include "gfx/device/RecordedDeviceState.h"
#include "shell/ProgramEntry.h"
#include "support/LogCapture.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <set>
#include <string>
#include <thread>
#include <utility>
#include <vector>

namespace {

// Counts releases and does not delete itself, so tests can keep it on the stack and release it
// more than once.
struct TestBuffer : DeviceBuffer
{
    std::vector<uint32_t> contents;
    int releases = 0;
    void Release() override { ++releases; }
};

// A back end that records what the base asks of it.
class TestDevice : public GraphicsDevice
{
public:
    bool IsReadyToRender() override { return ready; }
    // The device keeps the buffer in a unique_ptr, so the pointer handed out stays valid while the
    // vector grows and also after DeleteBuffer, which just counts.
    DeviceBuffer* CreateVertexBuffer() override
    {
        buffers.push_back(std::make_unique<TestBuffer>());
        return buffers.back().get();
    }
    void UpdateBuffer(DeviceBuffer* buffer, int32_t usage, int32_t, int32_t size, const void* bytes, int32_t) override
    {
        auto* b = static_cast<TestBuffer*>(buffer);
        b->usage = usage;
        b->size = size;
        // The size is in bytes and the contents are kept as 32-bit words, hence the division: 64
        // bytes give 16 words.
        b->contents.assign(static_cast<const uint32_t*>(bytes), static_cast<const uint32_t*>(bytes) + size / 4);
    }
    void DeleteBuffer(DeviceBuffer*) override { ++deletedBuffers; }
    bool CreateColorSurface(RenderSurface*, int32_t) override { return surfacesSucceed; }
    bool CreateDepthSurface(RenderSurface*, int32_t) override { return surfacesSucceed; }
    void DestroySurfaceResources(RenderSurface*) override { ++destroyedSurfaces; }
    void AcquireThreadOwnership() override { ++acquired; }
    void ReleaseThreadOwnership() override { ++released; }
    void FlushCommands() override { ++flushes; }
    void MarkFrame(int32_t frame) override { marks.push_back(frame); }
    bool HandlesFrameMarks() override { return marksFramesItself; }

    bool ready = false;
    // Set to false to make both surface calls report failure, which the base has to record in the
    // surface.
    bool surfacesSucceed = true;
    bool marksFramesItself = false;
    int deletedBuffers = 0;
    int destroyedSurfaces = 0;
    int acquired = 0;
    int released = 0;
    int flushes = 0;
    std::vector<int32_t> marks;
    std::vector<std::unique_ptr<TestBuffer>> buffers;
};

Matrix4x4 Translation(float x, float y, float z)
{
    Matrix4x4 m;
    m.SetTranslate({x, y, z});
    return m;
}

// Sixteen different values, so an element that lands in the wrong place or a transposed matrix
// cannot go unnoticed.
Matrix4x4 Numbered()
{
    Matrix4x4 m;
    for (int i = 0; i < 16; ++i)
        m[i] = float(i + 1);
    return m;
}

TEST(GraphicsDevice, OperationsAreDeclaredOnceInTheirOrder)
{
    // The operation list is included with a macro that turns each entry into its name, so the
    // vector has the names in the order of declaration.
    const std::vector<std::string> names = {
#define GRAPHICS_DEVICE_OPERATION(body, threading, command, Result, Name, Parameters, Arguments) #Name,
#include "gfx/device/GraphicsDeviceOperations.h"
#undef GRAPHICS_DEVICE_OPERATION
    };
    // With the destructor, 209 in the table less the nine compute records that
    // the named compute operations took over, ten more, the six of variant
    // programs, the adoption of upload sources, the completion of uploads read
    // from a file, the two of tiled textures, the stencil reference, the
    // programs of a pass with their sheets, the two of state recording, the
    // eleven of compute buffers and kernels, the seven of compute buffer
    // contents, counters and release, the nine of render-texture
    // surfaces, the plug-in event, the default vertex streams with the
    // feature query, the indirect procedural draw, the light values with
    // the ambient harmonics, and the stereo suspension and wireframe pairs of
    // the clears and the sky, the six of blits into two-eye targets and
    // script device events, the two that read the scissor state back, the
    // processor skinning requests with the release of request handles, and
    // the four of the deferred paths (depth copy, depth binding, surface
    // release, depth bias), the cube-face recording flag with its getter, and
    // the two of shadow-map drawing (caster pass values, cull mode), and the
    // scripts' inverted culling with the draws' random-write targets, the
    // eyes' viewports, and the VR render events with the lost device's recovery,
    // and the three of fences (insert, wait, poll).
    EXPECT_EQ(names.size() + 1, 287u);
    // The first name and two fixed positions guard the order, which the count alone would not:
    // moving an entry from behind position 7 to the front shifts names[7].
    EXPECT_EQ(names.front(), "ForgetCachedState");
    EXPECT_EQ(names[7], "SetInvertProjectionMatrix");
    EXPECT_EQ(names[215], "SetGpuPrograms");
    // A set drops duplicates, so equal sizes mean that no name occurs twice.
    EXPECT_EQ(std::set<std::string>(names.begin(), names.end()).size(), names.size());

    TestDevice device;
    LogCapture log;
    // Values 0 to 7 are the combinations of the three lowest flag bits. This back end does not
    // override Clear, so the base version runs and must stay silent in the log.
    for (uint32_t flags = 0; flags < 8; ++flags)
        device.Clear(flags, Color(0, 0, 0, 1), 1.0f, 0);
    EXPECT_TRUE(LogCapture::Records().empty());
}

TEST(GraphicsDevice, BuiltinValuesStartAsProgramsExpect)
{
    TestDevice device;
    // A reference into the device, so the change of the active eye below is seen through it.
    const BuiltinShaderValues& values = device.GetBuiltinValues();
    EXPECT_EQ(values.vectors[kProjectionSignVector].x, 1.0f);
    EXPECT_EQ(values.vectors[kActiveEyeVector].x, 0.0f);
    // Vectors 8 to 15 and the projection sign start with x = 1, the rest with 0. A program that
    // multiplies by the sign before a projection is set therefore gets an upright image.
    for (int i = 0; i < kBuiltinVectorCount; ++i)
        EXPECT_EQ(values.vectors[i].x, i >= 8 && i <= 15 ? 1.0f : (i == kProjectionSignVector ? 1.0f : 0.0f)) << i;
    for (const BuiltinTextureEntry& entry : values.textures)
        EXPECT_EQ(std::vector<int32_t>(entry.words, entry.words + 5), (std::vector<int32_t>{0, 0, 1, 0, -1}));
    device.SetStereoActiveEye(1);
    EXPECT_EQ(values.vectors[kActiveEyeVector].x, 1.0f);
}

TEST(GraphicsDevice, ViewMatrixResetsWorldStoresInverseAndViewProjection)
{
    TestDevice device;
    // The projection comes first because SetViewMatrix is what multiplies it into the
    // view-projection.
    device.SetProjectionMatrix(Numbered());
    // Gives SetViewMatrix a world matrix to discard; without it the identity check would prove
    // nothing.
    device.SetWorldMatrix(Translation(5, 0, 0));
    device.SetViewMatrix(Translation(0, 0, -10));
    EXPECT_TRUE(device.GetWorldMatrix().IsIdentity(0));
    // Element 14 is the z translation, and the inverse of moving by -10 moves by +10.
    EXPECT_EQ(device.GetBuiltinValues().matrices[kBuiltinMatrixInverseView][14], 10.0f);
    const Matrix4x4 expected = device.GetDeviceProjectionMatrix() * Translation(0, 0, -10);
    EXPECT_TRUE(Matrix4x4::ApproximatelyEqual(device.GetBuiltinValues().matrices[kBuiltinMatrixViewProjection],
                                              expected, 0));
    device.SetWorldMatrix(Translation(1, 2, 3));
    // World and view are combined when asked for: the world's z of 3 and the view's -10 give -7.
    EXPECT_EQ(device.GetCombinedMatrix()[14], -7.0f);
    // Once the combined matrix has been read, neither change bit may remain set.
    EXPECT_EQ(device.GetMatrixChangeBits() & (kWorldMatrixChanged | kViewMatrixChanged), 0u);
}

TEST(GraphicsDevice, ProjectionIsConvertedButViewProjectionWaits)
{
    TestDevice device;
    SetMainGraphicsDevice(&device);
    const Matrix4x4 given = Numbered();
    // A copy and not a reference, since the comparison below needs the value from before the
    // projection changed.
    const Matrix4x4 before = device.GetBuiltinValues().matrices[kBuiltinMatrixViewProjection];
    device.SetProjectionMatrix(given);
    const Matrix4x4& converted = device.GetDeviceProjectionMatrix();
    // The depth row becomes half of itself plus half of the w row, which maps depths from -1..1 to
    // 0..1: with w = 1, z = -1 gives 0 and z = 1 gives 1.
    for (int column = 0; column < 4; ++column)
        EXPECT_EQ(converted.Get(2, column), given.Get(2, column) * 0.5f + given.Get(3, column) * 0.5f) << column;
    EXPECT_EQ(converted[5], given[5]);
    // The matrix as it was given stays readable beside the converted one.
    EXPECT_TRUE(Matrix4x4::ApproximatelyEqual(device.GetProjectionMatrix(), given, 0));
    EXPECT_TRUE(Matrix4x4::ApproximatelyEqual(device.GetBuiltinValues().matrices[kBuiltinMatrixViewProjection],
                                              before, 0));
    // The pending bit is how the change is remembered, as the view-projection still has its old
    // value.
    EXPECT_TRUE(device.GetMatrixChangeBits() & kProjectionMatrixChanged);

    // Reversed depth uses -0.5; an inverted projection flips its y row.
    GetGraphicsCaps().usesReversedDepth = true;
    Matrix4x4 m = given;
    device.ConvertProjectionForDevice(m, false, true);
    // Put back before the checks, because the capabilities are shared with the other tests.
    GetGraphicsCaps().usesReversedDepth = false;
    // With -0.5 the range is turned round: for w = 1, z = -1 gives 1 and z = 1 gives 0.
    EXPECT_EQ(m.Get(2, 1), given.Get(2, 1) * -0.5f + given.Get(3, 1) * 0.5f);
    // In column-major storage these four indices are the y row.
    for (int i : {1, 5, 9, 13})
        EXPECT_EQ(m[i], -given[i]) << i;
    // With the first flag set the matrix comes back untouched, even though an inversion is asked
    // for.
    Matrix4x4 kept = given;
    device.ConvertProjectionForDevice(kept, true, true);
    EXPECT_TRUE(Matrix4x4::ApproximatelyEqual(kept, given, 0));
    SetMainGraphicsDevice(nullptr);
}

// A device of whatever type a test names.
class TypedDevice : public TestDevice
{
public:
    explicit TypedDevice(int32_t type) { SetDeviceType(type); }
};

TEST(GraphicsDevice, TheScissorStateReadsBackWhatWasLastSet)
{
    TestDevice device;
    EXPECT_FALSE(device.IsScissorEnabled());
    // Setting a rectangle also enables the scissor, so DisableScissor is needed to get back to the
    // off state with a rectangle kept.
    device.SetScissorRect(RectInt{1, 2, 3, 4});
    device.DisableScissor();
    EXPECT_FALSE(device.IsScissorEnabled());
    RectInt kept;
    device.GetScissorRect(kept);
    EXPECT_EQ(kept.height, 4) << "the rectangle stays for a later enable";
    device.SetScissorRect(RectInt{5, 6, 7, 8});
    EXPECT_TRUE(device.IsScissorEnabled());
    TestDevice copy;
    // The copy has to take over both the rectangle and the enabled state.
    copy.CopyBaseState(device);
    copy.GetScissorRect(kept);
    EXPECT_TRUE(copy.IsScissorEnabled());
    EXPECT_EQ(kept.x, 5);
}

TEST(GraphicsDevice, StartupCheckAsksTheCapabilitiesAboutTheCurrentDevice)
{
    GraphicsCaps& caps = GetGraphicsCaps();
    // Kind 1 with version 1.5, too old for an OpenGL device, is written to the shared record
    // because the check reads that one.
    caps.openGL = {1, 1, 5};
    EXPECT_EQ(CheckGraphicsDeviceSupported(), "") << "no device, nothing to check";
    TypedDevice openGL(kDeviceTypeOpenGL2);
    SetMainGraphicsDevice(&openGL);
    EXPECT_NE(CheckGraphicsDeviceSupported().find("1.5"), String::npos);
    // The record still holds OpenGL 1.5, so passing here shows that the answer depends on the type
    // of the current device.
    TypedDevice vulkan(kDeviceTypeVulkan);
    SetMainGraphicsDevice(&vulkan);
    EXPECT_EQ(CheckGraphicsDeviceSupported(), "");
    SetMainGraphicsDevice(nullptr);
    caps.openGL = {};

    InstallGraphicsDeviceCheck();
    EXPECT_EQ(GetStartupHooks().checkGraphicsCaps, &CheckGraphicsDeviceSupported);
    // The hook belongs to the process and would otherwise remain for later tests.
    GetStartupHooks().checkGraphicsCaps = nullptr;
}

// SetMainGraphicsDevice installs the settings' hook along with the device and removes it with a
// null device, so the settings can test the hook pointer itself.
TEST(GraphicsDevice, TheSettingsAskForTheDeviceOnlyWhileOneIsSet)
{
    TypedDevice device(kDeviceTypeVulkan);
    SetMainGraphicsDevice(&device);
    ASSERT_NE(GetApplicationSettingsHooks().hasGraphicsDevice, nullptr);
    EXPECT_TRUE(GetApplicationSettingsHooks().hasGraphicsDevice());
    SetMainGraphicsDevice(nullptr);
    EXPECT_EQ(GetApplicationSettingsHooks().hasGraphicsDevice, nullptr);
}

TEST(GraphicsDevice, GraphicsTierSetterStoresTheTier)
{
    // The tier is part of the shared record, so the old value is kept and set again at the end.
    const int32_t before = GetGraphicsCaps().graphicsTier;
    EXPECT_EQ(&SetGraphicsTier(0), &GetGraphicsCaps());
    EXPECT_EQ(GetGraphicsCaps().graphicsTier, 0);
    SetGraphicsTier(before);
}

// Answers with the address of its own member, which lets the test tell this answer from a null one
// and read the arguments afterwards.
class QueryingVr : public VrModuleInterface
{
public:
    void* QueryDevice(int32_t a, int32_t b) override
    {
        asked = {a, b};
        return &asked;
    }
    std::pair<int32_t, int32_t> asked{};
};

TEST(GraphicsDevice, TheVrQueryAndTheCapsWordReachTheirOwners)
{
    TestDevice device;
    EXPECT_EQ(device.QueryVrModule(3, 4), nullptr) << "no VR module, no answer";
    QueryingVr vr;
    SetVrModule(&vr);
    EXPECT_EQ(device.QueryVrModule(3, 4), &vr.asked);
    // Removed before the module goes out of scope, since the setter was given a pointer to a local
    // object.
    SetVrModule(nullptr);
    EXPECT_EQ(vr.asked, std::make_pair(3, 4));

    const int32_t before = GetGraphicsCaps().graphicsTier;
    // One more than the present tier, so a call that stored nothing would fail the check.
    device.SetCapsValue(before + 1);
    EXPECT_EQ(GetGraphicsCaps().graphicsTier, before + 1);
    SetGraphicsTier(before);
}

TEST(GraphicsDevice, InvertingTwiceFlipsOnce)
{
    TestDevice device;
    device.SetProjectionMatrix(Numbered());
    const Matrix4x4 upright = device.GetDeviceProjectionMatrix();
    device.SetInvertProjectionMatrix(true);
    // The second call asks for the state already in force; a plain toggle would turn the matrix
    // upright again.
    device.SetInvertProjectionMatrix(true);
    const Matrix4x4& flipped = device.GetDeviceProjectionMatrix();
    // Elements 5 and 13 change sign, from 6 to -6 and from 14 to -14, and the others stay as they
    // were.
    for (int i = 0; i < 16; ++i)
        EXPECT_EQ(flipped[i], (i == 5 || i == 13) ? -upright[i] : upright[i]) << i;
    EXPECT_EQ(device.GetBuiltinValues().vectors[kProjectionSignVector].x, -1.0f);
    EXPECT_TRUE(Matrix4x4::ApproximatelyEqual(device.GetProjectionMatrix(), Numbered(), 0));
    device.SetInvertProjectionMatrix(false);
    // A tolerance of 0 is fair here, as changing a sign twice loses no precision.
    EXPECT_TRUE(Matrix4x4::ApproximatelyEqual(device.GetDeviceProjectionMatrix(), upright, 0));
}

TEST(GraphicsDevice, StereoMatricesOfKnownKindsOnly)
{
    TestDevice device;
    LogCapture log;
    // The view-projection (kind 3) is derived: it can be read but not set.
    for (int kind : {1, 4, 5, 16, 17})
    {
        Matrix4x4 out;
        // Zeroed first, so a read that wrote nothing could not be taken for the stored
        // translation.
        out.SetZero();
        device.SetStereoMatrix(1, kind, Translation(float(kind), 0, 0));
        device.GetStereoMatrix(1, kind, out);
        EXPECT_EQ(out[12], float(kind)) << kind;
    }
    // Both kinds can be read without a log entry; what they hold is not checked here.
    for (int kind : {0, 3})
    {
        Matrix4x4 out;
        device.GetStereoMatrix(1, kind, out);
    }
    EXPECT_TRUE(LogCapture::Records().empty());
    // The view recomputes the eye's view-projection.
    Matrix4x4 viewProjection;
    // The view is written for eye 2 and the result is read for eye 0, so one write with index 2
    // has to reach that eye as well.
    device.SetStereoMatrix(2, kStereoView, Translation(0, 7, 0));
    device.GetStereoMatrix(0, kStereoViewProjection, viewProjection);
    Matrix4x4 projection;
    device.GetStereoMatrix(2, kStereoProjection, projection);
    EXPECT_TRUE(Matrix4x4::ApproximatelyEqual(viewProjection, projection * Translation(0, 7, 0), 0));

    // Unknown kinds must neither store nor write: the output keeps the numbers it was given, and
    // each of the two calls logs once.
    for (int kind : {2, 6, 18, -1})
    {
        Matrix4x4 out = Numbered();
        device.SetStereoMatrix(0, kind, Translation(9, 9, 9));
        device.GetStereoMatrix(0, kind, out);
        EXPECT_TRUE(Matrix4x4::ApproximatelyEqual(out, Numbered(), 0)) << kind;
    }
    device.SetStereoMatrix(0, kStereoViewProjection, Numbered());
    // Four unknown kinds with two calls each make 8, and the refused write of the view-projection
    // makes 9.
    EXPECT_EQ(LogCapture::Records().size(), 9u);
    EXPECT_EQ(LogCapture::Records().front().mode, 1u);
}

TEST(GraphicsDevice, DefaultVertexStreamsHoldPowersOfTwoOfTheirElement)
{
    TestDevice device;
    // Asking for no elements still gives a buffer of one element, which is two words or 8 bytes.
    VertexBufferStream white = device.GetDefaultStream(0, 0);
    ASSERT_NE(white.buffer, nullptr);
    EXPECT_EQ(white.stride, 8);
    EXPECT_EQ(static_cast<TestBuffer*>(white.buffer)->contents, (std::vector<uint32_t>{0xFFFFFFFFu, 0}));
    EXPECT_EQ(white.buffer->usage, 1);

    // Five elements are rounded up to the next power of two, 8, and at two words each that makes
    // 16 words. The last two are checked because a fill that stopped after five elements would
    // miss them.
    VertexBufferStream colors = device.GetDefaultStream(1, 5);
    const auto& contents = static_cast<TestBuffer*>(colors.buffer)->contents;
    ASSERT_EQ(contents.size(), 16u);
    EXPECT_EQ(contents[14], 0x00FF0000u);
    EXPECT_EQ(contents[15], 0x000000FFu);
    // Big enough already: no new upload; the same buffer.
    EXPECT_EQ(device.GetDefaultStream(1, 3).buffer, colors.buffer);

    // A second device is needed because the first one would hand back the buffer it has already
    // filled with the other byte order.
    TestDevice swapped;
    GetGraphicsCaps().vertexColorsBlueFirst = true;
    const auto& swappedContents =
        static_cast<TestBuffer*>(swapped.GetDefaultStream(1, 1).buffer)->contents;
    // Put back at once, because the flag lives in the shared record. The reference to the contents
    // stays valid, as the device owns the buffer.
    GetGraphicsCaps().vertexColorsBlueFirst = false;
    EXPECT_EQ(swappedContents, (std::vector<uint32_t>{0x000000FFu, 0x00FF0000u}));
    swapped.ReleaseDefaultBuffers();
    // This device made one default buffer, so the streams it never created must not lead to a
    // delete.
    EXPECT_EQ(swapped.deletedBuffers, 1);
}

TEST(GraphicsDevice, FlipRectVertically)
{
    // The new y is the height less y less the rectangle's height: 100 - 10 - 20 = 70. In the
    // second case that gives -10, so y becomes 0 and the 10 rows outside are cut from the height
    // of 20. In the last one it gives -30, more than the rectangle's 10 rows, and the height stops
    // at 0 and does not turn negative.
    const struct
    {
        RectInt in;
        int32_t height;
        RectInt out;
    } cases[] = {
        {{0, 10, 100, 20}, 100, {0, 70, 100, 20}},
        {{0, 90, 100, 20}, 100, {0, 0, 100, 10}},
        {{5, 0, 10, 100}, 100, {5, 0, 10, 100}},
        {{0, 120, 10, 10}, 100, {0, 0, 10, 0}},
    };
    for (const auto& c : cases)
    {
        RectInt rect = c.in;
        GraphicsDevice::FlipRectVertically(rect, c.height);
        EXPECT_EQ(rect, c.out) << c.in.y << "+" << c.in.height;
    }
}

TEST(GraphicsDevice, TextureIdsAreUniqueAcrossThreads)
{
    TestDevice device;
    constexpr int kThreads = 4;
    constexpr int kEach = 2000;
    // Each thread appends to its own list, so the lists need no lock and the id counter is the one
    // thing the threads compete for.
    std::vector<int32_t> ids[kThreads];
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t)
        threads.emplace_back([&, t] {
            for (int i = 0; i < kEach; ++i)
            {
                int32_t out = 0;
                ids[t].push_back(device.CreateTextureId(&out));
                // The id is both returned and written to the output, and the two must agree.
                EXPECT_EQ(out, ids[t].back());
            }
        });
    for (std::thread& thread : threads)
        thread.join();
    std::set<int32_t> all;
    for (const auto& list : ids)
        all.insert(list.begin(), list.end());
    // Four threads with 2000 ids each must leave 8000 different ones; an id given out twice would
    // make the set smaller.
    EXPECT_EQ(all.size(), size_t(kThreads * kEach));
}

TEST(GraphicsDevice, NativeTextureMapReplacesAndForgets)
{
    TestDevice device;
    int a = 0, b = 0;
    // Without a map the registration is dropped without an error.
    device.RegisterNativeTexture(7, &a);
    EXPECT_EQ(FindNativeTexture(7), nullptr) << "no map before the device is made";
    EXPECT_FALSE(RegisterNativeTexture({7, &a}));
    CreateTextureIdMap();
    device.RegisterNativeTexture(7, &a);
    // Registering an id again succeeds and replaces its record, as the look-up below shows.
    EXPECT_TRUE(RegisterNativeTexture({7, &b}));
    // The map refuses -1 and -2 as ids, so neither can be used for a texture.
    EXPECT_FALSE(RegisterNativeTexture({-1, &a}));
    EXPECT_FALSE(RegisterNativeTexture({-2, &a}));
    EXPECT_EQ(FindNativeTexture(7), &b);
    EXPECT_EQ(FindNativeTexture(-1), nullptr);
    device.UnregisterNativeTexture(7);
    // Id 8 was never registered; removing it has to be harmless.
    device.UnregisterNativeTexture(8);
    EXPECT_EQ(FindNativeTexture(7), nullptr);
    // The map is shared by the process, and the next test expects to create its own.
    DestroyTextureIdMap();
}

// Ids whose hashes share their low bits land in one bucket chain of the map;
// each still finds its own record, also after a neighbour is removed.
TEST(GraphicsDevice, NativeTextureLookUpTellsCollidingIdsApart)
{
    CreateTextureIdMap();
    const FNV1aIntHasher hash;
    // The low eight bits of the hash pick the group of ids that collide here.
    const size_t bucket = hash(int32_t(1)) & 0xFF;
    std::vector<int32_t> ids;
    // Collects nine ids with the same low bits. The search starts at 1, which belongs to the group
    // by definition, and goes upwards.
    for (int32_t id = 1; ids.size() < 9; ++id)
        if ((hash(id) & 0xFF) == bucket)
            ids.push_back(id);
    // The ninth id is never registered. Its look-up has to pass the eight colliding records and
    // still find nothing.
    const int32_t neverSeen = ids.back();
    ids.pop_back();
    // Sized once in advance, since the map is given the addresses of the elements and they must
    // not move.
    std::vector<int> records(ids.size());
    for (size_t i = 0; i < ids.size(); ++i)
        ASSERT_TRUE(RegisterNativeTexture({ids[i], &records[i]}));
    for (size_t i = 0; i < ids.size(); ++i)
        EXPECT_EQ(FindNativeTexture(ids[i]), &records[i]) << ids[i];
    EXPECT_EQ(FindNativeTexture(neverSeen), nullptr);
    // Takes an id from the middle, so the ones registered after it must still be found past the
    // gap it leaves.
    RemoveNativeTexture(ids[3]);
    EXPECT_EQ(FindNativeTexture(ids[3]), nullptr);
    for (size_t i = 0; i < ids.size(); ++i)
    {
        if (i != 3)
        {
            EXPECT_EQ(FindNativeTexture(ids[i]), &records[i]) << ids[i];
        }
    }
    DestroyTextureIdMap();
    EXPECT_EQ(FindNativeTexture(ids[0]), nullptr) << "no map, no record";
}

TEST(GraphicsDevice, FrameStatsScreenSizeAndSavedBlocks)
{
    TestDevice device;
    GraphicsFrameStats& stats = device.GetCurrentFrameStats();
    EXPECT_EQ(stats.screenWidth, 64);
    EXPECT_EQ(stats.screenHeight, 64);
    EXPECT_EQ(stats.colorBytesPerSample, 4);
    EXPECT_EQ(stats.depthBytesPerSample, 4);
    EXPECT_EQ(stats.singleSampleBytes, 4);
    // 64 by 64 pixels at (4 + 4) * 1 + 4 = 12 bytes each make 49152.
    EXPECT_EQ(stats.screenMemory, 49152);

    // A size of -1 keeps the present bytes per sample. With four samples a pixel takes (4 + 4) * 4
    // + 2 = 34 bytes, so 5000 pixels take 170000.
    stats.SetScreenSize(100, 50, -1, 2, -1, 4);
    EXPECT_EQ(stats.colorBytesPerSample, 4);
    EXPECT_EQ(stats.screenMemory, 100 * 50 * ((4 + 4) * 4 + 2));

    // Puts a value into each block of the statistics, so that a block left out of save, reset or
    // restore is noticed.
    device.CountStatsEvent();
    stats.counters64[1] = 9;
    stats.timingBlock[63] = 3;
    stats.frameTime = 0.25f;
    device.SaveFrameStats();
    device.ResetFrameStats();
    EXPECT_EQ(stats.counterBlock[kStatsEventCounter], 0);
    EXPECT_EQ(stats.timingBlock[63], 0);
    EXPECT_EQ(stats.screenWidth, 100) << "reset keeps the screen";
    EXPECT_EQ(stats.frameTime, 0.25f) << "reset keeps the times";
    // Cleared by hand because the reset leaves the times alone; otherwise the restored 0.25 would
    // prove nothing.
    stats.frameTime = 0;
    device.RestoreFrameStats();
    EXPECT_EQ(stats.counterBlock[kStatsEventCounter], 1);
    EXPECT_EQ(stats.counters64[1], 9);
    EXPECT_EQ(stats.timingBlock[63], 3);
    EXPECT_EQ(stats.frameTime, 0.25f);

    device.BeginFrameTimer();
    EXPECT_TRUE(stats.timerRunning);
    device.EndFrameTimer();
    EXPECT_FALSE(stats.timerRunning);
    // The measured time is added to the 0.25 already there. It may be too short to register, so
    // equality is accepted.
    EXPECT_GE(stats.frameTime, 0.25f);
}

TEST(GraphicsDevice, RenderSurfacesMarkFailureAndSpareTheBackBuffer)
{
    TestDevice device;
    RenderSurface* color = nullptr;
    device.MakeColorSurface(color, 3, 32, 16, 2, 1, 2, 8, 0x800);
    ASSERT_NE(color, nullptr);
    EXPECT_EQ(color->kind, kRenderSurfaceColor);
    EXPECT_EQ(color->flags, 0x800u);
    EXPECT_EQ(color->width, 32);
    EXPECT_EQ(color->samples, 2);

    // From here on the back end reports failure. The surface is still made, and a flag in it marks
    // the failed creation.
    device.surfacesSucceed = false;
    RenderSurface* cubeDepth = nullptr;
    RenderSurface* flatDepth = nullptr;
    // Both calls ask for two slices and differ in the 5 against the 2 before them: the first keeps
    // both slices, the second is brought down to one.
    device.MakeDepthSurface(cubeDepth, 0, 8, 8, 1, 5, 2, 0);
    device.MakeDepthSurface(flatDepth, 0, 8, 8, 1, 2, 2, 0);
    EXPECT_EQ(cubeDepth->depthSlices, 2);
    EXPECT_EQ(flatDepth->depthSlices, 1);
    EXPECT_EQ(cubeDepth->flags, kRenderSurfaceCreationFailed);

    device.SetBackBufferSurfaces(color, cubeDepth);
    RenderSurface* backColor = nullptr;
    device.GetBackBufferColorSurface(backColor);
    EXPECT_EQ(backColor->width, 32);
    EXPECT_EQ(backColor->backBuffer, 1);
    // Destroying a back-buffer surface is ignored: the pointer is not cleared and the back end is
    // not called.
    device.DestroyRenderSurface(backColor);
    EXPECT_NE(backColor, nullptr);
    EXPECT_EQ(device.destroyedSurfaces, 0);

    RenderSurface* clone = device.CloneRenderSurface(color);
    EXPECT_EQ(clone->textureId, 3);
    EXPECT_EQ(clone->height, 16);
    // The loop variable is a copy of each pointer, so it is the copy that gets cleared. The
    // originals keep their old addresses and must not be used after this.
    for (RenderSurface* surface : {color, cubeDepth, flatDepth, clone})
    {
        device.DestroyRenderSurface(surface);
        EXPECT_EQ(surface, nullptr);
    }
    // The two surfaces whose creation failed are handed to the back end as well, which makes four
    // in all.
    EXPECT_EQ(device.destroyedSurfaces, 4);
    RenderSurface* none = nullptr;
    device.DestroyRenderSurface(none);
    EXPECT_EQ(device.destroyedSurfaces, 4);
}

TEST(GraphicsDevice, TrackedBuffersAreReleasedByUsage)
{
    TestDevice device;
    // Usage 0 stays through ReleaseDynamicBuffers, while 1 and 2 are released. The index buffer is
    // tracked by its own kind and must be reached too.
    TestBuffer stat, dynamic, stream, index;
    stat.usage = 0;
    dynamic.usage = 1;
    stream.usage = 2;
    index.kind = kDeviceBufferIndex;
    index.usage = 1;
    for (TestBuffer* b : {&stat, &dynamic, &stream, &index})
        device.TrackResource(b);
    device.TrackResource(&stat); // tracked again: moved to the front, not doubled
    // The most recently tracked buffer comes directly after the list head.
    EXPECT_EQ(device.GetBufferList(kDeviceBufferVertex)->next->owner, &stat);
    device.ReleaseDynamicBuffers();
    EXPECT_EQ(stat.releases, 0);
    // The buffers stay tracked after this release, which is why the index buffer reaches two
    // releases further down.
    EXPECT_EQ(dynamic.releases + stream.releases + index.releases, 3);
    device.UntrackResource(&dynamic);
    // Removing a buffer that is no longer tracked must do nothing.
    device.UntrackResource(&dynamic);
    device.ReleaseAllBuffers();
    EXPECT_EQ(stat.releases, 1);
    // Still 1, since an untracked buffer is left out even when everything is released.
    EXPECT_EQ(dynamic.releases, 1);
    EXPECT_EQ(index.releases, 2);
}

TEST(GraphicsDevice, ReleaseWhenDoneDestroysAtTheLastReference)
{
    // Static because a local class may use static variables of the function around it but not its
    // ordinary locals. It is set to 0 separately so that a repeated run starts afresh.
    static int destroyed;
    destroyed = 0;
    struct Shared : DeviceSharedData
    {
        ~Shared() override { ++destroyed; }
    };
    TestDevice device;
    auto* data = NewTagged<Shared>(MemoryCategory(2));
    // Two references, so the first release just drops one and the second destroys the data.
    data->refCount = 2;
    device.ReleaseSharedDataWhenDone(data);
    EXPECT_EQ(destroyed, 0);
    device.ReleaseSharedDataWhenDone(data);
    EXPECT_EQ(destroyed, 1);
    // A null pointer has to be accepted.
    device.ReleaseMeshDataWhenDone(nullptr);
}

TEST(GraphicsDevice, DeviceEventRestoresThroughTheTextureHooks)
{
    // Static so that the lambdas need no capture, which lets them convert to plain function
    // pointers.
    static std::vector<std::string> calls;
    calls.clear();
    SetDeviceEventRestoreHooks([] { calls.push_back("textures"); }, [] { calls.push_back("render textures"); });
    TestDevice device;
    LogCapture log;
    device.RestoreAfterDeviceEvent(4 | 2 | 1);
    // Without any bit set neither hook may run.
    device.RestoreAfterDeviceEvent(0);
    SetDeviceEventRestoreHooks(nullptr, nullptr);
    // The hooks are gone by now, so the call must cope without them. The three calls together
    // leave two hook calls and one log record.
    device.RestoreAfterDeviceEvent(5);
    EXPECT_EQ(calls, (std::vector<std::string>{"textures", "render textures"}));
    ASSERT_EQ(LogCapture::Records().size(), 1u);
    EXPECT_EQ(LogCapture::Records()[0].mode, 512u);
}

TEST(GraphicsDeviceAccess, WithoutThreadingEveryThreadOwnsTheMainDevice)
{
    TestDevice device;
    SetMainGraphicsDevice(&device);
    EXPECT_EQ(GetGraphicsDevice(), &device);
    EXPECT_EQ(GetActiveGraphicsDevice(), GetMainGraphicsDevice());
    EXPECT_TRUE(HasGraphicsDevice());
    std::thread([&] {
        EXPECT_TRUE(CurrentThreadOwnsGraphicsDevice());
        // The current device is kept per thread: a new thread has none until it sets one, while
        // GetGraphicsDeviceOrMain falls back to the main device.
        EXPECT_EQ(GetGraphicsDevice(), nullptr);
        EXPECT_EQ(GetGraphicsDeviceOrMain(), &device);
        SetThreadGraphicsDevice(&device);
        EXPECT_EQ(GetGraphicsDevice(), &device);
        // The thread already counts as owner, so the guard must not ask the device for ownership;
        // the counter is checked after the join.
        GraphicsDeviceThreadGuard guard;
    }).join();
    EXPECT_EQ(device.acquired, 0);
    SetMainGraphicsDevice(nullptr);
    EXPECT_FALSE(HasGraphicsDevice());
}

TEST(GraphicsDeviceAccess, RenderThreadOwnsItsDeviceAndGuardsTakeOwnership)
{
    TestDevice main;
    SetMainGraphicsDevice(&main);
    // Allocated with NewTagged and not placed on the stack, because DestroyRenderThreadDevice
    // disposes of it.
    auto* backEnd = NewTagged<TestDevice>(kGraphicsDeviceCategory);
    // Registered from another thread, so that the owning thread is not the one running the test.
    std::thread([&] { RegisterRenderThreadDevice(backEnd); }).join();
    EXPECT_EQ(GetActiveGraphicsDevice(), backEnd);
    EXPECT_FALSE(CurrentThreadOwnsGraphicsDevice());
    {
        GraphicsDeviceThreadGuard guard;
        // The guard takes ownership through the main device and not through the render thread's
        // own device.
        EXPECT_EQ(main.acquired, 1);
        EXPECT_EQ(main.released, 0);
    }
    // Ownership is given back when the guard's scope ends, and not before.
    EXPECT_EQ(main.released, 1);
    // Makes the calling thread the owner, which ends the need for a guard on it.
    RecordGraphicsDeviceThread();
    EXPECT_TRUE(CurrentThreadOwnsGraphicsDevice());
    DestroyRenderThreadDevice();
    // A second call finds no device left and has to do nothing. The active device then falls back
    // to the main one.
    DestroyRenderThreadDevice();
    EXPECT_EQ(GetActiveGraphicsDevice(), &main);
    SetMainGraphicsDevice(nullptr);
}

TEST(GraphicsDeviceAccess, FrameHookMarksFramesUnlessTheDeviceDoes)
{
    TestDevice device;
    SetThreadGraphicsDevice(&device);
    InstallGraphicsDeviceFrameHook();
    GetFrameHook(61)();
    GetFrameHook(61)();
    EXPECT_EQ(device.flushes, 2);
    ASSERT_EQ(device.marks.size(), 2u);
    // Compares neighbouring marks and no fixed number, since the frame count may have advanced
    // before this test.
    EXPECT_EQ(device.marks[1], device.marks[0] + 1);
    // A device that marks its own frames gets no flush from the hook, so the count stays at 2.
    device.marksFramesItself = true;
    GraphicsDeviceFrameHook();
    EXPECT_EQ(device.flushes, 2);
    SetFrameHook(61, nullptr);
    SetThreadGraphicsDevice(nullptr);
    // With no device set for the thread the hook has to return quietly.
    GraphicsDeviceFrameHook();
}

TEST(GraphicsDeviceAccess, NoDeviceIsNotReadyAndTheDeviceAnswersOtherwise)
{
    // States the starting point: nothing may be left set by an earlier test.
    EXPECT_EQ(GetGraphicsDevice(), nullptr);
    EXPECT_FALSE(IsGraphicsDeviceReady());
    TestDevice device;
    SetGraphicsDevice(&device);
    EXPECT_EQ(GetGraphicsDevice(), &device);
    // Having a device is not enough; the answer comes from the device, which is not ready yet.
    EXPECT_FALSE(IsGraphicsDeviceReady());
    device.ready = true;
    EXPECT_TRUE(IsGraphicsDeviceReady());
    SetGraphicsDevice(nullptr);
    EXPECT_FALSE(IsGraphicsDeviceReady());
}

} // namespace

namespace {

class CountedRecording : public RecordedDeviceState
{
public:
    explicit CountedRecording(int* destroyed) : m_Destroyed(destroyed) {}
    ~CountedRecording() override { ++*m_Destroyed; }
    void Replay(const ParameterSheet&, const ParameterSheet&) override {}

private:
    // Points to the test's own counter, which has to outlive the recording because the destructor
    // writes to it.
    int* m_Destroyed;
};

} // namespace

TEST(RecordedDeviceStateTest, TheLastReleaseDestroysAndADeviceMayDeclineToRecord)
{
    int destroyed = 0;
    // Starts with one reference. AddReference makes it two, so the first Release leaves it alive
    // and the second destroys it.
    RecordedDeviceState* state = NewTagged<CountedRecording>(kRecordedDeviceStateCategory, &destroyed);
    state->AddReference();
    state->Release();
    EXPECT_EQ(destroyed, 0);
    state->Release();
    EXPECT_EQ(destroyed, 1);

    // The plain base class and not the test back end: it refuses to begin or end a recording and
    // leaves the output pointer alone.
    GraphicsDevice device;
    RecordedDeviceState* out = nullptr;
    EXPECT_FALSE(device.BeginStateRecording());
    EXPECT_FALSE(device.EndStateRecording(out, nullptr));
    EXPECT_EQ(out, nullptr);
}

// Programs read the lights by their built-in names: setting the light values
// puts them into the built-in vectors the programs' values are packed from.
TEST(GraphicsDevice, LightValuesReachTheirBuiltinVectors)
{
    TestDevice device;
    // A copy, so nothing written to it can reach the device before SetLightValues.
    BuiltinLightValues lights = device.GetLightValues();
    // The index goes into x for attenuations, y for positions and z for colours, so mixing up two
    // groups or two lights gives a wrong value.
    for (int i = 0; i < BuiltinLightValues::kLightCount; ++i)
    {
        lights.attenuations[i] = Vector4(float(i), 0.0f, 0.0f, 0.0f);
        lights.positions[i] = Vector4(0.0f, float(i), 0.0f, 1.0f);
        lights.colors[i] = Vector4(0.0f, 0.0f, float(i), 1.0f);
    }
    lights.mainLightPosition = Vector4(0.0f, 1.0f, 0.0f, 0.0f);
    lights.mainLightColor = Vector4(1.0f, 0.5f, 0.25f, 1.0f);
    device.SetLightValues(lights);
    const BuiltinShaderValues& values = device.GetBuiltinValues();
    for (int i = 0; i < BuiltinLightValues::kLightCount; ++i)
    {
        EXPECT_EQ(values.vectors[kBuiltinLightAttenuationVector + i].x, float(i)) << i;
        EXPECT_EQ(values.vectors[kBuiltinLightPositionVector + i].y, float(i)) << i;
        EXPECT_EQ(values.vectors[kBuiltinLightColorVector + i].z, float(i)) << i;
    }
    EXPECT_EQ(values.vectors[kBuiltinMainLightPositionVector].y, 1.0f);
    EXPECT_EQ(values.vectors[kBuiltinMainLightColorVector].z, 0.25f);
    // The light set-ups write the block in place and hand it on.
    device.GetLightValues().mainLightColor = Vector4(0.0f, 0.0f, 0.0f, 1.0f);
    // The argument is the device's own block. A shortcut for unchanged or identical values would
    // skip the copy, and the programs would keep the old colour.
    device.SetLightValues(device.GetLightValues());
    EXPECT_EQ(values.vectors[kBuiltinMainLightColorVector].z, 0.0f);
}
