/*
 * Moves records through a byte buffer using absolute positions, each a lap base plus an offset,
 * counted modulo 2^32. The inline Reserve and Consume only advance a private offset; when it would
 * pass the private limit they enter WaitForSpace or WaitForData, which wrap or grow, recompute the
 * limit from the other side's published position, and spin or sleep. The commit methods publish a
 * position and then wake the other side, and that order is what keeps a wakeup from being lost.
 * Init or SetExternalBuffer comes first, with both sides idle, as for every reset.
 */
#include "core/threads/CommandRingBuffer.h"

#include "core/log/LogMessage.h"
#include "core/memory/Allocation.h"
#include "core/sync/Semaphore.h"
#include "core/sync/TaggedPointer.h"
#include "core/system/SystemClock.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <new>

namespace
{

constexpr MemoryCategory kCategory = MemoryCategory::CommandBuffer;

// Divides instead of masking, so the alignment need not be a power of two: 13 at alignment 8 gives
// 20 / 8 * 8 = 16. Alignments 0 and 1 leave the value alone.
uint32_t RoundUp(uint32_t value, uint32_t alignment)
{
    return alignment > 1 ? (value + alignment - 1) / alignment * alignment : value;
}

// How far a side may go in its lap: the other side's published absolute
// position, seen from this lap, kept within the buffer. Positions are taken
// modulo 2^32, so the difference is read as signed.
uint32_t Clamp(uint32_t difference, uint32_t size)
{
    const int32_t room = int32_t(difference);
    if (room <= 0)
        return 0;
    return std::min(uint32_t(room), size);
}

// Returns either a semaphore whose Create succeeded or null; a failed Create is undone here, so
// callers only test the pointer.
Semaphore* CreateSemaphore()
{
    void* memory =
        AllocateTaggedWithFlags(sizeof(Semaphore), alignof(Semaphore), kCategory, 0, __FILE__, __LINE__);
    if (!memory)
        return nullptr;
    Semaphore* semaphore = new (memory) Semaphore();
    if (!semaphore->Create())
    {
        semaphore->~Semaphore();
        FreeTagged(memory, kCategory);
        return nullptr;
    }
    return semaphore;
}

// Clears the caller's pointer, which lets Release run repeatedly and on a half-built ring.
void DestroySemaphore(Semaphore*& semaphore)
{
    if (!semaphore)
        return;
    semaphore->~Semaphore();
    FreeTagged(semaphore, kCategory);
    semaphore = nullptr;
}

} // namespace

CommandRingBuffer::CommandRingBuffer() = default;

CommandRingBuffer::CommandRingBuffer(int32_t mode, uint32_t size)
{
    Init(mode, size);
}

CommandRingBuffer::~CommandRingBuffer()
{
    Release();
}

// Leaves both limits at 0, so the first access of either side takes the slow path unless the
// caller raises the limit. The relaxed stores order nothing between threads.
void CommandRingBuffer::ResetState()
{
    m_Reader = Side{};
    m_Writer = Side{};
    m_ReadPublished.position.store(0, std::memory_order_relaxed);
    m_WritePublished.position.store(0, std::memory_order_relaxed);
    m_ReaderWaiting.store(0, std::memory_order_relaxed);
    m_WriterWaiting.store(0, std::memory_order_relaxed);
}

bool CommandRingBuffer::Init(int32_t mode, uint32_t size)
{
    // This also restores the growth step, spin count and callbacks to their defaults, so their
    // setters must be called after Init.
    Release();
    m_Mode = mode;
    if (size > 0)
    {
        m_Buffer = static_cast<uint8_t*>(
            AllocateTaggedWithFlags(size, kBufferAlignment, kCategory, 0, __FILE__, __LINE__));
        if (!m_Buffer)
            return false;
        m_OwnsBuffer = true;
        m_Size = size;
    }
    ResetState();
    // An empty ring is all free, so the writer's first lap needs no look at the reader.
    m_Writer.limit = m_Size;
    // Other modes keep null semaphores, which the wait loops take as having nobody to wait for:
    // they refuse instead of blocking.
    if (mode == kModeRing)
    {
        m_WriterSemaphore = CreateSemaphore();
        m_ReaderSemaphore = CreateSemaphore();
        if (!m_WriterSemaphore || !m_ReaderSemaphore)
        {
            LogMessage("Command ring buffer: no semaphore for its waits", 0, "", __LINE__, 1);
            Release();
            return false;
        }
    }
    return true;
}

void CommandRingBuffer::SetExternalBuffer(void* data, uint32_t size)
{
    Release();
    m_Mode = kModeExternal;
    m_Buffer = static_cast<uint8_t*>(data);
    m_Size = data ? size : 0;
    // Stands in for a writer that has committed everything. With 256 bytes, reading 16 at offset
    // 250 moves to lap base 256, where 256 - 256 leaves 0 readable bytes, so the read is refused.
    m_WritePublished.position.store(m_Size, std::memory_order_relaxed);
    m_Reader.limit = m_Size;
}

void CommandRingBuffer::ResetPositions()
{
    // The buffer and its size stay, so a growing buffer keeps the room it has gained.
    ResetState();
    m_Writer.limit = m_Size;
}

void CommandRingBuffer::Release()
{
    // A buffer is freed only when this ring allocated it, whatever its mode:
    // an external one belongs to the caller.
    if (m_OwnsBuffer)
        FreeTagged(m_Buffer, kCategory);
    DestroySemaphore(m_WriterSemaphore);
    DestroySemaphore(m_ReaderSemaphore);
    m_Mode = kModeExternal;
    m_Buffer = nullptr;
    m_OwnsBuffer = false;
    m_Size = 0;
    m_GrowthStep = kDefaultGrowthStep;
    m_SpinCount = kDefaultSpinCount;
    m_ReaderWaitTime = 0;
    m_WriterWaitTime = 0;
    m_ReaderWaitNotify = nullptr;
    m_WriterWaitNotify = nullptr;
    m_ReaderIdle = nullptr;
    ResetState();
}

uint32_t CommandRingBuffer::GetUsedSize() const
{
    // Growing mode never wraps, so the writer's offset is the total, uncommitted bytes included.
    return m_Mode == kModeGrowing ? m_Writer.offset : m_Size;
}

bool CommandRingBuffer::Refuse(const char* message, uint32_t bytes)
{
    char line[160];
    std::snprintf(line, sizeof line, "Command ring buffer: %s (%u bytes, ring of %u)", message, bytes,
                  m_Size);
    LogMessage(line, 0, "", __LINE__, 1);
    return false;
}

void CommandRingBuffer::Wake(std::atomic<int32_t>& waiting, Semaphore* semaphore)
{
    // Only the side that turns the flag from 1 to 0 signals, so every
    // announced sleep gets exactly one count.
    int32_t expected = 1;
    // The plain load comes first so that a commit with nobody asleep avoids the costlier exchange.
    if (semaphore && waiting.load(std::memory_order_seq_cst) == 1 &&
        waiting.compare_exchange_strong(expected, 0, std::memory_order_seq_cst))
        semaphore->Signal();
}

void CommandRingBuffer::Sleep(std::atomic<int32_t>& ownWaiting, Semaphore* own,
                              std::atomic<int32_t>& otherWaiting, Semaphore* other,
                              const std::atomic<uint32_t>& otherPublished, uint32_t seen, WaitNotify notify,
                              double& waitTime)
{
    // Announce the sleep before looking at the other side once more: it
    // publishes before it looks at the flag, so one of the two sees the other.
    ownWaiting.fetch_add(1, std::memory_order_seq_cst);
    // If the position moved after the caller's check, this side signals itself. The Wait below
    // then consumes that count, or the one the other side gave if it cleared the flag first, and
    // no count is left over.
    if (otherPublished.load(std::memory_order_seq_cst) != seen)
        Wake(ownWaiting, own);
    // The other side may itself be asleep waiting for what this side has
    // already published.
    Wake(otherWaiting, other);
    if (notify)
        notify(true);
    const uint64_t before = ReadHighResolutionCounter();
    own->Wait();
    waitTime += double(CounterTicksToNanoseconds(ReadHighResolutionCounter() - before)) * 1e-9;
    if (notify)
        notify(false);
}

bool CommandRingBuffer::WaitForSpace(uint32_t& start, uint32_t& end)
{
    const uint32_t bytes = end - start;
    if (m_Mode == kModeGrowing)
    {
        // Growing by at least the step spares small records a reallocation each: 500 bytes at
        // offset 8000 of 8192, with a step of 8192, give 16384.
        uint32_t grow = std::max(bytes, m_GrowthStep);
        // An aligned start may lie past the end already.
        if (m_Size + uint64_t(grow) < end)
            grow = end - m_Size;
        if (uint64_t(m_Size) + grow > UINT32_MAX)
            return Refuse("recording would exceed 4 GiB", bytes);
        // Keeps the old buffer when the growth fails, and the 64-byte alignment
        // of the first allocation.
        uint8_t* grown = static_cast<uint8_t*>(
            ReallocateTagged(m_Buffer, m_Size + grow, kBufferAlignment, kCategory, 0, __FILE__, __LINE__));
        if (!grown)
            return false;
        // The buffer may have moved, so pointers from earlier Reserve calls must not be used after
        // this.
        m_Buffer = grown;
        m_OwnsBuffer = true;
        m_Size += grow;
        m_Writer.limit = m_Size;
        return true;
    }
    // It could never fit: such data goes through WriteChunked.
    if (bytes > m_Size)
        return Refuse("record larger than the ring", bytes);
    // With 256 bytes, a 32-byte record at offset 240 would end at 272, so it takes 0 to 32 of the
    // next lap and the last 16 bytes go unused. WaitForData skips the same bytes.
    if (end > m_Size)
    {
        end = bytes;
        start = 0;
        m_Writer.lapBase += m_Size;
        m_Writer.offset = 0;
    }
    for (uint32_t spins = 0;;)
    {
        const uint32_t seen = m_ReadPublished.position.load(std::memory_order_acquire);
        // The writer may go one buffer size beyond the reader. With size 256, lap base 256 and the
        // reader at 100, the limit is 100; with the reader at 260 it is 260, cut to 256.
        m_Writer.limit = Clamp(m_Size + seen - m_Writer.lapBase, m_Size);
        if (end <= m_Writer.limit)
            return true;
        if (!m_WriterSemaphore)
            return Refuse("no room and no reader to wait for", bytes);
        if (spins < m_SpinCount)
        {
            ++spins;
            SpinPause();
            continue;
        }
        // Passes the position the limit was computed from; a freshly loaded one could hide a
        // commit made since the check.
        Sleep(m_WriterWaiting, m_WriterSemaphore, m_ReaderWaiting, m_ReaderSemaphore,
              m_ReadPublished.position, seen, m_WriterWaitNotify, m_WriterWaitTime);
        spins = 0;
    }
}

bool CommandRingBuffer::WaitForData(uint32_t& start, uint32_t& end)
{
    const uint32_t bytes = end - start;
    if (bytes > m_Size)
        return Refuse("read larger than the ring", bytes);
    if (end > m_Size)
    {
        end = bytes;
        start = 0;
        m_Reader.lapBase += m_Size;
        m_Reader.offset = 0;
    }
    for (uint32_t spins = 0;;)
    {
        const uint32_t seen = m_WritePublished.position.load(std::memory_order_acquire);
        // With the writer at 300 and lap base 256, 44 bytes of this lap are readable. The acquire
        // load above makes their contents visible as well.
        m_Reader.limit = Clamp(seen - m_Reader.lapBase, m_Size);
        if (end <= m_Reader.limit)
            return true;
        if (!m_ReaderSemaphore)
            return Refuse("read past the recorded data", bytes);
        if (m_ReaderIdle)
        {
            // True from the callback means check again at once with a fresh spin budget, so the
            // reader does not sleep while it keeps answering true.
            if (m_ReaderIdle(bytes))
            {
                spins = 0;
                continue;
            }
            SpinPause();
        }
        if (spins < m_SpinCount)
        {
            ++spins;
            SpinPause();
            continue;
        }
        Sleep(m_ReaderWaiting, m_ReaderSemaphore, m_WriterWaiting, m_WriterSemaphore,
              m_WritePublished.position, seen, m_ReaderWaitNotify, m_ReaderWaitTime);
        spins = 0;
    }
}

void CommandRingBuffer::CommitWrite()
{
    // Sequentially consistent, so the record bytes are visible before the position, and the
    // position before Wake reads the flag. Reserved records hold their room until committed, so an
    // uncommitted batch must fit the ring.
    m_WritePublished.position.store(m_Writer.lapBase + m_Writer.offset, std::memory_order_seq_cst);
    Wake(m_ReaderWaiting, m_ReaderSemaphore);
}

void CommandRingBuffer::CommitRead()
{
    // From here the writer may overwrite the consumed bytes, so pointers from Consume must no
    // longer be in use.
    m_ReadPublished.position.store(m_Reader.lapBase + m_Reader.offset, std::memory_order_seq_cst);
    Wake(m_WriterWaiting, m_WriterSemaphore);
}

void CommandRingBuffer::WakeReader()
{
    // Publishes nothing: a sleeping reader merely repeats its check and its idle callback, then
    // may sleep again.
    Wake(m_ReaderWaiting, m_ReaderSemaphore);
}

bool CommandRingBuffer::WriteChunked(const void* source, uint32_t size, uint32_t alignment,
                                     uint32_t chunkSize)
{
    // A chunk size of 0 would never advance the loop below.
    if (chunkSize == 0 && size > 0)
        return Refuse("chunk size 0", size);
    if (!Write(size))
        return false;
    const uint32_t granule = std::max(alignment, 4u);
    const uint8_t* bytes = static_cast<const uint8_t*>(source);
    for (uint32_t done = 0; done < size;)
    {
        const uint32_t count = std::min(chunkSize, size - done);
        // The offset may pass the limit or even the buffer's end here; Reserve then waits or wraps
        // to offset 0, which is aligned too.
        if (alignment > 4)
            m_Writer.offset = RoundUp(m_Writer.offset, alignment);
        // Padding is reserved but not filled. At alignment 4, 10 bytes in chunks of 8 take 4 for
        // the size, 8 + 4, then 4 + 4: 24 bytes.
        void* place = Reserve(RoundUp(count, granule));
        if (!place)
            return false;
        std::memcpy(place, bytes + done, count);
        if (!Write(kChunkMarker))
            return false;
        // Committing each chunk lets the reader free room for the next, so the data may exceed the
        // ring.
        CommitWrite();
        done += count;
    }
    // Matters for size 0, where the loop never runs and the size word is still unpublished.
    CommitWrite();
    return true;
}

// Size, alignment and chunk size must equal the writer's, since they alone determine where each
// chunk and marker is looked for.
bool CommandRingBuffer::ReadChunked(void* destination, uint32_t size, uint32_t alignment, uint32_t chunkSize)
{
    if (chunkSize == 0 && size > 0)
        return Refuse("chunk size 0", size);
    if (!Consume(sizeof(uint32_t)))
        return false;
    const uint32_t granule = std::max(alignment, 4u);
    uint8_t* bytes = static_cast<uint8_t*>(destination);
    for (uint32_t done = 0; done < size;)
    {
        const uint32_t count = std::min(chunkSize, size - done);
        if (alignment > 4)
            m_Reader.offset = RoundUp(m_Reader.offset, alignment);
        const void* place = Consume(RoundUp(count, granule));
        if (!place)
            return false;
        if (bytes)
            std::memcpy(bytes + done, place, count);
        const void* marker = Consume(sizeof(uint32_t));
        if (!marker)
            return false;
        // A chunk without its marker means the reader is out of step with
        // the writer; what follows cannot be trusted.
        if (*static_cast<const uint32_t*>(marker) != kChunkMarker)
            return Refuse("chunk marker missing", count);
        // Comes after the copy, because it gives the chunk's bytes back to the writer.
        CommitRead();
        done += count;
    }
    CommitRead();
    return true;
}
