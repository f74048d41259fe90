#pragma once

#include "files/FileSystem.h"
#include "files/MemoryFileSystem.h"

// Makes the file system once per process and, with a prefix, registers a memory
// file system under it that lives as long as the process (each target is a
// program of its own, so one prefix serves it).
inline void SetUpFuzzFiles(const char* memoryPrefix)
{
    static const bool done = [memoryPrefix]
    {
        CreateFileSystem();
        if (memoryPrefix)
        {
            static MemoryFileSystem memory(memoryPrefix);
            GetFileSystem()->RegisterHandler(&memory);
        }
        return true;
    }();
    (void)done;
}
