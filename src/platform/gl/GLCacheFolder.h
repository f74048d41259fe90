#pragma once

#include "core/containers/String.h"
#include "core/memory/DynamicArray.h"

#include <cstddef>
#include <cstdint>

// The per-user folder where the OpenGL device keeps data it made itself
// (linked program binaries). Other local users must not be able to plant
// files there, so the folder is private to its owner and nothing in it is
// followed through a symbolic link.

// $XDG_CACHE_HOME, else $HOME/.cache, with no trailing separator; empty when
// neither is known.
String GetUserGLCacheBase();

// True when the path names a real folder (not a symbolic link) that the
// calling user owns.
bool IsPrivateCacheFolder(const char* path);
// Creates the folder (and missing parents) with mode 0700, or takes the
// existing one after the checks of IsPrivateCacheFolder, narrowing its mode
// to 0700. False when it cannot be made or is refused.
bool PreparePrivateCacheFolder(const char* path);
// Deletes the folder with everything in it, never following a link; true
// when nothing of it is left. A missing folder counts as deleted.
bool DeleteCacheFolderTree(const char* path);

// Reads a whole regular file of at most maxBytes (a link is refused); false
// for a missing, larger or unreadable file. Interrupted reads are repeated.
bool ReadCacheFile(const char* path, size_t maxBytes, DynamicArray<uint8_t>& out);
// Writes the bytes as the whole file (replacing it, mode 0600, a link is
// refused); true when every byte went out. Interrupted writes are repeated.
bool WriteCacheFile(const char* path, const void* data, size_t size);

// The system calls the two file transfers go through (tests inject
// interruptions); null restores the system's own.
using CacheFileTransfer = long (*)(int descriptor, void* buffer, size_t size, bool write);
void SetCacheFileTransfer(CacheFileTransfer transfer);
