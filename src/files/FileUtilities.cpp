/*
 * Serves callers that have just a path: each function opens or binds its own temporary object,
 * asks it once and drops it before returning.
 */
#include "files/FileUtilities.h"

#include "files/FileHandle.h"
#include "files/FileSystem.h"

uint64_t GetFileSizeOfPath(const char* path)
{
    String resolved;
    ResolvePath(resolved, path);
    FileEntry entry(resolved.c_str());
    return entry.owner ? entry.GetSize() : 0;
}

bool ReadFileRange(const char* path, void* buffer, uint64_t offset, uint64_t size)
{
    File file;
    if (!file.Open(path, 0, 0))
        return false;
    const uint64_t got = file.ReadAt(offset, buffer, size);
    file.Close();
    return got == size;
}
