/*
 * Hands out and takes back fixed-size records, each a header with its bytes behind it, from one
 * block per pool. A record leaves through Take with one reference; the last Release passes it to
 * the pool's Return, which puts it on an atomic list. Take works from a private free list and
 * collects the returned one only when its own is empty, so it must stay on one thread. Pool lists
 * and TransportMessageQueue share the record's next link, so a record can be in only one of them
 * at a time.
 */
#include "app/transport/TransportMessage.h"

#include "app/transport/TransportConfig.h"
#include "core/memory/MemoryPoisoning.h"

#include <new>

namespace transport_message_detail
{
constexpr uint32_t RoundUp16(uint32_t value)
{
    // Adds 15 and clears the low four bits: 100 becomes 112, and 112 stays 112. Used as a stride,
    // it gives every record in a block the same 16-byte alignment as the first.
    return (value + 15u) & ~15u;
}

// Only the taking thread pops, and it takes the whole list at once, so a
// pushed node can never be popped and pushed back under a pusher's feet.
template <class T> void PushReturned(std::atomic<T*>& list, T* item)
{
    T* head = list.load(std::memory_order_relaxed);
    // A failed exchange reloads head, so next has to be set again on each try. The release order
    // publishes the item's contents to the taker's acquiring exchange.
    do
        item->next = head;
    while (!list.compare_exchange_weak(head, item, std::memory_order_release, std::memory_order_relaxed));
}
} // namespace transport_message_detail

void PacketBuffer::Release()
{
    // fetch_sub answers the count before the subtraction, so 1 marks the last holder. The caller
    // must not touch the buffer afterwards, as the taker may already have reused it.
    if (references.fetch_sub(1, std::memory_order_acq_rel) == 1)
        pool->Return(this);
}

PacketPool::PacketPool(uint32_t count, uint32_t bytesPerBuffer) : m_BufferBytes(bytesPerBuffer)
{
    const uint32_t stride =
        transport_message_detail::RoundUp16(uint32_t(sizeof(PacketBuffer)) + bytesPerBuffer);
    m_BlockBytes = stride * count;
    m_Block = static_cast<uint8_t*>(TransportAllocate(m_BlockBytes));
    if (!m_Block)
        return;
    for (uint32_t i = count; i-- > 0;)
    {
        auto* buffer = new (m_Block + size_t(i) * stride) PacketBuffer();
        buffer->pool = this;
        buffer->next = m_Free;
        m_Free = buffer;
    }
    // Stays 0 when the allocation failed, so FreeCount answers 0 just as Take answers null.
    m_Count = count;
}

PacketPool::~PacketPool()
{
    if (m_Block)
        UnpoisonMemoryRegion(m_Block, m_BlockBytes);
    TransportFree(m_Block);
}

PacketBuffer* PacketPool::Take(uint32_t capacity)
{
    // Looked at before it is taken: a taker that waits for returns then only
    // reads the returners' line instead of writing it on every try.
    if (!m_Free && m_Returned.load(std::memory_order_relaxed))
        m_Free = m_Returned.exchange(nullptr, std::memory_order_acquire);
    PacketBuffer* buffer = m_Free;
    if (!buffer)
        return nullptr;
    m_Free = buffer->next;
    m_Taken.store(m_Taken.load(std::memory_order_relaxed) + 1, std::memory_order_release);
    buffer->next = nullptr;
    UnpoisonMemoryRegion(buffer->Data(), m_BufferBytes);
    buffer->references.store(1, std::memory_order_relaxed);
    buffer->length = 0;
    buffer->capacity = capacity < m_BufferBytes ? capacity : m_BufferBytes;
    buffer->address = NetAddress();
    return buffer;
}

void PacketPool::Return(PacketBuffer* buffer)
{
    transport_message_detail::PushReturned(m_Returned, buffer);
    m_ReturnedCount.fetch_add(1, std::memory_order_release);
}

void TransportMessage::Release()
{
    if (references.fetch_sub(1, std::memory_order_acq_rel) == 1)
        pool->Return(this);
}

MessagePool::MessagePool(uint32_t count, uint32_t bytesPerMessage) : m_Bytes(bytesPerMessage)
{
    const uint32_t stride =
        transport_message_detail::RoundUp16(uint32_t(sizeof(TransportMessage)) + bytesPerMessage);
    m_Block = static_cast<uint8_t*>(TransportAllocate(stride * count));
    if (!m_Block)
        return;
    for (uint32_t i = count; i-- > 0;)
    {
        auto* message = new (m_Block + size_t(i) * stride) TransportMessage();
        message->pool = this;
        message->next = m_Free;
        m_Free = message;
    }
    m_Count = count;
}

MessagePool::~MessagePool()
{
    TransportFree(m_Block);
}

TransportMessage* MessagePool::Take()
{
    if (!m_Free && m_Returned.load(std::memory_order_relaxed))
        m_Free = m_Returned.exchange(nullptr, std::memory_order_acquire);
    TransportMessage* message = m_Free;
    if (!message)
        return nullptr;
    m_Free = message->next;
    m_Taken.store(m_Taken.load(std::memory_order_relaxed) + 1, std::memory_order_release);
    // Rebuilding the record in place puts every field back to its default. The next link is read
    // before this because it is cleared here, and pool, capacity and the reference have to be set
    // again.
    message->~TransportMessage();
    new (message) TransportMessage();
    message->pool = this;
    message->capacity = m_Bytes;
    message->references.store(1, std::memory_order_relaxed);
    return message;
}

void MessagePool::Return(TransportMessage* message)
{
    transport_message_detail::PushReturned(m_Returned, message);
    m_ReturnedCount.fetch_add(1, std::memory_order_release);
}

void TransportMessageQueue::Push(TransportMessage* message)
{
    message->next = nullptr;
    if (tail)
        tail->next = message;
    else
        head = message;
    tail = message;
    ++count;
}

TransportMessage* TransportMessageQueue::Pop()
{
    TransportMessage* message = head;
    if (!message)
        return nullptr;
    head = message->next;
    // With the list empty, an old tail would make the next Push link onto a message that has
    // already left.
    if (!head)
        tail = nullptr;
    message->next = nullptr;
    --count;
    return message;
}

void TransportMessageQueue::Clear()
{
    while (TransportMessage* message = Pop())
        message->Release();
}
