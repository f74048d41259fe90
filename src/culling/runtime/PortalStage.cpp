/*
 * Works out which cells of a tiled world can be seen by spreading screen coverage from a start
 * region through the portals between cells. Run prepares the depth output and calls Begin, which
 * checks the start region and selects tiles; ProcessTiles then takes those tiles one at a time.
 * For a tile, BeginTile turns the waiting nodes into a queue, PopCell picks the next cell, and
 * that cell's portals pass its coverage on. Processed cells wait on a retire list until the tile
 * is done. Nodes are linked by index with 0 meaning none, and context->status carries failures
 * between the stages.
 */
#include "culling/runtime/OcclusionBuffer.h"
#include "culling/runtime/PortalProjection.h"
#include "culling/runtime/PortalTraversal.h"
#include "culling/runtime/QueryContext.h"
#include "culling/runtime/TileData.h"
#include "culling/runtime/ViewState.h"
#include "culling/runtime/VisibilityData.h"
#include "culling/runtime/VisibilityResult.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <new>

namespace
{

// One quantisation step is 1 / 65535 of the tile's box; a box without extent
// on an axis takes this step instead.
constexpr float kStageStepScale = 1.0f / 65535.0f;
// Keeps the unit above zero so that the reciprocal BeginTile takes of it stays finite.
constexpr float kStageZeroUnit = 1.0e-6f;
// Steps added to the margin's to make the tolerance at least one step.
constexpr float kStageToleranceSteps = 1.0f;
// DrawPortalDebug picks the row: 0 for a portal held outside the tile's own list, 1 for one that
// leaves the tile, 2 for one between cells of the tile.
constexpr float kPortalDebugColours[3][4] = {
    {1.0f, 0.5f, 0.0f, 1.0f}, {0.0f, 0.6f, 1.0f, 1.0f}, {0.2f, 1.0f, 0.2f, 1.0f}};

// Copies the bits instead of converting the number: the word 0x3F800000 becomes 1.0f, where a cast
// would give 1065353216.0f.
float StageFloat(const VisibilityData* data, uint32_t offset)
{
    const uint32_t bits = ReadVisibilityWord(data, offset);
    float value;
    std::memcpy(&value, &bits, 4);
    return value;
}

// The reciprocal of unit as the hardware estimate refined by one Newton step.
float StageReciprocal(float unit)
{
    const float r = 1.0f / unit;
    return 2.0f * r - unit * r * r;
}

// Drops the fraction towards zero, so 3.9 gives 3 and -3.9 gives -3. The clamp keeps infinities
// and huge values within int64_t, with room to spare for the sums and differences later formed
// from the steps.
int64_t StageSteps(double value)
{
    // Bounds read as not-a-number give step 0 instead of an undefined conversion.
    if (!(value == value))
        return 0;
    return int64_t(std::clamp(value, -1.0e15, 1.0e15));
}

} // namespace

// Runs a whole query and returns the status left in context. When Begin fails, ProcessTiles is
// skipped and the status Begin set is the result. The address of resultWriter stays in writer,
// which ProcessTiles reads.
QueryStatus PortalTraversal::Run(ResultWriter& resultWriter, bool eyeDistanceFlag, bool objectDistance,
                                 const float startBox[6])
{
    writer = &resultWriter;
    if (OcclusionBuffer* output = resultWriter.Output())
    {
        // depthTarget writes straight into the output's own sample array, cleared here first. The
        // far value is gathered in depthTarget and reaches the output only when ProcessTiles ends
        // well.
        depthTarget.samples = output->samples;
        depthTarget.farthest = 0.0f;
        depthTarget.flags = 0;
        std::memset(output->samples, 0, sizeof(output->samples));
    }
    // May be null, in which case ProcessTiles leaves out the final merge with earlier depth.
    mergeSamples = resultWriter.InputDepth();
    mergeSourceFar = resultWriter.InputFar();
    mergeFlags = 1;
    if (Begin(eyeDistanceFlag, objectDistance, startBox))
        ProcessTiles();
    return context->status;
}

// Sets up the node pool, start region, tile selection and coverage blocks, in that order, because
// selection needs the region and the free list. Each path that returns false leaves a status other
// than Ok, as Run passes on no other sign of failure.
bool PortalTraversal::Begin(bool eyeDistanceFlag, bool objectDistance, const float startBox[6])
{
    const ViewState& v = *view;
    RebuildNodePool();
    // This node gathers the coverage of portals that lead out of the data. If none could be
    // allocated it is 0, and ProcessTiles then drops such portals at its target check.
    outsideNode = AllocNode(0);
    if (outsideNode)
    {
        nodes[outsideNode].cell = 0;
        nodes[outsideNode].coverage = CoverageRegion();
        cellMap[kOutsideCellEntry] = uint16_t(outsideNode);
    }
    // The test stays off as soon as one of the four view margins is not zero.
    objectDistanceTest = objectDistance && v.margin[0] == 0.0f && v.margin[1] == 0.0f &&
                         v.margin[2] == 0.0f && v.margin[3] == 0.0f;
    const bool e = eyeDistanceFlag || v.orthographic;
    if (e)
    {
        const float* n = v.planes[0];
        const double length = std::sqrt(double(n[0] * n[0] + n[1] * n[1] + n[2] * n[2]));
        const double side =
            double(n[0]) * v.eye[0] + double(n[1]) * v.eye[1] + double(n[2]) * v.eye[2] + n[3];
        // Signed distance from the eye to plane 0, positive on the plane's negative side. With
        // normal (0, 0, 2), offset -10 and the eye at the origin, side is -10, length is 2 and the
        // distance is 5. A zero normal gives 0 instead of a division by zero.
        eyeDistance = length > 0.0 ? float(-side / length) : 0.0f;
    }

    const VisibilityData* data = context->area.data;
    float boundsMin[3], boundsMax[3];
    for (int32_t i = 0; i < 3; ++i)
    {
        boundsMin[i] = StageFloat(data, VisibilityHeader::kBoundsMin + 4 * uint32_t(i));
        boundsMax[i] = StageFloat(data, VisibilityHeader::kBoundsMax + 4 * uint32_t(i));
    }
    // The bounds themselves count as inside. The negated comparison makes a not-a-number
    // coordinate, or such a bound, fail the test.
    const auto inside = [&](const float p[3])
    {
        for (int32_t i = 0; i < 3; ++i)
            if (!(p[i] >= boundsMin[i] && p[i] <= boundsMax[i]))
                return false;
        return true;
    };
    startRegion = StartRegion();
    bool validBox = true;
    // A box with equal corners is accepted. A reversed or not-a-number box is no error: it means
    // that no box was given, and the start falls back to the near quad or the eye point.
    for (int32_t i = 0; i < 3; ++i)
        validBox = validBox && startBox[3 + i] >= startBox[i];
    bool regionInside;
    if (validBox)
    {
        startRegion.mode = 0;
        std::copy(startBox, startBox + 6, startRegion.box);
        // Testing two opposite corners is enough, since both boxes are aligned to the axes.
        regionInside = inside(startBox) && inside(startBox + 3);
    }
    else if (e)
    {
        startRegion.mode = 1;
        v.NearQuad(startRegion.quad);
        regionInside = true;
        for (const auto& corner : startRegion.quad)
            regionInside = regionInside && inside(corner);
    }
    else
    {
        startRegion.mode = 2;
        std::copy(v.eye, v.eye + 3, startRegion.point);
        regionInside = inside(v.eye);
    }
    if (!regionInside)
    {
        context->status = QueryStatus::OutsideData;
        return false;
    }

    if (v.orthographic)
    {
        std::fill(selection.filterPosition, selection.filterPosition + 3, 0.0f);
        // A component of exactly zero counts as positive, so the normal (0, -1, 0) gives the signs
        // 1, 0, 1.
        for (int32_t i = 0; i < 3; ++i)
            selection.filterSigns[i] = v.planes[0][i] >= 0.0f ? 1 : 0;
        selection.perspective = 0;
    }
    else
    {
        std::copy(v.eye, v.eye + 3, selection.filterPosition);
        selection.perspective = 1;
    }
    const bool selected = selection.Select(v, startRegion, distanceParameter);
    // Looked at before the result of Select, so that a more exact status set during selection is
    // not replaced by OutOfSpace below.
    if (context->status != QueryStatus::Ok)
        return false;
    // An empty free list also counts as out of space, because no cell could be given a node. A
    // selection that worked but left nothing to walk means the start region lies outside the data.
    if (!selected || freeHead == 0)
        context->status = QueryStatus::OutOfSpace;
    else if (selection.walk.Empty())
        context->status = QueryStatus::OutsideData;
    if (context->status != QueryStatus::Ok)
        return false;

    // Taken only after the checks above have passed. The pool is built in place in arena memory,
    // so it must not be deleted.
    void* poolMemory = context->arena.Allocate(sizeof(CoverageBlockPool));
    if (!poolMemory)
    {
        context->status = QueryStatus::OutOfSpace;
        return false;
    }
    blockPool = new (poolMemory) CoverageBlockPool;
    blockPool->Reset(reinterpret_cast<const uint32_t*>(fullCoverage));
    // Entries of zero have no state bits, which marks the cells as not yet reached.
    std::memset(cellMap, 0, kMaxTileCells * sizeof(uint16_t));
    return true;
}

// Loads the tile into a fresh frame, converts eye and margins to the tile's quantisation steps,
// and moves the nodes waiting in the item into the queue. Later tests against portal planes can
// then compare whole steps without decoding positions.
void PortalTraversal::BeginTile(int32_t item, int32_t node)
{
    context->Count(TraversalCounter::kTilesBegun);
    frame = TileFrame();
    frame.tile = LookUpTile(context->area.data, uint32_t(node));
    const TileData& data = frame.tile.data;
    if (frame.tile.HasTile())
    {
        frame.cells = static_cast<const uint8_t*>(data.Section(TileRecord::kCells));
        // Cell numbers index cellMap, so the count is capped at its size. A node or portal naming
        // a cell at or beyond the count ends the query as InvalidInput.
        frame.cellCount = frame.cells ? std::min(data.CellCount(), kMaxTileCells) : 0;
        frame.portals = static_cast<const uint32_t*>(data.Section(TileRecord::kPortals));
        frame.portalCount = frame.portals ? data.words[TileRecord::kPortalCount] : 0;
        const float* low = data.BoundsMin();
        const float* high = data.BoundsMax();
        const float tileMargin = data.Margin();
        for (int32_t i = 0; i < 3; ++i)
        {
            frame.origin[i] = low[i];
            float unit = (high[i] - low[i]) * kStageStepScale;
            // Written as a negation so that a not-a-number extent takes the fallback too.
            if (!(unit > 0.0f))
                unit = kStageZeroUnit;
            frame.unit[i] = unit;
            frame.margin[i] = tileMargin + view->margin[i];
            const float reciprocal = StageReciprocal(unit);
            // Steps count from the tile's low corner and may be negative or above 65535 when the
            // eye is outside the tile. With low 10, unit 0.5 and the eye at 12, the eye is at step
            // 4; a margin of 1 gives a tolerance of 1 * 2 + 1 = 3 steps.
            frame.eyeSteps[i] = StageSteps(double(view->eye[i] - low[i]) * reciprocal);
            frame.toleranceSteps[i] = StageSteps(double(frame.margin[i]) * reciprocal + kStageToleranceSteps);
        }
        frame.margin[3] = view->margin[3];
        float widened[6];
        for (int32_t i = 0; i < 3; ++i)
        {
            // Openings are widened by the margins when decoded, so the planes are tested against a
            // box widened by as much.
            widened[i] = low[i] - frame.margin[i];
            widened[3 + i] = high[i] + frame.margin[i];
        }
        view->PlanesCuttingBox(frame.planes, nullptr, widened);
        frame.objectDistanceTest =
            objectDistanceTest && (ReadVisibilityWord(frame.tile.block, VisibilityHeader::kFlags) & 1u) != 0;
        if (frame.tile.Combined())
            BindBlockObjects(frame.tile.block);
    }
    // The nodes waiting in the tile's item join the queue in their order.
    nodes[0].next = nodes[0].prev = 0;
    int32_t steps = 0;
    // The step limit ends the walk even if damaged links form a loop.
    for (int32_t n = selection.items[item]; n != 0 && steps < nodeCapacity; ++steps)
    {
        if (n < 0 || n >= nodeCapacity)
        {
            context->status = QueryStatus::InvalidInput;
            break;
        }
        // Read before the node is queued or freed, since both overwrite next.
        const int32_t next = nodes[n].next;
        const int32_t cell = nodes[n].cell;
        if (cell >= frame.cellCount)
        {
            // A node for a cell the tile does not have: its data is damaged.
            context->status = QueryStatus::InvalidInput;
            ReleaseCoverage(nodes[n]);
            FreeNode(n);
        }
        else
        {
            AppendToQueue(n);
            cellMap[cell] = uint16_t(n | kCellQueued);
        }
        n = next;
    }
    // The nodes now belong to the queue, so the item must not name them any more.
    selection.items[item] = 0;
    nodeBudget = 2 * frame.cellCount;
}

// Node 0 is no real node: its next is the queue's head and its prev the tail, which lets 0 stand
// for an end of the list. The caller sets the cellMap entry.
void PortalTraversal::AppendToQueue(int32_t node)
{
    const int32_t last = nodes[0].prev;
    nodes[node].prev = uint16_t(last);
    nodes[node].next = 0;
    if (last)
        nodes[last].next = uint16_t(node);
    else
        nodes[0].next = uint16_t(node);
    nodes[0].prev = uint16_t(node);
    ++frame.activeCount;
}

// The node must be in the queue, because activeCount drops whatever its links say. Its own links
// and its cellMap entry keep their old values until the caller replaces them.
void PortalTraversal::UnlinkFromQueue(int32_t node)
{
    const int32_t prev = nodes[node].prev, next = nodes[node].next;
    if (prev)
        nodes[prev].next = uint16_t(next);
    else
        nodes[0].next = uint16_t(next);
    if (next)
        nodes[next].prev = uint16_t(prev);
    else
        nodes[0].prev = uint16_t(prev);
    --frame.activeCount;
}

// This list has a head but no tail, so removing its last node needs no further update. A node
// without a predecessor moves retireHead only if it really is the head.
void PortalTraversal::UnlinkFromRetired(int32_t node)
{
    const int32_t prev = nodes[node].prev, next = nodes[node].next;
    if (prev)
        nodes[prev].next = uint16_t(next);
    else if (retireHead == node)
        retireHead = uint16_t(next);
    if (next)
        nodes[next].prev = uint16_t(prev);
}

// Pushes the node on the free list, which is linked through next alone. Coverage is not released
// here, so callers call ReleaseCoverage first if the node holds any.
void PortalTraversal::FreeNode(int32_t node)
{
    nodes[node].next = freeHead;
    freeHead = uint16_t(node);
}

// Tells whether the eye is on the side from which a portal can be looked through. face holds twice
// the axis plus a direction bit; an odd face needs the eye at or below the plane, an even one at
// or above it, each with the tolerance. For face 1, plane 100 and tolerance 3, an eye at step 103
// passes and one at 104 fails.
bool PortalTraversal::PortalFaces(uint32_t face, int64_t plane) const
{
    // face comes from three bits and can be 6 or 7; the limit keeps the axis within the
    // three-element arrays.
    const uint32_t axis = std::min(face / 2, 2u);
    if (view->orthographic)
        return int32_t(face % 2) == directionSigns[axis];
    const int64_t d = face % 2 ? frame.eyeSteps[axis] - plane : plane - frame.eyeSteps[axis];
    return d <= frame.toleranceSteps[axis];
}

// Takes the queue's head, but lets a queued cell in front of it go first. If A is the head and has
// a portal facing away from the eye into queued cell B, A returns to the front as deferred and B
// is examined next, then returned if nothing precedes it. This lets B add its coverage to A before
// A is processed. Returns 0 when the queue is empty.
int32_t PortalTraversal::PopCell()
{
    int32_t n = nodes[0].next;
    if (n == 0)
        return 0;
    UnlinkFromQueue(n);
    const int32_t tileKey = frame.tile.tileKey;
    // A deferred cell is not chosen again, so cells that precede each other in a ring cannot swap
    // for ever; the round limit bounds the search as well.
    for (int32_t round = 0; round < frame.activeCount + 1 && frame.activeCount > 0; ++round)
    {
        const uint32_t* cell = frame.Cell(nodes[n].cell);
        const int32_t first = int32_t(cell[0]), count = int32_t(cell[1]);
        // A bad portal range only stops the search here. ProcessTiles repeats the check on the
        // returned cell and reports it.
        if (first < 0 || count < 0 || uint64_t(first) + uint64_t(count) > frame.portalCount)
            break;
        int32_t between = 0;
        for (int32_t k = 0; k < count && !between; ++k)
        {
            const uint32_t* p = frame.portals + 4 * size_t(first + k);
            if ((p[0] & kPortalOutside) || int32_t(p[0] & kPortalTileKeyMask) != tileKey)
                continue;
            const uint32_t face = p[0] >> 29;
            const bool away = !PortalFaces(face, int64_t(p[1] & 0xFFFFu));
            const int32_t target = int32_t(p[1] >> 16);
            // A portal facing the eye leads further away, so its target cannot have to go first. A
            // gate may lead either way and is considered regardless.
            if ((!away && !(p[0] & kPortalGate)) || target >= frame.cellCount)
                continue;
            // The low 14 bits hold the node and the top two the state: 0x400A is node 10 in state
            // 1. Masking with both state bits keeps deferred cells from matching as queued.
            const uint16_t entry = cellMap[target];
            if ((entry & kCellDeferred) == kCellQueued)
                between = entry & 0x3FFF;
        }
        if (!between || between >= nodeCapacity)
            break;
        // A queued cell lies between this one and the eye: it goes first.
        const int32_t deferred = n;
        const int32_t head = nodes[0].next;
        nodes[deferred].prev = 0;
        nodes[deferred].next = uint16_t(head);
        if (head)
            nodes[head].prev = uint16_t(deferred);
        else
            nodes[0].prev = uint16_t(deferred);
        nodes[0].next = uint16_t(deferred);
        ++frame.activeCount;
        cellMap[nodes[deferred].cell] = uint16_t(deferred | kCellDeferred);
        UnlinkFromQueue(between);
        n = between;
        context->Count(TraversalCounter::kReorderings);
    }
    // Deferred nodes were each put at the front, so they form one run at the head and the loop can
    // stop at the first other node. They must be plain queued again, or later searches would pass
    // over them.
    for (int32_t m = nodes[0].next; m != 0; m = nodes[m].next)
    {
        uint16_t& entry = cellMap[nodes[m].cell];
        if ((entry & kCellDeferred) != kCellDeferred)
            break;
        entry = uint16_t((entry & 0x3FFF) | kCellQueued);
    }
    return n;
}

// A portal is open only if none of its listed gates is closed; an empty list, or a query without
// gate states, leaves it open. The third word packs the list: 0x00005002 means 2 entries starting
// at entry 5. Bad indices set InvalidInput and return false, so callers need to look at the status
// to tell damage from a closed gate.
bool PortalTraversal::GateOpen(const TileView& tile, const uint32_t portal[4])
{
    const VisibilityData* block = tile.block;
    const uint32_t count = portal[2] & 0xFFFu, first = portal[2] >> 12;
    const uint32_t tableOffset = ReadVisibilityWord(block, VisibilityHeader::kGateIndices);
    const uint32_t entries = ReadVisibilityWord(block, VisibilityHeader::kGateIndexCount);
    if (count == 0)
        return true;
    // The sum is taken in 64 bits so that it cannot wrap. It is checked before the gate states, so
    // a bad range is reported even when no states were given.
    if (tableOffset == 0 || uint64_t(first) + count > entries)
    {
        context->status = QueryStatus::InvalidInput;
        return false;
    }
    const GateStates* gates = context->area.gates;
    if (!gates)
        return true;
    const int32_t gateCount = GetVisibilityGateCount(context->area.data);
    for (uint32_t k = 0; k < count; ++k)
    {
        int32_t gate = ReadVisibilityInt(block, tableOffset + 4 * (first + k));
        if (tile.gateRemap && gate >= 0)
        {
            // The block's gate numbering into the data's.
            if (uint32_t(gate) >= tile.gateRemapCount)
            {
                context->status = QueryStatus::InvalidInput;
                return false;
            }
            gate = int32_t(tile.gateRemap[gate]);
        }
        if (gate >= gateCount)
        {
            context->status = QueryStatus::InvalidInput;
            return false;
        }
        // Negative entries name no gate and block nothing.
        if (gate >= 0 && !IsGateOpen(gates, gate))
            return false;
    }
    return true;
}

void PortalTraversal::DrawPortalDebug(const float lo[3], const float hi[3], bool otherTile, bool extra)
{
    if (!context->area.listener)
        return;
    context->area.listener->DrawBox(lo, hi, kPortalDebugColours[extra ? 0 : otherTile ? 1 : 2]);
}

// Handles the selected tiles in turn until none are left or the status changes. Within a tile,
// cells are processed until the queue runs dry, and a cell that gains coverage after processing is
// queued again. Results are finished only after the last tile; failures return before that.
void PortalTraversal::ProcessTiles()
{
    const ViewState& v = *view;
    OcclusionBuffer* output = writer ? writer->Output() : nullptr;
    const int32_t nodeCountOfTree = int32_t(selection.tree.nodeCount);
    int32_t tileNode = 0;
    for (int32_t item; context->status == QueryStatus::Ok && (item = selection.NextTile(tileNode)) != 0;)
    {
        BeginTile(item, tileNode);
        // Only the first index is read, which relies on plane 0 being listed ahead of the others.
        const bool nearClip = frame.planes.count > 0 && frame.planes.indices[0] == 0;
        // Gate boxes are read from the block that holds the tile.
        const VisibilityData* data = frame.tile.block;
        const uint32_t boxTable = ReadVisibilityWord(data, VisibilityHeader::kBoxTable);
        const uint32_t boxEntries = ReadVisibilityWord(data, VisibilityHeader::kBoxTableEntries);
        while (context->status == QueryStatus::Ok)
        {
            // BeginTile sets this budget to twice the cell count; once it is negative the query
            // gives up instead of working on.
            if (nodeBudget < 0)
            {
                context->status = QueryStatus::OutOfSpace;
                return;
            }
            const int32_t n = PopCell();
            if (n == 0)
                break;
            const int32_t cellIndex = nodes[n].cell;
            const uint32_t* cell = frame.Cell(cellIndex);
            const int32_t first = int32_t(cell[0]), count = int32_t(cell[1]);
            if (first < 0 || count < 0 || uint64_t(first) + uint64_t(count) > frame.portalCount)
            {
                context->status = QueryStatus::InvalidInput;
                return;
            }
            // Then the cell's portals held outside the tile, with combined data.
            int32_t extraFirst = 0, extraCount = 0;
            if (frame.tile.extraCells)
            {
                extraFirst = int32_t(frame.tile.extraCells[2 * cellIndex]);
                extraCount = int32_t(frame.tile.extraCells[2 * cellIndex + 1]);
                if (extraFirst < 0 || extraCount < 0 ||
                    uint64_t(extraFirst) + uint64_t(extraCount) > frame.tile.extraPortalCount)
                {
                    context->status = QueryStatus::InvalidInput;
                    return;
                }
            }
            const CoverageRegion& sourceRegion = nodes[n].coverage;
            // Coverage bounds are in tiles of 8 by 4 samples, while projection works in samples:
            // x0 = 2 and y0 = 3 become 16 and 12.
            const int32_t source[4] = {8 * sourceRegion.x0, 4 * sourceRegion.y0, 8 * sourceRegion.x1,
                                       4 * sourceRegion.y1};
            for (int32_t k = 0; k < count + extraCount && context->status == QueryStatus::Ok; ++k)
            {
                const bool extra = k >= count;
                // k runs on from the tile's own portals into the extra ones. With count 3 and
                // extraFirst 10, k = 4 reads extra portal 11, which starts at word 44.
                const uint32_t* p = extra ? frame.tile.extraPortals + 4 * size_t(extraFirst + k - count)
                                          : frame.portals + 4 * size_t(first + k);
                const bool gate = (p[0] & kPortalGate) != 0;
                const bool out = (p[0] & kPortalOutside) != 0;
                const uint32_t face = p[0] >> 29;
                const int32_t axis = int32_t(std::min(face / 2, 2u));
                const int64_t plane = int64_t(p[1] & 0xFFFFu);
                // A gate depends on its state alone and can be crossed from either side; other
                // portals must face the eye. A false result caused by damage leaves the loop
                // through its status condition.
                if (gate ? !GateOpen(frame.tile, p) : !PortalFaces(face, plane))
                    continue;
                int32_t key = int32_t(p[0] & kPortalTileKeyMask);
                // Extra portals take the path through FindOrAddNode even when their key equals
                // this tile's.
                const bool sameTile = !out && !extra && key == frame.tile.tileKey;
                const int32_t targetCell = int32_t(p[1] >> 16);
                if (!out && !sameTile)
                {
                    if (frame.tile.tileRemap && !extra)
                    {
                        // The block's own tile keys name the data's tree nodes through its remap.
                        if (uint32_t(key) >= frame.tile.tileRemapCount)
                        {
                            context->status = QueryStatus::InvalidInput;
                            return;
                        }
                        key = int32_t(frame.tile.tileRemap[key]);
                    }
                    if (key < 0 || key >= nodeCountOfTree)
                    {
                        context->status = QueryStatus::InvalidInput;
                        return;
                    }
                    if (!selection.IsSelected(uint32_t(key)))
                        continue;
                }
                // Coverage leaving the data matters only for depth output, and only through faces
                // set in the tile's mask.
                if (out && (!output || !((frame.tile.faceMask >> face) & 1u)))
                    continue;

                float lo[3], hi[3];
                if (gate)
                {
                    // Box corners are 12 bytes each and a box takes two in a row. Index 4 reads
                    // its low corner at byte 48 and its high corner at byte 60 of the table, and
                    // needs at least 6 entries.
                    const uint32_t box = p[3] >> 12;
                    if (boxTable == 0 || uint64_t(box) + 2 > boxEntries)
                    {
                        context->status = QueryStatus::InvalidInput;
                        return;
                    }
                    for (int32_t i = 0; i < 3; ++i)
                    {
                        lo[i] = StageFloat(data, boxTable + 12 * box + 4 * uint32_t(i)) - frame.margin[i];
                        hi[i] =
                            StageFloat(data, boxTable + 12 * box + 12 + 4 * uint32_t(i)) + frame.margin[i];
                    }
                }
                else
                {
                    // The portal stores its rectangle on the two axes that follow its own in
                    // cyclic order, upper bound in the low half-word and lower bound in the high
                    // one. A plane on axis 1 has its bounds on axis 2, then axis 0.
                    const int32_t a1 = (axis + 1) % 3, a2 = (axis + 2) % 3;
                    uint32_t qlo[3], qhi[3];
                    qlo[axis] = qhi[axis] = uint32_t(plane);
                    qhi[a1] = p[2] & 0xFFFFu;
                    qlo[a1] = p[2] >> 16;
                    qhi[a2] = p[3] & 0xFFFFu;
                    qlo[a2] = p[3] >> 16;
                    for (int32_t i = 0; i < 3; ++i)
                    {
                        lo[i] = frame.origin[i] + float(qlo[i]) * frame.unit[i] - frame.margin[i];
                        hi[i] = frame.origin[i] + float(qhi[i]) * frame.unit[i] + frame.margin[i];
                    }
                }

                // The side the eye approaches the opening from; -1 inside it.
                int32_t side = int32_t(face);
                if (v.orthographic)
                    side = dominantAxis;
                else if (gate)
                {
                    side = -1;
                    float largest = 0.0f;
                    for (int32_t i = 0; i < 3; ++i)
                    {
                        // The axis with the widest gap between eye and box wins. With lo[0] at 5
                        // and the eye at 2, the gap of 3 gives side 1, the same numbering as face.
                        // If no gap is positive the eye is inside and side stays -1.
                        const float below = lo[i] - v.eye[i], above = v.eye[i] - hi[i];
                        if (below > largest)
                            largest = below, side = 2 * i + 1;
                        if (above > largest)
                            largest = above, side = 2 * i;
                    }
                }
                else
                {
                    // With the eye almost in the portal's plane, that plane gives no usable
                    // direction. The other two axes are then tried, and an eye within the
                    // rectangle and tolerance on both counts as inside the opening.
                    const int64_t eye = frame.eyeSteps[axis], tolerance = frame.toleranceSteps[axis];
                    if ((eye > plane ? eye - plane : plane - eye) <= tolerance)
                    {
                        side = -1;
                        int64_t largest = 0;
                        const int32_t others[2] = {(axis + 1) % 3, (axis + 2) % 3};
                        const uint32_t bounds[2][2] = {{p[2] >> 16, p[2] & 0xFFFFu},
                                                       {p[3] >> 16, p[3] & 0xFFFFu}};
                        for (int32_t j = 0; j < 2; ++j)
                        {
                            const int32_t i = others[j];
                            const int64_t below =
                                int64_t(bounds[j][0]) - frame.eyeSteps[i] - frame.toleranceSteps[i];
                            const int64_t above =
                                frame.eyeSteps[i] - int64_t(bounds[j][1]) - frame.toleranceSteps[i];
                            if (below > largest)
                                largest = below, side = 2 * i + 1;
                            if (above > largest)
                                largest = above, side = 2 * i;
                        }
                    }
                }

                ProjectedOpening opening;
                int32_t rectangle[4];
                // An eye inside the opening sees all that the source cell sees, so nothing is
                // projected and the source's rectangle is used whole.
                if (side < 0)
                    std::copy(source, source + 4, rectangle);
                else
                {
                    if (gate)
                    {
                        // The box's face nearest the eye is the opening.
                        const int32_t e = side / 2;
                        // The box was already widened, so the margin is taken off to find the true
                        // face and then added on both sides. A face at 10 with margin 0.5 becomes
                        // a slab from 9.5 to 10.5.
                        const float at = side % 2 ? lo[e] + frame.margin[e] : hi[e] - frame.margin[e];
                        lo[e] = at - frame.margin[e];
                        hi[e] = at + frame.margin[e];
                    }
                    if (!ProjectOpening(lo, hi, side, v, nearClip, source, opening, rectangle))
                        continue;
                }

                int32_t target = 0, state = 0;
                int32_t pair[2] = {0, 0};
                if (out)
                {
                    target = outsideNode;
                    state = 2;
                }
                else if (sameTile)
                {
                    if (targetCell >= frame.cellCount)
                    {
                        context->status = QueryStatus::InvalidInput;
                        return;
                    }
                    const uint16_t entry = cellMap[targetCell];
                    state = entry >> 14;
                    // State 0 means the cell has no node in this tile yet, and any index left in
                    // the entry is stale. The new node enters cellMap only after it has gained
                    // coverage.
                    if (state == 0)
                    {
                        target = AllocNode(targetCell);
                        if (target)
                            nodes[target].coverage = CoverageRegion();
                    }
                    else
                        target = entry & 0x3FFF;
                }
                else
                {
                    target = FindOrAddNode(pair, key, targetCell, state);
                    if (target && state == 0)
                        nodes[target].coverage = CoverageRegion();
                }
                // No node was available, so this portal is dropped while the loop goes on; a
                // status set by a failure still ends it.
                if (target <= 0 || target >= nodeCapacity)
                    continue;

                CellNode& to = nodes[target];
                // Lower bounds round down and upper bounds up, so partly touched tiles are kept:
                // samples 10, 5, 17, 9 become tiles 1, 1, 3, 3.
                const uint8_t tiles[4] = {uint8_t(rectangle[0] / 8), uint8_t(rectangle[1] / 4),
                                          uint8_t((rectangle[2] + 7) / 8), uint8_t((rectangle[3] + 3) / 4)};
                // A target already on the full coverage can gain nothing.
                const bool wasFull = to.coverage.words && to.coverage.words == blockPool->fullCoverage;
                bool changed;
                if (CoverageRegion::Grow(*blockPool, to.coverage, tiles, sameTile))
                {
                    const CoverageRegion& from = nodes[n].coverage;
                    changed = side < 0 ? CoverageRegion::MergeFrom(to.coverage, from)
                                       : RasterizePortal(to.coverage, rectangle, opening, edges[side], from);
                }
                else
                    changed = !wasFull;
                // Without new coverage the target need not be visited again, which is what lets
                // cycles of cells come to rest. A node made just for this portal is given back.
                if (!changed)
                {
                    if (state == 0)
                    {
                        ReleaseCoverage(to);
                        FreeNode(target);
                    }
                    continue;
                }
                context->Count(TraversalCounter::kPortalsAdded);
                if (!sameTile && !out)
                    context->Count(TraversalCounter::kPortalsToOtherTiles);
                if (context->WantsDebug(kQueryDrawPortals))
                    DrawPortalDebug(lo, hi, !sameTile, extra);
                // The target is already waiting, or is the outside node, so the added coverage is
                // enough and it must not be linked twice.
                if (state == 2)
                    continue;
                // The target was already processed with less coverage. It leaves the retire list,
                // whose links the queue reuses, and is processed once more.
                if (state == 1)
                {
                    UnlinkFromRetired(target);
                    context->Count(TraversalCounter::kReopened);
                }
                if (sameTile)
                {
                    AppendToQueue(target);
                    cellMap[targetCell] = uint16_t(target | kCellQueued);
                }
                else if (pair[0] > 0)
                {
                    // Puts the node at the front of the other tile's waiting chain, which
                    // BeginTile walks when that tile comes up.
                    to.next = selection.items[pair[0]];
                    selection.items[pair[0]] = uint16_t(target);
                }
            }
            if (context->status != QueryStatus::Ok)
                return;
            // Processed: on the front of the retire list.
            nodes[n].prev = 0;
            nodes[n].next = retireHead;
            if (retireHead)
                nodes[retireHead].prev = uint16_t(n);
            retireHead = uint16_t(n);
            cellMap[cellIndex] = uint16_t(n | kCellProcessed);
            context->Count(TraversalCounter::kCellsProcessed);
        }
        if (context->status != QueryStatus::Ok)
            return;
        // The tile is done: its cells are reported and their nodes freed.
        while (retireHead != 0)
        {
            const int32_t r = retireHead;
            // Read before FreeNode reuses next for the free list.
            retireHead = nodes[r].next;
            FlushCell(nodes[r]);
            ReleaseCoverage(nodes[r]);
            // Stores the index without state bits, so the next tile sees this cell number as not
            // reached. Clearing just the cells used spares a full clear of cellMap for each tile.
            cellMap[nodes[r].cell] = uint16_t(r);
            FreeNode(r);
        }
        blockPool->highMark = kCoverageBlockCount;
    }
    if (context->status != QueryStatus::Ok)
        return;
    if (output)
    {
        if (outsideNode && nodes[outsideNode].coverage.words)
            OcclusionBuffer::WriteCoverageDepth(nodes[outsideNode].coverage, depthTarget, 1.0f);
        if (mergeSamples)
        {
            // Merging keeps the smaller depth at each sample but the larger of the two far values,
            // so the far value still covers both inputs.
            depthTarget.farthest = std::max(depthTarget.farthest, mergeSourceFar);
            // The viewport is in tiles of 8 by 4 samples and its upper bounds are exclusive: x
            // from 1 to 3 covers samples 8 to 23.
            for (int32_t y = 4 * viewport[1]; y < 4 * viewport[3]; ++y)
                for (int32_t x = 8 * viewport[0]; x < 8 * viewport[2]; ++x)
                {
                    const int32_t i = OcclusionSampleIndex(x, y);
                    depthTarget.samples[i] = std::min(depthTarget.samples[i], mergeSamples[i]);
                }
        }
        output->farValue = depthTarget.farthest;
    }
    // Released last, because its coverage is still needed for the depth written above.
    if (outsideNode)
    {
        ReleaseCoverage(nodes[outsideNode]);
        FreeNode(outsideNode);
        outsideNode = 0;
    }
}
