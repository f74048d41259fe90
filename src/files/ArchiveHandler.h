#pragma once

#include "files/FileSystemHandler.h"

// Serves the contents of a package archive under a path prefix. Reading the
// archive format comes with the archive reader; until then no archive opens.
class ArchiveHandler : public FileSystemHandler
{
public:
    explicit ArchiveHandler(const char* prefix) : m_Prefix(prefix) {}

    // Opens the archive file; false when it cannot be read as an archive.
    bool OpenArchive(const char* path);
    const String& GetPrefix() const { return m_Prefix; }
    const char* GetHandlerName() override { return "archive"; }

private:
    String m_Prefix;
};
