/*
 * Answers which run of probes belongs to a group or object and which tetrahedral cell holds a
 * point, and takes in new lighting for those probes. The lookups rest on the verdict of Validate,
 * which checks the stored indices once so that the searches can follow them without tests of their
 * own. Group lookups use a sorted copy made by BuildGroupLookup, while object lookups search the
 * stored entries directly. New baked or live sets are announced on the change event list.
 */
#include "gfx/lighting/LightProbeData.h"

#include "core/log/LogMessage.h"
#include "gfx/device/GraphicsDevice.h"
#include "object/types/TypeRegistry.h"

#include <algorithm>
#include <bit>
#include <cstdio>
#include <cstring>

GANNET_DEFINE_TRANSFER_ENTRIES(LightProbeData)

namespace
{

// The two little-endian words of a key, in the order keys sort by.
struct KeyWords
{
    uint64_t low;
    uint64_t high;
};
static_assert(std::endian::native == std::endian::little, "keys are read as little-endian words");
inline KeyWords WordsOf(const Hash128& key)
{
    KeyWords words;
    // Copying bytes puts no alignment demand on m_Bytes, which reading through a cast pointer
    // would.
    std::memcpy(&words.low, key.m_Bytes, 8);
    std::memcpy(&words.high, key.m_Bytes + 8, 8);
    return words;
}

// The first entry whose key is not below key (Hash128Less order), with the
// query's words loaded once.
template <class Entry> const Entry* LowerBound(const Entry* first, const Entry* last, const Hash128& key)
{
    const KeyWords k = WordsOf(key);
    size_t count = size_t(last - first);
    // Entries before first are below the key, and those from first + count on are not. With 5
    // entries half is 2: if entry 2 is below the key, entries 3 and 4 remain (5 - 3 = 2),
    // otherwise entries 0 and 1. An empty range returns last, so callers compare with the end
    // before reading the result.
    while (count > 0)
    {
        const size_t half = count / 2;
        const KeyWords e = WordsOf(first[half].key);
        if (e.low < k.low || (e.low == k.low && e.high < k.high))
        {
            first += half + 1;
            count -= half + 1;
        }
        else
            count = half;
    }
    return first;
}

void InvokeChanged()
{
    GetEventCallbackLists().lists[kLightProbeDataChangedEvent].Invoke();
}

} // namespace

ProbeCellData::ProbeCellData() : mesh(kProbeCellCategory)
{
    // Positions are labelled like the groups and object entries, not like the mesh around them.
    mesh.positions.SetLabel(kProbeGroupCategory);
}

LightProbeData::LightProbeData(MemoryCategory category, int32_t creationMode) : Asset(category, creationMode) {}

void RegisterLightProbeDataClass()
{
    RegisterClass<LightProbeData>({kLightProbeDataClassId, "LightProbeData"});
}

// Sorts copies because object entries name groups by index, so reordering m_Cells.groups itself
// would point them at other groups. The records are copied too, so run this again whenever the
// groups change.
void LightProbeData::BuildGroupLookup()
{
    m_GroupLookup.Free();
    m_GroupLookup.Reserve(m_Cells.groups.size());
    for (const ProbeGroupRecord& record : m_Cells.groups)
        m_GroupLookup.PushBack(ProbeGroupLookupEntry{record.key, record});
    // This must stay the order LowerBound assumes. std::sort leaves the order of equal keys open,
    // so which of several groups with one key is found is not fixed.
    std::sort(m_GroupLookup.begin(), m_GroupLookup.end(),
              [](const ProbeGroupLookupEntry& a, const ProbeGroupLookupEntry& b) { return Hash128Less(a.key, b.key); });
}

int32_t LightProbeData::FindGroupFirstProbe(const Hash128& key) const
{
    if (!m_Valid)
        return -1;
    const ProbeGroupLookupEntry* end = m_GroupLookup.end();
    const ProbeGroupLookupEntry* found = LowerBound(m_GroupLookup.begin(), end, key);
    // The search gives the place where the key would stand, so a larger key there still means
    // absent.
    return found != end && found->key == key ? found->record.firstProbe : -1;
}

std::pair<int32_t, int32_t> LightProbeData::FindObjectProbeRange(const Hash128& key) const
{
    if (!m_Valid)
        return {-1, 0};
    // The entries are searched as stored, so they have to be in Hash128Less order already.
    const ProbeObjectEntry* end = m_Cells.objectEntries.end();
    const ProbeObjectEntry* found = LowerBound(m_Cells.objectEntries.begin(), end, key);
    if (found == end || found->key != key)
        return {-1, 0};
    // Validate has checked that groupIndex is in range, which is why it is used here untested.
    // Code that edits the cells through GetCells must validate again.
    const ProbeGroupRecord& group = m_Cells.groups[uint32_t(found->groupIndex)];
    return {group.firstProbe, group.probeCount};
}

void LightProbeData::SetCoefficients(const SphericalHarmonics9* sets, uint32_t count)
{
    // A count of 0 empties the array without reading sets.
    if (m_Coefficients.ResizeUninitialized(count) && count != 0)
        std::memcpy(static_cast<void*>(m_Coefficients.data()), sets, count * sizeof(SphericalHarmonics9));
    // Group runs are checked against the sets.
    m_Reported = false;
    // The number of sets can turn the verdict either way: a group at probe 10 with 4 probes needs
    // at least 14 sets.
    Validate();
    InvokeChanged();
}

// Keeps the pointer, not a copy, so the array must live until it is replaced or detached. An array
// of the wrong size changes nothing and leaves the earlier one attached.
void LightProbeData::SetLiveCoefficients(const CoefficientArray* array)
{
    if (array && array->size() != m_Cells.mesh.positions.size())
        return;
    // The render thread may be reading the array being replaced.
    FlushCurrentGraphicsDevice();
    m_LiveCoefficients = array;
    InvokeChanged();
}

const ProbeTetrahedralMesh* LightProbeData::GetSearchMesh() const
{
    if (!m_Valid || m_Cells.mesh.tetrahedra.size() == 0 || m_Cells.mesh.positions.size() == 0)
        return nullptr;
    return &m_Cells.mesh;
}

// cellIndex goes in as the cell to start the walk from and comes out as the one found. Without a
// mesh, weights and t are not written.
bool LightProbeData::FindProbeCell(const Vector3& position, int32_t& cellIndex, float weights[4], float& t) const
{
    const ProbeTetrahedralMesh* mesh = GetSearchMesh();
    if (!mesh)
    {
        cellIndex = -1;
        return false;
    }
    FindProbeTetrahedron(*mesh, position, cellIndex, weights, t);
    return cellIndex >= 0;
}

bool LightProbeData::Validate()
{
    // Sizes are widened to signed 64 bits because comparing a negative index with an unsigned size
    // would turn -1 into 4294967295.
    const ProbeTetrahedralMesh& mesh = m_Cells.mesh;
    const int64_t probes = mesh.positions.size();
    const int64_t cells = mesh.tetrahedra.size();
    const int64_t groups = m_Cells.groups.size();
    const int64_t sets = m_Coefficients.size();
    const char* fault = m_Malformed ? "an occlusion record holds more than one value" : nullptr;
    for (uint32_t i = 0; !fault && i < mesh.tetrahedra.size(); ++i)
    {
        const ProbeTetrahedron& cell = mesh.tetrahedra[i];
        for (int v = 0; v < 4 && !fault; ++v)
        {
            // The fourth vertex of an outer cell is negative (its kind).
            const int32_t probe = cell.vertices[v];
            // With 10 probes, vertices 3, 7, 9, -1 pass, while 3, 7, 10, -1 and 3, -1, 7, 9 fail.
            if (probe >= probes || (probe < 0 && v < 3))
                fault = "a cell names a probe that does not exist";
            // An outer cell extends its face along the probes' hull normals.
            else if (v < 3 && cell.vertices[3] < 0 && probe >= int64_t(mesh.hullNormals.size()))
                fault = "an outer cell names a probe without a hull normal";
            const int32_t neighbour = cell.neighbours[v];
            // -1 is accepted as naming no cell.
            if (neighbour < -1 || neighbour >= cells)
                fault = "a cell names a neighbour that does not exist";
        }
    }
    for (uint32_t i = 0; !fault && i < m_Cells.groups.size(); ++i)
    {
        const ProbeGroupRecord& group = m_Cells.groups[i];
        // The sum is taken in 64 bits: 2147483647 + 1 would overflow an int32_t and could slip
        // under the limit.
        if (group.firstProbe < 0 || group.probeCount < 0 || int64_t(group.firstProbe) + group.probeCount > sets)
            fault = "a probe group runs outside the lighting sets";
    }
    for (uint32_t i = 0; !fault && i < m_Cells.objectEntries.size(); ++i)
    {
        const int32_t group = m_Cells.objectEntries[i].groupIndex;
        if (group < 0 || group >= groups)
            fault = "an object names a probe group that does not exist";
    }
    m_Valid = fault == nullptr;
    // The verdict is renewed on each run, but the message waits until a read or SetCoefficients
    // clears m_Reported.
    if (fault && !m_Reported)
    {
        m_Reported = true;
        char message[192];
        std::snprintf(message, sizeof(message), "Light probe data is damaged (%s); its probes are not used", fault);
        LogMessage(message, 0, __FILE__, kBadProbeDataLine, 1, this);
    }
    return m_Valid;
}
