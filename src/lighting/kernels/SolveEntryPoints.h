#pragma once

#include "lighting/kernels/SolveRequests.h"

#include <cstdint>

// The solve entry points of the lighting runtime. Each checks its request,
// matches the input buffers into the head of the scratch array, runs the
// chosen kernel and gives the elapsed time (microseconds, rounded; -1 beyond
// the limit).
namespace solve_entry
{
constexpr double kTimeScale = 1.0e6;
constexpr double kTimeRoundingOffset = 0.5;
constexpr double kTimeLimit = 2147483647.0;
// The update threshold once the inputs changed: no group is skipped.
constexpr float kForcedUpdateThreshold = 0.0f;
// A 16-bit change weight of 65535 weighs one.
constexpr float kChangeWeightScale = 1.0f / 65535.0f;
// Bytes of one output record of the radiosity solve table, and where they start.
constexpr uint32_t kSolveRecordBytes = 32;
constexpr uint32_t kSolveHeaderBytes = 32;

// Bytes the matched input pointers take at the scratch start (16-aligned).
uint32_t InputSlotBytes(uint32_t inputCount);
// The elapsed time between two counter readings as the entry points store it.
int32_t ElapsedTime(uint64_t start, uint64_t end, uint64_t frequency);
} // namespace solve_entry

// The kernels the entry points dispatch to. Radiosity: index 2 x (bounce
// output) + (variant flag != 0). Cube maps: index 2 x (matched as a list) +
// (variant flag != 0).
using RadiositySolveKernel = bool (*)(const RadiositySolveRequest& request, const void* solveTable,
                                      LightingBuffer* const* inputs, void* workSpace, int32_t* stats);
using CubeMapSolveKernel = bool (*)(const void* table, const CubeMapSolveRequest& request, void* workSpace,
                                    LightingBuffer* const* inputs, int32_t* outputSlot);
struct SolveKernelTable
{
    RadiositySolveKernel radiosity[4];
    CubeMapSolveKernel cubeMap[4];
};
// The table in use (the texture and cube-map gathers by default); hosts and
// tests may replace entries before solving.
SolveKernelTable& SolveKernels();
const SolveKernelTable& DefaultSolveKernels();

// Reports the first failed check naming the caller; true when the request
// may run. Fills matchedInputs.
bool ValidateRadiositySolveRequest(const RadiositySolveRequest* request, LightingBuffer** matchedInputs,
                                   const char* name);
bool ValidateProbeSolveRequest(const ProbeSolveRequest* request, void* scratch, const char* name);

bool SolveRadiosity(const RadiositySolveRequest* request, void* scratch, int32_t* outTime, int32_t* stats);
bool AccumulateRadiosityInputChange(const RadiositySolveRequest* request, void* scratch, int32_t* outTime,
                                    int32_t* outStats);
bool SolveProbes(const ProbeSolveRequest* request, void* scratch, int32_t* outTime, int32_t* outStats);
bool AccumulateProbeInputChange(const ProbeSolveRequest* request, void* scratch, int32_t* outTime,
                                int32_t* outStats);
bool SolveCubeMap(const CubeMapSolveRequest* request, void* scratch, int32_t* outTime);
