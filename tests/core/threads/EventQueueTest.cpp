/*
 * Checks an event queue that carries posted events through a byte ring and calls the listeners
 * registered for their type, and then checks that ring on its own. Post copies the payload into
 * the ring; Dispatch takes records out in order and runs a type's listeners, newest first, before
 * its primary handler. Threads may post concurrently, but dispatching belongs to the owner, which
 * here is the test thread. When the ring is full, a posting owner dispatches by itself while other
 * threads wait for it. The queue is one per process, so the fixture creates it before a test and
 * destroys it afterwards, which keeps listeners from leaking into the next test.
 */
#include "core/threads/EventQueue.h"
#include "core/log/LogRecord.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstdint>
#include <cstring>
#include <thread>
#include <vector>

namespace
{

constexpr EventTypeId kTypeA{1, 2, 3, 4};
constexpr EventTypeId kTypeB{5, 6, 7, 8};

// Records what it is handed: its tag, then the payload's first word.
struct RecordingListener : EventListener
{
    RecordingListener(EventTypeId type, int tag, std::vector<std::pair<int, uint32_t>>* calls)
        : m_Type(type), m_Tag(tag), m_Calls(calls)
    {
    }
    void Handle(EventTypeId type, const void* payload) override
    {
        EXPECT_EQ(type, m_Type);
        // A null payload is recorded as word 0. A payload that is not null must hold at least 4
        // bytes, since Handle is not told its length.
        uint32_t word = 0;
        if (payload)
            std::memcpy(&word, payload, sizeof word);
        m_Calls->push_back({m_Tag, word});
    }
    // AddListener gets no type argument, so this answer decides which events the listener
    // receives.
    void GetEventType(EventTypeId& type) const override { type = m_Type; }

    EventTypeId m_Type;
    int m_Tag;
    // Several listeners append to the same list, which makes the order of calls between them
    // visible.
    std::vector<std::pair<int, uint32_t>>* m_Calls;
};

std::vector<uint32_t> g_LoggedModes;

class EventQueueTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        g_LoggedModes.clear();
        SetLogRecordOutput([](const LogRecord& record) { g_LoggedModes.push_back(record.mode); });
        queue = CreateEventQueue(kEventQueueDefaultCategory);
        ASSERT_NE(queue, nullptr);
    }
    void TearDown() override
    {
        // The queue goes first, so anything logged while it is destroyed still reaches the
        // callback.
        DestroyEventQueue();
        SetLogRecordOutput(nullptr);
    }

    void PostWord(const EventTypeId& type, uint32_t word)
    {
        // A failing ASSERT leaves only this helper, and the calling test runs on.
        ASSERT_TRUE(queue->Post(type, &word, sizeof word));
    }
    void PostListener(const EventTypeId& builtin, EventListener* listener)
    {
        // The payload is the pointer itself, not the object, so the listener must stay alive until
        // the event has been dispatched.
        ASSERT_TRUE(queue->Post(builtin, &listener, sizeof listener));
    }

    EventQueue* queue = nullptr;
    std::vector<std::pair<int, uint32_t>> calls;
};

TEST(EventTypeId, OrderedByWordOneThenZeroThenThreeThenTwo)
{
    struct Case
    {
        EventTypeId smaller;
        EventTypeId larger;
    };
    const Case cases[] = {
        {{9, 1, 9, 9}, {0, 2, 0, 0}},                   // w1 decides before everything
        {{1, 5, 9, 9}, {2, 5, 0, 0}},                   // then w0
        {{5, 5, 9, 1}, {5, 5, 0, 2}},                   // then w3
        {{5, 5, 1, 5}, {5, 5, 2, 5}},                   // then w2
        {{0, 0x7FFFFFFF, 0, 0}, {0, 0x80000000, 0, 0}}, // as unsigned words
    };
    EventTypeIdLess less;
    for (const Case& c : cases)
    {
        // Both directions are checked: a comparison that held both ways would not be an ordering.
        // In the first case 1 < 2 in word 1 decides, although word 0 says the opposite.
        EXPECT_TRUE(less(c.smaller, c.larger));
        EXPECT_FALSE(less(c.larger, c.smaller));
    }
    // Equal ids must not be less than each other, as standard ordered containers require of their
    // comparator.
    EXPECT_FALSE(less(kTypeA, kTypeA));
}

TEST_F(EventQueueTest, CreationFillsTheSlotAndDestructionEmptiesIt)
{
    EXPECT_EQ(*GetEventQueueSlot(), queue);
    EXPECT_EQ(GetEventQueue(), queue);
    EXPECT_EQ(EnsureEventQueue(), queue);
    // The second call's category is ignored, since the existing queue is returned unchanged.
    EXPECT_EQ(CreateEventQueue(MemoryCategory(7)), queue) << "one queue per process";
    EXPECT_EQ(queue->GetCategory(), kEventQueueDefaultCategory);
    DestroyEventQueue();
    EXPECT_EQ(*GetEventQueueSlot(), nullptr);
    // With the slot empty, EnsureEventQueue makes a new queue. The old pointer is dead after the
    // destruction, so the member is replaced.
    queue = EnsureEventQueue();
    ASSERT_NE(queue, nullptr);
    EXPECT_EQ(queue->GetCategory(), MemoryCategory(6));
}

TEST_F(EventQueueTest, ListenersOfATypeRunNewestFirstThenThePrimaryHandler)
{
    RecordingListener older(kTypeA, 1, &calls), newer(kTypeA, 2, &calls), primary(kTypeA, 3, &calls);
    RecordingListener other(kTypeB, 4, &calls);
    queue->AddListener(&older);
    queue->AddListener(&newer);
    // Adding the same listener again has no effect: newer appears only once per event in the
    // expected calls.
    queue->AddListener(&newer);
    queue->SetPrimaryHandler(&primary);
    queue->AddListener(&other);
    PostWord(kTypeA, 10);
    PostWord(EventTypeId{9, 9, 9, 9}, 11); // no entry: dropped
    PostWord(kTypeB, 12);
    queue->Dispatch();
    // The primary handler comes last because of its role, not because of when it was set. The
    // events themselves keep their posting order.
    EXPECT_EQ(calls, (std::vector<std::pair<int, uint32_t>>{{2, 10}, {1, 10}, {3, 10}, {4, 12}}));

    calls.clear();
    queue->RemoveListener(&newer);
    // Removing a listener that is no longer registered is harmless. With other gone too, event 14
    // finds nobody and leaves no call.
    queue->RemoveListener(&newer);
    queue->RemoveListener(&other);
    PostWord(kTypeA, 13);
    PostWord(kTypeB, 14);
    queue->Dispatch();
    EXPECT_EQ(calls, (std::vector<std::pair<int, uint32_t>>{{1, 13}, {3, 13}}));
}

// Offers a second listener as primary handler, so that a single AddListener is expected to
// register both. m_Primary has to be set before the add, as the queue asks for it then.
struct PrimaryOffering : RecordingListener
{
    using RecordingListener::RecordingListener;
    EventListener* GetPrimaryHandler() override { return m_Primary; }
    EventListener* m_Primary = nullptr;
};

TEST_F(EventQueueTest, AListenersAnsweredPrimaryHandlerIsInstalledWhenItIsAdded)
{
    RecordingListener primary(kTypeA, 9, &calls);
    PrimaryOffering listener(kTypeA, 1, &calls);
    listener.m_Primary = &primary;
    queue->AddListener(&listener);
    PostWord(kTypeA, 5);
    queue->Dispatch();
    EXPECT_EQ(calls, (std::vector<std::pair<int, uint32_t>>{{1, 5}, {9, 5}}));
}

TEST_F(EventQueueTest, PostedAddAndRemoveChangeListenersInTheirPlaceInTheStream)
{
    RecordingListener listener(kTypeA, 1, &calls);
    PostWord(kTypeA, 1);
    std::thread other(
        [&]
        {
            // Adding and removing travel through the ring like other events and take effect only
            // when dispatched. Word 1 is therefore too early, word 2 is delivered and word 3 is
            // too late.
            PostListener(kAddListenerEventId, &listener);
            PostWord(kTypeA, 2);
            PostListener(kRemoveListenerEventId, &listener);
            PostWord(kTypeA, 3);
        });
    // Joining first makes sure that all five events are in the ring before the single Dispatch.
    other.join();
    queue->Dispatch();
    EXPECT_EQ(calls, (std::vector<std::pair<int, uint32_t>>{{1, 2}}));
}

TEST_F(EventQueueTest, PayloadsUpTo8196BytesArriveIntactAndLargerAreRefused)
{
    struct Checker : EventListener
    {
        void Handle(EventTypeId, const void* payload) override
        {
            const uint8_t* bytes = static_cast<const uint8_t*>(payload);
            // Reads the full maximum whatever was posted, so only payloads of exactly that size
            // may reach this listener.
            for (uint32_t i = 0; i < EventQueue::kMaxPayloadSize; ++i)
                errors += bytes[i] != uint8_t(i * 3);
            ++calls;
        }
        void GetEventType(EventTypeId& type) const override { type = kTypeA; }
        int calls = 0;
        int errors = 0;
    } checker;
    queue->AddListener(&checker);
    // One byte above the limit, so that even the refused post is given a buffer of the size it
    // names.
    std::vector<uint8_t> payload(EventQueue::kMaxPayloadSize + 1);
    for (uint32_t i = 0; i < payload.size(); ++i)
        payload[i] = uint8_t(i * 3);
    EXPECT_FALSE(queue->Post(kTypeA, payload.data(), EventQueue::kMaxPayloadSize + 1));
    ASSERT_EQ(g_LoggedModes.size(), 1u);
    EXPECT_EQ(g_LoggedModes[0], 1u);
    ASSERT_TRUE(queue->Post(kTypeA, payload.data(), EventQueue::kMaxPayloadSize));
    queue->Dispatch();
    // One call shows that the refused post left nothing behind in the ring.
    EXPECT_EQ(checker.calls, 1);
    EXPECT_EQ(checker.errors, 0);
}

// Large events of a counted pattern, so that records cross the end of the
// 4 MiB ring and a full ring is met.
struct PatternListener : EventListener
{
    static constexpr uint32_t kSize = 6000;

    void Handle(EventTypeId, const void* payload) override
    {
        uint32_t words[kSize / 4];
        std::memcpy(words, payload, kSize);
        // The words of an event count up from its first, so a record torn at the end of the ring
        // or partly overwritten breaks the sequence.
        for (uint32_t i = 0; i < kSize / 4; ++i)
            errors += words[i] != words[0] + i;
        order.push_back(words[0]);
    }
    void GetEventType(EventTypeId& type) const override { type = kTypeA; }

    std::vector<uint32_t> order;
    int errors = 0;
};

void PostPattern(EventQueue* queue, uint32_t index)
{
    uint32_t words[PatternListener::kSize / 4];
    // An event has 1500 words, fewer than the step of 10000, so no two events share a value: event
    // 2 holds 20000 to 21499.
    for (uint32_t i = 0; i < PatternListener::kSize / 4; ++i)
        words[i] = index * 10000 + i;
    ASSERT_TRUE(queue->Post(kTypeA, words, sizeof words));
}

TEST_F(EventQueueTest, OwnerPostingIntoAFullRingDispatchesFirstAndRecordsCrossTheEndIntact)
{
    PatternListener listener;
    queue->AddListener(&listener);
    // About 700 such events fill the ring; posting 1000 without a dispatch
    // makes the owner dispatch on its own, and later records wrap.
    constexpr uint32_t kEvents = 1000;
    for (uint32_t i = 0; i < kEvents; ++i)
    {
        PostPattern(queue, i);
        // The 601 payloads so far take 3606000 bytes, below the ring's 4194304, so nothing may
        // have been dispatched yet.
        if (i == 600)
        {
            EXPECT_TRUE(listener.order.empty());
        }
    }
    EXPECT_FALSE(listener.order.empty()) << "the full ring was dispatched by the posting owner";
    queue->Dispatch();
    // Events delivered during posting and those left for this Dispatch must together give every
    // index once, in order.
    ASSERT_EQ(listener.order.size(), kEvents);
    for (uint32_t i = 0; i < kEvents; ++i)
        EXPECT_EQ(listener.order[i], i * 10000);
    EXPECT_EQ(listener.errors, 0);
}

TEST_F(EventQueueTest, AListenerPostingIntoAFullRingStillReadsItsOwnPayload)
{
    // The listener posts enough large events to fill the ring, which dispatches them from inside its own
    // Handle; its payload must not be overwritten by the events delivered there.
    struct Poster : EventListener
    {
        void Handle(EventTypeId, const void* payload) override
        {
            // Keeps a copy from before the nested posts, to compare with what the payload pointer
            // shows after them.
            std::vector<uint8_t> before(static_cast<const uint8_t*>(payload),
                                        static_cast<const uint8_t*>(payload) + sizeof(bytes));
            // 1000 payloads of 6000 bytes exceed the 4 MiB ring, so some of these posts must
            // dispatch while this Handle is still running.
            for (uint32_t i = 0; i < 1000; ++i)
                PostPattern(queue, i);
            // The first-byte test makes sure the copy held the posted bytes to begin with; two
            // equal but wrong blocks would pass the comparison alone.
            intact = std::memcmp(before.data(), payload, sizeof(bytes)) == 0 && before[0] == 0x5A;
        }
        void GetEventType(EventTypeId& type) const override { type = kTypeB; }

        EventQueue* queue = nullptr;
        uint8_t bytes[EventQueue::kMaxPayloadSize];
        bool intact = false;
    };
    PatternListener pattern;
    Poster poster;
    poster.queue = queue;
    std::memset(poster.bytes, 0x5A, sizeof poster.bytes);
    queue->AddListener(&pattern);
    queue->AddListener(&poster);
    ASSERT_TRUE(queue->Post(kTypeB, poster.bytes, sizeof poster.bytes));
    queue->Dispatch();
    EXPECT_TRUE(poster.intact);
    // The outer Dispatch goes on until the ring is empty, so it also delivers the events its own
    // listener posted.
    ASSERT_EQ(pattern.order.size(), 1000u);
    EXPECT_EQ(pattern.errors, 0);
}

TEST_F(EventQueueTest, OtherThreadsWaitForTheOwnerWhenTheRingIsFullAndKeepTheirOrder)
{
    struct ThreadListener : EventListener
    {
        void Handle(EventTypeId, const void* payload) override
        {
            uint32_t words[2];
            std::memcpy(words, payload, sizeof words);
            // Word 0 is the posting thread and word 1 its running number. Order is checked within
            // each thread, not between threads. Setting next from the received number makes one
            // gap count as one error instead of spoiling all later events.
            errors += words[1] != next[words[0]];
            next[words[0]] = words[1] + 1;
        }
        void GetEventType(EventTypeId& type) const override { type = kTypeB; }
        uint32_t next[4] = {};
        int errors = 0;
    } listener;
    queue->AddListener(&listener);
    constexpr uint32_t kPerThread = 3000;
    std::atomic<int> finished{0};
    std::vector<std::thread> posters;
    for (uint32_t t = 0; t < 4; ++t)
    {
        posters.emplace_back(
            [&, t]
            {
                // Padding makes 12000 events more than the ring holds at once.
                uint32_t words[1024] = {t, 0};
                // 12000 payloads of 4096 bytes are 49152000 bytes, over eleven times the ring, so
                // posters cannot finish unless the owner keeps dispatching.
                for (uint32_t i = 0; i < kPerThread; ++i)
                {
                    words[1] = i;
                    queue->Post(kTypeB, words, sizeof words);
                }
                ++finished;
            });
    }
    // Dispatch must run while the posters do. Joining them first would hang as soon as one waited
    // for room.
    while (finished.load() < 4)
    {
        queue->Dispatch();
        std::this_thread::yield();
    }
    for (std::thread& poster : posters)
        poster.join();
    // Picks up events posted after the last pass of the loop.
    queue->Dispatch();
    EXPECT_EQ(listener.errors, 0);
    for (uint32_t next : listener.next)
        EXPECT_EQ(next, kPerThread);
}

TEST(EventRing, CommitsBecomeReadableInReservationOrder)
{
    EventRing ring;
    ASSERT_TRUE(ring.Init(64));
    uint32_t first = 1, second = 2;
    // Reserved before the other thread starts, which fixes this record as the earlier of the two.
    uint32_t* a = ring.Reserve(4);
    ASSERT_NE(a, nullptr);
    std::atomic<bool> committed{false};
    std::thread later(
        [&]
        {
            uint32_t* b = ring.Reserve(4);
            ring.Commit(b, &second, 0, 4);
            committed = true;
        });
    // Each record takes a 4-byte length and 4 bytes of payload, so 16 means that the second place
    // has been reserved as well.
    while (ring.GetReservePosition() != 16)
        std::this_thread::yield();
    uint32_t read[2];
    EXPECT_FALSE(ring.Read(read)) << "the later commit waits for the earlier reservation";
    EXPECT_FALSE(committed.load());
    // The other thread's Commit does not return until this one is made, so the join must come
    // after it.
    ring.Commit(a, &first, 0, 4);
    later.join();
    uint32_t length = 0;
    ASSERT_TRUE(ring.Read(read, &length));
    // The length read back is that of the payload, without the 4 bytes stored in front of it.
    EXPECT_EQ(length, 4u);
    EXPECT_EQ(read[0], 1u);
    ASSERT_TRUE(ring.Read(read));
    EXPECT_EQ(read[0], 2u);
    EXPECT_FALSE(ring.Read(read));
}

TEST(EventRing, ReaderHandsBackHeldBytesWhenAPosterFindsNoRoom)
{
    EventRing ring;
    ASSERT_TRUE(ring.Init(65536));
    const uint64_t value = 0x0123456789ABCDEF;
    for (int i = 0; i < 2; ++i)
        ring.Commit(ring.Reserve(8), &value, 0, 8);
    uint64_t read[2];
    ASSERT_TRUE(ring.Read(read));
    ASSERT_TRUE(ring.Read(read));
    EXPECT_FALSE(ring.Read(read));
    ASSERT_EQ(ring.GetReadPosition(), 0u) << "a few bytes read are held back while nobody needs them";
    // Everything but those 24 bytes and the one-byte gap: the poster needs them back.
    EXPECT_EQ(ring.Reserve(65536 - 24 - 4 - 1), nullptr);
    // There is no record to return, but after the failed Reserve this Read gives back the 2 * (4 +
    // 8) = 24 held bytes. The same request then succeeds.
    EXPECT_FALSE(ring.Read(read));
    EXPECT_EQ(ring.GetReadPosition(), 24u);
    EXPECT_NE(ring.Reserve(65536 - 24 - 4 - 1), nullptr);
}

TEST(EventRing, KeepsOneGapSoThatFullIsNeverTakenForEmptyAndWrapsRecords)
{
    EventRing ring;
    EXPECT_FALSE(ring.Init(48)) << "not a power of two";
    ASSERT_TRUE(ring.Init(32));
    // Records of 4 + 8 bytes: two fit (24), a third would meet the read position.
    const uint64_t values[] = {0x1111111122222222, 0x3333333344444444, 0x5555555566666666};
    for (int i = 0; i < 2; ++i)
        ring.Commit(ring.Reserve(8), &values[i], 0, 8);
    // 24 + 12 = 36 would pass the end at 32 and reach 4, beyond the read position at 0, where
    // unread data lies.
    EXPECT_EQ(ring.Reserve(8), nullptr);
    EXPECT_EQ(ring.Reserve(40), nullptr) << "larger than the ring";
    uint64_t read[2];
    // Frees bytes 0 to 11, so the third record can now end at 4 without touching the second one.
    ASSERT_TRUE(ring.Read(read));
    EXPECT_EQ(read[0], values[0]);
    // 24 + 12 passes the end: the record wraps and still reads back whole.
    uint32_t* wrapped = ring.Reserve(8);
    ASSERT_NE(wrapped, nullptr);
    ring.Commit(wrapped, &values[2], 0, 8);
    // Positions wrap with the ring: 36 - 32 = 4. The record has 8 bytes at the end and 4 at the
    // start.
    EXPECT_EQ(ring.GetCommitPosition(), 4u);
    ASSERT_TRUE(ring.Read(read));
    EXPECT_EQ(read[0], values[1]);
    ASSERT_TRUE(ring.Read(read));
    EXPECT_EQ(read[0], values[2]);
    // Read and commit positions have met again at 4, which has to mean empty. A completely filled
    // ring would look the same, hence the gap.
    EXPECT_FALSE(ring.Read(read));
}

} // namespace
