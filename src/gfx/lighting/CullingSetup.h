#pragma once

#include "core/memory/DynamicArray.h"
#include "object/types/SceneObject.h"

class CullingData;
class CullingModuleInterface;

// Source line of the error about a scene whose run does not fit the data's tables.
constexpr int kCullingRunDoesNotFitLine = 180;

// The most renderer entries a culling set-up takes: the table of a larger
// count (which only a damaged file gives) is not made.
constexpr int32_t kMaxCullingRendererCount = 1 << 22;

// The asset a scene's render data names, when it resolves to culling data.
CullingData* ResolveCullingData(InstanceId id);

// The culling data's renderer numbering as instance ids: a table of the asset's
// total renderer count, each loaded scene that uses the asset copying its static
// renderers in at its record's start. A scene whose run does not fit the table
// is skipped (logged once per call). False when the table cannot be had (more
// entries than kMaxCullingRendererCount, logged, or no memory).
bool BuildStaticRendererTable(const CullingData& asset, InstanceId assetId, DynamicArray<InstanceId>& table);

// The culling context of the data, its portal states taken from the loaded
// scenes' portals: each portal found gets its entry number and the context its
// effective open state. Runs that do not fit the data's portal count are
// skipped (logged once per call). Null when the data has no portals or no
// loaded scene lists any.
void* CreatePortalContext(CullingModuleInterface& module, void* data, int32_t totalRendererCount);
