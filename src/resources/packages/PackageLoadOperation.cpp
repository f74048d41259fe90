/*
 * Turns an opened package archive into a registered AssetPackage, or into an error code with a
 * text. OpenPackage decides whether the archive can be read in place and checks its CRC;
 * LoadContents then mounts it, opens its serialized files in the object store and passes on to
 * CreatePackageObject. Archive and storage folder belong to the operation until the package object
 * takes them over, and the destructor cleans up what was not handed on. Complete does this work
 * for the loader, CompleteNow does it at once for the caller.
 */
#include "resources/packages/PackageLoadOperation.h"

#include "app/PackageRegistry.h"
#include "core/hash/Crc32.h"
#include "core/log/LogMessage.h"
#include "core/text/TextUtilities.h"
#include "files/ArchiveMount.h"
#include "files/ArchiveMountHandler.h"
#include "files/CacheFolderManager.h"
#include "files/FileSystem.h"
#include "files/PackageArchive.h"
#include "resources/packages/AssetPackage.h"
#include "object/serialize/ObjectStore.h"
#include "object/types/TypeRegistry.h"

#include <vector>

namespace {

// The length argument that opens a serialized file to its end.
constexpr uint32_t kWholeObjectFile = 0xFFFFFFFFu;
// Objects made in code wake with this mode.
constexpr int32_t kWakeMadeInCode = 4;

// The folder under which a package's serialized files appear: the mount rule of the package
// layer, or the first entry's own name when that rule gives none.
String PackageMountRootOf(const String& firstEntry)
{
    String root = ArchiveMountName(firstEntry);
    if (root.empty())
        root = firstEntry + kArchiveMountSuffix;
    return root;
}

} // namespace

// Runs over the uncompressed content in pieces, so the result does not depend on block borders.
// With 70000 bytes the reads ask for 32768, 32768 and 4464 bytes.
uint32_t ComputeArchiveContentCrc(PackageArchive& archive)
{
    uint64_t total = 0;
    for (const ArchiveBlock& block : archive.GetBlocks())
        total += block.uncompressedSize;
    uint8_t buffer[kPackageCrcPiece];
    uint32_t crc = Crc32Complement(0);
    for (uint64_t position = 0; position < total;)
    {
        const uint64_t want = std::min<uint64_t>(kPackageCrcPiece, total - position);
        uint64_t got = 0;
        // A failed or empty read ends the loop, and the result then covers just the bytes read so
        // far.
        if (!archive.ReadRange(position, want, buffer, got) || got == 0)
            break;
        crc = Crc32Update(crc, buffer, size_t(got));
        // Advances by what was delivered, so a short read is continued from where it stopped.
        position += got;
    }
    return Crc32Complement(crc);
}

PackageLoadOperation::PackageLoadOperation(const String& name) : m_Name(name)
{
    // HandToLoader and CompleteNow give this reference back. An owner that calls neither has to
    // release twice, as DownloadPackageStream does.
    Retain();
}

PackageLoadOperation::~PackageLoadOperation()
{
    // The archive goes before the folder that may hold its files. m_StorageFolder is empty when a
    // package object has taken it over, and then nothing is deleted here.
    DestroyArchive();
    if (!m_StorageFolder.empty())
    {
        if (m_StorageFromCache)
        {
            // A manager that is gone released every entry when it closed its cache.
            if (CacheFolderManager* manager = FindCacheFolderManager())
                manager->ReleaseEntry(m_StorageFolder);
        }
        else if (HasFileSystem())
        {
            DeletePath(m_StorageFolder.c_str());
            GetFileSystem()->ReleaseMountTable();
        }
    }
}

void PackageLoadOperation::DestroyArchive()
{
    PackageArchive::ReleaseReference(m_Archive);
    m_Archive = nullptr;
}

// Supplies the text when SetError gets none. Codes without a case of their own, such as
// kPackageReserved, get the general text with the number, here "(error 8)".
String PackageLoadOperation::DescribeError(int32_t code) const
{
    const char* name = m_Name.c_str();
    switch (code)
    {
    case kPackageNoError:
        return String();
    case kPackageCancelled:
        return FormatString("Loading the package %s was cancelled", name);
    case kPackageCrcMismatch:
        return FormatString("The package %s does not have the expected CRC", name);
    case kPackageNotStored:
        return FormatString("The package %s could not be stored", name);
    case kPackageNoSerializedFileInStream:
        return FormatString("The directory of the package %s lists no serialized file", name);
    case kPackageNoSerializedFile:
        return FormatString("The package %s holds no serialized file", name);
    case kPackageNotLoadable:
        return FormatString("The package %s cannot be loaded by this player", name);
    case kPackageFileAlreadyOpen:
        return FormatString("A file of the package %s is open already: another loaded package holds it", name);
    case kPackageStreamFailed:
        return FormatString("The package %s could not be decoded", name);
    default:
        return FormatString("Loading the package %s failed (error %d)", name, int(code));
    }
}

void PackageLoadOperation::SetError(int32_t code, const char* text)
{
    int32_t expected = kPackageNoError;
    // The exchange succeeds only while no error is set: after a CRC mismatch (2), a later stream
    // failure (9) changes neither code nor text.
    if (code == kPackageNoError || !m_ErrorCode.compare_exchange_strong(expected, code))
        return;
    ScopedLock lock(m_ErrorLock);
    m_ErrorText = text ? String(text) : DescribeError(code);
}

String PackageLoadOperation::GetErrorText()
{
    ScopedLock lock(m_ErrorLock);
    return m_ErrorText;
}

void PackageLoadOperation::LogError()
{
    const int32_t code = GetErrorCode();
    // A cancelled load is not logged, though its code and text stay readable.
    if (code == kPackageNoError || code == kPackageCancelled)
        return;
    ScopedLock lock(m_ErrorLock);
    LogMessage(m_ErrorText.c_str(), 0, "", kLinePackageLoadError, 1);
}

bool PackageLoadOperation::IsOperationDone() const
{
    // An error counts as done at once, even before the loader has completed the operation.
    return GetErrorCode() != kPackageNoError || GetState() == kOperationComplete;
}

String PackageLoadOperation::CrcMismatchText(uint32_t computed) const
{
    return FormatString("CRC mismatch: expected %08x, computed %08x for the package %s", unsigned(m_ExpectedCrc),
                        unsigned(computed), m_Name.c_str());
}

bool PackageLoadOperation::VerifyCrc(bool reportFailure)
{
    if (!m_Archive)
        return false;
    // An expected CRC of 0 means that none was given, and the content is not read at all.
    if (m_ExpectedCrc == 0)
        return true;
    const uint32_t computed = ComputeArchiveContentCrc(*m_Archive);
    if (computed == m_ExpectedCrc)
        return true;
    if (reportFailure)
        SetError(kPackageCrcMismatch, CrcMismatchText(computed).c_str());
    return false;
}

int PackageLoadOperation::OpenPackage(const String& path, uint64_t offset, bool reportFailure)
{
    DestroyArchive();
    m_Archive = NewFileObject<PackageArchive>(kFileSystemCategory, __LINE__);
    if (!m_Archive)
        return -1;
    if (m_Archive->OpenPath(path.c_str(), offset) != 0)
    {
        DestroyArchive();
        // Without a code the operation would end with neither a package nor an error.
        if (reportFailure)
            SetError(kPackageStreamFailed);
        return -1;
    }
    // Reading in place needs a complete directory and no streamed compressed block. Otherwise the
    // archive is dropped and 1 is returned with no error set, as the caller can still decode the
    // package.
    if (m_Archive->IsDirectoryReady() && !m_Archive->HasStreamedCompressedBlock())
    {
        if (!VerifyCrc(reportFailure))
        {
            DestroyArchive();
            return -1;
        }
        // Closed until its files are read through the mount.
        m_Archive->Release();
        // m_Archive stays set on this path, because LoadContents works on it.
        return 0;
    }
    DestroyArchive();
    return 1;
}

// Works in the order check, mount, open, validate, and takes back the opens and the mount if a
// later step fails. It needs the archive that OpenPackage or the stream path left in m_Archive.
bool PackageLoadOperation::LoadContents()
{
    if (GetErrorCode() != kPackageNoError)
    {
        DestroyArchive();
        return false;
    }
    if (!m_Archive)
        return false;
    const ArchiveNodeArray& nodes = m_Archive->GetNodes();
    if (nodes.empty())
    {
        SetError(kPackageNoSerializedFile);
        return false;
    }
    // One folder serves the whole package and is named after the first entry, whether or not that
    // entry is a serialized file.
    const String root = PackageMountRootOf(nodes[0].path);
    const String folder = root + kArchiveMountFolderText;
    m_Archive->SetDisplayName((folder + "/").c_str());
    const String prefix = String(kArchiveMountPrefix) + "/" + folder;
    AssetPackage::StringList files;
    for (const ArchiveNode& node : nodes)
    {
        // Other entries are not opened in the object store, but they still get into the mount's
        // entry list later.
        if (node.nodeFlags & ArchiveNodeFlags::SerializedFile)
            files.push_back(prefix + "/" + node.path);
    }
    if (files.empty())
    {
        SetError(kPackageNoSerializedFile);
        return false;
    }
    ObjectStore* store = GetObjectStore();
    if (!store)
    {
        SetError(kPackageNotLoadable);
        return false;
    }
    {
        // Held across the check, the mount and the opens: no other load opens the same files between.
        ScopedLock lock(store->GetMainLock());
        // All files are checked before anything is mounted, so this early return has nothing to
        // undo.
        for (const String& file : files)
        {
            if (store->IsFileOpen(file.c_str()))
            {
                SetError(kPackageFileAlreadyOpen);
                return false;
            }
        }
        // The files are opened by their mounted paths, so the archive must be mounted first.
        GetArchiveMountHandler()->AddArchive(m_Archive);
        AssetPackage::StringList opened;
        String failure;
        bool ok = true;
        for (const String& file : files)
        {
            if (!store->AddFileAt(file.c_str(), file.c_str(), kPackageFileFlags, 0, kWholeObjectFile))
            {
                ok = false;
                break;
            }
            // Remembers just the files this load opened. If the second of three fails, the list
            // holds the first, and that one alone is closed again.
            opened.push_back(file);
        }
        if (ok)
        {
            // Validation starts after all files are open, and it may fill in a text that says what
            // does not fit.
            for (const String& file : files)
            {
                if (!ValidateStoredTypeHashes(file.c_str(), m_Name.c_str(), failure))
                {
                    ok = false;
                    break;
                }
            }
        }
        if (!ok)
        {
            // A failed open leaves no text, so the null pointer selects the general one from
            // DescribeError.
            SetError(kPackageNotLoadable, failure.empty() ? nullptr : failure.c_str());
            // Files left open would make the next load of this package find them "open already".
            CloseArchiveFiles(opened);
            // Taken back in reverse: the files are closed while their archive is still mounted.
            GetArchiveMountHandler()->RemoveArchive(m_Archive);
            return false;
        }
    }
    // The store's lock has been let go by now. The package object is looked for in the first
    // serialized file, which need not be the first entry.
    return CreatePackageObject(files[0], prefix);
}

bool PackageLoadOperation::CreatePackageObject(const String& firstFile, const String& filePrefix)
{
    ObjectStore* store = GetObjectStore();
    AssetPackage* package = nullptr;
    // The package object is expected under path id 1 or 2, and the first AssetPackage found wins.
    for (int64_t pathId : {int64_t(1), int64_t(2)})
    {
        SceneObject* object = ObjectRef::Get(store->GetInstanceId(firstFile.c_str(), pathId));
        if (object && object->IsDerivedFrom(AssetPackage::GetClassTypeInfo()))
        {
            package = static_cast<AssetPackage*>(object);
            break;
        }
    }
    if (!package)
    {
        package = static_cast<AssetPackage*>(
            CreateObjectOfType(AssetPackage::GetClassTypeInfo(), 0, kAssetPackageCategory, kCreateRegisteredLocked));
        if (!package)
        {
            SetError(kPackageNotLoadable);
            return false;
        }
        package->Reset();
        package->WakeAfterLoad(kWakeMadeInCode);
        // A package without its package object was not made for this player.
        package->SetStoredInteger(0);
    }
    ArchiveMount* mount = CreateArchiveMount(filePrefix.c_str());
    if (mount)
    {
        // The entries are copied while m_Archive still points to the archive.
        for (const ArchiveNode& node : m_Archive->GetNodes())
            mount->entries.push_back({node.path, node.nodeFlags});
        // Ownership moves to the mount; clearing the member keeps the destructor from giving up
        // the archive a second time.
        mount->archive = m_Archive;
        m_Archive = nullptr;
    }
    package->SetArchive(mount);
    package->SetCacheFolder(m_StorageFolder.c_str(), m_StorageFromCache != 0);
    // The package answers for the folder from here on. A name left here would make the destructor
    // release the cache entry or delete the folder under a live package.
    m_StorageFolder.clear();

    String error;
    // Mount and folder already belong to the package at this point, so a failure is handled by
    // unloading the package.
    if (!mount || !AssetPackage::CheckMountable(*package, m_Name.c_str(), error))
    {
        SetError(kPackageNotLoadable, error.empty() ? nullptr : error.c_str());
        AssetPackage::Unload(package, true);
        return false;
    }
    GetPackageRegistry()->RegisterPackage(package);
    // Published last: a thread that reads a non-zero id through GetResultId also sees the package
    // set up and registered.
    m_ResultId.store(package->GetInstanceId(), std::memory_order_release);
    return true;
}

void PackageLoadOperation::Complete()
{
    if (!LoadContents())
        LogError();
}

void PackageLoadOperation::CompleteNow()
{
    Complete();
    CompleteImmediately();
    // Must stay last, since it may destroy the operation.
    Release();
}

void PackageLoadOperation::HandToLoader()
{
    // Queued before the reference is given back, since Release may destroy an operation that
    // nobody else holds. No member may be touched after it.
    GetAsyncLoader()->Queue(this);
    Release();
}
