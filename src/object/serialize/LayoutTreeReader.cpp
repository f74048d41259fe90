/*
 * Finds fields by name in a tree describing stored data and works out where each one's bytes lie,
 * so data can be read in an order or shape other than the stored one. BeginField pushes a record
 * for the found child and EndField pops it; reads in between use that record's position, and
 * BeginArray adds a cursor that selects elements. Child positions come from Skip, which walks
 * stored sizes and reads array counts from the same stream that serves the values. Two
 * process-wide registries feed the lookup: former field names widen the name match, and converters
 * are offered when the type differs. Init must run first, then the stream must be opened, and
 * begin and end calls must nest strictly.
 */
#include "object/serialize/LayoutTreeReader.h"

#include "core/containers/HashFunctions.h"
#include "core/containers/StringArray.h"
#include "core/log/LogMessage.h"
#include "core/memory/NewTagged.h"
#include "object/types/TypeRegistry.h"

#include <algorithm>
#include <cstdio>
#include <map>
#include <new>
#include <set>
#include <utility>

namespace
{

// Orders by characters, not addresses, so a caller's own copy of a name finds the entry. The
// containers hold bare pointers, so a text must stay alive and unchanged while it is a key.
struct TextLess
{
    bool operator()(const char* a, const char* b) const { return std::strcmp(a, b) < 0; }
};

// Two texts, the first compared first.
using TextPair = std::pair<const char*, const char*>;
struct TextPairLess
{
    bool operator()(const TextPair& a, const TextPair& b) const
    {
        const int first = std::strcmp(a.first, b.first);
        return first != 0 ? first < 0 : std::strcmp(a.second, b.second) < 0;
    }
};

template <class T> using RegistryAllocator = StandardAllocator<T, kSerializeRegistryCategory>;
using NameSet = std::set<const char*, TextLess, RegistryAllocator<const char*>>;
using ConverterMap = std::map<TextPair, FieldConverter, TextPairLess,
                              RegistryAllocator<std::pair<const TextPair, FieldConverter>>>;

// Yields null when memory runs out, so callers test the result before using it.
template <class T, class... Args> T* NewInRegistryMemory(Args&&... args)
{
    return NewTaggedWithFlags<T>(kSerializeRegistryCategory, kAllocateNullOnFailure, std::forward<Args>(args)...);
}

template <class T> void DeleteInRegistryMemory(T* object)
{
    DeleteTagged(object, kSerializeRegistryCategory);
}

FormerFieldNameRegistry* g_FormerNames = nullptr;
ConverterMap* g_Converters = nullptr;

// Saturates instead of wrapping: 0xFFFFFFF0 + 0x20 would wrap to 0x10 and look like an early
// position, but here it becomes 0xFFFFFFFF, which no read can start from inside the range.
uint32_t ClampPosition(uint64_t position)
{
    return uint32_t(std::min<uint64_t>(position, UINT32_MAX));
}

} // namespace

// A struct of its own rather than an alias, because the header can forward-declare a struct and so
// keep the set type out of sight.
struct FormerFieldNames : NameSet
{
};

// ---- former names ----------------------------------------------------------------------------------

struct FormerFieldNameRegistry::Table
{
    std::map<TextPair, FormerFieldNames, TextPairLess,
             RegistryAllocator<std::pair<const TextPair, FormerFieldNames>>>
        entries;
};

// The table may be null after a failed allocation; the methods that use it test for that and then
// act as if it were empty.
FormerFieldNameRegistry::FormerFieldNameRegistry(bool copyNames)
    : m_Table(NewInRegistryMemory<Table>()), m_CopyNames(copyNames)
{
}

FormerFieldNameRegistry::~FormerFieldNameRegistry()
{
    // The map's destructor would release its nodes but not the copied texts they point to, so
    // those go first.
    Clear();
    DeleteInRegistryMemory(m_Table);
}

// Null means that a copy could not be allocated; without copying, the caller's pointer comes back
// as it is.
const char* FormerFieldNameRegistry::Keep(const char* text)
{
    if (!m_CopyNames)
        return text;
    const uint32_t size = uint32_t(std::strlen(text)) + 1;
    char* copy = static_cast<char*>(AllocateTaggedWithFlags(size, 16, kSerializeRegistryCategory,
                                                            kAllocateNullOnFailure, __FILE__, __LINE__));
    if (copy)
        std::memcpy(copy, text, size);
    return copy;
}

void FormerFieldNameRegistry::Add(const char* typeName, const char* formerName, const char* currentName)
{
    if (!m_Table || !typeName || !formerName || !currentName)
        return;
    // Key texts are kept only for a new pair, and the former name only once it is known to be
    // absent. Copying earlier would leave copies that no entry owns.
    auto entry = m_Table->entries.find(TextPair(typeName, currentName));
    if (entry == m_Table->entries.end())
    {
        const char* keptType = Keep(typeName);
        const char* keptCurrent = Keep(currentName);
        if (!keptType || !keptCurrent)
        {
            // Just one of the two copies may have failed, so the other has to be released. Without
            // copying, the pointers belong to the caller.
            if (m_CopyNames)
            {
                FreeTagged(const_cast<char*>(keptType), kSerializeRegistryCategory);
                FreeTagged(const_cast<char*>(keptCurrent), kSerializeRegistryCategory);
            }
            return;
        }
        entry = m_Table->entries.emplace(TextPair(keptType, keptCurrent), FormerFieldNames()).first;
    }
    if (entry->second.count(formerName))
        return;
    if (const char* kept = Keep(formerName))
        entry->second.insert(kept);
}

bool FormerFieldNameRegistry::IsFormerName(const char* typeName, const char* currentName,
                                           const char* candidate) const
{
    if (!m_Table || !typeName || !currentName || !candidate || m_Table->entries.empty())
        return false;
    auto entry = m_Table->entries.find(TextPair(typeName, currentName));
    return entry != m_Table->entries.end() && entry->second.count(candidate) != 0;
}

bool FormerFieldNameRegistry::HasFormerNames(const char* typeName, const char* currentName) const
{
    if (!m_Table || !typeName || !currentName || m_Table->entries.empty())
        return false;
    auto entry = m_Table->entries.find(TextPair(typeName, currentName));
    // An entry can exist with an empty set, when copying the former name failed after the entry
    // was made, so finding the pair is not enough.
    return entry != m_Table->entries.end() && !entry->second.empty();
}

const FormerFieldNames* FormerFieldNameRegistry::Find(const char* typeName, const char* currentName) const
{
    if (!m_Table || !typeName || !currentName || m_Table->entries.empty())
        return nullptr;
    auto entry = m_Table->entries.find(TextPair(typeName, currentName));
    return entry != m_Table->entries.end() && !entry->second.empty() ? &entry->second : nullptr;
}

const FormerFieldNames* FindFormerFieldNames(const FormerFieldNameRegistry* table, const char* typeName,
                                             const char* fieldName)
{
    return table ? table->Find(typeName, fieldName) : nullptr;
}

const char* FormerFieldNameAt(const FormerFieldNames* names, uint32_t index)
{
    if (!names || index >= names->size())
        return nullptr;
    // Walks the set from its start, so the cost grows with the index.
    return *std::next(names->begin(), index);
}

void FormerFieldNameRegistry::Clear()
{
    if (!m_Table)
        return;
    if (m_CopyNames)
    {
        // From here until the map is cleared its keys point to freed memory, so no lookup may run
        // in between; clearing destroys the nodes without comparing keys.
        for (auto& [key, names] : m_Table->entries)
        {
            for (const char* name : names)
                FreeTagged(const_cast<char*>(name), kSerializeRegistryCategory);
            FreeTagged(const_cast<char*>(key.first), kSerializeRegistryCategory);
            FreeTagged(const_cast<char*>(key.second), kSerializeRegistryCategory);
        }
    }
    m_Table->entries.clear();
}

FormerFieldNameRegistry* GetFormerFieldNameRegistry()
{
    return g_FormerNames;
}

void CreateFormerFieldNameRegistry()
{
    // A second call keeps the existing table and its names.
    if (!g_FormerNames)
        g_FormerNames = NewInRegistryMemory<FormerFieldNameRegistry>(false);
}

void DestroyFormerFieldNameRegistry()
{
    DeleteInRegistryMemory(g_FormerNames);
    g_FormerNames = nullptr;
}

void RegisterFormerFieldName(const char* typeName, const char* formerName, const char* currentName)
{
    if (g_FormerNames)
        g_FormerNames->Add(typeName, formerName, currentName);
}

void RegisterFormerFieldNameForSubclasses(const char* baseTypeName, const char* formerName,
                                          const char* currentName)
{
    if (!g_FormerNames)
        return;
    TypeRegistry* registry = GetTypeRegistry();
    const TypeInfo* base = registry ? registry->FindByName(baseTypeName, false) : nullptr;
    // A class the type registry does not know is still recorded under the given name, so its own
    // fields match even though no subclasses can be listed.
    if (!base)
    {
        g_FormerNames->Add(baseTypeName, formerName, currentName);
        return;
    }
    DynamicArray<TypeInfo*> classes(MemoryCategory::Temporary);
    registry->GetDerivedClasses(base, classes, false);
    if (classes.empty())
        g_FormerNames->Add(base->name, formerName, currentName);
    // The global table stores these name pointers uncopied, so the type descriptions must outlive
    // it.
    for (TypeInfo* type : classes)
        g_FormerNames->Add(type->name, formerName, currentName);
}

// ---- converters ------------------------------------------------------------------------------------

void RegisterFieldConverter(const char* storedTypeName, const char* currentTypeName, FieldConverter converter)
{
    if (!storedTypeName || !currentTypeName)
        return;
    if (!g_Converters)
        g_Converters = NewInRegistryMemory<ConverterMap>();
    // Replacing a converter keeps the key pointers of the first registration, so those first texts
    // must live until the registry is cleared, even if later calls pass others.
    if (g_Converters)
        (*g_Converters)[TextPair(storedTypeName, currentTypeName)] = converter;
}

FieldConverter FindFieldConverter(const char* storedTypeName, const char* currentTypeName)
{
    if (!g_Converters || !storedTypeName || !currentTypeName)
        return nullptr;
    auto found = g_Converters->find(TextPair(storedTypeName, currentTypeName));
    return found != g_Converters->end() ? found->second : nullptr;
}

void ClearFieldConverters()
{
    DeleteInRegistryMemory(g_Converters);
    g_Converters = nullptr;
}

// ---- reader ----------------------------------------------------------------------------------------

LayoutTreeReader::LayoutTreeReader()
    : SerializerBase(0, nullptr, MemoryCategory(0)), m_BasePosition(0), m_ByteSize(0), m_RangeEnd(0),
      m_Fields(kLayoutTreeReaderStackCategory), m_Cursors(kLayoutTreeReaderStackCategory), m_DidRead(false),
      m_OwnFormerNames(nullptr), m_KnownPositions(kLayoutTreeReaderStackCategory),
      m_KnownStamps(kLayoutTreeReaderStackCategory), m_NameHashes(kLayoutTreeReaderStackCategory)
{
    // Up to 64 nested fields and arrays fit before either stack has to grow.
    m_Fields.Reserve(64);
    m_Cursors.Reserve(64);
}

LayoutTreeReader::~LayoutTreeReader()
{
    m_NameHashes.Free();
    m_KnownStamps.Free();
    m_KnownPositions.Free();
    m_Cursors.Free();
    m_Fields.Free();
}

// Makes the reader reusable for another object. The object reference converter is left as set,
// while the own former-name table must be set again after this call.
void LayoutTreeReader::Init(LayoutTreeIterator root, uint32_t basePosition, uint32_t byteSize,
                            uint32_t transferFlags, MemoryCategory category)
{
    m_Root = root;
    m_ReadFailed = false;
    m_BasePosition = basePosition;
    m_ByteSize = byteSize;
    m_RangeEnd = ClampPosition(uint64_t(basePosition) + byteSize);
    m_TransferFlags = transferFlags;
    m_MemoryCategory = category;
    m_OwnFormerNames = nullptr;
    m_Fields.ResizeUninitialized(0);
    m_Cursors.ResizeUninitialized(0);
    const uint32_t nodes = root ? uint32_t(root.GetTree()->GetNodeCount()) : 0;
    // Both arrays must have one slot per node. If either cannot be sized, the stamps are emptied;
    // PositionAfter tests their size, so it then skips fields afresh instead of using remembered
    // positions.
    if (m_KnownStamps.ResizeUninitialized(nodes) && m_KnownPositions.ResizeUninitialized(nodes))
    {
        // Without a root the arrays stay empty (and their data null).
        if (nodes > 0)
            std::memset(m_KnownStamps.data(), 0, nodes * sizeof(uint32_t));
    }
    else
        m_KnownStamps.ResizeUninitialized(0);
    // Starts at 1 because the cleared stamps are 0, which must match no open record.
    m_NextStamp = 1;
    m_SeekedElements = 0;
    const LayoutTree* tree = root ? root.GetTree() : nullptr;
    // Hashes depend only on the tree, so successive objects with the same layout reuse them.
    if (tree != m_HashedTree || m_NameHashes.size() != nodes)
    {
        // Stays null if the resize fails; ChildNameEquals then compares the names directly.
        m_HashedTree = nullptr;
        if (m_NameHashes.ResizeUninitialized(nodes))
        {
            std::memset(m_NameHashes.data(), 0, nodes * sizeof(uint32_t));
            m_HashedTree = tree;
        }
    }
}

namespace
{

// Never 0, which marks a hash not yet computed.
uint32_t NameHash(const char* name)
{
    const uint32_t hash = name ? FNV1aStringHash(name) : 1;
    // Turning 0 into 1 can at worst add a collision, which the text comparison in ChildNameEquals
    // settles.
    return hash ? hash : 1;
}

} // namespace

// Different hashes prove the names differ, while equal ones prove nothing, so a match is always
// confirmed on the names. Each stored hash is computed on first use.
bool LayoutTreeReader::ChildNameEquals(LayoutTreeIterator child, const char* name, uint32_t nameHash)
{
    const uint32_t slot = uint32_t(child.GetIndex());
    if (child.GetTree() == m_HashedTree && slot < m_NameHashes.size())
    {
        uint32_t& hash = m_NameHashes[slot];
        if (hash == 0)
            hash = NameHash(child.Name());
        if (hash != nameHash)
            return false;
    }
    return LayoutTreeNameEquals(child.Name(), name);
}

void LayoutTreeReader::PushRecord(LayoutTreeIterator node, const char* typeName, uint32_t position)
{
    // The member search starts at the first child, at the record's own data position. The expected
    // version is 1 until SetVersion changes it, and the new stamp keeps positions remembered from
    // earlier openings of this node from being used.
    m_Fields.PushBack({node, typeName, position, 1, position, node.FirstChild(), m_NextStamp++});
}

// With children of 4 and 8 bytes from position 100, the second is remembered at 104 and the third
// at 112, so a later search reads 112 without skipping again. This matters for children whose size
// must be found by reading counts. The last child has no successor, hence no slot.
uint32_t LayoutTreeReader::PositionAfter(const OpenFieldRecord& record, LayoutTreeIterator c,
                                         LayoutTreeIterator next, uint32_t at)
{
    const uint32_t slot = uint32_t(next ? next.GetIndex() : 0);
    if (next && slot < m_KnownStamps.size() && m_KnownStamps[slot] == record.stamp)
        return m_KnownPositions[slot];
    const uint32_t after = SkipStoredField(c, at);
    if (next && slot < m_KnownStamps.size())
    {
        m_KnownStamps[slot] = record.stamp;
        m_KnownPositions[slot] = after;
    }
    return after;
}

bool LayoutTreeReader::HasFormerNames(const char* typeName, const char* name) const
{
    return (m_OwnFormerNames && m_OwnFormerNames->HasFormerNames(typeName, name)) ||
           (g_FormerNames && g_FormerNames->HasFormerNames(typeName, name));
}

bool LayoutTreeReader::IsFormerName(const char* typeName, const char* name, const char* candidate) const
{
    if (m_OwnFormerNames && m_OwnFormerNames->IsFormerName(typeName, name, candidate))
        return true;
    return g_FormerNames && g_FormerNames->IsFormerName(typeName, name, candidate);
}

// Each result except kFieldMissing leaves a record pushed, including kFieldOtherType without a
// converter, so the caller must then call EndField. After kFieldMissing it must not, or it would
// close the parent.
int LayoutTreeReader::BeginField(const char* name, const char* typeName, FieldConverter* converterOut,
                                 bool skipTypeCheck)
{
    if (converterOut)
        *converterOut = nullptr;
    // EndField sets this to true, even for a field whose type differed and whose value was left
    // alone.
    m_DidRead = false;

    if (!m_Root)
        return kFieldMissing;
    if (m_Fields.empty())
    {
        // The root opens whatever its stored name: its fields are matched by name.
        if (!LayoutTreeNameEquals(m_Root.Name(), name))
        {
            char message[512];
            std::snprintf(
                message, sizeof(message),
                "The stored data's root field is named \"%s\", not \"%s\"; reading it field by field",
                m_Root.Name() ? m_Root.Name() : "", name ? name : "");
            LogMessage(message, 0, "", kRootNameMismatchLine, 1);
        }
        PushRecord(m_Root, typeName, m_BasePosition);
        return kFieldOpened;
    }

    OpenFieldRecord& current = CurrentRecord();
    const uint32_t nameHash = NameHash(name);
    LayoutTreeIterator found;
    uint32_t position = 0;
    // First search: on from the last child found, so fields asked for in stored
    // order cost one comparison each.
    uint32_t at = current.scanPosition;
    // Starts at the last child found, not after it, so repeated requests for an array's element
    // template match at once.
    for (LayoutTreeIterator child = current.scanChild; child;)
    {
        if (ChildNameEquals(child, name, nameHash))
        {
            found = child;
            position = at;
            break;
        }
        LayoutTreeIterator next = child.NextSibling();
        at = PositionAfter(current, child, next, at);
        child = next;
    }
    // Second search: from the first child, also under former names.
    if (!found)
    {
        at = current.dataPosition;
        // Asked once per search, so the set lookup for each child is made only when the field has
        // former names. They are registered under the parent's expected type name, which
        // SetExpectedTypeName can change.
        const bool formerNames = HasFormerNames(current.expectedTypeName, name);
        for (LayoutTreeIterator child = current.node.FirstChild(); child;)
        {
            if (ChildNameEquals(child, name, nameHash) ||
                (formerNames && IsFormerName(current.expectedTypeName, name, child.Name())))
            {
                found = child;
                position = at;
                break;
            }
            LayoutTreeIterator next = child.NextSibling();
            at = PositionAfter(current, child, next, at);
            child = next;
        }
    }
    // The scan state is untouched on a miss, so the next search goes on from where the last
    // successful one ended.
    if (!found)
        return kFieldMissing;
    // Saved before the element offset is added below. It has to remain the position of element 0,
    // otherwise the next element's offset would be added to an already moved position.
    current.scanChild = found;
    current.scanPosition = position;

    const LayoutTreeNode& parentNode = current.node.GetNode();
    if (parentNode.isArray && found.GetIndex() != current.node.GetIndex() + 1)
    {
        // The element template: the request is for the cursor's next element.
        ArrayCursor* cursor = TopCursor();
        // The top cursor may belong to an outer array, if this one was opened with BeginField
        // alone. Its index must not be applied here, so the request then means element 0.
        if (cursor && cursor->fieldDepth != int32_t(m_Fields.size()) - 1)
            cursor = nullptr;
        const int32_t element = cursor ? cursor->nextElement : 0;
        const LayoutTreeNode& template_ = found.GetNode();
        // With the template at 104 and 12 bytes each, element 3 lies at 104 + 3 × 12 = 140.
        // Padding after or inside an element would break this sum, so such elements are skipped
        // one by one.
        if (template_.byteSize >= 0 && !(template_.metaFlags & (kMetaAlignAfter | kMetaContainsAlign)))
            position = ClampPosition(uint64_t(position) + uint64_t(element) * uint32_t(template_.byteSize));
        else
        {
            int32_t index = 0;
            // The cache only helps forwards: cached at element 5, a request for 6 takes one skip,
            // while one for 2 takes two from the start. A new cursor's index of INT32_MAX rules
            // the cache out, as does a position too large for int32_t, which is stored as a
            // negative number.
            if (cursor && cursor->cachedIndex <= element && cursor->cachedPosition >= 0)
            {
                index = cursor->cachedIndex;
                position = uint32_t(cursor->cachedPosition);
            }
            for (; index < element; ++index)
                position = SkipStoredField(found, position);
            if (cursor)
            {
                cursor->cachedPosition = int32_t(position);
                cursor->cachedIndex = element;
            }
        }
        // Opening an element uses it up whatever its type turns out to be, so code that merely
        // looks at the first element has to set the index back.
        if (cursor)
            ++cursor->nextElement;
    }

    // The push may move the record array, so the reference to the current record must not be used
    // after this.
    PushRecord(found, typeName, position);

    if (!skipTypeCheck && !LayoutTreeNameEquals(found.TypeName(), typeName))
    {
        if (converterOut)
            *converterOut = FindFieldConverter(found.TypeName(), typeName);
        return kFieldOtherType;
    }
    const LayoutTreeNode& node = found.GetNode();
    // The fixed-size answer lets callers compute element positions by multiplication, so it is
    // withheld from fields with alignment.
    return node.byteSize != -1 && !(node.metaFlags & (kMetaAlignAfter | kMetaContainsAlign)) ? kFieldFixedSize
                                                                                             : kFieldOpened;
}

void LayoutTreeReader::EndField()
{
    if (!m_Fields.empty())
        m_Fields.ResizeUninitialized(m_Fields.size() - 1);
    m_DidRead = true;
}

bool LayoutTreeReader::BeginArray(const char* name, const char* typeName, uint32_t& countOut)
{
    // Only a missing field stops the read; a stored array under another type name still opens, and
    // its elements are checked by their own reads.
    if (BeginField(name, typeName, nullptr, false) == kFieldMissing)
        return false;
    uint32_t count = 0;
    // This opens and closes a record, so the reference to the array's record is taken afterwards.
    ReadNamedScalar(count, kArraySizeFieldName, kInt32TypeName);
    // The elements start after the count; bound the count by the bytes left there.
    const OpenFieldRecord& array = CurrentRecord();
    LayoutTreeIterator first = array.node.FirstChild();
    LayoutTreeIterator element = first ? first.NextSibling() : LayoutTreeIterator();
    const uint64_t elementsAt = first ? Skip(first, array.dataPosition) : array.dataPosition;
    // Callers size their containers by this count. Ten elements of 8 bytes at 104 need 80 bytes;
    // with the range ending at 150 only 46 are left, so the array does not open.
    if (!CountFits(count, element, elementsAt))
    {
        m_Fields.ResizeUninitialized(m_Fields.size() - 1);
        return false;
    }
    // The depth is the index of the array's own record, which is how later lookups tell that the
    // cursor is theirs.
    m_Cursors.PushBack({0, -1, INT32_MAX, int32_t(m_Fields.size()) - 1});
    countOut = count;
    return true;
}

// Call it only after BeginArray returned true, as it would otherwise remove the cursor of an
// enclosing array.
void LayoutTreeReader::EndArray()
{
    if (!m_Cursors.empty())
        m_Cursors.ResizeUninitialized(m_Cursors.size() - 1);
    EndField();
}

bool LayoutTreeReader::SeekElement(uint32_t elementZero, uint32_t index)
{
    // The open record must be an element of the array the top cursor belongs to.
    ArrayCursor* cursor = TopCursor();
    // The array's record lies directly below the open element's, hence two less than the stack
    // size.
    if (!cursor || cursor->fieldDepth != int32_t(m_Fields.size()) - 2)
        return false;
    OpenFieldRecord& element = CurrentRecord();
    const LayoutTreeNode& node = element.node.GetNode();
    if (node.byteSize < 0 || (node.metaFlags & (kMetaAlignAfter | kMetaContainsAlign)))
        return false;
    // In 64 bits: a corrupt stored size or count must not wrap back inside the object.
    const uint64_t position = uint64_t(elementZero) + uint64_t(index) * uint32_t(node.byteSize);
    if (position < m_BasePosition || position + uint32_t(node.byteSize) > m_RangeEnd)
    {
        m_Stream.CheckRange(ClampPosition(position), uint32_t(node.byteSize));
        m_ReadFailed = true;
        return false;
    }
    // A fresh stamp is needed because the same member nodes now stand for other bytes.
    PointRecordAt(element, uint32_t(position));
    cursor->nextElement = int32_t(index) + 1;
    ++m_SeekedElements;
    return true;
}

// The field is closed again, but the stream stays just behind the count. ReadRawBytes must follow
// before another lookup or read, since either may move the stream.
void LayoutTreeReader::ReadArraySize(uint32_t& countOut, const char* name)
{
    uint32_t count = 0;
    if (BeginArray(name, kStreamedBlockTypeName, count))
        EndArray();
    countOut = count;
}

void LayoutTreeReader::ReadStreamBytes(void* buffer, uint32_t count)
{
    if (m_Stream.HasError())
        std::memset(buffer, 0, count);
    else
        m_Stream.ReadLarge(buffer, count);
}

void LayoutTreeReader::ReadRawBytes(uint32_t count, void* buffer)
{
    // The stream does not advance in this case, even when the count is not zero.
    if (count == 0 || !buffer)
        return;
    ReadStreamBytes(buffer, count);
}

void LayoutTreeReader::SetVersion(int16_t version)
{
    if (!m_Fields.empty())
        CurrentRecord().expectedVersion = version;
}

bool LayoutTreeReader::IsCurrentVersion() const
{
    return !m_Fields.empty() && CurrentRecord().node.GetNode().version == CurrentRecord().expectedVersion;
}

bool LayoutTreeReader::IsVersion(int32_t version) const
{
    return !m_Fields.empty() && CurrentRecord().node.GetNode().version == version;
}

bool LayoutTreeReader::IsVersionAtMost(int32_t version) const
{
    return !m_Fields.empty() && CurrentRecord().node.GetNode().version <= version;
}

// The pointer is stored uncopied, so the text must live as long as the record is open.
void LayoutTreeReader::SetExpectedTypeName(const char* typeName)
{
    if (!m_Fields.empty())
        CurrentRecord().expectedTypeName = typeName;
}

uint32_t LayoutTreeReader::ReadCountAt(uint32_t position)
{
    uint32_t count = 0;
    ReadAt(position, count);
    return count;
}

bool LayoutTreeReader::CountFits(uint32_t count, LayoutTreeIterator element, uint64_t position)
{
    // Every element takes at least one byte, or the template's smallest stored size.
    uint64_t smallest = 1;
    if (element)
    {
        const LayoutTreeNode& node = element.GetNode();
        // Padding after an element only adds bytes, so the stored size is still a valid lower
        // bound; sizes of zero or below fall back to one byte.
        if (node.byteSize > 0 && !(node.metaFlags & kMetaContainsAlign))
            smallest = uint64_t(node.byteSize);
    }
    const uint64_t need = uint64_t(count) * smallest;
    // A position past the end leaves zero bytes, as the subtraction would wrap to a huge value. A
    // count of zero still fits.
    const uint64_t left = position < m_RangeEnd ? m_RangeEnd - position : 0;
    if (need <= left)
        return true;
    m_Stream.CheckRange(ClampPosition(position), ClampPosition(need));
    return false;
}

// Returns the position after the node's data, descending into children where no fixed size is
// known. Positions past the range end come back unchanged, which ends the walk early on damaged
// data.
uint64_t LayoutTreeReader::Skip(LayoutTreeIterator node, uint64_t position)
{
    if (position > m_RangeEnd)
        return position;
    const LayoutTreeNode& field = node.GetNode();
    // Alignment after the field does not rule out this shortcut, because the padding is added at
    // the end of the function.
    if (field.byteSize >= 0 && !(field.metaFlags & kMetaContainsAlign))
        position += uint32_t(field.byteSize);
    else if (field.isArray)
    {
        uint32_t count = 0;
        // The count is read only if its four bytes lie in range; otherwise the error is raised and
        // the array is treated as empty.
        if (position + 4 <= m_RangeEnd)
            count = ReadCountAt(uint32_t(position));
        else
            m_Stream.CheckRange(ClampPosition(position), 4);
        position += 4;
        LayoutTreeIterator first = node.FirstChild();
        LayoutTreeIterator element = first ? first.NextSibling() : LayoutTreeIterator();
        if (element && count > 0)
        {
            if (!CountFits(count, element, position))
                return m_RangeEnd;
            const LayoutTreeNode& item = element.GetNode();
            // Here trailing alignment does matter: each element would be padded separately, so
            // count times size would fall short.
            if (item.byteSize >= 0 && !(item.metaFlags & (kMetaAlignAfter | kMetaContainsAlign)))
                position += uint64_t(count) * uint32_t(item.byteSize);
            else
            {
                for (uint32_t i = 0; i < count && position <= m_RangeEnd; ++i)
                    position = Skip(element, position);
            }
        }
    }
    else
    {
        for (LayoutTreeIterator child = node.FirstChild(); child; child = child.NextSibling())
            position = Skip(child, position);
    }
    // Rounds the stream position itself, not the offset within the object, up to a multiple of
    // four: 105 becomes 108, and 108 stays.
    if (field.metaFlags & kMetaAlignAfter)
        position = (position + 3) & ~uint64_t(3);
    return position;
}

uint32_t LayoutTreeReader::SkipStoredField(LayoutTreeIterator node, uint32_t position)
{
    return ClampPosition(Skip(node, position));
}
