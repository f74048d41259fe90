#pragma once

#include <cstddef>
#include <cstdint>

// Structure checks of gather blocks read from lighting data files, run once
// when a block is loaded: the solvers trust what passes. A failure is
// reported (kind 16, naming the operation) and gives false. maxSamples, when
// given, receives the largest record's sample count (the scratch the solves need).
bool CheckCubemapGatherData(const void* block, size_t bytes, const char* operation, int32_t* maxSamples);
// texelCounts: the texel count of each input the records sample, or null when
// the caller checks the indices against the inputs it matches.
bool CheckTextureGatherData(const void* block, size_t bytes, const int32_t* texelCounts,
                            const char* operation, int32_t* maxSamples);
// The same for the data of an object with the fast-solve flag: its records
// hold 4-bit weights (weightShift 1), their rows ending before texelX.
bool CheckTextureGatherData(const void* block, size_t bytes, const int32_t* texelCounts,
                            const char* operation, int32_t* maxSamples, bool fastRecords);
