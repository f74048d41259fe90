#pragma once

#include "core/containers/String.h"
#include "core/containers/StringArray.h"

// Native libraries loaded by absolute path, their exports looked up by name.
// A library stays loaded until it is freed as often as it was loaded.

// The library's handle, or null with the system's reason in error. Loading a
// library that is already loaded gives its handle again.
void* LoadNativeLibrary(const char* path, String& error);
// Null when the library has no export of that name.
void* GetNativeLibraryExport(void* library, const char* name);
// Drops one load of the library; null is ignored.
void FreeNativeLibrary(void* library);
// The file extension of native libraries, without the dot.
constexpr const char* kNativeLibraryExtension = "so";
// The folders of the running program's own run path (its RUNPATH or RPATH,
// $ORIGIN expanded), in the loader's order: where the program's own libraries
// are found wherever the program is copied. Empty when it names none.
StringArray ExecutableRunPathFolders();
