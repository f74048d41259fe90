#pragma once

#include "object/types/SceneObject.h"
#include "object/types/TypeRegistry.h"

#include <cstdint>
#include <vector>

// The objects made for a file the build writes: reset to their defaults, and
// destroyed, the last made first, once the file is written.
class WrittenObjects
{
public:
    WrittenObjects() = default;
    ~WrittenObjects()
    {
        for (auto it = m_Objects.rbegin(); it != m_Objects.rend(); ++it)
            DestroySceneObject(*it);
    }
    WrittenObjects(const WrittenObjects&) = delete;
    WrittenObjects& operator=(const WrittenObjects&) = delete;

    // An object of the class; null when the class is not registered.
    SceneObject* Make(const TypeInfo* type)
    {
        SceneObject* object = type ? CreateObjectOfType(type, 0, MemoryCategory::Default, 0) : nullptr;
        if (object)
        {
            object->Reset();
            m_Objects.push_back(object);
        }
        return object;
    }
    SceneObject* Make(int32_t classId) { return Make(FindTypeById(classId)); }
    template <class T> T* Make(int32_t classId) { return static_cast<T*>(Make(classId)); }
    template <class T> T* Make() { return static_cast<T*>(Make(T::GetClassTypeInfo())); }

private:
    std::vector<SceneObject*> m_Objects;
};
