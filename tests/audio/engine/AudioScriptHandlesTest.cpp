/*
 * Checks that native audio code reaches script methods with the right arguments. Native functions
 * registered as script method bodies append what they receive to global vectors, which the tests
 * clear first and compare later. One test installs a handle by hand and drives it through
 * AudioManager. The other lets the handles be looked up, drops them through the unload callbacks,
 * has the load callbacks find them again, and then calls the clip's methods.
 */
#include "audio/engine/AudioManager.h"
#include "audio/engine/AudioScriptHandles.h"
#include "audio/engine/SoundClip.h"
#include "object/managed/ScriptArrays.h"
#include "object/managed/ScriptManagerImages.h"
#include "object/managed/ScriptObjects.h"

#include "object/ObjectTestSupport.h"
#include "support/ScriptTestRuntime.h"
#include "support/EngineClassFinder.h"

#include <gtest/gtest.h>

#include <cstring>
#include <optional>
#include <string>
#include <vector>

#ifdef GANNET_SCRIPT_RUNTIME_LIBRARY
namespace
{
std::vector<bool> g_Arguments;

// A Boolean arrives by address: arguments[0] points at the value's single byte, which is copied
// out and recorded as true unless it is zero.
ScriptObject* RecordArgument(ScriptObject*, void** arguments, void*, ScriptObject**)
{
    uint8_t value = 0;
    std::memcpy(&value, arguments[0], 1);
    g_Arguments.push_back(value != 0);
    return nullptr;
}

class AudioScriptHandlesTest : public ScriptRuntimeTest
{
protected:
    // The handles are global and hold pointers to a class and methods that one test made, so they
    // are emptied before another test could call through them.
    void TearDown() override { GetAudioScriptHandles() = {}; }
};

TEST_F(AudioScriptHandlesTest, AConfigurationChangeCallsTheScriptHandlerWithItsArgument)
{
    g_Arguments.clear();
    ScriptClass* settings = runtime.Class(runtime.Image("Engine"), "Audio", "Settings");
    ScriptMethod* handler = runtime.Method(settings, "OnConfigurationChanged", {runtime.CoreType("Boolean")},
                                           &RecordArgument, nullptr, kTestMethodStatic);
    ShutdownObjectSystem();
    InitObjectSystem();
    std::optional<AudioManager> manager(std::in_place, MemoryCategory::Default, 0);

    // Not known yet: nothing is called.
    manager->MarkNotificationPending(true);
    manager->NotifyConfigurationChanged();
    EXPECT_TRUE(g_Arguments.empty());

    // Filling the handle directly skips the lookup by name. Of the next three notifications the
    // first passes true, the second false, and the third finds the pending mark used up, so two
    // values are recorded.
    GetAudioScriptHandles().configurationChanged = ScriptMethodRef{handler, false};
    manager->MarkNotificationPending(true);
    manager->NotifyConfigurationChanged();
    manager->MarkNotificationPending(false);
    manager->NotifyConfigurationChanged();
    manager->NotifyConfigurationChanged();   // nothing pending
    EXPECT_EQ(g_Arguments, (std::vector<bool>{true, false}));
    manager.reset();
    ShutdownObjectSystem();
}
ScriptImage* g_Engine = nullptr;
std::vector<std::string> g_Calls;
// An array is a reference, so arguments[0] is the object itself and not the address of a value as
// in RecordPosition. Element i gets 0.25 * i: three elements become 0, 0.25 and 0.5.
ScriptObject* FillFromScript(ScriptObject*, void** arguments, void*, ScriptObject**)
{
    ScriptObject* array = static_cast<ScriptObject*>(arguments[0]);
    for (uint32_t i = 0; i < GetScriptArrayLength(array); ++i)
    {
        const float value = 0.25f * float(i);
        std::memcpy(ScriptArrayElementAddress(array, i, 4), &value, 4);
    }
    g_Calls.push_back("read " + std::to_string(GetScriptArrayLength(array)));
    return nullptr;
}
ScriptObject* RecordPosition(ScriptObject*, void** arguments, void*, ScriptObject**)
{
    int32_t position = 0;
    std::memcpy(&position, arguments[0], 4);
    g_Calls.push_back("position " + std::to_string(position));
    return nullptr;
}

TEST_F(AudioScriptHandlesTest, TheHandlesAreFoundOnFirstUseAndAgainAfterEveryLoad)
{
    g_Calls.clear();
    // The clip's class is a wrapper class: its objects carry the native pointer.
    ScriptClass* objectClass = runtime.EngineObjectClass();
    g_Engine = runtime.Api().GetClassImage(objectClass);
    ScopedEngineClassFinder engineFinder(g_Engine);
    ScriptClass* clipClass = runtime.Class(g_Engine, kEngineScriptNamespace, kAudioClipScriptClass, objectClass);
    ScriptClass* floats = runtime.CoreClass("Single");
    runtime.Method(clipClass, kAudioClipPCMReaderMethod, {runtime.TypeOf(GetScriptArrayClass(floats, 1))},
                   &FillFromScript);
    runtime.Method(clipClass, kAudioClipPCMSetPositionMethod, {runtime.CoreType("Int32")}, &RecordPosition);
    ScriptClass* settings = runtime.Class(g_Engine, kEngineScriptNamespace, kAudioSettingsScriptClass);
    runtime.Method(settings, kAudioConfigurationChangedMethod, {runtime.CoreType("Boolean")}, &RecordArgument,
                   nullptr, kTestMethodStatic);
    ScriptClass* device = runtime.Class(g_Engine, kEngineScriptNamespace, kCaptureDeviceScriptClass);

    // Dropped before an unload, found again after the next load.
    GetScriptBeforeUnloadCallbacks().Invoke();
    EXPECT_FALSE(HasAudioScriptHandles());
    // The handles were just seen to be absent, so this call has to do the lookup. The reference is
    // read before the next unload callback empties the handles again.
    const AudioScriptHandles& first = GetAudioScriptHandles();
    EXPECT_NE(first.pcmReader.method, nullptr);
    EXPECT_NE(first.pcmSetPosition.method, nullptr);
    EXPECT_NE(first.configurationChanged.method, nullptr);
    EXPECT_EQ(first.captureDeviceClass, device);
    GetScriptBeforeUnloadCallbacks().Invoke();
    EXPECT_FALSE(HasAudioScriptHandles());
    // HasAudioScriptHandles is asked before any further Get, so the handles must come from the
    // load callback and not from a lookup on first use.
    GetScriptAfterLoadCallbacks().Invoke();
    ASSERT_TRUE(HasAudioScriptHandles());
    EXPECT_EQ(GetAudioScriptHandles().captureDeviceClass, device);

    // The clip's methods run on the clip's script object with their arguments.
    ShutdownObjectSystem();
    InitObjectSystem();
    std::optional<SoundClip> made(std::in_place, MemoryCategory::Default, 0);
    SoundClip* clip = &*made;
    ScriptObject* array = NewScriptArray(floats, 4, 3);
    // Without a script object there is nothing to run the method on: the result is false and
    // g_Calls gets no entry, which is why a single "read 3" is expected below.
    EXPECT_FALSE(InvokeClipPCMReader(clip, array)) << "no script object";
    clip->SetScriptObject(NewScriptObject(clipClass));
    ASSERT_TRUE(InvokeClipPCMReader(clip, array));
    float out[3] = {};
    ASSERT_TRUE(CopyScriptFloatArray(array, out, 3));
    EXPECT_FALSE(CopyScriptFloatArray(array, out, 4)) << "the array is shorter";
    EXPECT_EQ(out[2], 0.5f);
    InvokeClipPCMSetPosition(clip, 4410);
    g_Arguments.clear();
    InvokeAudioConfigurationChanged(true);
    EXPECT_EQ(g_Calls, (std::vector<std::string>{"read 3", "position 4410"}));
    EXPECT_EQ(g_Arguments, std::vector<bool>{true});
    // The script object is unlinked before the clip is destroyed, and the clip goes before the
    // object system shuts down.
    clip->SetScriptObject(nullptr);
    made.reset();
    ShutdownObjectSystem();
    g_Engine = nullptr;
}
} // namespace
#endif
