/*
 * Gathers the bytes of scene objects in memory and hands them as one description to the file
 * writer. Add turns an object into bytes through a BinaryWriter that has the builder as its
 * reference converter, so the name table must already hold the referred objects at that moment.
 * TypeIndex keeps one type entry and one layout tree per class id. The byte arrays and trees stay
 * owned by the builder until its destructor, because the description only points at them.
 */
#include "object/serialize/writer/ObjectFileBuilder.h"

#include "core/memory/NewTagged.h"
#include "object/serialize/BinaryWriter.h"
#include "object/serialize/ByteArrayBlockSource.h"
#include "object/serialize/TransferEntries.h"
#include "object/types/SceneObject.h"
#include "object/types/TypeInfo.h"

#include <algorithm>

ObjectFileBuilder::~ObjectFileBuilder()
{
    for (StoredBytes& stored : m_Objects)
        DeleteTagged(stored.bytes, MemoryCategory::Temporary);
    for (LayoutTree* tree : m_Trees)
        DeleteTagged(tree, MemoryCategory::Temporary);
}

void ObjectFileBuilder::Name(SceneObject& object, int64_t localId)
{
    for (NamedObject& named : m_Names)
    {
        if (named.id == object.GetInstanceId())
        {
            named.localId = localId;
            return;
        }
    }
    m_Names.PushBack(NamedObject{object.GetInstanceId(), localId});
}

void ObjectFileBuilder::ToStored(InstanceId id, int32_t& fileId, int64_t& pathId)
{
    // Both outputs start at zero, so id 0 and an id without a name give the same pair (0, 0). A
    // named object keeps fileId 0 and gets only its local id as pathId.
    fileId = 0;
    pathId = 0;
    if (id == 0)
        return;
    for (const NamedObject& named : m_Names)
    {
        if (named.id == id)
        {
            pathId = named.localId;
            return;
        }
    }
}

bool ObjectFileBuilder::Add(int64_t localId, SceneObject& object, uint32_t transferFlags, const uint8_t* raw,
                            uint32_t rawSize)
{
    Name(object, localId);
    DynamicArray<uint8_t>* bytes = NewTagged<DynamicArray<uint8_t>>(MemoryCategory::Temporary, MemoryCategory::Temporary);
    if (raw)
    {
        bytes->ResizeUninitialized(rawSize);
        std::copy(raw, raw + rawSize, bytes->begin());
    }
    else
    {
        ByteArrayBlockCache cache(*bytes);
        BinaryWriter writer(transferFlags);
        writer.SetObjectRefConverter(this);
        writer.Init(&cache);
        object.TransferWrite(writer);
        // The position is taken before Finish and then compared with the array's size, so a write
        // that lost bytes on its way to the array counts as failed.
        const uint32_t written = writer.GetPosition();
        if (!writer.Finish() || bytes->size() != written)
        {
            DeleteTagged(bytes, MemoryCategory::Temporary);
            return false;
        }
    }
    m_Objects.PushBack(StoredBytes{localId, TypeIndex(object.GetTypeInfo()->persistentClassId, object), bytes});
    return true;
}

int32_t ObjectFileBuilder::TypeIndex(int32_t classId, SceneObject& object)
{
    for (uint32_t i = 0; i < m_Description.types.size(); ++i)
    {
        if (m_Description.types[i].classId == classId)
            return int32_t(i);
    }
    // The first object of a class supplies the layout tree; later objects with the same class id
    // reuse its index.
    LayoutTree* tree = NewTagged<LayoutTree>(MemoryCategory::Temporary, MemoryCategory::Temporary);
    BuildLayoutTree(object, *tree, 0);
    m_Trees.PushBack(tree);
    SerializedTypeDescription type;
    type.classId = classId;
    type.tree = tree;
    m_Description.types.PushBack(type);
    return int32_t(m_Description.types.size()) - 1;
}

bool ObjectFileBuilder::Save(const char* path)
{
    std::sort(m_Objects.begin(), m_Objects.end(),
              [](const StoredBytes& a, const StoredBytes& b) { return a.localId < b.localId; });
    m_Description.objects.ResizeUninitialized(0);
    for (const StoredBytes& stored : m_Objects)
    {
        SerializedObjectDescription object;
        object.pathId = stored.localId;
        object.type = stored.type;
        object.data = stored.bytes->begin();
        object.size = stored.bytes->size();
        m_Description.objects.PushBack(object);
    }
    return m_Writer.WriteToPath(m_Description, path);
}
