#pragma once

#include "core/containers/HashMap.h"
#include "core/containers/String.h"
#include "core/containers/StringArray.h"
#include "core/memory/DynamicArray.h"
#include "core/sync/CriticalSection.h"
#include "object/serialize/ObjectFile.h"
#include "object/serialize/ObjectRefConverter.h"
#include "object/types/ObjectStoreLink.h"
#include "object/types/SceneObject.h"

#include <atomic>
#include <cstdint>
#include <map>
#include <set>
#include <thread>
#include <utility>
#include <vector>

constexpr MemoryCategory kObjectStoreCategory = MemoryCategory(37);
constexpr MemoryCategory kObjectStoreTableCategory = MemoryCategory(68);
constexpr MemoryCategory kInstanceIdTableCategory = MemoryCategory(72);
constexpr uint32_t kObjectStoreBlockSize = 7168;
constexpr int32_t kWakeBucketCount = 14;

// Companion streams of a stored file: the first two are loaded whole when present.
inline constexpr const char* kCompanionSuffixes[3] = {"resS", "resource", "stream"};

// Source lines of the store's messages.
constexpr int kLineLoadInsideRead = 1204;
constexpr int kLineCannotCreate = 1240;
constexpr int kLineAlreadyOpen = 1310;
constexpr int kLineReloadUnknownId = 1420;
constexpr int kLineReloadNotStored = 1426;
constexpr int kLineSizeMismatch = 1512;

struct StoredIdentifier
{
    int32_t fileIndex;
    int64_t pathId;

    bool operator<(const StoredIdentifier& o) const
    {
        return fileIndex != o.fileIndex ? fileIndex < o.fileIndex : pathId < o.pathId;
    }
};

// Stable ids for (file index, path id) pairs: 2, 4, 6 ... shared by all files,
// or start + 2 x path id inside a reserved range.
class InstanceIdTable
{
public:
    InstanceId GetOrCreateId(int32_t fileIndex, int64_t pathId);
    // False and (-1, 0) for an unknown id.
    bool Lookup(InstanceId id, StoredIdentifier& out) const;
    // False, and nothing reserved, when the range would leave the positive ids.
    bool ReserveRange(int64_t highestPathId, int32_t fileIndex);
    void ClearRange();
    InstanceId GetRangeStart() const { return m_RangeStart; }
    void RemoveFile(int32_t fileIndex);
    void Remove(InstanceId id);
    // Ids of the file that name live objects.
    void CollectLiveIds(int32_t fileIndex, std::set<InstanceId>& out) const;

private:
    template <class K, class V>
    using Map =
        std::map<K, V, std::less<K>, StandardAllocator<std::pair<const K, V>, kInstanceIdTableCategory>>;
    Map<StoredIdentifier, InstanceId> m_KeyToId;
    Map<InstanceId, StoredIdentifier> m_IdToKey;
    InstanceId m_Counter = 0;
    InstanceId m_RangeStart = 0;
    InstanceId m_RangeEnd = 0;
    int32_t m_RangeFile = -1;
};

struct StoredFileEntry
{
    ObjectFile* file;
    int64_t highestPathId;
    // Objects destroyed at run time whose stored version must not load again.
    DynamicArray<int64_t>* removed;
    int32_t openResult;
};

struct LoadingEntry
{
    InstanceId id;
    LayoutTree* storedTree;
    SceneObject* object;
    uint8_t readWithLayout;
    uint8_t readDone;
    uint8_t readRequested;
};

// One batch of loaded objects in their wake order.
class WakeBuckets
{
public:
    struct Record
    {
        SceneObject* object;
        InstanceId id;
        const TypeInfo* type;
    };

    explicit WakeBuckets(MemoryCategory category = MemoryCategory::Temporary) { Init(category); }
    void Init(MemoryCategory category);
    void Reserve(uint32_t count);
    void Add(SceneObject* object);
    void Free();
    // Every object registered under its id, in bucket order, under one holding of the object lock.
    void RegisterIds();
    void WakeAll();
    void WakeWithMode(int32_t mode, bool afterCopy);
    const DynamicArray<Record>& GetBucket(int32_t index) const { return m_Buckets[index]; }

private:
    using Bucket = DynamicArray<Record>;
    static constexpr MemoryCategory kT = MemoryCategory::Temporary;
    Bucket m_Buckets[kWakeBucketCount] = {Bucket(kT), Bucket(kT), Bucket(kT), Bucket(kT), Bucket(kT),
                                          Bucket(kT), Bucket(kT), Bucket(kT), Bucket(kT), Bucket(kT),
                                          Bucket(kT), Bucket(kT), Bucket(kT), Bucket(kT)};
};

// 0..13 by the class order table, else by the fixed class rules.
int32_t WakeBucketOf(const TypeInfo* type);

struct LoadProgress
{
    using Callback = void (*)(SceneObject* object, void* userData);
    struct Listener
    {
        Callback callback;
        void* userData;
    };

    // The operation's own progress, read by other threads while the load runs.
    std::atomic<float>* output = nullptr;
    float scale = 1.0f;
    float total = 0.0f;
    float done = 0.0f;
    DynamicArray<Listener> listeners{MemoryCategory::Temporary};

    void Step();
    void Report(SceneObject* object) const;
};

// The registry of serialized files and of the objects stored in them.
class ObjectStore : public ObjectStoreLink, public ObjectRefConverter
{
public:
    ObjectStore();
    ~ObjectStore() override;

    virtual int32_t FileIndexOfExternal(const ExternalReference& reference, bool create);
    virtual int32_t FileIndexOfPath(const char* path, bool create);
    virtual String PathOfFileIndex(int32_t index);
    virtual ExternalReference ExternalOfFileIndex(int32_t index);

    InstanceId GetInstanceId(const char* path, int64_t pathId);
    bool IsFileOpen(const char* path);
    void GetLoadedIdsOfFile(const char* path, std::set<InstanceId>& out);
    bool ForgetFileIds(const char* path);
    void SetPathRemap(const char* from, const char* to);
    String ResolvePath(const char* path) const;
    // The caller holds the main lock.
    StoredFileEntry& GetFile(int32_t index);
    ObjectFile* GetFileByPath(const char* path);
    bool AddFileAt(const char* path, const char* filePath, uint32_t transferFlags, uint32_t offset,
                   uint32_t size);
    void CloseFile(const char* path, bool dropRemovedList);
    // Whether the store keeps the file's reader open past a load: kept or added files,
    // and files that remember objects destroyed at run time.
    bool IsFileKeptOpen(const char* path);
    bool IsPathAdded(const char* path);
    void UnloadUnusedFiles();
    String FileErrorText(const char* path);

    TypeInfo* StoredClassOfPath(const char* path, int64_t pathId);
    TypeInfo* StoredClassOfId(InstanceId id);
    void StoredClassesOfIds(const InstanceId* ids, int32_t count, DynamicArray<TypeInfo*>& classes);
    // Unknown ids give a null class and file index -1.
    void StoredClassesAndIdentifiersOfIds(const InstanceId* ids, int32_t count,
                                          DynamicArray<TypeInfo*>& classes,
                                          DynamicArray<StoredIdentifier>& identifiers);
    bool IsObjectStored(InstanceId id) override;
    void ListFileObjects(const char* path, DynamicArray<int64_t>& pathIds);
    void ListFileObjectsWithClasses(const char* path, DynamicArray<int64_t>& pathIds,
                                    DynamicArray<TypeInfo*>& classes);

    SceneObject* LoadObject(InstanceId id) override;
    SceneObject* GetOrLoadObject(InstanceId id);
    SceneObject* GetOrCreateShell(InstanceId id) override;
    void LoadObjects(const InstanceId* ids, int32_t count, LoadProgress* progress);
    // pathIds null: every loadable object of the file. 0 done, 1 the file did not open.
    int32_t LoadFileObjects(const char* path, const int64_t* pathIds, int32_t count, bool reserveIds,
                            LoadProgress* progress, DynamicArray<InstanceId>* outIds);
    int32_t LoadFile(const char* path);
    bool ReloadObject(SceneObject& object);
    // The object belongs to a loaded file that can still be read.
    bool CanReloadObject(InstanceId id);
    void ForgetObject(InstanceId id, int32_t mode) override;
    void FinishLoading();
    void AwakeLoadedObjects();
    void ReadPendingObjects();

    // For the scene loader: the loading objects' ids in wake order onto its
    // hand-over queue (PushId answers false while the queue is full: retried).
    template <class Queue> void QueueAwake(Queue& queue)
    {
        DynamicArray<InstanceId> ids(MemoryCategory::Temporary);
        CollectAwakeOrder(ids);
        for (InstanceId id : ids)
        {
            while (!queue.PushId(id))
                std::this_thread::yield();
        }
    }
    void CollectAwakeOrder(DynamicArray<InstanceId>& ids);
    void CollectLoaded(const InstanceId* ids, int32_t count, WakeBuckets& out);
    SceneObject* FindLoadingObject(InstanceId id);
    SceneObject* FindReadObject(InstanceId id) override;
    SceneObject* TakeLoadedObject(InstanceId id);
    static void WakeObject(SceneObject& object, int32_t mode);

    InstanceId LocalRefToInstanceId(int32_t fileIndex, int32_t fileId, int64_t pathId);
    void InstanceIdToLocalRef(InstanceId id, int32_t& fileId, int64_t& pathId);
    void ToStored(InstanceId id, int32_t& fileId, int64_t& pathId) override
    {
        InstanceIdToLocalRef(id, fileId, pathId);
    }
    InstanceId FromStored(int32_t fileId, int64_t pathId) override
    {
        return LocalRefToInstanceId(m_FileBeingRead, fileId, pathId);
    }

    void SetWriteTarget(int32_t fileIndex) { m_WriteTarget = fileIndex; }
    void SetCreateShells(bool on) { m_CreateShells = on ? 1 : 0; }
    InstanceIdTable& GetIdTable() { return *m_Ids; }
    CriticalSection& GetMainLock() { return m_MainLock; }
    uint32_t GetLoadingCount();

private:
    using RefMap = std::vector<std::pair<int32_t, int32_t>,
                               StandardAllocator<std::pair<int32_t, int32_t>, kObjectStoreCategory>>;
    using LoadingMap =
        HashMap<InstanceId, LoadingEntry, JenkinsHasher, std::equal_to<InstanceId>, MemoryCategory::Default>;

    static int32_t FindInRefMap(const RefMap& map, int32_t key);
    static void SetInRefMap(RefMap& map, int32_t key, int32_t value);
    void RegisterFileExternals(int32_t index);
    ObjectFile* GetFileIfObjectPresent(int32_t fileIndex, int64_t pathId);
    SceneObject* CreateObjectForLoad(ObjectFile& file, const StoredIdentifier& key, InstanceId id);
    SceneObject* BeginObjectLoad(ObjectFile& file, const StoredIdentifier& key, InstanceId id,
                                 bool requested);
    void ReadInto(ObjectFile& file, int32_t fileIndex, int64_t pathId, InstanceId id, bool makePersistent);
    void MarkObjectRead(InstanceId id, LayoutTree* tree, uint8_t readWithLayout);
    void DropIdsAlreadyPresent(DynamicArray<InstanceId>& ids);
    void ReleaseFile(StoredFileEntry& entry, int32_t index, bool dropRemovedList);
    bool IsRemoved(const StoredFileEntry& entry, int64_t pathId) const;
    static bool IsKeptOpen(const StoredFileEntry& entry);

    DynamicArray<StoredFileEntry> m_Files{kObjectStoreTableCategory};
    std::vector<RefMap, StandardAllocator<RefMap, kObjectStoreCategory>> m_FileToLocal;
    std::vector<RefMap, StandardAllocator<RefMap, kObjectStoreCategory>> m_LocalToFile;
    InstanceIdTable* m_Ids;
    std::vector<std::pair<String, String>, StandardAllocator<std::pair<String, String>, kObjectStoreCategory>>
        m_Remaps;
    int32_t m_OpenOption = 2;
    int32_t m_FileBeingRead = -1;
    int32_t m_WriteTarget = -1;
    [[maybe_unused]] int32_t m_Unused = 0;
    std::set<String, std::less<String>, StandardAllocator<String, kObjectStoreCategory>> m_AddedPaths;
    CriticalSection m_MainLock;
    CriticalSection m_LoadingLock;
    CriticalSection m_AddedLock;
    uint8_t m_CreateShells = 0;
    LoadingMap m_Loading{-1, -2};
    std::map<String, int32_t, std::less<String>,
             StandardAllocator<std::pair<const String, int32_t>, kObjectStoreCategory>>
        m_PathMap;
    std::vector<String, StandardAllocator<String, kObjectStoreCategory>> m_Paths;
};

ObjectStore* GetObjectStore();
void CreateObjectStore();
void DestroyObjectStore();

// The serialized location of an object as (file id, path id): the store's file
// index and the object's path id in that file. Both 0 for id 0, without a store,
// or for an object the store did not read from a file.
void InstanceIdToObjectRef(InstanceId id, int32_t& fileId, int64_t& pathId);
// The object at a serialized location; 0 for path id 0, without a store, or
// for a file the store does not know.
InstanceId ObjectRefToInstanceId(int32_t fileId, int64_t pathId);
// Run by DestroyObjectStore after the store is gone: the worker service that loads
// through the store shuts down with it. Null for none.
void SetObjectStoreShutdownHook(void (*hook)());

// The store's per-thread slot: saved, cleared while objects wake and restored.
void* GetObjectStoreThreadValue();
void SetObjectStoreThreadValue(void* value);

// Reading and copying object data.
// The current layout; a script component's also gives the fields of its
// managed instance their offsets there (second range).
void BuildObjectLayoutTree(SceneObject& object, LayoutTree& tree, uint32_t transferFlags);
void CompareWithCurrentLayout(TypeRecord& record, const LayoutTree& current);
bool WriteObjectToMemory(DynamicArray<uint8_t>& bytes, SceneObject& object, uint32_t transferFlags);
bool ReadObjectFromMemory(SceneObject& object, const DynamicArray<uint8_t>& bytes, uint32_t transferFlags);
bool CopySerializedData(SceneObject& source, SceneObject& destination);
void CollectDependencies(SceneObject& root, std::set<InstanceId>& ids);

// Messages of the copy.
constexpr int kLineCopyOtherClass = 1601;
constexpr int kLineCopyOtherLayout = 1607;
constexpr int kLineMemoryWrite = 1620;
constexpr int kLineMemoryRead = 1630;

// The converter the object reads of stored files use (the store installs itself).
void SetStoredReferenceConverter(ObjectRefConverter* converter);
ObjectRefConverter* GetStoredReferenceConverter();
