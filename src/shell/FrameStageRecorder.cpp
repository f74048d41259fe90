#include "shell/FrameStageRecorder.h"

#include "core/files/CommandLine.h"
#include "core/log/LogMessage.h"
#include "gfx/camera/CameraPassHooks.h"
#include "gfx/renderers/renderloop/ForwardShadows.h"
#include "gfx/renderers/renderloop/RenderLoop.h"

#include <cstdio>

namespace
{

std::FILE* s_Record = nullptr;
int s_Frame = 0;
// The hooks as they were before the recorder wrapped them.
void (*s_RenderCamera)(Camera&, CameraRenderScope&, int32_t) = nullptr;
RenderTexture* (*s_RenderShadowCasters)(void*, ShaderGlobalState&, ShadowMapResult&) = nullptr;
void (*s_RunCommandBuffers)(CameraView&, int32_t) = nullptr;

// The event the forward path raises just before its opaque objects.
constexpr int32_t kBeforeForwardOpaqueEvent = kCameraEventBeforeForwardOpaque;

void Write(const char* line)
{
    if (s_Record)
        std::fprintf(s_Record, "%s\n", line);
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
    // A run that ends abruptly keeps the lines of the frames it drew.
    std::setvbuf(s_Record, nullptr, _IOLBF, 0);
    CameraPassHooks& passes = GetCameraPassHooks();
    s_RenderCamera = passes.render;
    passes.render = [](Camera& camera, CameraRenderScope& scope, int32_t flags)
    {
        Write("camera");
        if (s_RenderCamera)
            s_RenderCamera(camera, scope, flags);
    };
    ForwardShadowMapHooks& shadows = GetForwardShadowMapHooks();
    s_RenderShadowCasters = shadows.renderShadowCasters;
    shadows.renderShadowCasters = [](void* casters, ShaderGlobalState& context, ShadowMapResult& result)
    {
        Write("shadow map");
        return s_RenderShadowCasters ? s_RenderShadowCasters(casters, context, result) : nullptr;
    };
    RenderLoopCameraHooks& cameras = GetRenderLoopCameraHooks();
    s_RunCommandBuffers = cameras.runCommandBuffers;
    cameras.runCommandBuffers = [](CameraView& camera, int32_t event)
    {
        if (event == kBeforeForwardOpaqueEvent)
            Write("opaque pass");
        if (s_RunCommandBuffers)
            s_RunCommandBuffers(camera, event);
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
    std::fclose(s_Record);
    s_Record = nullptr;
    s_Frame = 0;
}
