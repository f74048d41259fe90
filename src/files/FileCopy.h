#pragma once

#include "files/FileSystemHandler.h"

// Flags of CopyEntry, MoveEntryAcross and MoveEntry.
constexpr uint32_t kMoveDeleteExisting = 1; // delete an existing destination first
constexpr uint32_t kMoveKeepBackup = 2;     // back an existing destination up until the move succeeded
constexpr uint32_t kCopySkipExistingFile = 4;

constexpr uint32_t kCopyChunkSize = 65536;
constexpr const char* kMoveSideSuffix = ".mov";
constexpr const char* kMoveBackupSuffix = ".bak";

bool CopyEntry(FileEntry& source, FileEntry& destination, uint32_t flags);
// Copy, then delete the source.
bool MoveEntryAcross(FileEntry& source, FileEntry& destination, uint32_t flags);
// The handler's own move when both entries share it, else copy and delete.
bool MoveEntry(FileEntry& source, FileEntry& destination, uint32_t flags);
