#include "platform/windows/NativeLibrary.h"

#include <dlfcn.h>

void* LoadNativeLibrary(const char* path, String& error)
{
    error.clear();
    // Only absolute paths: a bare name would send the loader through its own
    // search order, which is not the file that was checked.
    if (!path || path[0] != '/')
    {
        error = "not an absolute path";
        return nullptr;
    }
    void* library = dlopen(path, RTLD_NOW | RTLD_LOCAL);
    if (!library)
    {
        const char* reason = dlerror();
        error = reason ? reason : "unknown error";
    }
    return library;
}

void* GetNativeLibraryExport(void* library, const char* name)
{
    if (!library || !name)
        return nullptr;
    return dlsym(library, name);
}

void FreeNativeLibrary(void* library)
{
    if (library)
        dlclose(library);
}
