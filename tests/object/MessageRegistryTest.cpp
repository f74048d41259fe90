/*
 * Checks how message descriptors receive their ids, how handlers pass from a class to its
 * descendants, and how a message reaches the right function. The calls build on one another:
 * descriptors go into a list, Init numbers them, handlers are registered per type, and
 * BuildHandlerBits works out what each class can take. Only then do HasHandler, CanHandle and
 * Dispatch give useful answers, and they take a class index instead of a type. The test handlers
 * record a letter and the message id in a shared list, so its contents show which function ran and
 * in what order.
 */
#include "object/MessageRegistry.h"

#include "core/containers/LinkList.h"

#include "ObjectTestSupport.h"
#include "support/LogCapture.h"

#include <gtest/gtest.h>

namespace
{

// A second child of Probe beside ProbeChild; it registers no handler in the inheritance test and
// so shows what comes down from Probe.
class ProbeSibling : public Probe
{
    GANNET_CLASS(ProbeSibling, Probe)
public:
    using Probe::Probe;
};

// These two are never registered; the tests need them only as two distinct argument types.
TypeInfo s_IntType{};
TypeInfo s_FloatType{};

// Handlers are plain functions without a context argument, so they can report only through a
// variable at this level. SetUp empties it for each test.
std::vector<std::string> s_Calls;
void HandlerA(SceneObject*, int32_t id, MessageData*)
{
    s_Calls.push_back("A" + std::to_string(id));
}
void HandlerB(SceneObject*, int32_t id, MessageData*)
{
    s_Calls.push_back("B" + std::to_string(id));
}
void DefaultHandler(SceneObject*, int32_t id, MessageData*)
{
    s_Calls.push_back("D" + std::to_string(id));
}
// It starts with non-zero values, so finding zeros later proves that the predicate ran and what it
// was given.
MessageData s_PredicateData{&s_IntType, 7, 7};
uint8_t Predicate(SceneObject*, int32_t, MessageData* data)
{
    // The struct is copied so that the test can look at it after the call has returned.
    s_PredicateData = *data;
    return 1;
}

class MessageRegistryTest : public ObjectSystemTest
{
protected:
    void SetUp() override
    {
        ObjectSystemTest::SetUp();
        RegisterClass<Probe>({kProbeClassId, "Probe"});
        RegisterClass<ProbeChild>({kProbeChildClassId, "ProbeChild"});
        RegisterClass<ProbeSibling>({302, "ProbeSibling"});
        // Class indexes are used to address the registry's tables, so this must run before Init
        // and before Index is called.
        GetTypeRegistry()->BuildIdTables();
        s_Calls.clear();
    }
    // Descriptors must be in the list before this call, because it assigns the ids from what the
    // list holds.
    void Init() { registry.Init(GetTypeRegistry(), SceneObject::GetClassTypeInfo(), list); }
    int32_t Index(const TypeInfo* type) { return type->classIndex; }

    MessageDescriptorList list;
    MessageRegistry registry;
};

TEST_F(MessageRegistryTest, IdsFollowNameOrderAndDuplicatesShareTheFirstDescriptor)
{
    MessageDescriptor c{"c", 0, 9, nullptr, 0};
    MessageDescriptor a{"a", 0, 9, &s_IntType, 0};
    MessageDescriptor b{"b", 0, 9, nullptr, 0};
    MessageDescriptor prefix{"ab", 0, 9, nullptr, 0};
    // The second "a" differs from the first in its extra value, its argument type and its flags,
    // which accounts for the three log entries below.
    MessageDescriptor duplicate{"a", 5, 9, &s_FloatType, 1};
    // The order of appending is mixed on purpose. Sorted by name the list reads a, ab, b, c, so
    // five descriptors get the ids 0 to 3.
    for (MessageDescriptor* d : {&c, &a, &b, &prefix, &duplicate})
        list.Append(d);
    LogCapture log;
    Init();
    // Each descriptor started with id 9, so the values seen here come from Init.
    EXPECT_EQ(a.id, 0);
    EXPECT_EQ(prefix.id, 1) << "a shorter name sorts first on a common prefix";
    EXPECT_EQ(b.id, 2);
    EXPECT_EQ(c.id, 3);
    EXPECT_EQ(duplicate.id, 0);
    EXPECT_EQ(registry.GetMessage(0).argumentType, &s_IntType) << "the first descriptor is kept";
    ASSERT_EQ(LogCapture::Records().size(), 3u);
    EXPECT_EQ(LogCapture::Records()[0].line, kDuplicateMessageArgumentLine);
    EXPECT_EQ(LogCapture::Records()[1].line, kDuplicateMessageExtraLine);
    EXPECT_EQ(LogCapture::Records()[2].line, kDuplicateMessageFlagsLine);
    EXPECT_STREQ(registry.GetMessageName(2), "b");
}

TEST_F(MessageRegistryTest, KeptOutDescriptorsTakeNoPlaceAndNeverAliasARealMessage)
{
    MessageDescriptor real{"real", 0, kNoMessageId, nullptr, 0};
    MessageDescriptor sameName{"real", 0, kNoMessageId, nullptr, kMessageKeptOut};
    // The stored id 1000 is above every real id, so it may stay; 0 in the next descriptor is the
    // id that "real" receives, so Init replaces it with kNoMessageId.
    MessageDescriptor unique{"unique", 0, 1000, nullptr, kMessageKeptOut};
    MessageDescriptor aliasing{"other", 0, 0, nullptr, kMessageKeptOut};
    for (MessageDescriptor* d : {&real, &sameName, &unique, &aliasing})
        list.Append(d);
    Init();
    registry.RegisterHandler(Probe::GetClassTypeInfo(), real, HandlerA, nullptr);
    registry.BuildHandlerBits();
    EXPECT_EQ(registry.GetMessageCount(), 1);
    EXPECT_EQ(sameName.id, 0) << "a kept-out descriptor with a known name shares its id";
    EXPECT_EQ(unique.id, 1000) << "its id is not written";
    EXPECT_EQ(aliasing.id, kNoMessageId) << "a stored id of a real message would send it the wrong data";
    EXPECT_TRUE(registry.HasHandler(Index(Probe::GetClassTypeInfo()), real.id));
    EXPECT_FALSE(registry.HasHandler(Index(Probe::GetClassTypeInfo()), aliasing.id));
    // An id far beyond the message count must be answered with false.
    EXPECT_FALSE(registry.HasHandler(Index(Probe::GetClassTypeInfo()), unique.id));
}

TEST_F(MessageRegistryTest, HandlersAreInheritedFromTheNearestAncestorAndDispatched)
{
    MessageDescriptor m0{"m0", 0, kNoMessageId, nullptr, 0};
    MessageDescriptor m1{"m1", 0, kNoMessageId, nullptr, 0};
    list.Append(&m0);
    list.Append(&m1);
    Init();
    EXPECT_FALSE(registry.HasHandler(Index(Probe::GetClassTypeInfo()), 0)) << "no bits before they are built";
    // For m1 there are three candidates: SceneObject has B, Probe has A and ProbeChild has B
    // again. The sibling must pick Probe's, which is nearer than SceneObject's.
    registry.RegisterHandler(SceneObject::GetClassTypeInfo(), m1, HandlerB, nullptr);
    registry.RegisterHandler(Probe::GetClassTypeInfo(), m0, HandlerA, nullptr);
    registry.RegisterHandler(Probe::GetClassTypeInfo(), m1, HandlerA, nullptr);
    registry.RegisterHandler(ProbeChild::GetClassTypeInfo(), m1, HandlerB, nullptr);
    registry.BuildHandlerBits();
    const int32_t child = Index(ProbeChild::GetClassTypeInfo());
    const int32_t sibling = Index(ProbeSibling::GetClassTypeInfo());
    EXPECT_TRUE(registry.HasHandler(child, m0.id));
    EXPECT_TRUE(registry.HasHandler(sibling, m1.id));
    // A null object is fine here because the handlers ignore it; the class index alone selects the
    // function.
    registry.Dispatch(child, nullptr, m0.id, nullptr);
    registry.Dispatch(child, nullptr, m1.id, nullptr);
    registry.Dispatch(sibling, nullptr, m1.id, nullptr);
    EXPECT_EQ(s_Calls, (std::vector<std::string>{"A0", "B1", "A1"}))
        << "own handler, else the nearest ancestor's";
    EXPECT_EQ(registry.GetClassCount(), GetTypeRegistry()->GetClassCount());
}

TEST_F(MessageRegistryTest, DefaultHandlerTakesFlaggedMessagesForItsClassAndDescendants)
{
    MessageDescriptor flagged{"flagged", 0, kNoMessageId, nullptr, kMessageDefaultHandled};
    MessageDescriptor plain{"plain", 0, kNoMessageId, nullptr, 0};
    list.Append(&flagged);
    list.Append(&plain);
    Init();
    // The default handler is tied to the class, while the flag on a message decides whether that
    // handler takes it.
    registry.SetDefaultHandler(Probe::GetClassTypeInfo(), DefaultHandler, Predicate);
    registry.RegisterHandler(ProbeChild::GetClassTypeInfo(), plain, HandlerA, nullptr);
    registry.BuildHandlerBits();
    const int32_t probe = Index(Probe::GetClassTypeInfo());
    const int32_t child = Index(ProbeChild::GetClassTypeInfo());
    EXPECT_TRUE(registry.HasHandler(probe, flagged.id));
    EXPECT_TRUE(registry.HasHandler(child, flagged.id));
    EXPECT_FALSE(registry.HasHandler(probe, plain.id));
    EXPECT_TRUE(registry.HasHandler(child, plain.id));
    // Defaults go down to descendants only, so the parent of Probe gains nothing.
    EXPECT_FALSE(registry.HasHandler(Index(SceneObject::GetClassTypeInfo()), flagged.id));
    registry.Dispatch(child, nullptr, flagged.id, nullptr);
    registry.Dispatch(child, nullptr, plain.id, nullptr);
    // By name order "flagged" has id 0 and "plain" id 1, hence D0 from the default handler and A1
    // from the child's own.
    EXPECT_EQ(s_Calls, (std::vector<std::string>{"D0", "A1"}));

    // CanHandle passes the question on to the predicate here, whereas HasHandler looks at the bits
    // alone.
    EXPECT_TRUE(registry.CanHandle(nullptr, probe, flagged.id));
    EXPECT_EQ(s_PredicateData.type, nullptr) << "the predicate gets a zero MessageData";
    EXPECT_EQ(s_PredicateData.value, 0u);
    EXPECT_EQ(s_PredicateData.extra, 0u);
    // Probe has no handler for the plain message, and the message lacks the flag that would bring
    // in the default one.
    EXPECT_FALSE(registry.CanHandle(nullptr, probe, plain.id));
    EXPECT_TRUE(registry.CanHandle(nullptr, child, plain.id));
}

TEST_F(MessageRegistryTest, HandlerForAnotherArgumentTypeIsLoggedAndNeverReached)
{
    MessageDescriptor typed{"typed", 0, kNoMessageId, &s_IntType, 0};
    s_IntType.name = "Int";
    s_FloatType.name = "Float";
    list.Append(&typed);
    Init();
    // Registering with the wrong argument type is not reported at once; the check happens when the
    // bits are built.
    registry.RegisterHandler(Probe::GetClassTypeInfo(), typed, HandlerA, &s_FloatType);
    registry.RegisterHandler(ProbeSibling::GetClassTypeInfo(), typed, HandlerB, &s_IntType);
    // The capture starts after the registrations, so the entries counted below come from
    // BuildHandlerBits.
    LogCapture log;
    registry.BuildHandlerBits();
    EXPECT_FALSE(registry.HasHandler(Index(Probe::GetClassTypeInfo()), typed.id));
    EXPECT_FALSE(registry.HasHandler(Index(ProbeChild::GetClassTypeInfo()), typed.id));
    // The sibling's own handler has the matching type, so Probe's rejected one does not affect it
    // and adds no third log entry.
    EXPECT_TRUE(registry.HasHandler(Index(ProbeSibling::GetClassTypeInfo()), typed.id));
    ASSERT_EQ(LogCapture::Records().size(), 2u) << "once for the class and once for its descendant";
    EXPECT_EQ(LogCapture::Records()[0].line, kHandlerArgumentMismatchLine);
    EXPECT_NE(LogCapture::Records()[0].message.find("Float"), std::string::npos);
}

TEST_F(MessageRegistryTest, ClearEmptiesTheTables)
{
    MessageDescriptor m{"m", 0, kNoMessageId, nullptr, 0};
    list.Append(&m);
    Init();
    registry.RegisterHandler(Probe::GetClassTypeInfo(), m, HandlerA, nullptr);
    registry.BuildHandlerBits();
    registry.Clear();
    EXPECT_EQ(registry.GetMessageCount(), 0);
    // Index 0 was valid for this class before Clear; with empty tables the query must still return
    // false.
    EXPECT_FALSE(registry.HasHandler(Index(Probe::GetClassTypeInfo()), 0));
}

TEST_F(MessageRegistryTest, TheProcessRegistryDeliversLinkMessagesToTheOwnerObjects)
{
    MessageDescriptor m{"m", 0, kNoMessageId, nullptr, 0};
    list.Append(&m);
    // Link lists send through the process-wide registry, so the fixture's own registry would not
    // see these messages.
    MessageRegistry& global = GetMessageRegistry();
    global.Init(GetTypeRegistry(), SceneObject::GetClassTypeInfo(), list);
    global.RegisterHandler(Probe::GetClassTypeInfo(), m, HandlerA, nullptr);
    global.BuildHandlerBits();
    auto* owner = static_cast<Probe*>(CreateObjectOfType(Probe::GetClassTypeInfo(), 0, MemoryCategory::Default, 0));
    LinkList sender, receiver, ownerless;
    // The owner is stored as an instance id, not a pointer, so after the object is destroyed the
    // id simply finds nothing.
    receiver.SetOwnerValue(owner->GetInstanceId());
    sender.LinkMutual(receiver);
    // This list has no owner, so the message that arrives through it has no object to go to.
    sender.LinkMutual(ownerless);
    sender.SendMessage(m.id);
    EXPECT_EQ(s_Calls, (std::vector<std::string>{"A" + std::to_string(m.id)})) << "only the list with an owner";

    // A destroyed owner gets nothing.
    DestroySceneObject(owner);
    s_Calls.clear();
    sender.SendMessage(m.id);
    EXPECT_TRUE(s_Calls.empty());
    // The process-wide registry outlives this test while the local descriptor and the registered
    // types do not, so it is emptied by hand.
    global.Clear();
}

} // namespace
