#pragma once

#include "culling/runtime/FloatingPointScope.h"
#include "culling/runtime/QueryWorkArea.h"
#include "culling/runtime/VisibilityQuery.h"

#include <cstdint>

constexpr int32_t kQueryCounterCount = 13;
// Query flags.
constexpr uint32_t kQueryObjectDistanceTest = 0x2;
constexpr uint32_t kQueryRayCast = 0x4;
constexpr uint32_t kQueryNoEyeDistance = 0x8;
constexpr uint32_t kQueryDrawStartCells = 0x10;
constexpr uint32_t kQueryDrawPortals = 0x20;
constexpr uint32_t kQueryDrawDepthImage = 0x40;
constexpr uint32_t kQueryDrawVisibleBoxes = 0x80;
constexpr uint32_t kQueryDrawFrustum = 0x200;
constexpr uint32_t kQueryReportCounters = 0x400;

// One query's context, from Open to Close inside one driver call: its share
// of the work arena, its status and flags, its counters, and the thread's
// floating-point exception masks while it runs.
class QueryContext
{
public:
    explicit QueryContext(QueryWorkArea& area, uint32_t flags);
    ~QueryContext();
    QueryContext(const QueryContext&) = delete;
    QueryContext& operator=(const QueryContext&) = delete;

    bool WantsDebug(uint32_t bit) const { return area.listener && (flags & bit) != 0; }
    // The counter, a negative one counting as 0 before the first add.
    void Count(int32_t counter, int32_t amount = 1);

    QueryWorkArea& area;
    WorkArena arena;
    QueryStatus status = QueryStatus::Ok;
    uint32_t flags = 0;
    int32_t arenaCounterAtOpen = 0;
    int32_t* counters = nullptr;

private:
    uint8_t* m_ParentPosition = nullptr;
    FloatingPointScope m_FloatingPoint;
};

// Names under which the reported counters appear, in the report's order.
struct QueryCounterName
{
    int32_t counter;
    const char* name;
};
extern const QueryCounterName kReportedQueryCounters[7];

// Part partIndex of partCount of a query in columnCount columns (0: the
// query's own choice) over view, in area.
struct ReferenceView;
QueryStatus RunVisibilityQuery(QueryWorkArea& area, uint32_t flags, VisibilityResult* result,
                               const QueryView& view, float margin, float distanceParameter,
                               const ReferenceView* referenceView, int32_t partIndex, int32_t partCount,
                               int32_t columnCount);
