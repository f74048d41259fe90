#pragma once

#include "files/FileSystemHandler.h"

// An open file: every operation goes to the I/O handler of its own entry.
class FileHandle
{
public:
    FileHandle() = default;
    virtual ~FileHandle();
    FileHandle(const FileHandle&) = delete;
    FileHandle& operator=(const FileHandle&) = delete;

    bool Open(const FileEntry& entry, int mode, int flags);
    bool OpenPath(const char* path, int mode, int flags);
    bool Read(uint64_t size, void* buffer, uint64_t& bytesRead);
    bool ReadAt(uint64_t position, uint64_t size, void* buffer, uint64_t& bytesRead);
    bool Write(uint64_t size, const void* buffer, uint64_t& bytesWritten);
    bool WriteAt(uint64_t position, uint64_t size, const void* buffer, uint64_t& bytesWritten);
    bool WriteAll(const void* buffer, uint64_t size);
    bool Seek(int64_t offset, int origin);
    uint64_t GetPosition();
    bool SetLength(uint64_t length);
    uint64_t GetSize();
    bool Close();

    bool IsOpen() const { return m_IsOpen; }
    FileEntry& GetEntry() { return m_Entry; }

private:
    FileEntry m_Entry;
    bool m_IsOpen = false;
};

// What most callers use: a path, its entry and handle, and a position.
class File
{
public:
    // flags bit 1: retry the open up to five times.
    static constexpr int kRetryOpen = 2;
    static constexpr int kOpenAttempts = 5;
    // Seconds between two open attempts.
    static constexpr double kOpenRetryDelay = 0.02;

    File() = default;
    ~File();
    File(const File&) = delete;
    File& operator=(const File&) = delete;

    bool Open(const char* path, int mode, int flags);
    bool OpenEntry(const FileEntry& entry, int mode, int flags);
    bool Close();
    uint64_t Read(void* buffer, uint64_t size);
    uint64_t ReadAt(uint64_t position, void* buffer, uint64_t size);
    bool Write(const void* buffer, uint64_t size);
    uint64_t GetSize();
    bool IsOpen() const { return m_Entry && m_Handle; }
    bool Lock(int mode);
    uint64_t GetPosition() const { return m_Position; }
    void SetPosition(uint64_t position) { m_Position = position; }
    const String& GetPath() const { return m_Path; }

private:
    FileEntry* m_Entry = nullptr;
    FileHandle* m_Handle = nullptr;
    uint64_t m_Position = 0;
    String m_Path;
    bool m_Open = false;
};
