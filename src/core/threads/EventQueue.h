#pragma once

#include "core/memory/Allocation.h"

#include <atomic>
#include <cstdint>

// A 128-bit event type (or interface) identifier as four 32-bit words.
struct EventTypeId
{
    uint32_t w0;
    uint32_t w1;
    uint32_t w2;
    uint32_t w3;

    friend bool operator==(const EventTypeId&, const EventTypeId&) = default;
};

// Order of the listener map: w1, w0, w3, w2 as unsigned words, most significant first.
struct EventTypeIdLess
{
    bool operator()(const EventTypeId& a, const EventTypeId& b) const;
};

// The queue's identifier in the plug-in interface registry.
constexpr EventTypeId kEventQueueInterfaceId{0xF5AE374D, 0x9959C347, 0x8EF49E7F, 0x9BADE6FC};
// Built-in events whose payload is one EventListener pointer: other threads
// add and remove listeners by posting these, so that only the dispatching
// thread touches the listener map.
constexpr EventTypeId kAddListenerEventId{0x0584B24B, 0x19D73640, 0x26D3F3C9, 0x98B9EFBE};
constexpr EventTypeId kRemoveListenerEventId{0x4F577F4A, 0x8D4A317C, 0x7566A905, 0x851D6E45};

// Receives the events of one type; owned by whoever adds it. The listeners of
// a type form a singly linked list, newest first.
class EventListener
{
public:
    virtual ~EventListener() = default;
    // payload points into the queue's dispatch buffer, valid during the call.
    virtual void Handle(EventTypeId type, const void* payload) = 0;
    virtual void GetEventType(EventTypeId& type) const = 0;
    // A non-null answer becomes the primary handler of its type when this
    // listener is added.
    virtual EventListener* GetPrimaryHandler() { return nullptr; }

    EventListener* m_Next = nullptr;
};

// A multi-producer, single-consumer byte ring of records {32-bit length n,
// n bytes rounded up to 4}; records may wrap around the end. Any thread
// reserves and commits, and commits become readable strictly in reservation
// order; one thread reads.
class EventRing
{
public:
    static constexpr MemoryCategory kCategory = MemoryCategory::LockFree;

    EventRing() = default;
    ~EventRing() { Release(); }
    EventRing(const EventRing&) = delete;
    EventRing& operator=(const EventRing&) = delete;

    // size must be a power of two of at least 16; false when it is not or the
    // buffer cannot be had.
    bool Init(uint32_t size);
    void Release();
    uint32_t GetSize() const { return m_Size; }

    // Room for n bytes: the record's length word, or null while the ring is too full.
    uint32_t* Reserve(uint32_t n);
    // Copies count bytes to the record's payload at offset, wrapping at the end.
    void Write(uint32_t* record, const void* bytes, uint32_t offset, uint32_t count);
    // Copies the bytes when given, then publishes the record once every earlier
    // reservation has been published.
    void Commit(uint32_t* record, const void* data, uint32_t offset, uint32_t count);
    // The oldest published record's bytes into destination; false when there is none.
    bool Read(void* destination, uint32_t* length = nullptr);

    uint32_t GetReadPosition() const { return m_Read.load(std::memory_order_relaxed); }
    uint32_t GetCommitPosition() const { return m_Commit.load(std::memory_order_relaxed); }
    uint32_t GetReservePosition() const { return m_Reserve.load(std::memory_order_relaxed); }

private:
    uint32_t OffsetOf(const uint32_t* record) const;

    uint8_t* m_Buffer = nullptr;
    uint8_t* m_BufferEnd = nullptr;
    uint32_t m_Size = 0;
    // The reader's own copies: it looks at the commit position only when it
    // has read everything it last saw, and publishes its read position when it
    // has freed a sixty-fourth of the ring, or when it runs dry with a 1024th
    // of the ring read or while a poster found no room, so that posting threads and the reader seldom touch each
    // other's cache lines.
    alignas(64) uint32_t m_ReaderPosition = 0;
    uint32_t m_ReaderCommit = 0;
    uint32_t m_ReaderPublished = 0;
    // Set by a poster that found the ring too full; the reader clears it when it publishes.
    alignas(64) std::atomic<bool> m_RoomWanted{false};
    alignas(64) std::atomic<uint32_t> m_Read{0};
    alignas(64) std::atomic<uint32_t> m_Commit{0};
    alignas(64) std::atomic<uint32_t> m_Reserve{0};
};

// Typed events from any thread, delivered to listeners on the thread that
// created the queue (the main thread, once per frame in frame hook 30).
//
// Shutdown order: every thread that may post (workers, plug-in threads) must
// have stopped before DestroyEventQueue, which frees the queue under them
// otherwise; the program destroys it in ShutdownCoreServices, after all of its
// threads are joined.
class EventQueue
{
public:
    static constexpr uint32_t kMaxPayloadSize = 8196;
    static constexpr uint32_t kRingSize = 4 * 1024 * 1024;

    explicit EventQueue(MemoryCategory category);
    ~EventQueue();
    EventQueue(const EventQueue&) = delete;
    EventQueue& operator=(const EventQueue&) = delete;

    // False when the ring or the listener map cannot be had.
    bool IsValid() const;

    // Copies the event into the ring. A payload above kMaxPayloadSize is
    // refused (logged, false). When the ring is full the owner thread first
    // dispatches what is pending; other threads wait for the owner to do so.
    bool Post(const EventTypeId& type, const void* payload, uint32_t size);
    // Owner thread only: delivers every pending event in posting order to the
    // listeners of its type, newest first, then to the type's primary handler.
    void Dispatch();

    // Owner thread only; other threads post the built-in events instead.
    void AddListener(EventListener* listener);
    void RemoveListener(EventListener* listener);
    void SetPrimaryHandler(EventListener* handler);

    uint32_t GetOwnerThread() const { return m_OwnerThread; }
    MemoryCategory GetCategory() const { return m_Category; }

private:
    struct ListenerMap;

    // Forwards the listener pointer in its payload to AddListener or RemoveListener.
    class BuiltinListener : public EventListener
    {
    public:
        BuiltinListener(EventQueue* queue, const EventTypeId& type, bool adds)
            : m_Queue(queue), m_Type(type), m_Adds(adds)
        {
        }
        void Handle(EventTypeId type, const void* payload) override;
        void GetEventType(EventTypeId& type) const override { type = m_Type; }

    private:
        EventQueue* m_Queue;
        EventTypeId m_Type;
        bool m_Adds;
    };

    alignas(16) uint8_t m_DispatchBuffer[sizeof(EventTypeId) + kMaxPayloadSize];
    // Dispatches running on the owner thread: more than one while a listener's post found the ring full.
    uint32_t m_DispatchDepth = 0;
    EventRing m_Ring;
    ListenerMap* m_Listeners = nullptr;
    BuiltinListener m_AddListener;
    BuiltinListener m_RemoveListener;
    uint32_t m_OwnerThread;
    MemoryCategory m_Category;
};

// The queue is created on the thread that will dispatch it. CreateEventQueue
// answers the existing queue when there is one, and null (logged) when it
// cannot be built.
EventQueue* CreateEventQueue(MemoryCategory category);
// Creates the queue in category 6 when there is none.
EventQueue* EnsureEventQueue();
void DestroyEventQueue();
EventQueue* GetEventQueue();

// The slot that holds the queue pointer (null while there is none). It is
// what the plug-in interface registry publishes under kEventQueueInterfaceId,
// so it can be registered before the queue exists and stays valid after.
EventQueue** GetEventQueueSlot();

constexpr MemoryCategory kEventQueueDefaultCategory = MemoryCategory(6);
