#include "files/FileCopy.h"

#include "core/log/LogMessage.h"
#include "files/FileHandle.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

static const char* LastComponentOf(const char* path)
{
    const char* slash = std::strrchr(path, '/');
    if (!slash)
        slash = std::strrchr(path, '\\');
    return slash ? slash + 1 : path;
}

static void LogMoveError(int line, uint32_t mode, const char* text, FileEntry& source, FileEntry& destination,
                         const char* backup = nullptr)
{
    char message[3 * kFilePathCapacity + 128];
    if (backup)
        std::snprintf(message, sizeof(message), "%s %s to %s (backup %s)", text, source.path, destination.path,
                      backup);
    else
        std::snprintf(message, sizeof(message), "%s %s to %s", text, source.path, destination.path);
    LogMessage(message, 0, "", line, mode);
}

static bool SameHandlers(const FileEntry& a, const FileEntry& b)
{
    return a.owner == b.owner && a.ioHandler == b.ioHandler;
}

bool CopyEntry(FileEntry& source, FileEntry& destination, uint32_t flags)
{
    if (!source.owner || !destination.owner)
        return false;
    if (destination.RefuseCutPath() || source.RefuseCutPath())
        return false;
    if (flags & kMoveDeleteExisting)
        destination.owner->Delete(destination, true);

    if (source.owner->IsDirectory(source))
    {
        FileListing listing(kFileListsCategory);
        source.owner->Enumerate(source, listing, false, nullptr, 0);
        destination.owner->CreateDirectory(destination);
        for (const FileInfoRecord& row : listing)
        {
            FileEntry childSource(row.path);
            String childPath(destination.path);
            childPath.push_back('/');
            childPath.append(LastComponentOf(row.path));
            FileEntry childDestination(childPath.c_str());
            if (!CopyEntry(childSource, childDestination, kMoveDeleteExisting))
                return false;
        }
        return true;
    }

    if ((flags & kCopySkipExistingFile) && source.Exists())
        return true;
    if (SameHandlers(source, destination))
        return source.owner->Copy(source, destination);

    FileHandle input;
    FileHandle output;
    if (!input.Open(source, 0, 0) || !output.Open(destination, 1, 0))
    {
        output.Close();
        return false;
    }
    const uint64_t size = input.GetSize();
    const uint32_t chunk = uint32_t(std::min<uint64_t>(size, kCopyChunkSize));
    if (chunk == 0)
        return output.Close();
    void* buffer = AllocateTagged(chunk, MemoryCategory::Temporary, 16, "", __LINE__);
    uint64_t total = 0;
    bool writeFailed = false;
    while (total < size)
    {
        uint64_t got = 0;
        if (!input.Read(chunk, buffer, got))
            break;
        uint64_t written = 0;
        if (!output.Write(got, buffer, written) || written != got)
        {
            writeFailed = true;
            break;
        }
        total += written;
    }
    FreeTagged(buffer, MemoryCategory::Temporary);
    if (writeFailed)
    {
        output.Close();
        return false;
    }
    if (!output.Close())
        return false;
    return total == size;
}

bool MoveEntryAcross(FileEntry& source, FileEntry& destination, uint32_t flags)
{
    // Only what this copy creates may be removed when it fails: a destination that
    // was there before (and was not to be replaced) is left alone.
    const bool destinationExisted = destination.Exists() && !(flags & kMoveDeleteExisting);
    if (!CopyEntry(source, destination, flags))
    {
        if (destinationExisted)
            return false;
        if (destination.Delete(true))
            return false;
        LogMoveError(633, 0x1, "Could not remove the partial copy after failing to move", source, destination);
        return false;
    }

    if (source.owner && source.owner->IsDirectory(source))
    {
        String sidePath(source.path);
        sidePath.append(kMoveSideSuffix);
        FileEntry side(sidePath.c_str());
        FileEntry* toDelete = nullptr;
        if (!SameHandlers(side, source))
            source.error = FileError::DifferentHandler;
        else if (source.owner->Move(source, side))
            toDelete = &side;
        if (!toDelete)
        {
            if (source.error != FileError::NotSupported && source.error != FileError::DifferentHandler)
            {
                if (!destination.Delete(true))
                    LogMoveError(652, 0x1, "Could not remove the copy after failing to move", source,
                                 destination);
                return false;
            }
            toDelete = &source;
        }
        if (toDelete->Delete(true))
            return true;
        source.error = toDelete->error;
        if (!CopyEntry(destination, source, kCopySkipExistingFile))
            LogMoveError(673, 0x11, "Could not restore the source after failing to move", source, destination);
        return false;
    }

    if (source.Delete(false))
        return true;
    if (destination.Delete(false))
        return false;
    LogMoveError(686, 0x1, "Could not remove the copy after failing to move", source, destination);
    return false;
}

bool MoveEntry(FileEntry& source, FileEntry& destination, uint32_t flags)
{
    if (source.RefuseCutPath() || destination.RefuseCutPath())
        return false;
    if (SameHandlers(source, destination) && source.owner)
    {
        if (source.owner->Move(source, destination))
            return true;
    }
    else
    {
        source.error = FileError::DifferentHandler;
    }
    if (source.error != FileError::NotSupported && source.error != FileError::DifferentHandler)
        return false;

    FileEntry backup;
    bool madeBackup = false;
    if ((flags & kMoveKeepBackup) && !(flags & kMoveDeleteExisting) && destination.Exists())
    {
        String backupPath(destination.path);
        backupPath.append(kMoveBackupSuffix);
        backup.SetPath(backupPath.c_str());
        if (!destination.MoveTo(backup))
            return false;
        backup.SetFlags(11, 3);
        madeBackup = true;
    }

    if (MoveEntryAcross(source, destination, flags))
    {
        if (madeBackup && !backup.Delete(true))
            LogMoveError(621, 0x1, "Could not remove the backup after moving", source, destination);
        return true;
    }
    if (madeBackup && !backup.MoveTo(destination))
        LogMoveError(611, 0x11, "Could not restore the backup after failing to move", source, destination,
                     backup.path);
    return false;
}
