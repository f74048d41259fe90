#pragma once

#include <atomic>
#include <cstdint>

// A single-producer single-consumer queue of pointers between two threads,
// neither of which takes a lock. Nodes are made at construction; the producer
// reuses those the consumer has passed, and makes one more (counted) only
// when every node is in use.
class HandoverQueue
{
public:
    explicit HandoverQueue(uint32_t preallocated);
    ~HandoverQueue();
    HandoverQueue(const HandoverQueue&) = delete;
    HandoverQueue& operator=(const HandoverQueue&) = delete;

    // Producer side; false only when a node was needed and none could be made.
    bool Push(void* value);
    // Consumer side; null when empty.
    void* Pop();

    uint32_t Count() const { return m_Count.load(std::memory_order_acquire); }
    // The nodes that can hold values, the preallocated ones and any made since.
    uint32_t NodeCount() const { return m_NodeCount.load(std::memory_order_relaxed); }
    // Whether a push now is sure not to allocate.
    bool HasSpareNode() const { return Count() < NodeCount(); }

private:
    struct Node
    {
        std::atomic<Node*> next{nullptr};
        void* value = nullptr;
    };
    Node* TakeNode();

    // Consumer: the last node read (its value is spent). The sides keep a
    // cache line apart (padding: the pools' allocations align to 16 only).
    std::atomic<Node*> m_Head{nullptr};
    char m_ConsumerPadding[64 - sizeof(void*)] = {};
    // Producer: the newest node, the oldest reusable one and the last head seen.
    Node* m_Tail = nullptr;
    Node* m_First = nullptr;
    Node* m_HeadSeen = nullptr;
    std::atomic<uint32_t> m_NodeCount{0};
    char m_ProducerPadding[64 - 3 * sizeof(void*) - sizeof(uint32_t)] = {};
    std::atomic<uint32_t> m_Count{0};
};
