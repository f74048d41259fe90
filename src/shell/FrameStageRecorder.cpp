#include "shell/FrameStageRecorder.h"

#include "core/containers/String.h"
#include "platform/common/CommandLine.h"
#include "core/log/LogMessage.h"
#include "core/memory/NewTagged.h"
#include "gfx/camera/CameraPassHooks.h"
#include "gfx/camera/culling/CullingJobs.h"
#include "gfx/camera/renderloop/DrawBatcher.h"
#include "gfx/camera/renderloop/ForwardShadows.h"
#include "gfx/camera/renderloop/RenderLoop.h"

#include <cinttypes>
#include <cstdio>

namespace
{

std::FILE* s_Record = nullptr;
int s_Frame = 0;
// The lines of the cameras being drawn: a camera's own line, which carries
// its count, goes before its stages', so nothing is written until the
// outermost camera is done.
String* s_Pending = nullptr;
int s_CameraDepth = 0;
// The renderer draws counted when the opaque pass began.
uint64_t s_OpaqueStart = 0;
bool s_InOpaquePass = false;
// The occlusion cull's totals at the last camera's line: a camera culled
// before its drawing, so the next camera's line takes what came since.
OcclusionCullTotals s_OcclusionAtLastCamera;
// The hooks as they were before the recorder wrapped them.
void (*s_RenderCamera)(Camera&, CameraRenderScope&, int32_t) = nullptr;
RenderTexture* (*s_RenderShadowCasters)(void*, ShaderGlobalState&, ShadowMapResult&) = nullptr;
void (*s_RunCommandBuffers)(CameraView&, int32_t) = nullptr;

void Flush()
{
    if (s_CameraDepth != 0 || !s_Pending || s_Pending->empty())
        return;
    if (s_Record)
        std::fputs(s_Pending->c_str(), s_Record);
    s_Pending->clear();
}

// A line "name: N draws" (or N of another unit, or just the name with no
// count) at position, the end of the pending lines by default.
void Write(const char* name, int64_t draws = -1, size_t position = String::npos, const char* unit = "draws")
{
    if (!s_Pending)
        return;
    char line[64];
    if (draws < 0)
        std::snprintf(line, sizeof(line), "%s\n", name);
    else
        std::snprintf(line, sizeof(line), "%s: %" PRId64 " %s\n", name, draws, unit);
    if (position == String::npos)
        s_Pending->append(line);
    else
        s_Pending->insert(position, line);
    Flush();
}

int64_t DrawsSince(uint64_t start)
{
    return int64_t(GetRendererDrawCount() - start);
}

} // namespace

bool IsRecordingFrameStages()
{
    return s_Record != nullptr;
}

bool InstallFrameStageRecorder()
{
    if (s_Record || !HasCommandLineOption(kOptionRecordFrameStages))
        return s_Record != nullptr;
    const String path = GetCommandLineOptionValue(kOptionRecordFrameStages);
    s_Record = path.empty() ? nullptr : std::fopen(path.c_str(), "w");
    if (!s_Record)
    {
        LogFormat("The frame stage record '%s' could not be opened.\n", path.c_str());
        return false;
    }
    s_Pending = NewTagged<String>(MemoryCategory::String);
    s_OcclusionAtLastCamera = GetOcclusionCullTotals();
    // A run that ends abruptly keeps the lines of the frames it drew.
    std::setvbuf(s_Record, nullptr, _IOLBF, 0);
    SetRendererDrawCounting(true);
    CameraPassHooks& passes = GetCameraPassHooks();
    s_RenderCamera = passes.render;
    passes.render = [](Camera& camera, CameraRenderScope& scope, int32_t flags)
    {
        const size_t at = s_Pending ? s_Pending->size() : 0;
        const uint64_t start = GetRendererDrawCount();
        ++s_CameraDepth;
        if (s_RenderCamera)
            s_RenderCamera(camera, scope, flags);
        // With visibility data, the renderers it culled follow the camera's
        // line; both go in before the lines are written out.
        const OcclusionCullTotals occlusion = GetOcclusionCullTotals();
        if (occlusion.culls != s_OcclusionAtLastCamera.culls)
            Write("occlusion culled",
                  int64_t(occlusion.culledRenderers - s_OcclusionAtLastCamera.culledRenderers), at, "renderers");
        s_OcclusionAtLastCamera = occlusion;
        Write("camera", DrawsSince(start), at);
        --s_CameraDepth;
        Flush();
    };
    ForwardShadowMapHooks& shadows = GetForwardShadowMapHooks();
    s_RenderShadowCasters = shadows.renderShadowCasters;
    shadows.renderShadowCasters = [](void* casters, ShaderGlobalState& context, ShadowMapResult& result)
    {
        const uint64_t start = GetRendererDrawCount();
        RenderTexture* map = s_RenderShadowCasters ? s_RenderShadowCasters(casters, context, result) : nullptr;
        Write("shadow map", DrawsSince(start));
        return map;
    };
    RenderLoopCameraHooks& cameras = GetRenderLoopCameraHooks();
    s_RunCommandBuffers = cameras.runCommandBuffers;
    cameras.runCommandBuffers = [](CameraView& camera, int32_t event)
    {
        // The pass's draws are the ones between its two events, the command
        // buffers of either event left out.
        if (event == kCameraEventAfterForwardOpaque && s_InOpaquePass)
        {
            Write("opaque pass", DrawsSince(s_OpaqueStart));
            s_InOpaquePass = false;
        }
        if (s_RunCommandBuffers)
            s_RunCommandBuffers(camera, event);
        if (event == kCameraEventBeforeForwardOpaque)
        {
            s_OpaqueStart = GetRendererDrawCount();
            s_InOpaquePass = true;
        }
    };
    return true;
}

void RecordFrameStart()
{
    if (!s_Record)
        return;
    char line[32];
    std::snprintf(line, sizeof(line), "frame %d", ++s_Frame);
    Write(line);
}

void CloseFrameStageRecorder()
{
    if (!s_Record)
        return;
    // Hooks go back as they were: the record is gone after this.
    GetCameraPassHooks().render = s_RenderCamera;
    GetForwardShadowMapHooks().renderShadowCasters = s_RenderShadowCasters;
    GetRenderLoopCameraHooks().runCommandBuffers = s_RunCommandBuffers;
    SetRendererDrawCounting(false);
    s_CameraDepth = 0;
    Flush();
    DeleteTagged(s_Pending, MemoryCategory::String);
    s_Pending = nullptr;
    std::fclose(s_Record);
    s_Record = nullptr;
    s_Frame = 0;
    s_InOpaquePass = false;
}
