/*
 * Builds small class trees in a type registry and checks the numbering, look-ups, hooks and error
 * handling that follow. Classes are registered through the fixture first. BuildIdTables then gives
 * them pre-order indices, so a class and its descendants form one contiguous range, and the
 * look-ups by index or id range are checked after that step. Type descriptors are static and
 * outlive a registry, which is why one test shuts the object system down and starts it again. The
 * last test needs no tree and races several threads for one placeholder type.
 */
#include "object/ObjectTestSupport.h"

#include "support/LogCapture.h"

#include <atomic>
#include <cstring>
#include <initializer_list>
#include <string>
#include <thread>
#include <vector>

namespace
{

// A tree: Root { B { B1 }, A { A2, A1 } }, registered child-first where noted.
class Root : public SceneObject
{
    GANNET_CLASS(Root, SceneObject)
public:
    using SceneObject::SceneObject;
};
class B : public Root
{
    GANNET_CLASS(B, Root)
public:
    using Root::Root;
};
class A : public Root
{
    GANNET_CLASS(A, Root)
public:
    using Root::Root;
};
class B1 : public B
{
    GANNET_CLASS(B1, B)
public:
    using B::B;
};
class A1 : public A
{
    GANNET_CLASS(A1, A)
public:
    using A::A;
};
class A2 : public A
{
    GANNET_CLASS(A2, A)
public:
    using A::A;
};
// Takes no part in the tree: it is registered under id 12, which A already holds, to provoke the
// duplicate-id path.
class Duplicate : public SceneObject
{
    GANNET_CLASS(Duplicate, SceneObject)
public:
    using SceneObject::SceneObject;
};

// Shared by the hook lambdas below, which append to it when the registry calls them. It outlives a
// single test, so a test that reads it has to clear it first.
std::vector<std::string> g_HookLog;

class TypeRegistryTest : public ObjectSystemTest
{
protected:
    // Registers out of order on purpose: A1 (15) comes before its ancestors, and B1 (13) before A
    // (12). Numbering and hook order therefore cannot pass by merely following registration order.
    // BuildIdTables has to stay last, since the indices are assigned there.
    void RegisterTree()
    {
        RegisterClass<A1>({15, "A1"}); // before its parent
        RegisterClass<Root>({10, "Root", "", true});
        RegisterClass<B>({11, "B"});
        RegisterClass<B1>({13, "B1", "", false, false, [] { g_HookLog.push_back("init13"); }});
        RegisterClass<A>({12, "A", "", false, false, [] { g_HookLog.push_back("init12"); },
                          [] { g_HookLog.push_back("post12"); }, [] { g_HookLog.push_back("clean12"); }});
        RegisterClass<A2>({14, "A2"});
        // Static because the registry hands this descriptor back by address after RegisterTree has
        // returned.
        static TypeInfo s_Builtin;
        RegisterBuiltinType(*GetTypeRegistry(), 100003, &s_Builtin, "BuiltinFloat", "");
        GetTypeRegistry()->BuildIdTables();
    }
    TypeRegistry& Registry() { return *GetTypeRegistry(); }
};

// The index follows a depth-first walk and descendantCount includes the class itself. A is 2 with
// count 3, so it covers indices 2 to 4, which are A, A1 and A2.
TEST_F(TypeRegistryTest, PreOrderNumberingWithSiblingsByName)
{
    RegisterTree();
    // SceneObject 0, Root 1, A 2, A1 3, A2 4, B 5, B1 6, then the built-in root.
    struct Expected
    {
        const TypeInfo* type;
        int32_t index;
        int32_t count;
    } expected[] = {{SceneObject::GetClassTypeInfo(), 0, 7}, {Root::GetClassTypeInfo(), 1, 6},
                    {A::GetClassTypeInfo(), 2, 3},           {A1::GetClassTypeInfo(), 3, 1},
                    {A2::GetClassTypeInfo(), 4, 1},          {B::GetClassTypeInfo(), 5, 2},
                    {B1::GetClassTypeInfo(), 6, 1}};
    for (const Expected& e : expected)
    {
        EXPECT_EQ(e.type->classIndex, e.index) << e.type->name;
        EXPECT_EQ(e.type->descendantCount, e.count) << e.type->name;
        // The reverse look-up has to agree with the index stored in the descriptor.
        EXPECT_EQ(Registry().GetClassByIndex(e.index), e.type);
    }
    // Seven classes below and including SceneObject, plus the built-in type, which is a root of
    // its own and so gets index 7 after that whole tree.
    EXPECT_EQ(Registry().GetClassCount(), 8);
    EXPECT_EQ(Registry().GetClassRange(100003).classIndex, 7);
    EXPECT_EQ(Registry().GetHighestId(), 100003);

    EXPECT_TRUE(A1::GetClassTypeInfo()->IsDerivedFrom(Root::GetClassTypeInfo()));
    EXPECT_TRUE(A1::GetClassTypeInfo()->IsDerivedFrom(A::GetClassTypeInfo()));
    // A1 has index 3 and B covers 5 to 6, so siblings' subtrees do not overlap.
    EXPECT_FALSE(A1::GetClassTypeInfo()->IsDerivedFrom(B::GetClassTypeInfo()));
    EXPECT_FALSE(Root::GetClassTypeInfo()->IsDerivedFrom(A::GetClassTypeInfo()));

    DynamicArray<TypeInfo*> derived(MemoryCategory::Default);
    Registry().GetDerivedClasses(Root::GetClassTypeInfo(), derived, true);
    ASSERT_EQ(derived.size(), 5u); // Root is abstract
    EXPECT_EQ(derived[0], A::GetClassTypeInfo());
    derived.Free();
    DynamicArray<int32_t> ids(MemoryCategory::Default);
    // Asking by id gives the class itself first and then its descendants in index order: 12 (A),
    // 15 (A1), 14 (A2). That is why ids[1] is 15 although 14 is the smaller id.
    Registry().GetDerivedClassIds(12, ids, false);
    ASSERT_EQ(ids.size(), 3u);
    EXPECT_EQ(ids[1], 15);
    // An unknown id neither adds to the array nor clears it, so the three earlier ids remain.
    Registry().GetDerivedClassIds(999, ids, false);
    EXPECT_EQ(ids.size(), 3u);
    ids.Free();
}

// Class descriptors are static, so they carry the numbering of an earlier
// build: of this registry before more classes came, or of a registry the
// process had before. Neither may leak into the new tree.
TEST_F(TypeRegistryTest, NumberingIgnoresIndicesLeftByAnEarlierBuild)
{
    struct Expected
    {
        const TypeInfo* type;
        int32_t index;
        int32_t count;
    };
    // Checks the descriptor's numbers and the registry's index table together, so a stale value in
    // either one shows. The name in the message tells which class failed.
    auto check = [this](std::initializer_list<Expected> expected, int32_t classCount)
    {
        for (const Expected& e : expected)
        {
            EXPECT_EQ(e.type->classIndex, e.index) << e.type->name;
            EXPECT_EQ(e.type->descendantCount, e.count) << e.type->name;
            EXPECT_EQ(Registry().GetClassByIndex(e.index), e.type) << e.type->name;
        }
        EXPECT_EQ(Registry().GetClassCount(), classCount);
    };

    // Built with part of the tree, then again with the rest.
    RegisterClass<Root>({10, "Root", "", true});
    RegisterClass<B>({11, "B"});
    Registry().BuildIdTables();
    // A sorts before B, so B has to move from index 2 to 3 in the second build, and Root's count
    // grows from 2 to 4.
    RegisterClass<A>({12, "A"});
    RegisterClass<B1>({13, "B1"});
    Registry().BuildIdTables();
    check({{SceneObject::GetClassTypeInfo(), 0, 5},
           {Root::GetClassTypeInfo(), 1, 4},
           {A::GetClassTypeInfo(), 2, 1},
           {B::GetClassTypeInfo(), 3, 2},
           {B1::GetClassTypeInfo(), 4, 1}},
          5);
    EXPECT_EQ(Registry().GetClassRange(11).descendantCount, 2);

    // A fresh registry that registers only leaves: their parents still hold
    // the indices above, yet are numbered anew as unregistered parents.
    ShutdownObjectSystem();
    // The descriptors keep their old indices across this restart, while the new registry starts
    // without the earlier registrations.
    InitObjectSystem();
    RegisterClass<A1>({15, "A1"});
    RegisterClass<B1>({13, "B1"});
    Registry().BuildIdTables();
    // Root, A and B were not registered this time, yet they are counted: two leaves, three parents
    // and SceneObject make 6. B1 held 4 before and must now hold 5.
    check({{SceneObject::GetClassTypeInfo(), 0, 6},
           {Root::GetClassTypeInfo(), 1, 5},
           {A::GetClassTypeInfo(), 2, 2},
           {A1::GetClassTypeInfo(), 3, 1},
           {B::GetClassTypeInfo(), 4, 2},
           {B1::GetClassTypeInfo(), 5, 1}},
          6);
    EXPECT_TRUE(B1::GetClassTypeInfo()->IsDerivedFrom(Root::GetClassTypeInfo()));
    EXPECT_FALSE(A1::GetClassTypeInfo()->IsDerivedFrom(B::GetClassTypeInfo()));
}

TEST_F(TypeRegistryTest, IdRangesAndOutOfRangeIds)
{
    RegisterTree();
    ClassRange a = Registry().GetClassRange(12);
    EXPECT_EQ(a.classIndex, 2);
    EXPECT_EQ(a.descendantCount, 3);
    EXPECT_TRUE(a.Contains(A2::GetClassTypeInfo()->classIndex));
    EXPECT_FALSE(a.Contains(B::GetClassTypeInfo()->classIndex));
    // Unused, beyond the tables, between them, negative: the empty range.
    for (int32_t id : {200, 364, 365, 99999, 100011, 100012, -1, -100000, 0x7FFFFFFF})
    {
        ClassRange range = Registry().GetClassRange(id);
        EXPECT_EQ(range.classIndex, kUnnumberedClassIndex) << id;
        EXPECT_EQ(range.descendantCount, 0) << id;
        // An empty range must reject each index in use, 0 included, or an unknown id would pass as
        // some class.
        for (int32_t index = 0; index < Registry().GetClassCount(); ++index)
            EXPECT_FALSE(range.Contains(index));
    }
}

// B1's init hook is registered before A's, yet init12 must come first, so the registry orders
// hooks by id. Classes without hooks are passed over.
TEST_F(TypeRegistryTest, HooksRunInIdOrder)
{
    g_HookLog.clear();
    RegisterTree();
    Registry().CallInitHooks();
    Registry().CallPostInitHooks();
    Registry().CallCleanupHooks();
    EXPECT_EQ(g_HookLog, std::vector<std::string>({"init12", "init13", "post12", "clean12"}));
}

TEST_F(TypeRegistryTest, DuplicateIdLogsAndKeepsTheFirst)
{
    RegisterTree();
    // Capture starts after the tree is registered, so the single record expected below can come
    // only from the duplicate.
    LogCapture log;
    RegisterClass<Duplicate>({12, "Duplicate"});
    ASSERT_EQ(LogCapture::Records().size(), 1u);
    const LogCapture::Record& record = LogCapture::Records()[0];
    EXPECT_EQ(record.mode, 0x8011u);
    EXPECT_EQ(record.line, 278);
    const std::string& text = record.message;
    // The message has to name the id, then the rejected class, then the class that keeps the id.
    // The quotes around A stop the search from matching a stray capital A elsewhere in the text.
    size_t id = text.find("12"), newName = text.find("Duplicate"), oldName = text.find("'A'");
    ASSERT_NE(id, std::string::npos);
    ASSERT_NE(newName, std::string::npos);
    ASSERT_NE(oldName, std::string::npos);
    EXPECT_LT(id, newName);
    EXPECT_LT(newName, oldName);
    EXPECT_EQ(FindTypeById(12), A::GetClassTypeInfo());
    EXPECT_STREQ(Registry().GetTypeNameById(12), "A");
}

// The second argument of FindByName is the ignore-case switch. GetTypeIdByName has none and is
// case-sensitive, so "b1" gives -1. An unknown id gives an empty name rather than null, while the
// type look-up gives null.
TEST_F(TypeRegistryTest, NameLookUps)
{
    RegisterTree();
    EXPECT_EQ(Registry().FindByName("A2", false), A2::GetClassTypeInfo());
    EXPECT_EQ(Registry().FindByName("a2", false), nullptr);
    EXPECT_EQ(Registry().FindByName("a2", true), A2::GetClassTypeInfo());
    EXPECT_EQ(Registry().FindByName("bUILTINfLOAT", true), Registry().FindById(100003));
    EXPECT_EQ(Registry().FindByName(nullptr, true), nullptr);
    EXPECT_EQ(Registry().GetTypeIdByName("B1"), 13);
    EXPECT_EQ(Registry().GetTypeIdByName("b1"), -1);
    EXPECT_STREQ(Registry().GetTypeNameById(77), "");
    EXPECT_EQ(FindTypeById(77), nullptr);
}

class Accented : public SceneObject
{
    GANNET_CLASS(Accented, SceneObject)
public:
    using SceneObject::SceneObject;
};

TEST_F(TypeRegistryTest, IgnoreCaseFoldsAsciiOnly)
{
    RegisterClass<Accented>({20, "\xC3\x89t\xC3\xA9"}); // "Été" in UTF-8
    // Differs from the registered name only in the ASCII letter t, so it matches.
    EXPECT_EQ(Registry().FindByName("\xC3\x89T\xC3\xA9", true), Accented::GetClassTypeInfo());
    // Here the first letter changes from C3 89 to C3 A9. Upper and lower case of a non-ASCII
    // letter stay different, so nothing is found.
    EXPECT_EQ(Registry().FindByName("\xC3\xA9t\xC3\xA9", true), nullptr);
}

TEST_F(TypeRegistryTest, ClassTableGrowsBeyondItsRoom)
{
    // More classes than the table's first room: every one is still numbered
    // and reachable by index.
    constexpr int kCount = kClassTableRoom + 10;
    // Both vectors get their full size before the loop, because the registrations take addresses
    // of their elements and a later growth would move them.
    std::vector<TypeInfo> infos(kCount);
    std::vector<std::string> names(kCount);
    for (int i = 0; i < kCount; ++i)
    {
        names[i] = "Generated" + std::to_string(i);
        TypeRegistration registration = {};
        registration.image.parent = SceneObject::GetClassTypeInfo();
        registration.image.name = names[i].c_str();
        registration.image.nameSpace = "";
        registration.image.persistentClassId = 1000 + i;
        registration.image.classIndex = kUnnumberedClassIndex;
        registration.typeInfo = &infos[i];
        RegisterType(Registry(), registration);
    }
    Registry().BuildIdTables();
    EXPECT_EQ(Registry().GetClassCount(), kCount + 1);
    EXPECT_EQ(SceneObject::GetClassTypeInfo()->descendantCount, kCount + 1);
    // Siblings are numbered by name and not by registration order, so the test looks up the index
    // each descriptor was given instead of assuming i + 1.
    for (int i = 0; i < kCount; ++i)
        ASSERT_EQ(Registry().GetClassByIndex(infos[i].classIndex), &infos[i]);
}

TEST_F(TypeRegistryTest, PlaceholdersAreMadeOncePerIdAcrossThreads)
{
    // A placeholder has an id but no name, size, factory or place in the numbering. Asking again
    // for the same id must return the same object, while another id gets another one.
    TypeInfo* first = Registry().GetPlaceholderType(777);
    ASSERT_NE(first, nullptr);
    EXPECT_EQ(first->persistentClassId, 777);
    EXPECT_EQ(first->instanceSize, -1);
    EXPECT_EQ(first->classIndex, kUnnumberedClassIndex);
    EXPECT_STREQ(first->name, "");
    EXPECT_EQ(first->factory, nullptr);
    EXPECT_EQ(Registry().GetPlaceholderType(777), first);
    EXPECT_NE(Registry().GetPlaceholderType(778), first);

    std::atomic<bool> go{false};
    TypeInfo* seen[8] = {};
    std::vector<std::thread> threads;
    // Each thread takes t by value, since the loop goes on changing it, and writes only its own
    // slot of seen. The slots are read after the joins, so they need no lock.
    for (int t = 0; t < 8; ++t)
        threads.emplace_back(
            [&, t]
            {
                // Spinning here holds the threads back until all are created, so that their first
                // requests for id 900 overlap as much as possible.
                while (!go.load())
                {
                }
                seen[t] = Registry().GetPlaceholderType(900);
            });
    go = true;
    for (std::thread& thread : threads)
        thread.join();
    for (TypeInfo* type : seen)
        EXPECT_EQ(type, seen[0]);
}

} // namespace
