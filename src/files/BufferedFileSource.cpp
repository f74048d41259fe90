#include "files/BufferedFileSource.h"

#include "core/log/LogMessage.h"
#include "files/FileHandle.h"
#include "files/FileSystem.h"
#include "files/FileUtilities.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

static void LogSizeRefused(const char* path, uint64_t size)
{
    char message[1200];
    std::snprintf(message, sizeof(message), "%s is %llu bytes; files of 4 GiB or more cannot be read", path,
                  static_cast<unsigned long long>(size));
    LogMessage(message, 0, "", __LINE__, 1);
}

BufferedFileSource::BufferedFileSource(const char* path, uint32_t blockSize, int)
    : m_BlockSize(blockSize ? blockSize : 1)
{
    ResolvePath(m_Path, path);
    FileEntry entry(m_Path.c_str());
    const uint64_t size = entry.owner ? entry.GetSize() : 0;
    if (size > 0xFFFFFFFFull)
        LogSizeRefused(m_Path.c_str(), size);
    else
        m_FileSize = uint32_t(size);
    // Small files get one chunk of just their blocks, and only the buffers they can use.
    const uint64_t blocks = (uint64_t(m_FileSize) + m_BlockSize - 1) / m_BlockSize;
    m_ChunkBlocks = uint32_t(std::clamp<uint64_t>(kChunkBytes / m_BlockSize, 1, std::max<uint64_t>(blocks, 1)));
    m_ChunkCount = int32_t((blocks + m_ChunkBlocks - 1) / m_ChunkBlocks);
    for (Slot& slot : m_Slots)
    {
        slot.request.event = &slot.event;
        slot.request.path = m_Path;
    }
    for (int s = 0; s < std::min<int>(kSlotCount, m_ChunkCount); ++s)
        AddSlot();
    m_DirectEvent.Create();
    m_Direct.event = &m_DirectEvent;
    m_Direct.path = m_Path;
}

BufferedFileSource::~BufferedFileSource()
{
    for (int s = 0; s < m_SlotsInUse; ++s)
    {
        WaitForFileRead(m_Slots[s].request);
        FreeTagged(m_Slots[s].buffer, kFileSystemCategory);
    }
    CloseCachedFileAndWait(m_Path.c_str());
    DeleteFileObject(m_OwnFile, MemoryCategory::FileBackend);
}

File* BufferedFileSource::OwnFile()
{
    if (!m_OwnFileTried)
    {
        m_OwnFileTried = true;
        File* file = NewFileObject<File>(MemoryCategory::FileBackend, __LINE__);
        if (file && file->Open(m_Path.c_str(), 0, 0))
            m_OwnFile = file;
        else
            DeleteFileObject(file, MemoryCategory::FileBackend);
    }
    return m_OwnFile;
}

bool BufferedFileSource::ReadHere(void* destination, uint64_t position, uint32_t size, uint32_t& transferred)
{
    File* file = OwnFile();
    if (!file)
        return false;
    transferred = uint32_t(std::min<uint64_t>(file->ReadAt(position, destination, size), size));
    return true;
}

int BufferedFileSource::AddSlot()
{
    if (m_SlotsInUse == kMaximumSlots)
        return -1;
    Slot& slot = m_Slots[m_SlotsInUse];
    slot.event.Create();
    // Page-aligned: the kernel copies into a page-aligned buffer several times
    // faster than into one 16 bytes past a cache line.
    slot.buffer = static_cast<uint8_t*>(
        AllocateTagged(m_ChunkBlocks * m_BlockSize, kFileSystemCategory, kSlotAlignment, "", 30));
    return m_SlotsInUse++;
}

int32_t BufferedFileSource::GetSlotBlock(int slot) const
{
    const int32_t chunk = m_Slots[slot].chunk;
    return chunk < 0 ? -1 : int32_t(uint32_t(chunk) * m_ChunkBlocks);
}

bool BufferedFileSource::IsPending(const FileReadRequest& request)
{
    return __atomic_load_n(&request.state, __ATOMIC_ACQUIRE) == FileReadRequest::kStatePending;
}

static void Submit(FileReadRequest& request)
{
    FileReadService* service = GetFileReadService();
    if (!service)
    {
        request.state = FileReadRequest::kStateFailed;
        request.transferred = 0;
        return;
    }
    service->Post(request);
}

bool BufferedFileSource::ReadAndWait(void* destination, uint64_t position, uint32_t size)
{
    uint32_t transferred = 0;
    if (ReadHere(destination, position, size, transferred))
        return transferred == size;
    FileReadRequest& request = m_Direct;
    request.buffer = destination;
    request.size = size;
    request.position = position;
    request.kind = FileReadRequest::kKindRead;
    Submit(request);
    WaitForFileRead(request);
    return request.state == FileReadRequest::kStateDone;
}

void BufferedFileSource::StartChunkRead(int slotIndex, int32_t chunk)
{
    Slot& slot = m_Slots[slotIndex];
    const uint64_t offset = GetChunkStart(chunk);
    slot.request.buffer = slot.buffer;
    slot.request.size = uint32_t(std::min<uint64_t>(uint64_t(m_ChunkBlocks) * m_BlockSize, m_FileSize - offset));
    slot.request.position = offset;
    slot.request.kind = FileReadRequest::kKindRead;
    slot.chunk = chunk;
    Submit(slot.request);
}

bool BufferedFileSource::ReadChunkHere(int slotIndex, int32_t chunk)
{
    Slot& slot = m_Slots[slotIndex];
    const uint64_t offset = GetChunkStart(chunk);
    const uint32_t size = uint32_t(std::min<uint64_t>(uint64_t(m_ChunkBlocks) * m_BlockSize, m_FileSize - offset));
    uint32_t transferred = 0;
    if (!ReadHere(slot.buffer, offset, size, transferred))
        return false;
    // The request never went to the service: it records the outcome as the
    // service would, for the checks that follow a wait.
    slot.request.buffer = slot.buffer;
    slot.request.size = size;
    slot.request.position = offset;
    slot.request.kind = FileReadRequest::kKindRead;
    slot.request.transferred = transferred;
    __atomic_store_n(&slot.request.state,
                     transferred == size ? FileReadRequest::kStateDone : FileReadRequest::kStateFailed,
                     __ATOMIC_RELAXED);
    slot.chunk = chunk;
    ++m_ChunksReadHere;
    return true;
}

void BufferedFileSource::FillSlot(int slotIndex, int32_t chunk, bool here)
{
    if (!here || !ReadChunkHere(slotIndex, chunk))
        StartChunkRead(slotIndex, chunk);
}

int BufferedFileSource::FindSlot(int32_t chunk) const
{
    for (int s = 0; s < m_SlotsInUse; ++s)
    {
        if (m_Slots[s].chunk == chunk)
            return s;
    }
    return -1;
}

int BufferedFileSource::ClaimSlot(int32_t chunk, bool& fresh)
{
    fresh = false;
    const int found = FindSlot(chunk);
    if (found >= 0)
        return found;
    // A settled buffer, one behind the scan first (the lowest), else the one
    // fetched farthest ahead; failing that the earliest read still under way.
    int chosen = -1;
    int waitFor = -1;
    for (int s = 0; s < m_SlotsInUse; ++s)
    {
        const Slot& slot = m_Slots[s];
        if (slot.lockCount > 0)
            continue;
        if (IsPending(slot.request))
        {
            if (waitFor < 0 || slot.chunk < m_Slots[waitFor].chunk)
                waitFor = s;
            continue;
        }
        if (chosen < 0)
        {
            chosen = s;
            continue;
        }
        const int32_t best = m_Slots[chosen].chunk;
        const bool behind = slot.chunk < chunk;
        const bool bestBehind = best < chunk;
        if ((behind && (!bestBehind || slot.chunk < best)) || (!behind && !bestBehind && slot.chunk > best))
            chosen = s;
    }
    if (chosen < 0 && waitFor >= 0)
    {
        // A read the service has not begun is dropped rather than waited for:
        // its buffer is wanted for another chunk.
        if (!WithdrawFileRead(m_Slots[waitFor].request))
            WaitForFileRead(m_Slots[waitFor].request);
        chosen = waitFor;
    }
    if (chosen < 0)
        chosen = AddSlot();
    if (chosen >= 0)
    {
        // Claimed, not yet filled: the caller fills it once the read-ahead is posted.
        m_Slots[chosen].chunk = chunk;
        fresh = true;
    }
    return chosen;
}

int BufferedFileSource::PrepareChunk(int32_t chunk)
{
    bool fresh = false;
    const int s = ClaimSlot(chunk, fresh);
    if (s < 0)
        return -1;
    // A chunk nobody is reading yet is read here while the service reads what
    // follows; without a file of this thread's own it goes to the service ahead
    // of the read-ahead.
    const bool here = fresh && OwnFile() != nullptr;
    if (fresh && !here)
        StartChunkRead(s, chunk);
    // When this thread is about to wait for the service (for this chunk, or for
    // the next one, still on its way), it reads the farthest chunk of the
    // read-ahead itself in the meantime.
    bool aboutToWait = !fresh && IsPending(m_Slots[s].request);
    if (!aboutToWait)
    {
        const int next = FindSlot(chunk + 1);
        aboutToWait = next >= 0 && IsPending(m_Slots[next].request);
    }
    ReadAhead(chunk, aboutToWait);
    if (here)
        FillSlot(s, chunk, true);
    // A chunk the service has not begun yet is taken back and read here: on a
    // busy machine its worker may not run for a while.
    if (IsPending(m_Slots[s].request) && OwnFile() && WithdrawFileRead(m_Slots[s].request))
        FillSlot(s, chunk, true);
    WaitForFileRead(m_Slots[s].request);
    return s;
}

int BufferedFileSource::FindFreeSlot(int32_t chunk, int32_t window) const
{
    // Only a settled buffer outside the window of chunks being read ahead.
    for (int s = 0; s < m_SlotsInUse; ++s)
    {
        const Slot& slot = m_Slots[s];
        if (slot.lockCount == 0 && !IsPending(slot.request) && (slot.chunk < chunk || slot.chunk > chunk + window))
            return s;
    }
    return -1;
}

void BufferedFileSource::ReadAhead(int32_t chunk, bool readOneHere)
{
    // Each chunk is posted once the next one has found a buffer, so that the
    // farthest can be kept back and read here by a thread that would otherwise
    // wait for the service.
    const int32_t window = m_SlotsInUse - 1;
    int held = -1;
    for (int32_t next = chunk + 1; next <= chunk + window && next < m_ChunkCount; ++next)
    {
        if (FindSlot(next) >= 0)
            continue;
        const int free = FindFreeSlot(chunk, window);
        if (free < 0)
            break;
        if (held >= 0)
            StartChunkRead(held, m_Slots[held].chunk);
        held = free;
        // Inside the window now, so not taken again before it is filled.
        m_Slots[free].chunk = next;
    }
    if (held >= 0)
        FillSlot(held, m_Slots[held].chunk, readOneHere);
}

bool BufferedFileSource::LockBlock(int32_t index, uint8_t*& start, uint8_t*& end)
{
    static uint8_t nothing[16];
    if (index < 0 || uint64_t(index) * m_BlockSize >= m_FileSize)
    {
        // Nothing of the file lies there: an empty block.
        start = end = nothing;
        return true;
    }
    const int32_t chunk = int32_t(uint32_t(index) / m_ChunkBlocks);
    const int s = PrepareChunk(chunk);
    if (s < 0)
    {
        LogMessage("Every block buffer of this file is in use", 0, "", __LINE__, 1);
        start = end = nothing;
        return false;
    }
    Slot& slot = m_Slots[s];
    ++slot.lockCount;
    const uint64_t position = uint64_t(index) * m_BlockSize;
    const uint32_t offset = uint32_t(position - GetChunkStart(chunk));
    const uint32_t bytes = uint32_t(std::min<uint64_t>(m_BlockSize, m_FileSize - position));
    start = slot.buffer + offset;
    end = start + bytes;
    if (slot.request.state == FileReadRequest::kStateDone || uint64_t(offset) + bytes <= slot.request.transferred)
        return true;
    // The chunk came short before this block's end: this block alone may still be
    // readable. What the buffer held before must never pass for its bytes.
    if (ReadAndWait(start, position, bytes))
        return true;
    std::memset(start, 0, bytes);
    return false;
}

void BufferedFileSource::UnlockBlock(int32_t index)
{
    if (index < 0)
        return;
    const int s = FindSlot(int32_t(uint32_t(index) / m_ChunkBlocks));
    if (s >= 0 && m_Slots[s].lockCount > 0)
        --m_Slots[s].lockCount;
}

bool BufferedFileSource::ReadDirect(void* destination, uint32_t position, uint32_t size)
{
    const uint64_t end = uint64_t(position) + size;
    if (end > m_FileSize)
    {
        char message[1200];
        std::snprintf(message, sizeof(message), "Direct read of %u bytes at %u passes the end of %s", size, position,
                      m_Path.c_str());
        LogMessage(message, 0, "", kLineDirectReadPastEnd, 0x8011);
    }
    // Chunks already read or on their way are copied from their buffers, and a
    // span the buffers can hold is read through them, with the chunks after it
    // fetched ahead, so that the blocks the caller reads next are on their way.
    // Longer runs between buffered chunks go straight into the destination, one
    // read each, after the read-ahead past their end has been posted.
    uint8_t* out = static_cast<uint8_t*>(destination);
    const uint64_t chunkBytes = uint64_t(m_ChunkBlocks) * m_BlockSize;
    const uint64_t buffered = uint64_t(m_SlotsInUse) * chunkBytes;
    bool complete = true;
    for (uint64_t at = position; at < end;)
    {
        const int32_t chunk = int32_t(at / chunkBytes);
        int s = -1;
        if (at < m_FileSize && (FindSlot(chunk) >= 0 || std::min<uint64_t>(end, m_FileSize) - at <= buffered))
            s = PrepareChunk(chunk);
        if (s >= 0)
        {
            const uint64_t stop = std::min<uint64_t>({end, GetChunkStart(chunk + 1), m_FileSize});
            Slot& slot = m_Slots[s];
            const uint64_t offset = at - GetChunkStart(chunk);
            if (slot.request.state == FileReadRequest::kStateDone || offset + (stop - at) <= slot.request.transferred)
                std::memcpy(out + (at - position), slot.buffer + offset, size_t(stop - at));
            else
                complete = ReadAndWait(out + (at - position), at, uint32_t(stop - at)) && complete;
            at = stop;
            continue;
        }
        uint64_t stop = at;
        do
            stop = std::min<uint64_t>(end, (stop / chunkBytes + 1) * chunkBytes);
        while (stop < end && (stop >= m_FileSize || FindSlot(int32_t(stop / chunkBytes)) < 0));
        if (stop < m_FileSize)
            ReadAhead(int32_t((stop - 1) / chunkBytes), false);
        complete = ReadAndWait(out + (at - position), at, uint32_t(stop - at)) && complete;
        at = stop;
    }
    if (!complete)
        std::memset(destination, 0, size);
    return complete;
}

// ---- FileImage ---------------------------------------------------------------------------------------

FileImage::FileImage(const String& path)
{
    const uint64_t fileSize = GetFileSizeOfPath(path.c_str());
    if (fileSize > 0xFFFFFFFFull)
    {
        LogSizeRefused(path.c_str(), fileSize);
        return;
    }
    size = uint32_t(fileSize);
    uint8_t* block = static_cast<uint8_t*>(AllocateTagged(size ? size : 1, MemoryCategory::FileBackend, 16, "", 17));
    data = block;
    if (!ReadFileRange(path.c_str(), block, 0, size))
    {
        char message[1200];
        std::snprintf(message, sizeof(message), "Could not read %s", path.c_str());
        LogMessage(message, 0, "", kLineReadFailed, 1);
        std::memset(block, 0, size);
    }
}

FileImage::~FileImage()
{
    FreeTagged(const_cast<uint8_t*>(data), MemoryCategory::FileBackend);
}
