#include "culling/runtime/PortalTraversal.h"

#include "culling/runtime/QueryContext.h"
#include "culling/runtime/ViewState.h"
#include "culling/runtime/VisibilityData.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace
{

const uint8_t* DataSection(const VisibilityData* data, uint32_t field)
{
    const uint32_t offset = ReadVisibilityWord(data, field);
    return offset ? reinterpret_cast<const uint8_t*>(data) + offset : nullptr;
}

void CrossOfColumns(const float* u, const float* v, float* w)
{
    w[0] = u[1] * v[2] - u[2] * v[1];
    w[1] = u[2] * v[0] - u[0] * v[2];
    w[2] = u[0] * v[1] - u[1] * v[0];
}

} // namespace

void TileSelection::Create(QueryContext& owner, int32_t capacity)
{
    *this = TileSelection();
    context = &owner;
    itemCapacity = capacity;
    const VisibilityData* data = owner.area.data;
    nodeCount = ReadVisibilityWord(data, VisibilityHeader::kNodeBits) / 32u;
    nodeTypes = reinterpret_cast<const uint32_t*>(DataSection(data, VisibilityHeader::kNodeTypes));
    if (nodeTypes)
        rankDirectory = nodeTypes + (2 * uint64_t(nodeCount) + 31) / 32;
    dataBase = reinterpret_cast<const uint8_t*>(data);
    splits = reinterpret_cast<const float*>(DataSection(data, VisibilityHeader::kSplits));
    splitStride = 4;
    splitCount = nodeCount;
    const uint32_t words = (nodeCount + 31u) / 32u;
    selectedTiles = owner.arena.AllocateWords(words);
    if (selectedTiles)
        std::memset(selectedTiles, 0, size_t(words) * 4);
    items = static_cast<uint16_t*>(owner.arena.Allocate(size_t(std::max(capacity, 1)) * 2));
    if (items)
        items[0] = 0;
}

void PortalTraversal::Create(QueryContext& owner, const ViewState& state, float distance,
                             const ReferenceView* reference, int32_t nodeCount, int32_t itemCount)
{
    *this = PortalTraversal();
    m_ArenaStart = owner.arena.current;
    m_ArenaCounter = owner.area.arenaCounter;
    context = &owner;
    view = &state;
    distanceParameter = distance;
    selection.Create(owner, itemCount);

    nodeCapacity = nodeCount;
    cellRecordStride = kCellRecordStride;
    extraCellRecordStride = kExtraCellRecordStride;
    if (uint32_t* header = static_cast<uint32_t*>(owner.arena.Allocate(16 + size_t(nodeCount) * 16)))
    {
        header[0] = uint32_t(nodeCount);
        nodes = reinterpret_cast<TraversalNode*>(header + 4);
        std::memset(nodes, 0, size_t(nodeCount) * sizeof(TraversalNode));
    }

    const float* nearPlane = state.planes[0];
    float largest = 0.0f;
    for (int32_t axis = 0; axis < 3; ++axis)
    {
        directionSigns[axis] = nearPlane[axis] >= 0.0f ? 1 : 0;
        const float magnitude = std::fabs(nearPlane[axis]);
        if (magnitude > largest)
        {
            largest = magnitude;
            dominantAxis = 2 * axis + (nearPlane[axis] >= 0.0f ? 1 : 0);
        }
    }

    const VisibilityData* data = owner.area.data;
    objectBounds = reinterpret_cast<const float*>(DataSection(data, VisibilityHeader::kObjectBounds));
    objectDistances = reinterpret_cast<const float*>(DataSection(data, VisibilityHeader::kObjectDistances));
    scale = reference && reference->scale > 0.0f ? reference->scale : 1.0f;
    for (float& factor : distanceFactors)
        factor = scale * scale;
    uint32_t lowerBits = ReadVisibilityWord(data, VisibilityHeader::kDistanceLowerBound);
    float lowerBound;
    std::memcpy(&lowerBound, &lowerBits, 4);
    distanceParameter = std::max(distance, lowerBound / std::min(scale, 1.0f));
    minimumProjectedSize = reference ? reference->sizeThreshold : 0.0f;
    const float* position = reference && reference->usePosition ? reference->position : state.eye;
    std::copy(position, position + 3, referencePosition);
    if (objectDistances && (referencePosition[0] != state.eye[0] || referencePosition[1] != state.eye[1] ||
                            referencePosition[2] != state.eye[2]))
        distanceParameter = kQueryDistanceParameter;

    // Columns x, y and z of the matrix's rows 0, 1 and 3 (clip x, y and w).
    float columns[3][3];
    for (int32_t c = 0; c < 3; ++c)
    {
        columns[c][0] = state.matrix[c];
        columns[c][1] = state.matrix[4 + c];
        columns[c][2] = state.matrix[12 + c];
    }
    float k[3][3];
    CrossOfColumns(columns[1], columns[2], k[0]);
    CrossOfColumns(columns[2], columns[0], k[1]);
    CrossOfColumns(columns[0], columns[1], k[2]);
    for (int32_t e = 0; e < 3; ++e)
    {
        const float* p = k[(e + 1) % 3];
        const float* q = k[(e + 2) % 3];
        int32_t first = 2 * e + 1, second = 2 * e;
        if (state.mirrored)
            std::swap(first, second);
        for (int32_t component = 0; component < 3; ++component)
        {
            const float pc = p[component], qc = q[component];
            const float firstLanes[4] = {pc, -qc, -pc, qc};
            const float secondLanes[4] = {-qc, pc, qc, -pc};
            std::copy(firstLanes, firstLanes + 4, edges[first][component]);
            std::copy(secondLanes, secondLanes + 4, edges[second][component]);
        }
    }

    const int32_t* r = state.rectangle;
    viewport[0] = uint8_t(std::clamp(r[0], 0, 64) / 8);
    viewport[1] = uint8_t(std::clamp(r[1], 0, 64) / 4);
    viewport[2] = uint8_t((std::clamp(r[2], 0, 64) + 7) / 8);
    viewport[3] = uint8_t((std::clamp(r[3], 0, 64) + 3) / 4);
    fullCoverage = static_cast<uint8_t*>(owner.arena.Allocate(kFullCoverageBytes));
    if (fullCoverage)
    {
        const uint32_t tiles = uint32_t(viewport[2] - viewport[0]) * uint32_t(viewport[3] - viewport[1]);
        const uint32_t vectors = std::min((tiles + 3) / 4, kFullCoverageBytes / 16);
        std::memset(fullCoverage, 0, kFullCoverageBytes);
        std::memset(fullCoverage, 0xFF, vectors * 16);
    }
}

bool PortalTraversal::Complete() const
{
    return nodes && selection.selectedTiles && selection.items;
}

QueryStatus PortalTraversal::Run(ResultWriter& writer, bool eyeDistance, bool objectDistance, const float startBox[6])
{
    (void)writer, (void)eyeDistance, (void)objectDistance, (void)startBox;
    return QueryStatus::Unsupported;
}

void PortalTraversal::Release()
{
    if (!context)
        return;
    context->arena.Release(m_ArenaStart);
    context->area.arenaCounter = m_ArenaCounter;
    nodes = nullptr;
    fullCoverage = nullptr;
    selection.selectedTiles = nullptr;
    selection.items = nullptr;
}
