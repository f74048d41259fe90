#pragma once

#include "core/containers/String.h"
#include "core/memory/Allocation.h"
#include "core/memory/DynamicArray.h"
#include "math/Hash128.h"
#include "object/serialize/BuiltinFileNames.h"
#include "object/serialize/LayoutTree.h"

#include <atomic>
#include <cstdint>

class BlockSource;
class FileImage;
class SceneObject;
struct TypeInfo;
struct ObjectMetadataCursor;

// Newest format this reader understands; 1 was never readable.
constexpr uint32_t kObjectFileNewestFormat = 17;
constexpr uint32_t kObjectFileHeaderSize = 20;
// Open results.
constexpr int32_t kObjectFileOpened = 0;
constexpr int32_t kObjectFileNewerFormat = 1;
constexpr int32_t kObjectFileDamaged = -1;

// Memory categories of a stored file's parts.
constexpr MemoryCategory kObjectFileCategory = MemoryCategory(37);
constexpr MemoryCategory kObjectFileTableCategory = MemoryCategory(68);
constexpr MemoryCategory kObjectFileStreamCategory = MemoryCategory(54);
constexpr MemoryCategory kLoadedObjectCategory = MemoryCategory(50);

// Transfer flags a file carries beyond the caller's.
constexpr uint32_t kObjectFileBaseFlags = 0x100;
constexpr uint32_t kObjectFileBigEndianFlag = 0x200;
// The built-in resource files: no engine version check, objects come out hidden.
constexpr uint32_t kObjectFileBuiltinFlag = 0x1000000;

constexpr int32_t kScriptComponentClassId = 114;
// Path id of the stored script that old files reference from the extra resources.
constexpr int64_t kBuiltinExtraScriptPathId = 12000;

// What this build writes into files without type trees and accepts back.
inline constexpr const char* kBuildReleaseText = "1.0.0g1";
inline constexpr const char* kBuildRevisionText = "6b2a4f0c19e3";
// The name of the script reference in the data of old script components.
inline constexpr const char* kScriptReferenceFieldName = "m_Script";

// Limits on nested stored trees.
constexpr int32_t kLayoutTreeMaxDepth = 50;
constexpr uint32_t kLayoutTreeMaxChildren = 5000;

bool IsSupportedTargetPlatform(int32_t platform);

// A stored object reference's script counterpart: the file that holds the script and its path id.
struct ScriptTypeRef
{
    int32_t fileId;
    int64_t pathId;
};

struct ExternalReference
{
    String path;
    int32_t type = 0;
    Hash128 identifier = {};
};

// One stored class of a file.
struct TypeRecord
{
    int32_t classId;
    TypeInfo* typeInfo;
    Hash128 scriptIdentifier;
    Hash128 typeIdentifier;
    uint8_t typeFlag;
    // Cleared for records whose class came from the object entries of old files.
    uint8_t useLayout;
    int16_t scriptTypeIndex;
    LayoutTree* tree;
    // -1 not compared yet, 0 the stored layout equals the current one, 1 differs.
    int32_t comparison;
};

struct ObjectEntry
{
    int64_t pathId;
    // From the start of the serialized file (stored offset + data offset).
    uint32_t offset;
    uint32_t size;
    int32_t typeIndex;
};

// One serialized object file, opened and parsed; reference counted.
class ObjectFile
{
public:
    ObjectFile();
    ~ObjectFile();
    ObjectFile(const ObjectFile&) = delete;
    ObjectFile& operator=(const ObjectFile&) = delete;

    // size -1: the whole stream from start. Returns 0, 1 (newer format) or -1.
    int32_t Open(const char* path, FileImage* const companions[3], uint32_t blockSize, int32_t openOption,
                 uint32_t transferFlags, uint32_t startOffset, uint32_t size);
    // Over a block source the caller owns (tests, memory streams).
    int32_t OpenSource(BlockSource* source, bool ownsSource, uint32_t transferFlags, uint32_t startOffset,
                       uint32_t size);

    bool HasObject(int64_t pathId) const { return FindEntry(pathId) != nullptr; }
    const ObjectEntry* FindEntry(int64_t pathId) const;
    TypeInfo* StoredClassOf(int64_t pathId) const;
    bool GetObjectInfo(int64_t pathId, int32_t& classId, ScriptTypeRef& script,
                       MemoryCategory& category) const;
    // Stored objects whose class is registered and can be made, in table order.
    void ListObjects(DynamicArray<int64_t>& out) const;
    int64_t HighestPathId() const { return m_Objects.size() ? m_Objects[m_Objects.size() - 1].pathId : 0; }
    void AddExternal(const ExternalReference& reference);

    // Fills an object from its stored data with the pass that fits the file.
    void ReadObject(int64_t pathId, int32_t mode, bool makePersistent, LayoutTree** storedTree,
                    uint8_t* readWithLayout, SceneObject& object);

    void Retain() { m_RefCount.fetch_add(1); }
    void Release();

    const DynamicArray<TypeRecord>& GetTypes() const { return m_Types; }
    DynamicArray<TypeRecord>& GetTypes() { return m_Types; }
    const DynamicArray<ObjectEntry>& GetObjects() const { return m_Objects; }
    const DynamicArray<ScriptTypeRef>& GetScriptTypes() const { return m_ScriptTypes; }
    uint32_t GetExternalCount() const { return m_ExternalCount; }
    const ExternalReference& GetExternal(uint32_t index) const;
    uint32_t GetVersion() const { return m_Version; }
    bool IsBigEndian() const { return m_BigEndian != 0; }
    bool HasTypeTrees() const { return m_HasTypeTrees != 0; }
    int32_t GetTargetPlatform() const { return m_TargetPlatform; }
    uint32_t GetTransferFlags() const { return m_TransferFlags; }
    uint32_t GetStartOffset() const { return m_StartOffset; }
    const String& GetVersionText() const { return m_VersionText; }
    BlockSource* GetStream() const { return m_Stream; }
    bool IsKeptOpen() const { return m_KeepOpen != 0; }
    void SetKeepOpen(bool on) { m_KeepOpen = on ? 1 : 0; }
    bool IsExplicitlyAdded() const { return m_ExplicitlyAdded != 0; }
    void SetExplicitlyAdded(bool on) { m_ExplicitlyAdded = on ? 1 : 0; }
    const char* GetPath() const { return m_Path.c_str(); }

    int32_t FindOrAddTypeRecord(int32_t classId, uint8_t typeFlag, int16_t scriptTypeIndex, int32_t source);

private:
    int32_t ReadHeader();
    bool ReadMetadata(const uint8_t* data, uint32_t size, bool swap);
    bool ReadTypeRecord(ObjectMetadataCursor& cursor, int32_t index, DynamicArray<uint64_t>& rawIds);
    bool ReadObjectEntries(ObjectMetadataCursor& cursor, DynamicArray<uint64_t>& rawIds);
    bool CheckEngineVersion() const;
    bool FindScriptRefInData(const TypeRecord& record, const ObjectEntry& entry, ScriptTypeRef& out);
    int32_t FindOrAddScriptTypeRef(const ScriptTypeRef& ref);
    void UpgradeClassIds();
    ExternalReference* AppendExternal();
    void FreeTables();

    DynamicArray<TypeRecord> m_Types{kObjectFileTableCategory};
    uint32_t m_StartOffset = 0;
    uint32_t m_Length = 0;
    DynamicArray<ObjectEntry> m_Objects{kObjectFileTableCategory};
    uint8_t m_BigEndian = 0;
    uint8_t m_KeepOpen = 0;
    uint8_t m_ExplicitlyAdded = 0;
    uint32_t m_TransferFlags = 0;
    uint8_t m_HasTypeTrees = 1;
    int32_t m_TargetPlatform = -2;
    int32_t m_Reserved = 0;
    int32_t m_ObjectCategory = int32_t(kLoadedObjectCategory);
    DynamicArray<ScriptTypeRef> m_ScriptTypes{kObjectFileTableCategory};
    // Chunks of 1024 records that never move.
    DynamicArray<ExternalReference*> m_ExternalChunks{kObjectFileTableCategory};
    uint32_t m_ExternalCount = 0;
    BlockSource* m_Stream = nullptr;
    bool m_OwnsStream = false;
    FileImage* m_Companions[3] = {nullptr, nullptr, nullptr};
    std::atomic<int32_t> m_RefCount{1};

    // Header values of the open file.
    uint32_t m_Version = 0;
    uint32_t m_DataOffset = 0;
    uint32_t m_DataLimit = 0;
    String m_VersionText;
    String m_Path;
};

// Allocated in the file category; released with ObjectFile::Release.
ObjectFile* CreateObjectFile();

constexpr uint32_t kExternalChunkSize = 1024;

// Fixed source lines of the file's messages.
constexpr int kLineUnsupportedPlatform = 620;
constexpr int kLineScriptWithoutTree = 744;
constexpr int kLineScriptRefMissing = 760;
constexpr int kLineTypeFlagMismatch = 790;
constexpr int kLineEngineVersionMismatch = 845;
constexpr int kLineTreeTooDeep = 1020;
