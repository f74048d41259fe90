#pragma once

#include "lighting/runtime/data/LightingDataObjects.h"

#include <cstdint>

// The argument checks of the runtime's public operations: each reports one
// error naming the operation and gives false when the argument is refused.
bool CheckPointerArgument(const void* pointer, const char* argument, const char* operation);
// The object, its core block (type 4, "QXIW" at byte 32, the whole 76-byte
// header and the offsets' areas inside the block).
bool CheckSystemInput(const SystemInputData* input, const char* operation);
// The object and its radiosity block (type 1, "QXSG", version 37).
bool CheckRadiosityCore(const RadiosityCore* radiosity, const char* operation);

// The probe set and its probe data block (part bit 0: type 5) or solve table
// (part bit 3: type 24), each "QXSH" version 30.
bool CheckProbeSetPart(const ProbeSetCore* probeSet, uint32_t partBit, const char* operation);

// The object, an id other than InvalidSystemId, its core block (type 6, its
// nine header words) and, when asked, its extension block (type 8, ten words).
bool CheckMaterialData(const MaterialData* material, bool requireExtension, const char* operation);

// Little-endian reads inside a block; the caller checked the bounds.
uint32_t ReadBlockWord(const void* block, uint32_t offset);
uint16_t ReadBlockHalfWord(const void* block, uint32_t offset);

// The counts of a checked input's core block.
uint32_t InputPointCount(const SystemInputData& input);
uint32_t InputClusterCount(const SystemInputData& input);
// Leaf clusters + parent clusters + 1, in 64 bits.
int64_t InputHierarchyEntries(const SystemInputData& input);

// A size computed in 64 bits as the 32-bit result: beyond it (or negative)
// reports once and gives -1.
int32_t FitSize(int64_t size, const char* operation);
