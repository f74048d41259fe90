#include "files/FileHandle.h"

#include "core/log/LogMessage.h"
#include "core/threads/Thread.h"
#include "files/FileSystem.h"
#include "platform/windows/NativeFiles.h"

#include <cstdio>

FileHandle::~FileHandle()
{
    if (m_IsOpen && m_Entry.ioHandler)
        m_Entry.ioHandler->Close(m_Entry);
    m_IsOpen = false;
    m_Entry.Release();
}

bool FileHandle::Open(const FileEntry& entry, int mode, int flags)
{
    m_Entry.Assign(entry);
    m_Entry.openState = 0;
    m_IsOpen = true;
    if (m_Entry.RefuseCutPath() || !m_Entry.ioHandler)
        return false;
    return m_Entry.ioHandler->Open(m_Entry, mode, flags);
}

bool FileHandle::OpenPath(const char* path, int mode, int flags)
{
    FileEntry entry(path);
    return Open(entry, mode, flags);
}

bool FileHandle::Read(uint64_t size, void* buffer, uint64_t& bytesRead)
{
    bytesRead = 0;
    return m_Entry.ioHandler && m_Entry.ioHandler->Read(m_Entry, size, buffer, bytesRead);
}

bool FileHandle::ReadAt(uint64_t position, uint64_t size, void* buffer, uint64_t& bytesRead)
{
    bytesRead = 0;
    return m_Entry.ioHandler && m_Entry.ioHandler->ReadAt(m_Entry, position, size, buffer, bytesRead);
}

bool FileHandle::Write(uint64_t size, const void* buffer, uint64_t& bytesWritten)
{
    bytesWritten = 0;
    return m_Entry.ioHandler && m_Entry.ioHandler->Write(m_Entry, size, buffer, bytesWritten);
}

bool FileHandle::WriteAt(uint64_t position, uint64_t size, const void* buffer, uint64_t& bytesWritten)
{
    bytesWritten = 0;
    return m_Entry.ioHandler && m_Entry.ioHandler->WriteAt(m_Entry, position, size, buffer, bytesWritten);
}

bool FileHandle::WriteAll(const void* buffer, uint64_t size)
{
    uint64_t written = 0;
    Write(size, buffer, written);
    return written == size;
}

bool FileHandle::Seek(int64_t offset, int origin)
{
    return m_Entry.ioHandler && m_Entry.ioHandler->Seek(m_Entry, offset, origin);
}

uint64_t FileHandle::GetPosition()
{
    return m_Entry.ioHandler ? m_Entry.ioHandler->GetPosition(m_Entry) : 0;
}

bool FileHandle::SetLength(uint64_t length)
{
    return m_Entry.ioHandler && m_Entry.ioHandler->SetLength(m_Entry, length);
}

uint64_t FileHandle::GetSize()
{
    return m_Entry.ioHandler ? m_Entry.ioHandler->GetSize(m_Entry) : 0;
}

bool FileHandle::Close()
{
    if (!m_IsOpen)
        return true;
    m_IsOpen = false;
    if (!m_Entry.ioHandler)
        return true;
    return m_Entry.ioHandler->Close(m_Entry);
}

// ---- File ------------------------------------------------------------------------------------------

File::~File()
{
    Close();
}

bool File::Open(const char* path, int mode, int flags)
{
    String resolved;
    ResolvePath(resolved, path);
    FileEntry entry(resolved.c_str());
    return OpenEntry(entry, mode, flags);
}

bool File::OpenEntry(const FileEntry& entry, int mode, int flags)
{
    Close();
    m_Position = 0;
    m_Entry = NewFileObject<FileEntry>(MemoryCategory::FileBackend, 395, entry);
    m_Handle = NewFileObject<FileHandle>(MemoryCategory::FileBackend, 396);
    m_Path = entry.path;
    if (!m_Entry || !m_Handle)
    {
        Close();
        return false;
    }
    const int attempts = (flags & kRetryOpen) ? kOpenAttempts : 1;
    for (int attempt = 0; attempt < attempts; ++attempt)
    {
        if (attempt > 0)
            SleepSeconds(kOpenRetryDelay);
        if (m_Handle->Open(*m_Entry, mode, flags))
        {
            m_Open = true;
            return true;
        }
        // A cut path will not get better by waiting.
        if (m_Entry->IsPathCut())
            break;
    }
    Close();
    return false;
}

bool File::Close()
{
    bool result = true;
    if (m_Handle && !m_Handle->Close())
    {
        result = false;
        char message[kFilePathCapacity + 64];
        std::snprintf(message, sizeof(message), "Failed to close file %s", m_Entry ? m_Entry->path : "");
        LogMessage(message, 0, "", 472, 0x1);
    }
    if (m_Entry)
        m_Entry->Release();
    DeleteFileObject(m_Entry, MemoryCategory::FileBackend);
    DeleteFileObject(m_Handle, MemoryCategory::FileBackend);
    m_Entry = nullptr;
    m_Handle = nullptr;
    m_Open = false;
    return result;
}

uint64_t File::Read(void* buffer, uint64_t size)
{
    const uint64_t got = ReadAt(m_Position, buffer, size);
    return got;
}

uint64_t File::ReadAt(uint64_t position, void* buffer, uint64_t size)
{
    if (!m_Handle)
        return 0;
    uint64_t got = 0;
    m_Handle->ReadAt(position, size, buffer, got);
    m_Position = position + got;
    return got;
}

bool File::Write(const void* buffer, uint64_t size)
{
    if (!m_Handle)
        return false;
    uint64_t written = 0;
    m_Handle->WriteAt(m_Position, size, buffer, written);
    m_Position += written;
    return written == size;
}

uint64_t File::GetSize()
{
    return m_Handle ? m_Handle->GetSize() : 0;
}

bool File::Lock(int mode)
{
    return m_Entry && m_Entry->Lock(mode);
}
