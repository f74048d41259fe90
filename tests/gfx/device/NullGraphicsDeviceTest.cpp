/*
 * Checks the graphics device that renders nothing, which still has to answer like a device. A
 * fixture builds a fresh device for each test and deletes it afterwards, so bindings left by one
 * test do not reach the next. The tests set state through the device and read it back: some state
 * is kept, such as the sRGB flag and the bound targets, and some is ignored, such as the matrices
 * and the viewport. Read-backs are checked by filling an image with a marker byte first and
 * looking for zeros. The last test covers callback lists shared by the whole process, so it must
 * unregister what it registers.
 */
#include "core/memory/NewTagged.h"
#include "gfx/device/DeviceProgram.h"
#include "gfx/device/DeviceResourcesLost.h"
#include "gfx/device/DeviceDynamicVertexBuffer.h"
#include "gfx/device/GraphicsCaps.h"
#include "gfx/device/NullGraphicsDevice.h"
#include "images/Image.h"
#include "images/TextureFormat.h"

#include <gtest/gtest.h>

#include <cstring>
#include <set>
#include <vector>

namespace {

// GoogleTest constructs a new fixture object per test, so every test starts with a newly created
// device and nothing bound to it.
class NullDeviceTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        device = CreateNullGraphicsDevice();
        // A fatal failure here skips the test body, so the tests can use the pointer without
        // checking it again.
        ASSERT_NE(device, nullptr);
    }
    void TearDown() override
    {
        // The fixture owns the device. TearDown also runs when SetUp has failed, which is why the
        // pointer starts as null and not as garbage.
        DeleteTagged(device, kGraphicsDeviceCategory);
    }

    GraphicsDevice* device = nullptr;
};

TEST_F(NullDeviceTest, ReportsItsCapabilities)
{
    // The limits live in the global caps, not in the device object. SetUp has already created the
    // device, so this reads what holds while it exists.
    const GraphicsCaps& caps = GetGraphicsCaps();
    EXPECT_EQ(device->GetDeviceType(), kDeviceTypeNull);
    EXPECT_EQ(device->GetDeviceRevision(), -1);
    EXPECT_EQ(caps.shaderLevel, 30);
    EXPECT_EQ(caps.maxAnisotropy, 8);
    EXPECT_EQ(caps.maxTextureUnits, 16);
    EXPECT_EQ(caps.maxTextureSize, 4096);
    EXPECT_EQ(caps.maxCubemapSize, 512);
    EXPECT_EQ(caps.maxRenderTextureSize, 4096);
    EXPECT_FALSE(caps.supportsMultisampling);
    EXPECT_EQ(caps.vendorId, 0);
    EXPECT_EQ(caps.deviceId, 0);
    // Only a positive amount is required here; the exact figure is left open.
    EXPECT_GT(caps.videoMemoryMB, 0.0f);
    for (bool supported : caps.textureFormatSupported)
        EXPECT_TRUE(supported);
    // The default colour format, and shadow maps so that shadowed scenes
    // draw their casters as on a real device.
    for (int format = 0; format < kRenderTextureFormatCount; ++format)
        EXPECT_EQ(caps.renderTextureFormatSupported[format], format == 0 || format == 3) << format;
    EXPECT_EQ(caps.nonPowerOfTwoTextures, 1);
    EXPECT_EQ(caps.nonPowerOfTwoRenderTextures, 1);
    // The wording of these texts is not fixed, but each must have some.
    for (const String* text : {&caps.rendererName, &caps.vendorName, &caps.apiVersionText, &caps.apiDescription,
                               &caps.driverVersionText})
        EXPECT_FALSE(text->empty());
}

TEST_F(NullDeviceTest, MatricesReadIdentityWhateverWasSetAndTheViewportIsFixed)
{
    Matrix4x4 scale;
    scale.SetIdentity();
    // Elements 0 and 12 differ from identity, so a device that stored any of the three matrices
    // would fail the loop below. The combined matrix would show it too: 2 x 2 x 2 would put 8 in
    // element 0.
    scale[0] = 2.0f;
    scale[12] = 5.0f;
    device->SetWorldMatrix(scale);
    device->SetViewMatrix(scale);
    device->SetProjectionMatrix(scale);
    Matrix4x4 identity;
    identity.SetIdentity();
    for (const Matrix4x4* matrix : {&device->GetWorldMatrix(), &device->GetViewMatrix(),
                                    &device->GetProjectionMatrix(), &device->GetCombinedMatrix()})
        for (int i = 0; i < 16; ++i)
            EXPECT_EQ((*matrix)[i], identity[i]) << i;
    // The rectangle set here must leave no trace: the query answers with one pixel at the origin.
    device->SetViewport({3, 4, 100, 200});
    RectInt viewport;
    device->GetViewport(viewport);
    EXPECT_EQ(viewport, (RectInt{0, 0, 1, 1}));
}

TEST_F(NullDeviceTest, TheSRGBWriteRequestIsKeptAndAnswered)
{
    // The flag starts off. It is then switched both ways, so an answer that is constant or that
    // sticks after the first request fails.
    EXPECT_FALSE(device->GetSRGBWrite());
    device->SetSRGBWrite(true);
    EXPECT_TRUE(device->GetSRGBWrite());
    device->SetSRGBWrite(false);
    EXPECT_FALSE(device->GetSRGBWrite());
}

TEST_F(NullDeviceTest, BoundTargetsAndTheBackBuffer)
{
    // Both pointers start as null, so the checks below depend on the device filling them in.
    RenderSurface* backColor = nullptr;
    RenderSurface* backDepth = nullptr;
    device->GetBackBufferColorSurface(backColor);
    device->GetBackBufferDepthSurface(backDepth);
    ASSERT_NE(backColor, nullptr);
    EXPECT_EQ(backColor->backBuffer, 1);
    EXPECT_EQ(backColor->kind, kRenderSurfaceColor);
    EXPECT_EQ(backDepth->kind, kRenderSurfaceDepth);
    EXPECT_EQ(backColor->samples, 1);
    EXPECT_EQ(backColor->dimension, 2);

    RenderSurface* out = nullptr;
    // With no target set yet, even slot 3 answers with the back buffer's colour surface, while the
    // count reports one active surface.
    device->GetActiveColorSurface(out, 3);
    EXPECT_EQ(out, backColor);
    EXPECT_EQ(device->GetActiveColorSurfaceCount(), 1);

    // The test owns these zeroed surfaces and uses them just for their addresses: the device has
    // to hand back the very pointers it was given.
    RenderSurface colors[4] = {};
    RenderSurface depth = {};
    RenderTargetSetup four = {};
    for (int i = 0; i < 4; ++i)
        four.colors[i] = &colors[i];
    four.depth = &depth;
    four.colorCount = 4;
    device->SetRenderTargetsDesc(four);
    // The last of the four slots is asked for, so a device that kept just the first target would
    // be caught.
    device->GetActiveColorSurface(out, 3);
    EXPECT_EQ(out, &colors[3]);
    device->GetActiveDepthSurface(out);
    EXPECT_EQ(out, &depth);

    // The copy still carries pointers to colors[2] and colors[3]. With colorCount at 2 the device
    // must go by the count and drop those two slots, not take over every non-null pointer.
    RenderTargetSetup two = four;
    two.depth = nullptr;
    two.colorCount = 2;
    device->SetRenderTargetsDesc(two);
    EXPECT_EQ(device->GetActiveColorSurfaceCount(), 2);
    device->GetActiveColorSurface(out, 1);
    EXPECT_EQ(out, &colors[1]);
    // Slots past the count fall back to the back buffer; they must not keep the surfaces of the
    // earlier four-target setup.
    for (int slot : {2, 3})
    {
        device->GetActiveColorSurface(out, slot);
        EXPECT_EQ(out, backColor) << "slot " << slot << " was cleared";
    }
    // A null depth in the setup reads back as the back buffer's depth surface, not as null and not
    // as the previous depth.
    device->GetActiveDepthSurface(out);
    EXPECT_EQ(out, backDepth);
}

TEST_F(NullDeviceTest, ObjectsWithoutStorage)
{
    // The 1000 buffers stay alive together. Deleting each one inside the loop could let an address
    // be used again, and the count of distinct pointers would then prove nothing.
    std::vector<DeviceBuffer*> buffers;
    std::set<DeviceBuffer*> distinct;
    for (int i = 0; i < 1000; ++i)
    {
        buffers.push_back(device->CreateVertexBuffer());
        distinct.insert(buffers.back());
        EXPECT_EQ(buffers.back()->kind, kDeviceBufferVertex);
        EXPECT_EQ(buffers.back()->size, 0);
        EXPECT_EQ(buffers.back()->capacity, 0);
    }
    EXPECT_EQ(distinct.size(), 1000u);
    // The index buffer joins the same list because DeleteBuffer takes both kinds.
    DeviceBuffer* index = device->CreateIndexBuffer();
    EXPECT_EQ(index->kind, kDeviceBufferIndex);
    buffers.push_back(index);
    for (DeviceBuffer* buffer : buffers)
        device->DeleteBuffer(buffer);
    // Deleting null must be accepted, for buffers here and for programs further down.
    device->DeleteBuffer(nullptr);

    // Each state object is fixed, whatever the description.
    DeviceBlendState* blend = device->CreateBlendState(*reinterpret_cast<const BlendStateDescription*>(&distinct));
    // A second call with a different description must return the same pointer.
    EXPECT_EQ(blend, device->CreateBlendState(*reinterpret_cast<const BlendStateDescription*>(&buffers)));
    // The four kinds of state need four different objects: if two kinds shared one, the set would
    // hold three entries or fewer.
    std::set<const void*> states = {blend, device->CreateDepthState(*reinterpret_cast<const DepthStateDescription*>(&buffers)),
                                    device->CreateStencilState(*reinterpret_cast<const StencilStateDescription*>(&buffers)),
                                    device->CreateRasterState(*reinterpret_cast<const RasterStateDescription*>(&buffers))};
    EXPECT_EQ(states.size(), 4u);
    EXPECT_NE(blend, nullptr);

    // A program object comes back even for a null pointer and a zero. It counts as supported but
    // belongs to no stage, and the slot checked below reads -1, not 0.
    DeviceProgram* program = device->CreateGpuProgram(13, nullptr, 0);
    ASSERT_NE(program, nullptr);
    EXPECT_TRUE(program->IsSupported());
    EXPECT_EQ(program->stage, kProgramStageNone);
    EXPECT_EQ(program->shaderLevel, 1);
    EXPECT_EQ(program->slots[7], -1);
    device->DeleteGpuProgram(program);
    device->DeleteGpuProgram(nullptr);

    EXPECT_TRUE(device->ReadPixels(0, 0, 0, 0, 0));
    // Clearing nothing and clearing all three targets must both simply return; there is no result
    // to compare.
    device->Clear(0, Color(), 1.0f, 0);
    device->Clear(kClearColor | kClearDepth | kClearStencil, Color(), 1.0f, 0);
    // The cast checks the concrete class behind the returned pointer. The test does not delete
    // this buffer.
    auto* dynamic = dynamic_cast<DeviceDynamicVertexBuffer*>(device->GetDynamicVertexBuffer());
    EXPECT_NE(dynamic, nullptr) << "the device-buffer dynamic vertex buffer";
}

TEST_F(NullDeviceTest, ReadBackZeroesTheDestinationRectangleAndNothingElse)
{
    // A destination that still holds other bytes, as a fresh allocation may.
    Image image(6, 4, kTexFormatR8G8B8A8);
    ASSERT_TRUE(image.HasData());
    // With 0xAB in every byte, a zero found later can only have been written by ReadPixels.
    // Filling by row bytes times 4 rows covers any padding as well.
    std::memset(image.GetImageData(), 0xAB, size_t(image.GetRowBytes()) * 4);
    // The view points into the image's own memory, so what the device writes through it shows up
    // in image. Its address travels as an integer and the view must outlive the call.
    ImageRef whole(image.GetWidth(), image.GetHeight(), image.GetRowBytes(), image.GetFormat(), image.GetImageData());
    ASSERT_TRUE(device->ReadPixels(reinterpret_cast<intptr_t>(&whole), 0, 0, 6, 4));
    // A row is 6 pixels of 4 bytes, hence 24 bytes; padding after them is not looked at.
    for (int32_t y = 0; y < 4; ++y)
        for (int32_t x = 0; x < 24; ++x)
            ASSERT_EQ(image.GetRowPtr(y)[x], 0) << x << "," << y;

    // A view of part of the image: only its rectangle is written.
    std::memset(image.GetImageData(), 0xAB, size_t(image.GetRowBytes()) * 4);
    // The view starts at column 2, row 1 and is 3 wide and 2 high, so it covers columns 2 to 4 and
    // rows 1 to 2. The coordinates passed to ReadPixels are relative to the view.
    ImageRef part = image.GetSubImage(2, 1, 3, 2);
    ASSERT_TRUE(device->ReadPixels(reinterpret_cast<intptr_t>(&part), 0, 0, 3, 2));
    for (int32_t y = 0; y < 4; ++y)
        for (int32_t x = 0; x < 6; ++x)
        {
            const bool inside = x >= 2 && x < 5 && y >= 1 && y < 3;
            for (int32_t c = 0; c < 4; ++c)
                ASSERT_EQ(image.GetRowPtr(y)[x * 4 + c], inside ? 0 : 0xAB) << x << "," << y;
        }
    // A size larger than the view is cut to it; no view at all is a no-op.
    ASSERT_TRUE(device->ReadPixels(reinterpret_cast<intptr_t>(&part), 0, 0, 100, 100));
    // Row 3 follows the view's last row. A row of 100 pixels is 400 bytes, and written uncut from
    // row 2 it would run over this byte.
    EXPECT_EQ(image.GetRowPtr(3)[0], 0xAB);
    EXPECT_TRUE(device->ReadPixels(0, 0, 0, 0, 0));
}

TEST_F(NullDeviceTest, TheCaptureIntoACornerZeroesItsClippedRectangleThere)
{
    Image image(6, 4, kTexFormatR8G8B8A8);
    ASSERT_TRUE(image.HasData());
    ImageRef whole(image.GetWidth(), image.GetHeight(), image.GetRowBytes(), image.GetFormat(), image.GetImageData());
    const struct
    {
        // The second line is the expected result as a half-open rectangle: left and bottom are
        // included, right and top are not. For the corner (-1, -2) and a 3 by 3 capture, -1 + 3 =
        // 2 and -2 + 3 = 1 give right and top, while left and bottom are cut to 0.
        intptr_t width, height, destinationX, destinationY;
        int32_t left, bottom, right, top;
    } cases[] = {
        {3, 2, 2, 1, 2, 1, 5, 3},      // inside
        {10, 10, 4, 2, 4, 2, 6, 4},    // cut at the image's edges
        {3, 3, -1, -2, 0, 0, 2, 1},    // a corner below the image
        {2, 2, 7, 0, 0, 0, 0, 0},      // wholly outside: nothing
    };
    for (const auto& c : cases)
    {
        // Refilled for each case, or zeros from the previous one would be taken for this one's.
        std::memset(image.GetImageData(), 0xAB, size_t(image.GetRowBytes()) * 4);
        // The call reports success even when the rectangle misses the image completely.
        ASSERT_TRUE(device->CaptureScreen(reinterpret_cast<intptr_t>(&whole), 0, 0, c.width, c.height,
                                          c.destinationX, c.destinationY));
        for (int32_t y = 0; y < 4; ++y)
            for (int32_t x = 0; x < 6; ++x)
            {
                // For the case wholly outside, left equals right, so no pixel counts as inside and
                // the whole image must still hold 0xAB.
                const bool inside = x >= c.left && x < c.right && y >= c.bottom && y < c.top;
                for (int32_t k = 0; k < 4; ++k)
                    ASSERT_EQ(image.GetRowPtr(y)[x * 4 + k], inside ? 0 : 0xAB)
                        << x << "," << y << " for the corner " << c.destinationX << "," << c.destinationY;
            }
    }
    // Without an image nothing is captured.
    EXPECT_FALSE(device->CaptureScreen(0, 0, 0, 4, 4, 0, 0));
}

TEST_F(NullDeviceTest, DefaultStreamsKeepTheirSizeAndFeaturesAreOff)
{
    // Five vertices are asked for, but 64 bytes at a stride of 8 make room for eight.
    const VertexBufferStream first = device->GetDefaultStream(1, 5);
    ASSERT_NE(first.buffer, nullptr);
    EXPECT_EQ(first.stride, 8);
    EXPECT_EQ(first.buffer->size, 64);
    EXPECT_EQ(first.buffer->usage, 1);
    // Large enough: the same buffer, not filled again.
    EXPECT_EQ(device->GetDefaultStream(1, 8).buffer, first.buffer);
    EXPECT_EQ(first.buffer->size, 64);
    // Nine vertices need 72 bytes, which no longer fit in 64, so the size goes up to 128, enough
    // for sixteen.
    EXPECT_EQ(device->GetDefaultStream(1, 9).buffer->size, 128);
    EXPECT_NE(device->GetDefaultStream(0, 1).buffer, first.buffer);
    for (int32_t feature : {0, 4, 5})
        EXPECT_FALSE(device->QueryFeature(feature)) << feature;
    // The buffers are released while the device still exists; TearDown deletes it right after.
    device->ReleaseDefaultBuffers();
}

} // namespace

namespace
{
TEST_F(NullDeviceTest, TheGuiClipMatrixStartsAsIdentityAndIsOverwrittenDirectly)
{
    const Matrix4x4 identity{{1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1}};
    // The comparison is by bytes, so a negative zero in place of a zero would fail it.
    EXPECT_EQ(std::memcmp(&device->GetGuiClipMatrix(), &identity, sizeof identity), 0);
    Matrix4x4 clip = identity;
    clip.m_Data[0] = 0.5f;
    clip.m_Data[12] = -3.0f;
    device->SetGuiClipMatrix(clip);
    // Read from the built-in values and not through the getter, to show that the setter writes
    // straight into that block.
    EXPECT_EQ(std::memcmp(&device->GetBuiltinValues().guiClipMatrix, &clip, sizeof clip), 0);
    // The other built-in matrices are untouched.
    EXPECT_NE(std::memcmp(&device->GetBuiltinValues().matrices[0], &clip, sizeof clip), 0);
}

TEST_F(NullDeviceTest, TheGraphicsLayerListsCallTheirListenersWithoutArguments)
{
    // The listeners have no captures, so the counters must be static. They are reset below because
    // statics keep their values if the test is repeated in one process.
    static int recreated = 0, stale = 0;
    recreated = stale = 0;
    GraphicsLayerCallbackLists& lists = GetGraphicsLayerCallbackLists();
    // The plus sign turns the lambda into a plain function pointer, which is kept so that the same
    // pointer can be used to unregister.
    auto onRecreated = +[] { ++recreated; };
    auto onStale = +[] { ++stale; };
    lists.texturesRecreated.Register(onRecreated, nullptr);
    lists.textMeshesStale.Register(onStale, nullptr);
    // Each list is invoked by itself, and the other counter is checked to show that the lists do
    // not share listeners.
    lists.texturesRecreated.Invoke();
    EXPECT_EQ(recreated, 1);
    EXPECT_EQ(stale, 0);
    lists.textMeshesStale.Invoke();
    EXPECT_EQ(stale, 1);
    // The lists outlive this test, so a listener left behind would still be called by later ones.
    lists.texturesRecreated.Unregister(onRecreated);
    lists.textMeshesStale.Unregister(onStale);
    EXPECT_EQ(lists.texturesRecreated.GetCount(), 0u);
    EXPECT_NE(&GetDeviceResourcesLostCallbacks(), &lists.texturesRecreated);
}
} // namespace
