#pragma once

#include "object/serialize/ObjectStore.h"
#include "object/serialize/TransferEntries.h"
#include "object/serialize/writer/ObjectFileBuilder.h"
#include "object/types/TypeRegistry.h"

#include <gtest/gtest.h>

#include <functional>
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
        EXPECT_TRUE(m_Builder.Add(localId, *prototype, 0, raw ? raw->data() : nullptr,
                                  raw ? uint32_t(raw->size()) : 0u));
        DestroySceneObject(prototype);
    }

    bool Save(const std::string& path) { return m_Builder.Save(path.c_str()); }

private:
    ObjectFileBuilder m_Builder;
};
