/*
 * Feed appends the arriving bytes to a growing buffer, and Step, run by Feed itself or by a worker
 * thread, parses the header and then moves the data to a plain copy or to an archive writer. A
 * step gives 0 when everything is done, 1 when it needs more bytes and -1 on failure, which is
 * final. The listener has to call BeginOutput from OnHeader, because a step that finds neither
 * output fails. Consumed input is discarded along the way. Finish ends the input, waits for the
 * worker and runs the last step on the calling thread.
 */
#include "files/PackageStreamDecoder.h"

#include "core/log/LogMessage.h"
#include "files/FileData.h"
#include "files/MemoryFileSystem.h"
#include "files/PackageArchiveWriter.h"

#include <algorithm>
#include <cstdio>

namespace {

// The incoming bytes as a stream whose reads wait for bytes not yet written
// (while the buffer is open), so that the worker thread sleeps instead of polling.
class IncomingStream : public MemoryFileStream
{
public:
    IncomingStream(MemoryCategory category, FileData* data) : MemoryFileStream(category, data, 0) {}

    bool ReadAt(uint64_t position, uint64_t size, void* buffer, uint64_t& bytesRead) override
    {
        bytesRead = 0;
        FileData* data = GetFileData();
        if (!data)
            return false;
        bytesRead = data->ReadAt(position, size, buffer);
        // RecompressStep reads this position after an archive read to learn how much input may be
        // discarded, so positioned reads have to move it too.
        m_Position = position + bytesRead;
        // A short or empty read is still a success; callers have to look at bytesRead, as CopyStep
        // does to tell missing bytes from an error.
        return true;
    }
};

} // namespace

PackageStreamDecoder::PackageStreamDecoder(PackageStreamListener* listener, bool background)
    : m_Listener(listener), m_Buffer(kFileSystemCategory), m_Background(background)
{
    m_Incoming = NewFileObject<StreamingFileData>(kFileSystemCategory, __LINE__, kFileSystemCategory);
    m_Incoming->SetUnbounded(true);
    // Without a worker the buffer starts closed, so reads return at once with what is there:
    // nobody could deliver more bytes while Feed itself is reading.
    m_Incoming->SetOpen(background);
    m_IncomingStream = NewFileObject<IncomingStream>(kFileSystemCategory, __LINE__, kFileSystemCategory, m_Incoming);
    m_Thread.SetName("Package stream decoder");
}

PackageStreamDecoder::~PackageStreamDecoder()
{
    // Closing the buffer first wakes a worker that sleeps in a read; otherwise the wait below
    // might not end.
    m_Incoming->SetOpen(false);
    if (m_ThreadStarted)
        m_Thread.WaitForExit(true);
    if (m_CopyOutput)
    {
        m_CopyOutput->Close();
        DeleteFileObject(m_CopyOutput, kFileSystemCategory);
    }
    DeleteFileObject(m_Writer, kFileSystemCategory);
    // The archive reads through the incoming stream and that stream reads m_Incoming, so they are
    // let go in this order.
    if (m_Archive)
    {
        m_Archive->Release();
        PackageArchive::ReleaseReference(m_Archive);
    }
    DeleteFileObject(m_IncomingStream, kFileSystemCategory);
    m_Incoming->Release(kFileSystemCategory);
}

int PackageStreamDecoder::Feed(const void* bytes, uint64_t count)
{
    if (m_InputFinished)
        return -1;
    // m_Received is the write offset and advances only when the whole piece was stored.
    if (m_Incoming->WriteAt(m_Received, count, bytes) < count)
        return -1;
    m_Received += count;
    if (!m_Background)
        return Step();
    // The worker sets this on success as well as on failure, so -1 means only that it takes no
    // more bytes; Finish tells the outcome.
    if (m_Finished.load())
        return -1;
    if (!m_ThreadStarted)
    {
        m_ThreadStarted = true;
        m_Thread.Start(&WorkerBody, this, 0, 0);
    }
    return 0;
}

// Works in two phases: a probe finds how many bytes the header needs, then the archive is opened
// once that many are there. The count is kept in m_HeaderBytesNeeded, so later steps skip the
// probe. With 12 bytes buffered the answer is 1; the 13th lets the probe run.
int PackageStreamDecoder::ParseHeader()
{
    if (m_HeaderBytesNeeded == 0)
    {
        if (m_Incoming->GetSize() < kMinimumHeaderBytes)
            return 1;
        FileEntry entry;
        BindEntryToStream(entry, kFileSystemCategory, m_IncomingStream, false);
        FileHandle handle;
        if (!handle.Open(entry, 0, 0))
            return -1;
        ArchiveProbe probe;
        const int result = PackageArchive::Probe(handle, 0, probe);
        handle.Close();
        if (result != 0)
            return result;
        // A package is copied or recompressed block by block; the indexed layout is not.
        if (probe.layout == ArchiveLayout::Indexed)
            return -1;
        m_HeaderBytesNeeded = probe.bytesNeeded;
    }
    // A probe that succeeded without giving a size leaves 0 here, and the next step probes again.
    if (m_HeaderBytesNeeded == 0 || m_Incoming->GetSize() < m_HeaderBytesNeeded)
        return 1;
    m_IncomingStream->Seek(0, 1);
    PackageArchive* archive = NewFileObject<PackageArchive>(kFileSystemCategory, __LINE__);
    if (!archive)
        return -1;
    FileEntry entry;
    BindEntryToStream(entry, kFileSystemCategory, m_IncomingStream, false);
    archive->SetFileStillArriving(true);
    const int result = archive->Open(entry, 0);
    // Any nonzero result drops this archive; if it was 1, the next step starts over with a new
    // one.
    if (result != 0)
    {
        PackageArchive::ReleaseReference(archive);
        return result;
    }
    m_Archive = archive;
    m_InputPosition = m_IncomingStream->GetPosition();
    m_Copied = 0;
    m_Total = archive->GetLastBlockEnd();
    // Has to be set before Step calls OnHeader, since BeginOutput refuses to work without it.
    m_HeaderKnown = true;
    return 0;
}

bool PackageStreamDecoder::AnnounceDirectory()
{
    if (m_DirectoryAnnounced || !m_Archive->IsDirectoryReady())
        return true;
    // Set before the call, so the listener is told at most once, even if it answers false.
    m_DirectoryAnnounced = true;
    return !m_Listener || m_Listener->OnDirectory(*this, *m_Archive);
}

int PackageStreamDecoder::Step()
{
    if (m_Failed)
        return -1;
    int result = 0;
    if (!m_HeaderKnown)
    {
        result = ParseHeader();
        if (result == 0 && m_Listener && !m_Listener->OnHeader(*this, *m_Archive))
            result = -1;
    }
    if (result == 0 && !AnnounceDirectory())
        result = -1;
    if (result == 0)
    {
        if (m_CopyOutput)
            result = CopyStep();
        else if (m_Writer)
            result = RecompressStep();
        else
            result = -1;
    }
    // Only negative results stick; after a 1 the next step resumes at m_Copied.
    if (result < 0)
        m_Failed = true;
    return result;
}

// Here m_Copied and m_Total count bytes of the archive file itself. A total of 150000 goes out as
// pieces of 65536, 65536 and 18928 bytes.
int PackageStreamDecoder::CopyStep()
{
    if (!m_Buffer.Resize(kCopyPiece))
        return -1;
    while (m_Copied < m_Total)
    {
        const uint64_t want = std::min<uint64_t>(m_Total - m_Copied, kCopyPiece);
        uint64_t got = 0;
        if (!m_IncomingStream->ReadAt(m_Copied, want, m_Buffer.data(), got))
            return -1;
        if (got == 0)
            return 1;
        if (!m_CopyOutput->WriteAll(m_Buffer.data(), got))
            return -1;
        m_Copied += got;
        m_InputPosition = m_Copied;
        m_Incoming->DiscardBefore(m_Copied);
    }
    return 0;
}

// Here m_Copied counts uncompressed data, so it differs from the input position, which is taken
// from the stream. Reading in pieces of the output block size hands the writer at most one block's
// worth at a time.
int PackageStreamDecoder::RecompressStep()
{
    const uint32_t piece = m_RecompressBlockSize ? m_RecompressBlockSize : kCopyPiece;
    if (!m_Buffer.Resize(piece))
        return -1;
    while (m_Copied < m_Total)
    {
        uint64_t want = std::min<uint64_t>(m_Total - m_Copied, piece);
        // Inside a feed call nothing waits for bytes: read only what has arrived.
        if (!m_Background && !m_InputFinished)
        {
            const uint64_t readable = m_Archive->GetReadableEnd(m_Incoming->GetSize());
            if (readable <= m_Copied)
                return 1;
            // With 100000 bytes done, 130000 readable and a piece of 65536, only 30000 are asked
            // for.
            want = std::min(want, readable - m_Copied);
        }
        uint64_t got = 0;
        if (!m_Archive->ReadRange(m_Copied, want, m_Buffer.data(), got))
            return -1;
        if (got == 0)
            return 1;
        if (!m_Writer->AddData(m_Buffer.data(), got))
            return -1;
        m_Copied += got;
        m_InputPosition = m_IncomingStream->GetPosition();
        m_Incoming->DiscardBefore(m_InputPosition);
        // Checked after each piece because the directory may become ready only while the data is
        // being read.
        if (!AnnounceDirectory())
            return -1;
    }
    return 0;
}

bool PackageStreamDecoder::WaitForMoreBytes(uint64_t seen)
{
    // A read past what the last step saw waits until a block arrives, or the buffer
    // is finished or closed; bytes that came during the step answer at once.
    uint8_t byte;
    return m_Incoming->ReadAt(seen, 1, &byte) == 1;
}

void* PackageStreamDecoder::WorkerBody(void* self)
{
    PackageStreamDecoder& decoder = *static_cast<PackageStreamDecoder*>(self);
    while (!decoder.m_Thread.IsQuitRequested())
    {
        // Taken before the step: if it were measured afterwards, bytes that arrived after the
        // step's last read would count as seen, and the worker could sleep although it has work.
        const uint64_t seen = decoder.m_Incoming->GetSize();
        const int result = decoder.Step();
        if (result != 1 || !decoder.WaitForMoreBytes(seen))
            break;
    }
    decoder.m_Finished.store(true);
    decoder.m_Incoming->DiscardBefore(decoder.m_Incoming->GetSize());
    return nullptr;
}

// Works once per decoder, after the header is known. On failure both output pointers stay null,
// which makes the running step fail.
bool PackageStreamDecoder::BeginOutput(const char* path, int32_t type, uint32_t blockSize)
{
    if (!m_HeaderKnown || m_CopyOutput || m_Writer)
        return false;
    if (m_Archive->NeedsRecompression(type))
    {
        m_RecompressBlockSize = blockSize;
        m_Writer = NewFileObject<PackageArchiveWriter>(kFileSystemCategory, __LINE__);
        // Type 0 is written as one streamed block; other types are cut into chunks of blockSize.
        const bool ok = m_Writer && m_Writer->Open(path, false) &&
                        (type != 0 ? m_Writer->SetChunkedCompression(type, 1, blockSize)
                                   : m_Writer->SetStreamedCompression(0, 1));
        if (!ok)
        {
            DeleteFileObject(m_Writer, kFileSystemCategory);
            m_Writer = nullptr;
            return false;
        }
        if (m_Background)
        {
            m_Incoming->SetUnbounded(false);
            // The limit covers twice the larger of three buffer hints and one output block, plus
            // two blocks. A hint of 100000 and a block size of 131072 give a span of 300000, so
            // 600000 bytes are divided by the buffer's block size. The sum is done in 64 bits and
            // clamped before the cast.
            const uint64_t span = std::max<uint64_t>(3ull * m_Archive->GetBufferSizeHint(), blockSize);
            const uint64_t limit = (2 * span) / StreamingFileData::kBlockSize + 2;
            m_Incoming->RaiseBlockLimit(uint32_t(std::min<uint64_t>(limit, UINT32_MAX)));
        }
        return true;
    }
    m_CopyOutput = NewFileObject<FileHandle>(kFileSystemCategory, __LINE__);
    // Cutting the file to zero length keeps the tail of a longer, older file out of the copy.
    if (m_CopyOutput && m_CopyOutput->OpenPath(path, 1, 0) && m_CopyOutput->SetLength(0))
    {
        // Legacy headers carry no total size: the archive's own extent is copied.
        m_Total = m_Archive->GetArchiveSize();
        return true;
    }
    char message[kFilePathCapacity + 64];
    std::snprintf(message, sizeof(message), "Could not open the package output %s", path);
    LogMessage(message, 0, "", 81, 0x1);
    DeleteFileObject(m_CopyOutput, kFileSystemCategory);
    m_CopyOutput = nullptr;
    return false;
}

// Only the recompressing path sets crc; a plain copy leaves it 0.
bool PackageStreamDecoder::Finish(uint32_t& crc)
{
    crc = 0;
    m_Incoming->FinishWriting();
    m_Incoming->SetOpen(false);
    m_InputFinished = true;
    // Step uses its state without a lock, so the worker has to be gone before the call below.
    if (m_ThreadStarted)
        m_Thread.WaitForExit(false);
    // A result of 1 now means that the package was cut short, and fails too. If the worker had
    // already finished, m_Copied equals m_Total and no data is moved again.
    if (Step() != 0)
        return false;
    if (m_CopyOutput)
    {
        const bool closed = m_CopyOutput->Close();
        DeleteFileObject(m_CopyOutput, kFileSystemCategory);
        m_CopyOutput = nullptr;
        if (!closed)
        {
            LogMessage("Could not close the package output", 0, "", 162, 0x1);
            return false;
        }
        return true;
    }
    if (!m_Writer || !m_Archive->IsDirectoryReady())
        return false;
    // Node offsets and sizes refer to the uncompressed data, which recompression does not change,
    // so they carry over as they are.
    for (const ArchiveNode& node : m_Archive->GetNodes())
    {
        if (!m_Writer->AddNode(node.path.c_str(), node.nodeFlags, node.offset, node.size))
            return false;
    }
    return m_Writer->Finish(crc);
}

float PackageStreamDecoder::GetProgress() const
{
    if (!m_HeaderKnown || m_Total == 0)
        return 0.0f;
    return float(double(m_Copied) / double(m_Total));
}

// Counts the data at its full m_Total, without any gain from compression. The directory's share is
// missing until the directory is ready, so the value can grow later.
uint64_t PackageStreamDecoder::GetExpectedSize() const
{
    if (!m_HeaderKnown)
        return 0;
    static const ArchiveNodeArray kNoNodes;
    const ArchiveNodeArray& nodes = m_Archive->IsDirectoryReady() ? m_Archive->GetNodes() : kNoNodes;
    return m_Total + ArchiveHeader().GetSize() +
           PackageArchiveWriter::GetBlockInfoSize(m_Archive->GetBlocks().size(), nodes);
}

const ArchiveNodeArray* PackageStreamDecoder::GetDirectory() const
{
    return m_HeaderKnown && m_Archive->IsDirectoryReady() ? &m_Archive->GetNodes() : nullptr;
}

void PackageStreamDecoder::SetPriority(int32_t level)
{
    m_Thread.ChangePriority(level);
}

uint32_t PackageStreamDecoder::GetIncomingBlockLimit() const
{
    return m_Incoming->GetBlockLimit();
}
