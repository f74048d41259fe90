#pragma once

#include "gfx/camera/renderloop/RenderLoop.h"

#include <cstdint>

class Camera;
class Shader;
struct CameraRenderContext;
struct ShaderGlobalState;

// Fills the render loop's camera, shadow-light and shadow-map hook tables with
// the camera component's own code; called once at start-up by the camera's
// class init. Uninstall empties the entries it filled.
void InstallCameraRenderLoopHooks();
void UninstallCameraRenderLoopHooks();

// The project's built-in shader of a kind (the shader settings' entry), or
// for the light and depth-normals kinds the player's own from the built-in
// resources when the project names none; null when neither exists.
Shader* BuiltinShaderOfKind(int32_t kind);

// Points a render context at the camera's image-effect chain.
void BindCameraRenderContext(Camera& camera, CameraRenderContext& context);


// The render loop's depth passes: every item with its shadow-caster pass (or
// the replacement's sub-shader chosen by its tag), and every item with all
// passes of a replacement shader's sub-shader matching the tag value of the
// item's material (items without a match are skipped). A null state draws
// with the frame's shader state.
void DrawItemsDepthPass(RenderLoop& loop, const DynamicArray<RenderItem>& items,
                        const ReplacementShaderRecord& replacement, ShaderGlobalState* state);
void DrawItemsWithReplacementShader(RenderLoop& loop, const DynamicArray<RenderItem>& items, Shader* shader,
                                    const char* tag, ShaderGlobalState* state);
