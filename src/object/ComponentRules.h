#pragma once

#include "core/memory/DynamicArray.h"

#include <cstdint>

// The fixed rules of which component classes go together on one entity: the
// classes a class requires (added with it, not removable while it is there),
// the classes it cannot share an entity with, and the classes an entity may
// carry more than once. Built from the type registry on the first query, so
// every class must be registered by then. Main thread only.

constexpr MemoryCategory kComponentRuleCategory = MemoryCategory(51);

// Sorted, without duplicates; empty for a class without rules (and for an
// unregistered id).
const DynamicArray<int32_t>& GetRequiredComponentClasses(int32_t classId);
const DynamicArray<int32_t>& GetConflictingComponentClasses(int32_t classId);
// Exact membership: a class derived from one in the set does not inherit it.
bool AllowsMultipleComponents(int32_t classId);
// Transform and AnchoredTransform.
bool IsTransformClass(int32_t classId);

// Fills the tables once; later calls return at once.
void BuildComponentRuleTables();
// The tables' life: made empty at start-up, freed at shutdown. A query after
// destruction makes them again (and fills them from the registry of then).
void CreateComponentRuleTables();
void DestroyComponentRuleTables();
