// The capture texture's script bindings over the test-pattern capture source:
// creation with a device name, the refusals of the pixel reads, the pixel
// arrays of a captured frame and the device list with registered sources.

#include "RenderingBindingsFixture.h"

#include "app/UserAuthorization.h"
#include "audio/engine/AudioScriptHandles.h"
#include "audio/module/AudioBindingTables.h"
#include "audio/video/CaptureTexture.h"
#include "audio/video/StreamedTextureRegistry.h"
#include "bindings/AudioBindings.h"
#include "bindings/CaptureTextureBindings.h"
#include "images/TextureFormat.h"
#include "object/managed/ScriptManagerImages.h"
#include "platform/capture/CaptureSource.h"
#include "support/EngineClassFinder.h"

#include <optional>
#include <functional>
#include <memory>
#include <utility>

namespace
{
// The one capability on offer is 32 by 16, which is the size of the frames in the pixel tests.
const CaptureCapability kSmall[] = {{32, 32, 1, 16, 16, 1, 333333, 1000000, 1}};
const int32_t kConnectors[] = {2};
// The number of devices is passed apart from this array, so a test can offer none by passing 0.
const SyntheticCaptureSource::Device kCameras[] = {{"Test camera", kSmall, 1, 0, kConnectors, 1},
                                                   {"Second camera", kSmall, 1, 0, kConnectors, 1}};

ScriptImage* g_Engine = nullptr;
// Kept at file scope because the factory is handed over as a plain function pointer and cannot
// reach the fixture.
int g_SourceCalls = 0;
CaptureTexture* MakeFromSource()
{
    ++g_SourceCalls;
    return static_cast<CaptureTexture*>(
        CreateObjectOfType(CaptureTexture::GetClassTypeInfo(), 0, MemoryCategory::Default, 0));
}

// Puts a synthetic device source behind the capture textures and keeps each wrapper it creates, so
// that TearDown can destroy the native textures while that source still exists.
class CaptureTextureBindingsTest : public RenderingBindingsTest
{
protected:
    std::optional<ScopedEngineClassFinder> engineFinder;
    void SetUp() override
    {
        RenderingBindingsTest::SetUp();
        // An earlier test may have registered the classes already. When they are added here, the
        // id tables have to be rebuilt afterwards so that look-ups by class id find them.
        if (FindTypeById(kCaptureTextureClassId) == nullptr)
        {
            RegisterStreamedTextureClass();
            RegisterCaptureTextureClass();
            GetTypeRegistry()->BuildIdTables();
        }
        source = std::make_unique<SyntheticCaptureSource>(kCameras, 2);
        // Only a plain pointer is handed over. The fixture keeps ownership, so the pointer must be
        // cleared before the source is freed.
        SetCaptureSource(source.get());
        g_Engine = engine;
        engineFinder.emplace(g_Engine);
        g_SourceCalls = 0;
        // The user allowed the webcam (nothing is granted at start).
        GetUserAuthorization().granted = kUserAuthorizationWebcam;
    }
    // The order matters: textures are destroyed first, then the registered sources are dropped,
    // and the device source is unset before it is freed.
    void TearDown() override
    {
        for (ScriptObject* wrapper : wrappers)
            if (CaptureTexture* texture = Native<CaptureTexture>(wrapper))
                DestroySceneObject(texture);
        ClearCaptureSources();
        engineFinder.reset();
        g_Engine = nullptr;
        SetCaptureSource(nullptr);
        source.reset();
        // The device list test stores a class of its own runtime in these handles, and the next
        // test must not find it there.
        GetAudioScriptHandles() = {};
        GetUserAuthorization().granted = 0;
        RenderingBindingsTest::TearDown();
    }
    // The default size equals the capability the cameras offer. The wrapper is recorded even if
    // the caller ignores the result, so its texture is still destroyed.
    ScriptObject* Create(const char* name, int32_t width = 32, int32_t height = 16)
    {
        ScriptObject* self = NewWrapper();
        CaptureTextureCreate(self, Text(name), width, height, 30.0f);
        wrappers.push_back(self);
        return self;
    }
    // A capturing texture showing one delivered test-pattern frame.
    ScriptObject* Capturing()
    {
        ScriptObject* self = Create("Second camera");
        Native<CaptureTexture>(self)->Play();
        // Play opens the device, the opened device then delivers one frame, and the update that
        // follows brings it to the texture, so these steps cannot change places. EXPECT is used
        // because ASSERT cannot appear in a function that returns a value.
        EXPECT_TRUE(source->GetLastOpened() != nullptr && source->GetLastOpened()->DeliverPattern());
        UpdateAllStreamedTextures();
        return self;
    }
    static std::string TextOf(ScriptObject* string)
    {
        // A null string gets a text of its own, so a missing name cannot pass for an empty one.
        return string ? ScriptStringToStdString(string).c_str() : "<null>";
    }
    std::unique_ptr<SyntheticCaptureSource> source;
    std::vector<ScriptObject*> wrappers;
};

TEST_F(CaptureTextureBindingsTest, CreationNamesTheDeviceAndBindsTheScriptObject)
{
    ScriptObject* self = Create("", 64, 48);
    CaptureTexture* texture = Native<CaptureTexture>(self);
    ASSERT_NE(texture, nullptr);
    EXPECT_EQ(texture->GetScriptObject(), self);
    EXPECT_EQ(texture->GetMemoryCategory(), MemoryCategory(50));
    EXPECT_NE(texture->GetInstanceId(), InstanceId());
    // The empty name was resolved to the first system device.
    EXPECT_EQ(TextOf(CaptureTextureGetDeviceName(self)), "Test camera");
    EXPECT_EQ(CaptureTextureGetRequestedHeight(self), 48);
    EXPECT_EQ(texture->GetRequestedWidth(), 64);
    CaptureTextureSetRequestedFrameRate(self, 12.5f);
    EXPECT_EQ(texture->GetRequestedFrameRate(), 12.5f);
    CaptureTextureSetDeviceName(self, Text("Second camera"));
    EXPECT_EQ(TextOf(CaptureTextureGetDeviceName(self)), "Second camera");
    // Creating a texture does not start it: it is neither playing nor holding a frame until Play
    // is called.
    EXPECT_EQ(CaptureTextureIsPlaying(self), 0);
    EXPECT_EQ(CaptureTextureHasFrame(self), 0);

    // A registered source's name (exact letter case) goes to its factory.
    AddCaptureSource("Screen", true, &MakeFromSource);
    Create("screen");
    EXPECT_EQ(g_SourceCalls, 0);
    ScriptObject* screen = Create("Screen");
    EXPECT_EQ(g_SourceCalls, 1);
    EXPECT_EQ(TextOf(CaptureTextureGetDeviceName(screen)), "Screen");

    // Without system devices the empty name becomes the default name.
    source = std::make_unique<SyntheticCaptureSource>(kCameras, 0);
    // A new source object has to be installed again, because the capture code is given a plain
    // pointer and the previous source ended with the assignment.
    SetCaptureSource(source.get());
    const std::string fallback = TextOf(CaptureTextureGetDeviceName(Create("")));
    EXPECT_EQ(fallback, kDefaultCaptureDeviceName);
    EXPECT_EQ(fallback.size(), 20u);
}

TEST_F(CaptureTextureBindingsTest, InstanceBindingsRaiseTheNullReferenceForANullOrUnboundReceiver)
{
    ScriptObject* unbound = NewWrapper();
    Color color;
    // Each entry pairs a label for the failure message with a call. std::function lets lambdas
    // with and without captures share one element type.
    const std::vector<std::pair<const char*, std::function<void(ScriptObject*)>>> calls = {
        {"device name", [](ScriptObject* s) { CaptureTextureGetDeviceName(s); }},
        {"set device name", [this](ScriptObject* s) { CaptureTextureSetDeviceName(s, Text("x")); }},
        {"set frame rate", [](ScriptObject* s) { CaptureTextureSetRequestedFrameRate(s, 1.0f); }},
        {"requested height", [](ScriptObject* s) { CaptureTextureGetRequestedHeight(s); }},
        {"is playing", [](ScriptObject* s) { CaptureTextureIsPlaying(s); }},
        {"has frame", [](ScriptObject* s) { CaptureTextureHasFrame(s); }},
        {"get pixel", [&](ScriptObject* s) { CaptureTextureGetPixel(s, 0, 0, &color); }},
        {"get pixels", [](ScriptObject* s) { CaptureTextureGetPixels(s, 0, 0, 1, 1); }},
        {"get pixels 32", [](ScriptObject* s) { CaptureTextureGetPixels32(s, nullptr); }},
    };
    // Nine bindings with two receivers each make 18 calls: one receiver is null, the other is a
    // wrapper to which no texture was ever bound.
    for (const auto& [what, call] : calls)
        for (ScriptObject* receiver : {static_cast<ScriptObject*>(nullptr), unbound})
            EXPECT_EQ(Raised([&] { call(receiver); }), "NullReferenceException: ") << what;
}

TEST_F(CaptureTextureBindingsTest, PixelReadsRefuseWithoutACaptureAndCheckTheirSizes)
{
    ScriptObject* self = Create("Test camera");
    // Starts after the texture is created, so only what the reads themselves log is counted.
    LogCapture log;
    // Zero width: an empty array and nothing read; an overflow: null, silent.
    ScriptObject* none = CaptureTextureGetPixels(self, 0, 0, 0, 5);
    ASSERT_NE(none, nullptr);
    EXPECT_EQ(GetScriptArrayLength(none), 0u);
    // 65536 * 65536 is 2 to the power of 32, which wraps to 0 in 32 bits. A check on the product
    // alone would take this for an empty read and return an empty array.
    EXPECT_EQ(CaptureTextureGetPixels(self, 0, 0, 65536, 65536), nullptr);
    EXPECT_TRUE(LogCapture::Records().empty());

    // Starts as ones, so an alpha of 0 shows that the refused read cleared the colour.
    Color color(1, 1, 1, 1);
    CaptureTextureGetPixel(self, 0, 0, &color);
    EXPECT_EQ(color.a, 0.0f);
    ScriptObject* block = CaptureTextureGetPixels(self, 0, 0, 2, 2);
    ASSERT_EQ(GetScriptArrayLength(block), 4u);
    EXPECT_EQ(Elements<Color>(block)[0].a, 0.0f) << "left zeroed";
    // One line from the single pixel and one from the 2 by 2 block. The zero-width and overflowing
    // reads before them added none.
    ASSERT_EQ(LogCapture::Records().size(), 2u);
    EXPECT_EQ(LogCapture::Records()[0].line, kCaptureNotCapturingLine);
    EXPECT_EQ(LogCapture::Records()[0].mode, 1u);

    // The texture is 16 x 16 until it captures: 256 colour32 elements.
    LogCapture::Records().clear();
    ScriptObject* wrong = Values(CoreScriptClasses().Color32Class, std::vector<PackedColor>(10));
    EXPECT_EQ(CaptureTextureGetPixels32(self, wrong), nullptr);
    ASSERT_EQ(LogCapture::Records().size(), 1u);
    EXPECT_EQ(LogCapture::Records()[0].line, kCapturePixelsLengthLine);
    EXPECT_NE(LogCapture::Records()[0].message.find("10"), std::string::npos);
    // Given no array, the binding makes one. Its length is 16 * 16 = 256 and not the requested 32
    // * 16 = 512, because the size only changes once frames arrive.
    ScriptObject* made = CaptureTextureGetPixels32(self, nullptr);
    EXPECT_EQ(GetScriptArrayLength(made), 256u);
}

TEST_F(CaptureTextureBindingsTest, ACapturedFrameFillsTheColourArrays)
{
    ScriptObject* self = Capturing();
    EXPECT_EQ(CaptureTextureIsPlaying(self), 1);
    EXPECT_EQ(CaptureTextureHasFrame(self), 1);
    LogCapture log;
    // Pattern pixel (x, y) is B x, G y, R x + y, rows top down; the frame
    // buffer keeps the bottom row first and is copied without a flip.
    ScriptObject* given = Values(CoreScriptClasses().Color32Class, std::vector<PackedColor>(32 * 16));
    ASSERT_EQ(CaptureTextureGetPixels32(self, given), given);
    // Pattern pixel (3, 5) counts rows from the top, so in a bottom-up buffer it lies in row 16 -
    // 1 - 5 = 10, at index 10 * 32 + 3 = 323. Its colour is R 3 + 5 = 8, G 5, B 3.
    const PackedColor p = Elements<PackedColor>(given)[size_t(16 - 1 - 5) * 32 + 3];
    EXPECT_EQ(p.r, 8);
    EXPECT_EQ(p.g, 5);
    EXPECT_EQ(p.b, 3);
    EXPECT_EQ(p.a, 255);
    EXPECT_EQ(Elements<PackedColor>(CaptureTextureGetPixels32(self, nullptr)).size(), 32u * 16u);

    // The block is two pixels wide and one high, starting at pattern pixel (3, 5). Its second
    // element is therefore (4, 5), with red (4 + 5) / 255, about 0.035.
    ScriptObject* block = CaptureTextureGetPixels(self, 3, 16 - 1 - 5, 2, 1);
    ASSERT_EQ(GetScriptArrayLength(block), 2u);
    EXPECT_NEAR(Elements<Color>(block)[1].r, (4 + 5) / 255.0f, 1e-4f);
    Color one;
    CaptureTextureGetPixel(self, 3, 16 - 1 - 5, &one);
    EXPECT_NEAR(one.g, 5 / 255.0f, 1e-4f);
    // While a frame is there, none of the reads logs the line about not capturing.
    EXPECT_TRUE(LogCapture::Records().empty());
    Native<CaptureTexture>(self)->Stop();
    EXPECT_EQ(CaptureTextureIsPlaying(self), 0);
}

TEST_F(CaptureTextureBindingsTest, TheDeviceListTakesItsLayoutFromTheScriptStruct)
{
    // The struct is put together field by field, so that the binding has to take size and offsets
    // from the script class and not from a native layout.
    ScriptClass* device = runtime.Class(engine, kEngineScriptNamespace, kCaptureDeviceScriptClass, nullptr,
                                        kTestClassValueType);
    runtime.Control().AddField(device, kCaptureDeviceNameField, runtime.CoreType("String"), 0);
    runtime.Control().AddField(device, kCaptureDeviceFlagsField, runtime.CoreType("Int32"), 0);
    // The padding a 64-bit runtime gives the struct, spelt out: this runtime packs.
    runtime.Control().AddField(device, "m_Padding", runtime.CoreType("Int32"), 0);
    // Its look-up after a script load is the handles' own test.
    GetAudioScriptHandles().captureDeviceClass = device;

    // This name is also a system device's, and it is listed only once: two devices and three
    // registrations give four entries. The entry keeps the device's flag 1, although the
    // registration passes false.
    AddCaptureSource("Second camera", false, &MakeFromSource);
    AddCaptureSource("Screen", false, &MakeFromSource);
    AddCaptureSource("Stream", true, &MakeFromSource);
    ScriptObject* list = CaptureTextureGetDevices();
    ASSERT_EQ(GetScriptArrayLength(list), 4u);
    const int32_t size = GetScriptClassElementSize(device);
    bool found = true;
    // Field offsets count from the start of a boxed object, header included. Array elements have
    // no header, so its size is taken off.
    const uint32_t nameAt = FindScriptFieldOffset(device, kCaptureDeviceNameField, found) - kScriptObjectHeaderSize;
    const uint32_t flagsAt = FindScriptFieldOffset(device, kCaptureDeviceFlagsField, found) - kScriptObjectHeaderSize;
    ASSERT_TRUE(found);
    // An 8-byte string reference and two 4-byte integers make 16.
    EXPECT_EQ(size, 16) << "the script struct's size, not 8 bytes";
    const std::pair<const char*, uint32_t> expected[] = {
        {"Test camera", 1}, {"Second camera", 1}, {"Screen", 0}, {"Stream", 1}};
    for (uint32_t i = 0; i < 4; ++i)
    {
        auto* element = static_cast<char*>(ScriptArrayElementAddress(list, i, size));
        ScriptObject* name = nullptr;
        // Copied out byte by byte, since the element is raw memory and not a native struct that
        // could be read through a typed pointer.
        std::memcpy(&name, element + nameAt, sizeof name);
        uint32_t flags = 0;
        std::memcpy(&flags, element + flagsAt, sizeof flags);
        EXPECT_EQ(TextOf(name), expected[i].first) << i;
        EXPECT_EQ(flags, expected[i].second) << i;
    }
}

TEST_F(CaptureTextureBindingsTest, TheAudioModuleRegistersTheFamilyWithTheOtherAudioFamilies)
{
    InstallAudioScriptBindings();
    RegisterAudioBindings();
    // The name list ends with a null pointer and the functions run parallel to it, so names[i]
    // must be registered with exactly functions[i].
    for (uint32_t i = 0; kCaptureTextureBindings.names[i] != nullptr; ++i)
        EXPECT_EQ(runtime.Control().FindNativeMethod(kCaptureTextureBindings.names[i]),
                  kCaptureTextureBindings.functions[i])
            << kCaptureTextureBindings.names[i];
}

} // namespace
