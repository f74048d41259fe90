#include "files/FileData.h"

#include "files/FileSystemHandler.h"

#include <algorithm>
#include <cstring>

// ---- BlockFileData ---------------------------------------------------------------------------------

BlockFileData::BlockFileData(MemoryCategory category, uint32_t blockSize)
    : m_Category(category), m_BlockSize(blockSize ? blockSize : 1), m_Blocks(category)
{
    m_Blocks.Reserve(64);
}

BlockFileData::~BlockFileData()
{
    for (uint8_t* block : m_Blocks)
        FreeTagged(block, m_Category);
}

uint64_t BlockFileData::ReadAt(uint64_t position, uint64_t count, void* destination)
{
    ScopedLock lock(m_Lock);
    if (position >= m_Size)
        return 0;
    count = std::min<uint64_t>(count, m_Size - position);
    uint8_t* out = static_cast<uint8_t*>(destination);
    uint64_t done = 0;
    while (done < count)
    {
        const uint64_t at = position + done;
        const uint32_t index = uint32_t(at / m_BlockSize);
        const uint32_t offset = uint32_t(at % m_BlockSize);
        const uint64_t piece = std::min<uint64_t>(count - done, m_BlockSize - offset);
        const uint8_t* block = index < m_Blocks.size() ? m_Blocks[index] : nullptr;
        if (block)
            std::memcpy(out + done, block + offset, piece);
        else
            std::memset(out + done, 0, piece);
        done += piece;
    }
    return count;
}

uint64_t BlockFileData::WriteAt(uint64_t position, uint64_t count, const void* source)
{
    if (count == 0)
        return 0;
    // The size is 32-bit: a file of 4 GiB or more is refused rather than wrapped.
    if (position > kMaxSize || count > kMaxSize - position)
        return 0;
    ScopedLock lock(m_Lock);
    const uint32_t needed = uint32_t((position + count) / m_BlockSize + 1);
    if (m_Blocks.size() < needed)
    {
        if (m_Blocks.capacity() < needed && !m_Blocks.Reserve(std::max(needed, m_Blocks.capacity() * 2)))
            return 0;
        m_Blocks.ResizeInitialized(needed);
    }
    const uint8_t* in = static_cast<const uint8_t*>(source);
    uint64_t done = 0;
    while (done < count)
    {
        const uint64_t at = position + done;
        const uint32_t index = uint32_t(at / m_BlockSize);
        const uint32_t offset = uint32_t(at % m_BlockSize);
        const uint64_t piece = std::min<uint64_t>(count - done, m_BlockSize - offset);
        uint8_t*& block = m_Blocks[index];
        if (!block)
        {
            block = static_cast<uint8_t*>(AllocateTagged(m_BlockSize, m_Category, 16, "", 109));
            std::memset(block, 0, m_BlockSize);
        }
        std::memcpy(block + offset, in + done, piece);
        done += piece;
    }
    m_Size = uint32_t(std::max<uint64_t>(m_Size, position + count));
    return count;
}

void BlockFileData::SetLength(uint64_t length)
{
    if (length > kMaxSize)
        return;
    ScopedLock lock(m_Lock);
    const uint32_t keep = uint32_t((length + m_BlockSize - 1) / m_BlockSize);
    for (uint32_t i = keep; i < m_Blocks.size(); ++i)
    {
        FreeTagged(m_Blocks[i], m_Category);
        m_Blocks[i] = nullptr;
    }
    // Bytes past the new end inside the last kept block read as zeros if the file grows again.
    if (keep > 0 && keep <= m_Blocks.size() && m_Blocks[keep - 1] && length % m_BlockSize)
    {
        const uint32_t tail = uint32_t(length % m_BlockSize);
        std::memset(m_Blocks[keep - 1] + tail, 0, m_BlockSize - tail);
    }
    if (m_Blocks.size() > keep)
        m_Blocks.ResizeUninitialized(keep);
    m_Size = uint32_t(length);
}

uint64_t BlockFileData::GetSize()
{
    ScopedLock lock(m_Lock);
    return m_Size;
}

uint32_t BlockFileData::CountAllocatedBlocks()
{
    ScopedLock lock(m_Lock);
    uint32_t count = 0;
    for (uint8_t* block : m_Blocks)
        count += block != nullptr;
    return count;
}

bool BlockFileData::GetData(const uint8_t*& address)
{
    m_Lock.Enter();
    address = nullptr;
    if (m_Size == 0)
        return true;
    if (m_Size <= m_BlockSize && !m_Blocks.empty() && m_Blocks[0])
    {
        address = m_Blocks[0];
        return true;
    }
    uint8_t* copy = static_cast<uint8_t*>(AllocateTagged(m_Size, m_Category, 16, "", 38));
    for (uint32_t at = 0; at < m_Size; at += m_BlockSize)
    {
        const uint32_t index = at / m_BlockSize;
        const uint32_t piece = std::min(m_BlockSize, m_Size - at);
        if (index < m_Blocks.size() && m_Blocks[index])
            std::memcpy(copy + at, m_Blocks[index], piece);
        else
            std::memset(copy + at, 0, piece);
    }
    address = copy;
    return true;
}

void BlockFileData::ReleaseData(const uint8_t* address)
{
    if (address && (m_Blocks.empty() || address != m_Blocks[0]))
        FreeTagged(const_cast<uint8_t*>(address), m_Category);
    m_Lock.Leave();
}

FileData* BlockFileData::Clone()
{
    ScopedLock lock(m_Lock);
    BlockFileData* clone = NewFileObject<BlockFileData>(kFileSystemCategory, 142, kFileSystemCategory, m_BlockSize);
    clone->m_Blocks.ResizeInitialized(m_Blocks.size());
    for (uint32_t i = 0; i < m_Blocks.size(); ++i)
    {
        if (!m_Blocks[i])
            continue;
        clone->m_Blocks[i] = static_cast<uint8_t*>(AllocateTagged(m_BlockSize, clone->m_Category, 16, "", 151));
        std::memcpy(clone->m_Blocks[i], m_Blocks[i], m_BlockSize);
    }
    clone->m_Size = m_Size;
    return clone;
}

// ---- FlatFileData ----------------------------------------------------------------------------------

FlatFileData::FlatFileData(MemoryCategory category, void* buffer, uint32_t size, bool takeOwnership)
    : m_Category(category)
{
    if (buffer && size != 0)
    {
        m_Data = static_cast<uint8_t*>(buffer);
        m_Size = size;
        m_Capacity = size;
        m_Borrowed = !takeOwnership;
    }
    else if (size != 0)
    {
        m_Data = static_cast<uint8_t*>(AllocateTagged(size, category, 16, "", __LINE__));
        m_Capacity = size;
    }
}

FlatFileData::~FlatFileData()
{
    if (!m_Borrowed && m_Data)
        FreeTagged(m_Data, m_Category);
}

bool FlatFileData::MakeOwned(uint32_t capacity)
{
    uint8_t* block = static_cast<uint8_t*>(AllocateTagged(capacity ? capacity : 1, m_Category, 16, "", __LINE__));
    if (m_Size)
        std::memcpy(block, m_Data, std::min(m_Size, capacity));
    if (!m_Borrowed && m_Data)
        FreeTagged(m_Data, m_Category);
    m_Data = block;
    m_Capacity = capacity;
    m_Borrowed = false;
    return true;
}

uint64_t FlatFileData::ReadAt(uint64_t position, uint64_t count, void* destination)
{
    ScopedLock lock(m_Lock);
    if (position >= m_Size)
        return 0;
    count = std::min<uint64_t>(count, m_Size - position);
    std::memcpy(destination, m_Data + position, count);
    return count;
}

uint64_t FlatFileData::WriteAt(uint64_t position, uint64_t count, const void* source)
{
    ScopedLock lock(m_Lock);
    if (m_Borrowed)
    {
        if (position >= m_Capacity)
            return 0;
        count = std::min<uint64_t>(count, m_Capacity - position);
    }
    else
    {
        if (position > kMaxSize || count > kMaxSize - position)
            return 0;
        const uint64_t end = position + count;
        if (end > m_Capacity)
            MakeOwned(uint32_t(std::max<uint64_t>(end, std::min<uint64_t>(uint64_t(m_Capacity) * 2, kMaxSize))));
    }
    if (count == 0)
        return 0;
    if (position > m_Size)
        std::memset(m_Data + m_Size, 0, position - m_Size);
    std::memcpy(m_Data + position, source, count);
    m_Size = uint32_t(std::max<uint64_t>(m_Size, position + count));
    return count;
}

void FlatFileData::SetLength(uint64_t length)
{
    if (length > kMaxSize)
        return;
    ScopedLock lock(m_Lock);
    if (m_Capacity < length)
        MakeOwned(uint32_t(length));
    if (length > m_Size)
        std::memset(m_Data + m_Size, 0, length - m_Size);
    m_Size = uint32_t(length);
}

uint64_t FlatFileData::GetSize()
{
    ScopedLock lock(m_Lock);
    return m_Size;
}

bool FlatFileData::GetData(const uint8_t*& address)
{
    m_Lock.Enter();
    address = m_Size ? m_Data : nullptr;
    return true;
}

void FlatFileData::ReleaseData(const uint8_t*)
{
    m_Lock.Leave();
}

FileData* FlatFileData::Clone()
{
    ScopedLock lock(m_Lock);
    uint8_t* copy = nullptr;
    if (m_Size)
    {
        copy = static_cast<uint8_t*>(AllocateTagged(m_Size, kFileSystemCategory, 16, "", 103));
        std::memcpy(copy, m_Data, m_Size);
    }
    return NewFileObject<FlatFileData>(kFileSystemCategory, 103, kFileSystemCategory, copy, m_Size, true);
}

// ---- StreamingFileData -----------------------------------------------------------------------------

StreamingFileData::StreamingFileData(MemoryCategory category)
    : m_Category(category), m_Queued(category), m_Free(category)
{
    m_Space.semaphore.Create();
    m_Data.semaphore.Create();
    m_Queued.Reserve(4);
    m_Free.Reserve(4);
}

StreamingFileData::~StreamingFileData()
{
    for (Gate* gate : {&m_Space, &m_Data})
    {
        gate->permanentlyClosed = true;
        gate->closed = true;
        gate->semaphore.Signal();
    }
    FreeTagged(m_Filling, m_Category);
    for (uint8_t* block : m_Queued)
        FreeTagged(block, m_Category);
    for (uint8_t* block : m_Free)
        FreeTagged(block, m_Category);
}

void StreamingFileData::Signal(Gate& gate)
{
    if (!gate.closed.load())
        gate.semaphore.Signal();
}

bool StreamingFileData::GetData(const uint8_t*& address)
{
    address = nullptr;
    return false;
}

uint64_t StreamingFileData::GetSize()
{
    ScopedLock lock(m_QueueLock);
    return m_StartPosition + m_QueuedBytes;
}

uint32_t StreamingFileData::GetBlocksInUse()
{
    ScopedLock lock(m_FreeLock);
    return m_BlocksInUse;
}

uint32_t StreamingFileData::GetBlockLimit()
{
    ScopedLock lock(m_FreeLock);
    return m_BlockLimit;
}

uint8_t* StreamingFileData::TakeFreeBlock()
{
    m_FreeLock.Enter();
    for (;;)
    {
        if (!m_Free.empty())
        {
            uint8_t* block = m_Free[m_Free.size() - 1];
            m_Free.ResizeUninitialized(m_Free.size() - 1);
            m_FreeLock.Leave();
            return block;
        }
        if (m_Unbounded.load() || m_BlocksInUse < m_BlockLimit)
        {
            ++m_BlocksInUse;
            m_FreeLock.Leave();
            return static_cast<uint8_t*>(AllocateTagged(kBlockSize, m_Category, 16, "", 113));
        }
        if (m_Space.closed.load())
        {
            m_FreeLock.Leave();
            return nullptr;
        }
        m_FreeLock.Leave();
        m_Space.semaphore.Wait();
        m_FreeLock.Enter();
        if (m_Space.closed.load() && m_Free.empty())
        {
            m_FreeLock.Leave();
            return nullptr;
        }
    }
}

uint64_t StreamingFileData::WriteAt(uint64_t, uint64_t count, const void* source)
{
    if (m_Finished.load())
        return 0;
    const uint8_t* in = static_cast<const uint8_t*>(source);
    uint64_t done = 0;
    while (done < count)
    {
        if (!m_Filling)
        {
            m_Filling = TakeFreeBlock();
            if (!m_Filling)
                break;
        }
        const uint32_t piece = uint32_t(std::min<uint64_t>(kBlockSize - m_Fill, count - done));
        std::memcpy(m_Filling + m_Fill, in + done, piece);
        m_Fill += piece;
        done += piece;
        if (m_Fill == kBlockSize)
        {
            {
                ScopedLock lock(m_QueueLock);
                m_Queued.PushBack(m_Filling);
                m_QueuedBytes += kBlockSize;
            }
            m_Filling = nullptr;
            m_Fill = 0;
            Signal(m_Data);
        }
    }
    return done;
}

void StreamingFileData::FinishWriting()
{
    if (m_Filling && m_Fill > 0)
    {
        ScopedLock lock(m_QueueLock);
        m_Queued.PushBack(m_Filling);
        m_QueuedBytes += m_Fill;
        m_Filling = nullptr;
        m_Fill = 0;
    }
    m_Finished = true;
    Signal(m_Data);
}

uint64_t StreamingFileData::ReadAt(uint64_t position, uint64_t count, void* destination)
{
    uint8_t* out = static_cast<uint8_t*>(destination);
    uint64_t delivered = 0;
    while (delivered < count)
    {
        bool copied = false;
        {
            ScopedLock lock(m_QueueLock);
            const uint64_t at = position + delivered;
            if (at < m_StartPosition)
                break;
            const uint64_t relative = at - m_StartPosition;
            const uint32_t index = uint32_t(relative / kBlockSize);
            const uint64_t available = relative < m_QueuedBytes ? m_QueuedBytes - relative : 0;
            if (index < m_Queued.size() && available > 0)
            {
                const uint32_t offset = uint32_t(relative % kBlockSize);
                const uint64_t piece = std::min({available, uint64_t(kBlockSize - offset), count - delivered});
                std::memcpy(out + delivered, m_Queued[index] + offset, piece);
                delivered += piece;
                copied = true;
            }
        }
        if (copied)
            continue;
        // Nothing more will come once the writer has finished.
        if (m_Data.closed.load() || m_Finished.load())
            break;
        m_Data.semaphore.Wait();
        // Pass the wake-up on, so that every waiting reader sees a close or the end.
        if (m_Data.closed.load() || m_Finished.load())
            m_Data.semaphore.Signal();
    }
    return delivered;
}

void StreamingFileData::DiscardBefore(uint64_t position)
{
    DynamicArray<uint8_t*> removed(m_Category);
    {
        ScopedLock lock(m_QueueLock);
        uint32_t count = 0;
        while (count < m_Queued.size() && m_QueuedBytes >= kBlockSize && m_StartPosition + kBlockSize <= position)
        {
            removed.PushBack(m_Queued[count]);
            ++count;
            m_StartPosition += kBlockSize;
            m_QueuedBytes -= kBlockSize;
        }
        if (count)
            m_Queued.Erase(m_Queued.begin(), m_Queued.begin() + count);
    }
    {
        ScopedLock lock(m_FreeLock);
        for (uint8_t* block : removed)
            m_Free.PushBack(block);
    }
    Signal(m_Space);
}

void StreamingFileData::SetOpen(bool open)
{
    if (!open)
    {
        for (Gate* gate : {&m_Space, &m_Data})
        {
            gate->closed = true;
            gate->semaphore.Signal();
        }
        return;
    }
    for (Gate* gate : {&m_Space, &m_Data})
    {
        gate->semaphore.Destroy();
        gate->semaphore.Create();
        if (!gate->permanentlyClosed.load())
            gate->closed = false;
    }
}

void StreamingFileData::RaiseBlockLimit(uint32_t limit)
{
    ScopedLock lock(m_FreeLock);
    m_BlockLimit = std::max(m_BlockLimit, limit);
}
