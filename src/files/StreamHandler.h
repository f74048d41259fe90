#pragma once

#include "files/FileSystemHandler.h"

#include <atomic>

// A seekable byte stream: memory buffers, archive entries. Operations a stream
// does not support answer false.
class DataStream
{
public:
    virtual ~DataStream() = default;
    virtual bool IsOpen() { return true; }
    virtual bool Close() { return true; }
    // ReadAt at the stream's own position.
    virtual bool Read(uint64_t size, void* buffer, uint64_t& bytesRead);
    virtual bool ReadAt(uint64_t position, uint64_t size, void* buffer, uint64_t& bytesRead);
    virtual bool Write(uint64_t size, const void* buffer, uint64_t& bytesWritten);
    virtual bool WriteAt(uint64_t position, uint64_t size, const void* buffer, uint64_t& bytesWritten);
    // origin 2 current position, 3 end, anything else the start.
    virtual bool Seek(int64_t offset, int origin);
    virtual uint64_t GetPosition() { return m_Position; }
    virtual bool SetLength(uint64_t) { return false; }
    virtual uint64_t GetSize() { return 0; }

protected:
    uint64_t m_Position = 0;
};

// A handler whose open entries hold a DataStream in their open state: the
// entry's reads, writes, seeks and length changes go to that stream, and an
// entry that holds none answers false (or position 0).
class DataStreamIoHandler : public FileSystemHandler
{
public:
    bool Read(FileEntry& entry, uint64_t size, void* buffer, uint64_t& bytesRead) override;
    bool ReadAt(FileEntry& entry, uint64_t position, uint64_t size, void* buffer, uint64_t& bytesRead) override;
    bool Write(FileEntry& entry, uint64_t size, const void* buffer, uint64_t& bytesWritten) override;
    bool Seek(FileEntry& entry, int64_t offset, int origin) override;
    uint64_t GetPosition(FileEntry& entry) override;
    bool SetLength(FileEntry& entry, uint64_t length) override;

protected:
    static DataStream* StreamOf(FileEntry& entry) { return reinterpret_cast<DataStream*>(entry.openState); }
};

// Serves one open-close cycle of a stream through an ordinary FileHandle. Each
// entry bound to it holds a reference, so copies of the entry never point at a
// freed handler; the last reference frees it.
class StreamHandler : public DataStreamIoHandler
{
public:
    StreamHandler(DataStream* stream, MemoryCategory category, bool ownsStream);
    ~StreamHandler() override;

    bool Open(FileEntry& entry, int mode, int flags) override;
    bool Close(FileEntry& entry) override;
    uint64_t GetSize(FileEntry& entry) override;
    const char* GetHandlerName() override { return "stream"; }

    void RetainIoBinding() override;
    void ReleaseIoBinding() override;

private:
    DataStream* m_Stream;
    MemoryCategory m_Category;
    bool m_OwnsStream;
    std::atomic<int32_t> m_Bindings{1};
};

// The entry reads and writes the stream once opened; it has no owner, so the
// questions about its path answer false. An owned stream must have been
// allocated with NewFileObject in the category.
void BindEntryToStream(FileEntry& entry, MemoryCategory category, DataStream* stream, bool ownsStream);
