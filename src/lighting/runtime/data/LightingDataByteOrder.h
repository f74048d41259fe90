#pragma once

#include "lighting/runtime/data/LightingDataObjects.h"

#include <cstdint>

// Byte-order conversion of the stored lighting objects and their blocks.
// Data files hold the machine's order (the readers pass 0); the other modes
// serve data made for a machine of the other order.
using SwapMode = int32_t;
// Does nothing.
constexpr SwapMode kSwapNone = 0;
// From the machine's order to the foreign one (any value but 0 and 2).
constexpr SwapMode kSwapToForeign = 1;
// From the foreign order to the machine's.
constexpr SwapMode kSwapFromForeign = 2;

// Every conversion below that walks a block bounds its counts and offsets
// first: a block that would lead it outside itself is left as it was, with one
// error report, and the conversion returns false.

// Reverses each 64-bit half in place.
void ConvertSystemId(SwapMode mode, SystemId& id);

// By the block's type; types without a conversion are left alone.
bool ConvertDataBlock(SwapMode mode, DataBlockRef& block);

// Mode 2 converts a block's header before the body that reads its counts, the
// other modes the body first.
bool ConvertInputCoreBlock(DataBlockRef& block, SwapMode mode);
bool ConvertMaterialCoreBlock(DataBlockRef& block, SwapMode mode);
bool ConvertMaterialExtensionBlock(DataBlockRef& block, SwapMode mode);
bool ConvertProbeSolveTable(DataBlockRef& block, SwapMode mode);
// The cube map index block's header words, and its body read with the header
// as it stands (call the header first for mode 2, last otherwise).
bool ConvertIndexBlockHeader(DataBlockRef& block, SwapMode mode);
bool ConvertIndexBlockBody(DataBlockRef& block, SwapMode mode);
// Both steps in the mode's order.
bool ConvertIndexBlock(DataBlockRef& block, SwapMode mode);

// The whole-object conversions convert the blocks. Counts they take from the
// object's header (the texel map's width and height) are read as they stand:
// convert the header first for mode 2, after the object otherwise. They stop
// at the first block they refuse.
bool ConvertSystemInputData(SwapMode mode, SystemInputData& object);
bool ConvertRadiosityCore(SwapMode mode, RadiosityCore& object);
// The id too, then the core when it is loaded and the extension when it has bytes.
bool ConvertMaterialData(SwapMode mode, MaterialData& object);
bool ConvertProbeSetCore(SwapMode mode, ProbeSetCore& object);

void ConvertSystemInputHeader(SwapMode mode, SystemInputData& object);
void ConvertRadiosityCoreHeader(SwapMode mode, RadiosityCore& object);
void ConvertProbeSetHeader(SwapMode mode, ProbeSetCore& object);
