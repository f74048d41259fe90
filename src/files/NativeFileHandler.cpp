/*
 * Carries out file operations on the disk: an entry's path is resolved by SystemPath, handed to a
 * native call, and the outcome is mostly noted through RecordError, in the entry and for the
 * calling thread. Open and Lock store a native handle in the entry; reading, writing, seeking and
 * length changes need that handle, and Close clears it, while queries and changes to whole files
 * go by path. Deleting and listing recurse through folders. The folder queries at the end build on
 * one another, starting from the executable's path or the user's folder.
 */
#include "files/NativeFileHandler.h"

#include "core/containers/StringArray.h"
#include "core/log/LogMessage.h"
#include "core/text/PathUtilities.h"
#include "files/FileSystem.h"
#include "platform/windows/NativeFiles.h"

#include <cstring>

// Kept per thread, so that a failure on one thread does not replace the error another is about to
// read.
static thread_local int t_StoredError = 0;

// The entry stores the handle plus one, so that 0 can mean no handle: handle 0 is kept as 1 and
// handle 5 as 6.
static intptr_t HandleOf(const FileEntry& entry)
{
    return entry.openState == 0 ? kNoNativeFile : intptr_t(entry.openState) - 1;
}

static void SetHandle(FileEntry& entry, intptr_t file)
{
    // kNoNativeFile becomes 0, so a failed open leaves the entry looking closed.
    entry.openState = file == kNoNativeFile ? 0 : uintptr_t(file + 1);
}

static bool HasHandle(const FileEntry& entry)
{
    return entry.openState != 0;
}

// Every missing level of a folder path.
static void CreateFolderLevels(const String& folder)
{
    // Starts at 1 so that a leading slash does not count as an empty level: "/a/b" tries "/a" and
    // then "/a/b", parents before children.
    for (size_t i = 1; i <= folder.size(); ++i)
    {
        if (i == folder.size() || folder[i] == '/')
        {
            const String level(folder.data(), i);
            NativePathInfo info;
            if (!NativeGetPathInfo(level.c_str(), info))
                NativeCreateDirectory(level.c_str());
        }
    }
}

// Works on the text alone and never asks the disk, so a link in front of ".." is not followed.
// "a/./b/../c" gives "a/c".
String NormalizePathLexically(const char* path)
{
    String text(path);
    ReplaceBackslashes(text);
    const bool absolute = !text.empty() && text[0] == '/';
    StringArray parts = SplitRange(text.data(), text.size(), '/');
    StringArray kept;
    for (const String& part : parts)
    {
        if (part == ".")
            continue;
        if (part == "..")
        {
            // A ".." cancels the segment before it unless that is itself a kept "..", so "../../x"
            // stays whole. With nothing left to cancel, an absolute path drops it, as there is no
            // level above the root.
            if (!kept.empty() && kept.back() != "..")
                kept.pop_back();
            else if (!absolute)
                kept.push_back(part);
            continue;
        }
        kept.push_back(part);
    }
    String out = absolute ? String("/") : String();
    for (size_t i = 0; i < kept.size(); ++i)
    {
        if (i > 0)
            out.push_back('/');
        out.append(kept[i]);
    }
    return out;
}

// Has to run right after the native call it judges, since a later system call may replace the
// error it reads. Success stores 0 and so wipes an earlier failure of this thread.
int NativeFileHandler::StoreLastError(bool success)
{
    t_StoredError = success ? 0 : GetNativeFileError();
    return t_StoredError;
}

int NativeFileHandler::GetLastError()
{
    return t_StoredError;
}

void NativeFileHandler::GetLastErrorText(String& out)
{
    out = NativeErrorText(t_StoredError);
}

// Hands success back unchanged, so a caller can record and return in one expression. The native
// call is passed as the argument and has therefore finished before the error is read.
bool NativeFileHandler::RecordError(FileEntry& entry, bool success)
{
    entry.error = FileError(FileErrorOfNativeError(StoreLastError(success)));
    return success;
}

String NativeFileHandler::SystemPath(const char* path)
{
    String out;
    // An empty path stays empty and is not resolved against the current directory.
    if (!path[0])
        return out;
    // Always against the file system's current directory, whatever the length.
    ToNativePath(out, path);
    ReplaceBackslashes(out);
    return out;
}

bool NativeFileHandler::IsAbsolutePath(const char* path)
{
    // The length is tested first, so that path[1] is looked at only when there is a second
    // character.
    if (!path[0] || !path[1])
        return false;
    return path[1] == ':' || path[0] == '/' || path[0] == '\\';
}

// ---- I/O -------------------------------------------------------------------------------------------

bool NativeFileHandler::Open(FileEntry& entry, int mode, int)
{
    // Checked before the disk is touched: a path cut to fit its buffer could name another file.
    if (entry.RefuseCutPath())
        return false;
    // An entry that already has a handle keeps it, whatever mode is asked for now.
    if (!HasHandle(entry))
    {
        if (mode < 0 || mode > 3)
        {
            entry.error = FileError::NotSupported;
            return false;
        }
        const intptr_t file = NativeOpenFile(SystemPath(entry.path).c_str(), mode);
        RecordError(entry, file != kNoNativeFile);
        SetHandle(entry, file);
    }
    // Reached without a handle only when the open above failed; the owner and handler of the entry
    // then stay as they were.
    if (!HasHandle(entry))
        return false;
    entry.owner = this;
    entry.ioHandler = this;
    return true;
}

bool NativeFileHandler::Read(FileEntry& entry, uint64_t size, void* buffer, uint64_t& bytesRead)
{
    bytesRead = 0;
    if (!HasHandle(entry))
        return false;
    const bool ok = NativeReadFile(HandleOf(entry), buffer, size, bytesRead);
    // A read may return false with no system error behind it. That is recorded as a success, while
    // the caller still gets false and finds in bytesRead what arrived.
    RecordError(entry, ok || GetNativeFileError() == 0);
    return ok;
}

bool NativeFileHandler::ReadAt(FileEntry& entry, uint64_t position, uint64_t size, void* buffer,
                               uint64_t& bytesRead)
{
    bytesRead = 0;
    if (!HasHandle(entry))
        return false;
    // A position above INT64_MAX would turn negative in the cast, so it is turned away before the
    // seek. The seek moves the handle's own position, and a later Read goes on from behind the
    // bytes read here.
    if (position > uint64_t(INT64_MAX) || !NativeSeekFile(HandleOf(entry), int64_t(position), 1))
    {
        RecordError(entry, false);
        return false;
    }
    return Read(entry, size, buffer, bytesRead);
}

bool NativeFileHandler::Write(FileEntry& entry, uint64_t size, const void* buffer, uint64_t& bytesWritten)
{
    bytesWritten = 0;
    if (!HasHandle(entry))
        return false;
    const bool ok = NativeWriteFile(HandleOf(entry), buffer, size, bytesWritten);
    // A write cut short counts as a failure even without a system error: 6 bytes written of 10
    // asked for returns false.
    return RecordError(entry, ok) && bytesWritten == size;
}

bool NativeFileHandler::WriteAt(FileEntry& entry, uint64_t position, uint64_t size, const void* buffer,
                                uint64_t& bytesWritten)
{
    bytesWritten = 0;
    if (!HasHandle(entry))
        return false;
    if (position > uint64_t(INT64_MAX) || !NativeSeekFile(HandleOf(entry), int64_t(position), 1))
    {
        RecordError(entry, false);
        return false;
    }
    return Write(entry, size, buffer, bytesWritten);
}

bool NativeFileHandler::Close(FileEntry& entry)
{
    // Closing an entry without a handle succeeds, which lets Lock call this on an entry in either
    // state.
    if (!HasHandle(entry))
        return true;
    const bool ok = NativeCloseFile(HandleOf(entry));
    RecordError(entry, ok);
    // Cleared even when the close failed, so that the handle is not used or closed a second time.
    entry.openState = 0;
    return ok;
}

bool NativeFileHandler::Seek(FileEntry& entry, int64_t offset, int origin)
{
    if (!HasHandle(entry))
        return false;
    // The whole 64-bit offset: positions past 2 GiB are reached in one call.
    return RecordError(entry, NativeSeekFile(HandleOf(entry), offset, origin));
}

uint64_t NativeFileHandler::GetPosition(FileEntry& entry)
{
    uint64_t position = 0;
    if (HasHandle(entry))
        RecordError(entry, NativeFilePosition(HandleOf(entry), position));
    return position;
}

bool NativeFileHandler::SetLength(FileEntry& entry, uint64_t length)
{
    if (!HasHandle(entry))
        return false;
    // The absolute length; the position stays where it was.
    return RecordError(entry, NativeSetFileLength(HandleOf(entry), length));
}

uint64_t NativeFileHandler::GetSize(FileEntry& entry)
{
    // Asked by path and not through the handle, so the entry need not be open. A result of 0 is an
    // empty file or a failure; the entry's error tells which.
    NativePathInfo info;
    if (!RecordError(entry, NativeGetPathInfo(SystemPath(entry.path).c_str(), info)))
        return 0;
    return info.size;
}

// ---- queries -----------------------------------------------------------------------------------------

bool NativeFileHandler::Exists(FileEntry& entry)
{
    // Exists and IsDirectory leave the entry's error alone: a missing path is an ordinary answer
    // to them.
    return NativePathExists(SystemPath(entry.path).c_str());
}

bool NativeFileHandler::IsDirectory(FileEntry& entry)
{
    NativePathInfo info;
    return NativeGetPathInfo(SystemPath(entry.path).c_str(), info) && info.isDirectory;
}

bool NativeFileHandler::IsLink(FileEntry& entry)
{
    NativePathInfo info;
    return RecordError(entry, NativeGetPathInfo(SystemPath(entry.path).c_str(), info)) && info.isLink;
}

bool NativeFileHandler::IsHidden(FileEntry& entry)
{
    String resolved;
    ResolvePath(resolved, entry.path);
    NativePathInfo info;
    return RecordError(entry, NativeGetPathInfo(SystemPath(resolved.c_str()).c_str(), info)) && info.isHidden;
}

void NativeFileHandler::GetLastWriteTime(FileTime& out, FileEntry& entry)
{
    // Cleared first, so that a failed query leaves a cleared time and not whatever the caller had
    // in out.
    ClearTimeValue(out);
    NativePathInfo info;
    if (RecordError(entry, NativeGetPathInfo(SystemPath(entry.path).c_str(), info)))
        FileTimeToUnixTime(info.lastWriteTicks, out);
}

namespace {
struct NameCollector
{
    StringArray names;
};
// Names are gathered before anything is done with them, so DeleteOne does not remove files from a
// folder while it is still being listed. Returning true asks for the next row.
bool CollectName(void* user, const NativeDirectoryRow& row)
{
    static_cast<NameCollector*>(user)->names.push_back(String(row.name));
    return true;
}
} // namespace

// A folder is in use as soon as one file at any depth below it is locked. A path that cannot be
// queried or listed counts as not in use, and no error is recorded.
bool NativeFileHandler::IsInUse(FileEntry& entry)
{
    const String path = SystemPath(entry.path);
    NativePathInfo info;
    if (!NativeGetPathInfo(path.c_str(), info))
        return false;
    if (!info.isDirectory)
        return NativeIsFileLocked(path.c_str());
    NameCollector children;
    if (!NativeListDirectory(path.c_str(), CollectName, &children))
        return false;
    for (const String& name : children.names)
    {
        FileEntry child;
        const String childPath = JoinPath(String(entry.path), name);
        std::memcpy(child.path, childPath.c_str(), std::min<size_t>(childPath.size(), kFilePathMaxLength));
        child.path[std::min<size_t>(childPath.size(), kFilePathMaxLength)] = 0;
        if (IsInUse(child))
            return true;
    }
    return false;
}

bool NativeFileHandler::GetParentFolder(FileEntry& entry, String& out)
{
    String path(entry.path);
    ReplaceBackslashes(path);
    // Trailing slashes would otherwise hide the last name: "a/b//" becomes "a/b", whose parent is
    // "a". A plain "a" has no slash left, so out is emptied and the result is false.
    while (!path.empty() && path.back() == '/')
        path.pop_back();
    const size_t slash = path.rfind('/');
    if (slash == String::npos)
    {
        out.clear();
        return false;
    }
    out.assign(path.data(), slash);
    return true;
}

bool NativeFileHandler::GetCanonicalEntry(FileEntry& entry, FileEntry& out)
{
    // Resolving comes first, so that a ".." at the start of a relative path can cancel a segment
    // of the current directory. Links in the path stay unresolved.
    const String canonical = NormalizePathLexically(SystemPath(entry.path).c_str());
    if (canonical.empty())
        return false;
    out.SetPath(canonical.c_str());
    return true;
}

// ---- changes -------------------------------------------------------------------------------------

bool NativeFileHandler::CreateEmptyFile(FileEntry& entry)
{
    if (entry.RefuseCutPath())
        return false;
    return RecordError(entry, NativeCreateNewFile(SystemPath(entry.path).c_str()));
}

bool NativeFileHandler::CreateDirectory(FileEntry& entry)
{
    if (entry.RefuseCutPath())
        return false;
    const String path = SystemPath(entry.path);
    NativePathInfo info;
    // A folder that is already there is a success and leaves the entry's error as it was; a file
    // of that name goes on to the create call.
    if (NativeGetPathInfo(path.c_str(), info) && info.isDirectory)
        return true;
    return RecordError(entry, NativeCreateDirectory(path.c_str()));
}

// Works depth first, since a folder can go only once it is empty. The first child that cannot be
// removed ends the whole call, which can leave a partly emptied tree. Errors from every depth land
// in errorEntry, the entry given to Delete.
bool NativeFileHandler::DeleteOne(const char* path, bool recursive, FileEntry& errorEntry)
{
    NativePathInfo info;
    if (!RecordError(errorEntry, NativeGetPathInfo(path, info)))
        return false;
    // A link is removed itself and never followed, so a tree never reaches outside itself.
    const bool isFolder = info.isDirectory && !info.isLink;
    if (isFolder && recursive)
    {
        NameCollector children;
        if (!RecordError(errorEntry, NativeListDirectory(path, CollectName, &children)))
            return false;
        for (const String& name : children.names)
        {
            const String child = JoinPath(String(path), name);
            if (!DeleteOne(child.c_str(), true, errorEntry))
                return false;
        }
    }
    // Only AccessDenied is worth another try: the read-only mark is taken off, and the pause gives
    // another program time to let go. Five failed attempts of 10 ms each hold the caller for about
    // 50 ms per path.
    for (int attempt = 0; attempt < kRetryAttempts; ++attempt)
    {
        if (RecordError(errorEntry, NativeRemovePath(path, isFolder)))
            return true;
        if (errorEntry.error != FileError::AccessDenied)
            return false;
        NativeClearReadOnly(path);
        SleepNativeMilliseconds(kRetryPauseMilliseconds);
    }
    return false;
}

bool NativeFileHandler::Delete(FileEntry& entry, bool recursive)
{
    if (entry.RefuseCutPath())
        return false;
    return DeleteOne(SystemPath(entry.path).c_str(), recursive, entry);
}

bool NativeFileHandler::Move(FileEntry& source, FileEntry& destination)
{
    if (source.RefuseCutPath() || destination.RefuseCutPath())
        return false;
    const String from = SystemPath(source.path);
    const String to = SystemPath(destination.path);
    for (int attempt = 0; attempt < kRetryAttempts; ++attempt)
    {
        const bool ok = NativeMovePath(from.c_str(), to.c_str(), true);
        // Both entries get the outcome, so the caller may look at either one.
        RecordError(destination, ok);
        if (RecordError(source, ok))
            return true;
        if (source.error != FileError::AccessDenied)
            return false;
        // Either side may be the one that is read-only, so both are cleared, with a pause after
        // each. Five failed attempts wait about 100 ms in all.
        NativeClearReadOnly(from.c_str());
        SleepNativeMilliseconds(kRetryPauseMilliseconds);
        NativeClearReadOnly(to.c_str());
        SleepNativeMilliseconds(kRetryPauseMilliseconds);
    }
    return false;
}

bool NativeFileHandler::MoveAllowingCopy(FileEntry& source, FileEntry& destination)
{
    if (source.RefuseCutPath() || destination.RefuseCutPath())
        return false;
    const String from = SystemPath(source.path);
    const String to = SystemPath(destination.path);
    if (NativeMovePath(from.c_str(), to.c_str(), true))
        return true;
    // Only a failure that maps to DifferentHandler leads on to copying and removing; after any
    // other the files are left alone. The outcome is the return value only, as neither entry's
    // error is set here.
    if (FileErrorOfNativeError(GetNativeFileError()) != int(FileError::DifferentHandler))
        return false;
    NativePathInfo info;
    if (NativeGetPathInfo(to.c_str(), info))
        NativeRemovePath(to.c_str(), false);
    if (!NativeCopyFile(from.c_str(), to.c_str()))
        return false;
    // The source goes last, after the copy has succeeded. If this removal fails, the result is
    // false and both files exist.
    return NativeRemovePath(from.c_str(), false);
}

bool NativeFileHandler::Copy(FileEntry& source, FileEntry& destination)
{
    if (source.RefuseCutPath() || destination.RefuseCutPath())
        return false;
    const bool ok = NativeCopyFile(SystemPath(source.path).c_str(), SystemPath(destination.path).c_str());
    RecordError(destination, ok);
    return RecordError(source, ok);
}

bool NativeFileHandler::SetFlags(FileEntry& entry, uint32_t mask, uint32_t values)
{
    return RecordError(entry, NativeSetPathFlags(SystemPath(entry.path).c_str(), mask, values));
}

bool NativeFileHandler::Touch(FileEntry& entry)
{
    return RecordError(entry, NativeTouch(SystemPath(entry.path).c_str()));
}

bool NativeFileHandler::Lock(FileEntry& entry, int mode)
{
    // What the entry held is given up first, even when a lock is to be taken again, so another
    // process can get in between. Mode 8 stops after this release; all other modes take the same
    // lock.
    Close(entry);
    if (mode == 8)
        return true;
    if (entry.RefuseCutPath())
        return false;
    // Taken without emptying the file: a lock file keeps what it holds.
    const intptr_t file = NativeOpenLocked(SystemPath(entry.path).c_str());
    SetHandle(entry, file);
    if (!RecordError(entry, file != kNoNativeFile))
        return false;
    entry.owner = this;
    entry.ioHandler = this;
    return true;
}

bool NativeFileHandler::MoveToRecycleBin(FileEntry& entry)
{
    const String path = SystemPath(entry.path);
    NativePathInfo info;
    if (!RecordError(entry, NativeGetPathInfo(path.c_str(), info)))
        return false;
    RecordError(entry, NativeMoveToTrash(path.c_str()));
    // The path itself decides, not the result of the trash call: if it is still there, it goes to
    // DeletePath. True therefore means that the path is gone, not that it can be restored.
    if (NativePathExists(path.c_str()))
        DeletePath(path.c_str());
    return !NativePathExists(path.c_str());
}

// Fills a temporary file and moves it onto the target only once it is complete, so a failed write
// leaves the old content in place. The temporary lies in the target's own folder, so the move
// stays within one folder.
bool NativeFileHandler::WriteFileAtomically(FileEntry& entry, const void* buffer, uint64_t size)
{
    if (entry.RefuseCutPath())
        return false;
    FileEntry resolved;
    const String target = SystemPath(entry.path);
    std::memcpy(resolved.path, target.c_str(), std::min<size_t>(target.size(), kFilePathMaxLength) + 1);
    String folder;
    if (!GetParentFolder(resolved, folder))
        return false;
    String temporary;
    if (!RecordError(entry, NativeCreateUniqueFile(folder.c_str(), kAtomicTempPrefix, temporary)))
        return false;
    // The unique file already exists, which holds its name; it is opened again here to be filled.
    const intptr_t file = NativeOpenFile(temporary.c_str(), 1);
    bool ok = file != kNoNativeFile;
    if (ok)
    {
        uint64_t written = 0;
        // Synced before the move, as a power loss could otherwise leave the target's name on
        // content that never reached the disk.
        ok = NativeWriteFile(file, buffer, size, written) && written == size && NativeSyncFile(file);
        const int error = GetNativeFileError();
        // The close stands left of && so that it runs after a failed write too. It may change the
        // system error, so the one saved before it is put back.
        ok = NativeCloseFile(file) && ok;
        if (!ok && error)
            SetNativeFileError(error);
    }
    if (ok)
    {
        // Tried without replacing first, which is enough when there is no target yet.
        ok = NativeMovePath(temporary.c_str(), target.c_str(), false);
        if (!ok && FileErrorOfNativeError(GetNativeFileError()) == int(FileError::Failed) &&
            NativePathExists(target.c_str()))
        {
            // The target exists (or appeared meanwhile): replace it, keeping a backup.
            const String backup = target + kAtomicBackupSuffix;
            NativeRemovePath(backup.c_str(), false);
            // Linking the old file, and not moving it, keeps the target's name in place until the
            // move below takes it over. The results of these two calls are not checked: a backup
            // that cannot be made does not stop the write.
            NativeLinkPath(target.c_str(), backup.c_str());
            ok = NativeMovePath(temporary.c_str(), target.c_str(), true);
        }
    }
    // Saved before the clean-up, because removing the temporary can change the error that
    // RecordError reads. On success 0 is set, which also wipes the error of a refused first move.
    const int error = GetNativeFileError();
    if (!ok)
        NativeRemovePath(temporary.c_str(), false);
    SetNativeFileError(ok ? 0 : error);
    return RecordError(entry, ok);
}

// ---- listings ----------------------------------------------------------------------------------------

struct NativeFileHandler::ListingWalk
{
    NativeFileHandler* handler;
    // The entry given to Enumerate; errors of subfolders are recorded in it as well.
    FileEntry* errorEntry;
    FileListing* listing;
    uint32_t filter;
    bool recursive;
    // Keeps the log to one message for each Enumerate call, however many rows are left out.
    bool reportedCut;
    // Carries a subfolder's failure past the native listing, to which CollectRow can only say
    // stop.
    bool failed;
};

namespace {
struct FolderRows
{
    NativeFileHandler::ListingWalk* walk;
    // The folder as the caller spelled it, with a slash at the end, so rows carry the caller's
    // form of the path and not the resolved one.
    String base;
};
} // namespace

bool NativeFileHandler::CollectRow(void* user, const NativeDirectoryRow& row)
{
    auto* rows = static_cast<FolderRows*>(user);
    ListingWalk& walk = *rows->walk;
    const size_t nameLength = std::strlen(row.name);
    // With a base of 1030 bytes and a name of 12, the 1042 bytes exceed the limit of 1039, so this
    // row is skipped and the listing goes on.
    if (rows->base.size() + nameLength > kFilePathMaxLength)
    {
        // A cut row would name another file (and a recursive walk another folder): leave it out.
        if (!walk.reportedCut)
        {
            walk.reportedCut = true;
            LogMessage("Directory listing left out entries whose paths are longer than 1039 bytes", 0, "",
                       __LINE__, 0x200);
        }
        return true;
    }
    FileInfoRecord& record = AppendListingRow(*walk.listing);
    std::memcpy(record.path, rows->base.data(), rows->base.size());
    // The extra byte is the name's terminating zero, which ends the joined path.
    std::memcpy(record.path + rows->base.size(), row.name, nameLength + 1);
    record.isDirectory = row.isDirectory;
    record.isLink = row.isLink;
    record.isHidden = row.isHidden;
    FileTimeToUnixTime(row.lastWriteTicks, record.lastWriteTime);
    if (!row.isDirectory || !walk.recursive)
    {
        KeepLastListingRow(*walk.listing, walk.filter);
        return true;
    }
    // Copied because record lies in the listing, which the filtering and the rows added by the
    // recursion can change. The filter judges the folder's own row only; the walk goes into the
    // folder either way.
    const String path(record.path);
    KeepLastListingRow(*walk.listing, walk.filter);
    if (!walk.handler->EnumerateInto(path.c_str(), walk))
    {
        walk.failed = true;
        return false;
    }
    return true;
}

bool NativeFileHandler::EnumerateInto(const char* folder, ListingWalk& walk)
{
    FolderRows rows{&walk, String(folder)};
    if (rows.base.empty() || rows.base.back() != '/')
        rows.base.push_back('/');
    if (!RecordError(*walk.errorEntry, NativeListDirectory(SystemPath(folder).c_str(), CollectRow, &rows)))
        return false;
    // Stopping the native listing from the callback need not show in its result, so the flag is
    // asked too.
    return !walk.failed;
}

bool NativeFileHandler::Enumerate(FileEntry& directory, FileListing& listing, bool recursive, void*,
                                  uint32_t filter)
{
    // One walk serves all levels and lives only for this call. Rows gathered before a failure stay
    // in the listing.
    ListingWalk walk{this, &directory, &listing, filter, recursive, false, false};
    return EnumerateInto(directory.path, walk);
}

// ---- folders and space ------------------------------------------------------------------------------

void NativeFileHandler::GetExecutablePath(String& out)
{
    // Asked for once and kept, since the path does not change while the program runs; an empty
    // answer is asked for again.
    if (m_ExecutablePath.empty())
        m_ExecutablePath = NativeExecutablePath();
    out = m_ExecutablePath;
}

void NativeFileHandler::GetExecutableFolder(String& out)
{
    String path;
    GetExecutablePath(path);
    out = DirectoryOfPath(path);
}

void NativeFileHandler::GetDataFolder(String& out)
{
    // A folder given to SetDataFolder wins. Otherwise it lies beside the executable:
    // "/opt/app/run" leads to "/opt/app/Data".
    if (!m_DataFolder.empty())
    {
        out = m_DataFolder;
        return;
    }
    String folder;
    GetExecutableFolder(folder);
    out = JoinPath(folder, String(kDataFolderName));
}

void NativeFileHandler::GetManagedFolder(String& out)
{
    String folder;
    GetDataFolder(folder);
    out = JoinPath(folder, String(kManagedFolderName));
}

void NativeFileHandler::GetUserDataFolder(String& out)
{
    if (m_UserDataFolder.empty())
    {
        const String base = NativeUserDataFolder();
        // With no base folder nothing is stored, so out is empty and the next call asks again.
        // Once stored, the path is returned without creating its levels again.
        if (!base.empty())
        {
            m_UserDataFolder = JoinPath(base, String(kUserFolderName));
            CreateFolderLevels(m_UserDataFolder);
        }
    }
    out = m_UserDataFolder;
}

void NativeFileHandler::GetCacheFolder(String& out)
{
    String folder;
    GetUserDataFolder(folder);
    // Stops here, so that no cache folder is made under an empty base.
    if (folder.empty())
    {
        out.clear();
        return;
    }
    out = JoinPath(folder, String(kCacheFolderName));
    // Runs on every call, so a cache folder deleted meanwhile is made again.
    CreateFolderLevels(out);
}

bool NativeFileHandler::GetFreeSpace(const char* path, uint64_t& bytes)
{
    const String system = SystemPath(path);
    if (NativeFreeSpace(system.c_str(), bytes))
        return true;
    // The reason goes to the log only; the thread's stored error keeps its earlier value.
    const String text = NativeErrorText(GetNativeFileError());
    LogFormat("Could not get the free disk space of %s: %s\n", path, text.c_str());
    return false;
}
