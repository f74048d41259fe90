/*
 * Turns a canvas's flat list of render items into batches and sub-batches that can be drawn with
 * few material and texture changes. ScheduleCanvasBatches discards the previous build and runs
 * four job steps in order: records are built in parallel, packed together, sorted by overlap
 * depth, and cut into batches. The steps share one CanvasBuildResult and one BuildContext, and
 * what remains afterwards lives in CanvasBatchState. That state's fence covers the whole chain, so
 * batches, sub-batches and the ids of rejected elements may be read once it has completed. The
 * records hold references on mesh data that stay until the result is released.
 */
#include "ui/canvas/CanvasBatches.h"

#include "ui/canvas/CanvasElementRenderer.h"
#include "ui/canvas/CanvasVertexOutput.h"

#include "app/GlobalJobQueue.h"
#include "app/ParallelJobs.h"
#include "app/settings/ApplicationSettings.h"
#include "core/log/LogMessage.h"
#include "core/memory/NewTagged.h"
#include "core/text/TextUtilities.h"
#include "gfx/mesh/SharedBlock.h"
#include "math/Color.h"
#include "object/types/SceneObject.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <unordered_map>
#include <vector>

// FillSheet writes its values under these names, so each has to match the property the UI shader
// declares.
const char* const kCanvasMainTextureProperty = "_MainTex";
const char* const kCanvasTextureParamsProperty = "_MainTex_Params";
const char* const kCanvasAlphaTextureProperty = "_AlphaTex";
const char* const kCanvasTextureKindProperty = "_TextureKind";
const char* const kCanvasClipEnabledProperty = "_UseClipRect";
const char* const kCanvasClipRectProperty = "_ClipRect";

namespace
{
constexpr int32_t kMinimumItemsPerJob = 1024;

// GetSheetNames fills this by position, so the order of the fields and the order of its
// initialiser list must change together.
struct SheetNames
{
    ShaderPropertyName mainTexture;
    ShaderPropertyName textureParams;
    ShaderPropertyName alphaTexture;
    ShaderPropertyName textureKind;
    ShaderPropertyName clipEnabled;
    ShaderPropertyName clipRect;
};

// Interned once on the main thread, before any job reads them.
const SheetNames& GetSheetNames()
{
    // The static is constructed by the first call. ScheduleCanvasBatches makes that call before it
    // schedules anything and hands the jobs a pointer through the context, so BatchJob does not
    // call this itself.
    static const SheetNames s_Names = {
        ShaderPropertyName(kCanvasMainTextureProperty), ShaderPropertyName(kCanvasTextureParamsProperty),
        ShaderPropertyName(kCanvasAlphaTextureProperty), ShaderPropertyName(kCanvasTextureKindProperty),
        ShaderPropertyName(kCanvasClipEnabledProperty),  ShaderPropertyName(kCanvasClipRectProperty),
    };
    return s_Names;
}

// What one RecordJob range found. Each range writes its own share, so the parallel jobs need no
// lock, and GatherJob adds the shares up afterwards.
struct JobShare
{
    int32_t recordCount = 0;
    int32_t vertexCount = 0;
    int32_t indexCount = 0;
    BoxMinMax bounds = BoxMinMax::Empty();
    // The id of an element rejected for a non-finite box, 0 when there was none. A later one in
    // the same range replaces it.
    InstanceId nonFiniteElement = 0;
};

// Everything the jobs of one build read. It sits in the same memory block as the result, so it
// stays valid for as long as state.result does.
struct BuildContext
{
    CanvasBatchState* state;
    CanvasBuildResult* result;
    // Not copied: the caller's item array has to stay alive and unchanged until the record jobs
    // are done.
    const CanvasRenderItem* items;
    CanvasBatchSettings settings;
    Vector4 colorMultiplier;
    bool linear;
    JobRange ranges[kMaximumJobRanges];
    JobShare shares[kMaximumJobRanges];
    int32_t rangeCount;
    const SheetNames* names;
};

bool IsFiniteBox(const BoxMinMax& b)
{
    return std::isfinite(b.m_Min.x) && std::isfinite(b.m_Min.y) && std::isfinite(b.m_Min.z) &&
           std::isfinite(b.m_Max.x) && std::isfinite(b.m_Max.y) && std::isfinite(b.m_Max.z);
}

// The test is written as a negation so that a NaN edge also counts as empty. A box of zero
// thickness is not empty: a z range of 0 to 0 passes.
bool IsEmptyBox(const BoxMinMax& b)
{
    return !(b.m_Min.x <= b.m_Max.x && b.m_Min.y <= b.m_Max.y && b.m_Min.z <= b.m_Max.z);
}

// Builds the record of one section; true when it is visible.
bool BuildRecord(const CanvasRenderItem& item, int32_t section, bool screenSpace, CanvasDrawRecord& r,
                 JobShare& share)
{
    // A section past the drawable count gets material 0, which the visibility test below rejects.
    r.materialId = section < item.drawableSectionCount ? item.materialIds[section] : 0;
    r.textureId = item.textureId;
    r.alphaTextureId = item.alphaTextureId;
    r.textureParams = item.textureParams;
    r.meshData = item.meshData;
    // Section 0 is copied even when the drawable count is 0, because RecordJob asks for at least
    // one record per item.
    if (section < kCanvasMaxSections && (section < item.drawableSectionCount || section == 0))
        r.section = item.sections[section];
    else
    {
        r.section = MeshSection{};
        r.section.bounds = DefaultSectionBox();
    }
    r.recordNumber = item.itemIndex;
    r.matrix = item.matrix;
    std::memcpy(r.rectLow, item.rectLow, sizeof(r.rectLow));
    std::memcpy(r.rectHigh, item.rectHigh, sizeof(r.rectHigh));
    r.canvasBounds = item.canvasBounds;
    r.color = item.color;
    r.groupAlpha = item.groupAlpha;
    r.clipRect = item.clipRect;
    r.textureKindFlag = item.textureKindFlag;
    r.clipEnabled = item.clipEnabled;
    r.isNestedCanvas = item.isNestedCanvas;
    r.flat = item.flat;
    r.cull = item.cull;
    r.ownerId = item.ownerId;
    r.visible = true;
    // A nested canvas is a placeholder that marks its place in the drawing order. It skips the
    // visibility tests, which it would fail without mesh data, and BatchJob turns it into a batch
    // of its own.
    if (r.isNestedCanvas)
    {
        r.meshData = nullptr;
        return true;
    }
    bool visible = true;
    if (screenSpace)
    {
        // In screen space a rectangle without area in some lane covers no pixels. In other modes
        // the rectangle does not decide visibility.
        for (int lane = 0; lane < 4; ++lane)
            visible = visible && r.rectHigh[lane] > r.rectLow[lane];
    }
    visible = visible && r.meshData && r.section.vertexCount > 0 && r.section.indexCount > 0 && !r.cull &&
              r.groupAlpha > 0.0f && r.color.w > 0.0f;
    visible = visible && r.materialId != 0 && ResolveObjectRefLocked(r.materialId, true) != nullptr;
    // This comes last so that an element is reported only when it would otherwise have been drawn.
    // A hidden element with a broken position causes no warning.
    if (visible && !IsFiniteBox(r.canvasBounds))
    {
        // A NaN position would make the grid's cell conversion undefined.
        share.nonFiniteElement = r.ownerId;
        visible = false;
    }
    r.visible = visible;
    return visible;
}

void RecordJob(void* data, uint32_t index)
{
    BuildContext& ctx = *static_cast<BuildContext*>(data);
    const JobRange& range = ctx.ranges[index];
    JobShare& share = ctx.shares[index];
    // Each range owns the slots from start * kCanvasMaxSections onwards, enough for every item at
    // its maximum number of sections, so ranges never write into each other's part.
    CanvasDrawRecord* out = ctx.result->records.data() + size_t(range.start) * kCanvasMaxSections;
    int32_t written = 0;
    for (int32_t i = range.start; i < range.start + range.count; ++i)
    {
        const CanvasRenderItem& item = ctx.items[i];
        // An item without drawable sections still gets one attempt. Without it a nested canvas
        // with no sections of its own would vanish from the order.
        const int32_t sections = std::max(1, std::min(item.drawableSectionCount, kCanvasMaxSections));
        for (int32_t s = 0; s < sections; ++s)
        {
            // The slot is reused when the record is rejected, since written only advances for
            // visible ones. The kept records of a range therefore lie side by side.
            CanvasDrawRecord& r = out[written];
            if (!BuildRecord(item, s, ctx.settings.screenSpace, r, share))
                continue;
            // The build takes its own reference, so the mesh data outlives any change to the
            // element while jobs and vertex output still read it. FreeCanvasBuildResult gives it
            // back.
            if (r.meshData)
                RetainSharedBlock(r.meshData);
            share.vertexCount += int32_t(r.section.vertexCount);
            share.indexCount += int32_t(r.section.indexCount);
            BoxMinMax::IncludeBox(share.bounds, r.canvasBounds);
            ++written;
        }
    }
    share.recordCount = written;
}

// Closes the gaps between the ranges. If the first range kept 300 records, those of the second
// move from the start of its own part down to slot 300. The ranges are visited in ascending order,
// so the records stay in item order, which is the drawing order.
void GatherJob(void* data)
{
    BuildContext& ctx = *static_cast<BuildContext*>(data);
    CanvasBuildResult& result = *ctx.result;
    CanvasDrawRecord* records = result.records.data();
    int32_t count = 0;
    for (int32_t j = 0; j < ctx.rangeCount; ++j)
    {
        const JobShare& share = ctx.shares[j];
        const CanvasDrawRecord* from = records + size_t(ctx.ranges[j].start) * kCanvasMaxSections;
        // Source and target can overlap when a range moves by less than its own length, hence
        // memmove. The bytes are moved without touching the mesh references, which go along with
        // the records.
        if (from != records + count && share.recordCount != 0)
            std::memmove(static_cast<void*>(records + count), from, sizeof(CanvasDrawRecord) * size_t(share.recordCount));
        count += share.recordCount;
        result.vertexCount += share.vertexCount;
        result.indexCount += share.indexCount;
        if (share.vertexCount > 0)
            BoxMinMax::IncludeBox(result.bounds, share.bounds);
        // The first element found is kept until ReportCanvasBuildWarnings clears it, so later
        // builds do not replace an unreported one.
        if (share.nonFiniteElement != 0 && ctx.state->nonFiniteElement == 0)
            ctx.state->nonFiniteElement = share.nonFiniteElement;
    }
    result.recordCount = count;
    result.records.ResizeUninitialized(uint32_t(count));
    // From here recordNumber is the record's index in the packed array. SortJob relies on that to
    // find the record again after sorting the keys.
    for (int32_t i = 0; i < count; ++i)
        records[i].recordNumber = i;
}

// Counts the grid cells of side s that the rectangle touches. With s = 100, x from 50 to 250 and y
// from 0 to 100, it spans cells 0 to 3 in x and 0 to 1 in y, which makes 3. The cap keeps the
// conversion to a 64-bit integer defined for huge rectangles.
int64_t CellsCovered(const CanvasDrawRecord& r, double s)
{
    const double x0 = std::floor(double(r.rectLow[0]) / s);
    const double x1 = std::ceil(double(r.rectHigh[0]) / s);
    const double y0 = std::floor(double(r.rectLow[1]) / s);
    const double y1 = std::ceil(double(r.rectHigh[1]) / s);
    const double cells = std::max(0.0, x1 - x0) * std::max(0.0, y1 - y0);
    return cells > 1e18 ? int64_t(1e18) : int64_t(cells);
}

bool NearlyEqualClip(const Vector4& a, const Vector4& b)
{
    return std::fabs(a.x - b.x) < kCanvasClipTolerance && std::fabs(a.y - b.y) < kCanvasClipTolerance &&
           std::fabs(a.z - b.z) < kCanvasClipTolerance && std::fabs(a.w - b.w) < kCanvasClipTolerance;
}

// The comparison is strict, so rectangles that merely touch do not overlap: a low edge of 10
// against a high edge of 10 gives false.
bool Overlaps(const float* lowA, const float* highB)
{
    // One four-lane compare: a's low below b's high in every lane.
    return lowA[0] < highB[0] && lowA[1] < highB[1] && lowA[2] < highB[2] && lowA[3] < highB[3];
}

struct GridEntry
{
    int32_t record;
    int32_t depth;
};

// Orders the records by depth first, so whatever covers something else is drawn after it. Within
// one depth the order is free, and grouping by material and texture puts records that can share a
// draw next to each other.
void SortJob(void* data)
{
    BuildContext& ctx = *static_cast<BuildContext*>(data);
    CanvasBuildResult& result = *ctx.result;
    const int32_t n = result.recordCount;
    const int32_t cell = CanvasBuildCellSize(result, ctx.settings);
    result.depths.ResizeUninitialized(uint32_t(n));
    CanvasAssignDepths(result.records.data(), n, cell, result.depths.data());
    std::vector<CanvasSortKey> keys(static_cast<size_t>(n));
    for (int32_t i = 0; i < n; ++i)
    {
        const CanvasDrawRecord& r = result.records[uint32_t(i)];
        keys[size_t(i)] = {r.recordNumber, result.depths[uint32_t(i)], r.materialId, r.textureId, r.textureParams};
    }
    std::sort(keys.begin(), keys.end(),
              [](const CanvasSortKey& a, const CanvasSortKey& b)
              {
                  if (a.depth != b.depth)
                      return a.depth < b.depth;
                  if (a.materialId != b.materialId)
                      return a.materialId < b.materialId;
                  if (a.textureId != b.textureId)
                      return uint32_t(a.textureId) < uint32_t(b.textureId);
                  // The record number makes the order total. std::sort is not stable, and without
                  // this tie-break equal keys could change places from build to build.
                  return a.recordNumber < b.recordNumber;
              });
    result.sortedRecords.ResizeUninitialized(uint32_t(n));
    for (int32_t i = 0; i < n; ++i)
        result.sortedRecords[uint32_t(i)] = result.records[uint32_t(keys[size_t(i)].recordNumber)];
    // The sorted copies now carry the mesh references, so the old array is freed without releasing
    // them. Releasing here as well would drop each reference twice.
    result.records.Free();
}

// Hands out a sheet that nothing but the pool holds, or adds a new one. A count of 2 or more means
// a sub-batch or another holder still uses it, and refilling it would change what that holder
// draws.
ParameterSheet* TakeSheet(CanvasBatchState& state)
{
    for (ParameterSheet* sheet : state.sheetPool)
    {
        if (sheet->GetRefCount() < 2)
        {
            sheet->Retain();
            return sheet;
        }
    }
    // The pool's reference, then the sub-batch's.
    ParameterSheet* sheet = NewTagged<ParameterSheet>(kCanvasSheetCategory, kCanvasSheetCategory);
    state.sheetPool.PushBack(sheet);
    sheet->Retain();
    return sheet;
}

void FillSheet(ParameterSheet& sheet, const CanvasDrawRecord& r, const SheetNames& names)
{
    // A pooled sheet still contains the values of its last use.
    sheet.Clear(true);
    sheet.Reserve(6);
    sheet.SetTexture(names.mainTexture, r.textureId, 2, 0);
    sheet.SetVector(names.textureParams, r.textureParams);
    sheet.SetTexture(names.alphaTexture, r.alphaTextureId, 2, 0);
    sheet.SetVector(names.textureKind, r.textureKindFlag ? Vector4(kCanvasUnit, kCanvasUnit, kCanvasUnit, 0.0f)
                                                         : Vector4(0.0f, 0.0f, 0.0f, 0.0f));
    sheet.SetFloat(names.clipEnabled, r.clipEnabled ? 1.0f : 0.0f);
    const Vector4& c = r.clipRect;
    // The record stores position and size while the sheet takes two corners: (10, 20, 100, 50)
    // becomes (10, 20, 110, 70). Without clipping the corners lie far enough out to act as no
    // limit.
    sheet.SetVector(names.clipRect, r.clipEnabled ? Vector4(c.x, c.y, c.x + c.z, c.y + c.w)
                                                  : Vector4(-kCanvasUnclippedExtent, -kCanvasUnclippedExtent,
                                                            kCanvasUnclippedExtent, kCanvasUnclippedExtent));
}

// Decides whether r can be drawn with the sheet filled from first. The comparison is made against
// the first record and not the previous one, so small clip differences cannot add up along a run.
bool SameSheet(const CanvasDrawRecord& first, const CanvasDrawRecord& r)
{
    return !r.isNestedCanvas && r.materialId == first.materialId && r.clipEnabled == first.clipEnabled &&
           r.textureId == first.textureId && r.textureKindFlag == first.textureKindFlag &&
           (!first.clipEnabled || NearlyEqualClip(first.clipRect, r.clipRect));
}

// An entry that contributes no vertices. It keeps vertexRanges parallel to the sorted records, one
// range for each, even where nothing is drawn.
CanvasVertexRange DisabledRange(const CanvasDrawRecord& r)
{
    CanvasVertexRange range{};
    range.matrix = r.matrix;
    range.enabled = 0;
    range.ownerId = r.ownerId;
    return range;
}

// Slots from earlier builds are reused and the array grows only when they run out. Growing may
// move the array, so a reference obtained earlier must not be used after this call.
CanvasSubBatch& NextSubBatch(CanvasBatchState& state)
{
    if (uint32_t(state.subBatchCount) == state.subBatches.size())
    {
        CanvasSubBatch fresh{};
        state.subBatches.PushBack(fresh);
    }
    return state.subBatches[uint32_t(state.subBatchCount++)];
}

// Walks the sorted records once. A run of one material becomes a batch, and inside it each run
// that fits one parameter sheet and the vertex limit becomes a sub-batch.
void BatchJob(void* data)
{
    BuildContext& ctx = *static_cast<BuildContext*>(data);
    CanvasBatchState& state = *ctx.state;
    CanvasBuildResult& result = *ctx.result;
    const int32_t n = result.recordCount;
    const CanvasDrawRecord* sorted = result.sortedRecords.data();
    result.vertexRanges.ResizeUninitialized(uint32_t(n));
    uint32_t vertexTotal = 0;
    uint32_t indexTotal = 0;
    int32_t k = 0;
    while (k < n)
    {
        const CanvasDrawRecord& head = sorted[k];
        CanvasBatch batch{};
        batch.materialId = head.materialId;
        batch.firstSubBatch = state.subBatchCount;
        if (head.isNestedCanvas)
        {
            // The batch has no sub-batches. It splits the runs around it, so the nested canvas can
            // be drawn between them.
            batch.isNestedCanvas = 1;
            result.vertexRanges[uint32_t(k)] = DisabledRange(head);
            ++k;
            state.batches.PushBack(batch);
            continue;
        }
        int32_t subBatches = 0;
        while (k < n && !sorted[k].isNestedCanvas && sorted[k].materialId == batch.materialId)
        {
            const CanvasDrawRecord& first = sorted[k];
            const int32_t subIndex = state.subBatchCount;
            NextSubBatch(state);
            CanvasSubBatch* sub = &state.subBatches[uint32_t(subIndex)];
            sub->sheet = TakeSheet(state);
            FillSheet(*sub->sheet, first, *ctx.names);
            const uint32_t startVertex = vertexTotal;
            const uint32_t startIndex = indexTotal;
            uint32_t subVertices = 0;
            bool tookOne = false;
            while (k < n && SameSheet(first, sorted[k]))
            {
                const CanvasDrawRecord& r = sorted[k];
                if (!r.visible)
                {
                    result.vertexRanges[uint32_t(k++)] = DisabledRange(r);
                    continue;
                }
                const uint32_t vertices = r.section.vertexCount;
                if (vertices > uint32_t(kCanvasMaxSubBatchVertices))
                {
                    // 16-bit indices cannot address it in any sub-batch.
                    if (state.tooLargeElement == 0)
                        state.tooLargeElement = r.ownerId;
                    result.vertexRanges[uint32_t(k++)] = DisabledRange(r);
                    continue;
                }
                // The limit applies to each sub-batch, because its indices are 16 bits wide.
                // Sections of 40000 and 30000 vertices would give 70000, so the second one opens a
                // new sub-batch in the same batch, with a sheet of its own.
                if (subVertices + vertices > uint32_t(kCanvasMaxSubBatchVertices))
                    break;
                CanvasVertexRange& range = result.vertexRanges[uint32_t(k)];
                // The pointer is copied without another reference. The sorted record holds it, so
                // the result must not be released while the ranges are still being read.
                range.meshData = r.meshData;
                range.firstVertex = r.section.firstVertex;
                range.vertexCount = vertices;
                range.firstIndexByte = r.section.firstIndexByte;
                range.indexCount = r.section.indexCount;
                range.matrix = r.matrix;
                range.color = CanvasComputeColor(ctx.colorMultiplier, r, ctx.linear);
                // All ranges of a sub-batch share the same base, the position of its first vertex
                // in the canvas's combined vertices.
                range.baseVertex = startVertex;
                range.enabled = 1;
                range.ownerId = r.ownerId;
                BoxMinMax::IncludeBox(state.bounds, r.canvasBounds);
                subVertices += vertices;
                vertexTotal += vertices;
                indexTotal += r.section.indexCount;
                tookOne = true;
                ++k;
            }
            sub = &state.subBatches[uint32_t(subIndex)];
            // Two bytes for each 16-bit index: a start at index 300 is byte 600.
            sub->firstIndexByte = startIndex * 2;
            sub->indexCount = indexTotal - startIndex;
            sub->firstVertex = startVertex;
            sub->vertexCount = vertexTotal - startVertex;
            ++subBatches;
            (void)tookOne;
        }
        batch.subBatchCount = subBatches;
        state.batches.PushBack(batch);
    }
}

// Returns the sheets to the pool by dropping the sub-batches' references. The slots stay allocated
// with null sheets, ready for NextSubBatch.
void DropSubBatchSheets(CanvasBatchState& state)
{
    for (int32_t i = 0; i < state.subBatchCount; ++i)
    {
        if (ParameterSheet*& sheet = state.subBatches[uint32_t(i)].sheet)
        {
            sheet->Release(kCanvasSheetCategory);
            sheet = nullptr;
        }
    }
    state.subBatchCount = 0;
}
} // namespace

CanvasBatchState::CanvasBatchState() : bounds(BoxMinMax::Empty()) {}

// One build's records and ranges hold mesh data references until they are freed.
void FreeCanvasBuildResult(CanvasBuildResult* result)
{
    if (!result)
        return;
    // Once the jobs are done the references sit in one of the two arrays: SortJob empties records
    // after filling sortedRecords. The jobs must have ended before this runs.
    for (const CanvasDrawRecord& r : result->records)
        ReleaseSharedBlock(r.meshData);
    for (const CanvasDrawRecord& r : result->sortedRecords)
        ReleaseSharedBlock(r.meshData);
    // The result was built by placement new inside a larger block, so its destructor is called by
    // hand. Freeing the block also ends the BuildContext behind it.
    result->~CanvasBuildResult();
    FreeTagged(result, kCanvasRecordCategory);
}

void ReleaseCanvasBuildResult(CanvasBatchState& state)
{
    FreeCanvasBuildResult(state.result);
    state.result = nullptr;
}

CanvasBatchState::~CanvasBatchState()
{
    // Waits for the fence first, so no job writes into the state after it is gone.
    ClearCanvasBatchState(*this);
}

// Tells whether r may share the depth of a record it overlaps. Only r is tested for flat and
// nested, because CanvasAssignDepths puts no other kind of record into its grid.
bool CanvasRecordsCanBatch(const CanvasDrawRecord& a, const CanvasDrawRecord& r)
{
    if (&a == &r)
        return true;
    if (!r.flat || r.isNestedCanvas)
        return false;
    return a.materialId == r.materialId && a.clipEnabled == r.clipEnabled && a.textureId == r.textureId &&
           a.textureKindFlag == r.textureKindFlag && (!r.clipEnabled || NearlyEqualClip(a.clipRect, r.clipRect));
}

// Takes a fraction of the longer side of the content: bounds of 1920 by 1080 with a fraction of
// 0.25 give 480. The setting acts as a lower limit, and the result is at least 1 because it is
// used as a divisor.
int32_t CanvasBuildCellSize(const CanvasBuildResult& result, const CanvasBatchSettings& settings)
{
    int32_t cell = kCanvasDefaultCellSize;
    const BoxMinMax& b = result.bounds;
    if (result.recordCount >= 2 && !IsEmptyBox(b))
    {
        const float side = std::max(b.m_Max.x - b.m_Min.x, b.m_Max.y - b.m_Min.y) * settings.gridFraction;
        // Converting a float beyond the int range is undefined, so huge bounds are capped first.
        cell = side >= float(INT32_MAX) ? INT32_MAX : int32_t(side);
    }
    cell = std::max(settings.cellSize, cell);
    return std::max(cell, 1);
}

// Gives each record a depth above everything it covers and cannot batch with. Take A with material
// 1, B with material 2 overlapping A, and C with material 1 apart from both: the depths are 0, 1
// and 0, so A and C become neighbours in the sort and can share a draw.
void CanvasAssignDepths(const CanvasDrawRecord* records, int32_t count, int32_t cellSize, int32_t* depths)
{
    // Cells large enough that no record covers more than the limit: overlap
    // tests are exact, so the depths do not depend on the cell size.
    double s = double(std::max(cellSize, 1));
    for (;;)
    {
        int64_t most = 0;
        for (int32_t i = 0; i < count; ++i)
        {
            // An infinite edge could hold the count at its cap for any cell size, and the doubling
            // would never end, so such records are left out.
            if (records[i].flat && !records[i].isNestedCanvas && std::isfinite(records[i].rectLow[0]) &&
                std::isfinite(records[i].rectLow[1]) && std::isfinite(records[i].rectHigh[0]) &&
                std::isfinite(records[i].rectHigh[1]))
                most = std::max(most, CellsCovered(records[i], s));
        }
        if (most <= kCanvasMaxCellsPerRecord)
            break;
        s *= 2.0;
    }
    std::unordered_map<uint64_t, std::vector<GridEntry>> grid;
    int32_t m = 0;
    int32_t base = 0;
    int32_t i = 0;
    while (i < count)
    {
        const CanvasDrawRecord& r = records[i];
        if (!r.flat || r.isNestedCanvas)
        {
            // Records that are not flat, and nested canvases, cannot be compared by rectangle.
            // Each gets a depth of its own, which keeps them in item order and stops anything from
            // being sorted across them.
            while (i < count && (!records[i].flat || records[i].isNestedCanvas))
                depths[i++] = ++m;
            if (i < count)
            {
                // Flat records after the break start a new layer above all earlier depths, so the
                // old grid entries no longer matter. If the highest depth was 1 and one nested
                // canvas follows, it gets 2 and the next flat records start at 3.
                grid.clear();
                m = m + 1;
                base = m;
            }
            continue;
        }
        if (!std::isfinite(r.rectLow[0]) || !std::isfinite(r.rectLow[1]) || !std::isfinite(r.rectHigh[0]) ||
            !std::isfinite(r.rectHigh[1]))
        {
            // Left out of the grid: no cell number exists for it.
            depths[i] = base;
            ++i;
            continue;
        }
        const int64_t x0 = int64_t(std::floor(double(r.rectLow[0]) / s));
        const int64_t x1 = int64_t(std::ceil(double(r.rectHigh[0]) / s));
        const int64_t y0 = int64_t(std::floor(double(r.rectLow[1]) / s));
        const int64_t y1 = int64_t(std::ceil(double(r.rectHigh[1]) / s));
        int32_t depth = 0;
        for (int64_t x = x0; x < x1; ++x)
        {
            for (int64_t y = y0; y < y1; ++y)
            {
                // Packs both cell numbers into one key, and negative ones wrap to large values.
                // Should two distant cells share a key, the overlap test still sorts out records
                // that do not meet.
                const uint64_t key = (uint64_t(uint32_t(int32_t(x))) << 32) | uint32_t(int32_t(y));
                std::vector<GridEntry>& entries = grid[key];
                int32_t highest = -1;
                bool allBatch = true;
                for (const GridEntry& e : entries)
                {
                    const CanvasDrawRecord& other = records[e.record];
                    if (!Overlaps(other.rectLow, r.rectHigh))
                        continue;
                    // Only the topmost overlapped depth counts. The record can join it if it
                    // batches with all overlapped records there; otherwise it goes one above.
                    // Joining on a single match could place it level with another record it has to
                    // cover.
                    if (e.depth > highest)
                    {
                        highest = e.depth;
                        allBatch = true;
                    }
                    if (e.depth == highest && !CanvasRecordsCanBatch(other, r))
                        allBatch = false;
                }
                const int32_t cellDepth = highest < 0 ? 0 : (allBatch ? highest : highest + 1);
                depth = std::max(depth, cellDepth);
            }
        }
        // The record is entered after all its cells were examined, because the final depth is the
        // maximum over them and every cell must store that same value.
        for (int64_t x = x0; x < x1; ++x)
        {
            for (int64_t y = y0; y < y1; ++y)
            {
                const uint64_t key = (uint64_t(uint32_t(int32_t(x))) << 32) | uint32_t(int32_t(y));
                // The grid stores the depth relative to base, matching the comparison above. The
                // base is added only in the output.
                grid[key].push_back({i, depth});
            }
        }
        depths[i] = base + depth;
        m = std::max(m, depths[i]);
        ++i;
    }
}

Vector4 CanvasComputeColor(const Vector4& multiplier, const CanvasDrawRecord& record, bool linear)
{
    // The build's colour goes through four bytes, as a stored colour would;
    // only it is in gamma space: the element's tint is used as it is.
    auto byteStep = [](float value) { return float(FloatToByte(value)) / kCanvasByteScale; };
    Vector4 m(byteStep(multiplier.x), byteStep(multiplier.y), byteStep(multiplier.z), byteStep(multiplier.w));
    if (linear)
        m = Vector4(SrgbToLinear(m.x), SrgbToLinear(m.y), SrgbToLinear(m.z), m.w);
    const Vector4& c = record.color;
    // The canvas alpha, the element's alpha and the group alpha multiply: 0.8, 0.5 and 0.5 give
    // 0.2. Group alpha does not touch the colour channels.
    return Vector4(m.x * c.x, m.y * c.y, m.z * c.z, m.w * c.w * record.groupAlpha);
}

void ScheduleCanvasBatches(CanvasBatchState& state, int32_t itemCount, const CanvasRenderItem* items, float alpha,
                           int32_t vertexTotal, int32_t indexTotal, const CanvasBatchSettings& settings)
{
    // The old jobs write to the batches and sub-batches cleared below, so they have to finish
    // first.
    WaitForJobGroup(state.fence);
    // The previous build's vertex output reads its result: it ends first.
    CanvasEndGeometry(state);
    DropSubBatchSheets(state);
    state.batches.ResizeUninitialized(0);
    state.bounds = BoxMinMax::Empty();
    ReleaseCanvasBuildResult(state);
    // With nothing to draw the state stays empty: no batches, empty bounds and a null result.
    if (itemCount <= 0 || vertexTotal <= 0 || indexTotal <= 0)
        return;

    void* block = AllocateTaggedWithFlags(uint32_t(sizeof(CanvasBuildResult) + sizeof(BuildContext)), 16,
                                          kCanvasRecordCategory, 0, __FILE__, __LINE__);
    CanvasBuildResult* result = new (block) CanvasBuildResult();
    BuildContext* ctx = new (static_cast<uint8_t*>(block) + sizeof(CanvasBuildResult)) BuildContext();
    state.result = result;
    result->records.ResizeUninitialized(uint32_t(itemCount) * kCanvasMaxSections);
    ctx->state = &state;
    ctx->result = result;
    ctx->items = items;
    ctx->settings = settings;
    // Each range's colour takes it to byte steps.
    ctx->colorMultiplier = Vector4(1.0f, 1.0f, 1.0f, alpha);
    ctx->linear = GetColorSpace() == 1;
    state.linear = ctx->linear;
    ctx->names = &GetSheetNames();
    ctx->rangeCount = IsJobQueueRunning() ? ComputeJobRanges(ctx->ranges, itemCount, kMinimumItemsPerJob)
                                          : SplitJobRanges(ctx->ranges, itemCount, 1);
    ctx->rangeCount = std::min(ctx->rangeCount, kMaximumJobRanges);
    // Without a job queue the same steps run here in the same order, and everything is finished on
    // return.
    if (!IsJobQueueRunning())
    {
        for (int32_t j = 0; j < ctx->rangeCount; ++j)
            RecordJob(ctx, uint32_t(j));
        GatherJob(ctx);
        SortJob(ctx);
        BatchJob(ctx);
        return;
    }
    JobGroup records;
    ScheduleParallelJob(records, &RecordJob, ctx, uint32_t(ctx->rangeCount), &GatherJob, 0);
    JobGroup sorted;
    ScheduleJob(sorted, &SortJob, ctx, records, 0);
    // The last job goes on the state's own fence, so waiting for that fence waits for the entire
    // chain.
    ScheduleJob(state.fence, &BatchJob, ctx, sorted, 0);
}

// The jobs note ids and the messages are written here, so call it after the fence has completed.
// Each id is cleared once reported, and an element that is still broken is reported again after
// the next build.
void ReportCanvasBuildWarnings(CanvasBatchState& state)
{
    auto report = [](InstanceId& id, const char* what)
    {
        if (id == 0)
            return;
        SceneObject* element = ResolveObjectRef(id, false);
        LogMessage(FormatString("The UI element \"%s\" %s; it is not drawn.", element ? element->GetName() : "",
                                what)
                       .c_str(),
                   0, __FILE__, __LINE__, 512, element);
        id = 0;
    };
    report(state.tooLargeElement, "has a section of more than 65535 vertices");
    report(state.nonFiniteElement, "has a position or size that is not a finite number");
    if (state.unreadableElement != 0)
    {
        // The channel is drawn with its default values.
        SceneObject* element = ResolveObjectRef(state.unreadableElement, false);
        const char* mesh = "";
        if (auto* renderer = dynamic_cast<CanvasElementRenderer*>(element))
            if (SceneObject* m = ResolveObjectRef(renderer->GetMeshId(), false))
                mesh = m->GetName();
        LogMessage(FormatString("The mesh \"%s\" of the UI element \"%s\" has a vertex channel of a format or "
                                "size the canvas cannot read; that channel is drawn with its default.",
                                mesh, element ? element->GetName() : "")
                       .c_str(),
                   0, __FILE__, __LINE__, 512, element);
        state.unreadableElement = 0;
    }
}

void ClearCanvasBatchState(CanvasBatchState& state)
{
    WaitForJobGroup(state.fence);
    CanvasReleaseBuffers(state);
    // The sub-batches' references go before the pool's and before the arrays are freed; otherwise
    // the sheets they hold would never reach a count of zero.
    DropSubBatchSheets(state);
    for (ParameterSheet* sheet : state.sheetPool)
        sheet->Release(kCanvasSheetCategory);
    state.sheetPool.Free();
    state.subBatches.Free();
    state.batches.Free();
    state.bounds = BoxMinMax::Empty();
    ReleaseCanvasBuildResult(state);
    state.tooLargeElement = 0;
    state.nonFiniteElement = 0;
    state.unreadableElement = 0;
}
