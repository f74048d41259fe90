// Reading the objects of a stored file into the program's registered classes
// with each pass: the binary reader (little-endian files), the byte-swapped
// reader (big-endian files) and the layout-tree reader (forced on every object
// as well, as when the stored layout differs), then the reference remapper and
// the binary writer over what was read.
#include "ObjectFuzzSupport.h"

#include "object/serialize/ObjectStore.h"
#include "object/serialize/ReferenceRemapper.h"

namespace
{

// Keeps every reference and counts them.
class CountingRemap : public ReferenceRemapFunction
{
public:
    InstanceId Remap(InstanceId id, uint32_t) override
    {
        ++count;
        return id;
    }
    uint32_t count = 0;
};

void ReadEveryObject(ObjectFile& file)
{
    DynamicArray<int64_t> pathIds(MemoryCategory::Temporary);
    file.ListObjects(pathIds);
    for (int64_t pathId : pathIds)
    {
        SceneObject* object = CreateObjectOfType(file.StoredClassOf(pathId), 0, kLoadedObjectCategory, 0);
        if (!object)
            continue;
        LayoutTree* storedTree = nullptr;
        uint8_t readWithLayout = 0;
        file.ReadObject(pathId, 1, false, &storedTree, &readWithLayout, *object);

        CountingRemap remap;
        ReferenceRemapper remapper(0, true);
        remapper.SetFunction(&remap);
        object->TransferReferences(remapper);

        DynamicArray<uint8_t> written(MemoryCategory::Temporary);
        WriteObjectToMemory(written, *object, 0);
        DestroySceneObject(object);
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    SetUpStoredObjectClasses();
    OpenedObjectFile opened(data, size);
    if (!opened.IsOpen())
        return 0;
    ReadEveryObject(*opened.file);
    // Again through the layout-tree reader for every type that has a stored tree.
    bool anyTree = false;
    for (TypeRecord& record : opened.file->GetTypes())
    {
        if (record.tree)
        {
            record.comparison = 1;
            anyTree = true;
        }
    }
    if (anyTree)
        ReadEveryObject(*opened.file);
    return 0;
}
