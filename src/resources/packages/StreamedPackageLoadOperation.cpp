/*
 * Turns a stream of package bytes into an opened package, by way of a data file in a storage
 * folder. FeedData passes pieces to a decoder, which calls back OnHeader to choose the folder and
 * start the output, and OnDirectory to check the contents. Finish ends the decoding, checks the
 * checksum, moves the folder into the disk cache if there is an entry name, and opens the data
 * file. TryLoadFromCache skips all this when the entry already exists. The derived operations
 * differ in where the bytes come from and which thread feeds them; their jobs end by handing the
 * operation to the loader, even after an error or a cancel.
 */
#include "resources/packages/StreamedPackageLoadOperation.h"

#include "app/JobSystem.h"
#include "core/log/LogMessage.h"
#include "core/text/PathUtilities.h"
#include "core/text/TextUtilities.h"
#include "files/CacheFolderManager.h"
#include "files/DiskCache.h"
#include "files/FileConveniences.h"
#include "files/FileSystem.h"
#include "files/MemoryFileSystem.h"
#include "files/PackageArchive.h"

#include <algorithm>

namespace {

// The temporary and not-content-indexed flags of a storage folder.
constexpr uint32_t kStorageFolderFlags = 1 | 2;

DiskCache* CurrentCache()
{
    return GetCacheFolderManager()->GetCurrentCache();
}

} // namespace

StreamedPackageLoadOperation::StreamedPackageLoadOperation(const String& name) : PackageLoadOperation(name) {}

StreamedPackageLoadOperation::StreamedPackageLoadOperation() : PackageLoadOperation(String(kMemoryPackageName))
{
    m_DecodeInBackground = 1;
}

StreamedPackageLoadOperation::~StreamedPackageLoadOperation()
{
    // The decoder holds this object as its listener, so it must go while the members its callbacks
    // use still exist. The marker is then closed but its file is left in place.
    DeleteFileObject(m_Decoder, kFileSystemCategory);
    m_Decoder = nullptr;
    CloseMarker(false);
}

String StreamedPackageLoadOperation::CacheEntryFolder(DiskCache*& cache) const
{
    // The cache pointer is set on each path and is null whenever no cache applies. Callers test
    // the returned folder for being empty before they use the pointer.
    cache = m_CacheEntryName.empty() ? nullptr : CurrentCache();
    return cache ? cache->GetEntryFolder(m_CacheEntryName, false) : String();
}

String StreamedPackageLoadOperation::DataFilePath() const
{
    return JoinPath(m_StorageFolder, String(kPackageDataFileName));
}

void StreamedPackageLoadOperation::CloseMarker(bool deleteIt)
{
    if (!m_MarkerFile.IsOpen())
        return;
    // The path is taken before the close because the deletion needs it afterwards.
    const String path = m_MarkerFile.GetPath();
    m_MarkerFile.Lock(8);
    m_MarkerFile.Close();
    if (deleteIt)
        DeletePath(path.c_str());
}

bool StreamedPackageLoadOperation::FeedData(const void* bytes, uint64_t count)
{
    // Bytes are refused after an error and once an archive is open, so a package found in the
    // cache cannot be fed over.
    if (GetErrorCode() != kPackageNoError || m_Archive)
        return false;
    // The decoder is made by the first call, even one with no bytes. It gets the priority here
    // because an earlier SetPriority had no decoder to pass it to.
    if (!m_Decoder)
    {
        m_Decoder = NewFileObject<PackageStreamDecoder>(kFileSystemCategory, __LINE__, this, m_DecodeInBackground != 0);
        if (!m_Decoder)
        {
            SetError(kPackageStreamFailed);
            return false;
        }
        m_Decoder->SetPriority(GetPriority());
    }
    if (count != 0 && m_Decoder->Feed(bytes, count) < 0)
    {
        SetError(kPackageStreamFailed);
        return false;
    }
    m_DecodeProgress.store(m_Decoder->GetProgress(), std::memory_order_release);
    return true;
}

bool StreamedPackageLoadOperation::OnDirectory(PackageStreamDecoder& decoder, PackageArchive&)
{
    // One serialized file among the nodes is enough. A missing directory, or one with other nodes
    // only, stops the stream with an error.
    const ArchiveNodeArray* directory = decoder.GetDirectory();
    if (directory)
    {
        for (const ArchiveNode& node : *directory)
        {
            if (node.nodeFlags & ArchiveNodeFlags::SerializedFile)
                return true;
        }
    }
    SetError(kPackageNoSerializedFileInStream);
    return false;
}

bool StreamedPackageLoadOperation::OnHeader(PackageStreamDecoder& decoder, PackageArchive&)
{
    // Stored before the folder is chosen, because PrepareCacheScratch reads it to ask the cache
    // for room.
    m_ExpectedSize.store(decoder.GetExpectedSize(), std::memory_order_release);
    // The temporary folder is the fallback for any reason the cache folder fails, so the load is
    // given up only when both fail.
    if (!PrepareCacheScratch() && !PrepareTempScratch())
    {
        SetError(kPackageNotStored);
        return false;
    }
    SetPathFlags(m_StorageFolder.c_str(), kStorageFolderFlags, kStorageFolderFlags);
    const String marker = JoinPath(m_StorageFolder, String(kScratchMarkerFileName));
    // The marker is opened and locked before any output is written, so the folder is marked as in
    // use while it fills.
    if (!m_MarkerFile.Open(marker.c_str(), 1, 1))
    {
        SetError(kPackageNotStored);
        return false;
    }
    m_MarkerFile.Lock(2);
    const int32_t type = GetCacheFolderManager()->compressionEnabled.load() ? kPackageOutputCompression : 0;
    if (!decoder.BeginOutput(DataFilePath().c_str(), type, kPackageOutputBlockSize))
    {
        SetError(kPackageStreamFailed);
        return false;
    }
    return true;
}

bool StreamedPackageLoadOperation::PrepareCacheScratch()
{
    DiskCache* cache = nullptr;
    const String entry = CacheEntryFolder(cache);
    if (entry.empty())
        return false;
    // Another program may be reading an old copy of the entry: then it stays, and so does theirs.
    if (DirectoryExists(entry.c_str()) && (QueryPath(entry.c_str()) || !DeletePath(entry.c_str())))
    {
        LogMessage(FormatString("The cache entry %s cannot be replaced", entry.c_str()).c_str(), 0, "",
                   kLineEntryNotDeletable, 0x200);
        return false;
    }
    // Making room is tried only when the free space falls short, and it is asked for the whole
    // size: with 50 MB available and 80 MB needed, FreeSpaceFor gets 80 MB, not the missing 30.
    const uint64_t needed = m_ExpectedSize.load(std::memory_order_acquire);
    if (cache->GetAvailableSpace() >= int64_t(needed) || cache->FreeSpaceFor(needed))
    {
        const String scratch = MakeCacheTempPath();
        if (!scratch.empty() && CreateDirectory(scratch.c_str()))
        {
            // Output goes to a scratch folder, not to the entry's own. The entry's folder appears
            // only when StoreInCache moves a finished package there, so a broken-off download does
            // not leave half an entry under that name.
            m_StorageFolder = scratch;
            m_StorageFromCache = 1;
            return true;
        }
        LogMessage(FormatString("The scratch folder %s cannot be created", scratch.c_str()).c_str(), 0, "",
                   kLineScratchNotCreated, 0x200);
        return false;
    }
    LogMessage(FormatString("The disk cache has no room for %s", m_Name.c_str()).c_str(), 0, "", kLineCacheHasNoRoom,
               0x200);
    return false;
}

bool StreamedPackageLoadOperation::PrepareTempScratch()
{
    // Without an entry name StoreInCache succeeds at once and does nothing, so a package that fell
    // back to this folder is opened where it lies.
    m_CacheEntryName.clear();
    MemoryFileSystem* memory = GetFileSystem()->AcquireMountTable();
    String prefix = memory->GetPrefix();
    // The folder is named after the first node if the directory is known by now, otherwise after
    // the fixed prefix.
    const ArchiveNodeArray* directory = m_Decoder ? m_Decoder->GetDirectory() : nullptr;
    prefix = JoinPath(prefix, directory && !directory->empty() ? (*directory)[0].path : String(kUnnamedPackageScratch));
    m_StorageFolder = CreateUniqueDirectory(prefix.c_str(), kCacheTempAttempts);
    m_StorageFromCache = 0;
    if (m_StorageFolder.empty())
    {
        // Only the failure path gives the mount table back here. On success it stays acquired,
        // since the storage folder lies in that file system.
        GetFileSystem()->ReleaseMountTable();
        return false;
    }
    return true;
}

bool StreamedPackageLoadOperation::Finish()
{
    if (GetErrorCode() != kPackageNoError || m_Archive)
        return false;
    if (CompleteStream())
    {
        m_DecodeProgress.store(1.0f, std::memory_order_release);
        return true;
    }
    SetError(kPackageStreamFailed);
    return false;
}

bool StreamedPackageLoadOperation::CompleteStream()
{
    if (!m_Decoder)
        return false;
    uint32_t crc = 0;
    const bool finished = m_Decoder->Finish(crc);
    // The decoder goes whether or not it finished, before the data file is opened below. A
    // repeated call then stops at the null check above.
    DeleteFileObject(m_Decoder, kFileSystemCategory);
    m_Decoder = nullptr;
    // The folder is still empty when the stream ended before its header was handled.
    if (!finished || m_StorageFolder.empty())
        return false;
    // An expected checksum of 0 means no check. Otherwise a decoder result of 0 leads to a trial
    // opening of the data file, which is closed again at once, and any other result must equal the
    // expected value.
    if (m_ExpectedCrc != 0)
    {
        if (crc == 0)
        {
            const int opened = OpenPackage(DataFilePath(), 0);
            DestroyArchive();
            if (opened != 0)
                return false;
        }
        else if (crc != m_ExpectedCrc)
        {
            SetError(kPackageCrcMismatch, CrcMismatchText(crc).c_str());
            return false;
        }
        // Cleared once the check has passed, so the final opening below runs with no expected
        // checksum.
        m_ExpectedCrc = 0;
    }
    // Storing comes before the final opening, because it moves the folder and changes what
    // DataFilePath returns. A cached package's marker is already closed by then, and CloseMarker
    // returns at once.
    if (!StoreInCache())
        return false;
    // The marker's work is done for a package that is not cached too.
    CloseMarker(true);
    return OpenPackage(DataFilePath(), 0) == 0;
}

bool StreamedPackageLoadOperation::StoreInCache()
{
    if (m_CacheEntryName.empty())
        return true;
    StringArray names;
    names.push_back(String(kPackageDataFileName));
    // The info file is written in the scratch folder, so it reaches the cache in the same move as
    // the data.
    const uint64_t infoBytes = WriteEntryInfoFileNow(m_StorageFolder, names);
    if (infoBytes == 0)
    {
        SetError(kPackageNotStored, FormatString("The cache entry of %s cannot be written", m_Name.c_str()).c_str());
        return false;
    }
    // The entry is charged for both files: 100 bytes of info and 5000 of data count as 5100.
    const int64_t size = int64_t(infoBytes) + int64_t(GetFileSize(DataFilePath().c_str()));
    DiskCache* cache = CurrentCache();
    const String cacheFolder = cache ? cache->GetEntryFolder(String(), true) : String();
    if (cacheFolder.empty())
    {
        SetError(kPackageNotStored, FormatString("The cache has no folder for %s (%s)", m_StorageFolder.c_str(),
                                                 m_Name.c_str())
                                        .c_str());
        return false;
    }
    const String target = cache->GetEntryFolder(m_CacheEntryName, false);
    // Moved while the marker is still locked: until the folder is in the cache, marked in use,
    // another program's clean-up of the temporary folder must not take it.
    if (!MoveFolder(m_StorageFolder, target))
    {
        SetError(kPackageNotStored, FormatString("The package %s cannot be moved to %s (%s)", m_StorageFolder.c_str(),
                                                 target.c_str(), m_Name.c_str())
                                        .c_str());
        return false;
    }
    cache->MarkInUse(target);
    cache->AddEntry(target, size);
    // The marker moved with its folder.
    const String marker = JoinPath(target, String(kScratchMarkerFileName));
    // CloseMarker would delete by the path the file object reports. The marker now lies under the
    // target folder, so it is deleted by the path built from that.
    m_MarkerFile.Lock(8);
    m_MarkerFile.Close();
    DeletePath(marker.c_str());
    m_StorageFolder = target;
    m_StorageFromCache = 1;
    return true;
}

bool StreamedPackageLoadOperation::TryLoadFromCache()
{
    DiskCache* cache = nullptr;
    const String folder = CacheEntryFolder(cache);
    if (folder.empty())
        return false;
    StringArray names;
    // The time of use goes to the info file and to the cache's own record with the same value, so
    // the two agree.
    if (ReadEntryInfoFile(folder, nullptr, &names))
    {
        const int64_t now = GetCacheTimeNow();
        WriteEntryInfoFile(folder, names, now);
        cache->TouchEntry(folder, now);
        // A damaged entry is no error of the operation: it is deleted below and the
        // owner fetches the package again through this operation.
        if (OpenPackage(JoinPath(folder, String(kPackageDataFileName)), 0, false) == 0)
        {
            cache->MarkInUse(folder);
            m_StorageFolder = folder;
            m_StorageFromCache = 1;
            return true;
        }
    }
    // A missing, unreadable or damaged entry goes, unless another program is reading it.
    if (DirectoryExists(folder.c_str()) && !QueryPath(folder.c_str()))
        DeletePath(folder.c_str());
    return false;
}

void StreamedPackageLoadOperation::SetPriority(int32_t priority)
{
    AsyncOperation::SetPriority(priority);
    if (m_Decoder)
        m_Decoder->SetPriority(priority);
}

float StreamedPackageLoadOperation::GetProgress() const
{
    // Decoding counts for nine tenths: half decoded gives 0.45, and fully decoded with the loader
    // half way gives 0.95. A cache hit decodes nothing, so it stays within the loader's tenth
    // until the result id exists and then jumps to 1.
    if (GetResultId() != 0)
        return 1.0f;
    return m_DecodeProgress.load(std::memory_order_acquire) * kDecodeWeight +
           AsyncOperation::GetProgress() * kLoaderWeight;
}

uint64_t StreamedPackageLoadOperation::GetExpectedSize() const
{
    return m_ExpectedSize.load(std::memory_order_acquire);
}

// ---- from the disk cache ------------------------------------------------------------------------

CachedPackageLoadOperation::CachedPackageLoadOperation(const String& url, const Hash128& hash, uint32_t expectedCrc)
    : StreamedPackageLoadOperation(url), m_Hash(hash), m_Url(url)
{
    m_ExpectedCrc = expectedCrc;
    m_DecodeInBackground = 1;
}

void CachedPackageLoadOperation::Start()
{
    // The name must be set before the job starts, since the lookup on the job reads it.
    m_CacheEntryName = DiskCache::MakeEntryName(m_Url, m_Hash);
    RunAsJob(&CachedPackageLoadOperation::LookUpJob, this);
}

void CachedPackageLoadOperation::LookUpJob(void* self)
{
    CachedPackageLoadOperation* operation = static_cast<CachedPackageLoadOperation*>(self);
    // A cancelled operation skips the lookup but is still handed on, so that it completes. The
    // result of the lookup is not needed: a miss just leaves no archive.
    if (operation->GetErrorCode() != kPackageCancelled)
        operation->TryLoadFromCache();
    operation->HandToLoader();
}

// ---- from a file --------------------------------------------------------------------------------

FilePackageLoadOperation::FilePackageLoadOperation(const String& path, uint64_t offset, uint32_t expectedCrc)
    : StreamedPackageLoadOperation(path), m_Path(path), m_Offset(offset)
{
    m_ExpectedCrc = expectedCrc;
}

void FilePackageLoadOperation::LoadNow()
{
    // A result of 1 is the one case that goes on to streaming. With 0 the file was opened in
    // place, and with anything else the operation completes as it stands.
    if (OpenPackage(m_Path, m_Offset) == 1)
        StreamFromFile();
    CompleteNow();
}

void FilePackageLoadOperation::LoadAsync()
{
    RunAsJob(&FilePackageLoadOperation::OpenJob, this);
}

void FilePackageLoadOperation::OpenJob(void* self)
{
    FilePackageLoadOperation* operation = static_cast<FilePackageLoadOperation*>(self);
    if (operation->GetErrorCode() != kPackageCancelled && operation->OpenPackage(operation->m_Path, operation->m_Offset) == 1)
    {
        // Streaming gets a job of its own, which does the handing over. Returning here keeps the
        // operation from being handed to the loader twice.
        RunAsJob(&FilePackageLoadOperation::StreamJob, operation);
        return;
    }
    operation->HandToLoader();
}

void FilePackageLoadOperation::StreamJob(void* self)
{
    FilePackageLoadOperation* operation = static_cast<FilePackageLoadOperation*>(self);
    // Checked again, because a cancel may have come between the two jobs.
    if (operation->GetErrorCode() != kPackageCancelled)
        operation->StreamFromFile();
    operation->HandToLoader();
}

bool FilePackageLoadOperation::StreamFromFile()
{
    FileHandle file;
    if (!file.OpenPath(m_Path.c_str(), 0, 0))
    {
        SetError(kPackageStreamFailed);
        return false;
    }
    file.Seek(int64_t(m_Offset), 1);
    // A file of 300,000 bytes gets a buffer of just that size; one of 5,000,000 is read in pieces
    // of 1,048,576, the fifth one shorter.
    const uint32_t piece = std::min<uint32_t>(uint32_t(file.GetSize()), kPackageFilePieceLimit);
    ArchiveBytes buffer(kFileSystemCategory);
    if (piece == 0 || !buffer.Resize(piece))
    {
        SetError(kPackageStreamFailed);
        return false;
    }
    // The job thread decodes: the pieces are fed one at a time through the one buffer.
    m_DecodeInBackground = 0;
    for (;;)
    {
        uint64_t got = 0;
        // The end of the file and a failed read both end the feeding. Finish then decides whether
        // what arrived makes a whole package.
        if (!file.Read(piece, buffer.data(), got) || got == 0)
            return Finish();
        if (!FeedData(buffer.data(), got))
            return false;
    }
}

// ---- from memory --------------------------------------------------------------------------------

MemoryPackageLoadOperation::MemoryPackageLoadOperation(uint32_t expectedCrc)
{
    m_ExpectedCrc = expectedCrc;
}

void MemoryPackageLoadOperation::LoadNow(const void* bytes, uint64_t count)
{
    // A refused feed skips Finish, but CompleteNow still runs so that the operation ends with its
    // error.
    if (FeedData(bytes, count))
        Finish();
    CompleteNow();
}

void MemoryPackageLoadOperation::LoadAsync(const void* bytes, uint64_t count)
{
    // The bytes go to the decoder in one call on the calling thread. The checksum, the move into
    // the cache and the opening are left to the job.
    if (FeedData(bytes, count))
        RunAsJob(&MemoryPackageLoadOperation::FinishJob, this);
    else
        HandToLoader();
}

void MemoryPackageLoadOperation::FinishJob(void* self)
{
    MemoryPackageLoadOperation* operation = static_cast<MemoryPackageLoadOperation*>(self);
    if (operation->GetErrorCode() != kPackageCancelled)
        operation->Finish();
    operation->HandToLoader();
}
