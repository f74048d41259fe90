/*
 * Checks remote calls to script methods, from encoding boxed arguments into a bit stream to
 * running the method on the receiving entity. Native functions act as the bodies of the script
 * methods and append what they get to one global list, which the tests read back. The first tests
 * encode and deliver directly without a network; later ones run managers and plain peers over
 * loopback and compare the bytes that arrive. The fixture's tests need the type system, script
 * runtime and assembly file that SetUp builds in that order. A small test of the block arena comes
 * last.
 */
#include "multiplayer/RemoteCalls.h"

#include "../network/peer/PeerTestSupport.h"
#include "multiplayer/NetworkReplicator.h"

#include "app/ShellServices.h"
#include "core/script/ScriptRuntimeApi.h"
#include "files/FileSystem.h"
#include "multiplayer/NetworkStateStream.h"
#include "object/Entity.h"
#include "object/ManagerTable.h"
#include "object/MessageRegistry.h"
#include "object/managed/ScriptArrays.h"
#include "object/managed/ScriptStrings.h"
#include "object/types/TypeRegistry.h"
#include "registration/RegisterAllTypes.h"
#include "scene/script/ScriptComponent.h"
#include "script/manager/ScriptManager.h"
#include "support/LogCapture.h"
#include "support/ScriptTestRuntime.h"
#include "support/TempDir.h"

#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

namespace script_remote_call_test
{

// What the script methods of the tests saw.
struct ReceivedCall
{
    // Taken from the userData of the method that ran, which is the name of its script class, so a
    // test can tell which receiver was hit.
    std::string method;
    int32_t number = 0;
    float value = 0;
    std::string text;
    Vector3 position;
    std::vector<int32_t> list;
    // Copied byte for byte from the argument; hadInfo tells a filled record from one left zero by
    // a method without that parameter.
    ScriptRemoteCallInfo info{};
    bool hadInfo = false;
};
// Global because the runtime calls plain functions that get no fixture pointer. SetUp clears it,
// and a test with several deliveries has to clear it or count on from the earlier entries.
std::vector<ReceivedCall> g_Received;

// userData: the method's name; parameters (int32, float32, string, 3-vector, int32[], call information).
ScriptObject* ReceiveFull(ScriptObject*, void** arguments, void* userData, ScriptObject**)
{
    ReceivedCall call;
    call.method = static_cast<const char*>(userData);
    // Values and structures arrive as pointers to their bytes and are copied out, while the string
    // and the array arrive as the object pointer itself.
    std::memcpy(&call.number, arguments[0], 4);
    std::memcpy(&call.value, arguments[1], 4);
    call.text = ScriptStringToStdString(static_cast<ScriptObject*>(arguments[2])).c_str();
    std::memcpy(&call.position, arguments[3], sizeof(Vector3));
    auto* array = static_cast<ScriptObject*>(arguments[4]);
    for (uint32_t i = 0; i < GetScriptArrayLength(array); ++i)
        call.list.push_back(*static_cast<int32_t*>(ScriptArrayElementAddress(array, i, 4)));
    // The copy relies on ScriptRemoteCallInfo having the layout of the script structure that SetUp
    // declares: a double, then four int32 fields with the sender first. Changing one side alone
    // would shift what is read here.
    std::memcpy(&call.info, arguments[5], sizeof call.info);
    call.hadInfo = true;
    g_Received.push_back(call);
    return nullptr;
}

// Parameters (int32); raises when the number is negative.
ScriptObject* ReceiveNumber(ScriptObject*, void** arguments, void* userData, ScriptObject** exception)
{
    ReceivedCall call;
    call.method = static_cast<const char*>(userData);
    std::memcpy(&call.number, arguments[0], 4);
    g_Received.push_back(call);
    // The call is recorded before the exception is raised, so a call that fails still shows up as
    // having run.
    if (call.number < 0)
        *exception = GetScriptRuntimeApi().NewExceptionByName(GetScriptRuntimeApi().GetCoreLibraryImage(),
                                                              kCoreScriptNamespace, "InvalidOperationException",
                                                              "refused");
    return nullptr;
}

// Parameters (int32, call information).
ScriptObject* ReceiveNumberWithInfo(ScriptObject*, void** arguments, void* userData, ScriptObject**)
{
    ReceivedCall call;
    call.method = static_cast<const char*>(userData);
    std::memcpy(&call.number, arguments[0], 4);
    std::memcpy(&call.info, arguments[1], sizeof call.info);
    call.hadInfo = true;
    g_Received.push_back(call);
    return nullptr;
}

// Builds the whole environment anew for each test and offers makers for script classes, boxed
// values and argument arrays. gtest still calls TearDown when an ASSERT stops SetUp halfway, so
// TearDown has to cope with pointers that are still null.
class ScriptRemoteCallTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // Shutting down first gives each test a fresh object system, whatever was set up in the
        // process before it.
        ShutdownObjectSystem();
        InitObjectSystem();
        RegisterAllTypes();
        GetTypeRegistry()->BuildIdTables();
        InitManagerSlotTypes();
        GetMessageRegistry().Init(GetTypeRegistry(), SceneObject::GetClassTypeInfo(), messages);
        GetTypeRegistry()->CallInitHooks();
        GetTypeRegistry()->CallPostInitHooks();
        GetMessageRegistry().BuildHandlerBits();

        data = temp.Path() / "game_Data";
        std::filesystem::create_directories(data / kScriptAssemblyFolderName);
        OverrideDataFolderForTesting(String(data.c_str()));
        if (!HasFileSystem())
            CreateFileSystem();
        // A std::string cannot be made from a null pointer, hence the empty text when there is no
        // current directory; TearDown then leaves the directory as it is.
        previousCurrent = GetFileSystemCurrentDirectory() ? GetFileSystemCurrentDirectory() : "";
        GetFileSystem()->SetCurrentDirectory(data.c_str());
        ASSERT_TRUE(runtime.Start());
        ScriptClass* engineObject = runtime.EngineObjectClass();
        engine = runtime.Api().GetClassImage(engineObject);
        // The chain runs from the engine's object class through Behaviour to ScriptBehaviour,
        // which the receiver classes of the tests take as their parent.
        ScriptClass* behaviour = runtime.Class(engine, kEngineScriptNamespace, "Behaviour", engineObject);
        component = runtime.Class(engine, kEngineScriptNamespace, "ScriptBehaviour", behaviour);
        ScriptClass* valueType = runtime.CoreClass("ValueType");
        ScriptType* int32 = runtime.CoreType("Int32");
        ScriptType* single = runtime.CoreType("Single");
        vector3 = Structure(kEngineScriptNamespace, "Vector3", {{"x", single}, {"y", single}, {"z", single}}, valueType);
        player = Structure("GannetCore.Networking", "NetworkPlayer", {{"id", int32}}, valueType);
        // Field order and types matter, because the receivers copy this structure over a
        // ScriptRemoteCallInfo. The last three fields land in its replicaId.
        callInfo = Structure("GannetCore.Networking", "RemoteCallInfo",
                             {{"timestamp", runtime.CoreType("Double")},
                              {"sender", int32},
                              {"prefix", int32},
                              {"number", int32},
                              {"kind", int32}},
                             valueType);
        // The attribute class comes from these declarations, so the lookup of remoteCall has to
        // follow them.
        runtime.DeclareCoreTableEntries(engine);
        remoteCall = runtime.Api().FindClass(engine, kEngineScriptNamespace, "RemoteCall");
        // The unnamed stream is closed at the end of this statement, so the file is complete on
        // disk before ReloadAssemblies runs below.
        std::ofstream(data / kScriptAssemblyFolderName / kEngineAssemblyFileName, std::ios::binary)
            << "GANNET-TEST-IMAGE\n" << runtime.Api().GetImageName(engine);
        scripts = static_cast<ScriptManager*>(
            CreateObjectOfType(ScriptManager::GetClassTypeInfo(), 0, MemoryCategory::Default, 0));
        scripts->AssemblyNames().push_back(String(kEngineAssemblyFileName));
        scripts->AssemblyNames().push_back(String());
        ASSERT_EQ(scripts->ReloadAssemblies(), 0);
        game = runtime.Image("Game");
        g_Received.clear();
    }
    void TearDown() override
    {
        // Newest first: script components and replicators are made after their entity and so are
        // destroyed before it. The script manager follows them, and the type registry's cleanup
        // runs after the test's objects are gone.
        for (auto it = made.rbegin(); it != made.rend(); ++it)
            DestroySceneObject(*it);
        if (scripts)
            DestroySceneObject(scripts);
        GetTypeRegistry()->CallCleanupHooks();
        FreeCoreScriptClasses();
        GetMessageRegistry().Clear();
        ShutdownObjectSystem();
        if (!previousCurrent.empty())
            GetFileSystem()->SetCurrentDirectory(previousCurrent.c_str());
        OverrideDataFolderForTesting(String());
    }
    ScriptClass* Structure(const char* nameSpace, const char* name,
                           std::vector<std::pair<const char*, ScriptType*>> fields, ScriptClass* parent)
    {
        ScriptClass* klass = runtime.Class(engine, nameSpace, name, parent, kScriptTypeValueType, kTestClassValueType);
        for (const auto& [field, type] : fields)
            runtime.Control().AddField(klass, field, type, 0);
        return klass;
    }
    // The object is recorded in made and destroyed by TearDown, so a test must not destroy it
    // itself.
    template <class T> T* Make()
    {
        T* object = static_cast<T*>(CreateObjectOfType(T::GetClassTypeInfo(), 0, MemoryCategory::Default, 0));
        made.push_back(object);
        return object;
    }
    // An entity with one script component per class.
    Entity* Holder(std::vector<ScriptClass*> classes)
    {
        Entity* entity = Make<Entity>();
        entity->SetName("holder");
        // Components are added in the order of the list, and that is the order in which a
        // delivered call tries the scripts.
        for (ScriptClass* klass : classes)
        {
            auto* script = Make<ScriptComponent>();
            entity->AddComponent(script);
            script->SetScriptClass(klass, nullptr);
        }
        return entity;
    }
    ScriptType* ArrayOf(const char* element) const
    {
        return runtime.TypeOf(runtime.Api().GetArrayClass(runtime.CoreClass(element), 1));
    }
    // A script class with the method Hit(int32, float32, string, 3-vector, int32[], call information).
    ScriptClass* FullReceiver(const char* name, bool marked = true)
    {
        // The name serves as the class name and as the method's userData. The pointer is handed
        // over, not the text, so it has to stay valid until the last call; the tests pass string
        // literals.
        ScriptClass* klass = runtime.Class(game, "Game", name, component);
        ScriptMethod* method = runtime.Method(klass, "Hit",
                                              {runtime.CoreType("Int32"), runtime.CoreType("Single"),
                                               runtime.CoreType("String"), runtime.TypeOf(vector3), ArrayOf("Int32"),
                                               runtime.TypeOf(callInfo)},
                                              &ReceiveFull, const_cast<char*>(name));
        // An unmarked method has the same signature but is refused when a call to it is encoded.
        if (marked)
            runtime.Control().AddMethodAttribute(method, remoteCall);
        return klass;
    }
    ScriptClass* NumberReceiver(const char* name)
    {
        ScriptClass* klass = runtime.Class(game, "Game", name, component);
        ScriptMethod* method =
            runtime.Method(klass, "Hit", {runtime.CoreType("Int32")}, &ReceiveNumber, const_cast<char*>(name));
        runtime.Control().AddMethodAttribute(method, remoteCall);
        return klass;
    }
    ScriptClass* NumberAndInfoReceiver(const char* name)
    {
        ScriptClass* klass = runtime.Class(game, "Game", name, component);
        ScriptMethod* method = runtime.Method(klass, "Hit", {runtime.CoreType("Int32"), runtime.TypeOf(callInfo)},
                                              &ReceiveNumberWithInfo, const_cast<char*>(name));
        runtime.Control().AddMethodAttribute(method, remoteCall);
        return klass;
    }
    ScriptObject* Boxed(const char* coreClass, const void* value, uint32_t size) const
    {
        // A boxed value's bytes start right behind the object header. The size must be that of the
        // core class's value, as nothing here checks it.
        ScriptObject* box = runtime.Api().NewObject(nullptr, runtime.CoreClass(coreClass));
        std::memcpy(reinterpret_cast<uint8_t*>(box) + kScriptObjectHeaderSize, value, size);
        return box;
    }
    ScriptObject* BoxedInt(int32_t value) const { return Boxed("Int32", &value, 4); }
    ScriptObject* BoxedFloat(float value) const { return Boxed("Single", &value, 4); }
    ScriptObject* BoxedVector(Vector3 value) const
    {
        // The structure belongs to the engine image, so Boxed, which looks its class up in the
        // core library by name, cannot make it.
        ScriptObject* box = runtime.Api().NewObject(nullptr, vector3);
        std::memcpy(reinterpret_cast<uint8_t*>(box) + kScriptObjectHeaderSize, &value, sizeof value);
        return box;
    }
    ScriptObject* IntArray(std::vector<int32_t> values) const
    {
        ScriptObject* array = NewScriptArray(runtime.CoreClass("Int32"), 4, uint32_t(values.size()));
        for (size_t i = 0; i < values.size(); ++i)
            *static_cast<int32_t*>(ScriptArrayElementAddress(array, uint32_t(i), 4)) = values[i];
        return array;
    }
    ScriptObject* Arguments(std::vector<ScriptObject*> values) const
    {
        // The elements are 8-byte object references and are stored through
        // SetScriptArrayElementRef instead of a plain copy. A null entry is possible, and the
        // refusal test uses one.
        ScriptObject* array = NewScriptArray(runtime.CoreClass("Object"), 8, uint32_t(values.size()));
        for (size_t i = 0; i < values.size(); ++i)
            SetScriptArrayElementRef(array, uint32_t(i), values[i]);
        return array;
    }
    // Five values for the six parameters of Hit: the call information is filled in on the
    // receiving side, not passed by the caller.
    ScriptObject* FullArguments(const std::string& text = "hello") const
    {
        return Arguments({BoxedInt(42), BoxedFloat(2.5f), NewScriptString(text.c_str()),
                          BoxedVector(Vector3(1, 2, 3)), IntArray({7, 8, 9})});
    }
    // The part may occur anywhere in an error line, so a test depends on a few words of the
    // message and not on its full text.
    static bool HasError(const LogCapture& log, const char* part)
    {
        for (const auto& record : log.Records())
            if (record.mode == 1 && record.message.find(part) != std::string::npos)
                return true;
        return false;
    }

    MessageDescriptorList messages;
    TempDir temp;
    std::filesystem::path data;
    std::string previousCurrent;
    // Members are destroyed in reverse order, so the runtime goes before the temporary folder. The
    // image and class pointers below come from it and are not deleted here.
    ScriptTestRuntime runtime{GANNET_SCRIPT_RUNTIME_LIBRARY};
    ScriptManager* scripts = nullptr;
    ScriptImage* engine = nullptr;
    ScriptImage* game = nullptr;
    ScriptClass* component = nullptr;
    ScriptClass* vector3 = nullptr;
    ScriptClass* player = nullptr;
    ScriptClass* callInfo = nullptr;
    ScriptClass* remoteCall = nullptr;
    std::vector<SceneObject*> made;
};

TEST_F(ScriptRemoteCallTest, ArgumentsTravelToTheMethodWithTheCallInformation)
{
    ASSERT_NE(remoteCall, nullptr);
    // The replicator's class start-up marks its class and installs the hooks.
    EXPECT_EQ(FindTypeById(kNetworkReplicatorClassId)->markFlag, 1);
    EXPECT_EQ(GetReplicatorScriptSerializer(), &SerializeScriptComponentState);
    Entity* sender = Holder({FullReceiver("Sender")});
    Entity* receiver = Holder({FullReceiver("Receiver")});
    BitStream data;
    // With false the stream writes into data, which then serves unchanged as the received message.
    NetworkStateStream stream(data, false);
    ASSERT_TRUE(EncodeCallForEntity(sender, "Hit", stream, FullArguments()));

    // The plain stream form: int32, float32, string, 3-vector, then the count and raw elements.
    BitStream expected;
    NetworkStateStream plain(expected, false);
    int32_t number = 42;
    float value = 2.5f;
    String text("hello");
    Vector3 position(1, 2, 3);
    int32_t count = 3;
    int32_t list[3] = {7, 8, 9};
    // The encoded call carries no type tags and no argument count, as the comparison with these
    // plain fields shows. Sender and receiver both rely on the method's parameter list to know
    // what comes next.
    plain.TransferInt32(number);
    plain.TransferFloat(value, 0);
    plain.TransferString(text);
    plain.TransferVector3(position, 0);
    plain.TransferInt32(count);
    plain.TransferBytes(reinterpret_cast<uint8_t*>(list), sizeof list);
    // The lengths are asserted first; with different lengths the memcmp could read past the end of
    // data or overlook surplus bits.
    ASSERT_EQ(data.GetBitsUsed(), expected.GetBitsUsed());
    EXPECT_EQ(std::memcmp(data.GetData(), expected.GetData(), expected.GetBytesUsed()), 0);

    const ReplicaId id = ReplicaId::Scene(5);
    DeliverCallToEntity(receiver, "Hit", data, kUnassignedSystemAddress, 12.5, id);
    ASSERT_EQ(g_Received.size(), 1u);
    const ReceivedCall& call = g_Received[0];
    // Both entities have a method Hit, so the class name shows that the receiver's ran. The single
    // entry also shows that encoding did not run the sender's.
    EXPECT_EQ(call.method, "Receiver");
    EXPECT_EQ(call.number, 42);
    EXPECT_EQ(call.value, 2.5f);
    EXPECT_EQ(call.text, "hello");
    EXPECT_EQ(call.position.y, 2.0f);
    EXPECT_EQ(call.list, (std::vector<int32_t>{7, 8, 9}));
    EXPECT_EQ(call.info.timestamp, 12.5);
    // No network manager knows the sender.
    EXPECT_EQ(call.info.sender, -1);
    EXPECT_EQ(call.info.replicaId, id);
}

TEST_F(ScriptRemoteCallTest, RefusedArgumentsSendNothing)
{
    Entity* sender = Holder({FullReceiver("Sender")});
    struct Case
    {
        const char* what;
        ScriptObject* arguments;
    };
    // In order: two values for five parameters, null for a float32, an int32 box for a float32, an
    // int32 box for the 3-vector, and a float32 array for an int32 array. No conversion is tried,
    // so even the whole number 2 is refused as a float32.
    const Case cases[] = {
        {"too few", Arguments({BoxedInt(1), BoxedFloat(1)})},
        {"null", Arguments({BoxedInt(1), nullptr, NewScriptString("a"), BoxedVector({}), IntArray({})})},
        {"int32 for float32", Arguments({BoxedInt(1), BoxedInt(2), NewScriptString("a"), BoxedVector({}), IntArray({})})},
        {"structure", Arguments({BoxedInt(1), BoxedFloat(1), NewScriptString("a"), BoxedInt(0), IntArray({})})},
        {"element kind",
         Arguments({BoxedInt(1), BoxedFloat(1), NewScriptString("a"), BoxedVector({}),
                    NewScriptArray(runtime.CoreClass("Single"), 4, 2)})},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.what);
        BitStream data;
        NetworkStateStream stream(data, false);
        LogCapture log;
        EXPECT_FALSE(EncodeCallForEntity(sender, "Hit", stream, c.arguments));
        EXPECT_TRUE(HasError(log, "Hit"));
    }

    // Without the attribute the method is not callable; a name no script has is named with the entity.
    LogCapture log;
    BitStream data;
    NetworkStateStream stream(data, false);
    EXPECT_FALSE(EncodeCallForEntity(Holder({FullReceiver("Plain", false)}), "Hit", stream, FullArguments()));
    EXPECT_TRUE(HasError(log, "not marked"));
    // The sender's script has Hit but no method of this name. The quoted name in the error is the
    // one Holder gives its entities.
    EXPECT_FALSE(EncodeCallForEntity(sender, "Missing", stream, FullArguments()));
    EXPECT_TRUE(HasError(log, "\"holder\""));

    // A trailing parameter that is not the call information.
    ScriptClass* odd = runtime.Class(game, "Game", "Odd", component);
    // Two int32 parameters meet one argument below. The one parameter left over may be the call
    // information, which the receiver fills in, but nothing else.
    runtime.Control().AddMethodAttribute(
        runtime.Method(odd, "Hit", {runtime.CoreType("Int32"), runtime.CoreType("Int32")}), remoteCall);
    EXPECT_FALSE(EncodeCallForEntity(Holder({odd}), "Hit", stream, Arguments({BoxedInt(1)})));
    EXPECT_TRUE(HasError(log, "last parameter"));
}

TEST_F(ScriptRemoteCallTest, LongStringsAreCutAtAWholeCharacter)
{
    Entity* sender = Holder({FullReceiver("Sender")});
    Entity* receiver = Holder({FullReceiver("Receiver")});
    // 4094 ASCII bytes then a two-byte character: 4096 bytes, the character would be split at 4095.
    const std::string text = std::string(4094, 'a') + "\xC3\xA9";
    BitStream data;
    NetworkStateStream stream(data, false);
    LogCapture log;
    ASSERT_TRUE(EncodeCallForEntity(sender, "Hit", stream, FullArguments(text)));
    // Arguments are counted from 0, so the string is argument 2. Encoding still succeeds: the line
    // reports the cut, and the shortened text is sent.
    EXPECT_TRUE(HasError(log, "cuts argument 2"));
    DeliverCallToEntity(receiver, "Hit", data, kUnassignedSystemAddress, 0, ReplicaId{});
    ASSERT_EQ(g_Received.size(), 1u);
    // Keeping 4095 bytes would leave a lone 0xC3 at the end, so the cut moves back to 4094.
    EXPECT_EQ(g_Received[0].text, std::string(4094, 'a'));
}

TEST_F(ScriptRemoteCallTest, TheSecondScriptRunsOnlyWhenTheFirstFailed)
{
    Entity* receiver = Holder({NumberReceiver("First"), NumberReceiver("Second")});
    // With 5, First returns normally and the delivery ends there. With -5, First records the call
    // and raises, so the delivery goes on to Second.
    for (int32_t number : {5, -5})
    {
        BitStream data;
        NetworkStateStream stream(data, false);
        ASSERT_TRUE(EncodeCallForEntity(receiver, "Hit", stream, Arguments({BoxedInt(number)})));
        // Cleared in each round so that ran holds the order of this delivery alone.
        g_Received.clear();
        LogCapture log;
        DeliverCallToEntity(receiver, "Hit", data, kUnassignedSystemAddress, 0, ReplicaId{});
        std::vector<std::string> ran;
        for (const ReceivedCall& call : g_Received)
            ran.push_back(call.method);
        EXPECT_EQ(ran, number < 0 ? (std::vector<std::string>{"First", "Second"}) : (std::vector<std::string>{"First"}));
    }
}

TEST_F(ScriptRemoteCallTest, UndecodableCallsRunNothing)
{
    Entity* receiver = Holder({FullReceiver("Receiver")});
    struct Case
    {
        const char* what;
        int32_t count;
    };
    // The array count is the only field after a valid head: negative, or more than the bits left.
    for (const Case& c : {Case{"negative", -1}, Case{"huge", 0x7FFFFFFF}, Case{"one too many", 4}})
    {
        SCOPED_TRACE(c.what);
        BitStream data;
        NetworkStateStream stream(data, false);
        int32_t number = 1;
        float value = 1;
        String text("x");
        Vector3 position;
        // Three elements follow, 3 * 32 = 96 bits, so a count of 4 would need 128 bits and is one
        // more than the stream holds.
        int32_t count = c.count;
        int32_t elements[3] = {1, 2, 3};
        stream.TransferInt32(number);
        stream.TransferFloat(value, 0);
        stream.TransferString(text);
        stream.TransferVector3(position, 0);
        stream.TransferInt32(count);
        stream.TransferBytes(reinterpret_cast<uint8_t*>(elements), sizeof elements);
        LogCapture log;
        // Array allocations are counted around the delivery because the count has to be rejected
        // before an array is made. Otherwise a few bytes of input could ask for 0x7FFFFFFF
        // elements.
        const uint64_t arrays = runtime.Calls(kScriptRuntimeEntry_NewArray);
        DeliverCallToEntity(receiver, "Hit", data, kUnassignedSystemAddress, 0, ReplicaId{});
        EXPECT_TRUE(g_Received.empty());
        EXPECT_EQ(runtime.Calls(kScriptRuntimeEntry_NewArray), arrays);
        EXPECT_TRUE(HasError(log, "could not be decoded"));
    }
}

// Shared by the peers that register RecordForwarded, so its size tells how many copies arrived but
// not at which peer.
std::vector<std::vector<uint8_t>> g_Forwarded;

void RecordForwarded(RemoteCallParameters* parameters)
{
    // The bit count is rounded up to whole bytes: 51 bits give (51 + 7) / 8 = 7. The last byte can
    // therefore hold unused bits.
    g_Forwarded.emplace_back(parameters->input, parameters->input + (parameters->numberOfBitsOfData + 7) / 8);
}

// A server with a replicated entity, and two plain peers as its players 1 and 2.
TEST_F(ScriptRemoteCallTest, CallsFromAPlayerRunOnTheServerAndForwardsReachTheirPlayer)
{
    // A name reported before the manager exists is registered with its peer when it is made.
    SetManager(kNetworkManagerSlot, nullptr);
    RegisterScriptCallName("Hit");
    auto* server = Make<NetworkManager>();
    SetManager(kNetworkManagerSlot, server);
    ASSERT_EQ(server->StartServer(4, 0, false), 0);
    TestPeer first, second;
    g_Forwarded.clear();
    const uint16_t port = server->GetPeer().GetInternalAddress().port;
    for (TestPeer* peer : {&first, &second})
    {
        ASSERT_TRUE(peer->peer.Startup(2, 1, 0));
        peer->peer.RegisterRemoteCall("Hit", &RecordForwarded);
        ASSERT_TRUE(peer->peer.Connect("127.0.0.1", port, nullptr, 0, 12, 100));
    }
    // Incoming calls run inside Receive; the packets it returns are freed unread. The manager's
    // Update is not called here, so the test adds the player records for the two connections by
    // hand further down.
    auto drainServer = [&] {
        while (Packet* packet = server->GetPeer().Receive())
            server->GetPeer().DeallocatePacket(packet);
    };
    // Both ends are awaited: each peer has seen its acceptance, and the server counts both
    // addresses as connected. Checking one end alone could let the test go on before the other is
    // ready.
    ASSERT_TRUE(PumpUntil({&first, &second}, [&] {
        drainServer();
        return first.Count(kIdConnectionAccepted) == 1 && second.Count(kIdConnectionAccepted) == 1 &&
               server->GetPeer().IsConnected(first.Address()) && server->GetPeer().IsConnected(second.Address());
    }));
    const SystemAddress serverAddress = SystemAddress::FromNet(MakeLoopbackAddress(port));
    int32_t id = 1;
    for (TestPeer* peer : {&first, &second})
    {
        PlayerRecord record;
        // The ids follow the list, so first becomes player 1 and second player 2. The server finds
        // a caller's id through the address in its record, which is why the sender is 1 below.
        record.playerId = id++;
        record.slotIndex = server->AllocatePlayerSlot();
        record.address = peer->Address();
        server->GetPlayers().push_back(record);
    }

    Entity* entity = Holder({NumberAndInfoReceiver("Receiver")});
    entity->Activate();
    NetworkReplicator* replicator = Make<NetworkReplicator>();
    entity->AddComponent(replicator);
    replicator->Reset();
    replicator->SetReplicaId(ReplicaId::Scene(4));
    // Calls name their target by replica id, so this lookup has to work before a peer sends one.
    ASSERT_EQ(server->FindReplicator(ReplicaId::Scene(4)), replicator);

    // Player 1 calls the server (targets 0) with one int32.
    BitStream call;
    // The body of a call is the replica id, 16 bits for Scene(4) in its short form, then 3 bits of
    // target mode, then the arguments without any count.
    ReplicaId::Scene(4).Write(call);
    call.WriteBitsValue(0, 3);
    call.Write(int32_t(31));
    ASSERT_TRUE(first.peer.RemoteCall("Hit", call.GetData(), call.GetBitsUsed(), Priority::High,
                                      Reliability::ReliableOrdered, 0, serverAddress, false));
    ASSERT_TRUE(PumpUntil({&first, &second}, [&] {
        drainServer();
        return !g_Received.empty();
    }));
    EXPECT_EQ(g_Received[0].number, 31);
    EXPECT_EQ(g_Received[0].info.sender, 1);
    EXPECT_EQ(g_Received[0].info.replicaId, ReplicaId::Scene(4));
    // The call carried no time stamp.
    EXPECT_EQ(g_Received[0].info.timestamp, kNoTimestampStateTime);

    // Player 1 asks the server to forward a call to player 2: it arrives with the forward bit cleared.
    BitStream forward;
    ReplicaId::Scene(4).Write(forward);
    // Mode 3 is for one player and adds a bit after the mode. When it is set, the id of the player
    // to forward to comes next, here 2, and the arguments follow.
    forward.WriteBitsValue(3, 3);
    forward.Write(true);
    forward.Write(int32_t(2));
    forward.Write(int32_t(99));
    ASSERT_TRUE(first.peer.RemoteCall("Hit", forward.GetData(), forward.GetBitsUsed(), Priority::High,
                                      Reliability::ReliableOrdered, 0, serverAddress, false));
    ASSERT_TRUE(PumpUntil({&first}, [&] {
        drainServer();
        second.Drain(true);
        return !g_Forwarded.empty();
    }));
    BitStream expected;
    ReplicaId::Scene(4).Write(expected);
    expected.WriteBitsValue(3, 3);
    // With the bit cleared there is no player id either, so the server has rebuilt the call: 16 +
    // 3 + 1 + 32 = 52 bits instead of the 84 it received.
    expected.Write(false);
    expected.Write(int32_t(99));
    // The size check keeps the memcmp below within the bytes that were received.
    ASSERT_GE(g_Forwarded[0].size(), expected.GetBytesUsed());
    EXPECT_EQ(std::memcmp(g_Forwarded[0].data(), expected.GetData(), expected.GetBytesUsed()), 0);
    EXPECT_EQ(g_Received.size(), 1u) << "a forwarded call does not run on the server";

    // Player 1's call for every other peer, kept for later players (mode 5): it runs here,
    // goes on to player 2 only, and is kept under player 1's id.
    auto callOf = [&](uint32_t mode, int32_t value) {
        BitStream data;
        ReplicaId::Scene(4).Write(data);
        data.WriteBitsValue(mode, 3);
        data.Write(value);
        // The bytes are copied out because the stream ends with this function. Its bit count is
        // lost that way, so the sender passes callBits along.
        return std::vector<uint8_t>(data.GetData(), data.GetData() + data.GetBytesUsed());
    };
    auto sendFromFirst = [&](const std::vector<uint8_t>& bytes, uint32_t bits) {
        return first.peer.RemoteCall("Hit", bytes.data(), bits, Priority::High, Reliability::ReliableOrdered, 0,
                                     serverAddress, false);
    };
    // The id, the mode and one int32 make 51 bits, which take up 7 bytes; the five spare bits at
    // the end are not counted as part of the call.
    const uint32_t callBits = 16 + 3 + 32;
    g_Forwarded.clear();
    first.Drain(true);
    ASSERT_TRUE(sendFromFirst(callOf(5, 55), callBits));
    ASSERT_TRUE(PumpUntil({&first}, [&] {
        drainServer();
        second.Drain(true);
        return g_Received.size() == 2 && !g_Forwarded.empty();
    }));
    EXPECT_EQ(g_Received[1].number, 55);
    ASSERT_EQ(server->GetBufferedCalls().size(), 1u);
    EXPECT_EQ(server->GetBufferedCalls()[0].sender, 1);
    EXPECT_EQ(server->GetBufferedCalls()[0].replicaId, ReplicaId::Scene(4));
    // Both peers record into the same list, so a copy sent back to the caller would raise the
    // count to 2.
    first.Drain(true);
    EXPECT_TRUE(g_Forwarded.size() == 1u) << "the caller does not get its own call back";

    // A group the server does not take from player 1 runs nothing; the next call, in
    // order behind it once the group is taken again, runs.
    server->SetGroupReceivedFrom(1, 0, false);
    ASSERT_TRUE(sendFromFirst(callOf(0, 66), callBits));
    // The condition stays false, so this pumps for the full 0.3 seconds while the group is
    // refused, which gives call 66 time to arrive and be dropped. The added true keeps the
    // time-out from failing the test.
    ASSERT_TRUE(PumpUntil({&first}, [&] {
        drainServer();
        return false;
    }, 0.3) || true);
    server->SetGroupReceivedFrom(1, 0, true);
    ASSERT_TRUE(sendFromFirst(callOf(0, 67), callBits));
    ASSERT_TRUE(PumpUntil({&first}, [&] {
        drainServer();
        return g_Received.size() >= 3;
    }));
    // The three are 31, 55 and 67; had 66 been kept back and run later, there would be a fourth.
    EXPECT_EQ(g_Received.size(), 3u);
    EXPECT_EQ(g_Received.back().number, 67);

    // An id no replicator has is named in an error line.
    {
        LogCapture log;
        BitStream unknown;
        ReplicaId::Scene(40).Write(unknown);
        unknown.WriteBitsValue(0, 3);
        unknown.Write(int32_t(1));
        ASSERT_TRUE(first.peer.RemoteCall("Hit", unknown.GetData(), unknown.GetBitsUsed(), Priority::High,
                                          Reliability::ReliableOrdered, 0, serverAddress, false));
        // No method runs for this call, so the wait is for the error line itself.
        ASSERT_TRUE(PumpUntil({&first}, [&] {
            drainServer();
            return HasError(log, "which no replicator has");
        }));
    }

    // The server's own calls: mode 6 runs here, goes to both players and is kept; a
    // group that is not sending, or a mode for one player, sends nothing.
    g_Forwarded.clear();
    g_Received.clear();
    ASSERT_TRUE(replicator->CallRemote("Hit", 6, Arguments({BoxedInt(8)})));
    // Checked without pumping in between: the local run takes place inside CallRemote, while the
    // copies for the players need the loop below.
    ASSERT_EQ(g_Received.size(), 1u);
    EXPECT_EQ(g_Received[0].info.sender, server->GetOwnPlayerId());
    ASSERT_TRUE(PumpUntil({}, [&] {
        drainServer();
        first.Drain(true);
        second.Drain(true);
        return g_Forwarded.size() == 2;
    }));
    // Player 1's mode 5 call is still kept from above, and this one joins it.
    EXPECT_EQ(server->GetBufferedCalls().size(), 2u);
    server->SetGroupSending(0, false);
    EXPECT_FALSE(replicator->CallRemote("Hit", 1, Arguments({BoxedInt(9)})));
    server->SetGroupSending(0, true);
    {
        LogCapture log;
        // A call for one player has to go through CallRemoteOnPlayer, which takes the player's id.
        // On the server an id without a record, such as 9, is an error, whereas a client hands the
        // call to the server to forward.
        EXPECT_FALSE(replicator->CallRemote("Hit", 3, Arguments({BoxedInt(9)})));
        EXPECT_TRUE(HasError(log, "target mode 3"));
        EXPECT_FALSE(replicator->CallRemoteOnPlayer("Hit", 9, Arguments({BoxedInt(9)})));
        EXPECT_TRUE(HasError(log, "player 9"));
    }
    // Both counts are unchanged, so none of the three refused calls ran here or was kept for later
    // players.
    EXPECT_EQ(g_Received.size(), 1u);
    EXPECT_EQ(server->GetBufferedCalls().size(), 2u);

    // Dropping with every player, the unset id and every group empties the buffer.
    server->DropBufferedCalls(-1, ReplicaId{}, ~0u);
    EXPECT_TRUE(server->GetBufferedCalls().empty());
    // The peers are stopped while the server still exists; TearDown destroys it afterwards.
    for (TestPeer* peer : {&first, &second})
        peer->peer.Shutdown(0);
}

// A client's call to a player it has no record of goes to the server with the
// forward bit and the player's id; to the server itself without the bit.
TEST_F(ScriptRemoteCallTest, AClientAsksTheServerToForwardCallsToPlayersItDoesNotKnow)
{
    auto* client = Make<NetworkManager>();
    SetManager(kNetworkManagerSlot, client);
    // Starting as a server brings the manager's peer up. The role is switched afterwards, so the
    // manager acts as a client although it did not go through its own Connect.
    ASSERT_EQ(client->StartServer(4, 0, false), 0);
    client->SetRole(kRoleClient);
    TestPeer host;
    g_Forwarded.clear();
    ASSERT_TRUE(host.peer.Startup(4, 1, 0));
    host.peer.SetMaximumIncomingConnections(4);
    host.peer.RegisterRemoteCall("Hit", &RecordForwarded);
    ASSERT_TRUE(client->GetPeer().Connect("127.0.0.1", host.Port(), nullptr, 0, 12, 100));
    auto drainClient = [&] {
        while (Packet* packet = client->GetPeer().ReceiveIgnoreRemoteCalls())
            client->GetPeer().DeallocatePacket(packet);
    };
    ASSERT_TRUE(PumpUntil({&host}, [&] {
        drainClient();
        return host.Count(kIdNewIncomingConnection) == 1 && client->GetPeer().IsConnected(host.Address());
    }));
    // This record makes player 0, the server, known by its address. Player 7 gets no record, and
    // that difference decides between a direct call and a request to forward.
    PlayerRecord server;
    server.playerId = 0;
    server.address = host.Address();
    client->GetPlayers().push_back(server);

    Entity* entity = Holder({NumberReceiver("Receiver")});
    entity->Activate();
    NetworkReplicator* replicator = Make<NetworkReplicator>();
    entity->AddComponent(replicator);
    replicator->Reset();
    replicator->SetReplicaId(ReplicaId::Scene(4));

    ASSERT_TRUE(replicator->CallRemoteOnPlayer("Hit", 7, Arguments({BoxedInt(11)})));
    ASSERT_TRUE(replicator->CallRemoteOnPlayer("Hit", 0, Arguments({BoxedInt(12)})));
    ASSERT_TRUE(PumpUntil({}, [&] {
        drainClient();
        host.Drain(true);
        return g_Forwarded.size() == 2;
    }));
    BitStream forwarded;
    ReplicaId::Scene(4).Write(forwarded);
    forwarded.WriteBitsValue(3, 3);
    forwarded.Write(true);
    forwarded.Write(int32_t(7));
    forwarded.Write(int32_t(11));
    BitStream direct;
    ReplicaId::Scene(4).Write(direct);
    direct.WriteBitsValue(3, 3);
    direct.Write(false);
    direct.Write(int32_t(12));
    // Compared in the order of sending. The call for player 7 takes 16 + 3 + 1 + 32 + 32 = 84 bits
    // or 11 bytes; the direct one has no player id and takes 52 bits or 7 bytes.
    for (const auto& [received, expected] : {std::pair{&g_Forwarded[0], &forwarded}, std::pair{&g_Forwarded[1], &direct}})
    {
        ASSERT_GE(received->size(), expected->GetBytesUsed());
        EXPECT_EQ(std::memcmp(received->data(), expected->GetData(), expected->GetBytesUsed()), 0);
    }
    EXPECT_TRUE(g_Received.empty()) << "a call for one player does not run here";
    host.peer.Shutdown(0);
}

TEST_F(ScriptRemoteCallTest, NothingIsSentWithoutAConnection)
{
    // The manager is in the slot but neither starts a server nor connects, so the refusal below
    // comes from the lack of a connection and not from the lack of a manager.
    auto* network = Make<NetworkManager>();
    SetManager(kNetworkManagerSlot, network);
    Entity* entity = Holder({NumberReceiver("Receiver")});
    entity->Activate();
    auto* replicator = Make<NetworkReplicator>();
    entity->AddComponent(replicator);
    replicator->Reset();
    replicator->SetReplicaId(ReplicaId::Scene(4));
    LogCapture log;
    EXPECT_FALSE(replicator->CallRemote("Hit", 2, Arguments({BoxedInt(1)})));
    EXPECT_TRUE(HasError(log, "without a connection"));
    EXPECT_TRUE(g_Received.empty()) << "not even locally";
    SetManager(kNetworkManagerSlot, nullptr);
}

TEST(BlockArenaTest, LargeValuesGetABlockOfTheirOwnAndSlotsAreAligned)
{
    BlockArena arena(1024, MemoryCategory::Temporary);
    auto* small = static_cast<uint8_t*>(arena.Allocate(1, 4));
    // The first slot ends after 1 byte, and the next start is rounded up to a multiple of 4, so
    // the two pointers lie 4 bytes apart.
    auto* next = static_cast<uint8_t*>(arena.Allocate(12, 4));
    EXPECT_EQ(arena.GetBlockCount(), 1u);
    EXPECT_EQ(uintptr_t(small) % 4, 0u);
    EXPECT_EQ(uintptr_t(next) % 4, 0u);
    EXPECT_EQ(next - small, 4);
    auto* large = static_cast<uint8_t*>(arena.Allocate(2000, 4));
    // The request exceeds the block size of 1024, so the arena adds a block large enough for it
    // instead of failing.
    EXPECT_EQ(arena.GetBlockCount(), 2u);
    // Writing all 2000 bytes would overrun a block that was made smaller than the request, which a
    // memory checker can then report.
    std::memset(large, 0xAB, 2000);
    // The next small value no longer fits the large block.
    arena.Allocate(16, 4);
    // The first block still has 1024 - 16 = 1008 bytes left, but the arena does not go back to it
    // once a newer block exists, so a third block is made.
    EXPECT_EQ(arena.GetBlockCount(), 3u);
}

} // namespace script_remote_call_test
