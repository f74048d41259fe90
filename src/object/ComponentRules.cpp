/*
 * Keeps the component class rules in one lazily filled set of tables: two maps from class id to a
 * sorted id list, and one set of ids. The first query calls BuildComponentRuleTables, which
 * expands the constant pairs through the type registry and sets a flag so that later queries only
 * look up. Start-up and shutdown callbacks create and destroy the table object, and a query
 * without one creates it again. Classes registered after the tables are filled get no rules from
 * their bases.
 */
#include "object/ComponentRules.h"

#include "core/containers/StringArray.h"
#include "core/threads/StartupCallbackTable.h"
#include "object/types/TypeRegistry.h"

#include <algorithm>
#include <map>
#include <new>
#include <set>

namespace
{

using ClassIdList = DynamicArray<int32_t>;
using RuleMap = std::map<int32_t, ClassIdList, std::less<int32_t>,
                         StandardAllocator<std::pair<const int32_t, ClassIdList>, kComponentRuleCategory>>;
using ClassIdSet = std::set<int32_t, std::less<int32_t>, StandardAllocator<int32_t, kComponentRuleCategory>>;

struct ComponentRuleTables
{
    RuleMap required;
    RuleMap conflicts;
    ClassIdSet multiple;
    uint8_t built = 0;
};

ComponentRuleTables* s_Tables = nullptr;

struct ClassPair
{
    int32_t classId;
    int32_t otherId;
};

// Each class requires the other; a class and all its descendants take the rule.
const ClassPair kRequiredPairs[] = {
    {25, 4},  {33, 4},  {12, 4},  {15, 4},  {76, 4},  {198, 4}, {199, 4},  {20, 4},   {108, 4},  {212, 4},
    {54, 4},  {50, 4},  {53, 4},  {230, 4}, {230, 50}, {247, 50}, {133, 4}, {82, 4},   {81, 4},   {167, 4},
    {169, 180}, {168, 180}, {170, 180}, {164, 180}, {165, 180}, {166, 180}, {102, 4}, {102, 23}, {56, 4},
    {57, 54}, {75, 54}, {124, 20}, {92, 20}, {122, 4}, {223, 224}, {183, 4}, {183, 137},
};

// Each direction separately.
const ClassPair kConflictPairs[] = {
    {33, 102}, {33, 212}, {102, 33}, {23, 212}, {212, 33}, {212, 23},
    {54, 50},  {54, 53},  {54, 230}, {56, 50},  {56, 53},  {56, 230}, {57, 50}, {57, 53}, {57, 230},
    {75, 50},  {75, 53},  {75, 230},
    {50, 54},  {50, 56},  {50, 57},  {50, 75},  {53, 54},  {53, 56},  {53, 57}, {53, 75},
    {230, 54}, {230, 56}, {230, 57}, {230, 75},
    {246, 54}, {246, 56}, {246, 57},
    // A second area effector of any kind.
    {248, 54}, {248, 56}, {248, 248},
};

const int32_t kMultipleInstanceClasses[] = {
    45,  58,  59,  60,  61,  64,  65,  68,  70,  82,  114, 135, 136, 138, 144,
    145, 148, 153, 191, 231, 232, 233, 234, 235, 247, 254, 255, 256, 257,
};

ComponentRuleTables& Tables()
{
    if (!s_Tables)
        CreateComponentRuleTables();
    return *s_Tables;
}

// Finds the first element not below id and stops if it is id itself, so the list stays sorted and
// free of duplicates. The position is kept as an index because PushBack may move the storage.
// Inserting 33 into {20, 50} gives index 1, then {20, 50, 33}, and the rotation makes it {20, 33,
// 50}.
void InsertSorted(ClassIdList& list, int32_t id)
{
    int32_t* at = std::lower_bound(list.begin(), list.end(), id);
    if (at != list.end() && *at == id)
        return;
    const uint32_t index = uint32_t(at - list.begin());
    list.PushBack(id);
    std::rotate(list.begin() + index, list.end() - 1, list.end());
}

// Makes an empty list for an id seen for the first time, so even a query can add an entry. Map
// nodes do not move, so a returned reference lasts until the tables are cleared or destroyed.
ClassIdList& EntryOf(RuleMap& map, int32_t classId)
{
    return map.try_emplace(classId, kComponentRuleCategory).first->second;
}

// The rule goes to the class and to every class derived from it, abstract
// ones included.
void AddRule(RuleMap& map, int32_t classId, int32_t otherId)
{
    // Only classId is expanded to its descendants. otherId is stored as given, so whoever searches
    // with the list must match derived classes itself, as Entity does with class ranges.
    ClassIdList classes(kComponentRuleCategory);
    CollectDerivedClassIds(classId, classes, false);
    for (int32_t id : classes)
        InsertSorted(EntryOf(map, id), otherId);
    classes.Free();
}

void StartComponentRuleTables(void*)
{
    CreateComponentRuleTables();
}

void EndComponentRuleTables(void*)
{
    DestroyComponentRuleTables();
}

struct RegisterComponentRuleTables
{
    RegisterComponentRuleTables()
    {
        RegisterStartupCallback(&StartComponentRuleTables, &EndComponentRuleTables, 0, nullptr);
    }
} s_RegisterComponentRuleTables;

} // namespace

void CreateComponentRuleTables()
{
    if (s_Tables)
        return;
    void* memory = AllocateTagged(uint32_t(sizeof(ComponentRuleTables)), kComponentRuleCategory, 16, __FILE__,
                                  __LINE__);
    if (memory)
        s_Tables = new (memory) ComponentRuleTables();
}

void DestroyComponentRuleTables()
{
    if (!s_Tables)
        return;
    // Placement new built the object, so its destructor is called by hand before the memory goes
    // back.
    s_Tables->~ComponentRuleTables();
    FreeTagged(s_Tables, kComponentRuleCategory);
    s_Tables = nullptr;
}

void BuildComponentRuleTables()
{
    ComponentRuleTables& tables = Tables();
    if (tables.built)
        return;
    tables.built = 1;
    tables.required.clear();
    tables.conflicts.clear();
    tables.multiple.clear();
    for (const ClassPair& pair : kRequiredPairs)
        AddRule(tables.required, pair.classId, pair.otherId);
    for (const ClassPair& pair : kConflictPairs)
    {
        // A pair with -1 on either side makes no rule.
        if (pair.classId != -1 && pair.otherId != -1)
            AddRule(tables.conflicts, pair.classId, pair.otherId);
    }
    for (int32_t id : kMultipleInstanceClasses)
        tables.multiple.insert(id);
}

const DynamicArray<int32_t>& GetRequiredComponentClasses(int32_t classId)
{
    BuildComponentRuleTables();
    return EntryOf(Tables().required, classId);
}

const DynamicArray<int32_t>& GetConflictingComponentClasses(int32_t classId)
{
    BuildComponentRuleTables();
    return EntryOf(Tables().conflicts, classId);
}

bool AllowsMultipleComponents(int32_t classId)
{
    BuildComponentRuleTables();
    return Tables().multiple.count(classId) != 0;
}

bool IsTransformClass(int32_t classId)
{
    return classId == 4 || classId == 224;
}
