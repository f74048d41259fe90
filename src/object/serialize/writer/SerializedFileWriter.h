#pragma once

#include "core/memory/DynamicArray.h"
#include "math/Hash128.h"
#include "object/serialize/LayoutTree.h"
#include "object/serialize/ObjectFile.h"

#include <cstdint>
#include <cstring>

// One stored class. Before format 16 the class id is the raw type id that the
// objects name (negative for script types).
struct SerializedTypeDescription
{
    int32_t classId = 0;
    uint8_t typeFlag = 0;
    int16_t scriptTypeIndex = -1;
    Hash128 scriptIdentifier = {};
    Hash128 typeIdentifier = {};
    // Written when the file has type trees; null writes a root-only tree.
    const LayoutTree* tree = nullptr;
};

struct SerializedObjectDescription
{
    int64_t pathId = 0;
    // Type index (format 16 on) or raw type id (before).
    int32_t type = 0;
    // Formats before 16.
    uint16_t classId = 0;
    // Formats 11 to 16.
    uint16_t scriptTypeIndex = 0xFFFF;
    // Formats 15 and 16.
    uint8_t typeFlag = 0;
    // The object's bytes, already in the file's byte order.
    const uint8_t* data = nullptr;
    uint32_t size = 0;
};

struct SerializedExternalDescription
{
    const char* ignoredText = "";
    Hash128 identifier = {};
    int32_t type = 0;
    const char* path = "";
};

struct SerializedFileDescription
{
    uint32_t version = kObjectFileNewestFormat;
    bool bigEndian = false;
    const char* versionText = kBuildReleaseText;
    int32_t platform = 5;
    bool hasTypeTrees = true;
    DynamicArray<SerializedTypeDescription> types{MemoryCategory::Temporary};
    DynamicArray<SerializedObjectDescription> objects{MemoryCategory::Temporary};
    DynamicArray<ScriptTypeRef> scriptTypes{MemoryCategory::Temporary};
    DynamicArray<SerializedExternalDescription> externals{MemoryCategory::Temporary};
    const char* trailingText = "";
    // Where the objects' data starts, format 9 on: the metadata end rounded up to this.
    uint32_t dataAlignment = 16;
};

// Fields whose place the writer remembers, for damaging a file on purpose.
enum class SerializedFileField
{
    MetadataSize,
    FileSize,
    Version,
    DataOffset,
    Endianness,
    TargetPlatform,
    TypeCount,
    ObjectCount,
    ScriptTypeCount,
    ExternalCount,
    // The first type record's flat tree.
    TreeNodeCount,
    TreeStringSize,
    TreeFirstChildDepth,
    TreeFirstChildNameOffset,
    // The first object entry.
    ObjectOffset,
    ObjectSize,
    ObjectType,
    Count
};

class SerializedFileWriter
{
public:
    // The whole file; false when a description is out of the format's range.
    bool Write(const SerializedFileDescription& description, DynamicArray<uint8_t>& out);
    bool WriteToPath(const SerializedFileDescription& description, const char* path);

    // Byte offset of a field in the last file written; UINT32_MAX when it has none.
    uint32_t FieldOffset(SerializedFileField field) const { return m_Fields[int(field)]; }
    // Overwrites a field of the last file written with a value in that field's
    // stored width and byte order (header words big-endian, depths one byte).
    bool Damage(DynamicArray<uint8_t>& bytes, SerializedFileField field, uint32_t value) const;

private:
    uint32_t m_Fields[int(SerializedFileField::Count)] = {};
    bool m_BigEndian = false;
};

// Appends a scalar in the given byte order, for building object data.
template <class T> void AppendStoredScalar(DynamicArray<uint8_t>& out, T value, bool bigEndian)
{
    uint8_t bytes[sizeof(T)];
    std::memcpy(bytes, &value, sizeof(T));
    for (uint32_t i = 0; i < sizeof(T); ++i)
        out.PushBack(bytes[bigEndian ? sizeof(T) - 1 - i : i]);
}
