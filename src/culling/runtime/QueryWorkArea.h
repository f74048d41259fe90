#pragma once

#include "culling/runtime/GateStates.h"
#include "culling/runtime/WorkArena.h"

#include <cstdint>

struct VisibilityData;

// The bytes of one query's work buffer.
constexpr uint32_t kQueryWorkBufferBytes = 102400;

// An outside interface that draws and reports what a query did; absent in normal runs.
class QueryDebugListener
{
public:
    virtual ~QueryDebugListener() = default;
    virtual void DrawLine(const float from[3], const float to[3], const float colour[4]) = 0;
    virtual void DrawBox(const float minimum[3], const float maximum[3], const float colour[4]) = 0;
    virtual void DrawQuad(const float corners[4][3], const float colour[4]) = 0;
    virtual void ReportValue(const char* name, int32_t value) = 0;
};

// A view of one of the data's tables.
struct DataTableView
{
    const uint8_t* address = nullptr;
    uint32_t entrySize = 0;
    uint32_t count = 0;
};

// The private state of one query, at the start of its work buffer; the rest
// of the buffer is its arena.
struct QueryWorkArea
{
    const VisibilityData* data = nullptr;
    const void* externalTiles = nullptr;
    DataTableView* nodeTable = nullptr;
    const GateStates* gates = nullptr;
    DataTableView* pathMatrix = nullptr;
    int32_t pathLength = 0;
    QueryDebugListener* listener = nullptr;
    WorkArena arena;
    int32_t arenaCounter = 0;
    const void* tileCache = nullptr;

    // The work area in buffer (kQueryWorkBufferBytes long), bound to data.
    static QueryWorkArea* Create(void* buffer, const VisibilityData* data);
    // Binds the data (a version other than 18 leaves the area unbound) and
    // carves the views of its node table and path matrix.
    void Bind(const VisibilityData* newData, const void* externalSource);
};
