#include "app/GlobalJobQueue.h"
#include "core/memory/NewTagged.h"
#include "app/quality/QualityLevels.h"
#include "gfx/camera/renderloop/ForwardDrawJob.h"
#include "gfx/camera/renderloop/ForwardPass.h"
#include "gfx/camera/renderloop/RenderLoop.h"

namespace
{

ForwardPreparationSettings CurrentPreparationSettings()
{
    ForwardPreparationSettings settings;
    const QualityLevels* levels = GetQualityLevels();
    if (levels)
    {
        const QualityLevel& level = levels->GetCurrentLevel();
        settings.pixelLightLimit = level.lightLimit;
        settings.shadowDistance = level.shadowDistance;
        settings.shadowsEnabled = level.shadowMode != 0 && level.shadowDistance > 0.0f;
        settings.additionalLightShadows = settings.shadowsEnabled;
        settings.qualityShadowSetting = level.shadowProjectionMode;
        settings.qualityFeatureOn = level.lightingFlag != 0;
    }
    return settings;
}

// The sort job's record; the job frees it.
struct ForwardSortRecord
{
    ForwardPassEntry* first;
    uint32_t count;
    ForwardSortContext context;
    bool opaque;
};

void RunForwardSort(void* raw)
{
    auto* record = static_cast<ForwardSortRecord*>(raw);
    SortForwardEntries(record->first, record->count, record->context, record->opaque);
    DeleteTagged(record, kRenderLoopCategory);
}

} // namespace

void RenderForward(RenderLoop& loop, DynamicArray<RenderItem>& items, const RenderLoopCullResults& cullResults,
                   bool opaque, bool afterDeferred, bool drawShadows, uint32_t flags)
{
    ForwardPreparationSettings settings = CurrentPreparationSettings();
    if (!drawShadows)
        settings.shadowsEnabled = false;
    ForwardPassData* data = PrepareForwardPass(loop, items, cullResults, opaque, settings);
    if (!data)
        return;
    auto* sort = NewTagged<ForwardSortRecord>(kRenderLoopCategory);
    *sort = {data->entries.data(), data->entries.size(),
             ForwardSortContext{data->items.data(), loop.nodes, data->coarseFrontToBack}, opaque};
    JobGroup sortJob;
    if (IsJobQueueRunning())
        ScheduleJob(sortJob, &RunForwardSort, sort, 0);
    else
        RunForwardSort(sort);
    DrawForward(*data, sortJob, data->mainShadowLight, afterDeferred, drawShadows, opaque, flags);
}
