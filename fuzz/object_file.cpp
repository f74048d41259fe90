// Opening a stored object file from memory: the header, the metadata tables and
// the stored layout trees, then every query an opened file answers.
#include "ObjectFuzzSupport.h"

namespace
{

// Visits every node once; names must lie inside the tree's buffers.
void WalkTree(const LayoutTreeIterator& node, int depth)
{
    FUZZ_CHECK(depth <= 256);
    const char* type = node.TypeName();
    const char* name = node.Name();
    FUZZ_CHECK(type && name);
    (void)std::strlen(type);
    (void)std::strlen(name);
    for (LayoutTreeIterator child = node.FirstChild(); child; child = child.NextSibling())
        WalkTree(child, depth + 1);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    SetUpStoredObjectClasses();
    OpenedObjectFile opened(data, size);
    if (!opened.IsOpen())
        return 0;
    ObjectFile& file = *opened.file;
    for (const TypeRecord& record : file.GetTypes())
    {
        if (record.tree)
            WalkTree(LayoutTreeIterator(record.tree, 0), 0);
    }
    for (const ObjectEntry& entry : file.GetObjects())
    {
        FUZZ_CHECK(uint32_t(entry.typeIndex) < file.GetTypes().size());
        FUZZ_CHECK(uint64_t(entry.offset) + entry.size <= size);
        FUZZ_CHECK(file.HasObject(entry.pathId));
        int32_t classId = 0;
        ScriptTypeRef script = {};
        MemoryCategory category = MemoryCategory::Default;
        FUZZ_CHECK(file.GetObjectInfo(entry.pathId, classId, script, category));
        (void)file.StoredClassOf(entry.pathId);
    }
    for (uint32_t i = 0; i < file.GetExternalCount(); ++i)
        (void)std::strlen(file.GetExternal(i).path.c_str());
    DynamicArray<int64_t> listed(MemoryCategory::Temporary);
    file.ListObjects(listed);
    (void)file.HighestPathId();
    return 0;
}
