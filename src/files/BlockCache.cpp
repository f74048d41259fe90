#include "files/BlockCache.h"

#include "core/log/LogMessage.h"

#include <algorithm>
#include <cstddef>
#include <cstdio>
#include <cstring>

bool BlockSource::ReadDirect(void* destination, uint32_t position, uint32_t size)
{
    return CopyFromBlocks(*this, destination, position, size);
}

const uint8_t* BlockSource::GetData()
{
    LogMessage("This block source has no contiguous data", 0, "", 9, 1);
    return nullptr;
}

uint32_t BlockCache::GetData()
{
    LogMessage("This block cache has no contiguous data", 0, "", 17, 1);
    return 0;
}

bool CopyFromBlocks(BlockSource& source, void* destination, uint32_t position, uint32_t size)
{
    if (size == 0)
        return true;
    const uint32_t blockSize = source.GetBlockSize();
    const uint64_t end = uint64_t(position) + size;
    uint8_t* out = static_cast<uint8_t*>(destination);
    bool complete = true;
    for (uint64_t index = position / blockSize; index <= (end - 1) / blockSize; ++index)
    {
        uint8_t* start = nullptr;
        uint8_t* stop = nullptr;
        complete = source.LockBlock(int32_t(index), start, stop) && complete;
        const uint64_t blockFirst = index * blockSize;
        const uint64_t from = std::max<uint64_t>(position, blockFirst);
        const uint64_t to = std::min<uint64_t>(end, blockFirst + blockSize);
        const uint64_t available = start && stop > start ? uint64_t(stop - start) : 0;
        const uint64_t offset = from - blockFirst;
        const uint64_t have = offset < available ? std::min<uint64_t>(to - from, available - offset) : 0;
        if (have)
            std::memcpy(out + (from - position), start + offset, have);
        if (have < to - from)
        {
            std::memset(out + (from - position) + have, 0, to - from - have);
            complete = false;
        }
        source.UnlockBlock(int32_t(index));
    }
    return complete;
}

// ---- reader ----------------------------------------------------------------------------------------

void BlockCacheReader::ReportError(int line)
{
    String name;
    m_Source->GetName(name);
    char message[1200];
    std::snprintf(message, sizeof(message),
                  "Reading \"%s\" went outside its data: the file is corrupted or was not written completely",
                  name.c_str());
    LogMessage(message, 0, "", line, kRangeErrorMode);
    m_Error = true;
    // Readers copy in place while a value fits before m_BlockEnd; an empty window
    // sends every later read to the paths that fill zeros.
    m_BlockEnd = m_BlockStart;
}

void BlockCacheReader::LockCurrent()
{
    // A block the source could not read completely counts as a range error: its
    // zero-filled bytes must never pass for data.
    if (!m_Source->LockBlock(m_BlockIndex, m_BlockStart, m_BlockEnd) && !m_Error)
    {
        ReportError(kLineBeyondSource);
        return;
    }
    // Bytes in one piece: the window reaches to the end of what may be read, so
    // that values crossing block ends stay on the in-place path.
    if (m_Contiguous && !m_Error)
    {
        const uint32_t readable = std::min(m_RangeEnd, m_Source->GetSize());
        uint8_t* windowEnd = const_cast<uint8_t*>(m_Contiguous) + readable;
        if (windowEnd > m_BlockEnd)
            m_BlockEnd = windowEnd;
    }
}

void BlockCacheReader::Init(BlockSource* source, uint32_t rangeStart, uint32_t rangeLength)
{
    m_Source = source;
    m_Contiguous = source->GetContiguousBytes();
    m_BlockSize = source->GetBlockSize();
    m_RangeStart = rangeStart;
    m_RangeEnd = uint32_t(std::min<uint64_t>(uint64_t(rangeStart) + rangeLength, 0xFFFFFFFFu));
    m_BlockIndex = int32_t(rangeStart / m_BlockSize);
    LockCurrent();
    const int64_t clip = int64_t(m_RangeEnd) - int64_t(m_BlockIndex) * m_BlockSize;
    if (m_BlockStart + clip < m_BlockEnd)
        m_BlockEnd = m_BlockStart + clip;
    m_Cursor = m_BlockStart;
    Seek(rangeStart);
}

void BlockCacheReader::SetCompanionImages(FileImage* first, FileImage* second, FileImage* third)
{
    m_Companions[0] = first;
    m_Companions[1] = second;
    m_Companions[2] = third;
}

void BlockCacheReader::CheckRange(uint32_t position, uint32_t count)
{
    if (m_Error)
        return;
    // In 64 bits: a corrupt count near 2^32 must not wrap past the checks.
    const uint64_t end = uint64_t(position) + count;
    if (end > m_Source->GetSize())
        ReportError(kLineBeyondSource);
    if (end > m_RangeEnd)
        ReportError(kLineBeyondRange);
    if (position < m_RangeStart)
        ReportError(kLineBeforeRange);
}

void BlockCacheReader::Seek(uint32_t position)
{
    CheckRange(position, 0);
    if (m_Error)
        return;
    const int32_t index = int32_t(position / m_BlockSize);
    if (index != m_BlockIndex)
    {
        m_Source->UnlockBlock(m_BlockIndex);
        m_BlockIndex = index;
        LockCurrent();
    }
    m_Cursor = m_BlockStart + (int64_t(position) - int64_t(m_BlockIndex) * m_BlockSize);
}

// Copies the part of [from, from + count) that lies in the current block into the
// matching place of destination, whose first byte belongs to from.
static void CopyInBlock(uint8_t* destination, const uint8_t* from, uint32_t count, const uint8_t* blockStart,
                        const uint8_t* blockEnd)
{
    const uint8_t* first = std::max(from, blockStart);
    const uint8_t* last = std::min(from + count, blockEnd);
    if (first < last)
        std::memcpy(destination + (first - from), first, size_t(last - first));
}

void BlockCacheReader::Read(void* destination, uint32_t count)
{
    const uint32_t position = GetPosition();
    CheckRange(position, count);
    if (m_Error)
    {
        std::memset(destination, 0, count);
        return;
    }
    Seek(position);
    uint8_t* out = static_cast<uint8_t*>(destination);
    CopyInBlock(out, m_Cursor, count, m_BlockStart, m_BlockEnd);
    if (m_BlockEnd - m_Cursor >= ptrdiff_t(count))
    {
        m_Cursor += count;
        return;
    }
    Seek(position + count);
    if (m_Error)
    {
        std::memset(destination, 0, count);
        return;
    }
    const uint8_t* spanStart = m_BlockStart + (int64_t(position) - int64_t(m_BlockIndex) * m_BlockSize);
    CopyInBlock(out, spanStart, count, m_BlockStart, m_BlockEnd);
}

void BlockCacheReader::ReadLarge(void* destination, uint32_t count)
{
    // An empty array has no buffer: nothing to copy, and no null pointer may reach memcpy or memset.
    if (count == 0)
        return;
    uint8_t* out = static_cast<uint8_t*>(destination);
    if (m_BlockEnd - m_Cursor >= ptrdiff_t(count))
    {
        std::memcpy(out, m_Cursor, count);
        m_Cursor += count;
        return;
    }
    uint32_t position = GetPosition();
    CheckRange(position, count);
    if (m_Error)
    {
        std::memset(out, 0, count);
        return;
    }
    uint32_t remaining = count;
    if (position % m_BlockSize)
    {
        const uint32_t head = std::min(m_BlockSize - position % m_BlockSize, remaining);
        Read(out, head);
        out += head;
        position += head;
        remaining -= head;
    }
    const uint64_t limit = std::min<uint64_t>(m_Source->GetSize(), uint64_t(position) + remaining);
    const uint32_t blocks = limit > position ? uint32_t((limit - position) / m_BlockSize) : 0;
    if (blocks > 0 && !m_Error)
    {
        const uint32_t bytes = blocks * m_BlockSize;
        if (!m_Source->ReadDirect(out, position, bytes) && !m_Error)
        {
            ReportError(kLineBeyondSource);
            std::memset(out, 0, bytes);
        }
        m_Cursor += bytes;
        out += bytes;
        remaining -= bytes;
    }
    while (remaining > 0)
    {
        const uint32_t piece = std::min(m_BlockSize, remaining);
        Read(out, piece);
        out += piece;
        remaining -= piece;
    }
}

void BlockCacheReader::Skip(uint32_t count)
{
    if (m_BlockEnd - m_Cursor < ptrdiff_t(count))
        Seek(GetPosition() + count);
    else
        m_Cursor += count;
}

uint32_t BlockCacheReader::End()
{
    const uint32_t position = GetPosition();
    CheckRange(position, 0);
    if (m_BlockIndex >= 0)
        m_Source->UnlockBlock(m_BlockIndex);
    m_BlockIndex = -1;
    return position;
}

// ---- writer ----------------------------------------------------------------------------------------

void BlockCacheWriter::Init(BlockCache* cache)
{
    m_Cache = cache;
    m_BlockIndex = 0;
    m_Cache->LockBlock(0, m_BlockStart, m_BlockEnd);
    m_Cursor = m_BlockStart;
}

uint32_t BlockCacheWriter::GetPosition() const
{
    return uint32_t(int64_t(m_BlockIndex) * m_Cache->GetBlockSize() + (m_Cursor - m_BlockStart));
}

void BlockCacheWriter::Write(const void* bytes, uint32_t count)
{
    const uint32_t blockSize = m_Cache->GetBlockSize();
    const uint32_t position = GetPosition();
    const uint8_t* in = static_cast<const uint8_t*>(bytes);
    {
        uint8_t* first = std::max(m_Cursor, m_BlockStart);
        // Distances, not sums: the cursor is null before the first block.
        uint8_t* last = m_Cursor + std::min(ptrdiff_t(count), m_BlockEnd - m_Cursor);
        if (first < last)
            std::memcpy(first, in + (first - m_Cursor), size_t(last - first));
    }
    const uint64_t end = uint64_t(position) + count;
    const int32_t index = int32_t(end / blockSize);
    if (index != m_BlockIndex)
    {
        m_Cache->UnlockBlock(m_BlockIndex);
        m_BlockIndex = index;
        m_Cache->LockBlock(m_BlockIndex, m_BlockStart, m_BlockEnd);
    }
    m_Cursor = m_BlockStart + (int64_t(end) - int64_t(m_BlockIndex) * blockSize);
    uint8_t* spanStart = m_BlockStart + (int64_t(position) - int64_t(m_BlockIndex) * blockSize);
    uint8_t* first = std::max(spanStart, m_BlockStart);
    uint8_t* last = std::min(spanStart + count, m_BlockEnd);
    if (first < last)
        std::memcpy(first, in + (first - spanStart), size_t(last - first));
}

void BlockCacheWriter::WriteLarge(const void* bytes, uint32_t count)
{
    if (m_BlockEnd - m_Cursor > ptrdiff_t(count))
    {
        std::memcpy(m_Cursor, bytes, count);
        m_Cursor += count;
        return;
    }
    const uint8_t* in = static_cast<const uint8_t*>(bytes);
    const uint32_t blockSize = m_Cache->GetBlockSize();
    while (count > 0)
    {
        const uint32_t piece = std::min(blockSize, count);
        Write(in, piece);
        in += piece;
        count -= piece;
    }
}

void BlockCacheWriter::Align()
{
    static const uint8_t zero = 0;
    while ((m_Cursor - m_BlockStart) % 4)
    {
        if (m_BlockEnd - m_Cursor > 1)
            *m_Cursor++ = 0;
        else
            Write(&zero, 1);
    }
}

bool BlockCacheWriter::Finish()
{
    const uint32_t position = GetPosition();
    m_Cache->UnlockBlock(m_BlockIndex);
    return m_Cache->Finish(position);
}

bool MemoryBlockSource::LockBlock(int32_t index, uint8_t*& start, uint8_t*& end)
{
    start = m_Blocks[index];
    const int64_t available = int64_t(m_Size) - int64_t(index) * m_BlockSize;
    end = start + std::max<int64_t>(0, std::min<int64_t>(m_BlockSize, available));
    return true;
}

MemoryBlockStream::MemoryBlockStream(MemoryCategory category) : m_Blocks(category), m_Category(category)
{
    m_Blocks.Reserve(kReservedBlocks);
}

MemoryBlockStream::~MemoryBlockStream()
{
    Resize(0);
    m_Blocks.Free();
}

bool MemoryBlockStream::Resize(uint32_t count)
{
    const uint32_t had = m_Blocks.size();
    for (uint32_t i = count; i < had; ++i)
        FreeTagged(m_Blocks[i], m_Category);
    if (count <= had)
    {
        m_Blocks.ResizeUninitialized(count);
        return true;
    }
    if (count > m_Blocks.capacity() && !m_Blocks.Reserve(std::max(count, m_Blocks.capacity() * 2)))
        return false;
    for (uint32_t i = had; i < count; ++i)
    {
        void* block = AllocateTaggedWithFlags(kBlockSize, kBlockAlignment, m_Category, kAllocateNullOnFailure,
                                              __FILE__, __LINE__);
        if (!block)
            return false;
        m_Blocks.PushBack(static_cast<uint8_t*>(block));
    }
    return true;
}

bool MemoryBlockStream::LockBlockForWrite(int32_t index, uint8_t*& start, uint8_t*& end)
{
    ++m_WriteLocks;
    if (index < 0 || (uint32_t(index) >= m_Blocks.size() && !Resize(uint32_t(index) + 1)))
    {
        start = end = nullptr;
        return false;
    }
    start = m_Blocks[uint32_t(index)];
    end = start + kBlockSize;
    return true;
}

void MemoryBlockStream::SetSize(uint32_t bytes)
{
    m_Size = bytes;
    Resize(bytes / kBlockSize + 1);
}

void MemoryBlockStream::LockBlock(int32_t index, uint8_t*& start, uint8_t*& end)
{
    // A block that cannot be had gives the writer no room: its bytes are dropped
    // and Finish reports the failure.
    if (!LockBlockForWrite(index, start, end))
        m_Failed = true;
}

bool MemoryBlockStream::Finish(uint32_t finalSize)
{
    SetSize(finalSize);
    const bool ok = !m_Failed && m_Blocks.size() == finalSize / kBlockSize + 1;
    m_Failed = false;
    return ok;
}
