/*
 * Pairs precompiled vertex and pixel bytecode for each built-in pass and returns the pair as a
 * shared constant record. Every record also points to a VulkanPassPrograms, in most cases the one
 * the Vulkan side returns for the same pass, which describes the layout of the pass's values.
 * Records are function-local statics: they are built on the first call, and the references handed
 * out stay valid until the program shuts down. Several passes share a vertex program and differ in
 * their pixel program, so a change to a shared one reaches all of its users.
 */
#include "tools/builtin/BuiltinD3D12Programs.h"

#include "tools/builtin/BuiltinVulkanPrograms.h"

#include "BlankPixel.inc"
#include "BlitCopyPixel.inc"
#include "BlitCopyVertex.inc"
#include "ClearPixel.inc"
#include "ClearVertex.inc"
#include "DeferredLightPixel.inc"
#include "DepthNormalsPixel.inc"
#include "DepthNormalsVertex.inc"
#include "ErrorPixel.inc"
#include "GrassBillboardVertex.inc"
#include "GrassMeshVertex.inc"
#include "GrassPixel.inc"
#include "GuiTextPixel.inc"
#include "GuiTexturePixel.inc"
#include "GuiVertex.inc"
#include "LightingResolvePixel.inc"
#include "LightingResolveVertex.inc"
#include "LightVolumeVertex.inc"
#include "LightingChartPixel.inc"
#include "LightingChartVertex.inc"
#include "LightingPreviewPixel.inc"
#include "PrePassLightHdrPixel.inc"
#include "PrePassLightLdrPixel.inc"
#include "SolidColourPixel.inc"
#include "TerrainBasePixel.inc"
#include "TerrainSplatPixel.inc"
#include "TextPixel.inc"
#include "TextVertex.inc"
#include "TreeBillboardPixel.inc"
#include "TreeBillboardVertex.inc"

// The bytecode arrays come from the included .inc files, which makes their full size known here.
// sizeof has to be applied to the array itself, as below; on a pointer to the bytecode it would
// give the size of the pointer.
const D3D12PassPrograms& BlitCopyD3D12Programs()
{
    static const D3D12PassPrograms programs{kDxbcBlitCopyVertex,
                                            sizeof(kDxbcBlitCopyVertex),
                                            kDxbcBlitCopyPixel,
                                            sizeof(kDxbcBlitCopyPixel),
                                            false,
                                            &BlitCopyVulkanPrograms()};
    return programs;
}

// The pointer to the Vulkan record is taken once, during the first call, so the function it comes
// from must return a reference to something that lives as long as this record.
const D3D12PassPrograms& ClearD3D12Programs()
{
    static const D3D12PassPrograms programs{kDxbcClearVertex, sizeof(kDxbcClearVertex), kDxbcClearPixel,
                                            sizeof(kDxbcClearPixel),  false,                    &ClearVulkanPrograms()};
    return programs;
}

// Unlike the other passes, this one describes its values here instead of borrowing a record from
// the Vulkan side. The module pointers and their sizes are therefore null and zero, and code that
// reads this record must use it for the layout alone.
const D3D12PassPrograms& DepthNormalsD3D12Programs()
{
    // Only the layout of the values: no Vulkan modules.
    static const VulkanPassPrograms layout{
        nullptr,
        0,
        nullptr,
        0,
        "DepthNormalsValues",
        144,
        {{"_ProgramMVP", 0, true}, {"_ProgramMV", 64, true}, {"_ProjectionInfo", 128, false}},
        {}};
    static const D3D12PassPrograms programs{kDxbcDepthNormalsVertex,
                                            sizeof(kDxbcDepthNormalsVertex),
                                            kDxbcDepthNormalsPixel,
                                            sizeof(kDxbcDepthNormalsPixel),
                                            false,
                                            &layout};
    return programs;
}

// The vertex program used here also serves the error, stencil mark and solid colour passes, so its
// outputs have to suit four different pixel programs.
const D3D12PassPrograms& LightingResolveD3D12Programs()
{
    static const D3D12PassPrograms programs{kDxbcLightingResolveVertex,
                                            sizeof(kDxbcLightingResolveVertex),
                                            kDxbcLightingResolvePixel,
                                            sizeof(kDxbcLightingResolvePixel),
                                            false,
                                            &LightingResolveVulkanPrograms()};
    return programs;
}

// Only the pixel program and the Vulkan record differ from the lighting resolve pass.
const D3D12PassPrograms& ErrorD3D12Programs()
{
    static const D3D12PassPrograms programs{kDxbcLightingResolveVertex,
                                            sizeof(kDxbcLightingResolveVertex),
                                            kDxbcErrorPixel,
                                            sizeof(kDxbcErrorPixel),
                                            false,
                                            &ErrorVulkanPrograms()};
    return programs;
}

// Takes the lighting resolve vertex program with the blank pixel program.
const D3D12PassPrograms& StencilMarkD3D12Programs()
{
    static const D3D12PassPrograms programs{kDxbcLightingResolveVertex,
                                            sizeof(kDxbcLightingResolveVertex),
                                            kDxbcBlankPixel,
                                            sizeof(kDxbcBlankPixel),
                                            false,
                                            &StencilMarkVulkanPrograms()};
    return programs;
}

// Pass 0 selects the LDR record and every other value the HDR one, so 1 and 2 give the same result
// and no index is rejected. The first call builds both records, whichever is asked for.
const D3D12PassPrograms& PrePassLightD3D12Programs(int32_t pass)
{
    static const D3D12PassPrograms ldr{kDxbcLightVolumeVertex,       sizeof(kDxbcLightVolumeVertex),
                                       kDxbcPrePassLightLdrPixel,    sizeof(kDxbcPrePassLightLdrPixel),
                                       true,                         &PrePassLightVulkanPrograms(0)};
    // Shares the vertex program with the LDR record. The index given to the Vulkan function has to
    // match the pixel program beside it, 0 for LDR and 1 for HDR, or the two sides would describe
    // different passes.
    static const D3D12PassPrograms hdr{kDxbcLightVolumeVertex,       sizeof(kDxbcLightVolumeVertex),
                                       kDxbcPrePassLightHdrPixel,    sizeof(kDxbcPrePassLightHdrPixel),
                                       true,                         &PrePassLightVulkanPrograms(1)};
    return pass == 0 ? ldr : hdr;
}

// Uses the same light volume vertex program as both pre-pass light records, with a pixel program
// of its own.
const D3D12PassPrograms& DeferredLightD3D12Programs()
{
    static const D3D12PassPrograms programs{kDxbcLightVolumeVertex,    sizeof(kDxbcLightVolumeVertex),
                                            kDxbcDeferredLightPixel,   sizeof(kDxbcDeferredLightPixel),
                                            true,                      &DeferredLightVulkanPrograms()};
    return programs;
}

// Has its own vertex program; the GUI text pass below does not share it.
const D3D12PassPrograms& TextD3D12Programs()
{
    static const D3D12PassPrograms programs{kDxbcTextVertex, sizeof(kDxbcTextVertex), kDxbcTextPixel,
                                            sizeof(kDxbcTextPixel),  true,                    &TextVulkanPrograms()};
    return programs;
}

// Shares its vertex program with the GUI text pass. The two records differ in the pixel program,
// the flag and the Vulkan record.
const D3D12PassPrograms& GuiTextureD3D12Programs()
{
    static const D3D12PassPrograms programs{kDxbcGuiVertex,         sizeof(kDxbcGuiVertex),
                                            kDxbcGuiTexturePixel,   sizeof(kDxbcGuiTexturePixel),
                                            false,                  &GuiTextureVulkanPrograms()};
    return programs;
}

// The flag is true here and false for GUI textures, so the two GUI records cannot be merged even
// though their vertex stage is the same.
const D3D12PassPrograms& GuiTextD3D12Programs()
{
    static const D3D12PassPrograms programs{kDxbcGuiVertex,      sizeof(kDxbcGuiVertex),
                                            kDxbcGuiTextPixel,   sizeof(kDxbcGuiTextPixel),
                                            true,                &GuiTextVulkanPrograms()};
    return programs;
}

// Reuses the blit copy vertex program, as both terrain passes do. A change to that program's
// outputs has to fit the pixel programs of all four passes, because Direct3D 12 rejects a pipeline
// whose pixel inputs the vertex stage does not supply.
const D3D12PassPrograms& LightingPreviewD3D12Programs()
{
    static const D3D12PassPrograms programs{kDxbcBlitCopyVertex,
                                            sizeof(kDxbcBlitCopyVertex),
                                            kDxbcLightingPreviewPixel,
                                            sizeof(kDxbcLightingPreviewPixel),
                                            true,
                                            &LightingPreviewVulkanPrograms()};
    return programs;
}

// Pairs the lighting resolve vertex program with the solid colour pixel program; unlike the
// resolve, error and stencil mark records, it sets the flag.
const D3D12PassPrograms& LightingSolidColourD3D12Programs()
{
    static const D3D12PassPrograms programs{kDxbcLightingResolveVertex,
                                            sizeof(kDxbcLightingResolveVertex),
                                            kDxbcSolidColourPixel,
                                            sizeof(kDxbcSolidColourPixel),
                                            true,
                                            &LightingSolidColourVulkanPrograms()};
    return programs;
}

// Both of its programs belong to this pass alone, so they can change together without touching
// another record.
const D3D12PassPrograms& LightingChartOverlayD3D12Programs()
{
    static const D3D12PassPrograms programs{kDxbcLightingChartVertex,
                                            sizeof(kDxbcLightingChartVertex),
                                            kDxbcLightingChartPixel,
                                            sizeof(kDxbcLightingChartPixel),
                                            true,
                                            &LightingChartOverlayVulkanPrograms()};
    return programs;
}

// Differs from the base map pass only in the pixel program and the Vulkan record.
const D3D12PassPrograms& TerrainSplatD3D12Programs()
{
    static const D3D12PassPrograms programs{kDxbcBlitCopyVertex,
                                            sizeof(kDxbcBlitCopyVertex),
                                            kDxbcTerrainSplatPixel,
                                            sizeof(kDxbcTerrainSplatPixel),
                                            false,
                                            &TerrainSplatVulkanPrograms()};
    return programs;
}

const D3D12PassPrograms& TerrainBaseMapD3D12Programs()
{
    static const D3D12PassPrograms programs{kDxbcBlitCopyVertex,
                                            sizeof(kDxbcBlitCopyVertex),
                                            kDxbcTerrainBasePixel,
                                            sizeof(kDxbcTerrainBasePixel),
                                            false,
                                            &TerrainBaseMapVulkanPrograms()};
    return programs;
}

// Neither of its programs is shared with the grass billboards, which have a separate vertex and
// pixel program.
const D3D12PassPrograms& TreeBillboardD3D12Programs()
{
    static const D3D12PassPrograms programs{kDxbcTreeBillboardVertex,
                                            sizeof(kDxbcTreeBillboardVertex),
                                            kDxbcTreeBillboardPixel,
                                            sizeof(kDxbcTreeBillboardPixel),
                                            false,
                                            &TreeBillboardVulkanPrograms()};
    return programs;
}

// Mode 0 gives the billboard record and any other value the mesh one, so an unexpected mode such
// as 5 is drawn as mesh detail. Both records exist after the first call.
const D3D12PassPrograms& DetailD3D12Programs(int32_t mode)
{
    static const D3D12PassPrograms billboard{kDxbcGrassBillboardVertex, sizeof(kDxbcGrassBillboardVertex),
                                             kDxbcGrassPixel,           sizeof(kDxbcGrassPixel),
                                             true,                      &DetailVulkanPrograms(0)};
    // Only the vertex stage differs from the billboard record. The grass pixel program is common
    // to both, so the two vertex programs must supply the same inputs to it.
    static const D3D12PassPrograms mesh{kDxbcGrassMeshVertex, sizeof(kDxbcGrassMeshVertex),
                                        kDxbcGrassPixel,      sizeof(kDxbcGrassPixel),
                                        true,                 &DetailVulkanPrograms(1)};
    return mode == 0 ? billboard : mesh;
}
