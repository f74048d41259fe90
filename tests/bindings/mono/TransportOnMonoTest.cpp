// The transport's frame hook runs the engine assembly's dispatch method, and
// through it a script's handler, once a call while the transport is up; and a
// script drives the transport end to end over loopback.
// Mono starts once per process, so ctest runs each case alone.

#include "MonoScriptWorld.h"

#include "app/FrameHooks.h"
#include "app/transport/TransportFrameHook.h"
#include "app/transport/TransportManager.h"
#include "bindings/TransportBindings.h"
#include "object/managed/ScriptMemberLookup.h"
#include "object/managed/ScriptRuntimeStart.h"
#include "support/MonoDataFolder.h"
#include "support/TempDir.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <string>
#include <vector>

namespace transport_on_mono_test
{
// The order matters: types and bindings are in place before the script assembly loads. The
// destructor body destroys the roots while the base class is still whole, since a derived
// destructor runs before its base's.
class TransportMonoWorld : public MonoScriptWorld
{
public:
    explicit TransportMonoWorld(const std::filesystem::path& data) : MonoScriptWorld(data)
    {
        InitTypes();
        RegisterTransportBindings();
        LoadScripts("PhysicsScriptTests.dll");
    }
    ~TransportMonoWorld() { DestroyRoots(); }
};

// Finds a method without parameters, invokes it with no object, so it has to be static, and
// returns its string. A missing method or an exception fails the test without stopping it; a
// missing method or a null result gives "".
std::string CallCase(ScriptClass* klass, const char* name)
{
    ScriptMethodRef method = FindScriptMethod(klass, name, 0);
    EXPECT_FALSE(method.IsNull()) << name;
    if (method.IsNull())
        return "";
    ScriptObject* exception = nullptr;
    ScriptObject* result = GetScriptRuntimeApi().InvokeMethod(method.method, nullptr, nullptr, &exception);
    EXPECT_EQ(exception, nullptr) << name;
    char* text = result ? GetScriptRuntimeApi().StringToUtf8(result) : nullptr;
    // Copied before the runtime's buffer is freed, so the returned text doesn't point into it.
    std::string copy = text ? text : "";
    GetScriptRuntimeApi().FreeRuntimeMemory(text);
    return copy;
}
} // namespace transport_on_mono_test

using namespace transport_on_mono_test;

TEST(TransportOnMono, TheFrameHookRunsTheEngineAssemblysDispatchOnceACall)
{
    TempDir temp;
    const std::filesystem::path data =
        LoadMonoFromDataFolder(temp.Path(), GANNET_PHYSICS_SCRIPT_TEST_ASSEMBLY, "PhysicsScriptTests.dll");
    ASSERT_FALSE(data.empty());
    {
        // The inner block ends the world's life before the script runtime is shut down below.
        auto world = std::make_unique<TransportMonoWorld>(data);
        ASSERT_TRUE(world->ready);
        ScriptClass* cases = world->ScriptsClass("TransportFrameCases");
        ASSERT_NE(cases, nullptr);
        // The script's handler is in place before the transport starts, so it is there for the
        // first hook call.
        CallCase(cases, "Subscribe");
        InitTransport(nullptr);
        ASSERT_FALSE(GetTransportDispatchMethod().IsNull());
        FrameHook hook = GetFrameHook(kTransportFrameHookSlot);
        ASSERT_NE(hook, nullptr);
        // The hook is called directly, with no frame loop; two calls must give a count of exactly
        // "2".
        hook();
        hook();
        EXPECT_EQ(CallCase(cases, "Frames"), "2");
        ShutdownTransport();
        EXPECT_EQ(GetFrameHook(kTransportFrameHookSlot), nullptr);
    }
    ShutdownScriptRuntime();
    UnloadScriptRuntime();
}

TEST(TransportOnMono, AScriptConnectsTwoHostsAndExchangesMessagesOverLoopback)
{
    TempDir temp;
    const std::filesystem::path data =
        LoadMonoFromDataFolder(temp.Path(), GANNET_PHYSICS_SCRIPT_TEST_ASSEMBLY, "PhysicsScriptTests.dll");
    ASSERT_FALSE(data.empty());
    {
        auto world = std::make_unique<TransportMonoWorld>(data);
        ASSERT_TRUE(world->ready);
        ScriptClass* cases = world->ScriptsClass("TransportLoopbackCases");
        ASSERT_NE(cases, nullptr);
        // Run reports all its steps in one string, so a single comparison covers the exchange and
        // a failure shows how far it came. The reply "olleh" is "hello" reversed.
        EXPECT_EQ(CallCase(cases, "Run"),
                  "ready:True hosts:True connect:1/0 opened:2 sent:True b got:hello on 0 a got:olleh "
                  "peer:127.0.0.1 at its port counted:2 closed:True/2 hosts closed:True ready after:False");
        // No native call here starts or stops the transport; the script's run does both, and the
        // native side must agree that it is down.
        EXPECT_FALSE(IsTransportReady());
    }
    ShutdownScriptRuntime();
    UnloadScriptRuntime();
}
