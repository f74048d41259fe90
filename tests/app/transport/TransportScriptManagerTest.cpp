/*
 * Checks the life cycle of the one transport manager. Using it before InitTransport or after
 * ShutdownTransport has to end in a script exception, which CallFromScript returns as an object
 * because it reaches the manager through a registered binding. In between, the manager and its
 * module slot have to refer to the same object.
 */
#include "app/ModuleInterfaces.h"
#include "app/transport/TransportManager.h"
#include "object/managed/ScriptNativeMethods.h"
#include "support/ScriptTestRuntime.h"

#include <gtest/gtest.h>

#include <string>

namespace
{
int32_t ReachTransportManager(int32_t)
{
    return GetTransportManager().HostTableSize();
}

class TransportScriptManagerTest : public ScriptRuntimeTest
{
protected:
    // Calls GetTransportManager as a registered binding, the way managed code would.
    ScriptObject* CallFromScript()
    {
        RegisterNativeMethod("Probe::Transport", ScriptNativeMethod<&ReachTransportManager>());
        // The binding just registered is the last one in the table, so this lookup must directly
        // follow the registration.
        const void* function = runtime.Control().NativeMethodFunction(runtime.Control().NativeMethodCount() - 1);
        return runtime.CallAsManaged([function] { ScriptTestRuntime::AsFunction<int32_t (*)(int32_t)>(function)(0); });
    }
};
} // namespace

TEST_F(TransportScriptManagerTest, InitMakesOneManagerAndShutdownRemovesItAndItsModuleSlot)
{
    ASSERT_FALSE(IsTransportReady());
    ScriptObject* exception = CallFromScript();
    ASSERT_NE(exception, nullptr);
    EXPECT_NE(runtime.Message(exception).find("InitTransport"), std::string::npos);

    TransportOptions options;
    options.threadingMode = 2;
    InitTransport(&options);
    TransportManager* first = &GetTransportManager();
    // A repeated init with null keeps the existing manager and its options, so threadingMode stays
    // 2.
    InitTransport(nullptr);
    EXPECT_EQ(&GetTransportManager(), first);
    EXPECT_EQ(first->Options().threadingMode, 2);
    EXPECT_TRUE(IsTransportReady());
    EXPECT_EQ(GetTransportModule(), first);

    ShutdownTransport();
    EXPECT_FALSE(IsTransportReady());
    EXPECT_EQ(GetTransportModule(), nullptr);
    // Shutting down again with no manager left must be harmless.
    ShutdownTransport();
    EXPECT_NE(CallFromScript(), nullptr);
}
