/*
 * Turns one cell reached by the portal traversal into results: visible objects, coverage depth and
 * clusters, as far as the writer wants them. Object runs are decoded into small batches, and each
 * object passes distance, frustum, direction, size and coverage tests before it is reported. The
 * writer's decided marks carry over between cells: a verdict that holds beyond this cell marks the
 * object, while a miss against the cell's coverage leaves it open. Bad data sets the context's
 * status, and later flushes then do nothing.
 */
#include "culling/runtime/CoverageLayout.h"
#include "culling/runtime/OcclusionBuffer.h"
#include "culling/runtime/PortalProjection.h"
#include "culling/runtime/PortalTraversal.h"
#include "culling/runtime/QueryContext.h"
#include "culling/runtime/RunStream.h"
#include "culling/runtime/ViewState.h"
#include "culling/runtime/VisibilityData.h"
#include "culling/runtime/VisibilityResult.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace
{

constexpr int32_t kFlushBatch = 32;
// The direction grid's half width: components -1 .. 1 of the dominant axis
// map onto cells 0 .. 15.
constexpr float kDirectionGridHalf = 8.0f;
constexpr float kVisibleBoxColour[4] = {0.2f, 0.9f, 0.2f, 1.0f};

float FlushSquaredDistance(const float p[3], const float low[3], const float high[3])
{
    float sum = 0.0f;
    for (int32_t i = 0; i < 3; ++i)
    {
        // The clamp yields the nearest box point, so p inside the box adds 0. With p = 5 on an
        // axis spanning 1 to 3, d is 2 and adds 4.
        const float d = p[i] - std::clamp(p[i], low[i], high[i]);
        sum += d * d;
    }
    return sum;
}

// z / w of the box corner farthest (or nearest) along the view direction,
// 0 in front of the near plane's depth, at most 1.
float FlushCornerDepth(const ViewState& view, const float low[3], const float high[3], bool farthest)
{
    const float* n = view.planes[0];
    float corner[3];
    for (int32_t i = 0; i < 3; ++i)
        corner[i] = (n[i] >= 0.0f) == farthest ? high[i] : low[i];
    const float* m = view.matrix;
    const float z = m[8] * corner[0] + m[9] * corner[1] + m[10] * corner[2] + m[11];
    const float w = m[12] * corner[0] + m[13] * corner[1] + m[14] * corner[2] + m[15];
    // z is tested first because a corner behind the eye can have both z and w at or below zero; it
    // must give 0 here, not the far value 1 below.
    if (z <= 0.0f)
        return 0.0f;
    if (w <= 0.0f || z >= w)
        return 1.0f;
    return z / w;
}

// The grid cell of a scaled component, the fraction dropped, kept inside the
// 16 cells; a centre read as not-a-number lands on cell 0.
int32_t FlushGridCell(float value)
{
    // Negated because not-a-number fails every ordering test; a plain value < 0 would miss it and
    // the next return would give 15.
    if (!(value >= 0.0f))
        return 0;
    return value < 15.0f ? int32_t(value) : 15;
}

} // namespace

// Looks up how far the object can be seen towards the eye and compares that with the eye's
// distance. Only false culls, so absent tables and bad data both answer true, bad data also
// setting InvalidInput. The object index is the block's own, not the shared one.
bool PortalTraversal::DirectionVisible(int32_t object, const uint8_t* base, uint64_t size) const
{
    const VisibilityData* data = frame.tile.block;
    if (size < VisibilityHeader::kDirectionLength)
        return true;
    const uint32_t records = ReadVisibilityWord(data, VisibilityHeader::kDirectionRecords);
    const uint32_t codes = ReadVisibilityWord(data, VisibilityHeader::kDirectionCodes);
    const uint32_t distances = ReadVisibilityWord(data, VisibilityHeader::kDirectionDistances);
    const int32_t slots = ReadVisibilityInt(data, VisibilityHeader::kDirectionSlots);
    if (!records || !codes || !distances)
        return true;
    // A record has 64 bytes: twelve ints, two for each of six cube faces, then the centre at byte
    // 48.
    const uint64_t recordAt = uint64_t(records) + 64 * uint64_t(object);
    if (slots < 0 || recordAt + 64 > size)
    {
        context->status = QueryStatus::InvalidInput;
        return true;
    }
    int32_t pairs[12];
    float centre[3];
    std::memcpy(pairs, base + recordAt, sizeof(pairs));
    std::memcpy(centre, base + recordAt + 48, sizeof(centre));
    const ViewState& v = *view;
    float d[3];
    for (int32_t i = 0; i < 3; ++i)
        d[i] = v.orthographic ? -v.planes[0][i] : v.eye[i] - centre[i];
    const float ax = std::fabs(d[0]), ay = std::fabs(d[1]), az = std::fabs(d[2]);
    // Ties go to the lower axis. For d = (2, -4, 1) the axis is 1 and major is 4; the negative
    // sign gives face 2, the scale is 2, u = 1 * 2 + 8 = 10, w = 2 * 2 + 8 = 12, and the slot is
    // 202 * slots + pairs[4].
    const int32_t axis = ax >= ay && ax >= az ? 0 : ay >= az ? 1 : 2;
    const float major = std::fabs(d[axis]);
    int32_t face = 0, u = 0, w = 0;
    if (major > 0.0f)
    {
        face = 2 * axis + (d[axis] >= 0.0f ? 1 : 0);
        const float scale = kDirectionGridHalf / major;
        // A component as large as the dominant one would give 16, one past
        // the grid: kept on its last cell.
        u = FlushGridCell(d[(axis + 1) % 3] * scale + kDirectionGridHalf);
        w = FlushGridCell(d[(axis + 2) % 3] * scale + kDirectionGridHalf);
    }
    const int64_t slot = (16 * int64_t(w) + u) * slots + pairs[2 * face];
    // Two 4-bit codes share a byte, the even slot in the low half. The sign needs its own test
    // below: slot -1 divides to 0 and would pass the size check.
    const uint64_t codeByte = uint64_t(codes) + uint64_t(slot / 2);
    if (slot < 0 || codeByte >= size)
    {
        context->status = QueryStatus::InvalidInput;
        return true;
    }
    const uint32_t code = (base[codeByte] >> (4 * (slot % 2))) & 0xFu;
    const int64_t entry = int64_t(code) + pairs[2 * face + 1];
    const uint64_t distanceAt = uint64_t(distances) + 2 * uint64_t(entry);
    if (entry < 0 || distanceAt + 2 > size)
    {
        context->status = QueryStatus::InvalidInput;
        return true;
    }
    uint16_t half;
    std::memcpy(&half, base + distanceAt, 2);
    // The table stores the upper half of a 32-bit float: 0x4120 becomes 0x41200000, which is 10.
    const uint32_t bits = uint32_t(half) << 16;
    float reach;
    std::memcpy(&reach, &bits, 4);
    if (v.orthographic)
    {
        const float* n = v.planes[0];
        const float along = n[0] * centre[0] + n[1] * centre[1] + n[2] * centre[2] + n[3];
        return !(reach <= std::fabs(along * n[axis]));
    }
    // major is the largest component of the offset, not its length, so reach is a distance along
    // the dominant axis. Not-a-number keeps the object.
    return !(reach + eyeDistance <= major);
}

void PortalTraversal::FlushCell(CellNode& node)
{
    if (!writer || !frame.cells || node.cell >= frame.cellCount || context->status != QueryStatus::Ok)
        return;
    const ViewState& v = *view;
    const uint32_t* cell = frame.Cell(node.cell);
    const VisibilityData* data = frame.tile.block;
    const uint8_t* base = reinterpret_cast<const uint8_t*>(data);
    const uint64_t size = ReadVisibilityWord(data, VisibilityHeader::kByteSize);
    const CoverageRegion& coverage = node.coverage;
    const int32_t pixels[4] = {8 * coverage.x0, 4 * coverage.y0, 8 * coverage.x1, 4 * coverage.y1};
    // Only the first entry is looked at, so plane 0 must lead the list whenever the list holds it.
    const bool nearClip = frame.planes.count > 0 && frame.planes.indices[0] == 0;
    // Four 5-bit widths in one word: bits 0 to 9 serve the object runs, bits 10 to 19 the cluster
    // runs.
    const uint32_t widths = ReadVisibilityWord(data, VisibilityHeader::kRunWidths);

    if (writer->WantsObjects() && objectBounds && cell[3] > 0)
    {
        const int32_t objectCount = GetVisibilityObjectCount(data);
        const int32_t sharedCount = GetVisibilityObjectCount(context->area.data);
        const uint32_t* stream = ReadVisibilityWord(data, VisibilityHeader::kObjectRuns)
                                     ? reinterpret_cast<const uint32_t*>(
                                           base + ReadVisibilityWord(data, VisibilityHeader::kObjectRuns))
                                     : nullptr;
        const uint32_t words = ReadVisibilityWord(data, VisibilityHeader::kObjectRunWords);
        const float* input = writer->InputDepth();
        int32_t batch[kFlushBatch];
        int32_t batchCount = 0;
        // Objects are read by their index in the block and decided and
        // reported by their index in the data.
        const uint32_t* remap = frame.tile.objectRemap;
        const bool combined = frame.tile.Combined();
        int32_t locals[kFlushBatch];
        const auto test = [&](int32_t object, int32_t local)
        {
            context->Count(TraversalCounter::kObjectsTested);
            // Bounds are six floats, low then high. The optional record has eight: a low point,
            // the smallest squared distance, a high point, the largest squared distance.
            const float* bounds = objectBounds + 6 * size_t(local);
            const float* record = objectDistances ? objectDistances + 8 * size_t(local) : nullptr;
            const float* distanceLow = record ? record : bounds;
            const float* distanceHigh = record ? record + 4 : bounds + 3;
            const float squared = FlushSquaredDistance(referencePosition, distanceLow, distanceHigh);
            if (record)
            {
                // One factor out of range is enough to cull. With limits 0 and 100, squared = 60
                // and a factor of 2 give 120, so the object is dropped.
                for (const float factor : distanceFactors)
                {
                    const float scaled = squared * factor;
                    if (record[7] <= scaled || scaled < record[3])
                    {
                        // The verdict depends on the object and the query, not on the cell, so
                        // later cells can skip the object.
                        writer->MarkDecided(object);
                        context->Count(TraversalCounter::kDistanceCulled);
                        return;
                    }
                }
            }
            float low[3], high[3];
            for (int32_t i = 0; i < 3; ++i)
            {
                low[i] = bounds[i] - v.margin[i];
                high[i] = bounds[3 + i] + v.margin[i];
            }
            if (frame.planes.count > 0)
            {
                bool outside = false;
                for (int32_t i = 0; i < 3 && !outside; ++i)
                    outside = high[i] < v.frustumMin[i] || low[i] > v.frustumMax[i];
                for (int32_t k = 0; k < frame.planes.count && !outside; ++k)
                {
                    const float* plane = v.planes[frame.planes.indices[k]];
                    // A positive margin raises dot for either sign of the offset, so it can only
                    // keep more objects: -5 with a margin of 0.1 becomes -4.5.
                    float dot = plane[3] * (plane[3] > 0.0f ? 1.0f + v.margin[3] : 1.0f - v.margin[3]);
                    for (int32_t i = 0; i < 3; ++i)
                        dot += plane[i] * (plane[i] > 0.0f ? high[i] : low[i]);
                    outside = dot < 0.0f;
                }
                if (outside)
                {
                    writer->MarkDecided(object);
                    context->Count(TraversalCounter::kFrustumCulled);
                    return;
                }
            }
            if (frame.objectDistanceTest && !DirectionVisible(local, base, size))
            {
                // Another block may see the object from elsewhere.
                if (!combined)
                    writer->MarkDecided(object);
                context->Count(TraversalCounter::kDirectionCulled);
                return;
            }
            int32_t rectangle[4];
            float extent[4];
            // The size test reads extent whatever this returns, so a box that misses the cell's
            // pixels can still be dropped for good as too small.
            const bool inRectangle = ProjectBox(low, high, v, nearClip, pixels, rectangle, extent);
            // The share of the view the box covers.
            const float area = (extent[2] - extent[0]) * (extent[3] - extent[1]) * (1.0f / 4096.0f);
            if (area < minimumProjectedSize)
            {
                writer->MarkDecided(object);
                context->Count(TraversalCounter::kSizeCulled);
                return;
            }
            // From here a miss concerns only this cell's pixels. The object stays undecided,
            // because another cell that lists it may still show it.
            if (!inRectangle)
                return;
            const bool visible =
                input ? CoverageRegion::AnyVisibleInRect(coverage, rectangle, input,
                                                         FlushCornerDepth(v, bounds, bounds + 3, false))
                      : CoverageRegion::AnySetInRect(coverage, rectangle);
            if (!visible)
                return;
            context->Count(TraversalCounter::kObjectsVisible);
            writer->ReportObject(object, squared, area);
            if (context->WantsDebug(kQueryDrawVisibleBoxes))
                context->area.listener->DrawBox(bounds, bounds + 3, kVisibleBoxColour);
        };
        const auto flush = [&]
        {
            // The status is checked per entry because DirectionVisible can set an error midway;
            // the rest of the batch is then dropped untested.
            for (int32_t k = 0; k < batchCount && context->status == QueryStatus::Ok; ++k)
                test(batch[k], locals[k]);
            batchCount = 0;
        };
        const bool read = FlushReadRuns(stream, words, widths & 31u, (widths >> 5) & 31u, cell[2], cell[3],
                                        [&](uint64_t object)
                                        {
                                            if (object >= uint64_t(std::max(objectCount, 0)))
                                                return false;
                                            int32_t shared = int32_t(object);
                                            if (remap)
                                            {
                                                if (object >= frame.tile.objectRemapCount ||
                                                    remap[object] >= uint32_t(std::max(sharedCount, 0)))
                                                    return false;
                                                shared = int32_t(remap[object]);
                                            }
                                            if (writer->IsDecided(shared))
                                                return true;
                                            locals[batchCount] = int32_t(object);
                                            batch[batchCount++] = shared;
                                            if (batchCount == kFlushBatch)
                                                flush();
                                            return true;
                                        });
        if (!read)
        {
            context->status = QueryStatus::InvalidInput;
            return;
        }
        flush();
    }

    if (writer->Output() && coverage.words)
    {
        float box[6];
        for (int32_t i = 0; i < 6; ++i)
        {
            // Values 0 to 2 are the low corner and 3 to 5 the high one, two to a word: i = 4 is
            // half 0 of cell[8], the high y. With origin 10, unit 0.5, value 4 and margin 0.25, a
            // low bound is 11.75 and a high bound 12.25.
            const int32_t axis = i % 3;
            const uint32_t value = CoverageLayout::PairValue(cell[6 + i / 2], i % 2);
            box[i] = frame.origin[axis] + float(value) * frame.unit[axis] +
                     (i < 3 ? -frame.margin[axis] : frame.margin[axis]);
        }
        if (frame.planes.count > 0)
        {
            PlaneList cutting;
            if (v.PlanesCuttingBox(cutting, &frame.planes, box))
                v.ClipBoxByPlanes(cutting, box);
        }
        // The cell writes its farthest depth while objects are tested by their nearest, so both
        // choices lean towards visible.
        OcclusionBuffer::WriteCoverageDepth(coverage, depthTarget, FlushCornerDepth(v, box, box + 3, true));
    }

    if (writer->WantsClusters())
    {
        // With combined data the block's clusters follow its base in the data's numbering.
        const int64_t clusterBase = frame.tile.clusterBase;
        // Word 5 at zero means word 4 is the cluster itself, -1 for none. That -1 must bypass the
        // base: read as unsigned it would clamp to the largest int. Cluster 7 with base 100 is
        // reported as 107.
        if (cell[5] == 0)
            writer->ReportCluster(
                int32_t(cell[4]) == -1
                    ? -1
                    : int32_t(std::clamp<int64_t>(int64_t(cell[4]) + clusterBase, -1, 0x7FFFFFFF)));
        else
        {
            const uint32_t clusterRuns = ReadVisibilityWord(data, VisibilityHeader::kClusterRuns);
            const uint32_t* stream =
                clusterRuns ? reinterpret_cast<const uint32_t*>(base + clusterRuns) : nullptr;
            const bool read = FlushReadRuns(
                stream, ReadVisibilityWord(data, VisibilityHeader::kClusterRunWords), (widths >> 10) & 31u,
                (widths >> 15) & 31u, cell[4], cell[5],
                [&](uint64_t cluster)
                {
                    writer->ReportCluster(int32_t(std::clamp<int64_t>(
                        int64_t(std::min<uint64_t>(cluster, 0x7FFFFFFF)) + clusterBase, -1, 0x7FFFFFFF)));
                    return true;
                });
            if (!read)
                context->status = QueryStatus::InvalidInput;
        }
    }
}
