/*
 * Loads stored objects from files on demand and keeps the two-way map between (file index, path
 * id) keys and run-time instance ids. A load creates an empty object in the loading map, reads its
 * fields, reads the shells its references brought in, then registers the batch and wakes it bucket
 * by bucket. References met during a read add shells to the map, so reading is a loop and not a
 * recursion. m_MainLock covers work on files and ids, m_LoadingLock the loading map; where both
 * are held the main lock comes first, and nested calls take either one again on the same thread.
 */
#include "object/serialize/ObjectStore.h"

#include <atomic>

#include "core/log/LogMessage.h"
#include "core/memory/NewTagged.h"
#include "core/text/PathUtilities.h"
#include "core/text/TextUtilities.h"
#include "files/BufferedFileSource.h"
#include "files/FileSystem.h"
#include "object/managed/ClassOrderTable.h"
#include "object/serialize/FieldConverters.h"
#include "object/types/TypeRegistry.h"

#include <algorithm>
#include <cstdio>
#include <new>

namespace
{

ObjectStore* g_ObjectStore = nullptr;
// One value per thread. Code that runs inside a wake handler finds null here, whatever the thread
// had set before.
thread_local void* t_StoreSlot = nullptr;

// Saves the calling thread's slot value and clears it while objects wake.
class ClearedThreadSlot
{
public:
    ClearedThreadSlot() : m_Saved(t_StoreSlot) { t_StoreSlot = nullptr; }
    ~ClearedThreadSlot() { t_StoreSlot = m_Saved; }

private:
    void* m_Saved;
};

// Tests descent by range: the type matches when its classIndex lies in the registry's range for
// classId. Without a registry the answer is false, which leaves WakeBucketOf with its exact id
// tests and the default bucket.
bool IsClassOrDerived(const TypeInfo* type, int32_t classId)
{
    const TypeRegistry* registry = GetTypeRegistry();
    return registry && registry->GetClassRange(classId).Contains(type->classIndex);
}

} // namespace

void* GetObjectStoreThreadValue()
{
    return t_StoreSlot;
}

void SetObjectStoreThreadValue(void* value)
{
    t_StoreSlot = value;
}

// ---- ids ------------------------------------------------------------------------------------------

InstanceId InstanceIdTable::GetOrCreateId(int32_t fileIndex, int64_t pathId)
{
    // Lookup reports file index -1 for an id it does not know; here that index leads back to 0,
    // the null id.
    if (fileIndex == -1)
        return 0;
    // A path id outside the reserved range (a stored reference past the
    // file's highest listed object, or a negative one) would land on another
    // object's id or overflow: it gets an ordinary id above the range.
    if (m_RangeFile != -1 && fileIndex == m_RangeFile && pathId >= 0 &&
        pathId <= (int64_t(m_RangeEnd) - int64_t(m_RangeStart)) / 2)
        return InstanceId(m_RangeStart + 2 * pathId);
    const StoredIdentifier key{fileIndex, pathId};
    // The lower bound serves as the look-up and, for a new key, as the insertion hint. The range
    // test above comes first, so while a range is active a key inside it takes its range id even
    // if it already has an entry in this map.
    auto at = m_KeyToId.lower_bound(key);
    if (at != m_KeyToId.end() && !(key < at->first))
        return at->second;
    // New ids are the largest so far: they go at the end of the id-to-key map.
    m_Counter += 2;
    m_KeyToId.emplace_hint(at, key, m_Counter);
    m_IdToKey.emplace_hint(m_IdToKey.end(), m_Counter, key);
    return m_Counter;
}

// Sets out in every case; an unknown id gives {-1, 0}, which GetOrLoadObject relies on. A range id
// has no map entry and is turned back by arithmetic: with m_RangeStart 102, id 112 gives path id
// (112 - 102) / 2 = 5.
bool InstanceIdTable::Lookup(InstanceId id, StoredIdentifier& out) const
{
    if (m_RangeFile != -1 && id >= m_RangeStart && id <= m_RangeEnd)
    {
        out = StoredIdentifier{m_RangeFile, int64_t(id - m_RangeStart) / 2};
        return true;
    }
    auto found = m_IdToKey.find(id);
    if (found == m_IdToKey.end())
    {
        out = StoredIdentifier{-1, 0};
        return false;
    }
    out = found->second;
    return true;
}

// Sets ids aside for path ids 0 to highestPathId without making map entries. With m_Counter 100
// and highestPathId 9 the range is 102 to 120, and the next ordinary id is 122. Ids advance by
// two, hence the halved limit, which is worked out in 64 bits so that the test cannot overflow.
// When it returns false nothing has changed. There is one range at a time: a second call replaces
// the first.
bool InstanceIdTable::ReserveRange(int64_t highestPathId, int32_t fileIndex)
{
    // The whole range must stay within the positive 32-bit ids.
    const int64_t start = int64_t(m_Counter) + 2;
    if (highestPathId < 0 || highestPathId > (INT32_MAX - start) / 2)
        return false;
    m_RangeStart = InstanceId(start);
    m_RangeEnd = InstanceId(start + 2 * highestPathId);
    m_RangeFile = fileIndex;
    m_Counter = m_RangeEnd;
    return true;
}

// Range ids were not entered in the maps, so Lookup stops resolving them from here on. m_Counter
// stays beyond the old range, so its ids are not handed out a second time.
void InstanceIdTable::ClearRange()
{
    m_RangeStart = 0;
    m_RangeEnd = 0;
    m_RangeFile = -1;
}

void InstanceIdTable::RemoveFile(int32_t fileIndex)
{
    // The bounds rely on keys sorting by file index first and path id second: one file's entries
    // form a single run that ends where the next file index would begin.
    auto first = m_KeyToId.lower_bound(StoredIdentifier{fileIndex, INT64_MIN});
    auto last = m_KeyToId.lower_bound(StoredIdentifier{fileIndex + 1, INT64_MIN});
    for (auto it = first; it != last; ++it)
        m_IdToKey.erase(it->second);
    m_KeyToId.erase(first, last);
}

void InstanceIdTable::Remove(InstanceId id)
{
    auto found = m_IdToKey.find(id);
    if (found == m_IdToKey.end())
        return;
    // The key is read out of the id-to-key node, so that node has to be erased second.
    m_KeyToId.erase(found->second);
    m_IdToKey.erase(found);
}

void InstanceIdTable::CollectLiveIds(int32_t fileIndex, std::set<InstanceId>& out) const
{
    auto first = m_KeyToId.lower_bound(StoredIdentifier{fileIndex, INT64_MIN});
    auto last = m_KeyToId.lower_bound(StoredIdentifier{fileIndex + 1, INT64_MIN});
    for (auto it = first; it != last; ++it)
    {
        // Ids are also handed out for references to objects that are not loaded, so an entry alone
        // does not mean there is an object.
        if (FindLiveObject(it->second))
            out.insert(it->second);
    }
}

// ---- wake order ----------------------------------------------------------------------------------

int32_t WakeBucketOf(const TypeInfo* type)
{
    // The result is also the wake order, since the wake methods run the buckets from 0 upwards. A
    // missing type gets 7, the same bucket as a type that no test matches.
    if (!type)
        return 7;
    // The table has precedence over the fixed tests. A value below 0 or from kNoWakeBucket up
    // counts as no answer, and the tests below decide.
    if (const ClassOrderTable* table = GetClassOrderTable())
    {
        const int32_t bucket = table->WakeBucket(type->classIndex);
        if (bucket >= 0 && bucket < kNoWakeBucket)
            return bucket;
    }
    // The first matching test wins, so the order of the tests is part of the result: a type that
    // passes several takes the bucket of the earliest. Moving a test for a whole class family up
    // can take types away from the exact ids after it.
    const int32_t id = type->persistentClassId;
    if (IsClassOrDerived(type, 4))
        return 2;
    if (id == kScriptComponentClassId)
        return 13;
    if (id == 1)
        return 1;
    if (id == 156)
        return 6;
    if (id == 95)
        return 12;
    if (id == 54 || id == 50)
        return 9;
    if (IsClassOrDerived(type, 53))
        return 10;
    if (id == 223)
        return 8;
    if (IsClassOrDerived(type, 2))
        return 11;
    if (IsClassOrDerived(type, 9))
        return 0;
    if (id == 21)
        return 5;
    if (id == 48)
        return 4;
    if (IsClassOrDerived(type, 27))
        return 3;
    return 7;
}

void WakeBuckets::Init(MemoryCategory category)
{
    for (DynamicArray<Record>& bucket : m_Buckets)
    {
        bucket.Free();
        bucket.SetLabel(category);
    }
}

void WakeBuckets::Reserve(uint32_t count)
{
    for (int32_t i = 1; i < kWakeBucketCount; ++i)
        m_Buckets[i].Reserve(count);
}

void WakeBuckets::Add(SceneObject* object)
{
    const TypeInfo* type = object->GetTypeInfo();
    // Id and type are stored beside the pointer because WakeAll finds its objects by id and
    // WakeWithMode sorts by both.
    m_Buckets[WakeBucketOf(type)].PushBack(Record{object, object->GetInstanceId(), type});
}

void WakeBuckets::Free()
{
    for (DynamicArray<Record>& bucket : m_Buckets)
        bucket.Free();
}

// Takes the registry lock once for the whole batch. AwakeLoadedObjects calls this with
// m_LoadingLock held, so the order is loading lock, then registry lock; code that holds the
// registry lock must not go on to take the loading lock.
void WakeBuckets::RegisterIds()
{
    LockObjectRegistry();
    for (DynamicArray<Record>& bucket : m_Buckets)
    {
        for (Record& record : bucket)
            RegisterObjectWithId(record.object);
    }
    UnlockObjectRegistry();
}

// Wakes by ascending bucket and, inside a bucket, ascending id, so the order does not depend on
// how the loading map iterates. Objects are looked up by id and not through the stored pointer,
// because an earlier wake handler may have destroyed one. A missing object is loaded again, and
// skipped if that fails.
void WakeBuckets::WakeAll()
{
    ClearedThreadSlot slot;
    for (int32_t b = 0; b < kWakeBucketCount; ++b)
    {
        DynamicArray<Record>& bucket = m_Buckets[b];
        std::sort(bucket.begin(), bucket.end(), [](const Record& x, const Record& y) { return x.id < y.id; });
        // The other activation mode applies to bucket 1 alone and is put back before bucket 2
        // starts. An early exit from this loop would have to restore it too.
        const int32_t previousMode = b == 1 ? ExchangeActivationMode(4) : 0;
        for (const Record& record : bucket)
        {
            if (record.id == 0)
                continue;
            SceneObject* object = FindLiveObject(record.id);
            if (!object)
                object = LoadStoredObject(record.id);
            if (object)
                object->WakeAfterLoad(3);
        }
        if (b == 1)
            ExchangeActivationMode(previousMode);
    }
}

// Unlike WakeAll this uses the stored pointers directly, so the objects must stay alive for the
// whole call, including through each other's handlers.
void WakeBuckets::WakeWithMode(int32_t mode, bool afterCopy)
{
    ClearedThreadSlot slot;
    // Buckets 1 and 2 get AfterDataCopy before anything wakes, so even the handlers of bucket 0
    // find them finished. The other buckets get it just before their own wake.
    if (afterCopy)
    {
        for (int32_t b : {1, 2})
        {
            for (const Record& record : m_Buckets[b])
                record.object->AfterDataCopy();
        }
    }
    const ClassOrderTable* table = GetClassOrderTable();
    for (int32_t b = 0; b < kWakeBucketCount; ++b)
    {
        DynamicArray<Record>& bucket = m_Buckets[b];
        if (b == 13)
        {
            const auto order = [table](const Record& r)
            { return table ? table->ExecutionOrder(r.id, r.type ? r.type->classIndex : -1) : 0; };
            // Lower execution order wakes first, and equal orders wake the higher id first: orders
            // 5, -10, 5 for ids 10, 12, 14 give 12, 14, 10. Without a table each order is 0 and
            // descending id decides. The other buckets keep the order in which objects were added.
            std::stable_sort(bucket.begin(), bucket.end(),
                             [&](const Record& x, const Record& y)
                             {
                                 const int32_t a = order(x);
                                 const int32_t c = order(y);
                                 return a != c ? a < c : x.id > y.id;
                             });
        }
        if (afterCopy && b != 1 && b != 2)
        {
            for (const Record& record : bucket)
                record.object->AfterDataCopy();
        }
        for (const Record& record : bucket)
            record.object->WakeAfterLoad(mode);
    }
}

void LoadProgress::Step()
{
    // The cap keeps the stored value from passing scale when there are more steps than total. With
    // total 4 and scale 0.9 the third step stores 0.9 * 3 / 4 = 0.675. A total of 0 stores scale
    // itself instead of dividing by zero.
    done = std::min(done + 1.0f, total);
    if (output)
        output->store(total > 0.0f ? scale * done / total : scale, std::memory_order_release);
}

void LoadProgress::Report(SceneObject* object) const
{
    for (const Listener& listener : listeners)
        listener.callback(object, listener.userData);
}

// ---- the store ------------------------------------------------------------------------------------

ObjectStore* GetObjectStore()
{
    return g_ObjectStore;
}

// The file id given out is the store's own file index, not a number from one file's external list
// as in InstanceIdToLocalRef. It therefore has meaning only together with this store's path table.
// A null or unknown id, or having no store, gives (0, 0).
void InstanceIdToObjectRef(InstanceId id, int32_t& fileId, int64_t& pathId)
{
    fileId = 0;
    pathId = 0;
    ObjectStore* store = GetObjectStore();
    if (id == 0 || !store)
        return;
    StoredIdentifier key;
    {
        ScopedLock lock(store->GetMainLock());
        if (!store->GetIdTable().Lookup(id, key))
            return;
    }
    fileId = key.fileIndex;
    pathId = key.pathId;
}

InstanceId ObjectRefToInstanceId(int32_t fileId, int64_t pathId)
{
    ObjectStore* store = GetObjectStore();
    // Path id 0 is the null reference. An index the store has no path for gives an empty path, so
    // a reference into an unknown file becomes 0 and makes no table entry.
    if (pathId == 0 || !store || store->PathOfFileIndex(fileId).empty())
        return 0;
    ScopedLock lock(store->GetMainLock());
    return store->GetIdTable().GetOrCreateId(fileId, pathId);
}

void CreateObjectStore()
{
    // The constructor puts the new store into g_ObjectStore, which is why the result is not
    // assigned here. With a store in place the call does nothing.
    if (!g_ObjectStore)
        NewTagged<ObjectStore>(MemoryCategory::ThreadAllocator);
}

namespace
{
// Held outside the store, so that the hook can be set before a store exists and can still run
// after it has gone.
std::atomic<void (*)()> g_ObjectStoreShutdownHook{nullptr};
}

void SetObjectStoreShutdownHook(void (*hook)())
{
    g_ObjectStoreShutdownHook.store(hook, std::memory_order_release);
}

void DestroyObjectStore()
{
    DeleteTagged(g_ObjectStore, MemoryCategory::ThreadAllocator);
    g_ObjectStore = nullptr;
    // Runs last, when GetObjectStore already returns null, so the hook cannot reach the store.
    if (void (*hook)() = g_ObjectStoreShutdownHook.load(std::memory_order_acquire))
        hook();
}

ObjectStore::ObjectStore() : m_Ids(NewTagged<InstanceIdTable>(kObjectStoreCategory))
{
    g_ObjectStore = this;
    SetObjectStoreLink(this);
    SetStoredReferenceConverter(this);
    // Stored fields of another type convert while a store can read them.
    RegisterBuiltinFieldConverters();
}

// Files are released first, then the objects still in the loading map, which are unregistered and
// freed without being woken, and the id table after both. The global links are cleared only where
// they still point to this store, so one that has since been given to another object is left
// alone.
ObjectStore::~ObjectStore()
{
    for (uint32_t i = 0; i < m_Files.size(); ++i)
        ReleaseFile(m_Files[i], int32_t(i), true);
    {
        ScopedLock lock(m_LoadingLock);
        for (auto& item : m_Loading)
        {
            UnregisterObject(item.second.object);
            ReleaseObjectMemory(item.second.object);
        }
        m_Loading.clear();
    }
    DeleteTagged(m_Ids, kObjectStoreCategory);
    if (GetObjectStoreLink() == this)
        SetObjectStoreLink(nullptr);
    if (GetStoredReferenceConverter() == this)
        SetStoredReferenceConverter(nullptr);
    if (g_ObjectStore == this)
        g_ObjectStore = nullptr;
    UnregisterBuiltinFieldConverters();
}

// A RefMap is a vector sorted by key, searched by bisection. -1 can stand for "absent" because the
// stored values, file indices and local file numbers, start at 0.
int32_t ObjectStore::FindInRefMap(const RefMap& map, int32_t key)
{
    auto at = std::lower_bound(map.begin(), map.end(), key,
                               [](const std::pair<int32_t, int32_t>& p, int32_t k) { return p.first < k; });
    return at != map.end() && at->first == key ? at->second : -1;
}

void ObjectStore::SetInRefMap(RefMap& map, int32_t key, int32_t value)
{
    // Inserting at the lower bound keeps the sort order that FindInRefMap needs. A key that is
    // present gets its value replaced, so keys stay unique.
    auto at = std::lower_bound(map.begin(), map.end(), key,
                               [](const std::pair<int32_t, int32_t>& p, int32_t k) { return p.first < k; });
    if (at != map.end() && at->first == key)
        at->second = value;
    else
        map.insert(at, std::make_pair(key, value));
}

int32_t ObjectStore::FileIndexOfExternal(const ExternalReference& reference, bool create)
{
    return FileIndexOfPath(reference.path.c_str(), create);
}

// The index is a position shared by m_Paths, m_Files, m_FileToLocal and m_LocalToFile, so the four
// must grow together, as they do here. Closing a file does not free its index, which keeps ids
// into it valid. Growth can move the tables' storage: a reference into one of them must not be
// used after a call with create set.
int32_t ObjectStore::FileIndexOfPath(const char* path, bool create)
{
    ScopedLock lock(m_MainLock);
    const String key(path);
    auto found = m_PathMap.find(key);
    if (found != m_PathMap.end())
        return found->second;
    if (!create)
        return -1;
    const int32_t index = int32_t(m_Paths.size());
    m_PathMap.emplace(key, index);
    m_Paths.push_back(key);
    m_Files.PushBack(StoredFileEntry{nullptr, 0, nullptr, 0});
    m_FileToLocal.emplace_back();
    m_LocalToFile.emplace_back();
    return index;
}

String ObjectStore::PathOfFileIndex(int32_t index)
{
    ScopedLock lock(m_MainLock);
    // The unsigned cast turns a negative index into a large one, so it also yields the empty
    // string.
    return uint32_t(index) < m_Paths.size() ? m_Paths[size_t(index)] : String();
}

ExternalReference ObjectStore::ExternalOfFileIndex(int32_t index)
{
    ExternalReference reference;
    reference.path = PathOfFileIndex(index);
    return reference;
}

InstanceId ObjectStore::GetInstanceId(const char* path, int64_t pathId)
{
    ScopedLock lock(m_MainLock);
    // The path gets an index even if there is no such file yet, so ids can be handed out ahead of
    // it. FileIndexOfPath takes m_MainLock again, so the lock has to allow nesting on one thread.
    return m_Ids->GetOrCreateId(FileIndexOfPath(path, true), pathId);
}

bool ObjectStore::IsFileOpen(const char* path)
{
    ScopedLock lock(m_MainLock);
    const int32_t index = FileIndexOfPath(path, false);
    return index >= 0 && m_Files[uint32_t(index)].file;
}

void ObjectStore::GetLoadedIdsOfFile(const char* path, std::set<InstanceId>& out)
{
    ScopedLock lock(m_MainLock);
    const int32_t index = FileIndexOfPath(path, false);
    if (index >= 0)
        m_Ids->CollectLiveIds(index, out);
}

// Drops the id pairs and nothing else: the file stays open and keeps its index. Asking for one of
// its keys later gives a new id, so ids held from before no longer lead to their objects.
bool ObjectStore::ForgetFileIds(const char* path)
{
    ScopedLock lock(m_MainLock);
    const int32_t index = FileIndexOfPath(path, false);
    if (index < 0)
        return false;
    m_Ids->RemoveFile(index);
    return true;
}

// Keeps m_Remaps sorted without regard to case, by the same comparison ResolvePath searches with.
// A null or empty target removes the entry. An entry that is present keeps its target, so changing
// one takes a removal first.
void ObjectStore::SetPathRemap(const char* from, const char* to)
{
    const auto less = [](const std::pair<String, String>& p, const char* key)
    { return CompareCStringsIgnoreCase(p.first.c_str(), key) < 0; };
    auto at = std::lower_bound(m_Remaps.begin(), m_Remaps.end(), from, less);
    const bool present = at != m_Remaps.end() && CompareCStringsIgnoreCase(at->first.c_str(), from) == 0;
    if (to && *to)
    {
        if (!present)
            m_Remaps.insert(at, std::make_pair(String(from), String(to)));
    }
    else if (present)
        m_Remaps.erase(at);
}

String ObjectStore::ResolvePath(const char* path) const
{
    const auto less = [](const std::pair<String, String>& p, const char* key)
    { return CompareCStringsIgnoreCase(p.first.c_str(), key) < 0; };
    // One step only: the target of a remap is not looked up again.
    auto at = std::lower_bound(m_Remaps.begin(), m_Remaps.end(), path, less);
    if (at != m_Remaps.end() && CompareCStringsIgnoreCase(at->first.c_str(), path) == 0)
        return at->second;
    return String(path);
}

// Opens the file at first use; index must be a valid one, as it is not checked here. After a
// failure entry.file stays null and the next call tries again, so callers test file before using
// it.
StoredFileEntry& ObjectStore::GetFile(int32_t index)
{
    StoredFileEntry& entry = m_Files[uint32_t(index)];
    if (entry.file)
        return entry;
    const String path = PathOfFileIndex(index);
    if (path.empty())
        return entry;
    const String resolved = ResolvePath(path.c_str());
    if (!FileExists(resolved.c_str()))
        return entry;
    // Compares the path as asked for, before remapping, so a builtin file read from another place
    // still gets its flag.
    const bool builtin = CompareCStringsIgnoreCase(path.c_str(), kBuiltinResourcesFileName) == 0 ||
                         CompareCStringsIgnoreCase(path.c_str(), kBuiltinExtraResourcesFileName) == 0;
    ObjectFile* file = CreateObjectFile();
    if (!file)
        return entry;
    // A companion that does not exist is passed as null, and the third slot stays null here.
    FileImage* companions[3] = {nullptr, nullptr, nullptr};
    for (int i = 0; i < 2; ++i)
    {
        const String companion = JoinWithSeparator(resolved, String(kCompanionSuffixes[i]));
        if (FileExists(companion.c_str()))
            companions[i] = NewTagged<FileImage>(kObjectFileStreamCategory, companion);
    }
    entry.openResult = file->Open(resolved.c_str(), companions, kObjectStoreBlockSize, m_OpenOption,
                                  builtin ? kObjectFileBuiltinFlag : 0, 0, 0xFFFFFFFFu);
    if (entry.openResult != kObjectFileOpened)
    {
        file->Release();
        return entry;
    }
    entry.file = file;
    RegisterFileExternals(index);
    // Registering externals can add entries to m_Files and move them, so the entry is fetched
    // again instead of returning the reference taken at the top.
    return m_Files[uint32_t(index)];
}

// Builds the two maps between the store's file indices and the numbers used inside this file.
// Externals count from 1 in list order, so the second one is 2, and 0 means the file itself.
void ObjectStore::RegisterFileExternals(int32_t index)
{
    ObjectFile* file = m_Files[uint32_t(index)].file;
    m_Files[uint32_t(index)].highestPathId =
        std::max(m_Files[uint32_t(index)].highestPathId, file->HighestPathId());
    for (uint32_t i = 0; i < file->GetExternalCount(); ++i)
    {
        // May add a path and so grow the vectors used below; that is why they are indexed afresh
        // in each round and no reference to them is kept.
        const int32_t global = FileIndexOfExternal(file->GetExternal(i), true);
        SetInRefMap(m_FileToLocal[size_t(index)], global, int32_t(i + 1));
        SetInRefMap(m_LocalToFile[size_t(index)], int32_t(i + 1), global);
    }
    // Written after the externals so that it wins if the file lists itself: references to its own
    // objects are then written with file number 0.
    SetInRefMap(m_FileToLocal[size_t(index)], index, 0);
    SetInRefMap(m_LocalToFile[size_t(index)], 0, index);
}

// Does not open anything: null means the path is unknown or its file is not open at the moment.
ObjectFile* ObjectStore::GetFileByPath(const char* path)
{
    const int32_t index = FileIndexOfPath(path, false);
    return index >= 0 ? m_Files[uint32_t(index)].file : nullptr;
}

// path is the name the store knows the file by, filePath is where the data is read from, and no
// remap is applied to either. path keeps its index even when the call fails.
bool ObjectStore::AddFileAt(const char* path, const char* filePath, uint32_t transferFlags, uint32_t offset,
                            uint32_t size)
{
    ScopedLock lock(m_MainLock);
    const int32_t index = FileIndexOfPath(path, true);
    if (m_Files[uint32_t(index)].file)
    {
        char message[1200];
        std::snprintf(message, sizeof(message), "The file %s is open already", path);
        LogMessage(message, 0, "", kLineAlreadyOpen, 1);
        return false;
    }
    if (!FileExists(filePath))
        return false;
    ObjectFile* file = CreateObjectFile();
    if (!file)
        return false;
    const int32_t result =
        file->Open(filePath, nullptr, kObjectStoreBlockSize, m_OpenOption, transferFlags, offset, size);
    m_Files[uint32_t(index)].openResult = result;
    if (result != kObjectFileOpened)
    {
        file->Release();
        return false;
    }
    // Makes IsKeptOpen true, so UnloadUnusedFiles passes the file over; CloseFile still closes it.
    file->SetExplicitlyAdded(true);
    m_Files[uint32_t(index)].file = file;
    RegisterFileExternals(index);
    // The added paths have a lock of their own, so IsPathAdded can answer while a long load holds
    // m_MainLock.
    ScopedLock added(m_AddedLock);
    m_AddedPaths.insert(String(path));
    return true;
}

// Empties the entry but leaves it in place, so ids into the file stay valid and GetFile can open
// it again later.
void ObjectStore::ReleaseFile(StoredFileEntry& entry, int32_t index, bool dropRemovedList)
{
    if (dropRemovedList && entry.removed)
    {
        // ForgetObject builds the list with placement new in a tagged block, so it takes an
        // explicit destructor call and then a free with the same category.
        entry.removed->~DynamicArray<int64_t>();
        FreeTagged(entry.removed, kObjectStoreCategory);
        entry.removed = nullptr;
    }
    if (entry.file)
        entry.file->Release();
    entry.file = nullptr;
    if (size_t(index) < m_FileToLocal.size())
    {
        // The file numbers belong to the external list of the file being closed.
        // RegisterFileExternals fills both maps again at the next opening.
        m_FileToLocal[size_t(index)].clear();
        m_LocalToFile[size_t(index)].clear();
    }
}

// Closes the file whatever IsKeptOpen says. With dropRemovedList false the removed list survives,
// and the objects in it stay hidden when the file is opened again.
void ObjectStore::CloseFile(const char* path, bool dropRemovedList)
{
    ScopedLock lock(m_MainLock);
    const int32_t index = FileIndexOfPath(path, false);
    if (index < 0 || !m_Files[uint32_t(index)].file)
        return;
    ReleaseFile(m_Files[uint32_t(index)], index, dropRemovedList);
    ScopedLock added(m_AddedLock);
    m_AddedPaths.erase(String(path));
}

// A removed list with entries is a reason to stay open: UnloadUnusedFiles drops the list along
// with the file, and after reopening the removed objects would show up again.
bool ObjectStore::IsKeptOpen(const StoredFileEntry& entry)
{
    return entry.file && (entry.file->IsKeptOpen() || entry.file->IsExplicitlyAdded() ||
                          (entry.removed && entry.removed->size()));
}

bool ObjectStore::IsFileKeptOpen(const char* path)
{
    ScopedLock lock(m_MainLock);
    const int32_t index = FileIndexOfPath(path, false);
    return index >= 0 && IsKeptOpen(m_Files[uint32_t(index)]);
}

bool ObjectStore::IsPathAdded(const char* path)
{
    ScopedLock added(m_AddedLock);
    return m_AddedPaths.count(String(path)) != 0;
}

void ObjectStore::UnloadUnusedFiles()
{
    ScopedLock lock(m_MainLock);
    int32_t kept = 0;
    int32_t unloaded = 0;
    for (uint32_t i = 0; i < m_Files.size(); ++i)
    {
        StoredFileEntry& entry = m_Files[i];
        if (!entry.file)
            continue;
        if (IsKeptOpen(entry))
        {
            ++kept;
            continue;
        }
        ReleaseFile(entry, int32_t(i), true);
        ++unloaded;
    }
    LogFormat("Unloaded %d serialized files, kept %d\n", unloaded, kept);
}

// Tries to open the file first, so that openResult has been set by an attempt. An empty text does
// not prove that the file opened, since a missing file can give it too.
String ObjectStore::FileErrorText(const char* path)
{
    ScopedLock lock(m_MainLock);
    const int32_t index = FileIndexOfPath(path, true);
    const StoredFileEntry& entry = GetFile(index);
    if (entry.openResult == kObjectFileDamaged)
        return FormatString("The file '%s' is damaged or not a serialized file", path);
    if (entry.openResult == kObjectFileNewerFormat)
        return FormatString("The file '%s' was made by a newer version of the engine", path);
    return String();
}

bool ObjectStore::IsRemoved(const StoredFileEntry& entry, int64_t pathId) const
{
    // A linear search, which ListFileObjects repeats for each path id, so a long removed list
    // makes listing slower in proportion.
    return entry.removed &&
           std::find(entry.removed->begin(), entry.removed->end(), pathId) != entry.removed->end();
}

TypeInfo* ObjectStore::StoredClassOfPath(const char* path, int64_t pathId)
{
    ScopedLock lock(m_MainLock);
    ObjectFile* file = GetFile(FileIndexOfPath(path, true)).file;
    return file ? file->StoredClassOf(pathId) : nullptr;
}

TypeInfo* ObjectStore::StoredClassOfId(InstanceId id)
{
    ScopedLock lock(m_MainLock);
    StoredIdentifier key;
    if (!m_Ids->Lookup(id, key))
        return nullptr;
    ObjectFile* file = GetFile(key.fileIndex).file;
    return file ? file->StoredClassOf(key.pathId) : nullptr;
}

void ObjectStore::StoredClassesOfIds(const InstanceId* ids, int32_t count, DynamicArray<TypeInfo*>& classes)
{
    DynamicArray<StoredIdentifier> identifiers(MemoryCategory::Temporary);
    StoredClassesAndIdentifiersOfIds(ids, count, classes, identifiers);
}

void ObjectStore::StoredClassesAndIdentifiersOfIds(const InstanceId* ids, int32_t count,
                                                   DynamicArray<TypeInfo*>& classes,
                                                   DynamicArray<StoredIdentifier>& identifiers)
{
    ScopedLock lock(m_MainLock);
    for (int32_t i = 0; i < count; ++i)
    {
        StoredIdentifier key;
        TypeInfo* type = nullptr;
        // An unknown id still adds a null class and the key {-1, 0}, so entry i of both arrays
        // belongs to ids[i] when the arrays came in empty.
        if (m_Ids->Lookup(ids[i], key))
        {
            ObjectFile* file = GetFile(key.fileIndex).file;
            type = file ? file->StoredClassOf(key.pathId) : nullptr;
        }
        classes.PushBack(type);
        identifiers.PushBack(key);
    }
}

void ObjectStore::ListFileObjectsWithClasses(const char* path, DynamicArray<int64_t>& pathIds,
                                             DynamicArray<TypeInfo*>& classes)
{
    ScopedLock lock(m_MainLock);
    const uint32_t first = pathIds.size();
    ListFileObjects(path, pathIds);
    // Does not open the file, but ListFileObjects has just tried to, so null here means that it
    // could not be opened.
    ObjectFile* file = GetFileByPath(path);
    for (uint32_t i = first; i < pathIds.size(); ++i)
        classes.PushBack(file ? file->StoredClassOf(pathIds[i]) : nullptr);
}

bool ObjectStore::IsObjectStored(InstanceId id)
{
    ScopedLock lock(m_MainLock);
    StoredIdentifier key;
    if (!m_Ids->Lookup(id, key))
        return false;
    const StoredFileEntry& entry = GetFile(key.fileIndex);
    if (!entry.file || !entry.file->HasObject(key.pathId) || IsRemoved(entry, key.pathId))
        return false;
    const TypeInfo* type = entry.file->StoredClassOf(key.pathId);
    return type && !type->isAbstract;
}

void ObjectStore::ListFileObjects(const char* path, DynamicArray<int64_t>& pathIds)
{
    ScopedLock lock(m_MainLock);
    const StoredFileEntry& entry = GetFile(FileIndexOfPath(path, true));
    if (!entry.file)
        return;
    entry.file->ListObjects(pathIds);
    if (!entry.removed)
        return;
    // Closes the gaps in place and keeps the order of the remaining path ids; the resize then cuts
    // off the leftover tail.
    int64_t* end = std::remove_if(pathIds.begin(), pathIds.end(),
                                  [&](int64_t pathId) { return IsRemoved(entry, pathId); });
    pathIds.ResizeUninitialized(uint32_t(end - pathIds.begin()));
}

// ---- loading --------------------------------------------------------------------------------------

ObjectFile* ObjectStore::GetFileIfObjectPresent(int32_t fileIndex, int64_t pathId)
{
    // Lets callers pass the key of a failed Lookup unchecked: its file index -1 ends here.
    if (fileIndex < 0 || uint32_t(fileIndex) >= m_Files.size())
        return nullptr;
    ObjectFile* file = GetFile(fileIndex).file;
    return file && file->HasObject(pathId) ? file : nullptr;
}

// Makes the object with its id but leaves it unregistered, so it can be found through the loading
// map and not yet as a live object. Its fields are still unread when this returns.
SceneObject* ObjectStore::CreateObjectForLoad(ObjectFile& file, const StoredIdentifier& key, InstanceId id)
{
    int32_t classId = -1;
    ScriptTypeRef script = {};
    MemoryCategory category = kLoadedObjectCategory;
    if (!file.GetObjectInfo(key.pathId, classId, script, category))
        return nullptr;
    const TypeInfo* type = classId < 0 ? nullptr : FindTypeById(classId);
    SceneObject* object = CreateObjectOfType(type, id, category, kCreateUnregisteredWithId);
    if (!object)
    {
        char message[200];
        std::snprintf(message, sizeof(message), "Could not create a stored object of class %d", classId);
        LogMessage(message, 0, "", kLineCannotCreate, 1);
        return nullptr;
    }
    // The script is bound here because this runs before the fields are read. The stored reference
    // uses the file's own numbering, so it is translated through key.fileIndex. The script may
    // belong to the same load, hence the search in the loading map before the live objects.
    if (script.pathId != 0 && IsScriptBehaviourClass(type->classIndex))
    {
        const InstanceId scriptId = LocalRefToInstanceId(key.fileIndex, script.fileId, script.pathId);
        SceneObject* found = FindLoadingObject(scriptId);
        if (!found)
            found = FindLiveObject(scriptId);
        if (found && ScriptObjectCast(found, int32_t(found->GetClassIndex())))
            BindScriptToComponent(object, found);
    }
    return object;
}

// Gives one object per id: a second request finds the first one's entry, so references to the same
// object share it. requested says that the caller reads the fields itself straight after; an entry
// without it waits for ReadPendingObjects.
SceneObject* ObjectStore::BeginObjectLoad(ObjectFile& file, const StoredIdentifier& key, InstanceId id,
                                          bool requested)
{
    ScopedLock lock(m_LoadingLock);
    auto found = m_Loading.find(id);
    if (found != m_Loading.end())
    {
        if (requested)
            found->second.readRequested = 1;
        return found->second.object;
    }
    SceneObject* object = CreateObjectForLoad(file, key, id);
    if (!object)
        return nullptr;
    // Creating the object can add other entries to the map, for instance a shell for its script,
    // so the iterator from the search above is not reused here.
    m_Loading.insert(std::make_pair(id, LoadingEntry{id, nullptr, object, 0, 0, uint8_t(requested ? 1 : 0)}));
    return object;
}

void ObjectStore::MarkObjectRead(InstanceId id, LayoutTree* tree, uint8_t readWithLayout)
{
    ScopedLock lock(m_LoadingLock);
    auto found = m_Loading.find(id);
    if (found == m_Loading.end())
        return;
    found->second.object->AfterRead();
    found->second.storedTree = tree;
    found->second.readWithLayout = readWithLayout;
    // The flag is what TakeLoadedObject and FindReadObject wait for. It is set under the same lock
    // as AfterRead, so another thread cannot take an object whose AfterRead has not run.
    found->second.readDone = 1;
}

void ObjectStore::ReadInto(ObjectFile& file, int32_t fileIndex, int64_t pathId, InstanceId id,
                           bool makePersistent)
{
    SceneObject* object = nullptr;
    {
        // The pointer is copied out and the lock released before reading, so other threads can
        // search the loading map while a long read runs.
        ScopedLock lock(m_LoadingLock);
        auto found = m_Loading.find(id);
        if (found == m_Loading.end())
            return;
        object = found->second.object;
    }
    LayoutTree* tree = nullptr;
    uint8_t withLayout = 0;
    // Holds a single file index, so reads must not nest: an inner read would reset it to -1 under
    // the outer one. LoadObject refuses to run while it is set.
    m_FileBeingRead = fileIndex;
    file.ReadObject(pathId, 1, makePersistent, &tree, &withLayout, *object);
    m_FileBeingRead = -1;
    MarkObjectRead(id, tree, withLayout);
}

SceneObject* ObjectStore::GetOrLoadObject(InstanceId id)
{
    // Another thread may have registered it since the caller's look-up missed.
    if (SceneObject* live = FindLiveObject(id))
        return live;
    {
        ScopedLock lock(m_LoadingLock);
        auto found = m_Loading.find(id);
        // A requested entry is returned even if its read has not finished. Two objects that refer
        // to each other therefore do not start each other's read again.
        if (found != m_Loading.end() && found->second.readRequested)
            return found->second.object;
    }
    StoredIdentifier key;
    // The result needs no check: an unknown id leaves file index -1 in key, and the next call
    // answers that with null.
    m_Ids->Lookup(id, key);
    ObjectFile* file = GetFileIfObjectPresent(key.fileIndex, key.pathId);
    if (!file)
        return nullptr;
    SceneObject* object = BeginObjectLoad(*file, key, id, true);
    if (!object)
        return nullptr;
    ReadInto(*file, key.fileIndex, key.pathId, id, true);
    return object;
}

SceneObject* ObjectStore::LoadObject(InstanceId id)
{
    // An object that is already read needs only registering and waking. That is done without
    // m_MainLock, so the caller does not wait for a load on another thread.
    if (SceneObject* object = TakeLoadedObject(id))
    {
        WakeObject(*object, 3);
        return object;
    }
    ScopedLock lock(m_MainLock);
    // Reads run with m_MainLock held, so a thread that gets here and finds one in progress is
    // itself inside that read.
    if (m_FileBeingRead != -1)
    {
        char message[160];
        std::snprintf(message, sizeof(message), "Object %d was asked for while another object is being read",
                      id);
        LogMessage(message, 0, "", kLineLoadInsideRead, 1);
        return nullptr;
    }
    SceneObject* object = GetOrLoadObject(id);
    // Reads and wakes everything in the loading map, so the objects this one refers to have also
    // been through it before the caller gets the pointer.
    if (object)
        FinishLoading();
    return object;
}

SceneObject* ObjectStore::TakeLoadedObject(InstanceId id)
{
    ScopedLock lock(m_LoadingLock);
    auto found = m_Loading.find(id);
    if (found == m_Loading.end() || !found->second.readDone)
        return nullptr;
    SceneObject* object = found->second.object;
    // Removal and registration happen under one hold of the lock, so a thread that looks in the
    // map afterwards and misses can find the object among the live ones.
    m_Loading.erase(found);
    RegisterObjectWithIdLocked(object);
    return object;
}

void ObjectStore::WakeObject(SceneObject& object, int32_t mode)
{
    ClearedThreadSlot slot;
    object.WakeAfterLoad(mode);
}

void ObjectStore::ReadPendingObjects()
{
    // Reading inserts into m_Loading, so the ids are copied out first and the map is not walked
    // during the reads. Each read can add new shells, hence the repetition until a pass finds no
    // unread entry.
    DynamicArray<InstanceId> pending(MemoryCategory::Temporary);
    for (;;)
    {
        pending.ResizeUninitialized(0);
        {
            ScopedLock lock(m_LoadingLock);
            for (auto& item : m_Loading)
            {
                if (!item.second.readRequested)
                    pending.PushBack(item.first);
            }
        }
        if (pending.size() == 0)
            return;
        for (InstanceId id : pending)
            GetOrLoadObject(id);
    }
}

void ObjectStore::FinishLoading()
{
    // Wake handlers can start further loads that leave entries behind, so reading and waking
    // repeat until the map is empty.
    for (;;)
    {
        {
            ScopedLock lock(m_LoadingLock);
            if (m_Loading.empty())
                return;
        }
        ReadPendingObjects();
        AwakeLoadedObjects();
    }
}

// Takes every entry without looking at readDone, so ReadPendingObjects has to run first, or shells
// would wake with unread fields.
void ObjectStore::AwakeLoadedObjects()
{
    WakeBuckets buckets(MemoryCategory::Temporary);
    {
        // Registered before they leave the map, so that a look-up from another
        // thread finds each object in one place or the other.
        ScopedLock lock(m_LoadingLock);
        for (auto& item : m_Loading)
            buckets.Add(item.second.object);
        buckets.RegisterIds();
        m_Loading.clear();
    }
    // Waking runs without the loading-map lock: a wake handler may wait for the
    // loader thread, which needs it.
    buckets.WakeAll();
    buckets.Free();
}

void ObjectStore::DropIdsAlreadyPresent(DynamicArray<InstanceId>& ids)
{
    {
        ScopedLock lock(m_LoadingLock);
        for (InstanceId& id : ids)
        {
            // Set to 0 and not removed, so that ids[i] still belongs to the path id at the same
            // position in LoadFileObjects.
            if (id != 0 && m_Loading.find(id) != m_Loading.end())
                id = 0;
        }
    }
    DropLiveInstanceIds(ids.begin(), int32_t(ids.size()));
}

// Reads the objects but does not wake them; LoadFile does that with AwakeLoadedObjects afterwards.
// Returns 1 when the file cannot be opened and 0 otherwise, even if single objects could not be
// created. A negative count or null pathIds means the whole file.
int32_t ObjectStore::LoadFileObjects(const char* path, const int64_t* pathIds, int32_t count, bool reserveIds,
                                     LoadProgress* progress, DynamicArray<InstanceId>* outIds)
{
    ScopedLock lock(m_MainLock);
    const int32_t index = FileIndexOfPath(path, true);
    ObjectFile* file = GetFile(index).file;
    if (!file)
        return 1;
    DynamicArray<int64_t> list(MemoryCategory::Temporary);
    if (count < 0 || !pathIds)
    {
        ListFileObjects(path, list);
        count = int32_t(list.size());
        if (progress)
            progress->total += float(count);
    }
    else
    {
        list.ResizeUninitialized(uint32_t(count));
        std::copy(pathIds, pathIds + count, list.begin());
    }
    DynamicArray<InstanceId> ids(MemoryCategory::Temporary);
    ids.ResizeInitialized(uint32_t(count));
    bool reserved = false;
    if (reserveIds && count > 0)
    {
        // For path ids 1, 4 and 9 with the id counter at 100, the range is 102 to 120 and the ids
        // are 104, 110 and 120. If the range does not fit, reserved stays false and the load goes
        // on with ordinary ids.
        const int64_t highest = *std::max_element(list.begin(), list.end());
        reserved = m_Ids->ReserveRange(highest, index);
    }
    for (int32_t i = 0; i < count; ++i)
        ids[uint32_t(i)] = m_Ids->GetOrCreateId(index, list[uint32_t(i)]);
    // Range ids lie above every id handed out before, so there is nothing to drop for them.
    if (!reserved)
        DropIdsAlreadyPresent(ids);
    {
        // Every object of the file passes through the loading map: one table of
        // the final size instead of a rehash at each doubling.
        ScopedLock loading(m_LoadingLock);
        m_Loading.resize(m_Loading.size() + size_t(count));
    }

    for (int32_t i = 0; i < count; ++i)
    {
        // Counted before the skips below, so that progress reaches its total even when objects are
        // already present or cannot be created.
        if (progress)
            progress->Step();
        const InstanceId id = ids[uint32_t(i)];
        if (id == 0)
            continue;
        const StoredIdentifier key{index, list[uint32_t(i)]};
        SceneObject* object = BeginObjectLoad(*file, key, id, true);
        if (!object)
            continue;
        // The full 64-bit path id: large ones must load their own object.
        ReadInto(*file, index, key.pathId, id, !reserved);
        if (progress)
            progress->Report(object);
    }
    // Has to come before ClearRange: the shells waiting here may have range ids, and their keys
    // can be found only while the range is set.
    ReadPendingObjects();
    if (reserved)
        m_Ids->ClearRange();
    // Holds 0 where an object was dropped as already present, in the same order as the path ids.
    if (outIds)
        *outIds = ids;
    return 0;
}

int32_t ObjectStore::LoadFile(const char* path)
{
    LoadProgress progress;
    ScopedLock lock(m_MainLock);
    const int32_t result = LoadFileObjects(path, nullptr, -1, false, &progress, nullptr);
    AwakeLoadedObjects();
    return result;
}

// Reads without waking: the objects stay in the loading map until CollectLoaded or
// AwakeLoadedObjects takes them. Ids that are 0, unknown or not in their file are skipped, though
// they still count as progress.
void ObjectStore::LoadObjects(const InstanceId* ids, int32_t count, LoadProgress* progress)
{
    if (count <= 0)
        return;
    ScopedLock lock(m_MainLock);
    DynamicArray<InstanceId> copy(MemoryCategory::Temporary);
    copy.ResizeUninitialized(uint32_t(count));
    std::copy(ids, ids + count, copy.begin());
    DropIdsAlreadyPresent(copy);
    {
        ScopedLock loading(m_LoadingLock);
        m_Loading.resize(m_Loading.size() + copy.size());
    }
    for (InstanceId id : copy)
    {
        if (progress)
            progress->Step();
        StoredIdentifier key;
        if (id == 0 || !m_Ids->Lookup(id, key))
            continue;
        ObjectFile* file = GetFileIfObjectPresent(key.fileIndex, key.pathId);
        if (!file)
            continue;
        SceneObject* object = BeginObjectLoad(*file, key, id, true);
        if (!object)
            continue;
        ReadInto(*file, key.fileIndex, key.pathId, id, true);
        if (progress)
            progress->Report(object);
    }
    ReadPendingObjects();
}

// Gives a reference something to point to without reading its fields. The two searches come first
// so that an existing object is reused; a new shell goes in unrequested and is filled by
// ReadPendingObjects.
SceneObject* ObjectStore::GetOrCreateShell(InstanceId id)
{
    if (SceneObject* object = FindLiveObject(id))
        return object;
    if (SceneObject* object = FindLoadingObject(id))
        return object;
    ScopedLock lock(m_MainLock);
    StoredIdentifier key;
    if (!m_Ids->Lookup(id, key))
        return nullptr;
    ObjectFile* file = GetFileIfObjectPresent(key.fileIndex, key.pathId);
    return file ? BeginObjectLoad(*file, key, id, false) : nullptr;
}

// Reads the stored fields into the existing object, so its address and id stay the same and
// pointers to it remain usable.
bool ObjectStore::ReloadObject(SceneObject& object)
{
    ScopedLock lock(m_MainLock);
    StoredIdentifier key;
    if (!m_Ids->Lookup(object.GetInstanceId(), key))
    {
        LogMessage("The object store does not know this object", 0, "", kLineReloadUnknownId, 1, &object);
        return false;
    }
    ObjectFile* file = GetFileIfObjectPresent(key.fileIndex, key.pathId);
    if (!file || IsRemoved(m_Files[uint32_t(key.fileIndex)], key.pathId))
    {
        LogMessage("The object is not stored in its file", 0, "", kLineReloadNotStored, 1, &object);
        return false;
    }
    {
        // An object still waiting in the loading map is read and woken here; left
        // there, finishing the load would read or wake it a second time.
        ScopedLock loadingLock(m_LoadingLock);
        auto found = m_Loading.find(object.GetInstanceId());
        if (found != m_Loading.end() && found->second.object == &object)
        {
            m_Loading.erase(found);
            RegisterObjectWithIdLocked(&object);
        }
    }
    m_FileBeingRead = key.fileIndex;
    file->ReadObject(key.pathId, 1, true, nullptr, nullptr, object);
    object.AfterRead();
    // Reset before waking, because a wake handler may call LoadObject, which returns null while a
    // read is marked as running.
    m_FileBeingRead = -1;
    WakeObject(object, 3);
    // The read may have created shells for references; they are read and woken here.
    FinishLoading();
    return true;
}

bool ObjectStore::CanReloadObject(InstanceId id)
{
    ScopedLock lock(m_MainLock);
    StoredIdentifier key;
    if (!m_Ids->Lookup(id, key))
        return false;
    ObjectFile* file = GetFileIfObjectPresent(key.fileIndex, key.pathId);
    return file && !IsRemoved(m_Files[uint32_t(key.fileIndex)], key.pathId);
}

// Cuts the tie between an object and its stored copy without destroying the object. A live object
// that is not persistent is left untouched. With mode 1 and the file open, the path id also goes
// on the removed list, which hides it from ListFileObjects and IsObjectStored.
void ObjectStore::ForgetObject(InstanceId id, int32_t mode)
{
    SceneObject* live = FindLiveObject(id);
    if (live && !live->IsPersistent())
        return;
    ScopedLock lock(m_MainLock);
    StoredIdentifier key;
    if (m_Ids->Lookup(id, key) && mode == 1 && uint32_t(key.fileIndex) < m_Files.size())
    {
        StoredFileEntry& entry = m_Files[uint32_t(key.fileIndex)];
        if (entry.file)
        {
            // The list is made at the first removal, so a null pointer means that nothing has been
            // removed from this file.
            if (!entry.removed)
            {
                void* block = AllocateTaggedWithFlags(uint32_t(sizeof(DynamicArray<int64_t>)), 16,
                                                      kObjectStoreCategory, 0, __FILE__, __LINE__);
                entry.removed = new (block) DynamicArray<int64_t>(kObjectStoreTableCategory);
            }
            entry.removed->PushBack(key.pathId);
        }
    }
    m_Ids->Remove(id);
    if (live)
        live->SetPersistent(false);
}

// Lists ids by wake bucket and leaves the loading map as it is. Inside a bucket they come in the
// map's order, without the sort by id that WakeAll does.
void ObjectStore::CollectAwakeOrder(DynamicArray<InstanceId>& ids)
{
    WakeBuckets buckets(MemoryCategory::Temporary);
    ScopedLock lock(m_LoadingLock);
    for (auto& item : m_Loading)
        buckets.Add(item.second.object);
    for (int32_t b = 0; b < kWakeBucketCount; ++b)
    {
        for (const WakeBuckets::Record& record : buckets.GetBucket(b))
            ids.PushBack(record.id);
    }
}

// Moves entries from the loading map to the caller's buckets without registering them. Until the
// caller runs RegisterIds, these objects are no longer in the map and this method has not made
// them live.
void ObjectStore::CollectLoaded(const InstanceId* ids, int32_t count, WakeBuckets& out)
{
    ScopedLock lock(m_LoadingLock);
    for (int32_t i = 0; i < count; ++i)
    {
        auto found = m_Loading.find(ids[i]);
        if (found == m_Loading.end())
            continue;
        out.Add(found->second.object);
        m_Loading.erase(found);
    }
}

SceneObject* ObjectStore::FindLoadingObject(InstanceId id)
{
    ScopedLock lock(m_LoadingLock);
    auto found = m_Loading.find(id);
    return found != m_Loading.end() ? found->second.object : nullptr;
}

SceneObject* ObjectStore::FindReadObject(InstanceId id)
{
    ScopedLock lock(m_LoadingLock);
    auto found = m_Loading.find(id);
    return found != m_Loading.end() && found->second.readDone ? found->second.object : nullptr;
}

uint32_t ObjectStore::GetLoadingCount()
{
    ScopedLock lock(m_LoadingLock);
    return uint32_t(m_Loading.size());
}

// ---- references -----------------------------------------------------------------------------------

InstanceId ObjectStore::LocalRefToInstanceId(int32_t fileIndex, int32_t fileId, int64_t pathId)
{
    if (pathId == 0)
        return 0;
    ScopedLock lock(m_MainLock);
    int32_t target = fileIndex;
    if (fileId != 0)
    {
        // File number 0 is the file itself and needs no map. If file 3 lists file 7 as its first
        // external, the reference (1, 20) becomes the key (7, 20). A number that is not in the map
        // gives the null id.
        if (size_t(fileIndex) >= m_LocalToFile.size())
            return 0;
        target = FindInRefMap(m_LocalToFile[size_t(fileIndex)], fileId);
        if (target < 0)
            return 0;
    }
    // The id is made whether or not the object exists in the target file. With m_CreateShells set,
    // a shell is created too if the object is there, which is how a read brings in what it refers
    // to.
    const InstanceId id = m_Ids->GetOrCreateId(target, pathId);
    if (m_CreateShells && id != 0)
        GetOrCreateShell(id);
    return id;
}

void ObjectStore::InstanceIdToLocalRef(InstanceId id, int32_t& fileId, int64_t& pathId)
{
    // Both outputs start as the null reference and are set again only at the end, so each early
    // return leaves (0, 0).
    fileId = 0;
    pathId = 0;
    ScopedLock lock(m_MainLock);
    StoredIdentifier key;
    if (id == 0 || m_WriteTarget < 0 || !m_Ids->Lookup(id, key))
        return;
    int32_t local = FindInRefMap(m_FileToLocal[size_t(m_WriteTarget)], key.fileIndex);
    if (local < 0)
    {
        ObjectFile* target = m_Files[uint32_t(m_WriteTarget)].file;
        if (!target)
            return;
        // First reference from the write target to this file, so it joins the external list.
        // Numbers count from 1, so the new length is its number: with two externals present it
        // becomes 3. Both maps are updated so that later references reuse it.
        target->AddExternal(ExternalOfFileIndex(key.fileIndex));
        local = int32_t(target->GetExternalCount());
        SetInRefMap(m_FileToLocal[size_t(m_WriteTarget)], key.fileIndex, local);
        SetInRefMap(m_LocalToFile[size_t(m_WriteTarget)], local, key.fileIndex);
    }
    fileId = local;
    pathId = key.pathId;
}
