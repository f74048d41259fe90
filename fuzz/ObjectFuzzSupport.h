#pragma once

// Shared by the targets that read stored object files: the program's classes
// registered once, and a file opened from the input's bytes.

#include "FuzzSupport.h"

#include "object/RegisterAllTypes.h"
#include "object/SceneObject.h"
#include "object/TypeRegistry.h"
#include "serialize/ByteArrayBlockSource.h"
#include "serialize/ObjectFile.h"

#include <cstring>

inline void SetUpStoredObjectClasses()
{
    static const bool done = []
    {
        QuietFuzzLog();
        InitObjectSystem();
        RegisterAllTypes();
        GetTypeRegistry()->BuildIdTables();
        return true;
    }();
    (void)done;
}

struct OpenedObjectFile
{
    DynamicArray<uint8_t> bytes{MemoryCategory::Temporary};
    ByteArrayBlockSource source{bytes};
    ObjectFile* file = CreateObjectFile();
    int32_t result = kObjectFileDamaged;

    OpenedObjectFile(const uint8_t* data, size_t size, uint32_t transferFlags = 0)
    {
        if (!bytes.ResizeUninitialized(uint32_t(size)))
            return;
        if (size)
            std::memcpy(bytes.data(), data, size);
        result = file->OpenSource(&source, false, transferFlags, 0, 0xFFFFFFFFu);
    }
    ~OpenedObjectFile() { file->Release(); }
    OpenedObjectFile(const OpenedObjectFile&) = delete;
    OpenedObjectFile& operator=(const OpenedObjectFile&) = delete;

    bool IsOpen() const { return result == kObjectFileOpened; }
};
