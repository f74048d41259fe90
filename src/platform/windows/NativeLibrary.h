#pragma once

#include "core/containers/String.h"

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
