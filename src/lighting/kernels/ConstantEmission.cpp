/*
 * Marks emission entries as constant or sets their colour, choosing them by optional instance,
 * sub-object and leaf ids. SelectInputEntryKeys turns the ids into (leaf key, owner) keys and a
 * mask, then VisitMatchingEntries compares them with the sampling data's key table and hands each
 * hit in the colour table to a small function that edits the entry and raises the table's emission
 * flags. The searches follow the instance table's offsets directly, so the table must have passed
 * CheckSystemInstanceTable, and the caller's key array must hold GetInstanceTableKeyCapacity keys.
 */
#include "lighting/kernels/ConstantEmission.h"

#include "lighting/kernels/KernelTexts.h"
#include "lighting/kernels/RuntimeChecks.h"
#include "lighting/runtime/base/LightingReport.h"
#include "lighting/runtime/data/SystemInputBlocks.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace constant_emission_detail
{
// Record sizes. The readers below fix the layout: an instance, sub-object or leaf starts with its
// 16-byte id, while a group is just a sub-object count and the index of its first sub-object.
constexpr uint32_t kInstanceBytes = 24;
constexpr uint32_t kGroupBytes = 8;
constexpr uint32_t kSubObjectBytes = 32;
constexpr uint32_t kLeafBytes = 24;
constexpr uint32_t kAllOnes = 0xFFFFFFFFu;
// An owner word holds the instance number in its upper half and the sub-object number in its lower
// half; this mask keeps the instance.
constexpr uint32_t kInstanceMask = 0xFFFF0000u;
constexpr uint32_t kMaxGroupSubObjects = 0xFFFFu;

// Counts are in records and offsets in bytes from the start of the table.
struct InstanceTableHeader
{
    uint32_t instanceCount;
    uint32_t instanceOffset;
    uint32_t groupCount;
    uint32_t groupOffset;
    uint32_t subObjectCount;
    uint32_t subObjectOffset;
    uint32_t leafCount;
    uint32_t leafOffset;
    uint32_t keyCapacity;
};
static_assert(sizeof(InstanceTableHeader) == kInstanceTableHeaderBytes);

uint32_t U32(const uint8_t* p)
{
    uint32_t v;
    std::memcpy(&v, p, 4);
    return v;
}

int32_t I32(const uint8_t* p)
{
    int32_t v;
    std::memcpy(&v, p, 4);
    return v;
}

uint16_t U16(const uint8_t* p)
{
    uint16_t v;
    std::memcpy(&v, p, 2);
    return v;
}

InputId128 IdAt(const uint8_t* p)
{
    InputId128 id;
    std::memcpy(&id.low, p, 8);
    std::memcpy(&id.high, p + 8, 8);
    return id;
}

// The low half decides first: low 1, high 9 comes before low 2, high 0. Each sorted run in the
// table must use this same order, or the binary search misses records.
bool IdLess(const InputId128& a, const InputId128& b)
{
    return a.low != b.low ? a.low < b.low : a.high < b.high;
}

bool IdEqual(const InputId128& a, const InputId128& b)
{
    return a.low == b.low && a.high == b.high;
}

// A view with a copied header: it does not own the table, which must outlive it, and an index
// passed to its record functions must lie below the matching count before the record is read.
struct InstanceTable
{
    const uint8_t* base;
    InstanceTableHeader h;

    explicit InstanceTable(const void* table) : base(static_cast<const uint8_t*>(table))
    {
        std::memcpy(&h, table, sizeof(h));
    }
    const uint8_t* Instance(uint32_t i) const { return base + h.instanceOffset + size_t(i) * kInstanceBytes; }
    const uint8_t* Group(uint32_t i) const { return base + h.groupOffset + size_t(i) * kGroupBytes; }
    const uint8_t* SubObject(uint32_t i) const
    {
        return base + h.subObjectOffset + size_t(i) * kSubObjectBytes;
    }
    const uint8_t* Leaf(uint32_t i) const { return base + h.leafOffset + size_t(i) * kLeafBytes; }
};

int32_t InstanceGroup(const uint8_t* r)
{
    return I32(r + 16);
}
uint32_t InstanceNumber(const uint8_t* r)
{
    return U16(r + 20);
}
int32_t GroupSubCount(const uint8_t* g)
{
    return I32(g);
}
int32_t GroupFirstSub(const uint8_t* g)
{
    return I32(g + 4);
}
int32_t SubGroup(const uint8_t* s)
{
    return I32(s + 16);
}
int32_t SubLeafCount(const uint8_t* s)
{
    return I32(s + 20);
}
int32_t SubFirstLeaf(const uint8_t* s)
{
    return I32(s + 24);
}
uint32_t SubNumber(const uint8_t* s)
{
    return U16(s + 28);
}
uint32_t LeafKey(const uint8_t* l)
{
    return U32(l + 16);
}

// Lower bound over `count` records of `stride` bytes from `first`, then an
// exact comparison of all 16 bytes.
const uint8_t* SearchRecords(const uint8_t* first, uint32_t count, uint32_t stride, const InputId128& id)
{
    // Records before lo are smaller than the id and records from hi on are not, so the loop ends
    // on the first record not smaller, the first of any duplicates.
    uint32_t lo = 0;
    uint32_t hi = count;
    while (lo < hi)
    {
        const uint32_t mid = lo + (hi - lo) / 2;
        if (IdLess(IdAt(first + size_t(mid) * stride), id))
            lo = mid + 1;
        else
            hi = mid;
    }
    if (lo < count && IdEqual(IdAt(first + size_t(lo) * stride), id))
        return first + size_t(lo) * stride;
    return nullptr;
}

const uint8_t* FindSubInGroup(const InstanceTable& t, uint32_t group, const InputId128& id)
{
    // A group's sub-objects lie in one run, and only that run has to be sorted; the same id may
    // appear in other groups.
    const uint8_t* g = t.Group(group);
    return SearchRecords(t.SubObject(uint32_t(GroupFirstSub(g))), uint32_t(GroupSubCount(g)), kSubObjectBytes,
                         id);
}

// Appends while there is room for the table's key capacity.
struct KeySink
{
    InputEntryKey* keys;
    uint32_t capacity;
    uint32_t count = 0;
    void Add(uint32_t leafKey, uint32_t owner)
    {
        // A key past the capacity is dropped and not counted; a table that passed
        // CheckSystemInstanceTable has a capacity that its largest selection fits.
        if (count < capacity)
            keys[count] = InputEntryKey{leafKey, owner};
        count += count < capacity ? 1 : 0;
    }
};

// Keys of every sub-object of the instance's group that has the leaf.
void AddLeafKeysOfInstance(const InstanceTable& t, const uint8_t* instance, const InputId128& leaf,
                           KeySink& sink)
{
    const uint8_t* g = t.Group(uint32_t(InstanceGroup(instance)));
    const uint32_t first = uint32_t(GroupFirstSub(g));
    const uint32_t count = uint32_t(GroupSubCount(g));
    for (uint32_t k = 0; k < count; ++k)
    {
        const uint8_t* s = t.SubObject(first + k);
        // Instance 3 and sub-object 5 give the owner 3 * 65536 + 5 = 196613 (0x00030005).
        if (const uint8_t* l = FindLeafRecord(t.base, s, leaf))
            sink.Add(LeafKey(l), InstanceNumber(instance) << 16 | SubNumber(s));
    }
}

// How many keys a leaf-only selection of the id yields (without writing them).
uint32_t CountLeafSelection(const InstanceTable& t, const InputId128& leaf)
{
    // Walks the same instance and sub-object pairs as the leaf-only branch of
    // SelectInputEntryKeys; change one and the other must follow, or the capacity check no longer
    // covers that selection.
    uint32_t n = 0;
    for (uint32_t i = 0; i < t.h.instanceCount; ++i)
    {
        const uint8_t* g = t.Group(uint32_t(InstanceGroup(t.Instance(i))));
        for (int32_t k = 0; k < GroupSubCount(g); ++k)
            n += FindLeafRecord(t.base, t.SubObject(uint32_t(GroupFirstSub(g) + k)), leaf) ? 1 : 0;
    }
    return n;
}

uint32_t CountInstancesOfGroup(const InstanceTable& t, int32_t group)
{
    uint32_t n = 0;
    for (uint32_t i = 0; i < t.h.instanceCount; ++i)
        n += InstanceGroup(t.Instance(i)) == group ? 1 : 0;
    return n;
}

bool ArrayFits(uint32_t offset, uint32_t count, uint32_t stride, uint32_t byteSize)
{
    // An empty array passes with any offset. Otherwise it must start behind the header and end
    // within the table, summed in 64 bits so that nothing wraps: 2 instances at offset 36 end at
    // 36 + 48 = 84.
    return count == 0 ||
           (offset >= kInstanceTableHeaderBytes && uint64_t(offset) + uint64_t(count) * stride <= byteSize);
}

bool EntryMatches(const InputEntryKey& entry, const InputEntryKey* keys, uint32_t count,
                  const InputKeyMask& mask)
{
    // With both masks zero the keys play no part, so a selection without keys can still take every
    // entry.
    if (mask.m0 == 0 && mask.m1 == 0)
        return true;
    // Only masked bits are compared: key owner 0x00030000 under 0xFFFF0000 takes entry owner
    // 0x00030005, and a zero leaf mask lets each leaf key through.
    for (uint32_t i = 0; i < count; ++i)
        if ((entry.leafKey & mask.m0) == (keys[i].leafKey & mask.m0) &&
            (entry.owner & mask.m1) == (keys[i].owner & mask.m1))
            return true;
    return false;
}

// Calls visit(entry) for every emission entry that the selection matches;
// false when the selection names nothing.
template <class Visit>
bool VisitMatchingEntries(const void* samplingData, const void* instanceTable, const InputId128& instance,
                          const InputId128& subObject, const InputId128& leaf, InputEntryKey* keys,
                          void* colourTable, bool& matched, Visit visit)
{
    // Two answers are kept apart: the return value says that the selection was resolved, matched
    // that at least one entry was hit.
    matched = false;
    uint32_t count = 0;
    InputKeyMask mask;
    if (!SelectInputEntryKeys(instanceTable, instance, subObject, leaf, keys, &count, &mask))
        return false;
    InputSamplingHeader sampling;
    std::memcpy(&sampling, samplingData, sizeof(sampling));
    const auto& table = *static_cast<InputColourTableHeader*>(colourTable);
    auto* entries =
        reinterpret_cast<InputColourEntry*>(static_cast<uint8_t*>(colourTable) + table.emissionOffset);
    const uint8_t* keyTable = static_cast<const uint8_t*>(samplingData) + sampling.keyTableOffset;
    // Key i of the sampling data belongs to entry i of the colour table; the smaller count keeps
    // both reads within their arrays.
    const uint32_t entryCount = std::min(table.entryCount, sampling.entryCount);
    for (uint32_t i = 0; i < entryCount; ++i)
    {
        InputEntryKey key;
        std::memcpy(&key, keyTable + size_t(i) * 8, 8);
        if (!EntryMatches(key, keys, count, mask))
            continue;
        matched = true;
        visit(entries[i], const_cast<InputColourTableHeader&>(table));
    }
    return true;
}
} // namespace constant_emission_detail

bool CheckSystemInstanceTable(const void* table, uint32_t byteSize)
{
    using namespace constant_emission_detail;
    // The checks build on each other: header size, then array bounds, then the indices inside the
    // records, and last the capacity, whose searches follow those indices.
    if (!table || byteSize < kInstanceTableHeaderBytes)
        return false;
    const InstanceTable t(table);
    const InstanceTableHeader& h = t.h;
    if (!ArrayFits(h.instanceOffset, h.instanceCount, kInstanceBytes, byteSize) ||
        !ArrayFits(h.groupOffset, h.groupCount, kGroupBytes, byteSize) ||
        !ArrayFits(h.subObjectOffset, h.subObjectCount, kSubObjectBytes, byteSize) ||
        !ArrayFits(h.leafOffset, h.leafCount, kLeafBytes, byteSize))
        return false;
    // The cast turns a negative group index into a large one, so one comparison rejects both ends.
    for (uint32_t i = 0; i < h.instanceCount; ++i)
        if (uint32_t(InstanceGroup(t.Instance(i))) >= h.groupCount)
            return false;
    for (uint32_t i = 0; i < h.groupCount; ++i)
    {
        const uint8_t* g = t.Group(i);
        const int64_t first = GroupFirstSub(g);
        const int64_t count = GroupSubCount(g);
        if (first < 0 || count < 0 || count > int64_t(kMaxGroupSubObjects) ||
            first + count > int64_t(h.subObjectCount))
            return false;
    }
    for (uint32_t i = 0; i < h.subObjectCount; ++i)
    {
        const uint8_t* s = t.SubObject(i);
        const int64_t first = SubFirstLeaf(s);
        const int64_t count = SubLeafCount(s);
        if (uint32_t(SubGroup(s)) >= h.groupCount || first < 0 || count < 0 ||
            first + count > int64_t(h.leafCount))
            return false;
    }
    // The largest selection: one key for an instance alone, every instance of
    // the group for a sub-object, every (instance, sub-object) pair holding
    // the leaf for a leaf alone (an instance and a leaf give a part of that).
    uint32_t largest = h.instanceCount > 0 ? 1 : 0;
    // Looks the id up as the sub-object-only selection does, across all groups with the first hit
    // winning, so the count agrees with what that selection would add.
    for (uint32_t i = 0; i < h.subObjectCount; ++i)
        if (const uint8_t* s = FindSubObjectRecord(table, -1, IdAt(t.SubObject(i))))
            largest = std::max(largest, CountInstancesOfGroup(t, SubGroup(s)));
    for (uint32_t i = 0; i < h.leafCount; ++i)
        largest = std::max(largest, CountLeafSelection(t, IdAt(t.Leaf(i))));
    return h.keyCapacity >= largest;
}

uint32_t GetInstanceTableKeyCapacity(const void* table)
{
    return table ? constant_emission_detail::U32(static_cast<const uint8_t*>(table) + 32) : 0;
}

const uint8_t* FindInstanceRecord(const void* table, const InputId128& id)
{
    using namespace constant_emission_detail;
    // An empty id stands for no choice in a selection, so it never finds a record, even if one
    // holds it.
    if (!table || id.IsEmpty())
        return nullptr;
    const InstanceTable t(table);
    return SearchRecords(t.Instance(0), t.h.instanceCount, kInstanceBytes, id);
}

const uint8_t* FindSubObjectRecord(const void* table, int32_t group, const InputId128& id)
{
    using namespace constant_emission_detail;
    if (!table || id.IsEmpty())
        return nullptr;
    const InstanceTable t(table);
    // A negative group searches the groups in order and gives the first hit; otherwise an index
    // past the group count finds nothing.
    if (group >= 0)
        return uint32_t(group) < t.h.groupCount ? FindSubInGroup(t, uint32_t(group), id) : nullptr;
    for (uint32_t g = 0; g < t.h.groupCount; ++g)
        if (const uint8_t* s = FindSubInGroup(t, g, id))
            return s;
    return nullptr;
}

// The sub-object must be a record of this same table, as its first leaf is an index into the
// table's leaves.
const uint8_t* FindLeafRecord(const void* table, const uint8_t* subObject, const InputId128& id)
{
    using namespace constant_emission_detail;
    if (!table || !subObject || id.IsEmpty())
        return nullptr;
    const InstanceTable t(table);
    return SearchRecords(t.Leaf(uint32_t(SubFirstLeaf(subObject))), uint32_t(SubLeafCount(subObject)),
                         kLeafBytes, id);
}

// Branches on which ids are given; each branch sets the mask to the key parts that count and adds
// the keys. False means a missing argument or ids that name nothing; keyCount is then untouched,
// though the mask may have changed.
bool SelectInputEntryKeys(const void* table, const InputId128& instance, const InputId128& subObject,
                          const InputId128& leaf, InputEntryKey* keys, uint32_t* keyCount, InputKeyMask* mask)
{
    using namespace constant_emission_detail;
    if (!table || !keyCount || !mask)
        return false;
    *mask = InputKeyMask{};
    const InstanceTable t(table);
    KeySink sink{keys, keys ? t.h.keyCapacity : 0};
    // No ids at all is a valid selection, with no keys and the mask's initial value.
    if (instance.IsEmpty() && subObject.IsEmpty() && leaf.IsEmpty())
    {
        *keyCount = 0;
        return true;
    }
    if (instance.IsEmpty() && subObject.IsEmpty())
    {
        *mask = InputKeyMask{kAllOnes, kAllOnes};
        // A leaf alone can sit in many sub-objects, so each pair of instance and sub-object that
        // holds it gets its own key.
        for (uint32_t i = 0; i < t.h.instanceCount; ++i)
            AddLeafKeysOfInstance(t, t.Instance(i), leaf, sink);
        if (sink.count == 0)
            return false;
        *keyCount = sink.count;
        return true;
    }
    if (instance.IsEmpty())
    {
        const uint8_t* s = FindSubObjectRecord(table, -1, subObject);
        if (!s)
            return false;
        uint32_t leafKey = 0;
        *mask = InputKeyMask{0, kAllOnes};
        if (!leaf.IsEmpty())
        {
            const uint8_t* l = FindLeafRecord(table, s, leaf);
            if (!l)
                return false;
            leafKey = LeafKey(l);
            *mask = InputKeyMask{kAllOnes, kAllOnes};
        }
        // One key for each instance of the sub-object's group. A group without instances gives
        // true with no keys, and then no entry matches.
        for (uint32_t i = 0; i < t.h.instanceCount; ++i)
            if (InstanceGroup(t.Instance(i)) == SubGroup(s))
                sink.Add(leafKey, InstanceNumber(t.Instance(i)) << 16 | SubNumber(s));
        *keyCount = sink.count;
        return true;
    }
    const uint8_t* r = FindInstanceRecord(table, instance);
    if (!r)
        return false;
    *mask = InputKeyMask{0, kInstanceMask};
    if (subObject.IsEmpty())
    {
        if (leaf.IsEmpty())
        {
            // One key is enough for a whole instance: the mask drops the sub-object half, so the 0
            // there is never compared.
            sink.Add(0, InstanceNumber(r) << 16);
            *keyCount = sink.count;
            return true;
        }
        *mask = InputKeyMask{kAllOnes, kAllOnes};
        AddLeafKeysOfInstance(t, r, leaf, sink);
        if (sink.count == 0)
            return false;
        *keyCount = sink.count;
        return true;
    }
    // Searched only in the instance's own group, so an id that exists in another group alone is
    // not found.
    const uint8_t* s = FindSubObjectRecord(table, InstanceGroup(r), subObject);
    if (!s)
        return false;
    if (leaf.IsEmpty())
    {
        *mask = InputKeyMask{0, kAllOnes};
        sink.Add(0, InstanceNumber(r) << 16 | SubNumber(s));
        *keyCount = sink.count;
        return true;
    }
    const uint8_t* l = FindLeafRecord(table, s, leaf);
    if (!l)
        return false;
    *mask = InputKeyMask{kAllOnes, kAllOnes};
    sink.Add(LeafKey(l), InstanceNumber(r) << 16 | SubNumber(s));
    *keyCount = sink.count;
    return true;
}

bool MarkMatchingEmissionEntries(const void* samplingData, const void* instanceTable,
                                 const InputId128& instance, const InputId128& subObject,
                                 const InputId128& leaf, InputEntryKey* keys, void* colourTable)
{
    bool matched = false;
    if (!constant_emission_detail::VisitMatchingEntries(
            samplingData, instanceTable, instance, subObject, leaf, keys, colourTable, matched,
            [](InputColourEntry& entry, InputColourTableHeader& table)
            {
                // Entries already constant count as matched but raise no flag, so a repeated call
                // asks for no further update.
                if (entry.constant)
                    return;
                entry.constant = 1;
                table.emissionFlags |= kColourChangeFullRequired;
            }))
        return false;
    return matched;
}

bool SetMatchingEmissionColour(const void* samplingData, const void* instanceTable,
                               const InputId128& instance, const InputId128& subObject,
                               const InputId128& leaf, InputEntryKey* keys, const float colour[4],
                               void* colourTable)
{
    float clamped[4];
    for (int32_t c = 0; c < 4; ++c)
        clamped[c] = std::min(std::max(colour[c], 0.0f), lighting_kernels::kConstantColourMaxMC);
    bool matched = false;
    if (!constant_emission_detail::VisitMatchingEntries(
            samplingData, instanceTable, instance, subObject, leaf, keys, colourTable, matched,
            [&clamped](InputColourEntry& entry, InputColourTableHeader& table)
            {
                bool moved = false;
                // The negated less-than also counts a NaN difference as moved.
                for (int32_t c = 0; c < 4; ++c)
                    moved = moved || !(std::fabs(entry.current[c] - clamped[c]) <
                                       lighting_kernels::kConstantColourEpsilon);
                std::memcpy(entry.current, clamped, sizeof(clamped));
                // The colour is stored even for a tiny change, but a flag is raised only for a
                // move of at least the epsilon in some channel: the constant flag for constant
                // entries, the full one for the rest.
                if (moved)
                    table.emissionFlags |= entry.constant ? kColourChangeConstant : kColourChangeFullRequired;
            }))
        return false;
    return matched;
}

bool MarkConstantEmission(void* colourTable, const void* samplingData, const void* instanceTable,
                          const InputId128& instance, const InputId128& subObject, const InputId128& leaf,
                          InputEntryKey* keys)
{
    if (!samplingData || !instanceTable)
    {
        LightingReport(ReportSeverity::Error, kernel_texts::kInputMissingArgument, "MarkConstantEmission",
                       "system input");
        return false;
    }
    // Unlike missing input, these give false without a report.
    if (!keys || !colourTable)
        return false;
    // The match result is not passed on: true means the arguments were there, even when no entry
    // matched.
    MarkMatchingEmissionEntries(samplingData, instanceTable, instance, subObject, leaf, keys, colourTable);
    return true;
}

bool SetConstantEmissionColour(void* colourTable, const void* samplingData, const void* instanceTable,
                               const InputId128& instance, const InputId128& subObject,
                               const InputId128& leaf, const float colour[4], InputEntryKey* keys)
{
    if (!samplingData || !instanceTable)
    {
        LightingReport(ReportSeverity::Error, kernel_texts::kInputMissingArgument,
                       "SetConstantEmissionColour", "system input");
        return false;
    }
    if (!keys || !colourTable || !colour)
        return false;
    SetMatchingEmissionColour(samplingData, instanceTable, instance, subObject, leaf, keys, colour,
                              colourTable);
    return true;
}

namespace constant_emission_forms_detail
{
// The input's sampling data and instance table, the colour table laid out
// for the sampling data's entries; false after one report.
bool ResolveEmissionInput(const void* colourTable, const SystemInputData* input, const char* operation,
                          const void** sampling, const void** instances)
{
    // Both callers have tested colourTable for null, as its first word is read below. The input is
    // checked before its blocks are fetched.
    if (!CheckSystemInput(input, operation))
        return false;
    *sampling = GetInputSamplingData(input);
    *instances = GetInputInstanceTable(input);
    if (!*sampling || !*instances)
    {
        LightingReport(ReportSeverity::Error, kernel_texts::kInputMissingArgument, operation,
                       !*sampling ? "sampling data" : "instance table");
        return false;
    }
    uint32_t held = 0;
    uint32_t wanted = 0;
    std::memcpy(&held, colourTable, 4);
    std::memcpy(&wanted, *sampling, 4);
    // The first words are the entry counts. They must agree because entries are paired by index: a
    // table made for other sampling data would pair keys with the wrong colours.
    if (held != wanted)
    {
        LightingReport(ReportSeverity::Error, kernel_texts::kInputLayoutMismatch, operation, "colour table", held,
                       "entries", wanted);
        return false;
    }
    return true;
}
} // namespace constant_emission_forms_detail

const void* GetInputInstanceTable(const SystemInputData* input)
{
    const DataBlockRef* block = input ? InputInstanceTableBlock(*input) : nullptr;
    return block && block->byteSize >= int32_t(kInstanceTableHeaderBytes) ? block->data : nullptr;
}

bool MarkConstantEmission(void* colourTable, const SystemInputData* input, const InputId128& instance,
                          const InputId128& subObject, const InputId128& leaf, InputEntryKey* keys)
{
    const char* op = "MarkConstantEmission";
    const void* sampling = nullptr;
    const void* instances = nullptr;
    // The null tests come first since ResolveEmissionInput reads through colourTable; they fail
    // without a report.
    if (!colourTable || !input || !keys ||
        !constant_emission_forms_detail::ResolveEmissionInput(colourTable, input, op, &sampling, &instances))
        return false;
    return MarkConstantEmission(colourTable, sampling, instances, instance, subObject, leaf, keys);
}

bool SetConstantEmissionColour(void* colourTable, const SystemInputData* input, const InputId128& instance,
                               const InputId128& subObject, const InputId128& leaf, const float colour[4],
                               InputEntryKey* keys)
{
    const char* op = "SetConstantEmissionColour";
    const void* sampling = nullptr;
    const void* instances = nullptr;
    if (!colourTable || !input || !keys || !colour ||
        !constant_emission_forms_detail::ResolveEmissionInput(colourTable, input, op, &sampling, &instances))
        return false;
    // The keys array is working space: the selection overwrites it from the start, as far as it
    // finds keys.
    return SetConstantEmissionColour(colourTable, sampling, instances, instance, subObject, leaf, colour, keys);
}
