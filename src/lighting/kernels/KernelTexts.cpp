/*
 * Defines the message formats of the solver kernels. The strings use printf conversions, so the
 * number, order and types of a caller's arguments must follow the text, and changing a conversion
 * means changing its callers. Including the header matters: its extern declarations give these
 * constant pointers external linkage, which a const at namespace scope would otherwise lack.
 */
#include "lighting/kernels/KernelTexts.h"

namespace kernel_texts
{
const char* const kInvalidEncodeCode = "EncodeTexel: texel format code %u is not an encoding";
const char* const kInvalidDecodeCode = "DecodeTexel: texel format code %u is not an encoding";
const char* const kGatherInputIdMismatch =
    "RunCubemapGather: input %d does not carry the identifier the gather data names";
const char* const kGatherDefaultInputMismatch =
    "RunCubemapGatherWithDefaultInput: an input does not carry the identifier the gather data names";
const char* const kGatherDefaultInputSize =
    "RunCubemapGatherWithDefaultInput: the default input's texel count differs from the gather data";
const char* const kTextureGatherNoDirectional =
    "RunTextureGather: direction maps were asked for, but the gather data holds no directional records";
// The stride comes first and the width second; both are %d, so swapped arguments would still
// print, with the wrong meaning.
const char* const kTextureGatherRowStride = "RunTextureGather: row stride %d is below the texture width %d";
const char* const kTextureGatherBadTask =
    "RunTextureGather: the task has no gather data, output or change table";
const char* const kTextureGatherDirectionStride =
    "RunTextureGather: direction map stride %d is below the texture width %d";
// The first string goes before the colon and the second is the detail in brackets; the other
// "damaged (%s)" texts share this order.
const char* const kGatherBlockRefused = "%s: the gather block is damaged (%s)";
const char* const kCubemapSolveNoData = "%s: the cube map, its solve data or the source texture array is missing";
const char* const kCubemapSolveNoLayers = "%s: %u layers are named but the layer list is missing";
const char* const kCubemapSolveNoFace = "%s: face %d of the cube map is missing";
const char* const kCubemapSolveLayerSize = "%s: layer %u holds %d texels where the cube map has %d records";
const char* const kCubemapSolveEncoding = "%s: output encoding %u is not an encoding";
// The encoding number is part of the text here, so the channel order is the one number to pass.
const char* const kCubemapSolveChannelOrder = "%s: channel order %d is not one that encoding 2 takes";
// The function name is fixed in this text, so the count is the first argument, not a name.
const char* const kCubemapSolveDamagedSources =
    "SolveCubemap: %d sources with a damaged texture or volume were skipped";
const char* const kCubemapSolveDataRefused = "%s: the cube-map solve data is damaged (%s)";
const char* const kCubemapSolveNoScratch = "SolveCubemap: the mip chain was asked for without a scratch buffer";
const char* const kVisibilityBlockRefused = "%s: the directional visibility block is damaged (%s)";
const char* const kVisibilityApiRefused = "%s (%s): %s";
const char* const kVisibilityWorkspaceNoMemory =
    "AttachVisibilityWorkspace: the runtime allocator gave no memory for the workspace";
const char* const kEntrySectionCheckFailed = "%s: the lighting data's entry sections fail their check (%s)";
const char* const kEntryBadIndex = "%s: entry index %d is outside the %d entries";
const char* const kEntryNoSection = "%s: the lighting data has no entry section it can answer from";
const char* const kEntryLayoutUnsupported = "%s: entry section layout %u is not supported";
const char* const kEntrySectionRefused = "%s: the entry section is damaged (%s)";
const char* const kShGatherNoData = "%s: the parameters or their lighting data are missing";
const char* const kShGatherOutputsL1 = "%s: neither coefficient nor byte outputs are given";
const char* const kShGatherOutputsL2 = "%s: coefficient outputs are needed and byte outputs are not written";
const char* const kShGatherNoSection = "%s: the lighting data has no entry section";
// The 30 is spelled out in the text and must change together with the version the caller accepts;
// kShGatherCoefficients takes its expected number as an argument instead.
const char* const kShGatherVersion = "%s: the entry section has version %u, not 30";
const char* const kShGatherCoefficients = "%s: the lighting data holds %d coefficients per channel, not %d";
const char* const kShGatherInputId = "%s: input %d does not carry the identifier its record names";
const char* const kShGatherOwnInputSize =
    "%s: the system's own input holds another texel count than its record";
const char* const kShGatherInputOther = "%s: input %d could not be matched (code %d)";
// The second string lands after "the", so it is passed without an article.
const char* const kInputMissingArgument = "%s: the %s is missing";
const char* const kInputFullComputationDue =
    "%s: the colours need a full computation from the textures before an incremental update";
// %g takes a double; a float argument is promoted when passed through a variadic call.
const char* const kInputEmissionRange = "%s: the emission range %g is not above 0";
const char* const kInputTextureTooSmall =
    "%s: a texture of %d x %d at level %d does not hold every sample of the system";
// Takes five arguments. For example "Op", "buffer", 96, "values" and 128 print "Op: the buffer
// holds 96 values where the system's sampling data has 128".
const char* const kInputLayoutMismatch = "%s: the %s holds %u %s where the system's sampling data has %u";
} // namespace kernel_texts
