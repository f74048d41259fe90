#pragma once

// Shared by the targets that read stored objects of one class by name: the
// class's current layout is built once from a fresh object, then the input is
// read against it with the layout-tree reader.
#include "../tests/serialize/BinaryTestSupport.h"

#include "object/SceneObject.h"
#include "object/TypeRegistry.h"
#include "serialize/LayoutTree.h"

#include <vector>

template <class T> T* MakeObjectOfClass()
{
    return static_cast<T*>(CreateObjectOfType(T::GetClassTypeInfo(), 0, MemoryCategory::Default, 0));
}

template <class T> void ReadByName(T& object, const std::vector<uint8_t>& data, uint32_t flags)
{
    static LayoutTree* tree = []
    {
        auto* built = new LayoutTree(MemoryCategory::Default);
        T* model = MakeObjectOfClass<T>();
        BuildLayoutTree(*model, *built, 0);
        DestroySceneObject(model);
        return built;
    }();
    const DynamicArray<uint8_t> bytes = ToArray(data);
    ByteArrayBlockSource source(bytes);
    LayoutTreeReader reader;
    reader.Init(LayoutTreeIterator(tree, 0), 0, bytes.size(), flags, MemoryCategory::Default);
    reader.OpenStream(&source);
    object.TransferLayoutTreeRead(reader);
    reader.End();
}
