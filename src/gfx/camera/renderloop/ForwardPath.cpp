/*
 * Draws one forward pass of a render loop's items, opaque or transparent. The settings are
 * collected first, the preparation turns them and the items into pass data, and the entries of
 * that data are then sorted by a job or in place. The drawing receives the job group together with
 * the data, since the sort works directly on the data's arrays.
 */
#include "app/GlobalJobQueue.h"
#include "core/memory/NewTagged.h"
#include "app/quality/QualityLevels.h"
#include "gfx/camera/renderloop/ForwardDrawJob.h"
#include "gfx/camera/renderloop/ForwardPass.h"
#include "gfx/camera/renderloop/RenderLoop.h"
#include "gfx/camera/renderloop/ShadowSwitches.h"

ForwardPreparationSettings CurrentForwardPreparationSettings()
{
    ForwardPreparationSettings settings;
    // Shadows of the main light: the feature switch, the device, the quality
    // level and a distance; shadows of further lights also need their own switch.
    settings.shadowsEnabled = AreShadowsEnabled(true);
    settings.additionalLightShadows =
        settings.shadowsEnabled && GetShadowFeatureSwitch(kAdditionalLightShadowsFeatureSwitch);
    settings.secondLightmapEncoding = SupportsSecondLightmapEncoding();
    const QualityLevels* levels = GetQualityLevels();
    // Without quality levels the fields below keep the defaults of the settings struct.
    if (levels && !levels->GetLevels().empty())
    {
        const QualityLevel& level = levels->GetCurrentLevel();
        settings.pixelLightLimit = level.lightLimit;
        settings.shadowDistance = level.shadowDistance;
        settings.qualityShadowSetting = level.shadowProjectionMode;
        settings.qualityFeatureOn = level.lightingFlag != 0;
    }
    return settings;
}

namespace
{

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
    ForwardPreparationSettings settings = CurrentForwardPreparationSettings();
    // Clearing this one switch is enough: the preparation turns the further lights' shadows off
    // with it.
    if (!drawShadows)
        settings.shadowsEnabled = false;
    ForwardPassData* data = PrepareForwardPass(loop, items, cullResults, opaque, settings);
    if (!data)
        return;
    // The record borrows the arrays of data, so they must neither move nor be freed until the sort
    // has ended.
    auto* sort = NewTagged<ForwardSortRecord>(kRenderLoopCategory);
    *sort = {data->entries.data(), data->entries.size(),
             ForwardSortContext{data->items.data(), loop.nodes, data->coarseFrontToBack}, opaque};
    JobGroup sortJob;
    // Without a running queue the sort ends here and sortJob stays unscheduled.
    if (IsJobQueueRunning())
        ScheduleJob(sortJob, &RunForwardSort, sort, 0);
    else
        RunForwardSort(sort);
    DrawForward(*data, sortJob, data->mainShadowLight, afterDeferred, drawShadows, opaque, flags);
}
