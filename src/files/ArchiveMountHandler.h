#pragma once

#include "files/FileSystemHandler.h"

class ArchiveHandler;
class PackageArchive;

// The fixed folder under which the contents of loaded package archives appear.
// Distinct from the mount table's prefix, which claims every path that contains it.
constexpr const char* kArchiveMountPrefix = "packages:";

// The one handler for the archives of loaded packages. It is registered with the
// file system while it serves at least one archive and hands every path under its
// folder to its archive handler, which then serves the entry on its own.
class ArchiveMountHandler : public FileSystemHandler
{
public:
    explicit ArchiveMountHandler(const char* prefix);
    ~ArchiveMountHandler() override;

    bool AddArchive(PackageArchive* archive);
    void RemoveArchive(PackageArchive* archive);
    bool IsRegistered() const { return m_Registered; }
    ArchiveHandler* GetArchiveHandler() const { return m_ArchiveHandler; }

    bool OwnsPath(const char* path) override;
    bool IsAbsolutePath(const char* path) override;
    void ToNativePath(String& out, const char* path) override;
    void AttachEntry(FileEntry& entry) override;
    const char* GetHandlerName() override { return "archive mount"; }

private:
    ArchiveHandler* m_ArchiveHandler = nullptr;
    String m_Prefix;
    bool m_Registered = false;
};

ArchiveMountHandler* GetArchiveMountHandler();
void DestroyArchiveMountHandler();
