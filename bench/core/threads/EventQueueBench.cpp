#include "core/memory/Allocation.h"
#include "core/threads/EventQueue.h"

#include <benchmark/benchmark.h>
#include <concurrentqueue/concurrentqueue.h>

#include <atomic>
#include <cstdint>
#include <cstring>
#include <functional>
#include <map>
#include <new>
#include <thread>

// Every benchmark thread posts small events while one dispatching thread
// delivers them all the time: the figure is the time per event, posted and
// delivered. The peer carries the same events through moodycamel's
// ConcurrentQueue and delivers them through a map of handlers by type. Our
// ring is bounded, so a poster waits for the dispatcher when it is full, while
// the peer's queue grows without bound: timing only the peer's enqueue would
// not be the same work. So both posters wait, every kSettleEvery events, until
// everything posted so far has been delivered.

namespace
{

constexpr EventTypeId kType{0x11, 0x22, 0x33, 0x44};

struct Payload
{
    uint32_t words[4];
};

// Events delivered (each payload's first word is 1) and events posted, in steps of kSettleEvery.
std::atomic<uint64_t> g_Handled{0};
std::atomic<uint64_t> g_Posted{0};
constexpr uint32_t kSettleEvery = 1024;

void Deliver(uint32_t count)
{
    // Only the dispatching thread writes it.
    g_Handled.store(g_Handled.load(std::memory_order_relaxed) + count, std::memory_order_release);
}

void Settle(uint32_t& sinceSettle)
{
    if (++sinceSettle < kSettleEvery)
        return;
    sinceSettle = 0;
    const uint64_t posted = g_Posted.fetch_add(kSettleEvery, std::memory_order_acq_rel) + kSettleEvery;
    while (g_Handled.load(std::memory_order_acquire) < posted)
        std::this_thread::yield();
}

void ResetCounters()
{
    g_Handled.store(0);
    g_Posted.store(0);
}

struct CountingListener : EventListener
{
    void Handle(EventTypeId, const void* payload) override
    {
        uint32_t first;
        std::memcpy(&first, payload, sizeof first);
        Deliver(first);
    }
    void GetEventType(EventTypeId& type) const override { type = kType; }
};

void Configure(benchmark::internal::Benchmark* bench)
{
    bench->Threads(1)->Threads(4)->Threads(8)->UseRealTime();
}

void BM_EventQueue_Ours(benchmark::State& state)
{
    static std::atomic<EventQueue*> queue;
    static std::atomic<bool> stop;
    static std::thread dispatcher;
    static CountingListener listener;
    if (state.thread_index() == 0)
    {
        stop = false;
        ResetCounters();
        // The dispatching thread owns the queue, so it creates it.
        dispatcher = std::thread(
            []
            {
                void* memory = AllocateTagged(sizeof(EventQueue), MemoryCategory(6), alignof(EventQueue),
                                              __FILE__, __LINE__);
                EventQueue* own = new (memory) EventQueue(MemoryCategory(6));
                own->AddListener(&listener);
                queue = own;
                while (!stop.load(std::memory_order_relaxed))
                    own->Dispatch();
                own->Dispatch();
                queue = nullptr;
                own->~EventQueue();
                FreeTagged(own, MemoryCategory(6));
            });
        while (!queue.load())
            std::this_thread::yield();
    }
    EventQueue* target = nullptr;
    const Payload payload{{1, 2, 3, 4}};
    uint32_t sinceSettle = 0;
    for (auto _ : state)
    {
        if (!target)
            target = queue.load();
        target->Post(kType, &payload, sizeof payload);
        Settle(sinceSettle);
    }
    if (state.thread_index() == 0)
    {
        stop = true;
        dispatcher.join();
    }
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_EventQueue_Ours)->Apply(Configure);

struct PeerEvent
{
    EventTypeId type;
    Payload payload;
};

struct TypeLess
{
    bool operator()(const EventTypeId& a, const EventTypeId& b) const { return EventTypeIdLess()(a, b); }
};

void BM_EventQueue_ConcurrentQueue(benchmark::State& state)
{
    static moodycamel::ConcurrentQueue<PeerEvent>* queue;
    static std::map<EventTypeId, std::function<void(const Payload&)>, TypeLess> handlers;
    static std::atomic<bool> stop;
    static std::thread dispatcher;
    if (state.thread_index() == 0)
    {
        queue = new moodycamel::ConcurrentQueue<PeerEvent>();
        handlers[kType] = [](const Payload& payload) { Deliver(payload.words[0]); };
        stop = false;
        ResetCounters();
        dispatcher = std::thread(
            []
            {
                PeerEvent events[256];
                auto deliver = [&]
                {
                    while (size_t count = queue->try_dequeue_bulk(events, 256))
                    {
                        for (size_t i = 0; i < count; ++i)
                        {
                            auto found = handlers.find(events[i].type);
                            if (found != handlers.end())
                                found->second(events[i].payload);
                        }
                    }
                };
                while (!stop.load(std::memory_order_relaxed))
                    deliver();
                deliver();
            });
    }
    const PeerEvent event{kType, {{1, 2, 3, 4}}};
    uint32_t sinceSettle = 0;
    for (auto _ : state)
    {
        queue->enqueue(event);
        Settle(sinceSettle);
    }
    if (state.thread_index() == 0)
    {
        stop = true;
        dispatcher.join();
        delete queue;
    }
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_EventQueue_ConcurrentQueue)->Apply(Configure);

} // namespace
