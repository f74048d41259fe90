#pragma once

// Shared by the targets that read stored object files: the program's classes
// registered once, a file opened from the input's bytes, and a file loaded
// whole through the object store.

#include "MemoryFileFuzzSupport.h"
#include "FuzzSupport.h"

#include "registration/RegisterAllTypes.h"
#include "object/serialize/ByteArrayBlockSource.h"
#include "object/serialize/ObjectFile.h"
#include "object/serialize/ObjectStore.h"
#include "object/types/SceneObject.h"
#include "object/types/TypeRegistry.h"

#include <cstring>
#include <set>
#include <string_view>

// A stored name that a look-up by the same text must find: the look-ups lower-case
// ASCII capitals, turn backslashes into '/' and take the text up to a zero byte.
inline bool IsLookupForm(std::string_view text)
{
    for (char c : text)
    {
        if (c == 0 || c == '\\' || (c >= 'A' && c <= 'Z'))
            return false;
    }
    return true;
}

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

// Every stored object of class T in the file, read into a fresh instance with
// the pass that fits the file and then again with the layout-tree reader where
// the file has a tree, each handed to the check. Whatever was read must write
// the same bytes again after one round through memory.
template <class T, class Check> void ReadStoredObjectsOf(ObjectFile& file, Check&& check)
{
    DynamicArray<int64_t> pathIds(MemoryCategory::Temporary);
    file.ListObjects(pathIds);
    for (int64_t pathId : pathIds)
    {
        TypeInfo* type = file.StoredClassOf(pathId);
        if (type != T::GetClassTypeInfo())
            continue;
        TypeRecord& record = file.GetTypes()[uint32_t(file.FindEntry(pathId)->typeIndex)];
        const int32_t comparison = record.comparison;
        for (int pass = 0; pass < 2; ++pass)
        {
            if (pass == 1)
            {
                if (!record.tree)
                    break;
                record.comparison = 1;
            }
            SceneObject* object = CreateObjectOfType(type, 0, kLoadedObjectCategory, 0);
            FUZZ_CHECK(object != nullptr);
            file.ReadObject(pathId, 1, false, nullptr, nullptr, *object);
            DynamicArray<uint8_t> first(MemoryCategory::Temporary);
            FUZZ_CHECK(WriteObjectToMemory(first, *object, 0));
            SceneObject* copy = CreateObjectOfType(type, 0, kLoadedObjectCategory, 0);
            FUZZ_CHECK(copy && ReadObjectFromMemory(*copy, first, 0));
            DynamicArray<uint8_t> second(MemoryCategory::Temporary);
            FUZZ_CHECK(WriteObjectToMemory(second, *copy, 0));
            FUZZ_CHECK(first.size() == second.size() &&
                       (first.empty() || std::memcmp(first.data(), second.data(), first.size()) == 0));
            DestroySceneObject(copy);
            check(static_cast<T&>(*object));
            DestroySceneObject(object);
        }
        record.comparison = comparison;
    }
}

// A whole run of a target that reads objects of class T: the input opened as a
// stored file, then ReadStoredObjectsOf.
template <class T, class Check> int FuzzStoredObjectsOf(const uint8_t* data, size_t size, Check&& check)
{
    SetUpStoredObjectClasses();
    OpenedObjectFile opened(data, size);
    if (opened.IsOpen())
        ReadStoredObjectsOf<T>(*opened.file, check);
    return 0;
}

// The input written to path in the memory file system and loaded whole
// through a fresh object store, as the player loads a scene: its objects
// created, read and woken, then destroyed again and the file closed.
inline void LoadAndDestroyThroughStore(const char* path, const uint8_t* data, size_t size)
{
    SetUpMemoryFiles();
    FUZZ_CHECK(StoreFuzzInput(path, data, size));
    CreateObjectStore();
    ObjectStore* store = GetObjectStore();
    store->LoadFile(path);
    std::set<InstanceId> ids;
    store->GetLoadedIdsOfFile(path, ids);
    for (InstanceId id : ids)
    {
        if (SceneObject* object = FindLiveObject(id))
            DestroySceneObject(object);
    }
    store->CloseFile(path, true);
    DestroyObjectStore();
}
