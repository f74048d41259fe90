/*
 * Moves a scene object's fields between the object and bytes, either from an opened object file or
 * through a memory buffer, and walks its references. Reading from a file picks one of three
 * readers: a layout-driven one when the stored tree isn't known to equal the class's present
 * layout, otherwise a plain one in swapped or native byte order. The verdict of that comparison is
 * kept in the type record, so later objects of the same record reuse it. Copying between two
 * objects writes the source to memory and reads those bytes into the destination.
 */
#include "core/log/LogMessage.h"
#include "object/managed/ClassOrderTable.h"
#include "object/serialize/ByteArrayBlockSource.h"
#include "object/serialize/ObjectStore.h"
#include "object/serialize/TransferEntries.h"
#include "object/types/TypeRegistry.h"

#include <cstdio>
#include <cstring>
#include <new>

namespace
{

// Not owned, and null until one is set. ReadObject hands it to whichever reader it uses, so a
// converter must outlive those reads.
ObjectRefConverter* g_StoredReferenceConverter = nullptr;

constexpr uint32_t kReadConvertsReferences = 0x1;
constexpr uint32_t kReadBigEndian = 0x201;
constexpr uint32_t kReadIsLoad = 0x800000;
constexpr uint32_t kHiddenVisibility = 63;

void LogObjectSizeMismatch(int32_t classId, uint32_t stored, uint32_t consumed, const SceneObject& object)
{
    char name[256];
    if (classId == kScriptComponentClassId)
        ScriptClassName(const_cast<SceneObject*>(&object), name, sizeof(name));
    else
        std::snprintf(name, sizeof(name), "%s",
                      GetTypeRegistry() ? GetTypeRegistry()->GetTypeNameById(classId) : "");
    char message[512];
    std::snprintf(message, sizeof(message),
                  "The stored data of a %s object is %u bytes but reading it used %u bytes", name, stored,
                  consumed);
    LogMessage(message, 0, "", kLineSizeMismatch, 1, &object);
}

} // namespace

void SetStoredReferenceConverter(ObjectRefConverter* converter)
{
    g_StoredReferenceConverter = converter;
}

ObjectRefConverter* GetStoredReferenceConverter()
{
    return g_StoredReferenceConverter;
}

void BuildObjectLayoutTree(SceneObject& object, LayoutTree& tree, uint32_t transferFlags)
{
    tree.Release();
    // An empty tree is built in the place of the released one. The category argument is evaluated
    // before the constructor runs, so the old category carries over.
    new (&tree) LayoutTree(tree.GetMemoryCategory());
    const TypeInfo* type = object.GetTypeInfo();
    TypeLayoutBuilder builder(tree, transferFlags, &object, type ? type->instanceSize : 0);
    // A script component's fields live in its managed instance, not in the
    // component: that block is the second range, so that their nodes get
    // offsets too. Only the exact class: a derived class is not a script.
    if (type && type->persistentClassId == kScriptComponentClassId)
    {
        if (ScriptObject* instance = object.GetScriptObject())
            builder.SetSecondRange(instance, ManagedInstanceDataSize(instance));
    }
    object.TransferLayout(builder);
}

void CompareWithCurrentLayout(TypeRecord& record, const LayoutTree& current)
{
    // 0 means equal and 1 different; a new record holds -1, not compared yet. A record without a
    // stored tree gets 1, but ReadObject tests the tree pointer too, so it still takes a plain
    // reader.
    record.comparison =
        record.tree && LayoutTreesEqual(LayoutTreeIterator(record.tree, 0), LayoutTreeIterator(&current, 0))
            ? 0
            : 1;
}

void ObjectFile::ReadObject(int64_t pathId, int32_t mode, bool makePersistent, LayoutTree** storedTree,
                            uint8_t* readWithLayout, SceneObject& object)
{
    if (readWithLayout)
        *readWithLayout = 0;
    const ObjectEntry* entry = FindEntry(pathId);
    if (!entry)
        return;
    TypeRecord& record = m_Types[uint32_t(entry->typeIndex)];
    // Runs once for a record, on the first object read from it. When useLayout is 0 the value
    // stays -1, which counts as different below, so a stored tree is then followed without a
    // comparison.
    if (m_HasTypeTrees && record.comparison == -1 && record.useLayout)
    {
        LayoutTree current(kLayoutTreeCategory);
        BuildObjectLayoutTree(object, current, m_TransferFlags | kTransferForComparison);
        CompareWithCurrentLayout(record, current);
    }
    uint32_t flags = m_TransferFlags | kReadConvertsReferences;
    if (m_BigEndian)
        flags |= kReadBigEndian;
    if (mode == 1)
        flags |= kReadIsLoad;
    object.SetPersistent(makePersistent);

    // entry->offset already includes the file's data offset; only the file's start within the
    // stream is added here.
    const uint32_t position = m_StartOffset + entry->offset;
    const uint32_t size = entry->size;
    const MemoryCategory category = object.GetMemoryCategory();
    if (record.tree && record.comparison != 0)
    {
        LayoutTreeReader reader;
        reader.Init(LayoutTreeIterator(record.tree, 0), position, size, flags, category);
        reader.SetObjectRefConverter(g_StoredReferenceConverter);
        reader.OpenStream(m_Stream);
        // The stored tree may lack fields that the class has. The reader has no value for those,
        // so the object is reset first.
        object.Reset();
        object.TransferLayoutTreeRead(reader);
        const uint32_t consumed = reader.End() - position;
        // Fewer bytes are normal here: fields the class no longer has are skipped.
        // A stored count past the object's bytes never moves this reader past
        // its range, so its error flag reports such an object instead.
        if (size < consumed || reader.HasError())
            LogObjectSizeMismatch(record.classId, size, consumed, object);
        if (readWithLayout)
            *readWithLayout = 1;
    }
    else if (m_BigEndian)
    {
        SwappedBinaryReader reader(flags, category);
        reader.Init(m_Stream, position, size);
        reader.SetObjectRefConverter(g_StoredReferenceConverter);
        object.TransferReadSwapped(reader);
        const uint32_t consumed = reader.End() - position;
        // Without a differing layout the class should use exactly the stored bytes, so a
        // difference either way is logged: 36 of 40 bytes is reported here but not by the layout
        // reader above. The object is kept as read.
        if (consumed != size)
            LogObjectSizeMismatch(record.classId, size, consumed, object);
    }
    else
    {
        BinaryReader reader(flags, category);
        reader.Init(m_Stream, position, size);
        reader.GetStream().SetCompanionImages(m_Companions[0], m_Companions[1], m_Companions[2]);
        reader.SetObjectRefConverter(g_StoredReferenceConverter);
        object.TransferRead(reader);
        const uint32_t consumed = reader.End() - position;
        if (consumed != size)
            LogObjectSizeMismatch(record.classId, size, consumed, object);
    }
    // The tree stays owned by the type record and is null when the file stores none. An unknown
    // path id returns earlier and leaves this output untouched.
    if (storedTree)
        *storedTree = record.tree;
    if (m_TransferFlags & kObjectFileBuiltinFlag)
        object.SetVisibilityFlags(kHiddenVisibility);
}

bool WriteObjectToMemory(DynamicArray<uint8_t>& bytes, SceneObject& object, uint32_t transferFlags)
{
    bytes.Free();
    ByteArrayBlockCache cache(bytes);
    BinaryWriter writer(transferFlags);
    writer.Init(&cache);
    object.TransferWrite(writer);
    // Taken before Finish, then compared with the array's final size, so that bytes which never
    // reached the array are noticed.
    const uint32_t written = writer.GetPosition();
    const bool finished = writer.Finish();
    if (!finished || bytes.size() != written)
    {
        LogMessage("Writing an object to memory failed", 0, "", kLineMemoryWrite, 1, &object);
        return false;
    }
    return true;
}

bool ReadObjectFromMemory(SceneObject& object, const DynamicArray<uint8_t>& bytes, uint32_t transferFlags)
{
    ByteArrayBlockSource source(bytes);
    BinaryReader reader(transferFlags, object.GetMemoryCategory());
    reader.Init(&source, 0, bytes.size());
    object.TransferRead(reader);
    // Reading began at 0, so End() is the number of bytes used. Using fewer than given is
    // accepted: 36 of 40 passes, 44 of 40 fails.
    const uint32_t consumed = reader.End();
    if (consumed > bytes.size())
    {
        LogMessage("Reading an object from memory went past its bytes", 0, "", kLineMemoryRead, 1, &object);
        return false;
    }
    return true;
}

bool CopySerializedData(SceneObject& source, SceneObject& destination)
{
    if (source.GetTypeInfo() != destination.GetTypeInfo())
    {
        LogMessage("Serialized data is only copied between objects of one class", 0, "", kLineCopyOtherClass,
                   1, &destination);
        return false;
    }
    // One class can still have differing layouts, as with a script component, whose fields come
    // from its managed instance. Classes that ask for it are compared before the destination is
    // changed.
    if (source.ChecksLayoutOnCopy())
    {
        LayoutTree a(kLayoutTreeCategory);
        LayoutTree b(kLayoutTreeCategory);
        BuildObjectLayoutTree(source, a, kTransferKeepOwner);
        BuildObjectLayoutTree(destination, b, kTransferKeepOwner);
        if (!LayoutTreesEqual(LayoutTreeIterator(&a, 0), LayoutTreeIterator(&b, 0)))
        {
            LogMessage("Serialized data is only copied between objects of one layout", 0, "",
                       kLineCopyOtherLayout, 1, &destination);
            return false;
        }
    }
    DynamicArray<uint8_t> bytes(MemoryCategory::Temporary);
    // Writing and reading use the same flags: the reader gets no description of the layout, so
    // both sides must go through the fields alike.
    WriteObjectToMemory(bytes, source, kTransferKeepOwner);
    ReadObjectFromMemory(destination, bytes, kTransferKeepOwner);
    destination.AfterDataCopy();
    destination.WakeAfterLoad(0);
    bytes.Free();
    return true;
}

namespace
{

// Follows dependency references to live objects; every id is left as it is.
class DependencyCollector : public ReferenceRemapFunction
{
public:
    explicit DependencyCollector(std::set<InstanceId>& ids) : m_Ids(ids) {}

    InstanceId Remap(InstanceId id, uint32_t metaFlags) override
    {
        if (id == 0 || !(metaFlags & kMetaDependency))
            return id;
        SceneObject* object = FindLiveObject(id);
        // The insert comes before the walk and guards it. For A to B to A, the second visit finds
        // A's id present and stops, so cycles end.
        if (object && m_Ids.insert(id).second)
            Walk(*object);
        return id;
    }
    void Walk(SceneObject& object)
    {
        ReferenceRemapper pass(0, false);
        pass.SetFunction(this);
        object.TransferReferences(pass);
    }

private:
    std::set<InstanceId>& m_Ids;
};

} // namespace

void CollectDependencies(SceneObject& root, std::set<InstanceId>& ids)
{
    // Ids present on entry count as visited, the root's included, so several roots can be gathered
    // into one set without walking shared objects again.
    SceneObject* live = ObjectRef::Get(root.GetInstanceId());
    if (!live || !ids.insert(live->GetInstanceId()).second)
        return;
    DependencyCollector collector(ids);
    collector.Walk(*live);
}
