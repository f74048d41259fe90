#pragma once

#include "bindings/ScriptBindingSupport.h"

#include <cstdint>

// The visibility-culling runtime's entry points for scripts. Unlike the other
// families they take and answer raw pointers, not wrappers, and check no
// receiver: a data block, a query (a visibility result), a query context (a
// 0xD000-byte block whose 16-byte aligned part is the shadow-caster culler),
// gate states and the records the runtime reads are the caller's to keep.
extern const ScriptBindingTable kVisibilityCullingBindings;
void RegisterVisibilityCullingBindings();

// An index list as the box filter reads and writes it.
struct VisibilityIndexSpan
{
    int32_t* indices;
    int32_t count;
};

void CullingFreeData(void* data);
// Null, without a word, for a null pointer or size 0; null with a warning
// when the runtime refuses the bytes.
void* CullingLoadData(const void* bytes, int32_t size);
// The allocation the block lies in (the word before the block holds the distance back).
void* CullingDataBase(void* data);
// 0 for null and for a released block.
int32_t CullingObjectCount(const void* data);
void* CullingCreateQueryContext();
// The table's two self-relative offset words: -1 when the first is not 0,
// else entry index of the array the second locates.
int32_t CullingEntryOfTable(const void* table, int32_t index);
int32_t CullingThirdWord(const void* record);
void* CullingBuildQuery(const void* data, int32_t* indexBuffer, int32_t memoryCategory);
// Logs an error and changes nothing for an index not below count.
void CullingSetVisibilityBit(uint32_t* bits, int32_t count, int32_t index, uint8_t value);
void CullingTestSpheres(void* query, const float* spheres, int32_t first, int32_t end, uint8_t* flags, uint8_t bit,
                        uint8_t clear);
int32_t CullingFilterBoxes(void* query, const float* boxes, VisibilityIndexSpan* list);
void CullingFree(void* block);

uint32_t CullingDataSize(const void* data);
int32_t CullingDataStatus(const void* data);
int32_t CullingObjectUserId(const void* data, int32_t index);
int32_t CullingGateCount(const void* data);
int32_t CullingGateUserId(const void* data, int32_t gate);
void* CullingCreateGateStates(const void* data);
void CullingFreeGateStates(void* states);
void CullingSetGateState(const void* data, void* states, int32_t gate, uint8_t open);
void* CullingQueryContextObject(void* block);
void* CullingOcclusionBuffer(void* query);
void CullingFreeQuery(void* query, uint8_t freeBuffer, int32_t memoryCategory);
uint8_t CullingRunQuery(void* query, const void* inputs, uint32_t flags, int32_t partIndex, int32_t partCount);
void CullingMergeQueries(void* holder, const void* data, void* const* queries, int32_t count);
int32_t CullingCullSpheres(const void* request, void* range);
int32_t CullingBuildShadowCuller(void* context, const void* cameraQuery, const void* inputs,
                                 const float* lightDirection, const float* boxes, int32_t boxCount);
int32_t CullingCullShadowCasters(const void* job, const void* range, int32_t jobIndex);
int32_t CullingTestBox(const void* occlusion, const float* minimum, const float* maximum, uint32_t flags);

// The texts the family logs.
constexpr const char* kCullingBitOutOfRangeText = "The visibility bit index is outside the bit array";
