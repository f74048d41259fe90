/*
 * Feeds request bodies out in chunks and collects response bodies in memory, both as
 * reference-counted handlers that the last Release destroys. A raw body is copied at creation and
 * read through a position that Reset rewinds. A response body grows under the bytes lock, first by
 * a reservation from the announced length, then by doubling.
 */
#include "network/WebHandlers.h"

#include "platform/network/ReceiveBufferHint.h"

#include <algorithm>
#include <cstring>

void RequestBodySource::Release()
{
    // fetch_sub gives the count before the decrement, so 1 means this call dropped the last
    // reference.
    if (m_References.fetch_sub(1, std::memory_order_acq_rel) != 1)
        return;
    this->~RequestBodySource();
    FreeTagged(this, kWebTransferCategory);
}

RawRequestBodySource* RawRequestBodySource::Create(bool hasArray, const void* data, int32_t length)
{
    if (!hasArray)
        return NewWebHandler<RawRequestBodySource>();
    if (length <= 0 || !data)
        return nullptr;
    void* copy = AllocateTaggedWithFlags(uint32_t(length), 16, kWebTransferCategory, 0, __FILE__, __LINE__);
    if (!copy)
        return nullptr;
    std::memcpy(copy, data, size_t(length));
    RawRequestBodySource* source = NewWebHandler<RawRequestBodySource>();
    if (!source)
    {
        // No handler owns the copy yet, so it has to be freed here.
        FreeTagged(copy, kWebTransferCategory);
        return nullptr;
    }
    source->m_Data = static_cast<uint8_t*>(copy);
    source->m_Length = uint32_t(length);
    return source;
}

RawRequestBodySource::~RawRequestBodySource()
{
    if (m_Data)
        FreeTagged(m_Data, kWebTransferCategory);
}

size_t RawRequestBodySource::Read(void* buffer, size_t size, size_t count)
{
    // Having no body is a failure, while a body read to its end gives 0 below; the caller can tell
    // the two apart.
    if (!m_Data || m_Length == 0)
        return kBodySourceReadFailure;
    if (m_Position >= m_Length)
        return 0;
    // With 10 bytes held and 8 already read, a request for 4 copies 2, and the next call returns
    // 0.
    const size_t n = std::min(size_t(m_Length - m_Position), size * count);
    std::memcpy(buffer, m_Data + m_Position, n);
    m_Position += uint32_t(n);
    return n;
}

float RawRequestBodySource::GetProgress() const
{
    // A missing body counts as fully sent, which also avoids dividing by zero.
    return m_Length == 0 ? 1.0f : float(m_Position) / float(m_Length);
}

void ResponseReceiver::Release()
{
    if (m_References.fetch_sub(1, std::memory_order_acq_rel) != 1)
        return;
    this->~ResponseReceiver();
    FreeTagged(this, kWebTransferCategory);
}

size_t BufferResponseReceiver::ReceiveData(const void* data, size_t length)
{
    if (length == 0)
        return 0;
    ScopedLock lock(m_BytesLock);
    const uint32_t size = m_Bytes.size();
    // Compared by subtraction so that the sum cannot wrap; returning 0 for a non-empty chunk fails
    // the transfer.
    if (length > size_t(kDynamicArrayCapacityMask - size))
        return 0;
    const uint32_t needed = size + uint32_t(length);
    if (m_Bytes.capacity() < needed)
    {
        // Grow by doubling so that a body of unknown length appends in
        // amortised constant time.
        const uint32_t doubled = m_Bytes.capacity() > kDynamicArrayCapacityMask / 2 ? kDynamicArrayCapacityMask
                                                                                   : m_Bytes.capacity() * 2;
        // Capacity 100 holding 90 bytes, offered 20, needs 110 and tries 200. When the doubled
        // block cannot be had, the exact size is tried before giving up.
        if (!m_Bytes.Reserve(std::max(needed, doubled)) && !m_Bytes.Reserve(needed))
            return 0;
    }
    m_Bytes.ResizeUninitialized(needed);
    std::memcpy(m_Bytes.data() + size, data, length);
    CountReceived(length);
    return length;
}

void BufferResponseReceiver::ReceiveContentLength(uint32_t length)
{
    ScopedLock lock(m_BytesLock);
    m_AnnouncedLength = length;
    if (m_Bytes.Reserve(std::min(length, kMaxReserveAhead)))
        HintLargeReceiveBuffer(m_Bytes.data(), m_Bytes.capacity());
}

uint32_t BufferResponseReceiver::GetExpectedLength() const
{
    return std::max(m_AnnouncedLength, m_Bytes.capacity());
}

float BufferResponseReceiver::GetProgress() const
{
    if (IsDone())
        return 1.0f;
    const uint32_t expected = GetExpectedLength();
    if (expected == 0)
        return 0.0f;
    // Without an announced length the capacity is the divisor, so progress can fall when the
    // buffer grows: 190 of 200 is 0.95, 210 of 400 is 0.525.
    return std::min(1.0f, float(m_Bytes.size()) / float(expected));
}
