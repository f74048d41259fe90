/*
 * Posts objects in batches from the test thread, lets the release thread delete them, and
 * separately checks the reference-counted set of retained ids. Fake operations over a plain map
 * replace the object system, so the tests can see what was unregistered and deleted, and in which
 * order. StopDeferredReleaseThread is the synchronisation point: the deleted list is read only
 * after it returns. The retained set is checked through its counts and by invoking the marking
 * event by hand.
 */
#include "app/DeferredRelease.h"
#include "app/RetainedObjects.h"
#include "object/ObjectSweep.h"

#include "core/containers/EventCallbackLists.h"
#include "core/sync/ThreadIdentity.h"
#include "support/LogCapture.h"

#include <gtest/gtest.h>

#include <map>
#include <mutex>
#include <thread>
#include <vector>

namespace {

// Stand-in objects and registry: what was unregistered (main thread) and
// deleted (release thread), in order.
struct FakeObject
{
    int32_t id;
};
struct FakeRegistry
{
    std::mutex lock;
    // A std::mutex cannot be asked whether it is held, so this counter tells the unregister
    // operation. It changes only while the lock is held.
    int lockDepth = 0;
    std::map<int32_t, FakeObject*> live;
    std::vector<FakeObject*> unregistered;
    std::vector<FakeObject*> deleted;
    bool unregisteredOutsideLock = false;
};
// The fake operations capture nothing and find the registry through this pointer. It is set before
// the release thread starts and cleared after that thread has stopped.
FakeRegistry* g_Registry = nullptr;

SceneObject* AsSceneObject(FakeObject* object)
{
    // The result is not a real SceneObject. It may be passed along and compared, but must be cast
    // back with AsFake before its id is read.
    return reinterpret_cast<SceneObject*>(object);
}
FakeObject* AsFake(SceneObject* object)
{
    return reinterpret_cast<FakeObject*>(object);
}

const ObjectReleaseOperations kFakeOperations{
    [] {
        g_Registry->lock.lock();
        ++g_Registry->lockDepth;
    },
    [] {
        --g_Registry->lockDepth;
        g_Registry->lock.unlock();
    },
    [](SceneObject* object) {
        // A violation is only noted here; the test checks the flag once the thread has stopped.
        if (g_Registry->lockDepth == 0)
            g_Registry->unregisteredOutsideLock = true;
        // Erasing the id makes a later lookup return null, which is how a repeated id in one
        // request gets skipped.
        g_Registry->live.erase(AsFake(object)->id);
        g_Registry->unregistered.push_back(AsFake(object));
    },
    [](SceneObject* object) { g_Registry->deleted.push_back(AsFake(object)); },
    [](int32_t id) -> SceneObject* {
        auto found = g_Registry->live.find(id);
        return found == g_Registry->live.end() ? nullptr : AsSceneObject(found->second);
    }};

class DeferredReleaseTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        SetMainThreadId(CurrentThreadId());
        g_Registry = &m_Registry;
        for (int32_t i = 0; i < int32_t(m_Objects.size()); ++i)
        {
            // Ids are the even numbers from 2 to 4000, so an id such as 99999 belongs to no
            // object.
            m_Objects[i].id = 2 * (i + 1);
            m_Registry.live[m_Objects[i].id] = &m_Objects[i];
        }
        // The operations are in place before the thread starts, so it cannot pick up others.
        SetObjectReleaseOperations(kFakeOperations);
        StartDeferredReleaseThread();
    }
    void TearDown() override
    {
        // Tests often stop the thread themselves, so a second stop must be harmless. It comes
        // before the operations and the registry are taken away.
        StopDeferredReleaseThread();
        SetObjectReleaseOperations(ObjectReleaseOperations{
            [] {}, [] {}, [](SceneObject*) {}, [](SceneObject*) {}, [](int32_t) -> SceneObject* { return nullptr; }});
        g_Registry = nullptr;
    }

    FakeRegistry m_Registry;
    // The vector is not resized after construction, so the addresses stored in the registry stay
    // valid.
    std::vector<FakeObject> m_Objects = std::vector<FakeObject>(2000);
};

TEST_F(DeferredReleaseTest, HierarchyOf600PostsThreeBatchesOf256Slots)
{
    EXPECT_EQ(GetDeferredReleaseRingSize(), 0x80000u);
    ReleaseBatch batch;
    BeginReleaseBatch(batch, 600);
    std::vector<ReleaseBatch> opened{batch};
    for (int i = 0; i < 600; ++i)
    {
        AddToReleaseBatch(batch, AsSceneObject(&m_Objects[i]));
        // A full batch is posted inside AddToReleaseBatch, which then opens another; the changed
        // slot pointer reveals it. With 600 objects this gives 256, 256 and 88.
        if (batch.slots != opened.back().slots)
            opened.push_back(batch);
    }
    CommitReleaseBatch(batch);
    // The last copy was taken just after its batch was opened, so it is replaced with the final
    // state.
    opened.back() = batch;
    ASSERT_EQ(opened.size(), 3u);
    for (const ReleaseBatch& b : opened)
    {
        EXPECT_EQ(b.capacity, 256u);
        EXPECT_EQ(reinterpret_cast<uintptr_t>(b.slots) % alignof(SceneObject*), 0u) << "slots are aligned";
    }
    EXPECT_EQ(batch.count, 88u);
    // The 168 slots left over are null. The count of 600 deletions below shows that they are not
    // taken for objects.
    for (uint32_t i = 88; i < 256; ++i)
        ASSERT_EQ(batch.slots[i], nullptr) << "slot " << i;

    StopDeferredReleaseThread();
    ASSERT_EQ(m_Registry.deleted.size(), 600u);
    EXPECT_EQ(m_Registry.unregistered.size(), 600u);
    EXPECT_FALSE(m_Registry.unregisteredOutsideLock);
}

TEST_F(DeferredReleaseTest, StopReturnsAfterEveryPostedObjectIsDeletedInOrder)
{
    // Enough batches to wrap the ring several times.
    std::vector<FakeObject*> posted;
    for (int round = 0; round < 200; ++round)
    {
        ReleaseBatch batch;
        BeginReleaseBatch(batch, 256);
        for (int i = 0; i < 10; ++i)
        {
            // 200 rounds of 10 use each of the 2000 objects exactly once, so comparing the two
            // lists also proves the order across batches.
            FakeObject* object = &m_Objects[(round * 10 + i) % m_Objects.size()];
            AddToReleaseBatch(batch, AsSceneObject(object));
            posted.push_back(object);
        }
        CommitReleaseBatch(batch);
    }
    StopDeferredReleaseThread();
    EXPECT_FALSE(IsDeferredReleaseThreadRunning());
    EXPECT_EQ(m_Registry.deleted, posted);
}

TEST_F(DeferredReleaseTest, ReleaseByIdSkipsIdsWithoutObjects)
{
    std::vector<int32_t> ids;
    for (int i = 0; i < 300; ++i)
        ids.push_back(m_Objects[i].id);
    ids[5] = 99999;
    ids.push_back(m_Objects[0].id);
    // The list has 301 entries: 300 ids, one of them replaced by an unknown id, plus a repeat of
    // the first. That leaves 299 objects to delete.
    ReleaseObjectsById(ids.data(), uint32_t(ids.size()));
    StopDeferredReleaseThread();
    ASSERT_EQ(m_Registry.deleted.size(), 299u) << "the unknown id and the repeated one are skipped";
    // The unknown id takes no place in the batch, so the object after it moves up to index 5.
    EXPECT_EQ(m_Registry.deleted[5], &m_Objects[6]);
    EXPECT_EQ(m_Registry.live.count(m_Objects[0].id), 0u);
    EXPECT_EQ(m_Registry.live.count(m_Objects[300].id), 1u);
}

class RetainedObjectsTest : public ::testing::Test
{
protected:
    void SetUp() override { SetMainThreadId(CurrentThreadId()); }
    void TearDown() override { DestroyRetainedObjectSet(); }
};

TEST_F(RetainedObjectsTest, HandlesCountReferencesPerId)
{
    {
        // The set is not created explicitly here; the first handle brings it into being.
        RetainedObjectRef first(42);
        RetainedObjectRef second(42);
        RetainedObjectSet* set = GetRetainedObjectSet();
        ASSERT_NE(set, nullptr);
        EXPECT_EQ(set->GetCount(42), 2);
        const RetainedObjectRef& self = first;
        first = self;
        EXPECT_EQ(set->GetCount(42), 2) << "self-assignment changes nothing";
        // The temporary's own reference is gone by the end of the statement, so the count is 2
        // again.
        second = RetainedObjectRef(42);
        EXPECT_EQ(set->GetCount(42), 2);
        // Assigning a plain id gives up the reference to 42 and takes one on 7.
        second = 7;
        EXPECT_EQ(set->GetCount(42), 1);
        EXPECT_EQ(set->GetCount(7), 1);
        RetainedObjectRef copy(second);
        EXPECT_EQ(set->GetCount(7), 2);
    }
    EXPECT_EQ(GetRetainedObjectSet()->GetSize(), 0u) << "releasing every handle erases the entries";
    RetainedObjectRef none;
    // Id 0 stands for an empty handle and makes no entry.
    none = 0;
    EXPECT_EQ(GetRetainedObjectSet()->GetSize(), 0u);
}

TEST_F(RetainedObjectsTest, RetainedObjectIsMarkedInTheSweep)
{
    ObjectMarkingTable table;
    for (int32_t id : {10, 12, 14})
        table.marks[id] = false;
    RetainedObjectRef held(12);
    // Id 99 has no entry in the table, so it must not reach the walk queue.
    RetainedObjectRef unknown(99);
    GetEventCallbackLists().lists[kObjectMarkingEventList].Invoke1(&table);
    EXPECT_FALSE(table.marks[10]);
    EXPECT_TRUE(table.marks[12]);
    EXPECT_FALSE(table.marks[14]);
    ASSERT_EQ(table.walkQueue.size(), 1u);
    EXPECT_EQ(table.walkQueue[0], 12);

    DestroyRetainedObjectSet();
    // The mark is set back, so only the second invocation could make it true again. Both handles
    // still exist and are destroyed after their set.
    table.marks[12] = false;
    GetEventCallbackLists().lists[kObjectMarkingEventList].Invoke1(&table);
    EXPECT_FALSE(table.marks[12]) << "a destroyed set has left the marking step";
}

TEST_F(RetainedObjectsTest, UseOffTheMainThreadIsRefused)
{
    CreateRetainedObjectSet();
    RetainedObjectSet* set = GetRetainedObjectSet();
    LogCapture log;
    std::thread other([set] { set->Retain(5); });
    // Joining first makes it valid to read the count and the log records from this thread.
    other.join();
    EXPECT_EQ(set->GetCount(5), 0);
    ASSERT_EQ(LogCapture::Records().size(), 1u);
    EXPECT_EQ(LogCapture::Records()[0].mode, 2u);
    set->Retain(-1);
    EXPECT_EQ(set->GetSize(), 0u) << "a reserved key is refused";
}

} // namespace
