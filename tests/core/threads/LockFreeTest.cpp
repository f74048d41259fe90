/*
 * Exercises a lock-free stack, a lock-free queue and the tagged pointer word, first on one thread
 * with exact pointers and tags, then with several threads at once. The stack links caller-owned
 * nodes through their own first word, and its tag rises with each successful update. The queue
 * keeps one dummy node, so Dequeue hands back the old dummy filled with the next entry's payload,
 * and node ownership moves with it. The concurrent queue test joins the two: nodes leave a free
 * stack, travel through the queue and return to the stack.
 */
#include "core/memory/Allocation.h"
#include "core/memory/LockFreeStack.h"
#include "core/threads/LockFreeQueue.h"

#include <gtest/gtest.h>

#include <atomic>
#include <new>
#include <thread>
#include <vector>

namespace {

// The stack takes bare void pointers and writes the link into the node's first word, so link has
// to stay the first member.
struct StackNode
{
    void* link;
    int value;
};

TEST(LockFreeStack, PushThenPopReturnsTheNodeAndEmptyPopKeepsTheTag)
{
    LockFreeStack* stack = LockFreeStack::Create();
    ASSERT_NE(stack, nullptr);
    EXPECT_TRUE(stack->IsEmpty());
    EXPECT_EQ(stack->Pop(), nullptr);
    EXPECT_EQ(stack->PopAll(), nullptr);
    EXPECT_EQ(stack->Top().GetTag(), 0u) << "empty pops change nothing";

    StackNode a{nullptr, 1}, b{nullptr, 2};
    EXPECT_EQ(stack->Push(&a), nullptr);
    EXPECT_EQ(stack->Push(&b), &a) << "Push answers the top it was linked in front of";
    EXPECT_FALSE(stack->IsEmpty());
    EXPECT_EQ(stack->Pop(), &b);
    EXPECT_EQ(stack->Pop(), &a);
    // Two pushes and two pops make four updates; the pops on the empty stack before and after add
    // none.
    uint32_t tag = stack->Top().GetTag();
    EXPECT_EQ(tag, 4u) << "every successful update counts";
    EXPECT_EQ(stack->Pop(), nullptr);
    EXPECT_EQ(stack->Top().GetTag(), tag);
    LockFreeStack::Destroy(stack);
}

TEST(LockFreeStack, PushChainAndPopAllKeepStackOrder)
{
    LockFreeStack stack;
    StackNode a{nullptr, 1}, b{nullptr, 2}, c{nullptr, 3}, d{nullptr, 4};
    stack.Push(&d);
    // The caller links the inside of the chain; PushChain writes just the last node's link, here
    // from c to d.
    a.link = &b;
    b.link = &c;
    stack.PushChain(&a, &c);
    EXPECT_EQ(c.link, &d) << "the chain's end links to the old top";
    EXPECT_EQ(stack.Pop(), &a);
    EXPECT_EQ(stack.Pop(), &b);
    EXPECT_EQ(stack.Pop(), &c);

    // Only d is still on the stack, so the list becomes c, b, a, d and PopAll detaches it without
    // touching the links.
    stack.Push(&a);
    stack.Push(&b);
    stack.Push(&c);
    EXPECT_EQ(stack.PopAll(), &c);
    EXPECT_TRUE(stack.IsEmpty());
    EXPECT_EQ(c.link, &b);
    EXPECT_EQ(b.link, &a);
    EXPECT_EQ(a.link, &d) << "the bottom still links to what was under it";
}

// Queue nodes come from the same category as the queue's own dummy, because
// ownership moves: Destroy frees whichever node is the dummy at the end.
LockFreeQueueNode* NewQueueNode(uintptr_t payload0)
{
    void* memory = AllocateTagged(sizeof(LockFreeQueueNode), MemoryCategory::LockFree, alignof(LockFreeQueueNode),
                                  __FILE__, __LINE__);
    return new (memory) LockFreeQueueNode{nullptr, {payload0, 0, 0}};
}

void FreeQueueNode(LockFreeQueueNode* node)
{
    FreeTagged(node, MemoryCategory::LockFree);
}

TEST(LockFreeQueue, PayloadsComeOutInOrderOnNodesThatAreNotTheOnesEnqueued)
{
    LockFreeQueue* queue = LockFreeQueue::Create();
    ASSERT_NE(queue, nullptr);
    EXPECT_TRUE(queue->IsEmpty());
    EXPECT_EQ(queue->Dequeue(), nullptr);
    EXPECT_EQ(queue->Head().GetTag(), 0u);
    auto* firstDummy = static_cast<LockFreeQueueNode*>(queue->Head().GetPointer());

    LockFreeQueueNode* nodes[3];
    for (int i = 0; i < 3; ++i)
    {
        nodes[i] = NewQueueNode(uintptr_t(i + 1));
        nodes[i]->payload[1] = uintptr_t(10 * (i + 1));
        nodes[i]->payload[2] = uintptr_t(100 * (i + 1));
        queue->Enqueue(nodes[i]);
    }
    EXPECT_FALSE(queue->IsEmpty());

    // Each Dequeue copies the next entry's payload into the current dummy, returns that node and
    // makes the entry's own node the new dummy. So payload 1, 10, 100 comes out on firstDummy
    // while nodes[0] stays behind in the queue.
    LockFreeQueueNode* expectedNodes[3] = {firstDummy, nodes[0], nodes[1]};
    for (int i = 0; i < 3; ++i)
    {
        LockFreeQueueNode* node = queue->Dequeue();
        ASSERT_EQ(node, expectedNodes[i]) << "entry " << i;
        EXPECT_EQ(node->payload[0], uintptr_t(i + 1));
        EXPECT_EQ(node->payload[1], uintptr_t(10 * (i + 1)));
        EXPECT_EQ(node->payload[2], uintptr_t(100 * (i + 1)));
        // No other thread uses this queue, so the node can be freed at once; the concurrent test
        // recycles its nodes until the threads are joined, since a stale consumer may still read
        // them.
        FreeQueueNode(node);
    }
    EXPECT_TRUE(queue->IsEmpty());
    EXPECT_EQ(queue->Head().GetPointer(), nodes[2]) << "the last entry's node is the dummy now";
    uint32_t tag = queue->Head().GetTag();
    EXPECT_EQ(tag, 3u);
    EXPECT_EQ(queue->Dequeue(), nullptr);
    EXPECT_EQ(queue->Head().GetTag(), tag);
    LockFreeQueue::Destroy(queue);
}

TEST(LockFreeQueue, EnqueueChainAppendsInOrder)
{
    LockFreeQueue* queue = LockFreeQueue::Create();
    LockFreeQueueNode* a = NewQueueNode(1);
    LockFreeQueueNode* b = NewQueueNode(2);
    LockFreeQueueNode* c = NewQueueNode(3);
    queue->Enqueue(a);
    b->next = c;
    queue->EnqueueChain(b, c);
    for (uintptr_t expected = 1; expected <= 3; ++expected)
    {
        LockFreeQueueNode* node = queue->Dequeue();
        ASSERT_NE(node, nullptr);
        EXPECT_EQ(node->payload[0], expected);
        FreeQueueNode(node);
    }
    EXPECT_EQ(queue->Dequeue(), nullptr);
    LockFreeQueue::Destroy(queue);
}

TEST(TaggedPointer, TagGuardedOperations)
{
    TaggedPointer word;
    StackNode a{nullptr, 1}, b{nullptr, 2};
    EXPECT_EQ(word.GetPointer(), nullptr);
    EXPECT_EQ(word.GetTag(), 0u);

    EXPECT_TRUE(word.PushIfTag(&a, 0));
    EXPECT_TRUE(word.PushIfTag(&b, 0));
    EXPECT_EQ(b.link, &a);
    EXPECT_EQ(word.GetPointer(), &b);
    EXPECT_EQ(word.GetTag(), 0u) << "PushIfTag keeps the tag";

    // The self-link is a marker: a push that wrote the link before checking the tag would leave b
    // there.
    StackNode c{&c, 3};
    EXPECT_FALSE(word.PushIfTag(&c, 5)) << "stale tag";
    EXPECT_EQ(word.GetPointer(), &b);
    EXPECT_EQ(word.GetTag(), 0u);
    EXPECT_EQ(c.link, &c) << "a refused node is not linked";

    EXPECT_EQ(word.TakeIfUnchanged(&b, 7), nullptr) << "wrong tag";
    EXPECT_EQ(word.TakeIfUnchanged(&a, 0), nullptr) << "wrong pointer";
    // Pointer and tag must both match. Success takes the whole list, not just its top: b still
    // links to a, yet the word becomes null and the tag goes from 0 to 1.
    EXPECT_EQ(word.TakeIfUnchanged(&b, 0), &b);
    EXPECT_EQ(word.GetPointer(), nullptr);
    EXPECT_EQ(word.GetTag(), 1u);

    word.Store(&a, 41);
    EXPECT_EQ(word.ExchangeWithTag(9), &a);
    TaggedPointer::Value value = word.Read();
    EXPECT_EQ(value.pointer, nullptr);
    EXPECT_EQ(value.tag, 9u);
    EXPECT_EQ(word.ExchangeWithTag(10), nullptr) << "the first guess {null, tag - 1} is right";
    EXPECT_EQ(word.GetTag(), 10u);

    word.Store(&a, 0xFFFFFFFFu);
    EXPECT_EQ(word.TakeIfUnchanged(&a, 0xFFFFFFFFu), &a);
    EXPECT_EQ(word.GetTag(), 0u) << "the tag wraps";
    word.Clear();
    EXPECT_EQ(word.Read().pointer, nullptr);
}

// Several threads move nodes between two stacks; each node must exist exactly once at the end.
TEST(LockFreeStack, ConcurrentPushAndPopLoseAndDuplicateNothing)
{
    constexpr int kThreads = 4, kNodes = 256, kRounds = 5000;
    std::vector<StackNode> nodes(kNodes);
    LockFreeStack from, to;
    for (int i = 0; i < kNodes; ++i)
    {
        nodes[i].value = i;
        from.Push(&nodes[i]);
    }
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t)
        threads.emplace_back([&, t] {
            for (int round = 0; round < kRounds; ++round)
            {
                // Neighbouring threads move nodes in opposite directions and swap every round: in
                // round 0, thread 0 goes from "to" to "from" while thread 1 goes the other way.
                LockFreeStack& source = (round + t) % 2 ? from : to;
                LockFreeStack& target = (round + t) % 2 ? to : from;
                if (void* node = source.Pop())
                    target.Push(node);
                if (round % 64 == 0)
                {
                    if (void* chain = source.PopAll())
                    {
                        // PushChain needs the chain's last node. The walk ends because the first
                        // node pushed onto an empty stack gets a null link.
                        void* last = chain;
                        while (void* next = TaggedPointer::LoadLink(last))
                            last = next;
                        target.PushChain(chain, last);
                    }
                }
            }
        });
    for (std::thread& thread : threads)
        thread.join();

    std::vector<int> seen(kNodes, 0);
    for (LockFreeStack* stack : {&from, &to})
        while (void* node = stack->Pop())
            ++seen[static_cast<StackNode*>(node)->value];
    for (int i = 0; i < kNodes; ++i)
        EXPECT_EQ(seen[i], 1) << "node " << i;
}

// Producers enqueue numbered payloads; consumers recycle the nodes they get back
// through a free stack. Every number must arrive once, in order per producer.
TEST(LockFreeQueue, ConcurrentProducersAndConsumersDeliverEveryPayloadOnceInOrder)
{
    // 60000 payloads pass through 64 nodes, so nodes are reused constantly while other threads may
    // still hold old pointers to them.
    constexpr int kProducers = 3, kConsumers = 3, kPerProducer = 20000, kNodes = 64;
    LockFreeQueue* queue = LockFreeQueue::Create();
    LockFreeStack freeNodes;
    for (int i = 0; i < kNodes; ++i)
        freeNodes.Push(NewQueueNode(0));

    std::atomic<int> delivered{0};
    std::vector<std::vector<uint8_t>> seen(kProducers, std::vector<uint8_t>(kPerProducer, 0));
    std::atomic<bool> orderBroken{false};
    std::vector<std::thread> threads;
    for (int p = 0; p < kProducers; ++p)
        threads.emplace_back([&, p] {
            for (int i = 0; i < kPerProducer; ++i)
            {
                void* free;
                // An empty free stack means the nodes are all in use; the producer waits for a
                // consumer to return one.
                while (!(free = freeNodes.Pop()))
                    SpinPause();
                auto* node = static_cast<LockFreeQueueNode*>(free);
                // A consumer holding a stale head may read these words right now.
                LockFreeQueue::WritePayload(node, 0, uintptr_t(p));
                LockFreeQueue::WritePayload(node, 1, uintptr_t(i));
                queue->Enqueue(node);
            }
        });
    for (int c = 0; c < kConsumers; ++c)
        threads.emplace_back([&] {
            // Order is judged per consumer, because two consumers may record neighbouring numbers
            // in either order.
            std::vector<int> lastFrom(kProducers, -1);
            while (delivered.load() < kProducers * kPerProducer)
            {
                LockFreeQueueNode* node = queue->Dequeue();
                if (!node)
                {
                    SpinPause();
                    continue;
                }
                // Both words must be read before the node goes back to the free stack, where a
                // producer may take and overwrite it.
                auto producer = int(LockFreeQueue::ReadPayload(node, 0));
                auto number = int(LockFreeQueue::ReadPayload(node, 1));
                freeNodes.Push(node);
                if (number <= lastFrom[producer])
                    orderBroken = true;
                lastFrom[producer] = number;
                // The bytes are not atomic; when each number arrives once, no two consumers write
                // the same one.
                ++seen[producer][number];
                delivered.fetch_add(1);
            }
        });
    for (std::thread& thread : threads)
        thread.join();

    EXPECT_FALSE(orderBroken) << "one consumer saw a producer's entries out of order";
    EXPECT_EQ(queue->Dequeue(), nullptr);
    int wrong = 0;
    for (auto& perProducer : seen)
        for (uint8_t count : perProducer)
            wrong += count != 1;
    EXPECT_EQ(wrong, 0);

    // With the queue's dummy there are 65 nodes; 64 come off the free stack and Destroy frees the
    // last one as the dummy.
    int freed = 0;
    while (void* node = freeNodes.Pop())
    {
        FreeQueueNode(static_cast<LockFreeQueueNode*>(node));
        ++freed;
    }
    EXPECT_EQ(freed, kNodes) << "the first dummy took the place of the last entry's node";
    LockFreeQueue::Destroy(queue);
}

} // namespace
