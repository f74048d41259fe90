#pragma once

#include "core/containers/String.h"
#include "core/containers/StringArray.h"
#include "files/FileSystemHandler.h"

#include <atomic>
#include <cstdint>
#include <vector>

class ArchiveHandler;
class PackageArchive;

// Entry flag of an archive entry that is a serialized object file.
constexpr uint32_t kArchiveEntrySerializedFile = 4;

struct ArchiveMountEntry
{
    String name;
    uint32_t flags = 0;
};

// A mounted archive: its mount path, its entries and the handler that serves them.
// Reference counted; the last release unmounts nothing by itself (UnmountArchive does).
struct ArchiveMount
{
    std::atomic<int32_t> refCount{1};
    String mountPath;
    std::vector<ArchiveMountEntry, StandardAllocator<ArchiveMountEntry, kFileSystemCategory>> entries;
    // Registered with the file system while mounted; owned by the record.
    ArchiveHandler* handler = nullptr;
    // Or: an archive served by the archive mount handler; the record holds one reference.
    PackageArchive* archive = nullptr;
};

// A new record in the file system's category with one reference.
ArchiveMount* CreateArchiveMount(const char* mountPath);
void RetainArchiveMount(ArchiveMount* mount);
// Atomic decrement; at 0 the record and its handler are destroyed and freed.
void ReleaseArchiveMount(ArchiveMount* mount);
// Takes the archive out of the file system: its files are no longer reachable.
void UnmountArchive(ArchiveMount* mount);

// Lets the file system re-read its state after a folder was deleted.
void RefreshFileSystem();
