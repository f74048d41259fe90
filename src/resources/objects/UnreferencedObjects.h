#pragma once

#include "core/memory/DynamicArray.h"
#include "object/ObjectSweep.h"
#include "object/types/SceneObject.h"

#include <cstdint>

// Finding and releasing the objects that nothing in use references any more: a
// mark-and-sweep pass over all live objects on the main thread. Roots are the
// components of scenes, the global managers, the objects of the package
// registry, objects with the keep bit, whatever the handlers of event list 7
// mark and, while the script runtime is up, every engine object whose wrapper a
// live managed object reaches; references are followed from there (a script
// component's through its managed objects), and what stays unmarked is
// released in batches.

// Source line of the error logged when objects were made or destroyed while marking.
constexpr int kObjectCountChangedWhileMarkingLine = 275;
// Visibility value bit of an object that is kept with no references.
constexpr uint32_t kKeepWithoutReferencesVisibilityBit = 32;
// Transfer flags of the reference walk of one object.
constexpr uint32_t kReferenceMarkingTransferFlags = 0x2002000;

// One live object of a collection. Flags: bits 0 to 28 the persistent class
// id, then marked, persistent, keep.
struct CollectionEntry
{
    SceneObject* object;
    uint32_t flags;
};
constexpr uint32_t kCollectionClassMask = 0x1FFFFFFF;
constexpr uint32_t kCollectionMarkedBit = 1u << 29;
constexpr uint32_t kCollectionPersistentBit = 1u << 30;
constexpr uint32_t kCollectionKeepBit = 1u << 31;
static_assert(kCollectionMarkedBit == kMarkingEntryDirtyBit, "one marked bit for the table and the index");

// False for the leaf classes: they are marked but hold no references worth following.
bool IsTraversedClass(int32_t persistentClassId);

class ReferenceMarker;
// Marks the object of the id when the collection holds it unmarked; objects of
// traversed classes are then walked for their references too.
void MarkById(InstanceId id, ReferenceMarker& marker);

// The whole pass. The flag asks for a memory checkpoint, which this build does not keep.
void CollectUnreferencedObjects(uint8_t checkpoint);
