#include "tools/builtin/BuiltinD3D12Programs.h"

#include "tools/builtin/BuiltinVulkanPrograms.h"

#include "BlitCopyPixel.inc"
#include "BlitCopyVertex.inc"

const D3D12PassPrograms& BlitCopyD3D12Programs()
{
    static const D3D12PassPrograms programs{kDxbcBlitCopyVertex, sizeof(kDxbcBlitCopyVertex), kDxbcBlitCopyPixel,
                                            sizeof(kDxbcBlitCopyPixel), false, &BlitCopyVulkanPrograms()};
    return programs;
}
