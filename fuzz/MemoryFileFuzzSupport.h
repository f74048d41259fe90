#pragma once

// Shared by the targets that read their input as a file of the engine's file
// system: a memory file system under "fuzzmem:" beside the file read service,
// and the input written to a path in it.

#include "FuzzSupport.h"

#include "files/FileHandle.h"
#include "files/FileReadService.h"
#include "files/FileSystem.h"
#include "files/MemoryFileSystem.h"

inline void SetUpMemoryFiles()
{
    static const bool done = []
    {
        CreateFileSystem();
        CreateFileReadService();
        // Lives as long as the process, like the file system it is registered with.
        static MemoryFileSystem memory("fuzzmem:");
        GetFileSystem()->RegisterHandler(&memory);
        return true;
    }();
    (void)done;
}

inline bool StoreFuzzInput(const char* path, const void* data, size_t size)
{
    FileHandle handle;
    if (!handle.OpenPath(path, 1, 0))
        return false;
    const bool written = handle.WriteAll(data, size);
    return handle.Close() && written;
}
