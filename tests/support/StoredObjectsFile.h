#pragma once

#include "object/TypeRegistry.h"
#include "serialize/ObjectStore.h"
#include "serialize/TransferEntries.h"
#include "serialize/writer/SerializedFileWriter.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <memory>
#include <string>
#include <vector>

// Writes a serialized file of objects of registered classes, each stored with
// the current layout of its class. An object's data is that of a fresh
// instance, optionally changed by a callback before it is written.
class StoredObjectsFile
{
public:
    using Fill = std::function<void(SceneObject&)>;

    // With raw data the bytes are stored as given instead.
    void Add(int64_t localId, int32_t classId, const Fill& fill = nullptr,
             const std::vector<uint8_t>* raw = nullptr)
    {
        SceneObject* prototype = CreateObjectOfType(FindTypeById(classId), 0, MemoryCategory::Default, 0);
        ASSERT_NE(prototype, nullptr) << classId;
        if (fill)
            fill(*prototype);
        DynamicArray<uint8_t> bytes(MemoryCategory::Temporary);
        ASSERT_TRUE(WriteObjectToMemory(bytes, *prototype, 0));
        if (raw)
            m_Data.push_back(*raw);
        else
            m_Data.emplace_back(bytes.begin(), bytes.end());
        SerializedObjectDescription object;
        object.pathId = localId;
        object.type = TypeIndex(classId, *prototype);
        m_Description.objects.PushBack(object);
        DestroySceneObject(prototype);
    }

    bool Save(const std::string& path)
    {
        for (uint32_t i = 0; i < m_Description.objects.size(); ++i)
        {
            m_Description.objects[i].data = m_Data[i].data();
            m_Description.objects[i].size = uint32_t(m_Data[i].size());
        }
        std::sort(m_Description.objects.begin(), m_Description.objects.end(),
                  [](const auto& a, const auto& b) { return a.pathId < b.pathId; });
        return m_Writer.WriteToPath(m_Description, path.c_str());
    }

private:
    int32_t TypeIndex(int32_t classId, SceneObject& prototype)
    {
        for (uint32_t i = 0; i < m_Description.types.size(); ++i)
        {
            if (m_Description.types[i].classId == classId)
                return int32_t(i);
        }
        m_Trees.push_back(std::make_unique<LayoutTree>(MemoryCategory::Temporary));
        BuildLayoutTree(prototype, *m_Trees.back(), 0);
        SerializedTypeDescription type;
        type.classId = classId;
        type.tree = m_Trees.back().get();
        m_Description.types.PushBack(type);
        return int32_t(m_Description.types.size()) - 1;
    }

    SerializedFileDescription m_Description;
    std::vector<std::unique_ptr<LayoutTree>> m_Trees;
    std::vector<std::vector<uint8_t>> m_Data;
    SerializedFileWriter m_Writer;
};
