#pragma once

// Shared by the targets that read the stored form of one class with every reading pass:
// fresh objects of the class, the layout-tree reader over the class's current layout, and
// the read-check-write round of one input.

#include "../tests/object/serialize/BinaryTestSupport.h"

#include "object/serialize/LayoutTree.h"
#include "object/serialize/SwappedBinaryReader.h"
#include "object/types/TypeRegistry.h"

#include <vector>

template <class T> T* MakeFuzzObject()
{
    return static_cast<T*>(CreateObjectOfType(T::GetClassTypeInfo(), 0, MemoryCategory::Default, 0));
}

// Reads object by name through the layout of Form (its own class, or a class
// standing for an older stored form of it), built once from a fresh Form; stored
// references go through the converter when one is given.
template <class Form, class T>
void ReadThroughLayoutOf(T& object, const std::vector<uint8_t>& data, uint32_t flags,
                         ObjectRefConverter* converter = nullptr)
{
    static LayoutTree* tree = []
    {
        auto* built = new LayoutTree(MemoryCategory::Default);
        Form* model = MakeFuzzObject<Form>();
        BuildLayoutTree(*model, *built, 0);
        DestroySceneObject(model);
        return built;
    }();
    const DynamicArray<uint8_t> bytes = ToArray(data);
    ByteArrayBlockSource source(bytes);
    LayoutTreeReader reader;
    reader.Init(LayoutTreeIterator(tree, 0), 0, bytes.size(), flags, MemoryCategory::Default);
    reader.SetObjectRefConverter(converter);
    reader.OpenStream(&source);
    object.TransferLayoutTreeRead(reader);
    reader.End();
}

// The layout of T itself.
template <class T>
void ReadByName(T& object, const std::vector<uint8_t>& data, uint32_t flags, ObjectRefConverter* converter = nullptr)
{
    ReadThroughLayoutOf<T>(object, data, flags, converter);
}

// A fresh object filled by read (T&), handed to check (T&), written again and destroyed.
template <class T, class Read, class Check> void ReadCheckAndWrite(Read&& read, Check&& check)
{
    T* object = MakeFuzzObject<T>();
    read(*object);
    check(*object);
    WriteWith([object](auto& writer) { object->Transfer(writer); });
    DestroySceneObject(object);
}

// Hands round a reader of bytes into a T (a callable taking T&) for each reading
// pass in turn: the binary reader, the byte-swapped reader and the layout-tree
// reader.
template <class T, class Round> void ForEachReadPass(const std::vector<uint8_t>& bytes, Round&& round)
{
    round([&](T& o) { ReadWith(bytes, [&](auto& r) { o.Transfer(r); }); });
    round([&](T& o) { ReadWith<SwappedBinaryReader>(bytes, [&](auto& r) { o.Transfer(r); }, kTransferSwapBytes); });
    round([&](T& o) { ReadByName(o, bytes, 0); });
}
