/*
 * Keeps one flat-colour pass in three forms: GLSL text, SPIR-V and DXBC. The two accessors each
 * build a static table on the first call and return the same one afterwards, so callers may keep
 * pointers to them.
 */
#include "tools/sample/SampleUnlitColour.h"

#include "tools/builtin/GLSLShaderFile.h"

// VERTEX or FRAGMENT picks which half of the text is compiled. The alpha of _Color is ignored and
// 1 is written.
const char* const kSampleUnlitColourProgram = R"(#version 330
#ifdef VERTEX
uniform mat4 _ProgramMVP;
in vec4 in_POSITION0;
void main()
{
    gl_Position = _ProgramMVP * vec4(in_POSITION0.xyz, 1.0);
}
#endif
#ifdef FRAGMENT
uniform vec4 _Color;
out vec4 fragColor;
void main()
{
    fragColor = vec4(_Color.rgb, 1.0);
}
#endif
)";

namespace
{

// The same pass for the Vulkan device (SPIR-V compiled from shaders/) and the
// Direct3D 12 device (DXBC assembled from programs/).
#include "UnlitColourPixel.inc"
#include "UnlitColourVertex.inc"
#include "unlitcolour.frag.inc"
#include "unlitcolour.vert.inc"

} // namespace

// The value block is 80 bytes: the 4 x 4 float matrix fills 0 to 63 and the four floats of _Color
// start at 64.
const VulkanPassPrograms& SampleUnlitColourVulkanPrograms()
{
    static const VulkanPassPrograms programs{kSpirvUnlitcolourVert,
                                             sizeof(kSpirvUnlitcolourVert),
                                             kSpirvUnlitcolourFrag,
                                             sizeof(kSpirvUnlitcolourFrag),
                                             "UnlitColourValues",
                                             80,
                                             {{"_ProgramMVP", 0, true}, {"_Color", 64, false}},
                                             {}};
    return programs;
}

// Points at the Vulkan table as well, so changes there reach this form too.
const D3D12PassPrograms& SampleUnlitColourD3D12Programs()
{
    static const D3D12PassPrograms programs{kDxbcUnlitColourVertex, sizeof(kDxbcUnlitColourVertex),
                                            kDxbcUnlitColourPixel,  sizeof(kDxbcUnlitColourPixel),
                                            true,                   &SampleUnlitColourVulkanPrograms()};
    return programs;
}
