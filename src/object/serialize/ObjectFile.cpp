/*
 * Opens an object file and turns its metadata into tables of types, objects, script types and
 * external files, which later look-ups by path id use. Opening runs in a fixed order: source,
 * header, metadata block, then the upgrade of old class ids, which needs the finished tables. A
 * cursor reads the metadata fields one after another from a memory copy, so each format version
 * must consume exactly its own fields. Objects point to type records by index, and new records are
 * added during reading when a stored type doesn't fit an object. If the metadata is refused, the
 * tables are freed and opening fails.
 */
#include "object/serialize/ObjectFile.h"

#include "core/containers/CommonStrings.h"
#include "core/log/LogMessage.h"
#include "core/memory/NewTagged.h"
#include "files/BlockCache.h"
#include "files/BufferedFileSource.h"
#include "object/serialize/SerializerBase.h"
#include "object/types/TypeRegistry.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <new>

namespace
{

// The header's words are big-endian whatever the byte order of the rest of the file: bytes 00 00
// 01 02 give 258.
uint32_t ReadBigEndianWord(const uint8_t* bytes)
{
    return (uint32_t(bytes[0]) << 24) | (uint32_t(bytes[1]) << 16) | (uint32_t(bytes[2]) << 8) | bytes[3];
}

// The swap is done in an unsigned integer of the same size, with memcpy in and out, so signed
// values keep their exact bits. Sizes other than 2, 4 and 8 come back unchanged, which suits
// single bytes.
template <class T> T Swapped(T value)
{
    if constexpr (sizeof(T) == 2)
    {
        uint16_t w;
        std::memcpy(&w, &value, 2);
        w = __builtin_bswap16(w);
        std::memcpy(&value, &w, 2);
    }
    else if constexpr (sizeof(T) == 4)
    {
        uint32_t w;
        std::memcpy(&w, &value, 4);
        w = __builtin_bswap32(w);
        std::memcpy(&value, &w, 4);
    }
    else if constexpr (sizeof(T) == 8)
    {
        uint64_t w;
        std::memcpy(&w, &value, 8);
        w = __builtin_bswap64(w);
        std::memcpy(&value, &w, 8);
    }
    return value;
}

uint32_t CommonStringBlockSize()
{
    return uint32_t(CommonStringsEnd() - CommonStringsBegin());
}

struct RawTypeId
{
    int32_t raw;
    int32_t index;
};

} // namespace

// Reads the metadata block; every read past its end marks the parse failed and gives 0.
struct ObjectMetadataCursor
{
    const uint8_t* data;
    uint32_t size;
    uint32_t position;
    bool swap;
    // Stays set once a read has failed, and later calls to Read then give 0, so a caller can read
    // several fields and test it once.
    bool failed;

    uint32_t Left() const { return position < size ? size - position : 0; }

    template <class T> T Read()
    {
        T value{};
        if (failed || Left() < sizeof(T))
        {
            failed = true;
            position = size;
            return value;
        }
        // Copied rather than cast, because a field may start at an address that isn't aligned for
        // its type.
        std::memcpy(&value, data + position, sizeof(T));
        position += uint32_t(sizeof(T));
        return swap ? Swapped(value) : value;
    }
    // Bytes as stored, in either byte order; zeros past the end.
    void ReadBytes(uint8_t* out, uint32_t count)
    {
        if (failed || Left() < count)
        {
            failed = true;
            position = size;
            std::memset(out, 0, count);
            return;
        }
        std::memcpy(out, data + position, count);
        position += count;
    }
    void Skip(uint32_t count)
    {
        if (failed || Left() < count)
        {
            failed = true;
            position = size;
            return;
        }
        position += count;
    }
    // Up to the terminator or the end of the block.
    const char* ReadString(uint32_t& length)
    {
        const char* start = reinterpret_cast<const char*>(data + std::min(position, size));
        // The bytes "ab" and a zero give length 2 and move the position by 3. Text that reaches
        // the end of the block without a terminator is accepted and doesn't set failed, so callers
        // must go by the length.
        const void* end = std::memchr(start, 0, Left());
        length = end ? uint32_t(static_cast<const char*>(end) - start) : Left();
        position = std::min<uint32_t>(size, position + length + (end ? 1 : 0));
        return start;
    }
    void ReadString(String& out)
    {
        uint32_t length = 0;
        const char* text = ReadString(length);
        out.assign(text, length);
    }
    // 64-bit path ids start at a multiple of 4 from the block's start.
    int64_t ReadPathId(uint32_t version)
    {
        if (version < 14)
            return int64_t(Read<int32_t>());
        // Position 21 becomes 24 and skips 3 bytes; 24 stays. Formats before 14 store 32-bit ids
        // without this padding.
        const uint32_t aligned = (position + 3u) & ~3u;
        Skip(aligned - position);
        return Read<int64_t>();
    }
    // A count from the file, refused when that many records of at least
    // minBytes each cannot fit in the bytes left.
    bool AcceptCount(int32_t count, uint32_t minBytes) const
    {
        // Keeps a damaged count from causing a huge allocation: 1000 records of at least 20 bytes
        // need 20000 bytes left. The product is 64-bit, so it can't wrap.
        return !failed && count >= 0 && uint64_t(count) * minBytes <= Left();
    }
};

namespace
{

void LogTreeMessage(const char* text)
{
    LogMessage(text, 0, "", kLineTreeTooDeep, 1);
}

bool IsValidNameOffset(uint32_t offset, uint32_t stringSize)
{
    // The bit picks the table: with it, the rest of the offset points into the shared common
    // strings, without it into the tree's own names. An offset equal to the table's size is
    // already outside.
    if (offset & kLayoutCommonStringBit)
        return (offset & ~kLayoutCommonStringBit) < CommonStringBlockSize();
    return offset < stringSize;
}

} // namespace

bool IsSupportedTargetPlatform(int32_t platform)
{
    // Formats from 8 on store a platform id, and ReadMetadata fails for an id that isn't listed
    // here.
    static constexpr int32_t kPlatforms[] = {2, 3, 4, 5, 6, 7, 17, 19, 21, 24, 25, 27};
    return std::find(std::begin(kPlatforms), std::end(kPlatforms), platform) != std::end(kPlatforms);
}

ObjectFile* CreateObjectFile()
{
    return NewTagged<ObjectFile>(kObjectFileCategory);
}

ObjectFile::ObjectFile() = default;

ObjectFile::~ObjectFile()
{
    FreeTables();
    // A borrowed stream is only forgotten, while an owned one is deleted. The companion images
    // below are deleted in both cases.
    if (m_OwnsStream)
        DeleteTagged(m_Stream, kObjectFileStreamCategory);
    m_Stream = nullptr;
    for (FileImage*& image : m_Companions)
    {
        DeleteTagged(image, kObjectFileStreamCategory);
        image = nullptr;
    }
}

void ObjectFile::FreeTables()
{
    // Each record has a tree of its own, since FindOrAddTypeRecord copies trees instead of sharing
    // them, so none is deleted twice.
    for (uint32_t i = 0; i < m_Types.size(); ++i)
        DeleteTagged(m_Types[i].tree, kLayoutTreeCategory);
    m_Types.Free();
    m_Objects.Free();
    m_ScriptTypes.Free();
    // External records are built by placement new in raw chunks, so the ones counted by
    // m_ExternalCount are destroyed by hand before the chunks are freed.
    for (uint32_t i = 0; i < m_ExternalCount; ++i)
        m_ExternalChunks[i / kExternalChunkSize][i % kExternalChunkSize].~ExternalReference();
    for (uint32_t i = 0; i < m_ExternalChunks.size(); ++i)
        FreeTagged(m_ExternalChunks[i], kObjectFileCategory);
    m_ExternalChunks.Free();
    m_ExternalCount = 0;
}

void ObjectFile::Release()
{
    // fetch_sub gives the count from before the decrement, so 1 means this was the last reference.
    // The caller must not use the object afterwards.
    if (m_RefCount.fetch_sub(1) == 1)
        DeleteTagged(this, kObjectFileCategory);
}

ExternalReference* ObjectFile::AppendExternal()
{
    // Record n lives in chunk n / kExternalChunkSize at slot n % kExternalChunkSize. Only the
    // array of chunk pointers grows, so earlier records never move. A new chunk is due exactly
    // when the chunk number equals the number of chunks.
    const uint32_t chunk = m_ExternalCount / kExternalChunkSize;
    if (chunk == m_ExternalChunks.size())
    {
        void* block = AllocateTaggedWithFlags(uint32_t(sizeof(ExternalReference) * kExternalChunkSize), 16,
                                              kObjectFileCategory, 0, __FILE__, __LINE__);
        if (!block)
            return nullptr;
        m_ExternalChunks.PushBack(static_cast<ExternalReference*>(block));
    }
    ExternalReference* record =
        new (&m_ExternalChunks[chunk][m_ExternalCount % kExternalChunkSize]) ExternalReference();
    // Raised only after the record is constructed, because FreeTables destroys as many records as
    // this counts.
    ++m_ExternalCount;
    return record;
}

void ObjectFile::AddExternal(const ExternalReference& reference)
{
    if (ExternalReference* record = AppendExternal())
        *record = reference;
}

// The index must be below m_ExternalCount.
const ExternalReference& ObjectFile::GetExternal(uint32_t index) const
{
    return m_ExternalChunks[index / kExternalChunkSize][index % kExternalChunkSize];
}

int32_t ObjectFile::Open(const char* path, FileImage* const companions[3], uint32_t blockSize,
                         int32_t openOption, uint32_t transferFlags, uint32_t startOffset, uint32_t size)
{
    BufferedFileSource* source =
        NewTagged<BufferedFileSource>(kObjectFileStreamCategory, path, blockSize, openOption);
    if (!source)
        return kObjectFileDamaged;
    // The path is set before OpenSource, which asks the source for its name only when the path is
    // empty. Companions are taken over once the source exists; from then on the destructor deletes
    // them.
    m_Path = path;
    for (int i = 0; i < 3; ++i)
        m_Companions[i] = companions ? companions[i] : nullptr;
    return OpenSource(source, true, transferFlags, startOffset, size);
}

int32_t ObjectFile::OpenSource(BlockSource* source, bool ownsSource, uint32_t transferFlags,
                               uint32_t startOffset, uint32_t size)
{
    // Stream and ownership are recorded before the header is read, so an owned source is still
    // deleted with this object if opening fails.
    m_Stream = source;
    m_OwnsStream = ownsSource;
    if (m_Path.empty())
        source->GetName(m_Path);
    m_StartOffset = startOffset;
    // 0xFFFFFFFF asks for the whole source. That length isn't reduced by startOffset, which is one
    // reason ReadHeader also checks against the stream's size.
    m_Length = size == 0xFFFFFFFFu ? source->GetSize() : size;
    m_TransferFlags = transferFlags | kObjectFileBaseFlags;
    // Provisional: ReadHeader replaces it with the byte order stored in the file.
    m_BigEndian = (transferFlags & kObjectFileBigEndianFlag) ? 1 : 0;
    return ReadHeader();
}

int32_t ObjectFile::ReadHeader()
{
    const uint64_t streamSize = m_Stream->GetSize();
    if (m_Length < kObjectFileHeaderSize || uint64_t(m_StartOffset) + kObjectFileHeaderSize > streamSize)
        return kObjectFileDamaged;
    uint8_t header[kObjectFileHeaderSize];
    if (!CopyFromBlocks(*m_Stream, header, m_StartOffset, kObjectFileHeaderSize))
        return kObjectFileDamaged;
    const uint32_t metadataSize = ReadBigEndianWord(header);
    const uint32_t fileSize = ReadBigEndianWord(header + 4);
    const uint32_t version = ReadBigEndianWord(header + 8);
    const uint32_t dataOffset = ReadBigEndianWord(header + 12);
    if (metadataSize == 0xFFFFFFFFu || version == 1)
        return kObjectFileDamaged;
    if (version > kObjectFileNewestFormat)
        return kObjectFileNewerFormat;
    m_Version = version;

    // The serialized file must lie inside both the given length and the stream.
    const uint64_t end = uint64_t(m_StartOffset) + fileSize;
    if (end > uint64_t(m_StartOffset) + m_Length || end > streamSize)
        return kObjectFileDamaged;

    uint8_t endianness = 0;
    uint32_t metadataStart = 0;
    uint32_t metadataBytes = 0;
    // From format 9 the metadata follows the header directly, and stored object offsets count from
    // dataOffset.
    if (version >= 9)
    {
        if (dataOffset > fileSize || fileSize == 0 || fileSize == 0xFFFFFFFFu)
            return kObjectFileDamaged;
        // The metadata block is checked against the file before anything is allocated for it.
        if (uint64_t(kObjectFileHeaderSize) + metadataSize > fileSize)
            return kObjectFileDamaged;
        endianness = header[16];
        metadataStart = kObjectFileHeaderSize;
        metadataBytes = metadataSize;
        m_DataOffset = dataOffset;
        m_DataLimit = fileSize;
    }
    else
    {
        if (metadataSize == 0 || metadataSize > fileSize)
            return kObjectFileDamaged;
        // Older files keep the metadata at their end, with the byte order as its first byte. For
        // 1000 bytes with 200 of metadata, the byte order is at 800, the fields run from 801 to
        // 999, and object data must end by 800.
        const uint32_t at = fileSize - metadataSize;
        if (!CopyFromBlocks(*m_Stream, &endianness, m_StartOffset + at, 1))
            return kObjectFileDamaged;
        metadataStart = at + 1;
        metadataBytes = metadataSize - 1;
        m_DataOffset = 0;
        m_DataLimit = at;
    }
    if (endianness > 1)
        return kObjectFileDamaged;
    // Must be set before ReadMetadata: the cursor swaps by it, and FindScriptRefInData reads
    // object data with it and with m_DataOffset while the entries are still being read.
    m_BigEndian = endianness;
    if (m_BigEndian)
        m_TransferFlags |= kObjectFileBigEndianFlag;

    DynamicArray<uint8_t> metadata(kObjectFileCategory);
    if (!metadata.ResizeUninitialized(metadataBytes ? metadataBytes : 1))
        return kObjectFileDamaged;
    if (!CopyFromBlocks(*m_Stream, metadata.data(), m_StartOffset + metadataStart, metadataBytes))
        return kObjectFileDamaged;
    if (!ReadMetadata(metadata.data(), metadataBytes, m_BigEndian != 0))
    {
        // The tables may be half filled at this point, with trees and external records already
        // allocated.
        FreeTables();
        return kObjectFileDamaged;
    }
    UpgradeClassIds();
    return kObjectFileOpened;
}

namespace
{

// 8 bytes of counts, then N nodes of 24 bytes and S bytes of names. Offsets and
// depths are checked so that names and iterators stay inside the tree.
bool ReadFlatTree(ObjectMetadataCursor& cursor, LayoutTree& tree)
{
    const int32_t nodeCount = cursor.Read<int32_t>();
    const int32_t stringSize = cursor.Read<int32_t>();
    // A tree needs at least its root node. Both sizes are added in 64 bits and held against the
    // bytes left before the node array is allocated.
    if (cursor.failed || nodeCount <= 0 || stringSize < 0 ||
        uint64_t(nodeCount) * sizeof(LayoutTreeNode) + uint64_t(stringSize) > cursor.Left())
        return false;
    DynamicArray<LayoutTreeNode> nodes(MemoryCategory::Temporary);
    if (!nodes.ResizeUninitialized(uint32_t(nodeCount)))
        return false;
    std::memcpy(nodes.data(), cursor.data + cursor.position, size_t(nodeCount) * sizeof(LayoutTreeNode));
    cursor.position += uint32_t(nodeCount) * uint32_t(sizeof(LayoutTreeNode));
    const char* strings = reinterpret_cast<const char*>(cursor.data + cursor.position);
    cursor.position += uint32_t(stringSize);
    // With a zero as the last name byte, a name starting at an accepted offset ends inside the
    // tree's own strings.
    if (stringSize > 0 && strings[stringSize - 1] != 0)
    {
        LogTreeMessage("A stored layout tree's names are not terminated");
        return false;
    }
    for (int32_t i = 0; i < nodeCount; ++i)
    {
        LayoutTreeNode& node = nodes[uint32_t(i)];
        // The nodes were copied as raw memory, past the cursor's own swapping. These fields must
        // be in host order before the offsets are checked below.
        if (cursor.swap)
        {
            node.version = Swapped(node.version);
            node.typeNameOffset = Swapped(node.typeNameOffset);
            node.fieldNameOffset = Swapped(node.fieldNameOffset);
            node.byteSize = Swapped(node.byteSize);
            node.index = Swapped(node.index);
            node.metaFlags = Swapped(node.metaFlags);
        }
        // Depths 0, 1, 2, 1 pass. Depths 0, 2 skip a level and 0, 0 make a second root, so both
        // are refused.
        const bool depthOk =
            i == 0 ? node.depth == 0 : node.depth >= 1 && node.depth <= nodes[uint32_t(i - 1)].depth + 1;
        if (!depthOk || !IsValidNameOffset(node.typeNameOffset, uint32_t(stringSize)) ||
            !IsValidNameOffset(node.fieldNameOffset, uint32_t(stringSize)))
        {
            char message[160];
            std::snprintf(message, sizeof(message), "A stored layout tree has a bad depth or name at node %d",
                          i);
            LogTreeMessage(message);
            return false;
        }
    }
    return tree.AssignStored(nodes.data(), uint32_t(nodeCount), strings, uint32_t(stringSize));
}

bool ReadNestedNode(ObjectMetadataCursor& cursor, LayoutTree& tree, int32_t node, int32_t level,
                    uint32_t version)
{
    // Each level is one recursive call, so the limit also bounds the stack. The root counts as
    // level 0.
    if (level > kLayoutTreeMaxDepth)
    {
        LogTreeMessage("A stored layout tree is nested more than 50 levels deep");
        return false;
    }
    String typeName;
    String fieldName;
    cursor.ReadString(typeName);
    cursor.ReadString(fieldName);
    const int32_t byteSize = cursor.Read<int32_t>();
    int32_t index = -1;
    // Format 2 has one more word before the index. Format 3 has neither index nor meta flags,
    // which stay -1 and 0.
    if (version == 2)
    {
        cursor.Skip(4);
        index = cursor.Read<int32_t>();
    }
    else if (version != 3)
        index = cursor.Read<int32_t>();
    const int32_t isArray = cursor.Read<int32_t>();
    const int32_t nodeVersion = cursor.Read<int32_t>();
    const uint32_t metaFlags = version != 3 ? cursor.Read<uint32_t>() : 0;
    const uint32_t childCount = cursor.Read<uint32_t>();
    // One test covers the fixed-size reads above. Without it, a cut-off node would get childCount
    // 0 and pass for a leaf.
    if (cursor.failed)
        return false;
    if (childCount > kLayoutTreeMaxChildren)
    {
        LogTreeMessage("A stored layout tree node has more than 5000 children");
        return false;
    }
    {
        // The reference is confined to this block; afterwards the node is named by its index while
        // AddChild grows the tree.
        LayoutTreeNode& n = tree.GetNode(node);
        n.byteSize = byteSize;
        n.index = index;
        n.isArray = uint8_t(isArray);
        n.version = int16_t(nodeVersion);
        n.metaFlags = metaFlags;
    }
    tree.SetTypeName(node, typeName.c_str());
    tree.SetFieldName(node, fieldName.c_str());
    tree.NormalizeTypeName(node);
    for (uint32_t i = 0; i < childCount; ++i)
    {
        const int32_t child = tree.AddChild(node);
        if (!ReadNestedNode(cursor, tree, child, level + 1, version))
            return false;
    }
    return true;
}

bool ReadLayoutTree(ObjectMetadataCursor& cursor, LayoutTree& tree, uint32_t version)
{
    if (version == 10 || version >= 12)
        return ReadFlatTree(cursor, tree);
    // The nested form fills node 0, which the tree must already have, and adds the other nodes
    // while descending.
    return ReadNestedNode(cursor, tree, 0, 0, version);
}

// Smallest stored type record of a version, for bounding the count.
uint32_t MinTypeRecordBytes(uint32_t version, bool trees)
{
    // Format 17 without trees takes 4 bytes for the class id, 1 for the flag, 2 for the script
    // index and 16 for the identifier, 23 in all. A flat tree adds 8 for its counts and 24 for one
    // node, giving 55. The script identifier isn't counted, because only some records have it.
    uint32_t bytes = 4;
    if (version >= 16)
        bytes += 1;
    if (version >= 17)
        bytes += 2;
    if (version >= 13)
        bytes += 16;
    if (!trees)
        return bytes;
    if (version == 10 || version >= 12)
        return bytes + 8 + 24;
    // A nested root: two empty names and its words (format 2 one more, format 3 two fewer).
    const uint32_t words = version == 2 ? 7 : version == 3 ? 4 : 6;
    // Format 2 gives 4 + 2 + 28 = 34 bytes.
    return bytes + 2 + 4 * words;
}

uint32_t MinObjectEntryBytes(uint32_t version)
{
    // The path id, then offset, size and type of 4 bytes each. Format 17 gives 20; format 15 gives
    // 8 + 12 + 2 + 2 + 1 = 25. Padding before a path id isn't counted, so this stays a lower
    // bound. It must follow the reads in ReadObjectEntries.
    uint32_t bytes = (version < 14 ? 4 : 8) + 12;
    if (version < 16)
        bytes += 2;
    if (version <= 10)
        bytes += 2;
    if (version >= 11 && version <= 16)
        bytes += 2;
    if (version >= 15 && version <= 16)
        bytes += 1;
    return bytes;
}

TypeInfo* TypeOfClassId(int32_t classId)
{
    // Negative ids mark types whose class isn't known from the type table, so they get no type
    // info.
    return classId < 0 ? nullptr : FindTypeById(classId);
}

TypeRecord MakeTypeRecord(int32_t classId)
{
    // The blank record has no tree, no script (-1) and an undecided comparison (-1), so ReadObject
    // may compare its layout on first use.
    TypeRecord record = {};
    record.classId = classId;
    record.typeInfo = TypeOfClassId(classId);
    record.useLayout = 1;
    record.scriptTypeIndex = -1;
    record.comparison = -1;
    return record;
}

// An external reference's identifier: four words in the file's byte order.
void ReadHashWords(ObjectMetadataCursor& cursor, Hash128& out)
{
    uint32_t words[4];
    for (uint32_t& word : words)
        word = cursor.Read<uint32_t>();
    // The words are stored in host order after the cursor's swap, so the result can be compared
    // with an identifier built from the same four numbers, as UpgradeClassIds does.
    std::memcpy(out.m_Bytes, words, 16);
}

} // namespace

bool ObjectFile::ReadMetadata(const uint8_t* data, uint32_t size, bool swap)
{
    ObjectMetadataCursor cursor{data, size, 0, swap, false};
    const uint32_t v = m_Version;
    if (v >= 7)
        cursor.ReadString(m_VersionText);
    if (v >= 8)
    {
        m_TargetPlatform = cursor.Read<int32_t>();
        if (cursor.failed)
            return false;
        if (!IsSupportedTargetPlatform(m_TargetPlatform))
        {
            char message[200];
            std::snprintf(message, sizeof(message),
                          "The file %s was built for an unsupported target platform %d", m_Path.c_str(),
                          m_TargetPlatform);
            LogMessage(message, 0, "", kLineUnsupportedPlatform, 1);
            return false;
        }
    }
    // Earlier formats don't store this flag, so the member keeps the value it had. It also enters
    // the lower bound for the type count.
    if (v >= 13)
        m_HasTypeTrees = cursor.Read<uint8_t>();

    const int32_t typeCount = cursor.Read<int32_t>();
    if (!cursor.AcceptCount(typeCount, MinTypeRecordBytes(v, m_HasTypeTrees != 0)))
        return false;
    if (!m_Types.ResizeUninitialized(uint32_t(typeCount)))
        return false;
    // Resizing leaves the records uninitialised. All of them get a null tree before the first is
    // read, because a failure part-way makes FreeTables delete the tree of each record.
    for (int32_t i = 0; i < typeCount; ++i)
        m_Types[uint32_t(i)] = MakeTypeRecord(-1);
    DynamicArray<uint64_t> rawIds(MemoryCategory::Temporary);
    for (int32_t i = 0; i < typeCount; ++i)
    {
        if (!ReadTypeRecord(cursor, i, rawIds))
            return false;
    }
    if (v >= 7 && v <= 13)
        cursor.Skip(4);
    if (!ReadObjectEntries(cursor, rawIds))
        return false;
    // Needs the number of objects, so it has to follow the entries.
    if (!CheckEngineVersion())
        return false;

    // For older formats this table isn't stored; ReadObjectEntries has built it from the objects'
    // own data by now.
    if (v >= 11)
    {
        const int32_t count = cursor.Read<int32_t>();
        // A file id with a path id of 8 or 4 bytes; padding isn't counted.
        if (!cursor.AcceptCount(count, v >= 14 ? 12 : 8) ||
            !m_ScriptTypes.ResizeUninitialized(uint32_t(count)))
            return false;
        for (int32_t i = 0; i < count; ++i)
        {
            ScriptTypeRef& ref = m_ScriptTypes[uint32_t(i)];
            ref.fileId = cursor.Read<int32_t>();
            ref.pathId = cursor.ReadPathId(v);
        }
    }
    const int32_t externalCount = cursor.Read<int32_t>();
    // An empty string, a 16-byte identifier with its 4-byte type, and an empty path: 22 bytes from
    // format 6, 21 in format 5 and 1 before that.
    if (!cursor.AcceptCount(externalCount, (v >= 6 ? 1 : 0) + (v >= 5 ? 20 : 0) + 1))
        return false;
    for (int32_t i = 0; i < externalCount && !cursor.failed; ++i)
    {
        ExternalReference* record = AppendExternal();
        if (!record)
            return false;
        if (v >= 6)
        {
            uint32_t ignored = 0;
            cursor.ReadString(ignored);
        }
        if (v >= 5)
        {
            ReadHashWords(cursor, record->identifier);
            record->type = cursor.Read<int32_t>();
        }
        cursor.ReadString(record->path);
    }
    if (v >= 5)
    {
        uint32_t ignored = 0;
        cursor.ReadString(ignored);
    }
    return !cursor.failed;
}

bool ObjectFile::ReadTypeRecord(ObjectMetadataCursor& cursor, int32_t index, DynamicArray<uint64_t>& rawIds)
{
    const uint32_t v = m_Version;
    TypeRecord& record = m_Types[uint32_t(index)];
    int32_t classId = cursor.Read<int32_t>();
    if (v < 16)
    {
        // The id goes in the high half as stored and the record's index in the low half: id -5 at
        // index 2 gives 0xFFFFFFFB00000002. This happens before negative ids are folded to -1,
        // because objects name their type by the stored number and folded ids could no longer be
        // told apart.
        rawIds.PushBack((uint64_t(uint32_t(classId)) << 32) | uint32_t(index));
        if (classId < 0)
            classId = -1;
    }
    record.classId = classId;
    record.typeInfo = TypeOfClassId(classId);
    if (v >= 16)
        record.typeFlag = cursor.Read<uint8_t>();
    if (v >= 17)
        record.scriptTypeIndex = cursor.Read<int16_t>();
    if (v >= 13)
    {
        // A type's identifiers are hashes: their 16 bytes in order, whatever the byte order.
        if (classId == kScriptComponentClassId || classId == -1)
            cursor.ReadBytes(record.scriptIdentifier.m_Bytes, 16);
        cursor.ReadBytes(record.typeIdentifier.m_Bytes, 16);
    }
    if (cursor.failed)
        return false;
    if (m_HasTypeTrees)
    {
        // Put in the record before it is filled, so that FreeTables deletes it if reading fails.
        record.tree = NewTagged<LayoutTree>(kLayoutTreeCategory, kLayoutTreeCategory);
        if (!record.tree || !ReadLayoutTree(cursor, *record.tree, v))
            return false;
    }
    return !cursor.failed;
}

bool ObjectFile::ReadObjectEntries(ObjectMetadataCursor& cursor, DynamicArray<uint64_t>& rawIds)
{
    const uint32_t v = m_Version;
    const int32_t count = cursor.Read<int32_t>();
    if (!cursor.AcceptCount(count, MinObjectEntryBytes(v)) || !m_Objects.Reserve(uint32_t(count)))
        return false;
    // Records are initialised from their first object before format 17.
    DynamicArray<uint8_t> initialised(MemoryCategory::Temporary);
    const auto isInitialised = [&](int32_t typeIndex)
    { return v >= 17 || (uint32_t(typeIndex) < initialised.size() && initialised[uint32_t(typeIndex)]); };
    const auto setInitialised = [&](int32_t typeIndex)
    {
        // Type records can be appended while objects are read, so the marks grow to the index
        // asked for instead of being sized once.
        if (initialised.size() <= uint32_t(typeIndex))
            initialised.ResizeInitialized(uint32_t(typeIndex) + 1);
        initialised[uint32_t(typeIndex)] = 1;
    };

    for (int32_t i = 0; i < count; ++i)
    {
        ObjectEntry entry = {};
        entry.pathId = cursor.ReadPathId(v);
        uint32_t storedOffset = cursor.Read<uint32_t>();
        entry.size = cursor.Read<uint32_t>();
        int32_t type = cursor.Read<int32_t>();
        int32_t entryClassId = -1;
        if (v < 16)
            entryClassId = int32_t(cursor.Read<uint16_t>());
        if (v <= 10)
            cursor.Skip(2);
        // As a signed 16-bit index this is -1, no script.
        uint16_t entryScript = 0xFFFF;
        if (v >= 11 && v <= 16)
            entryScript = cursor.Read<uint16_t>();
        uint8_t entryFlag = 0;
        if (v >= 15 && v <= 16)
            entryFlag = cursor.Read<uint8_t>();
        if (cursor.failed)
            return false;

        // From format 16 on, the stored value is the index of the type record itself.
        int32_t typeIndex = type;
        if (v < 16)
        {
            // Objects name their type by the raw id of old files.
            typeIndex = -1;
            for (uint32_t r = 0; r < rawIds.size(); ++r)
            {
                if (int32_t(rawIds[r] >> 32) == type)
                {
                    typeIndex = int32_t(rawIds[r] & 0xFFFFFFFFu);
                    break;
                }
            }
            // An id without a match falls back to record 0. The class check below then moves the
            // object to a record of its own class if record 0 has another one; with an empty type
            // table the next test fails.
            if (typeIndex < 0)
                typeIndex = 0;
            if (uint32_t(typeIndex) >= m_Types.size())
                return false;
            TypeRecord& record = m_Types[uint32_t(typeIndex)];
            // The type table gave no class here, so the first object supplies it. With useLayout
            // at 0, ReadObject never compares the record and follows its stored tree if there is
            // one.
            if (record.classId == -1)
            {
                record.classId = entryClassId;
                record.typeInfo = TypeOfClassId(entryClassId);
                record.useLayout = 0;
            }
            else if (record.classId != entryClassId)
            {
                // Objects of another class use the same stored type. The shared record is no
                // longer compared, and this object gets a new record of its own class made from
                // it.
                m_Types[uint32_t(typeIndex)].useLayout = 0;
                typeIndex = FindOrAddTypeRecord(entryClassId, entryFlag, int16_t(entryScript), typeIndex);
            }
        }
        else if (typeIndex < 0 || uint32_t(typeIndex) >= m_Types.size())
            return false;

        if (v < 17)
        {
            // Entries before format 11 don't name a script. It is read from the object's own bytes
            // instead, and finding the field there takes the stored layout.
            if (v < 11 && m_Types[uint32_t(typeIndex)].classId == kScriptComponentClassId)
            {
                const TypeRecord& record = m_Types[uint32_t(typeIndex)];
                char message[300];
                if (!record.tree)
                {
                    std::snprintf(message, sizeof(message),
                                  "An old script component in %s has no stored layout", m_Path.c_str());
                    LogMessage(message, 0, "", kLineScriptWithoutTree, 1);
                    return false;
                }
                // Keeps the offset as stored, because FindScriptRefInData adds the data offset
                // itself.
                ObjectEntry located = entry;
                located.offset = storedOffset;
                ScriptTypeRef ref = {};
                if (!FindScriptRefInData(record, located, ref))
                {
                    std::snprintf(message, sizeof(message),
                                  "The script reference of an old script component in %s was not found",
                                  m_Path.c_str());
                    LogMessage(message, 0, "", kLineScriptRefMissing, 1);
                    return false;
                }
                entryScript = uint16_t(FindOrAddScriptTypeRef(ref));
            }
            // The first object to use a record gives it its flag and script; later objects are
            // checked against these.
            if (!isInitialised(typeIndex))
            {
                m_Types[uint32_t(typeIndex)].typeFlag = entryFlag;
                m_Types[uint32_t(typeIndex)].scriptTypeIndex = int16_t(entryScript);
                setInitialised(typeIndex);
            }
            // Fetched again by index, since the record may have been replaced or just filled in
            // above.
            const TypeRecord& record = m_Types[uint32_t(typeIndex)];
            if (record.typeFlag != entryFlag)
            {
                char message[300];
                std::snprintf(message, sizeof(message), "An object's type flag differs from its type's in %s",
                              m_Path.c_str());
                LogMessage(message, 0, "", kLineTypeFlagMismatch, 1);
                return false;
            }
            // If the record took script 0 from its first object, an object with script 1 moves to
            // another record of the same class. The next object with script 1 finds that record
            // instead of adding one more.
            if (uint16_t(record.scriptTypeIndex) != entryScript)
                typeIndex = FindOrAddTypeRecord(record.classId, entryFlag, int16_t(entryScript), typeIndex);
        }

        // With a data offset of 4096, stored offset 100 and size 50 give the range 4196 to 4246,
        // which must end within m_DataLimit. The sum is 64-bit, and once checked the offset fits
        // in 32 bits again. It is still relative to m_StartOffset.
        const uint64_t absolute = uint64_t(storedOffset) + m_DataOffset;
        if (absolute + entry.size > m_DataLimit)
            return false;
        entry.offset = uint32_t(absolute);
        entry.typeIndex = typeIndex;
        m_Objects.PushBack(entry);
    }
    // Look-ups are binary searches by path id.
    std::stable_sort(m_Objects.begin(), m_Objects.end(),
                     [](const ObjectEntry& a, const ObjectEntry& b) { return a.pathId < b.pathId; });
    return true;
}

bool ObjectFile::CheckEngineVersion() const
{
    // Without stored trees, objects can only be read by the class's present layout, so the engine
    // must match. Files with trees, without objects or with the built-in flag are exempt.
    if (m_Objects.size() == 0 || m_HasTypeTrees || (m_TransferFlags & kObjectFileBuiltinFlag))
        return true;
    const char* text = m_VersionText.c_str();
    const char* lineFeed = std::strchr(text, '\n');
    // Text with a line feed is compared by the part after it against the revision text; text
    // without one is compared whole against the release text.
    const bool matches = lineFeed ? std::strcmp(lineFeed + 1, kBuildRevisionText) == 0
                                  : std::strcmp(text, kBuildReleaseText) == 0;
    if (matches)
        return true;
    char message[400];
    std::snprintf(message, sizeof(message), "The file %s was made by another engine version (%s)",
                  m_Path.c_str(), text);
    LogMessage(message, 0, "", kLineEngineVersionMismatch, 1);
    return false;
}

bool ObjectFile::FindScriptRefInData(const TypeRecord& record, const ObjectEntry& entry, ScriptTypeRef& out)
{
    LayoutTreeIterator root(record.tree, 0);
    uint32_t offset = 0;
    // Adds up the sizes of the root's direct fields until the wanted one is reached, so offset is
    // where the current field starts in the object's data.
    for (LayoutTreeIterator child = root.FirstChild(); child; child = child.NextSibling())
    {
        const LayoutTreeNode& node = child.GetNode();
        // A negative size means the field's length isn't fixed, so the offset of what follows
        // can't be worked out from the layout.
        if (node.byteSize < 0)
            return false;
        const char* name = child.Name();
        if (name && std::strcmp(name, kScriptReferenceFieldName) == 0)
        {
            // Two 4-byte words, the file id and the path id; the formats that come here store
            // 32-bit path ids.
            if (uint64_t(offset) + 8 > entry.size)
                return false;
            uint8_t bytes[8];
            const uint64_t at = uint64_t(m_StartOffset) + m_DataOffset + entry.offset + offset;
            if (at + 8 > m_Stream->GetSize() || !CopyFromBlocks(*m_Stream, bytes, uint32_t(at), 8))
                return false;
            int32_t fileId;
            int32_t pathId;
            std::memcpy(&fileId, bytes, 4);
            std::memcpy(&pathId, bytes + 4, 4);
            if (m_BigEndian)
            {
                fileId = Swapped(fileId);
                pathId = Swapped(pathId);
            }
            out.fileId = fileId;
            out.pathId = pathId;
            return true;
        }
        offset += uint32_t(node.byteSize);
        // A 1-byte field at offset 4 ends at 5, and with the flag the next field starts at 8.
        if (node.metaFlags & kMetaAlignAfter)
            offset = (offset + 3u) & ~3u;
    }
    return false;
}

int32_t ObjectFile::FindOrAddScriptTypeRef(const ScriptTypeRef& ref)
{
    for (uint32_t i = 0; i < m_ScriptTypes.size(); ++i)
    {
        if (m_ScriptTypes[i].fileId == ref.fileId && m_ScriptTypes[i].pathId == ref.pathId)
            return int32_t(i);
    }
    // Added at the end, so script indices already held by type records stay valid.
    m_ScriptTypes.PushBack(ref);
    return int32_t(m_ScriptTypes.size()) - 1;
}

int32_t ObjectFile::FindOrAddTypeRecord(int32_t classId, uint8_t typeFlag, int16_t scriptTypeIndex,
                                        int32_t source)
{
    // A source of another class skips the search and gets a new record, because one found by
    // class, flag and script alone need not carry the source's stored layout.
    if (source < 0 || m_Types[uint32_t(source)].classId == classId)
    {
        for (uint32_t i = 0; i < m_Types.size(); ++i)
        {
            const TypeRecord& r = m_Types[i];
            if (r.classId == classId && r.typeFlag == typeFlag && r.scriptTypeIndex == scriptTypeIndex)
                return int32_t(i);
        }
    }
    TypeRecord record = MakeTypeRecord(classId);
    record.typeFlag = typeFlag;
    record.scriptTypeIndex = scriptTypeIndex;
    if (source >= 0)
    {
        const TypeRecord& from = m_Types[uint32_t(source)];
        if (from.typeIdentifier != record.typeIdentifier)
        {
            if (from.tree)
            {
                // A copy, since each record deletes its own tree.
                record.tree = NewTagged<LayoutTree>(kLayoutTreeCategory, kLayoutTreeCategory);
                if (record.tree)
                    record.tree->CopyFrom(*from.tree);
            }
            record.typeIdentifier = from.typeIdentifier;
        }
    }
    // Done last: the push may move the records, and the source reference above points into this
    // table. Callers must fetch their own references again too.
    m_Types.PushBack(record);
    return int32_t(m_Types.size()) - 1;
}

void ObjectFile::UpgradeClassIds()
{
    static const Hash128 kExtraResourcesIdentifier = []
    {
        Hash128 hash = {};
        const uint32_t words[4] = {0, 0, 14, 0};
        std::memcpy(hash.m_Bytes, words, 16);
        return hash;
    }();
    for (uint32_t i = 0; i < m_Objects.size(); ++i)
    {
        ObjectEntry& entry = m_Objects[i];
        // A copy, not a reference, because FindOrAddTypeRecord below can grow the table.
        const TypeRecord record = m_Types[uint32_t(entry.typeIndex)];
        int32_t replacement = -1;
        switch (record.classId)
        {
        case 241:
            replacement = 240;
            break;
        case 243:
            replacement = 273;
            break;
        case 245:
            replacement = 272;
            break;
        case 1012:
            replacement = 1011;
            break;
        case kScriptComponentClassId:
            if (record.scriptTypeIndex >= 0 && uint32_t(record.scriptTypeIndex) < m_ScriptTypes.size())
            {
                const ScriptTypeRef& ref = m_ScriptTypes[uint32_t(record.scriptTypeIndex)];
                // File ids count from 1: id 1 is external record 0, and 0 doesn't name an external
                // file.
                if (ref.fileId >= 1 && uint32_t(ref.fileId) <= m_ExternalCount &&
                    ref.pathId == kBuiltinExtraScriptPathId)
                {
                    const ExternalReference& external = GetExternal(uint32_t(ref.fileId - 1));
                    // Either the identifier or the path is enough to recognise the external file.
                    if (external.identifier == kExtraResourcesIdentifier ||
                        external.path == kBuiltinExtraResourcesFileName)
                        replacement = 218;
                }
            }
            break;
        default:
            break;
        }
        // Only the entry is moved; the old record stays for others that use it. The replacement
        // has no script but keeps the flag, and the old record is passed on as the source for the
        // layout.
        if (replacement >= 0)
            entry.typeIndex = FindOrAddTypeRecord(replacement, record.typeFlag, -1, entry.typeIndex);
    }
}

const ObjectEntry* ObjectFile::FindEntry(int64_t pathId) const
{
    const ObjectEntry* first = m_Objects.begin();
    const ObjectEntry* last = m_Objects.end();
    const ObjectEntry* at =
        std::lower_bound(first, last, pathId, [](const ObjectEntry& e, int64_t id) { return e.pathId < id; });
    // lower_bound stops at the first id not below the wanted one, so equality must still be
    // tested: among 2, 5 and 9, asking for 6 stops at 9 and gives null.
    return at != last && at->pathId == pathId ? at : nullptr;
}

TypeInfo* ObjectFile::StoredClassOf(int64_t pathId) const
{
    const ObjectEntry* entry = FindEntry(pathId);
    // Null both for an unknown path id and for a stored class that has no type info.
    return entry ? m_Types[uint32_t(entry->typeIndex)].typeInfo : nullptr;
}

bool ObjectFile::GetObjectInfo(int64_t pathId, int32_t& classId, ScriptTypeRef& script,
                               MemoryCategory& category) const
{
    const ObjectEntry* entry = FindEntry(pathId);
    if (!entry)
        return false;
    const TypeRecord& record = m_Types[uint32_t(entry->typeIndex)];
    classId = record.classId;
    // A missing or out-of-range script index gives file id -1 and path id 0. For an unknown path
    // id the outputs aren't touched at all.
    if (record.scriptTypeIndex >= 0 && uint32_t(record.scriptTypeIndex) < m_ScriptTypes.size())
        script = m_ScriptTypes[uint32_t(record.scriptTypeIndex)];
    else
        script = ScriptTypeRef{-1, 0};
    category = MemoryCategory(m_ObjectCategory);
    return true;
}

void ObjectFile::ListObjects(DynamicArray<int64_t>& out) const
{
    for (uint32_t i = 0; i < m_Objects.size(); ++i)
    {
        const TypeInfo* type = m_Types[uint32_t(m_Objects[i].typeIndex)].typeInfo;
        // Lists only objects that can be created, leaving out unknown and abstract classes and
        // those without a factory. The ids are appended in ascending order, as m_Objects is
        // sorted.
        if (type && type->factory && !type->isAbstract)
            out.PushBack(m_Objects[i].pathId);
    }
}
