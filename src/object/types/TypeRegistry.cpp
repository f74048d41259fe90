/*
 * Keeps the process's table of class descriptors, looked up by persistent id, by name or by
 * runtime class index. Register copies an image into the class's static TypeInfo and enters it in
 * the id and name maps. BuildIdTables then numbers the parent tree in pre-order and fills the
 * range and class tables that derived-class queries read; before it has run those queries find
 * nothing, and classes registered later need another run. Placeholders for unknown ids live in a
 * separate map behind a lock. CreateObjectOfType runs a descriptor's factory and registers the
 * object as mode and id ask.
 */
#include "object/types/TypeRegistry.h"

#include "core/log/LogMessage.h"

#include <cstdio>
#include <cstring>

namespace
{

// Null until CreateTypeRegistry succeeds and again after DestroyTypeRegistry, so the free
// functions that read it test it first.
TypeRegistry* g_TypeRegistry = nullptr;

// Never a class name, so it can mark erased buckets (the maps never erase).
const char kNeverAClassName[] = "\x01<erased>";

bool NameLess(const char* a, const char* b)
{
    // strcmp compares bytes as unsigned characters.
    return std::strcmp(a, b) < 0;
}

char FoldAscii(char c)
{
    // Independent of the locale: 'Q' becomes 'q', while digits, underscores and bytes above 127
    // stay as they are.
    return (c >= 'A' && c <= 'Z') ? char(c - 'A' + 'a') : c;
}

bool EqualIgnoringAsciiCase(const char* a, const char* b)
{
    for (; *a && *b; ++a, ++b)
    {
        if (FoldAscii(*a) != FoldAscii(*b))
            return false;
    }
    // The loop stops at the first terminator, so the names match only when both end here: "Mesh"
    // against "MeshFilter" compares the terminator with 'F' and fails.
    return *a == *b;
}

// A node of the temporary class tree that numbering builds.
struct ClassTreeNode
{
    TypeInfo* type;
    // Links are node indices, with -1 for none, because growing the array may move the nodes.
    int32_t firstChild;
    int32_t nextSibling;
};

// Collects classes as a tree of sibling lists sorted by name, then numbers them. It borrows
// TypeInfo::classIndex as scratch space, so the indices mean nothing to other code between the
// first Add and the end of Number.
class ClassTreeBuilder
{
public:
    ClassTreeBuilder() : m_Nodes(MemoryCategory::Temporary) {}
    ~ClassTreeBuilder() { m_Nodes.Free(); }

    // Parents first; while building, classIndex holds the node index.
    void Add(TypeInfo* type)
    {
        // An index already set means the class is in the tree, so a parent shared by many classes
        // is added once.
        if (type->classIndex != kUnnumberedClassIndex)
            return;
        TypeInfo* parent = type->parent;
        // A parent may come later in the id map or be missing from it; adding it first gives it a
        // lower node index than its children, which Number relies on.
        if (parent && parent->classIndex == kUnnumberedClassIndex)
            Add(parent);
        int32_t index = int32_t(m_Nodes.size());
        m_Nodes.PushBack({type, -1, -1});
        type->classIndex = index;
        if (!parent)
            return;
        // Before the first child whose name is not less than this one's.
        int32_t* link = &m_Nodes[uint32_t(parent->classIndex)].firstChild;
        while (*link != -1 && NameLess(m_Nodes[uint32_t(*link)].type->name, type->name))
            link = &m_Nodes[uint32_t(*link)].nextSibling;
        m_Nodes[uint32_t(index)].nextSibling = *link;
        *link = index;
    }

    // Pre-order from every root in node order; returns the number of classes.
    int32_t Number()
    {
        // The node indices must go first, or the test below would take them for final numbers.
        for (ClassTreeNode& node : m_Nodes)
            node.type->classIndex = kUnnumberedClassIndex;
        int32_t total = 0;
        for (uint32_t i = 0; i < m_Nodes.size(); ++i)
        {
            // Parents precede their children in the array, so a node still unnumbered here is a
            // root. There can be several, as built-in types have no parent; each one's run starts
            // where the last ended.
            if (m_Nodes[i].type->classIndex == kUnnumberedClassIndex)
                total += NumberSubtree(int32_t(i), total);
        }
        return total;
    }

    const DynamicArray<ClassTreeNode>& Nodes() const { return m_Nodes; }

private:
    // Gives the node the index start, its children the runs that follow, and returns the size of
    // the subtree including the node. Root A with children B and C, and D below B, gives A 0, B 1,
    // D 2, C 3 and the counts 4, 2, 1, 1. D derives from B because 2 - 1 is less than 2; C does
    // not, because 3 - 1 is not.
    int32_t NumberSubtree(int32_t node, int32_t start)
    {
        TypeInfo* type = m_Nodes[uint32_t(node)].type;
        type->classIndex = start;
        int32_t size = 1;
        for (int32_t child = m_Nodes[uint32_t(node)].firstChild; child != -1;
             child = m_Nodes[uint32_t(child)].nextSibling)
            size += NumberSubtree(child, start + size);
        type->descendantCount = size;
        return size;
    }

    DynamicArray<ClassTreeNode> m_Nodes;
};

} // namespace

// The ids -1 and -2 are reserved as marker keys by both id maps, which is why lookups and inserts
// turn them away.
TypeRegistry::TypeRegistry()
    : m_HighestId(0), m_IdRanges(kObjectSystemCategory), m_BuiltinRanges(kObjectSystemCategory),
      m_ClassTable(nullptr), m_ClassCount(0), m_ClassTableRoom(0), m_Hooks(kTypeRegistryTableCategory),
      m_ByName(nullptr, kNeverAClassName), m_ById(-1, -2), m_Placeholders(-1, -2)
{
    m_ClassTable = static_cast<TypeInfo**>(AllocateTagged(uint32_t(sizeof(TypeInfo*)) * kClassTableRoom,
                                                          kObjectSystemCategory, 16, __FILE__, __LINE__));
    // If the allocation failed the room stays 0, and BuildIdTables asks for a table again.
    if (m_ClassTable)
        m_ClassTableRoom = kClassTableRoom;
}

TypeRegistry::~TypeRegistry()
{
    // Placeholders are the only descriptors allocated here; registered ones are static and must
    // not be freed.
    for (auto& entry : m_Placeholders)
        FreeTagged(entry.second, kObjectSystemCategory);
    if (m_ClassTable)
        FreeTagged(m_ClassTable, kObjectSystemCategory);
    m_IdRanges.Free();
    m_BuiltinRanges.Free();
    m_Hooks.Free();
}

// Reports a taken id but stops nothing: Register carries on and leaves the first class in the map.
// The ids -1 and -2 are never found, so any number of classes may use them.
void TypeRegistry::CheckUnique(int32_t persistentClassId, const char* name) const
{
    TypeInfo* existing = FindById(persistentClassId);
    if (!existing)
        return;
    char message[512];
    std::snprintf(message, sizeof(message), "Class id %d is registered twice: '%s' and already '%s'",
                  persistentClassId, name ? name : "", existing->name ? existing->name : "");
    LogMessage(message, 0, __FILE__, kDuplicateClassIdLine, kDuplicateClassIdMode);
}

void TypeRegistry::Register(const TypeRegistration& registration)
{
    const int32_t id = registration.image.persistentClassId;
    // Runs before the copy below, so that the message still shows the existing descriptor's name
    // if the same descriptor is registered again.
    CheckUnique(id, registration.image.name);
    *registration.typeInfo = registration.image;
    TypeInfo* type = registration.typeInfo;
    // An id or a name that is taken keeps its first class.
    if (id != -1 && id != -2)
        m_ById.insert(IdMap::value_type(id, type));
    if (id > m_HighestId)
        m_HighestId = id;
    // Hooks are stored in an array indexed by persistent id, so a negative id gets none.
    if ((registration.initHook || registration.postInitHook || registration.cleanupHook) && id >= 0)
    {
        // Id 114 needs 115 slots; the ids skipped on the way hold empty hooks, which CallHooks
        // passes over.
        uint32_t needed = uint32_t(id) + 1;
        if (m_Hooks.size() < needed)
            m_Hooks.ResizeInitialized(needed);
        // The array may still be too short if it could not grow, and then the hooks are dropped.
        if (m_Hooks.size() >= needed)
            m_Hooks[uint32_t(id)] = {registration.initHook, registration.postInitHook,
                                     registration.cleanupHook};
    }
    if (type->name && std::strcmp(type->name, kNeverAClassName) != 0)
        m_ByName.insert(NameMap::value_type(type->name, type));
}

TypeInfo* TypeRegistry::FindById(int32_t persistentClassId) const
{
    // The map's own marker keys must not be looked up.
    if (persistentClassId == -1 || persistentClassId == -2)
        return nullptr;
    IdMap::const_iterator it = m_ById.find(persistentClassId);
    return it == m_ById.end() ? nullptr : it->second;
}

TypeInfo* TypeRegistry::FindByName(const char* name, bool ignoreCase) const
{
    if (!name)
        return nullptr;
    if (!ignoreCase)
    {
        NameMap::const_iterator it = m_ByName.find(name);
        return it == m_ByName.end() ? nullptr : it->second;
    }
    // The map hashes the exact spelling, so ignoring case means a walk over all names. If two
    // names differ only in case, the map's iteration order decides which is returned.
    for (const auto& entry : m_ByName)
    {
        if (EqualIgnoringAsciiCase(entry.first, name))
            return entry.second;
    }
    return nullptr;
}

const char* TypeRegistry::GetTypeNameById(int32_t persistentClassId) const
{
    TypeInfo* type = FindById(persistentClassId);
    // Returns the descriptor's own string, or an empty one for an unknown id or a null name, so
    // callers need no null test.
    return type && type->name ? type->name : "";
}

int32_t TypeRegistry::GetTypeIdByName(const char* name) const
{
    TypeInfo* type = FindByName(name, false);
    return type ? type->persistentClassId : -1;
}

// Looks under the shared lock, allocates with no lock held, then inserts under the exclusive lock.
// The registered classes are not consulted, so a registered id passed here gets a placeholder too.
// The pointer stays valid until the registry is destroyed.
TypeInfo* TypeRegistry::GetPlaceholderType(int32_t persistentClassId)
{
    if (persistentClassId == -1 || persistentClassId == -2)
        return nullptr;
    m_PlaceholderLock.LockShared();
    IdMap::const_iterator it = m_Placeholders.find(persistentClassId);
    TypeInfo* found = it == m_Placeholders.end() ? nullptr : it->second;
    m_PlaceholderLock.UnlockShared();
    if (found)
        return found;

    TypeInfo* made = static_cast<TypeInfo*>(
        AllocateTagged(uint32_t(sizeof(TypeInfo)), kObjectSystemCategory, 16, __FILE__, __LINE__));
    if (!made)
        return nullptr;
    *made = TypeInfo{nullptr, nullptr, "", "", persistentClassId, -1, kUnnumberedClassIndex, 0, 0, 0, 0};

    m_PlaceholderLock.LockExclusive();
    std::pair<IdMap::iterator, bool> inserted =
        m_Placeholders.insert(IdMap::value_type(persistentClassId, made));
    // Read while still locked, because another thread's insert could invalidate the iterator.
    TypeInfo* result = inserted.first->second;
    m_PlaceholderLock.UnlockExclusive();
    // Another thread made one meanwhile: keep that one.
    if (!inserted.second)
        FreeTagged(made, kObjectSystemCategory);
    return result;
}

ClassRange TypeRegistry::GetClassRange(int32_t persistentClassId) const
{
    // Ids also come from files, so any value may arrive here.
    if (persistentClassId >= kFirstBuiltinClassId)
    {
        // Id 100003 reads slot 3. The subtraction cannot go negative after the test above.
        uint32_t index = uint32_t(persistentClassId - kFirstBuiltinClassId);
        return index < m_BuiltinRanges.size() ? m_BuiltinRanges[index] : kEmptyClassRange;
    }
    // Ids from 365 up to 99999 have no slot and end here, as do all ids while BuildIdTables has
    // not run.
    if (persistentClassId < 0 || uint32_t(persistentClassId) >= m_IdRanges.size())
        return kEmptyClassRange;
    return m_IdRanges[uint32_t(persistentClassId)];
}

void TypeRegistry::GetDerivedClasses(const TypeInfo* type, DynamicArray<TypeInfo*>& out,
                                     bool onlyConcrete) const
{
    // An unnumbered class has a negative index and therefore no run to walk. Results are appended;
    // out is not cleared.
    if (!type || type->classIndex < 0)
        return;
    for (int32_t i = 0; i < type->descendantCount; ++i)
    {
        // Null for indices beyond a class table that could not grow; those classes are skipped.
        TypeInfo* derived = GetClassByIndex(type->classIndex + i);
        if (derived && !(onlyConcrete && derived->isAbstract))
            out.PushBack(derived);
    }
}

void TypeRegistry::GetDerivedClassIds(int32_t persistentClassId, DynamicArray<int32_t>& out,
                                      bool onlyConcrete) const
{
    const TypeInfo* type = FindById(persistentClassId);
    if (!type || type->classIndex < 0)
        return;
    for (int32_t i = 0; i < type->descendantCount; ++i)
    {
        TypeInfo* derived = GetClassByIndex(type->classIndex + i);
        if (derived && !(onlyConcrete && derived->isAbstract))
            out.PushBack(derived->persistentClassId);
    }
}

void TypeRegistry::MarkClass(int32_t persistentClassId)
{
    if (TypeInfo* type = FindById(persistentClassId))
        type->markFlag = 1;
}

void TypeRegistry::BuildIdTables()
{
    // Descriptors are static and outlive a registry: the index an earlier
    // numbering left (or the zero of a parent that was never registered) must
    // not pass for a node of this tree, so every class and its ancestors start
    // unnumbered. This also lets the tables be built again after more classes
    // were registered.
    auto forgetIndices = [](TypeInfo* type)
    {
        for (; type; type = type->parent)
            type->classIndex = kUnnumberedClassIndex;
    };
    // Reset separately, since the id map need not contain this class.
    forgetIndices(SceneObject::GetClassTypeInfo());
    for (auto& entry : m_ById)
        forgetIndices(entry.second);

    ClassTreeBuilder tree;
    // Added first, so that its tree is numbered from 0 whatever order the hash map yields.
    tree.Add(SceneObject::GetClassTypeInfo());
    for (auto& entry : m_ById)
        tree.Add(entry.second);
    int32_t total = tree.Number();

    // The flags word of an object holds 11 bits of class index, 0x7FF meaning
    // "unassigned"; a class beyond that cannot be told apart.
    if (total > int32_t(kUnassignedClassIndex))
    {
        char message[160];
        std::snprintf(message, sizeof(message),
                      "%d classes are registered; objects can carry class indices up to %u only", total,
                      kUnassignedClassIndex - 1);
        LogMessage(message, 0, __FILE__, __LINE__, 1);
    }
    if (total > m_ClassTableRoom)
    {
        void* grown = ReallocateTagged(m_ClassTable, uint32_t(sizeof(TypeInfo*)) * uint32_t(total), 16,
                                       kObjectSystemCategory, 0, __FILE__, __LINE__);
        if (grown)
        {
            m_ClassTable = static_cast<TypeInfo**>(grown);
            m_ClassTableRoom = total;
        }
        else
        {
            LogMessage("The class table cannot hold every registered class", 0, __FILE__, __LINE__, 1);
        }
    }
    // When the table could not grow, only the classes that fit are reachable by index.
    m_ClassCount = total < m_ClassTableRoom ? total : m_ClassTableRoom;

    // Just the slots gained by this call are filled with the empty range. Ids never leave the map,
    // so slots from an earlier run are refreshed below.
    uint32_t oldIds = m_IdRanges.size();
    uint32_t oldBuiltins = m_BuiltinRanges.size();
    m_IdRanges.ResizeUninitialized(kClassIdRangeCount);
    m_BuiltinRanges.ResizeUninitialized(kBuiltinClassCount);
    for (uint32_t i = oldIds; i < m_IdRanges.size(); ++i)
        m_IdRanges[i] = kEmptyClassRange;
    for (uint32_t i = oldBuiltins; i < m_BuiltinRanges.size(); ++i)
        m_BuiltinRanges[i] = kEmptyClassRange;

    for (auto& entry : m_ById)
    {
        const TypeInfo* type = entry.second;
        int32_t id = type->persistentClassId;
        ClassRange range = {type->classIndex, type->descendantCount};
        // An id that fits neither table gets no range, and GetClassRange answers with the empty
        // one.
        if (id >= 0 && uint32_t(id) < m_IdRanges.size())
            m_IdRanges[uint32_t(id)] = range;
        else if (id >= kFirstBuiltinClassId && uint32_t(id - kFirstBuiltinClassId) < m_BuiltinRanges.size())
            m_BuiltinRanges[uint32_t(id - kFirstBuiltinClassId)] = range;
    }
    // Every numbered class, a parent that was never registered included.
    for (const ClassTreeNode& node : tree.Nodes())
    {
        if (node.type->classIndex < m_ClassCount)
            m_ClassTable[node.type->classIndex] = node.type;
    }
}

// Runs one kind of hook, chosen by the member pointer, in ascending persistent id. That order
// ignores the class tree, so a hook cannot count on its parent's having run.
void TypeRegistry::CallHooks(TypeHook Hooks::*which)
{
    for (uint32_t id = 0; id < m_Hooks.size(); ++id)
    {
        if (TypeHook hook = m_Hooks[id].*which)
            hook();
    }
}

void TypeRegistry::CallInitHooks()
{
    CallHooks(&Hooks::init);
}

void TypeRegistry::CallPostInitHooks()
{
    CallHooks(&Hooks::postInit);
}

void TypeRegistry::CallCleanupHooks()
{
    CallHooks(&Hooks::cleanup);
}

TypeRegistry* GetTypeRegistry()
{
    return g_TypeRegistry;
}

// A second call keeps the existing registry. If the allocation fails the pointer stays null.
void CreateTypeRegistry()
{
    if (g_TypeRegistry)
        return;
    void* memory =
        AllocateTagged(uint32_t(sizeof(TypeRegistry)), kObjectSystemCategory, 16, __FILE__, __LINE__);
    if (memory)
        g_TypeRegistry = new (memory) TypeRegistry();
}

void DestroyTypeRegistry()
{
    if (!g_TypeRegistry)
        return;
    // Built with placement new in tagged memory, so the destructor and the release are separate
    // steps.
    g_TypeRegistry->~TypeRegistry();
    FreeTagged(g_TypeRegistry, kObjectSystemCategory);
    g_TypeRegistry = nullptr;
}

void RegisterType(TypeRegistry& registry, const TypeRegistration& registration)
{
    registry.Register(registration);
}

void RegisterBuiltinType(TypeRegistry& registry, int32_t persistentClassId, TypeInfo* typeInfo,
                         const char* name, const char* nameSpace)
{
    TypeRegistration registration = {};
    registration.image.name = name;
    registration.image.nameSpace = nameSpace;
    registration.image.persistentClassId = persistentClassId;
    // Zero would be a valid class index, so the unnumbered mark must be set explicitly.
    registration.image.classIndex = kUnnumberedClassIndex;
    registration.typeInfo = typeInfo;
    registry.Register(registration);
}

TypeInfo* FindTypeById(int32_t persistentClassId)
{
    return g_TypeRegistry ? g_TypeRegistry->FindById(persistentClassId) : nullptr;
}

void CollectDerivedClassIds(int32_t persistentClassId, DynamicArray<int32_t>& out, bool onlyConcrete)
{
    if (TypeRegistry* registry = GetTypeRegistry())
        registry->GetDerivedClassIds(persistentClassId, out, onlyConcrete);
}

SceneObject* CreateObjectOfType(const TypeInfo* type, InstanceId id, MemoryCategory category, int32_t mode)
{
    if (!type || !type->factory)
        return nullptr;
    SceneObject* object = type->factory(category, mode);
    if (!object)
        return nullptr;
    // An id of 0 means none was given, and registration further down takes over.
    if (id != 0)
    {
        // The registering functions receive just the object, so its id must be in place first.
        // With kCreateUnregisteredWithId neither branch runs and the caller gets an unregistered
        // object.
        object->SetInstanceId(id);
        object->UpdateClassIndex();
        if (mode == kCreateRegisteredLocked)
            RegisterObjectWithIdLocked(object);
        else if (mode == kCreateRegisteredNoLock)
            RegisterObjectWithId(object);
        return object;
    }
    // Without an id, kCreateUnregisteredWithId also registers the object, through the else branch.
    if (mode == kCreateRegisteredNoLock)
        RegisterObjectNoLock(object);
    else
        RegisterNewObject(object);
    return object;
}
