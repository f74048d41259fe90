#pragma once

#include "core/memory/Allocation.h"

// The two memory categories of the analytics code: clients, dispatcher parts,
// queues, envelopes and requests in the first; the forwarder, custom events
// and records in the second.
constexpr MemoryCategory kAnalyticsMemory = MemoryCategory(85);
constexpr MemoryCategory kAnalyticsRecordMemory = MemoryCategory(5);
