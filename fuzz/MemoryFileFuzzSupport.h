#pragma once

// Shared by the targets that read their input as a file of the engine's file
// system: a memory file system under "fuzzmem:" beside the file read service,
// and the input written to a path in it.

#include "FileFuzzSupport.h"
#include "FuzzSupport.h"

#include "files/FileHandle.h"
#include "files/FileReadService.h"

inline void SetUpMemoryFiles()
{
    SetUpFuzzFiles("fuzzmem:");
    static const bool done = []
    {
        CreateFileReadService();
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
