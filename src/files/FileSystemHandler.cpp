/*
 * Ties a path to the handlers that serve it and supplies the answers a handler gives for
 * operations it does not implement. Setting an entry's path looks up a handler in the file system
 * and attaches it; the entry then forwards questions about the path to its owner and size queries
 * to its I/O handler, which may be a different one. Copying, reassigning and releasing an entry
 * keep attachments and I/O bindings paired. Handlers that list directories append a row, fill it
 * in and then let the filter decide whether it stays.
 */
#include "files/FileSystemHandler.h"

#include "core/text/PathUtilities.h"
#include "core/text/TextUtilities.h"
#include "files/FileHandle.h"
#include "files/FileSystem.h"

#include <cstring>

// ---- FileEntry ------------------------------------------------------------------------------------

FileEntry::FileEntry(const char* text)
{
    // SetPath lets go of whatever handlers it finds in the fields, so they must be null before it
    // runs.
    Clear();
    SetPath(text);
}

FileEntry::FileEntry(const FileEntry& other)
{
    Clear();
    CopyFrom(other);
}

FileEntry& FileEntry::operator=(const FileEntry& other)
{
    Assign(other);
    return *this;
}

// Drops the handler pointers without telling the handlers, so it suits an entry that is not
// attached; LetGo is the way to part from live ones.
void FileEntry::Clear()
{
    path[0] = 0;
    owner = nullptr;
    ioHandler = nullptr;
    openState = 0;
    error = FileError::None;
    m_PathCut = false;
}

void FileEntry::LetGo()
{
    FileSystemHandler* oldOwner = owner;
    FileSystemHandler* oldIo = ioHandler;
    // Both pointers are cleared before the handlers are called, so DetachEntry sees an entry that
    // is already unbound and a second LetGo does nothing.
    owner = nullptr;
    ioHandler = nullptr;
    if (oldOwner)
        oldOwner->DetachEntry(*this);
    // An I/O handler that is also the owner has no separate binding to give back, which mirrors
    // the condition in CopyFrom.
    if (oldIo && oldIo != oldOwner)
        oldIo->ReleaseIoBinding();
}

void FileEntry::Release()
{
    LetGo();
}

void FileEntry::SetPath(const char* text)
{
    LetGo();
    openState = 0;
    error = FileError::None;
    const size_t length = std::strlen(text);
    // The cut is remembered because a shortened path may name another existing file; operations
    // that change files check it through RefuseCutPath.
    m_PathCut = length > kFilePathMaxLength;
    const size_t kept = m_PathCut ? kFilePathMaxLength : length;
    std::memcpy(path, text, kept);
    path[kept] = 0;
    for (size_t i = 0; i < kept; ++i)
    {
        if (path[i] == '\\')
            path[i] = '/';
    }
    if (FileSystem* fileSystem = GetFileSystem())
    {
        // The search uses the text as it was given, with its backslashes and full length, while
        // the attached entry holds the converted and possibly cut path. Without a file system the
        // entry simply stays without an owner.
        if (FileSystemHandler* handler = fileSystem->FindHandlerForPath(text))
            handler->AttachEntry(*this);
    }
}

void FileEntry::CopyFrom(const FileEntry& other)
{
    std::memcpy(path, other.path, std::strlen(other.path) + 1);
    owner = other.owner;
    ioHandler = other.ioHandler;
    // Open state is not shared: the copy names the same file but starts out closed.
    openState = 0;
    error = FileError::None;
    m_PathCut = other.m_PathCut;
    if (owner)
        owner->AttachEntry(*this);
    // AttachEntry points both handlers at the owner; keep the other's I/O binding.
    ioHandler = other.ioHandler;
    // This extra binding is what the copy's own LetGo releases later, so each copy must take one.
    if (ioHandler && ioHandler != owner)
        ioHandler->RetainIoBinding();
}

void FileEntry::Assign(const FileEntry& other)
{
    // Letting go first would clear the very handlers that CopyFrom is about to read.
    if (&other == this)
        return;
    LetGo();
    CopyFrom(other);
}

// Leaves the entry with an I/O handler but no owner: GetSize works, while Exists, Delete and the
// other owner calls answer false. LetGo will call ReleaseIoBinding on this handler, and no
// RetainIoBinding is made here.
void FileEntry::BindIoHandler(FileSystemHandler* handler)
{
    LetGo();
    ioHandler = handler;
}

// True means the caller must stop; the error is then already set on this entry.
bool FileEntry::RefuseCutPath()
{
    if (!m_PathCut)
        return false;
    error = FileError::Failed;
    return true;
}

bool FileEntry::Exists()
{
    return owner && owner->Exists(*this);
}

bool FileEntry::IsDirectory()
{
    return owner && owner->IsDirectory(*this);
}

bool FileEntry::IsExistingDirectory()
{
    return IsDirectory() && Exists();
}

bool FileEntry::SetFlags(uint32_t mask, uint32_t values)
{
    return owner && owner->SetFlags(*this, mask, values);
}

bool FileEntry::CreateEmptyFile()
{
    if (RefuseCutPath())
        return false;
    return owner && owner->CreateEmptyFile(*this);
}

bool FileEntry::CreateDirectory()
{
    if (RefuseCutPath())
        return false;
    return owner && owner->CreateDirectory(*this);
}

bool FileEntry::Delete(bool recursive)
{
    if (RefuseCutPath())
        return false;
    return owner && owner->Delete(*this, recursive);
}

bool FileEntry::IsInUse()
{
    return owner && owner->IsInUse(*this);
}

// Asks the I/O handler rather than the owner, since the size belongs to whatever serves the data.
// Zero can mean an empty file or no handler at all.
uint64_t FileEntry::GetSize()
{
    return ioHandler ? ioHandler->GetSize(*this) : 0;
}

bool FileEntry::MoveTo(FileEntry& destination)
{
    if (RefuseCutPath() || destination.RefuseCutPath())
    {
        // When only the destination was cut, RefuseCutPath marked that entry alone; callers look
        // at the source for the error as well.
        error = FileError::Failed;
        return false;
    }
    // A handler can move only between paths it serves itself, so both the owner and the I/O
    // handler must match. Otherwise DifferentHandler tells the caller why nothing was moved.
    if (owner && owner == destination.owner && ioHandler == destination.ioHandler)
        return owner->Move(*this, destination);
    error = FileError::DifferentHandler;
    return false;
}

// With a handle, the lock's open state moves into the handle's entry; with null it stays in this
// one.
bool FileEntry::Lock(int mode, FileHandle* handle)
{
    if (!owner || !owner->Lock(*this, mode))
        return false;
    if (handle)
    {
        FileEntry& target = handle->GetEntry();
        target.Assign(*this);
        // Must follow Assign, which resets the target's open state to zero. Zeroing the source
        // afterwards leaves a single entry holding that state.
        target.openState = openState;
        openState = 0;
    }
    return true;
}

// ---- listings ----------------------------------------------------------------------------------

bool ShouldSkipListedEntry(const FileInfoRecord& row, const char* lastComponent, uint32_t filter)
{
    if (filter == 0)
        return false;
    if (row.isDirectory)
    {
        if ((row.isHidden && (filter & EnumerateFilter::HiddenDirectories)) ||
            (!row.isHidden && (filter & EnumerateFilter::VisibleDirectories)))
            return true;
    }
    else if ((row.isHidden && (filter & EnumerateFilter::HiddenFiles)) ||
             (!row.isHidden && (filter & EnumerateFilter::VisibleFiles)))
    {
        return true;
    }
    if (!(filter & (EnumerateFilter::ReservedNames | EnumerateFilter::TemporaryFiles)))
        return false;
    const size_t length = std::strlen(lastComponent);
    if (filter & EnumerateFilter::ReservedNames)
    {
        // The length test guards the look at the last character when the name is empty.
        if (lastComponent[0] == '.' || CompareCStringsIgnoreCase(lastComponent, kReservedListingName) == 0 ||
            (length > 0 && lastComponent[length - 1] == kReservedListingSuffix))
            return true;
    }
    // Applies to files only: a directory whose name ends in the temporary suffix stays listed.
    if ((filter & EnumerateFilter::TemporaryFiles) && !row.isDirectory &&
        EndsWithIgnoreCase(lastComponent, length, kTemporaryListingSuffix, std::strlen(kTemporaryListingSuffix)))
        return true;
    return false;
}

// Starts the row from an empty record, so fields the caller does not fill in hold defaults rather
// than leftovers.
FileInfoRecord& AppendListingRow(FileListing& listing)
{
    static const FileInfoRecord empty{};
    return listing.PushBack(empty);
}

// Call it after the appended row has its path and flags, as the filter reads both. The listing
// must not be empty, because the last index is computed as size minus one. False means the row has
// been removed again.
bool KeepLastListingRow(FileListing& listing, uint32_t filter)
{
    FileInfoRecord& row = listing[listing.size() - 1];
    const char* name = PathAfterLastSlash(row.path, std::strlen(row.path));
    if (!ShouldSkipListedEntry(row, name, filter))
        return true;
    listing.ResizeUninitialized(listing.size() - 1);
    return false;
}

// ---- FileSystemHandler defaults -------------------------------------------------------------------

bool FileSystemHandler::Open(FileEntry& entry, int, int)
{
    return Unsupported(entry);
}
// The transfer defaults zero the byte count before reporting, so a caller that adds up counts
// never reads an unset value.
bool FileSystemHandler::Read(FileEntry& entry, uint64_t, void*, uint64_t& bytesRead)
{
    bytesRead = 0;
    return Unsupported(entry);
}
bool FileSystemHandler::ReadAt(FileEntry& entry, uint64_t, uint64_t, void*, uint64_t& bytesRead)
{
    bytesRead = 0;
    return Unsupported(entry);
}
bool FileSystemHandler::Write(FileEntry& entry, uint64_t, const void*, uint64_t& bytesWritten)
{
    bytesWritten = 0;
    return Unsupported(entry);
}
bool FileSystemHandler::WriteAt(FileEntry& entry, uint64_t, uint64_t, const void*, uint64_t& bytesWritten)
{
    bytesWritten = 0;
    return Unsupported(entry);
}
bool FileSystemHandler::Close(FileEntry& entry)
{
    return Unsupported(entry);
}
bool FileSystemHandler::Seek(FileEntry& entry, int64_t, int)
{
    return Unsupported(entry);
}
uint64_t FileSystemHandler::GetPosition(FileEntry& entry)
{
    Unsupported(entry);
    return 0;
}
bool FileSystemHandler::SetLength(FileEntry& entry, uint64_t)
{
    return Unsupported(entry);
}
uint64_t FileSystemHandler::GetSize(FileEntry& entry)
{
    Unsupported(entry);
    return 0;
}

// A handler that keeps this default is never picked from the registered list; it can still serve
// paths as the default handler.
bool FileSystemHandler::OwnsPath(const char*)
{
    return false;
}

void FileSystemHandler::ToNativePath(String& out, const char* path)
{
    if (IsAbsolutePath(path))
    {
        out = path;
        return;
    }
    // Relative paths hang off the process-wide current directory, not one kept by the handler.
    out = JoinPath(String(GetFileSystemCurrentDirectory()), String(path));
}

bool FileSystemHandler::IsAbsolutePath(const char* path)
{
    // Only a leading backslash counts here: "\data" is absolute, while "/data", "C:/data" and an
    // empty path are relative. Handlers with other path forms override this.
    return path[0] == '\\';
}

// Makes this handler both owner and I/O handler, which is why CopyFrom restores a differing I/O
// handler after calling it.
void FileSystemHandler::AttachEntry(FileEntry& entry)
{
    entry.owner = this;
    entry.ioHandler = this;
}

void FileSystemHandler::DetachEntry(FileEntry&) {}

bool FileSystemHandler::DeleteTree(FileEntry& entry)
{
    return Delete(entry, true);
}
bool FileSystemHandler::GetParentFolder(FileEntry& entry, String& out)
{
    out.clear();
    return Unsupported(entry);
}
uint32_t FileSystemHandler::GetNameOffset(const char*)
{
    return 0;
}
bool FileSystemHandler::IsDirectory(FileEntry& entry)
{
    return Unsupported(entry);
}
bool FileSystemHandler::IsLink(FileEntry& entry)
{
    return Unsupported(entry);
}
bool FileSystemHandler::IsHidden(FileEntry& entry)
{
    return Unsupported(entry);
}
void FileSystemHandler::GetLastWriteTime(FileTime& out, FileEntry& entry)
{
    ClearTimeValue(out);
    Unsupported(entry);
}
bool FileSystemHandler::IsInUse(FileEntry& entry)
{
    return Unsupported(entry);
}
bool FileSystemHandler::GetCanonicalEntry(FileEntry& entry, FileEntry&)
{
    return Unsupported(entry);
}
bool FileSystemHandler::SetFlags(FileEntry& entry, uint32_t, uint32_t)
{
    return Unsupported(entry);
}
bool FileSystemHandler::CreateEmptyFile(FileEntry& entry)
{
    return Unsupported(entry);
}
bool FileSystemHandler::CreateDirectory(FileEntry& entry)
{
    return Unsupported(entry);
}
bool FileSystemHandler::Delete(FileEntry& entry, bool)
{
    return Unsupported(entry);
}
// Returns true whatever Delete answers, unlike DeleteTree, which passes that answer on.
bool FileSystemHandler::ClearTree(FileEntry& entry)
{
    Delete(entry, true);
    return true;
}
// The two-entry defaults report on the source and leave the destination untouched.
bool FileSystemHandler::MoveAllowingCopy(FileEntry& source, FileEntry&)
{
    return Unsupported(source);
}
bool FileSystemHandler::Lock(FileEntry& entry, int)
{
    return Unsupported(entry);
}
bool FileSystemHandler::Copy(FileEntry& source, FileEntry&)
{
    return Unsupported(source);
}
bool FileSystemHandler::Move(FileEntry& source, FileEntry&)
{
    return Unsupported(source);
}
void FileSystemHandler::GetContentId(uint8_t out[16], FileEntry& entry)
{
    // The 16 bytes are filled even though there is no id, so the caller's buffer is never left
    // unset.
    std::memset(out, 0, 16);
    Unsupported(entry);
}
bool FileSystemHandler::ExistsUnlessExcluded(FileEntry& entry, int excluded)
{
    // Any nonzero exclusion answers false without asking Exists, so the entry's error is not
    // touched in that case.
    return excluded == 0 && Exists(entry);
}
bool FileSystemHandler::Enumerate(FileEntry& directory, FileListing&, bool, void*, uint32_t)
{
    return Unsupported(directory);
}
bool FileSystemHandler::Touch(FileEntry& entry)
{
    return Unsupported(entry);
}
bool FileSystemHandler::Exists(FileEntry& entry)
{
    return Unsupported(entry);
}
bool FileSystemHandler::MoveToRecycleBin(FileEntry& entry)
{
    return Unsupported(entry);
}
bool FileSystemHandler::WriteFileAtomically(FileEntry& entry, const void*, uint64_t)
{
    return Unsupported(entry);
}

// The text queries below have no entry to report an error on; an empty string is the whole answer,
// and clearing it also removes old text from a reused variable.
void FileSystemHandler::GetExecutablePath(String& out)
{
    out.clear();
}
void FileSystemHandler::GetExecutableFolder(String& out)
{
    out.clear();
}
void FileSystemHandler::GetDataFolder(String& out)
{
    out.clear();
}
void FileSystemHandler::GetManagedFolder(String& out)
{
    out.clear();
}
void FileSystemHandler::GetCacheFolder(String& out)
{
    out.clear();
}
void FileSystemHandler::GetUserDataFolder(String& out)
{
    out.clear();
}
void FileSystemHandler::GetTemporaryFolder(String& out)
{
    out.clear();
}
void FileSystemHandler::GetLastErrorText(String& out)
{
    out.clear();
}
int FileSystemHandler::GetLastError()
{
    return 0;
}
// Zero bytes comes with false, so the result tells an unanswered query from a full disk.
bool FileSystemHandler::GetFreeSpace(const char*, uint64_t& bytes)
{
    bytes = 0;
    return false;
}
int FileSystemHandler::StoreLastError(bool)
{
    return 0;
}
const char* FileSystemHandler::GetHandlerName()
{
    return "handler";
}
