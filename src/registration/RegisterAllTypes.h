#pragma once

#include "object/types/TypeInfo.h"

#include <cstdint>

// Registers every class of the program after SceneObject: the built-in types,
// the core classes in their fixed order, then the module initialisers' classes.
// The table sits above every class it names, so each built class is bound to
// its row here and nowhere else.
void RegisterAllTypes();
void RegisterBuiltinTypes();

// What a core class's row of the registration table says.
enum CoreClassKind : uint8_t
{
    kConcreteClass = 0,
    kAbstractClass = 1,
    // Concrete, with extraFlag set.
    kConcreteExtraClass = 2,
};
enum CoreClassHooks : uint8_t
{
    kNoHooks = 0,
    kInitHook = 1,
    kPostInitHook = 2,
    kCleanupHook = 4,
};

// The C++ class behind a row, once its subsystem has built it.
struct CoreClassBinding
{
    TypeInfo* typeInfo;
    ObjectFactory factory;
    int32_t instanceSize;
    TypeHook initHook;
    TypeHook postInitHook;
    TypeHook cleanupHook;
    // Set when the class comes with its own registration routine, which then
    // registers it instead of the fields above.
    void (*registration)();
};

struct CoreClassRow
{
    int32_t persistentClassId;
    const char* name;
    int32_t parentClassId;
    CoreClassKind kind;
    uint8_t hooks;
    // Null while the class is not part of the program: the row then registers a
    // descriptor with its id, parent and kind and no factory, so the class tree
    // and the id tables are complete.
    const CoreClassBinding* binding;
};

constexpr int32_t kCoreClassCount = 88;
// The 88 rows in registration order.
const CoreClassRow* GetCoreClassRows();
// The ids of the built-in types in registration order.
const int32_t* GetBuiltinTypeOrder();
