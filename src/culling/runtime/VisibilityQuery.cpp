/*
 * Runs one visibility query for a camera. VisibilityQuery turns the scene's cull inputs into a
 * QueryView, takes a temporary work buffer and passes both to RunVisibilityQuery, which checks the
 * input, builds the view state, opens a result writer and lets either the ray caster or the portal
 * traversal report into it. Failures travel as the status in the query context. Once the writer
 * has been opened, every path closes it before returning, and working objects go back to the
 * context's arena first.
 */
#include "culling/runtime/VisibilityQuery.h"

#include "core/memory/Allocation.h"
#include "culling/runtime/OcclusionBuffer.h"
#include "culling/runtime/PortalTraversal.h"
#include "culling/runtime/QueryContext.h"
#include "culling/runtime/QueryWorkArea.h"
#include "culling/runtime/RayCast.h"
#include "culling/runtime/ViewState.h"
#include "culling/runtime/VisibilityResult.h"

#include <algorithm>
#include <new>

namespace
{

constexpr MemoryCategory kQueryWorkCategory = MemoryCategory::FrameTemporary;

// The identity-like matrix a caller that set no view leaves: equal diagonal,
// no rotation.
bool IsDegenerateQueryMatrix(const float m[16])
{
    // Exact comparisons on the upper 3x3 part only: a diagonal of 2, 2, 2 with zeros around it
    // counts as degenerate, whatever the translation entries and the last row hold.
    return m[0] == m[5] && m[5] == m[10] && m[1] == 0.0f && m[2] == 0.0f && m[4] == 0.0f && m[6] == 0.0f &&
           m[8] == 0.0f && m[9] == 0.0f;
}

} // namespace

void QueryView::SetMatrix(const float source[16], const float eye[3], int32_t mode, bool byRows)
{
    // The stored matrix is by rows. From a source by columns, row 1, column 3 (entry 7) is read
    // from source[13].
    for (int32_t row = 0; row < 4; ++row)
        for (int32_t column = 0; column < 4; ++column)
            matrix[4 * row + column] = byRows ? source[4 * row + column] : source[4 * column + row];
    if (mode == 1)
    {
        // Row 2 yields clip depth and row 3 yields w, so (z + w) / 2 takes z = -w to 0 and leaves
        // z = w at w. This works on the stored rows and therefore has to follow the copy above.
        for (int32_t column = 0; column < 4; ++column)
            matrix[8 + column] = (matrix[8 + column] + matrix[12 + column]) * 0.5f;
    }
    for (int32_t i = 0; i < 3; ++i)
        position[i] = eye[i];
    depthMode = mode;
    // With this at zero RunVisibilityQuery applies its degenerate-matrix test; a view in camera
    // form skips it.
    cameraForm = 0;
}

void QueryView::SetExtraPlanes(const float (*planes)[4], int32_t count)
{
    // A count of 20 keeps the first 16 planes; zero or a negative count keeps none, and planes is
    // then not read.
    extraPlaneCount = std::clamp(count, 0, kMaxQueryExtraPlanes);
    for (int32_t p = 0; p < extraPlaneCount; ++p)
        for (int32_t i = 0; i < 4; ++i)
            extraPlanes[p][i] = planes[p][i];
}

QueryStatus RunVisibilityQuery(QueryWorkArea& area, uint32_t flags, VisibilityResult* result, const QueryView& view,
                               float margin, float distanceParameter, const ReferenceView* referenceView,
                               int32_t partIndex, int32_t partCount, int32_t columnCount)
{
    QueryContext context(area, flags);
    if (!area.data)
        return context.status = QueryStatus::NoData;
    // With columns, the parts must fill whole rows, at most four of them: 8 parts in 2 columns
    // make 4 rows and pass, 10 in 2 make 5 and fail, 6 in 4 do not divide. Testing for zero
    // columns first keeps the division from running with a zero divisor.
    const bool partsFit = partCount >= 1 && partCount <= 16 && partIndex >= 0 && partIndex < partCount &&
                          columnCount >= 0 && columnCount <= 4 &&
                          (columnCount == 0 || (partCount % columnCount == 0 && partCount / columnCount <= 4));
    if (!partsFit)
        return context.status = QueryStatus::InvalidInput;
    if (!view.cameraForm && IsDegenerateQueryMatrix(view.matrix))
        return context.status = QueryStatus::InvalidInput;
    ViewState state;
    const float margins[3] = {margin, margin, margin};
    state.Build(view, margins, partIndex, partCount, columnCount);
    if (context.WantsDebug(kQueryDrawFrustum))
        state.DrawFrustum(*area.listener);
    ResultWriter writer;
    writer.Open(context, result, state, true);
    // Open reports failure only through the status, and may already hold one of its bit sets by
    // then, so Close has to run here too.
    if (context.status != QueryStatus::Ok)
    {
        writer.Close();
        return context.status;
    }
    if (flags & kQueryRayCast)
    {
        void* memory = context.arena.Allocate(sizeof(RayCastQuery));
        if (!memory)
        {
            writer.Close();
            return context.status = QueryStatus::OutOfSpace;
        }
        // Built in place in arena memory, so no destructor runs by itself; the explicit Close
        // comes before the memory is returned.
        RayCastQuery* rays = new (memory) RayCastQuery();
        // When Create fails, Run is skipped and the context's status stands as it is.
        if (rays->Create(context, state, writer, referenceView))
            context.status = rays->Run();
        rays->Close();
        context.arena.Release(memory);
    }
    else
    {
        void* memory = context.arena.Allocate(sizeof(PortalTraversal));
        if (!memory)
        {
            writer.Close();
            return context.status = QueryStatus::OutOfSpace;
        }
        PortalTraversal* traversal = new (memory) PortalTraversal();
        traversal->Create(context, state, distanceParameter, referenceView, kTraversalNodeCapacity,
                          kTraversalItemCapacity);
        // An incomplete traversal is not run, but it still goes through the Release below.
        if (!traversal->Complete())
            context.status = QueryStatus::OutOfSpace;
        if (context.status == QueryStatus::Ok)
        {
            // Minimum above maximum: no start box.
            const float emptyStart[6] = {1, 1, 1, -1, -1, -1};
            context.status = traversal->Run(writer, (flags & kQueryNoEyeDistance) == 0,
                                            (flags & kQueryObjectDistanceTest) != 0, emptyStart);
        }
        traversal->Release();
        context.arena.Release(memory);
    }
    // Close can itself change the status to OutOfSpace when a list counted more entries than it
    // holds, so the status is final only after this call.
    writer.Close();
    if (context.status == QueryStatus::Ok && context.WantsDebug(kQueryDrawDepthImage) && result && result->occlusion)
        OcclusionBuffer::DrawDebug(*result->occlusion, *area.listener);
    return context.status;
}

QueryView MakeQueryView(const SceneCullInputs& inputs)
{
    // With 8 planes, planes 6 and 7 become extra ones; a count above 10 is capped, which leaves at
    // most four.
    QueryView view;
    // The cameras fill the six frustum planes; any after them bound the query too.
    if (inputs.planeCount > 6)
        view.SetExtraPlanes(inputs.planes + 6, std::min(inputs.planeCount, kMaxSceneCullPlanes) - 6);
    // Mode 0 converts no depth, so the camera's matrix must already give clip depth in 0 .. w.
    view.SetMatrix(inputs.viewProjection, inputs.position, 0, false);
    return view;
}

bool VisibilityQuery(VisibilityResult* result, const SceneCullInputs& inputs, uint32_t flags, int32_t partIndex,
                     int32_t partCount)
{
    const QueryView view = MakeQueryView(inputs);
    // Without a work buffer no query runs and the result is left untouched; true tells the caller
    // to keep its frustum cull.
    void* buffer = AllocateTagged(kQueryWorkBufferBytes, kQueryWorkCategory, 16, __FILE__, __LINE__);
    if (!buffer)
        return true;
    QueryWorkArea* area = QueryWorkArea::Create(buffer, inputs.data);
    area->gates = inputs.gates;
    area->listener = inputs.listener;
    // The object distance test is added whatever flags the caller passes, and zero columns leaves
    // only the 1 to 16 range to limit the part count.
    const QueryStatus status = RunVisibilityQuery(*area, flags | kQueryObjectDistanceTest, result, view,
                                                  inputs.margin, kQueryDistanceParameter, nullptr, partIndex,
                                                  partCount, 0);
    FreeTagged(buffer, kQueryWorkCategory);
    // Any status but success leaves the result incomplete: occlusion is
    // unavailable for this view, never a partial list.
    return status != QueryStatus::Ok;
}
