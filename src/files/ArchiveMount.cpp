/*
 * Manages the reference-counted mount record and takes its archive or handler out of the file
 * system. UnmountArchive has to run before the last ReleaseArchiveMount, which deletes the handler
 * without unregistering it.
 */
#include "files/ArchiveMount.h"

#include "core/memory/NewTagged.h"
#include "files/ArchiveHandler.h"
#include "files/ArchiveMountHandler.h"
#include "files/PackageArchive.h"
#include "files/FileSystem.h"

ArchiveMount* CreateArchiveMount(const char* mountPath)
{
    ArchiveMount* mount = NewTagged<ArchiveMount>(kFileSystemCategory);
    if (mount)
        mount->mountPath = mountPath ? mountPath : "";
    return mount;
}

void RetainArchiveMount(ArchiveMount* mount)
{
    if (mount)
        mount->refCount.fetch_add(1, std::memory_order_acq_rel);
}

void ReleaseArchiveMount(ArchiveMount* mount)
{
    // fetch_sub returns the count before the decrement, so 1 marks the last holder.
    if (!mount || mount->refCount.fetch_sub(1, std::memory_order_acq_rel) != 1)
        return;
    DeleteTagged(mount->handler, kFileSystemCategory);
    PackageArchive::ReleaseReference(mount->archive);
    DeleteTagged(mount, kFileSystemCategory);
}

void UnmountArchive(ArchiveMount* mount)
{
    // A record can use either route, so both are checked; the references stay with the record.
    if (mount && mount->archive)
        GetArchiveMountHandler()->RemoveArchive(mount->archive);
    if (!mount || !mount->handler)
        return;
    if (HasFileSystem())
        GetFileSystem()->UnregisterHandler(mount->handler);
}

void RefreshFileSystem()
{
    // No handler caches directory state yet, so there is nothing to re-read.
}
