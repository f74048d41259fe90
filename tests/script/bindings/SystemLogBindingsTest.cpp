/*
 * Calls the system information, debug log and display bindings directly as native functions and
 * checks their results, exceptions and log records. Raised runs a call and gives the text of the
 * exception it raised, empty if there was none, while LogCapture collects the records written
 * during its lifetime. The fixture makes the running thread the main thread, on which the handling
 * of a log context depends, and puts back the process-wide settings that the tests change.
 */
#include "RenderingBindingsFixture.h"

#include "core/sync/ThreadIdentity.h"
#include "gfx/device/GraphicsDevice.h"
#include "gfx/images/TextureFormat.h"
#include "platform/windows/SystemInformation.h"
#include "script/bindings/CursorLogDisplayBindings.h"
#include "script/bindings/SystemInfoBindings.h"

namespace
{

class SystemLogBindingsTest : public RenderingBindingsTest
{
protected:
    void SetUp() override
    {
        RenderingBindingsTest::SetUp();
        // The former id is kept so that TearDown can restore it; the tests may change the main
        // thread id in between.
        savedMainThread = MainThreadId();
        SetMainThreadId(CurrentThreadId());
    }
    void TearDown() override
    {
        // The settings go back before the base fixture is torn down, so no later test sees this
        // one's version sources, device type or threading mode.
        SetSystemInfoVersionSources(nullptr);
        SetSystemInfoDeviceType(kUnsetDeviceType);
        SetGraphicsThreadingMode(0);
        SetMainThreadId(savedMainThread);
        RenderingBindingsTest::TearDown();
    }
    uint32_t savedMainThread = 0;
};

TEST_F(SystemLogBindingsTest, FormatQueriesRaiseOutsideTheirTables)
{
    // 22 and 61 are the last indices the queries accept, so 23 and 62 below test the first ones
    // past the end.
    GetGraphicsCaps().renderTextureFormatSupported[22] = true;
    GetGraphicsCaps().textureFormatSupported[61] = true;
    EXPECT_EQ(SystemInfoSupportsRenderTextureFormat(22), 1);
    EXPECT_EQ(SystemInfoSupportsTextureFormat(61), 1);
    // Format 1 is the lowest valid texture format, as 0 raises below. Its support depends on the
    // capabilities in place, so it is compared with the table.
    EXPECT_EQ(SystemInfoSupportsTextureFormat(1), GetGraphicsCaps().textureFormatSupported[1] ? 1 : 0);
    // rfind with position 0 can only match at the start, so a result of 0 means that the text
    // begins with the exception's name. The message after it is left open.
    for (int32_t bad : {23, -1, INT32_MIN})
        EXPECT_EQ(Raised([&] { SystemInfoSupportsRenderTextureFormat(bad); }).rfind("ArgumentException", 0),
                  0u)
            << bad;
    for (int32_t bad : {0, 62, -1})
        EXPECT_EQ(Raised([&] { SystemInfoSupportsTextureFormat(bad); }).rfind("ArgumentException", 0), 0u)
            << bad;
}

TEST_F(SystemLogBindingsTest, MachineAndDeviceFacts)
{
    // Both sources fail, which forces the fallback text. The table is static because its address
    // stays installed until TearDown, after this body has ended.
    static const OSVersionSources kFailing = {[](OSVersionRecord&) { return false; },
                                              [](uint32_t, uint32_t, uint16_t) { return false; }};
    SetSystemInfoVersionSources(&kFailing);
    const String text = ScriptStringArg(SystemInfoGetOperatingSystem()).AsString();
    EXPECT_EQ(text, String(kUnknownSystemVersionText));
    EXPECT_EQ(text.size(), 23u);

    EXPECT_EQ(SystemInfoGetDeviceType(), kDefaultDeviceType) << "an unset type reads 2";
    SetSystemInfoDeviceType(1);
    EXPECT_EQ(SystemInfoGetDeviceType(), 1);

    // Mode 1 counts as multithreaded and mode 2 does not, so the answer is more than a test for a
    // nonzero mode.
    SetGraphicsThreadingMode(1);
    EXPECT_EQ(SystemInfoGetGraphicsMultiThreaded(), 1);
    SetGraphicsThreadingMode(2);
    EXPECT_EQ(SystemInfoGetGraphicsMultiThreaded(), 0);

    GetGraphicsCaps().rendererName = "Test renderer";
    // Support follows from the number of random write targets: 0 answers 0, and 4 answers 1.
    GetGraphicsCaps().maxRandomWriteTargets = 0;
    EXPECT_EQ(ScriptStringArg(SystemInfoGetGraphicsDeviceName()).AsString(), String("Test renderer"));
    EXPECT_EQ(SystemInfoGetSupportsRandomWrite(), 0);
    GetGraphicsCaps().maxRandomWriteTargets = 4;
    EXPECT_EQ(SystemInfoGetSupportsRandomWrite(), 1);
    EXPECT_GE(SystemInfoGetProcessorCount(), 1);
    EXPECT_EQ(SystemInfoGetSupportsAudio(), 0) << "no audio module here";
}

TEST_F(SystemLogBindingsTest, LogTypesMapToTheirClassesWithTheScriptBit)
{
    // Each mode is the script bit 0x4000 plus one bit for the type, for example 0x4100 = 0x4000 |
    // 0x100 for type 0. The values 7 and -1 get the same mode as type 1.
    const struct
    {
        int32_t type;
        uint32_t mode;
    } cases[] = {{0, 0x4100},  {1, 0x204000}, {2, 0x4200},   {3, 0x4400},
                 {4, 0x24000}, {7, 0x204000}, {-1, 0x204000}};
    for (const auto& c : cases)
    {
        // A new capture for each case, so the count of one covers this call alone.
        LogCapture log;
        DebugLog(c.type, Text("hello"), nullptr);
        ASSERT_EQ(log.Records().size(), 1u) << c.type;
        EXPECT_EQ(log.Records()[0].mode, c.mode) << c.type;
        EXPECT_EQ(log.Records()[0].message, "hello");
    }
}

TEST_F(SystemLogBindingsTest, TheContextIsReadOnTheMainThreadOnly)
{
    Material* material = static_cast<Material*>(
        CreateObjectOfType(Material::GetClassTypeInfo(), 0, MemoryCategory::Default, 0));
    ScriptObject* context = Wrap(material);
    {
        LogCapture log;
        DebugLog(3, Text("main"), context);
        ASSERT_EQ(log.Records().size(), 1u);
        EXPECT_EQ(log.Records()[0].instanceId, material->GetInstanceId());
    }
    {
        // Off the main thread the context is never touched, bound or not, and
        // nothing raises: here the main thread is made another one.
        LogCapture log;
        // This wrapper has no native object behind it, so using it as a context raises on the main
        // thread.
        ScriptObject* gone = NewWrapper();
        // Any id other than the running thread's makes the binding believe it is on a worker, with
        // no second thread needed.
        SetMainThreadId(CurrentThreadId() + 1);
        const std::string raised = Raised([&] { DebugLog(3, Text("worker"), gone); });
        // Restored before the checks, because the calls further down must count as main thread
        // calls again.
        SetMainThreadId(CurrentThreadId());
        EXPECT_EQ(raised, "");
        ASSERT_EQ(log.Records().size(), 1u);
        // The message is still logged, only without its context: the id is 0.
        EXPECT_EQ(log.Records()[0].instanceId, 0);
        // On the main thread the same context is the script's error.
        EXPECT_EQ(Raised([&] { DebugLog(3, Text("main"), gone); }), kNullReference);
        EXPECT_EQ(Raised([&] { DebugLogException(runtime.Exception("Exception", "x"), gone); }),
                  kNullReference);
        // The two raising calls added no record, so the one from the worker call is still the only
        // one.
        EXPECT_EQ(log.Records().size(), 1u);
    }
    LogCapture log;
    DebugLogException(runtime.Exception("Exception", "boom"), context);
    ASSERT_EQ(log.Records().size(), 1u);
    EXPECT_EQ(log.Records()[0].instanceId, material->GetInstanceId());
}

TEST_F(SystemLogBindingsTest, TheConsoleAnswersNeutralValuesAndDisplaysNeedTheShell)
{
    DebugSetDeveloperConsoleVisible(1);
    // The setter is accepted without effect: the console still reads as hidden.
    EXPECT_EQ(DebugGetDeveloperConsoleVisible(), 0);
    DebugClearDeveloperConsole();
    EXPECT_NE(DebugGetLogFilePath(), nullptr);

    SetScriptDisplayServices(nullptr);
    // The value -3 marks the outputs, so any write to them would show. Without display services
    // the calls must leave them alone.
    int32_t w = -3, h = -3;
    DisplayGetSystemExtImpl(0, &w, &h);
    EXPECT_EQ(w, -3);
    EXPECT_EQ(DisplayActivateImpl(0, 1, 1, 60), 0);
    EXPECT_EQ(DisplayRelativeMouseAtImpl(1, 1, &w, &h), 0);
    EXPECT_EQ(h, -3);
}

} // namespace
