#pragma once

#include "tools/builtin/GLSLShaderFile.h"

// The built-in shaders' passes for the Vulkan device: SPIR-V the build
// compiled from the GLSL in shaders/, beside the OpenGL programs of the same
// passes, with the layout of each pass's one uniform buffer.
const VulkanPassPrograms& TextVulkanPrograms();
const VulkanPassPrograms& TerrainSplatVulkanPrograms();
const VulkanPassPrograms& TerrainBaseMapVulkanPrograms();
const VulkanPassPrograms& TreeBillboardVulkanPrograms();
// The grass of each render mode, in the order of the vegetation's detail
// shaders: the facing billboards, then the two mesh modes.
const VulkanPassPrograms& DetailVulkanPrograms(int32_t mode);
// The GUI's textured rects (also the script API's textured material) and its
// text, both cut to the clip rect.
const VulkanPassPrograms& GuiTextureVulkanPrograms();
const VulkanPassPrograms& GuiTextVulkanPrograms();
// The blits' plain copy: the terrain's vertex stage (position and texture
// coordinates through the program's matrix) and the main texture as it is.
const VulkanPassPrograms& BlitCopyVulkanPrograms();
// The clear material's passes: the vertex colour over the quad, at the far
// depth of reversed depth.
const VulkanPassPrograms& ClearVulkanPrograms();
// The default shader: the vertices alone through the program's matrix, in
// plain magenta.
const VulkanPassPrograms& ErrorVulkanPrograms();
// The light volumes' stencil marks: the vertices alone through the program's
// matrix, a colour of zeros.
const VulkanPassPrograms& StencilMarkVulkanPrograms();
// The resolve of the low-dynamic-range lighting buffer ("_LightBuffer").
const VulkanPassPrograms& LightingResolveVulkanPrograms();
// The deferred paths' lights (see tools/builtin/BuiltinLightShaders.h): the
// pre-pass light of LDR (0) and HDR (1) cameras, and deferred shading's, each
// sampling the light's shadow map when the pass binds one.
const VulkanPassPrograms& PrePassLightVulkanPrograms(int32_t pass);
const VulkanPassPrograms& DeferredLightVulkanPrograms();
// The lighting debug view's texture preview (the texture decoded, exposed
// and taken to gamma space as its values ask) and its one-colour frames.
const VulkanPassPrograms& LightingPreviewVulkanPrograms();
const VulkanPassPrograms& LightingSolidColourVulkanPrograms();
// Its chart overlay (a mesh at its lightmap coordinates in one colour).
const VulkanPassPrograms& LightingChartOverlayVulkanPrograms();
