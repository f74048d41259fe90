#pragma once

#include "lighting/kernels/LightingBuffers.h"
#include "lighting/runtime/data/LightingDataObjects.h"

#include <cstdint>

// The input lists that end radiosity (type 1), cube map (10), probe data (5)
// and solve table (24) blocks: M ids of 16 bytes behind the N entries.

// M; -1 for a null reference or block, a type without a list, or a block too
// short for its header.
int32_t GetInputCount(const DataBlockRef* block);
// Id i, or InvalidSystemId when i is outside 0 .. M - 1 (reported) or the
// type has no list. Returns out.
SystemId* GetInputId(SystemId* out, const DataBlockRef* block, int32_t i);
// As GetInputId; an id that would lie beyond the block reports too.
void ReadBlockInputId(int32_t i, const DataBlockRef& block, SystemId* out);

// Each candidate's id (InvalidSystemId for null) as four words of lookup3,
// chained from seed.
uint32_t HashInputIds(LightingBuffer* const* candidates, int32_t count, uint32_t seed);

// Skips the matching (true, output untouched) when the candidates' pointer
// and id hash equals the stored change state; otherwise stores it and gives
// every input the first non-null candidate of its id, or null.
bool AssignInputBuffers(uint32_t* changeState, int32_t candidateCount, const DataBlockRef& block,
                        LightingBuffer* const* candidates, LightingBuffer** matchOutput);
// The checked form: the block has a list, candidates are present when the
// count is not 0, and the output is present.
bool AssignProbeSetInputs(const DataBlockRef* block, LightingBuffer* const* candidates,
                          int32_t candidateCount, LightingBuffer** matchOutput, uint32_t* changeState);

// Every non-null candidate and the extra buffer (when present) are settled.
bool AreInputsSettled(LightingBuffer* const* candidates, int32_t count, const LightingBuffer* extraBuffer);
bool IsBufferSettledForwarder(const LightingBuffer* buffer);

// The input lists of the objects, after their checks (-1 or InvalidSystemId
// when refused; the id forms add no report of their own).
int32_t GetRadiosityInputCount(const RadiosityCore* radiosity);
SystemId* GetRadiosityInputId(SystemId* out, const RadiosityCore* radiosity, int32_t i);
// The probe data's list when it passes, else the solve table's.
int32_t GetProbeSetInputCount(const ProbeSetCore* probeSet);
SystemId* GetProbeSetInputId(SystemId* out, const ProbeSetCore* probeSet, int32_t i);

// AssignInputBuffers over the radiosity block, the object checked for every
// id it reads; the Validated form checks the object and the arrays first.
bool AssignRadiosityInputs(uint32_t* changeState, const RadiosityCore* radiosity,
                           LightingBuffer* const* candidates, int32_t candidateCount,
                           LightingBuffer** matchOutput);
bool AssignRadiosityInputsValidated(uint32_t* changeState, const RadiosityCore* radiosity,
                                    LightingBuffer* const* candidates, int32_t candidateCount,
                                    LightingBuffer** matchOutput);
