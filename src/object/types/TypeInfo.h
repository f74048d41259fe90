#pragma once

#include "core/memory/Allocation.h"

#include <cstdint>

class SceneObject;

// Makes an object of one class, not yet registered; null when the class is
// abstract or the allocation failed.
using ObjectFactory = SceneObject* (*)(MemoryCategory category, int32_t creationMode);
using TypeHook = void (*)();

// Class index of a class the registry has not numbered yet.
constexpr int32_t kUnnumberedClassIndex = int32_t(0x80000000u);

// One per registered class, static. Written by the registry at start-up and
// read-only afterwards.
struct TypeInfo
{
    TypeInfo* parent;
    ObjectFactory factory;
    const char* name;
    const char* nameSpace;
    int32_t persistentClassId;
    // sizeof the class; 0 for built-in types, -1 for placeholders.
    int32_t instanceSize;
    // Pre-order number in the class tree, siblings by name; the subtree of a
    // class is the run [classIndex, classIndex + descendantCount).
    int32_t classIndex;
    int32_t descendantCount;
    uint8_t isAbstract;
    uint8_t extraFlag;
    uint8_t markFlag;

    // One subtraction and one unsigned compare, no walk up the parents.
    bool IsDerivedFrom(const TypeInfo* base) const
    {
        return uint32_t(classIndex) - uint32_t(base->classIndex) < uint32_t(base->descendantCount);
    }
};

// The run of class indices that belongs to one class and its descendants.
struct ClassRange
{
    int32_t classIndex;
    int32_t descendantCount;

    bool Contains(int32_t index) const
    {
        return uint32_t(index) - uint32_t(classIndex) < uint32_t(descendantCount);
    }
};

// The range no class index falls into.
constexpr ClassRange kEmptyClassRange = {kUnnumberedClassIndex, 0};

// What a registration routine hands to RegisterType: the descriptor's image, the
// class's own static descriptor it is copied into, and the class's hooks.
struct TypeRegistration
{
    TypeInfo image;
    TypeInfo* typeInfo;
    TypeHook initHook;
    TypeHook postInitHook;
    TypeHook cleanupHook;
};
