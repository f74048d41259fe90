#include "core/threads/EventQueue.h"

#include "core/log/LogMessage.h"
#include "core/sync/TaggedPointer.h"
#include "core/sync/ThreadIdentity.h"
#include "core/system/SystemThreads.h"

#include <chrono>
#include <cstddef>
#include <cstring>
#include <map>
#include <new>
#include <thread>

namespace
{

uint32_t RoundUpToFour(uint32_t n)
{
    return (n + 3) & ~3u;
}

constexpr uint32_t kBackoffPauses = 64;
constexpr uint32_t kBackoffYields = 4;
// A predecessor that is merely copying commits within a few hundred pauses.
constexpr uint32_t kCommitPauses = 256;

// Waits between attempts of a thread that must let others make progress:
// short pauses first, then a few yields, then brief sleeps, so that a thread
// that waits long (for the owner to make room) does not hold a processor.
void Backoff(uint32_t attempt)
{
    if (attempt < kBackoffPauses)
        SpinPause();
    else if (attempt < kBackoffPauses + kBackoffYields)
        SystemSleepMilliseconds(0);
    else
        std::this_thread::sleep_for(std::chrono::microseconds(50));
}

// Map nodes from the memory manager in a category chosen at run time.
template <typename T> class CategoryNodeAllocator
{
public:
    using value_type = T;

    explicit CategoryNodeAllocator(MemoryCategory category) : m_Category(category) {}
    template <typename U>
    CategoryNodeAllocator(const CategoryNodeAllocator<U>& other) : m_Category(other.m_Category)
    {
    }

    T* allocate(size_t n)
    {
        return static_cast<T*>(
            AllocateTaggedWithFlags(uint32_t(n * sizeof(T)), alignof(T), m_Category, 0, __FILE__, __LINE__));
    }
    void deallocate(T* p, size_t) { FreeTagged(p, m_Category); }

    friend bool operator==(const CategoryNodeAllocator& a, const CategoryNodeAllocator& b)
    {
        return a.m_Category == b.m_Category;
    }

    MemoryCategory m_Category;
};

EventQueue* s_EventQueue = nullptr;

} // namespace

bool EventTypeIdLess::operator()(const EventTypeId& a, const EventTypeId& b) const
{
    if (a.w1 != b.w1)
        return a.w1 < b.w1;
    if (a.w0 != b.w0)
        return a.w0 < b.w0;
    if (a.w3 != b.w3)
        return a.w3 < b.w3;
    return a.w2 < b.w2;
}

// ---------------------------------------------------------------------------
// EventRing

bool EventRing::Init(uint32_t size)
{
    Release();
    if (size < 16 || (size & (size - 1)) != 0)
        return false;
    m_Buffer = static_cast<uint8_t*>(AllocateTaggedWithFlags(size, 16, kCategory, 0, __FILE__, __LINE__));
    if (!m_Buffer)
        return false;
    m_Size = size;
    m_BufferEnd = m_Buffer + size;
    m_Read.store(0, std::memory_order_relaxed);
    m_Commit.store(0, std::memory_order_relaxed);
    m_Reserve.store(0, std::memory_order_relaxed);
    m_ReaderPosition = 0;
    m_ReaderCommit = 0;
    m_ReaderPublished = 0;
    m_RoomWanted.store(false, std::memory_order_relaxed);
    return true;
}

void EventRing::Release()
{
    FreeTagged(m_Buffer, kCategory);
    m_Buffer = nullptr;
    m_BufferEnd = nullptr;
    m_Size = 0;
}

uint32_t EventRing::OffsetOf(const uint32_t* record) const
{
    return uint32_t(reinterpret_cast<const uint8_t*>(record) - m_Buffer);
}

uint32_t* EventRing::Reserve(uint32_t n)
{
    const uint32_t length = RoundUpToFour(n) + 4;
    // A record as large as the ring could never be placed.
    if (!m_Buffer || n > m_Size || length >= m_Size)
        return nullptr;
    const uint32_t mask = m_Size - 1;
    for (;;)
    {
        uint32_t tail = m_Reserve.load(std::memory_order_relaxed);
        // Acquire: the reader is done with the bytes before the read position.
        const uint32_t head = m_Read.load(std::memory_order_acquire);
        const uint32_t end = tail + length;
        const uint32_t wrapped = end & mask;
        bool full;
        if (head - tail == 1 || (head == 0 && tail == m_Size - 1))
            full = true;
        else if (tail < head)
        {
            // The reserve position never catches up with the read position:
            // equal positions mean empty.
            full = end >= head;
        }
        else
            full = end != wrapped && wrapped >= head;
        if (full)
        {
            // The reader may hold back bytes it has read; ask for them.
            if (!m_RoomWanted.load(std::memory_order_relaxed))
                m_RoomWanted.store(true, std::memory_order_relaxed);
            return nullptr;
        }
        if (m_Reserve.compare_exchange_weak(tail, wrapped, std::memory_order_relaxed))
        {
            uint32_t* record = reinterpret_cast<uint32_t*>(m_Buffer + tail);
            *record = n;
            return record;
        }
    }
}

void EventRing::Write(uint32_t* record, const void* bytes, uint32_t offset, uint32_t count)
{
    const uint32_t mask = m_Size - 1;
    const uint32_t at = (OffsetOf(record) + 4 + offset) & mask;
    const uint32_t first = count < m_Size - at ? count : m_Size - at;
    const uint8_t* source = static_cast<const uint8_t*>(bytes);
    std::memcpy(m_Buffer + at, source, first);
    std::memcpy(m_Buffer, source + first, count - first);
}

void EventRing::Commit(uint32_t* record, const void* data, uint32_t offset, uint32_t count)
{
    if (data && count)
        Write(record, data, offset, count);
    const uint32_t at = OffsetOf(record);
    const uint32_t next = (at + 4 + RoundUpToFour(*record)) & (m_Size - 1);
    for (uint32_t attempt = 0;; ++attempt)
    {
        uint32_t committed = m_Commit.load(std::memory_order_acquire);
        // Records become readable in reservation order: wait for the ones
        // reserved before this one.
        if (committed == at && m_Commit.compare_exchange_strong(committed, next, std::memory_order_acq_rel))
        {
            m_Commit.notify_all();
            return;
        }
        // The thread waited for has often lost its processor between reserving
        // and committing. Threads that only yield would keep every processor
        // busy, so that it gets none and posters convoy behind it: after a short
        // spin a waiter sleeps until the commit position moves.
        if (attempt < kCommitPauses)
            SpinPause();
        else
            m_Commit.wait(committed, std::memory_order_acquire);
    }
}

bool EventRing::Read(void* destination, uint32_t* length)
{
    const uint32_t at = m_ReaderPosition;
    if (at == m_ReaderCommit)
    {
        m_ReaderCommit = m_Commit.load(std::memory_order_acquire);
        if (at == m_ReaderCommit)
        {
            // Dry: hand the bytes read so far back once they make a 1024th of
            // the ring, or at once when a poster found no room. Publishing at
            // every dry read would move the read position's cache line to the
            // reader and back to the poster for every event.
            const uint32_t unpublished = (at - m_ReaderPublished) & (m_Size - 1);
            if (unpublished != 0 &&
                (unpublished >= m_Size / 1024 || m_RoomWanted.load(std::memory_order_relaxed)))
            {
                m_RoomWanted.store(false, std::memory_order_relaxed);
                m_Read.store(at, std::memory_order_release);
                m_ReaderPublished = at;
            }
            return false;
        }
    }
    const uint32_t mask = m_Size - 1;
    const uint32_t n = *reinterpret_cast<const uint32_t*>(m_Buffer + at);
    const uint32_t count = RoundUpToFour(n);
    const uint32_t from = (at + 4) & mask;
    const uint32_t first = count < m_Size - from ? count : m_Size - from;
    uint8_t* target = static_cast<uint8_t*>(destination);
    std::memcpy(target, m_Buffer + from, first);
    std::memcpy(target + first, m_Buffer, count - first);
    if (length)
        *length = n;
    m_ReaderPosition = (from + count) & mask;
    if (((m_ReaderPosition - m_ReaderPublished) & mask) >= m_Size / 64)
    {
        m_Read.store(m_ReaderPosition, std::memory_order_release);
        m_ReaderPublished = m_ReaderPosition;
    }
    return true;
}

// ---------------------------------------------------------------------------
// EventQueue

struct EventQueue::ListenerMap
{
    struct Entry
    {
        EventListener* head = nullptr;
        EventListener* primary = nullptr;
    };
    using Allocator = CategoryNodeAllocator<std::pair<const EventTypeId, Entry>>;
    using Map = std::map<EventTypeId, Entry, EventTypeIdLess, Allocator>;

    explicit ListenerMap(MemoryCategory category) : entries(Allocator(category)) {}

    Map entries;
};

void EventQueue::BuiltinListener::Handle(EventTypeId, const void* payload)
{
    EventListener* listener;
    std::memcpy(&listener, payload, sizeof listener);
    if (m_Adds)
        m_Queue->AddListener(listener);
    else
        m_Queue->RemoveListener(listener);
}

EventQueue::EventQueue(MemoryCategory category)
    : m_AddListener(this, kAddListenerEventId, true), m_RemoveListener(this, kRemoveListenerEventId, false),
      m_OwnerThread(CurrentThreadId()), m_Category(category)
{
    if (!m_Ring.Init(kRingSize))
        return;
    void* memory =
        AllocateTaggedWithFlags(sizeof(ListenerMap), alignof(ListenerMap), category, 0, __FILE__, __LINE__);
    if (!memory)
        return;
    m_Listeners = new (memory) ListenerMap(category);
    AddListener(&m_AddListener);
    AddListener(&m_RemoveListener);
}

EventQueue::~EventQueue()
{
    if (!m_Listeners)
        return;
    RemoveListener(&m_AddListener);
    RemoveListener(&m_RemoveListener);
    m_Listeners->~ListenerMap();
    FreeTagged(m_Listeners, m_Category);
    m_Listeners = nullptr;
}

bool EventQueue::IsValid() const
{
    return m_Listeners && m_Ring.GetSize() == kRingSize;
}

bool EventQueue::Post(const EventTypeId& type, const void* payload, uint32_t size)
{
    // The dispatch buffer holds the largest event that can be delivered.
    if (size > kMaxPayloadSize)
    {
        LogMessage("Event payload larger than 8196 bytes refused", 0, "", __LINE__, 1);
        return false;
    }
    if (size > 0 && !payload)
    {
        LogMessage("Event posted without its payload", 0, "", __LINE__, 1);
        return false;
    }
    const bool owner = CurrentThreadId() == m_OwnerThread;
    uint32_t* record;
    for (uint32_t attempt = 0; !(record = m_Ring.Reserve(uint32_t(sizeof(EventTypeId)) + size)); ++attempt)
    {
        if (owner)
            Dispatch();
        // Another thread waits for the owner to make room; it does not hold
        // the processor while it does.
        Backoff(attempt);
    }
    m_Ring.Write(record, &type, 0, sizeof(EventTypeId));
    m_Ring.Commit(record, payload, sizeof(EventTypeId), size);
    return true;
}

void EventQueue::Dispatch()
{
    if (!m_Listeners)
        return;
    // A listener that posts into a full ring dispatches again from inside its Handle, while it may still
    // read its payload: such a nested dispatch gets a buffer of its own instead of overwriting the outer one.
    uint8_t* buffer = m_DispatchBuffer;
    if (m_DispatchDepth > 0)
    {
        buffer = static_cast<uint8_t*>(
            AllocateTaggedWithFlags(sizeof(m_DispatchBuffer), 16, m_Category, 0, __FILE__, __LINE__));
        if (!buffer)
            return;
    }
    ++m_DispatchDepth;
    while (m_Ring.Read(buffer))
    {
        EventTypeId type;
        std::memcpy(&type, buffer, sizeof type);
        auto found = m_Listeners->entries.find(type);
        if (found == m_Listeners->entries.end())
            continue;
        const void* payload = buffer + sizeof(EventTypeId);
        // The entry is a map node and stays put while handlers add entries;
        // the next link is taken first so that a handler may remove itself.
        ListenerMap::Entry& entry = found->second;
        for (EventListener* listener = entry.head; listener;)
        {
            EventListener* next = listener->m_Next;
            listener->Handle(type, payload);
            listener = next;
        }
        if (entry.primary)
            entry.primary->Handle(type, payload);
    }
    --m_DispatchDepth;
    if (buffer != m_DispatchBuffer)
        FreeTagged(buffer, m_Category);
}

void EventQueue::AddListener(EventListener* listener)
{
    if (!listener || !m_Listeners)
        return;
    EventTypeId type;
    listener->GetEventType(type);
    ListenerMap::Entry& entry = m_Listeners->entries[type];
    // A second add of a listener already on the list would make the list a loop.
    for (EventListener* present = entry.head; present; present = present->m_Next)
    {
        if (present == listener)
            return;
    }
    listener->m_Next = entry.head;
    entry.head = listener;
    if (EventListener* primary = listener->GetPrimaryHandler())
        SetPrimaryHandler(primary);
}

void EventQueue::RemoveListener(EventListener* listener)
{
    if (!listener || !m_Listeners)
        return;
    EventTypeId type;
    listener->GetEventType(type);
    auto found = m_Listeners->entries.find(type);
    if (found == m_Listeners->entries.end())
        return;
    for (EventListener** link = &found->second.head; *link; link = &(*link)->m_Next)
    {
        if (*link == listener)
        {
            *link = listener->m_Next;
            listener->m_Next = nullptr;
            return;
        }
    }
}

void EventQueue::SetPrimaryHandler(EventListener* handler)
{
    if (!handler || !m_Listeners)
        return;
    EventTypeId type;
    handler->GetEventType(type);
    m_Listeners->entries[type].primary = handler;
}

// ---------------------------------------------------------------------------
// The process's queue

EventQueue* CreateEventQueue(MemoryCategory category)
{
    if (s_EventQueue)
        return s_EventQueue;
    // At least 16-byte aligned; the ring positions ask for their own cache lines.
    constexpr uint32_t alignment = alignof(EventQueue) > 16 ? alignof(EventQueue) : 16;
    void* memory = AllocateTaggedWithFlags(sizeof(EventQueue), alignment, category, 0, __FILE__, __LINE__);
    if (!memory)
        return nullptr;
    EventQueue* queue = new (memory) EventQueue(category);
    if (!queue->IsValid())
    {
        LogMessage("The event queue could not be created", 0, "", __LINE__, 1);
        queue->~EventQueue();
        FreeTagged(memory, category);
        return nullptr;
    }
    s_EventQueue = queue;
    return queue;
}

EventQueue* EnsureEventQueue()
{
    return s_EventQueue ? s_EventQueue : CreateEventQueue(kEventQueueDefaultCategory);
}

void DestroyEventQueue()
{
    EventQueue* queue = s_EventQueue;
    if (!queue)
        return;
    // Emptied first: whoever looks through the slot from now on finds no queue.
    s_EventQueue = nullptr;
    const MemoryCategory category = queue->GetCategory();
    queue->~EventQueue();
    FreeTagged(queue, category);
}

EventQueue* GetEventQueue()
{
    return s_EventQueue;
}

EventQueue** GetEventQueueSlot()
{
    return &s_EventQueue;
}
