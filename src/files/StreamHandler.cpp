/*
 * Lets a file entry work on a DataStream as if it were a file. Open puts the stream pointer into
 * the entry; later calls fetch it from there and answer false or 0 when there is none. The
 * handler's lifetime follows its count of bindings, while a separate flag decides whether the
 * stream is deleted with it.
 */
#include "files/StreamHandler.h"

// Does not advance m_Position itself: an overriding ReadAt has to, or sequential reads would
// return the same bytes again. Write relies on WriteAt in the same way.
bool DataStream::Read(uint64_t size, void* buffer, uint64_t& bytesRead)
{
    return ReadAt(m_Position, size, buffer, bytesRead);
}

// The base stream refuses the operation but still sets the count, so callers never see a stale
// one.
bool DataStream::ReadAt(uint64_t, uint64_t, void*, uint64_t& bytesRead)
{
    bytesRead = 0;
    return false;
}

bool DataStream::Write(uint64_t size, const void* buffer, uint64_t& bytesWritten)
{
    return WriteAt(m_Position, size, buffer, bytesWritten);
}

bool DataStream::WriteAt(uint64_t, uint64_t, const void*, uint64_t& bytesWritten)
{
    bytesWritten = 0;
    return false;
}

bool DataStream::Seek(int64_t, int)
{
    return false;
}

StreamHandler::StreamHandler(DataStream* stream, MemoryCategory category, bool ownsStream)
    : m_Stream(stream), m_Category(category), m_OwnsStream(ownsStream)
{
}

StreamHandler::~StreamHandler()
{
    // Bound but never opened and closed: an owned stream still goes with the handler.
    if (m_Stream && m_OwnsStream)
        DeleteFileObject(m_Stream, m_Category);
}

void StreamHandler::RetainIoBinding()
{
    m_Bindings.fetch_add(1, std::memory_order_relaxed);
}

void StreamHandler::ReleaseIoBinding()
{
    // fetch_sub returns the old value, so 1 means that the last binding is gone. The handler may
    // be deleted here, and callers must not touch it afterwards.
    if (m_Bindings.fetch_sub(1, std::memory_order_acq_rel) == 1)
        DeleteFileObject(this, m_Category);
}

bool StreamHandler::Open(FileEntry& entry, int, int)
{
    // Also the case after Close, which clears m_Stream: a handler serves one open and close.
    if (!m_Stream)
    {
        entry.error = FileError::Failed;
        return false;
    }
    entry.openState = reinterpret_cast<uintptr_t>(m_Stream);
    return true;
}

bool DataStreamIoHandler::Read(FileEntry& entry, uint64_t size, void* buffer, uint64_t& bytesRead)
{
    bytesRead = 0;
    DataStream* stream = StreamOf(entry);
    return stream && stream->Read(size, buffer, bytesRead);
}

bool DataStreamIoHandler::ReadAt(FileEntry& entry, uint64_t position, uint64_t size, void* buffer, uint64_t& bytesRead)
{
    bytesRead = 0;
    DataStream* stream = StreamOf(entry);
    return stream && stream->ReadAt(position, size, buffer, bytesRead);
}

bool DataStreamIoHandler::Write(FileEntry& entry, uint64_t size, const void* buffer, uint64_t& bytesWritten)
{
    bytesWritten = 0;
    DataStream* stream = StreamOf(entry);
    return stream && stream->Write(size, buffer, bytesWritten);
}

bool DataStreamIoHandler::Seek(FileEntry& entry, int64_t offset, int origin)
{
    DataStream* stream = StreamOf(entry);
    return stream && stream->Seek(offset, origin);
}

uint64_t DataStreamIoHandler::GetPosition(FileEntry& entry)
{
    DataStream* stream = StreamOf(entry);
    return stream ? stream->GetPosition() : 0;
}

bool DataStreamIoHandler::SetLength(FileEntry& entry, uint64_t length)
{
    DataStream* stream = StreamOf(entry);
    return stream && stream->SetLength(length);
}

uint64_t StreamHandler::GetSize(FileEntry& entry)
{
    DataStream* stream = StreamOf(entry);
    return stream ? stream->GetSize() : 0;
}

bool StreamHandler::Close(FileEntry& entry)
{
    bool result = true;
    if (m_Stream && StreamOf(entry) == m_Stream)
    {
        // A stream that is not owned stays open for its owner; the package decoder binds the same
        // incoming stream to two entries in turn.
        if (m_OwnsStream)
        {
            result = m_Stream->Close();
            DeleteFileObject(m_Stream, m_Category);
        }
        m_Stream = nullptr;
    }
    entry.openState = 0;
    // The entry lets go of this handler, which may be its last reference.
    if (entry.ioHandler == this && entry.owner != this)
    {
        // Cleared before the release, which may delete this handler; after it only the local
        // result is used.
        entry.ioHandler = nullptr;
        ReleaseIoBinding();
    }
    return result;
}

void BindEntryToStream(FileEntry& entry, MemoryCategory category, DataStream* stream, bool ownsStream)
{
    // The category goes in twice: for this allocation, and for the handler to keep for its later
    // deletes.
    StreamHandler* handler = NewFileObject<StreamHandler>(category, __LINE__, stream, category, ownsStream);
    entry.BindIoHandler(handler);
}
