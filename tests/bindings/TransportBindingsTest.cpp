/*
 * Exercises the transport bindings from wrapped configuration records up to hosts and messages.
 * Options, profiles and layouts are native records held by script objects; a layout is built from
 * a profile, and a host is opened from a layout once the manager has been initialised. Tests call
 * a binding directly when only its result matters, and through Native inside Raised when an
 * exception is expected. The manager and its frame hook are shared, so TearDown shuts the
 * transport down after each test.
 */
#include "app/FrameHooks.h"
#include "app/ModuleCallbacks.h"
#include "app/transport/TransportFrameHook.h"
#include "app/transport/TransportManager.h"
#include "app/transport/TransportPacket.h"
#include "bindings/TransportBindings.h"
#include "object/managed/ScriptArrays.h"
#include "object/managed/ScriptHandles.h"
#include "object/managed/ScriptNativeMethods.h"
#include "object/managed/ScriptObjects.h"
#include "support/LogCapture.h"

#include "ScriptBindingsOver.h"

#include <cstring>

namespace
{
// A binding called the way managed code calls it: through its registered
// entry, so that its raises reach the caller as managed exceptions.
template <auto Function, class... Args> auto Native(Args... args)
{
    // The arguments are deduced first and then converted to the parameter types of Function. A
    // plain 0 therefore works for a number, but a null object has to be written as nullptr.
    return ScriptTestRuntime::AsFunction<decltype(Function)>(ScriptNativeMethod<Function>())(args...);
}

class TransportBindingsTest : public ScriptRuntimeTest
{
protected:
    // Runs even after a test that shut the transport down itself or did not start it.
    void TearDown() override { ShutdownTransport(); }

    ScriptObject* Object() { return NewScriptObject(runtime.EngineObjectClass()); }
    ScriptObject* ByteArray(uint32_t length)
    {
        return NewScriptArray(runtime.CoreClass("Byte"), 1, length);
    }
    // The message of what the call raised, empty when it raised nothing.
    template <class Call> std::string Raised(Call call)
    {
        ScriptObject* exception = runtime.CallAsManaged(call);
        // The added mark keeps an exception with an empty message apart from no exception at all,
        // which gives an empty string.
        return exception ? runtime.Message(exception) + "!" : std::string();
    }
    ScriptObject* Profile()
    {
        ScriptObject* profile = Object();
        // Puts the native record behind the object. The test that asks for a profile ends it with
        // TransportDestroyProfile.
        TransportMakeProfile(profile);
        return profile;
    }
    ScriptObject* Layout(ScriptObject* profile, int32_t count)
    {
        ScriptObject* layout = Object();
        TransportMakeLayout(layout, profile, count);
        return layout;
    }
};

TEST_F(TransportBindingsTest, ManagerEntriesRaiseUntilTheTransportIsInitialised)
{
    EXPECT_NE(Raised([] { Native<&TransportCloseHost>(0); }), "");
    EXPECT_NE(Raised([] { Native<&TransportOpenHost>(nullptr, 0, 0, 0); }), "");
    ScriptObject* options = Object();
    TransportMakeOptions(options);
    TransportSetThreadingMode(options, 258); // the low byte: 2
    // The size is kept in 16 bits: 70000 - 65536 = 4464.
    TransportSetPacketBufferSize(options, 70000);
    EXPECT_EQ(static_cast<TransportOptions*>(GetScriptWrapperTarget(options))->packetBufferSize, 4464);
    EXPECT_EQ(Raised([&] { Native<&TransportInitialise>(options); }), "");
    EXPECT_EQ(GetTransportManager().Options().threadingMode, 2);
    // Initialising installs the frame hook and shutting down clears the slot again, as the last
    // check shows.
    EXPECT_EQ(GetFrameHook(kTransportFrameHookSlot), &TransportFrameHook);
    // Without the managed dispatch method the hook runs nothing.
    EXPECT_TRUE(GetTransportDispatchMethod().IsNull());
    TransportFrameHook();
    // Destroying the record also clears the wrapper's target, so the object is left without a
    // dangling pointer.
    TransportDestroyPlainRecord(options);
    EXPECT_EQ(GetScriptWrapperTarget(options), nullptr);
    EXPECT_EQ(Raised([] { Native<&TransportShutdown>(); }), "");
    EXPECT_EQ(GetFrameHook(kTransportFrameHookSlot), nullptr);
}

TEST_F(TransportBindingsTest, ConfigurationEntriesRaiseWithoutTheirRecordAndKeepTheLowBits)
{
    // An object without a record behind it is refused just like a null object, as the pairs of
    // calls below show.
    ScriptObject* empty = Object();
    EXPECT_NE(Raised([&] { Native<&TransportAddChannel>(empty, 0); }), "");
    EXPECT_NE(Raised([] { Native<&TransportAddChannel>(nullptr, 0); }), "");
    EXPECT_NE(Raised([&] { Native<&TransportSetThreadingMode>(empty, 1); }), "");
    EXPECT_NE(Raised([&] { Native<&TransportAddSpecialProfile>(empty, nullptr); }), "");

    // Has to be read before the first record is made, because the last check expects the count to
    // return to this value.
    const int64_t blocksBefore = TransportLiveBlocks();
    ScriptObject* profile = Profile();
    EXPECT_NE(Raised([&] { Native<&TransportGetChannel>(profile, 0); }), "") << "a profile without channels";
    for (uint8_t kind = 0; kind < 3; ++kind)
        EXPECT_EQ(TransportAddChannel(profile, kind), kind);
    {
        LogCapture log;
        // An index past the end of a filled list is milder than an empty list: it logs and returns
        // 0 instead of raising.
        EXPECT_EQ(Raised([&] { EXPECT_EQ(Native<&TransportGetChannel>(profile, 5), 0); }), "");
        EXPECT_FALSE(LogCapture::Records().empty());
    }
    // The smallest datagram size is 28: 27 raises, while 28 is accepted and returns 1.
    EXPECT_NE(Raised([&] { Native<&TransportSetDatagramSize>(profile, 27); }), "");
    EXPECT_EQ(Raised([&] { EXPECT_EQ(Native<&TransportSetDatagramSize>(profile, 28), 1); }), "");
    // Only the low 16 bits are kept, so 0x10000 + 512 is stored as 512.
    TransportSetWebSocketReceiveBuffer(profile, 0x10000 + 512);
    EXPECT_EQ(static_cast<ConnectionProfile*>(GetScriptWrapperTarget(profile))->WebSocketReceiveBuffer, 512);

    ScriptObject* layout = Layout(profile, 4);
    EXPECT_NE(Raised([&] { Native<&TransportAddSpecialProfile>(layout, nullptr); }), "");
    // Special profiles are numbered from 1, and adding the same profile twice gives two numbers.
    EXPECT_EQ(TransportAddSpecialProfile(layout, profile), 1);
    EXPECT_EQ(TransportAddSpecialProfile(layout, profile), 2);
    TransportDestroyLayout(layout);
    TransportDestroyProfile(profile);
    EXPECT_EQ(GetScriptWrapperTarget(layout), nullptr);
    EXPECT_EQ(TransportLiveBlocks(), blocksBefore);
}

TEST_F(TransportBindingsTest, IdCounterRisesPastTheHighestValueSeen)
{
    // The counter may have moved before this test, so the checks are relative to its first value.
    // With start = 7, raising to 6 returns 6 and the next id is still 8; raising to 107 returns
    // 108, and the ids go on with 108 and 109.
    const int32_t start = TransportTakeNextId();
    EXPECT_EQ(TransportRaiseIdCounter(start - 1), start - 1);
    EXPECT_EQ(TransportTakeNextId(), start + 1);
    EXPECT_EQ(TransportRaiseIdCounter(start + 100), start + 101);
    EXPECT_EQ(TransportTakeNextId(), start + 101);
    EXPECT_EQ(TransportTakeNextId(), start + 102);
}

TEST_F(TransportBindingsTest, HostsAndMessagesReachTheManagerWithArraySizesChecked)
{
    TransportInitialise(nullptr);
    ScriptObject* profile = Profile();
    ScriptObject* layout = Layout(profile, 4);
    // Called directly on a running manager, a missing layout gives -1, the same answer as a bad
    // reserved value.
    EXPECT_EQ(TransportOpenHost(nullptr, 0, 0, 0), -1);
    EXPECT_EQ(TransportOpenHost(layout, 0, 1, 0), -1) << "a reserved value other than 0";
    EXPECT_NE(Raised([] { Native<&TransportOpenWebSocketHost>(nullptr, 0); }), "");
    const int32_t host = TransportOpenHost(layout, 0, 0, 0);
    ASSERT_EQ(host, 0);

    uint8_t error = 0;
    EXPECT_EQ(TransportConnectWithTestSettings(host, nullptr, 0, 0, &error, nullptr), 0);

    // Sizes from scripts past or below the array send nothing.
    ScriptObject* bytes = ByteArray(4);
    // The array has 4 bytes, so 5 reads past its end. No connection was opened, yet the error is
    // about the size, which shows that the size is looked at first.
    EXPECT_EQ(TransportQueueMessage(host, 1, 0, bytes, 5, &error), 0);
    EXPECT_EQ(error, kTransportMessageTooLarge);
    EXPECT_EQ(TransportQueueMessage(host, 1, 0, bytes, -1, &error), 0);
    EXPECT_EQ(error, kTransportMalformedMessage);
    EXPECT_EQ(GetTransportManager().SentMessageCount(), 0);
    int32_t connection = -1;
    int32_t channel = -1;
    int32_t size = -1;
    // The stated capacity is far larger than the 4-byte array, but no event is waiting, so the
    // poll still reports none.
    EXPECT_EQ(TransportPollHostEvent(host, &connection, &channel, bytes, 1 << 20, &size, &error), int32_t(kEventNone));
    EXPECT_EQ(TransportCloseHost(host), 1);
    TransportDestroyLayout(layout);
    TransportDestroyProfile(profile);
}

TEST_F(TransportBindingsTest, TheModuleRegistersEveryNameOfTheTable)
{
    const std::set<std::string> names = TableNames(kTransportScriptBindings);
    EXPECT_TRUE(names.count("GannetCore.Transport::OpenWebSocketHost"));
    // The runtime may hold other methods already, so the test compares the growth in the count
    // with the number of distinct names in the table.
    const uint32_t before = uint32_t(runtime.Control().NativeMethodCount());
    RegisterTransportBindings();
    EXPECT_EQ(uint32_t(runtime.Control().NativeMethodCount()) - before, uint32_t(names.size()));
}
} // namespace
