/*
 * Checks the life of the Direct3D 11 device object, from creation to release, against a fake
 * runtime that records calls as text, so a test can compare call order, reference counts and live
 * objects without a GPU. A typical test makes a device through Create, looks at its state or at
 * the calls it sent, and gives it back through Destroy before the fixture tears down. Plug-in
 * events go into one shared list together with the number of runtime calls made so far, which ties
 * the two logs together. Tests that register textures make the texture id map before the device
 * and drop it after the device is gone.
 */
#include "D3D11FakeRuntimeFixture.h"

#include "core/containers/EventCallbackLists.h"
#include "core/memory/NewTagged.h"
#include "gfx/device/DeviceDrawRecords.h"
#include "gfx/d3d11/D3D11GraphicsDevice.h"
#include "gfx/d3d11/D3D11RenderSurfaces.h"
#include "gfx/device/PluginGraphicsInterfaces.h"
#include "app/PluginInterfaceRegistry.h"
#include "gfx/plugins/NativePlugins.h"
#include "gfx/shaders/ShaderPropertyName.h"
#include "support/LogCapture.h"

#include <cstring>

namespace
{

// The plug-in events with the number of runtime calls made before each.
std::vector<std::pair<int, size_t>>& PluginEvents()
{
    // Built on first use and kept for the whole process, so entries outlive a test; SetUp has to
    // empty it.
    static std::vector<std::pair<int, size_t>> events;
    return events;
}

void OnPluginEvent(int kind)
{
    // The size of the call log is the index the next runtime call will get. An event stored with
    // 40 therefore came after calls 0 to 39 and before call 40.
    PluginEvents().push_back({kind, FakeD3D11Calls().size()});
}

class D3D11GraphicsDeviceTest : public D3D11FakeRuntimeTest
{
protected:
    // The callback is registered before a test makes its device, because creation itself raises an
    // event that the tests count.
    void SetUp() override
    {
        D3D11FakeRuntimeTest::SetUp();
        // The start-up's property-name table, which names the built-in buffers.
        if (!ShaderPropertyNamesExist())
            InitShaderPropertyNames();
        PluginEvents().clear();
        GetEventCallbackLists().lists[kDeviceEventCallbackList].Register(&OnPluginEvent, nullptr);
    }
    void TearDown() override
    {
        // The callback list is shared by the process, so the handler is taken out here; otherwise
        // the next SetUp would register it again and events could be counted twice.
        GetEventCallbackLists().lists[kDeviceEventCallbackList].Unregister(&OnPluginEvent);
        D3D11FakeRuntimeTest::TearDown();
    }

    // Uses EXPECT rather than ASSERT because a fatal assertion cannot return from a function with
    // a result. A failed creation therefore comes back as null, and callers assert on the pointer
    // themselves before using it.
    D3D11GraphicsDevice* Create()
    {
        GraphicsDevice* device = CreateD3D11GraphicsDevice();
        EXPECT_NE(device, nullptr);
        return static_cast<D3D11GraphicsDevice*>(device);
    }
    // Deletes with the graphics device category, the same one used for a device made through the
    // backend table. The pointer must not be used afterwards.
    static void Destroy(D3D11GraphicsDevice* device) { DeleteTagged(device, kGraphicsDeviceCategory); }

    static const std::vector<std::string> kUnbinds;
};

// The full and ordered list of calls that forgetting the state may send. It is compared as a
// whole, so a changed order or an additional call fails the test as surely as a missing one.
const std::vector<std::string> D3D11GraphicsDeviceTest::kUnbinds = {
    "context.VSSetShader(null,0)", "context.PSSetShader(null,0)", "context.GSSetShader(null,0)",
    "context.HSSetShader(null,0)", "context.DSSetShader(null,0)",
};

TEST_F(D3D11GraphicsDeviceTest, ConstructionSetsTheInitialValuesAndTellsPluginsLast)
{
    D3D11GraphicsDevice* device = Create();
    ASSERT_NE(device, nullptr);
    EXPECT_EQ(device->GetDeviceType(), kDeviceTypeDirect3D11);
    EXPECT_EQ(device->GetEyeSelector(), 2);
    // Binary 11: one bit for each of the two eyes.
    EXPECT_EQ(device->GetEyeMask(), 3u);
    EXPECT_EQ(device->GetMaxBufferedFrames(), 2);
    EXPECT_EQ(device->GetFramesInFlight(), 1);
    EXPECT_EQ(device->GetStereoMode(), 0);
    EXPECT_EQ(device->GetActiveDisplay(), -1);
    EXPECT_NE(device->GetStreamOutSkinning(), nullptr);
    ASSERT_NE(device->GetBackBufferColorPlaceholder(), nullptr);
    EXPECT_EQ(device->GetBackBufferColorPlaceholder()->backBuffer, 1);
    EXPECT_EQ(device->GetNativeDeviceObject(kDeviceTypeDirect3D11), GetD3D11Device());
    ASSERT_EQ(PluginEvents().size(), 1u);
    // Event kind 0 accompanies creation; the destruction test below sees kind 1 as the second
    // entry.
    EXPECT_EQ(PluginEvents()[0].first, 0);
    EXPECT_EQ(GetPluginRendererType(), kDeviceTypeDirect3D11);
    Destroy(device);
}

TEST_F(D3D11GraphicsDeviceTest, TheBuiltinConstantBuffersAndTheirAlternates)
{
    D3D11GraphicsDevice* device = Create();
    ASSERT_NE(device, nullptr);
    // Indexed by built-in buffer number: 1 and 2 are the large mono and stereo pair, 3 is the eye
    // index, and 4 and 5 are its versions for one eye each.
    const int32_t sizes[6] = {16, 1088, 1088, 16, 16, 16};
    for (int i = 0; i < 6; ++i)
    {
        const D3D11ConstantBuffer* buffer = device->GetBuiltinBuffer(i);
        ASSERT_NE(buffer, nullptr) << i;
        EXPECT_EQ(buffer->size, sizes[i]) << i;
        EXPECT_NE(buffer->buffer, nullptr) << i;
    }
    const D3D11ConstantBuffer* mono = device->GetBuiltinBuffer(1);
    const D3D11ConstantBuffer* stereo = device->GetBuiltinBuffer(2);
    // Zero images but for the last two rows, which differ between the two.
    const uint8_t zero[1088 - 32] = {};
    // The zero run is 1088 - 32 = 1056 bytes long, so it ends exactly where the comparison of the
    // last two 16-byte rows starts.
    EXPECT_EQ(std::memcmp(mono->image, zero, sizeof zero), 0);
    EXPECT_EQ(std::memcmp(stereo->image, zero, sizeof zero), 0);
    EXPECT_NE(std::memcmp(mono->image + 1056, stereo->image + 1056, 32), 0);
    // Either eye reads the stereo buffer in the mono buffer's slots.
    EXPECT_EQ(mono->alternates[0], stereo);
    EXPECT_EQ(mono->alternates[1], stereo);
    // The chain is one step deep: the stereo buffer has no replacement of its own for the first
    // eye.
    EXPECT_EQ(stereo->alternates[0], nullptr);
    const D3D11ConstantBuffer* eyeIndex = device->GetBuiltinBuffer(3);
    EXPECT_EQ(eyeIndex->alternates[0], device->GetBuiltinBuffer(4));
    EXPECT_EQ(eyeIndex->alternates[1], device->GetBuiltinBuffer(5));
    // Buffer 4 has to start with the integer 0 and buffer 5 with 1. The start value 99 matches
    // neither, so a copy that did nothing would be noticed.
    for (uint32_t eye = 0; eye < 2; ++eye)
    {
        uint32_t first = 99;
        std::memcpy(&first, device->GetBuiltinBuffer(4 + int(eye))->image, sizeof first);
        EXPECT_EQ(first, eye);
    }
    Destroy(device);
    // The fake runtime still knows which objects hold references, so an empty list means the
    // buffers and the other objects made with the device were released with it.
    EXPECT_TRUE(LiveObjects().empty());
}

TEST_F(D3D11GraphicsDeviceTest, TheFramesInFlightOptionIsClampedToOneToFour)
{
    // Values below the range rise to 1 (0 and -2), values above fall to 4 (9), and 3 passes
    // unchanged. A missing option and an option without a value both give the default of 1.
    const struct
    {
        std::vector<std::string> options;
        int32_t frames;
    } cases[] = {
        {{}, 1},
        {{"-d3d11-frames-in-flight", "0"}, 1},
        {{"-d3d11-frames-in-flight", "9"}, 4},
        {{"-d3d11-frames-in-flight", "3"}, 3},
        {{"-d3d11-frames-in-flight", "-2"}, 1},
        {{"-d3d11-frames-in-flight"}, 1},
    };
    for (const auto& c : cases)
    {
        // Each case starts from a fresh fake runtime, and the arguments are set before Create
        // because the frame count is expected to be in place once the device exists.
        FakeD3D11Reset();
        SetArguments(c.options);
        D3D11GraphicsDevice* device = Create();
        ASSERT_NE(device, nullptr);
        EXPECT_EQ(device->GetFramesInFlight(), c.frames) << (c.options.size() > 1 ? c.options[1] : "none");
        Destroy(device);
    }
}

TEST_F(D3D11GraphicsDeviceTest, ForgetCachedStateClearsEveryCacheAndUnbindsTheFiveStages)
{
    D3D11GraphicsDevice* device = Create();
    ASSERT_NE(device, nullptr);
    // The second pass fills the cache again after it was forgotten, which shows that clearing
    // leaves the device usable and that a repeated clear sends the same five calls.
    for (int pass = 0; pass < 2; ++pass)
    {
        D3D11ConstantBufferCache& buffers = device->GetConstantBuffers();
        D3D11ConstantBuffer* perDraw = device->GetBuiltinBuffer(0);
        // The mask has one bit per stage, so 2 selects stage 1, and stageSlots[1] puts the buffer
        // in slot 2 of that stage. This is the pair GetBound(1, 2) asks for below.
        perDraw->stageSlots[1] = 2;
        perDraw->stageMask = 2;
        buffers.UploadAndBind(&perDraw, 1, kD3D11NoEye, false);
        ASSERT_EQ(buffers.GetBound(1, 2), perDraw->buffer);
        // Both values are taken after the bind and just before the clear, so the slice of the log
        // below holds only what ForgetCachedState sent.
        const size_t before = FakeD3D11Calls().size();
        const uint32_t storeGeneration = device->GetTextureStore().GetBindingGeneration();
        device->ForgetCachedState();
        const std::vector<std::string> sent(FakeD3D11Calls().begin() + long(before), FakeD3D11Calls().end());
        EXPECT_EQ(sent, kUnbinds) << pass;
        // Only the low three change bits are required to be set; the mask leaves the others open.
        EXPECT_EQ(device->GetMatrixChangeBits() & 7u, 7u);
        // -1 is no real stencil reference, so the next one requested differs from it, even when
        // that is 0.
        EXPECT_EQ(device->GetAppliedStencilReference(), -1);
        // Only a change is required, not a particular number: the generation tells whether
        // bindings noted earlier still count.
        EXPECT_NE(device->GetTextureStore().GetBindingGeneration(), storeGeneration);
        // The cache forgets the buffer although no constant buffer call was sent; the exact
        // comparison with the five unbinds above rules one out.
        EXPECT_EQ(buffers.GetBound(1, 2), nullptr);
        Matrix4x4 identity;
        identity.SetIdentity();
        // Cached matrices return to identity, compared byte by byte, so even a negative zero in
        // place of zero would fail.
        for (int m = 0; m < kD3D11CachedMatrixCount; ++m)
            EXPECT_EQ(std::memcmp(&device->GetCachedMatrix(m), &identity, sizeof identity), 0) << m;
        for (int stage = 0; stage < kD3D11StageCount; ++stage)
        {
            EXPECT_EQ(device->GetStageProgram(stage), nullptr);
            for (int slot = 0; slot < kD3D11TextureSlots; ++slot)
            {
                // -1 marks a slot with no known texture. Both values of the first index are
                // checked for each stage and slot, since a leftover entry could make a later bind
                // look redundant.
                EXPECT_EQ(device->GetBoundTexture(0, stage, slot), -1);
                EXPECT_EQ(device->GetBoundTexture(1, stage, slot), -1);
            }
        }
    }
    Destroy(device);
}

TEST_F(D3D11GraphicsDeviceTest, DestructionTellsPluginsFirstAndReleasesEveryObject)
{
    // Two outputs with the second one chosen make the device hold output0.1, which gives the
    // release order below an output object to look for.
    FakeD3D11GetScript().adapters[0].outputCount = 2;
    GetCommandLineStartupOptions().monitor = 1;
    D3D11GraphicsDevice* device = Create();
    ASSERT_NE(device, nullptr);
    const size_t before = FakeD3D11Calls().size();
    Destroy(device);
    ASSERT_EQ(PluginEvents().size(), 2u);
    EXPECT_EQ(PluginEvents()[1].first, 1);
    // Equal counts mean that not one runtime call of the destruction came before the event, so a
    // plug-in still finds the device whole when it is told.
    EXPECT_EQ(PluginEvents()[1].second, before);
    const int clear = IndexOfCall("context.ClearState", int(before));
    EXPECT_GE(clear, 0);
    // The flush has to be the very next call after the clear, with nothing between them.
    EXPECT_EQ(IndexOfCall("context.Flush", int(before)), clear + 1);
    // The context goes before the devices, the devices before output and factory.
    EXPECT_LT(IndexOfCall("context.Release", clear), IndexOfCall("device.Release", clear));
    EXPECT_LT(IndexOfCall("device.Release", clear), IndexOfCall("output0.1.Release", clear));
    EXPECT_LT(IndexOfCall("output0.1.Release", clear), IndexOfCall("factory.Release", clear));
    EXPECT_EQ(LiveObjects(), std::vector<std::string>{});
    // An empty list of live objects would not reveal an object released twice, so surplus releases
    // are counted separately.
    EXPECT_EQ(FakeD3D11OverReleases(), 0);
}

TEST_F(D3D11GraphicsDeviceTest, AFailedObjectAllocationShutsTheApiDown)
{
    // Makes the runtime device directly, then passes null as the memory for the object. That
    // imitates a failed allocation at the point where the API is already up and has to be taken
    // down again.
    ASSERT_TRUE(CreateD3D11Device());
    ASSERT_NE(GetD3D11Device(), nullptr);
    EXPECT_EQ(ConstructD3D11GraphicsDevice(nullptr), nullptr);
    EXPECT_EQ(GetD3D11Device(), nullptr);
    EXPECT_EQ(LiveObjects(), std::vector<std::string>{});
}

TEST_F(D3D11GraphicsDeviceTest, TheDeviceSelectionMakesTypeTwoOrFallsThroughWithOneLine)
{
    // Fills the backend table; the entry for this device type is asserted first because the
    // selection calls below depend on it.
    InstallD3D11DeviceCreators();
    ASSERT_NE(GetGraphicsDeviceCreators().backends[kDeviceTypeDirect3D11], nullptr);
    {
        String why;
        EXPECT_TRUE(CanDeviceBackendStart(kDeviceTypeDirect3D11, why)) << why.c_str();
        GraphicsDevice* device = CreateDeviceBackend(kDeviceTypeDirect3D11, 0);
        ASSERT_NE(device, nullptr);
        EXPECT_EQ(device->GetDeviceType(), kDeviceTypeDirect3D11);
        SetMainGraphicsDevice(device);
        EXPECT_EQ(GetPluginD3D11Interface()->GetDevice(), GetD3D11Device());
        // A plug-in given a render buffer reaches the surface's own texture.
        D3D11RenderSurface surface;
        // The surface's own address serves as a recognisable texture pointer. It is only compared,
        // and there is no real resource behind it.
        surface.texture = reinterpret_cast<ID3D11Resource*>(&surface);
        RenderSurface* buffer = &surface;
        EXPECT_EQ(GetPluginD3D11Interface()->TextureFromRenderBuffer(buffer), &surface);
        EXPECT_EQ(GetPluginD3D11Interface()->TextureFromRenderBuffer(nullptr), nullptr);
        // The plug-in interface answers through the main device, so both queries turn null as soon
        // as that is cleared, although the device object lives until the delete below. Clearing it
        // first also keeps the main pointer from dangling.
        SetMainGraphicsDevice(nullptr);
        EXPECT_EQ(GetPluginD3D11Interface()->GetDevice(), nullptr);
        EXPECT_EQ(GetPluginD3D11Interface()->TextureFromRenderBuffer(buffer), nullptr);
        DeleteTagged(device, kGraphicsDeviceCategory);
    }
    // As on a Linux machine: no runtime library anywhere.
    ForgetD3DRuntimeLibraries();
    LinkLibrary(GetD3D11LibraryName(), "");
    LinkLibrary(GetDXGILibraryName(), "");
    String why;
    EXPECT_FALSE(CanDeviceBackendStart(kDeviceTypeDirect3D11, why));
    EXPECT_NE(std::string(why.c_str()).find("Direct3D 11 is not available here (d3d11.so"), std::string::npos)
        << why.c_str();
    LogCapture log;
    EXPECT_EQ(CreateDeviceBackend(kDeviceTypeDirect3D11, 0), nullptr);
    // The refused creation explains itself with exactly one record, so trying this device type and
    // moving on does not flood the log.
    EXPECT_EQ(LogCapture::Records().size(), 1u);
}

} // namespace

namespace
{

TEST_F(D3D11GraphicsDeviceTest, GetNativeTextureReadsTheTextureIdMap)
{
    CreateTextureIdMap();
    D3D11GraphicsDevice* device = Create();
    ASSERT_NE(device, nullptr);
    // Only the address of this integer matters: the map hands back the registered pointer as it
    // was given, and the test never has the value read.
    int record = 0;
    device->RegisterNativeTexture(41, &record);
    EXPECT_EQ(device->GetNativeTexture(41), &record);
    EXPECT_EQ(device->GetNativeTexture(42), nullptr) << "never registered";
    device->UnregisterNativeTexture(41);
    EXPECT_EQ(device->GetNativeTexture(41), nullptr);
    Destroy(device);
    DestroyTextureIdMap();
}

// 8-bit RGBA like the back buffer; half-float RGBA for high range only where
// the feature level renders to it.
TEST_F(D3D11GraphicsDeviceTest, TheDefaultRenderTextureFormatsFollowTheHalfFloatTargets)
{
    D3D11GraphicsDevice* device = Create();
    ASSERT_NE(device, nullptr);
    // A reference into the shared capabilities, not a copy. The value found here is put back
    // before the device goes, so that later code sees the support it had.
    bool& halfFloatTargets = GetGraphicsCaps().renderTextureFormatSupported[2];
    const bool made = halfFloatTargets;
    for (const bool halfFloat : {true, false})
    {
        halfFloatTargets = halfFloat;
        EXPECT_EQ(device->GetDefaultRenderTextureFormat(), 0);
        // Entry 2 of the support table is also the format number returned, so 2 is given while its
        // flag is set and 0, the ordinary format, once it is not.
        EXPECT_EQ(device->GetDefaultHDRRenderTextureFormat(), halfFloat ? 2 : 0);
    }
    halfFloatTargets = made;
    Destroy(device);
}

TEST_F(D3D11GraphicsDeviceTest, TextureOperationsReachTheStore)
{
    CreateTextureIdMap();
    D3D11GraphicsDevice* device = Create();
    ASSERT_NE(device, nullptr);
    // Two mip levels at four bytes a pixel: 2 x 2 pixels take 16 bytes and 1 x 1 takes 4, which
    // makes 20. Values not listed are zero.
    const uint8_t pixels[16 + 4] = {1, 2, 3, 4};
    TextureUploadParameters parameters = {};
    parameters.format = 4;
    parameters.width = 2;
    parameters.height = 2;
    parameters.mipCount = 2;
    parameters.dataSize = sizeof pixels;
    device->UploadTexture2D(12, parameters, pixels);
    const auto* record = static_cast<const D3D11TextureRecord*>(device->GetNativeTexture(12));
    ASSERT_NE(record, nullptr);
    // Both pointers are copied out while the record exists, since DeleteTexture drops it.
    // Afterwards they serve only as keys for the fake runtime's reference counts.
    ID3D11Resource* texture = record->resource;
    ID3D11ShaderResourceView* view = record->shaderView;
    EXPECT_EQ(FakeD3D11RefCount(texture), 1);
    // Binding the texture first makes the deletion the harder case: the counts must still fall to
    // zero, so the store may keep no reference for the bound slot.
    EXPECT_TRUE(device->GetTextureStore().SetTexture(2, 0, 0, 12));
    device->DeleteTexture(12);
    EXPECT_EQ(device->GetNativeTexture(12), nullptr);
    EXPECT_EQ(FakeD3D11RefCount(texture), 0);
    EXPECT_EQ(FakeD3D11RefCount(view), 0);
    Destroy(device);
    DestroyTextureIdMap();
    EXPECT_EQ(FakeD3D11OverReleases(), 0);
}

TEST_F(D3D11GraphicsDeviceTest, RenderSurfacesAreThisBackEndsRecords)
{
    CreateTextureIdMap();
    D3D11GraphicsDevice* device = Create();
    ASSERT_NE(device, nullptr);
    RenderSurface* depth = nullptr;
    device->MakeDepthSurface(depth, 21, 32, 32, 1, 2, 2, 0);
    ASSERT_NE(depth, nullptr);
    EXPECT_EQ(depth->flags & kRenderSurfaceCreationFailed, 0u);
    // The cast relies on this back end having made the surface; the base type knows nothing of the
    // view.
    EXPECT_NE(static_cast<D3D11DepthSurface*>(depth)->depthStencilView, nullptr);
    EXPECT_NE(device->GetNativeTexture(21), nullptr);
    device->DestroyRenderSurface(depth);
    EXPECT_EQ(device->GetNativeTexture(21), nullptr);

    // A depth surface whose texture cannot be made is marked failed.
    FakeD3D11GetScript().failingCalls.insert("CreateTexture2D");
    // Failure is reported by a flag on a surface that is still handed out, not by null. Callers
    // must test the flag, and must still destroy the surface; the count of surplus releases at the
    // end covers that path too.
    device->MakeDepthSurface(depth, 22, 32, 32, 1, 2, 2, 0);
    ASSERT_NE(depth, nullptr);
    EXPECT_NE(depth->flags & kRenderSurfaceCreationFailed, 0u);
    device->DestroyRenderSurface(depth);
    Destroy(device);
    DestroyTextureIdMap();
    EXPECT_EQ(FakeD3D11OverReleases(), 0);
}

} // namespace
