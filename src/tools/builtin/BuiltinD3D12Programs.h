#pragma once

#include "tools/builtin/GLSLShaderFile.h"

// The built-in shaders' passes for the Direct3D 12 device: DXBC the build
// assembled from programs/, reading their values and textures where the
// same passes' Vulkan programs do.

// The blits' plain copy: position and texture coordinates through the
// program's matrix, and the main texture as it is.
const D3D12PassPrograms& BlitCopyD3D12Programs();
// The clear material's passes (the Vulkan programs' layout).
const D3D12PassPrograms& ClearD3D12Programs();
// The depth-normals replacement: the view-space normal and the linear depth
// packed as its OpenGL program packs them. It has no Vulkan programs; its
// values lie in cb0 of the vertex program alone.
const D3D12PassPrograms& DepthNormalsD3D12Programs();
// The low-dynamic-range lighting resolve: -log2 of the lighting buffer at
// the pixel's own texel, nothing where the geometry pass did not write.
const D3D12PassPrograms& LightingResolveD3D12Programs();
// The default shader: the lighting resolve's vertex program and plain
// magenta.
const D3D12PassPrograms& ErrorD3D12Programs();
// The light volumes' stencil marks: the lighting resolve's vertex program and
// a colour of zeros.
const D3D12PassPrograms& StencilMarkD3D12Programs();
// The deferred paths' lights: the pre-pass light of LDR (0) and HDR (1)
// cameras and deferred shading's, with the Vulkan programs' layout, each
// sampling the light's shadow map when the pass binds one.
const D3D12PassPrograms& PrePassLightD3D12Programs(int32_t pass);
const D3D12PassPrograms& DeferredLightD3D12Programs();
// The text shader: glyph quads through the program's matrix, the vertex
// colour times the material's with the font texture's coverage as alpha.
const D3D12PassPrograms& TextD3D12Programs();
// The GUI's textured rects (also the script API's textured material) and its
// text, both cut to the clip rect.
const D3D12PassPrograms& GuiTextureD3D12Programs();
const D3D12PassPrograms& GuiTextD3D12Programs();
// The lighting debug view's texture preview (the blits' vertex program) and
// its frames and boxes in one colour (the lighting resolve's), with the
// Vulkan programs' values.
const D3D12PassPrograms& LightingPreviewD3D12Programs();
const D3D12PassPrograms& LightingSolidColourD3D12Programs();
// Its chart overlay, with the Vulkan programs' values.
const D3D12PassPrograms& LightingChartOverlayD3D12Programs();
// The terrain's passes (the blits' vertex program, then the four splat
// layers weighted by the pass's alpha texture) and its distant patches' base
// map.
const D3D12PassPrograms& TerrainSplatD3D12Programs();
const D3D12PassPrograms& TerrainBaseMapD3D12Programs();
// The tree billboards: quads spread from the trees' pivots across the view,
// the atlas picture cut out and tinted by the vertex colour.
const D3D12PassPrograms& TreeBillboardD3D12Programs();
// The grass of the facing-billboard mode (0) and of the mesh modes (any
// other), swaying with the wave, cut out at the cutoff and beyond the detail
// distance; the pixel program reads the values too.
const D3D12PassPrograms& DetailD3D12Programs(int32_t mode);
