#include "files/BufferedFileSource.h"

#include "core/log/LogMessage.h"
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
    for (Slot& slot : m_Slots)
    {
        slot.event.Create();
        slot.request.event = &slot.event;
        slot.buffer = static_cast<uint8_t*>(AllocateTagged(m_BlockSize, kFileSystemCategory, 16, "", 30));
    }
    m_DirectEvent.Create();
    m_Direct.event = &m_DirectEvent;
}

BufferedFileSource::~BufferedFileSource()
{
    for (Slot& slot : m_Slots)
    {
        WaitForFileRead(slot.request);
        FreeTagged(slot.buffer, kFileSystemCategory);
    }
    CloseCachedFileAndWait(m_Path.c_str());
}

bool BufferedFileSource::IsPending(const FileReadRequest& request)
{
    return __atomic_load_n(&request.state, __ATOMIC_ACQUIRE) == FileReadRequest::kStatePending;
}

bool BufferedFileSource::Submit(FileReadRequest& request)
{
    FileReadService* service = GetFileReadService();
    if (!service)
    {
        request.state = FileReadRequest::kStateFailed;
        return false;
    }
    service->Post(request);
    return true;
}

void BufferedFileSource::StartBlockRead(int slotIndex, int32_t index)
{
    Slot& slot = m_Slots[slotIndex];
    const uint64_t offset = uint64_t(index) * m_BlockSize;
    slot.request.path = m_Path;
    slot.request.buffer = slot.buffer;
    slot.request.size = uint32_t(std::min<uint64_t>(m_BlockSize, m_FileSize - offset));
    slot.request.position = uint32_t(offset);
    slot.request.kind = FileReadRequest::kKindRead;
    slot.index = index;
    Submit(slot.request);
}

int BufferedFileSource::ClaimSlot(int32_t index)
{
    for (int s = 0; s < 2; ++s)
    {
        if (m_Slots[s].index == index)
            return s;
    }
    int chosen;
    if (!IsPending(m_Slots[1].request))
        chosen = 1;
    else if (!IsPending(m_Slots[0].request))
        chosen = 0;
    else
    {
        WaitForFileRead(m_Slots[0].request);
        chosen = 0;
    }
    if (uint64_t(index) * m_BlockSize < m_FileSize)
        StartBlockRead(chosen, index);
    return chosen;
}

bool BufferedFileSource::LockBlock(int32_t index, uint8_t*& start, uint8_t*& end)
{
    if (index < 0 || uint64_t(index) * m_BlockSize >= m_FileSize)
    {
        // Nothing of the file lies there: an empty block.
        start = end = m_Slots[0].buffer;
        return true;
    }
    const int s = ClaimSlot(index);
    Slot& slot = m_Slots[s];
    Slot& other = m_Slots[1 - s];
    if (!IsPending(other.request) && other.index != index + 1 && uint64_t(index + 1) * m_BlockSize < m_FileSize)
        StartBlockRead(1 - s, index + 1);
    WaitForFileRead(slot.request);
    slot.lockCount = 1;
    start = slot.buffer;
    end = start + slot.request.size;
    if (slot.request.state != FileReadRequest::kStateDone)
    {
        // Never hand out what the buffer held before as this block's bytes.
        std::memset(slot.buffer, 0, slot.request.size);
        return false;
    }
    return true;
}

void BufferedFileSource::UnlockBlock(int32_t index)
{
    for (Slot& slot : m_Slots)
    {
        if (slot.index == index && slot.lockCount == 1)
        {
            slot.lockCount = 0;
            return;
        }
    }
}

bool BufferedFileSource::ReadDirect(void* destination, uint32_t position, uint32_t size)
{
    if (uint64_t(position) + size > m_FileSize)
    {
        char message[1200];
        std::snprintf(message, sizeof(message), "Direct read of %u bytes at %u passes the end of %s", size, position,
                      m_Path.c_str());
        LogMessage(message, 0, "", kLineDirectReadPastEnd, 0x8011);
    }
    m_Direct.path = m_Path;
    m_Direct.buffer = destination;
    m_Direct.size = size;
    m_Direct.position = position;
    m_Direct.kind = FileReadRequest::kKindRead;
    if (Submit(m_Direct))
        WaitForFileRead(m_Direct);
    if (m_Direct.state != FileReadRequest::kStateDone)
    {
        std::memset(destination, 0, size);
        return false;
    }
    return true;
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
