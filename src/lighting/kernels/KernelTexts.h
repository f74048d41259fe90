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
extern const char* const kInputMissingArgument;
extern const char* const kInputFullComputationDue;
extern const char* const kInputEmissionRange;
extern const char* const kInputTextureTooSmall;
} // namespace kernel_texts
