/*
 * Declares the kernels' message formats as constant pointers to constant text, so users share one
 * definition and neither the text nor the pointer can be reassigned. A new message needs an extern
 * declaration here and a definition with the same name and type in the source file.
 */
#pragma once

// Every message the solver kernels report, written once.
namespace kernel_texts
{
extern const char* const kInvalidEncodeCode;
extern const char* const kInvalidDecodeCode;
extern const char* const kGatherInputIdMismatch;
extern const char* const kGatherDefaultInputMismatch;
extern const char* const kGatherDefaultInputSize;
extern const char* const kTextureGatherNoDirectional;
extern const char* const kTextureGatherRowStride;
extern const char* const kTextureGatherBadTask;
extern const char* const kTextureGatherDirectionStride;
extern const char* const kGatherBlockRefused;
extern const char* const kCubemapSolveNoData;
extern const char* const kCubemapSolveNoLayers;
extern const char* const kCubemapSolveNoFace;
extern const char* const kCubemapSolveLayerSize;
extern const char* const kCubemapSolveEncoding;
extern const char* const kCubemapSolveChannelOrder;
extern const char* const kCubemapSolveDamagedSources;
extern const char* const kCubemapSolveDataRefused;
extern const char* const kCubemapSolveNoScratch;
extern const char* const kVisibilityBlockRefused;
// Apart from punctuation this text is made of three string conversions, so its wording comes from
// the caller.
extern const char* const kVisibilityApiRefused;
extern const char* const kVisibilityWorkspaceNoMemory;
extern const char* const kEntrySectionCheckFailed;
extern const char* const kEntryBadIndex;
extern const char* const kEntryNoSection;
extern const char* const kEntryLayoutUnsupported;
extern const char* const kEntrySectionRefused;
extern const char* const kShGatherNoData;
extern const char* const kShGatherOutputsL1;
extern const char* const kShGatherOutputsL2;
extern const char* const kShGatherNoSection;
// Takes a string and the version found; the wanted version is written in the text.
extern const char* const kShGatherVersion;
extern const char* const kShGatherCoefficients;
extern const char* const kShGatherInputId;
extern const char* const kShGatherOwnInputSize;
extern const char* const kShGatherInputOther;
extern const char* const kInputMissingArgument;
extern const char* const kInputFullComputationDue;
extern const char* const kInputEmissionRange;
extern const char* const kInputTextureTooSmall;
// The string and number conversions alternate after the first two strings, so check the argument
// order against the definition before use.
extern const char* const kInputLayoutMismatch;
} // namespace kernel_texts
