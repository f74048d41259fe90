#pragma once

#include "core/memory/DynamicArray.h"
#include "object/serialize/BinaryWriter.h"
#include "object/serialize/LayoutTree.h"
#include "object/serialize/ObjectRefConverter.h"
#include "object/serialize/writer/SerializedFileWriter.h"

#include <cstdint>

class SceneObject;

// Collects objects of registered classes, each stored with the current layout
// of its class, and writes them as one serialized object file. References
// between objects of the file are stored by their local ids, so an object must
// be given its local id (Name) before an object that refers to it is added;
// a reference to any other object is stored as none.
class ObjectFileBuilder : private ObjectRefConverter
{
public:
    ObjectFileBuilder() = default;
    ~ObjectFileBuilder() override;
    ObjectFileBuilder(const ObjectFileBuilder&) = delete;
    ObjectFileBuilder& operator=(const ObjectFileBuilder&) = delete;

    // Gives the object its local id in this file.
    void Name(SceneObject& object, int64_t localId);
    // Stores the object's current data (or the given bytes instead) under the
    // local id. Transfer flags 0x1 store references by local id. False when
    // the object cannot be written.
    bool Add(int64_t localId, SceneObject& object, uint32_t transferFlags = 0x1, const uint8_t* raw = nullptr,
             uint32_t rawSize = 0);
    // Writes the file, objects sorted by local id.
    bool Save(const char* path);
    // Lets a writer of an object's bytes by hand (given to Add as raw bytes)
    // store references as this file does: by the local ids named so far.
    void ConvertReferences(BinaryWriter& writer) { writer.SetObjectRefConverter(this); }

private:
    void ToStored(InstanceId id, int32_t& fileId, int64_t& pathId) override;
    InstanceId FromStored(int32_t, int64_t) override { return 0; }
    int32_t TypeIndex(int32_t classId, SceneObject& object);

    struct NamedObject
    {
        InstanceId id;
        int64_t localId;
    };
    struct StoredBytes
    {
        int64_t localId;
        int32_t type;
        DynamicArray<uint8_t>* bytes;
    };
    DynamicArray<NamedObject> m_Names{MemoryCategory::Temporary};
    DynamicArray<StoredBytes> m_Objects{MemoryCategory::Temporary};
    DynamicArray<LayoutTree*> m_Trees{MemoryCategory::Temporary};
    SerializedFileDescription m_Description;
    SerializedFileWriter m_Writer;
};
