#pragma once

// The player's built-in resources file written by the build's writer and
// mounted under its built-in name, read through the file read service (made
// here when there is none: `ownsReadService` says so) and a new object store.

#include "files/FileReadService.h"
#include "object/serialize/BuiltinFileNames.h"
#include "object/serialize/ObjectStore.h"
#include "tools/builtin/BuiltinResourcesFile.h"

#include <string>

// False, with the writer's error, when the file cannot be written at `path`.
inline bool MountWrittenBuiltinResourcesFile(const std::string& path, bool& ownsReadService, std::string& error)
{
    if (!GetFileReadService())
    {
        CreateFileReadService();
        ownsReadService = true;
    }
    CreateObjectStore();
    if (!WriteBuiltinResourcesFile(path, error))
        return false;
    GetObjectStore()->SetPathRemap(kBuiltinResourcesFileName, path.c_str());
    return true;
}
