#pragma once

#include <cstdint>

// Byte order and structure of one data block given as its bytes. A mode of 0
// does nothing, 2 converts from the foreign order to the machine's, any other
// value from the machine's order to the foreign one.

// Null when every count, offset and index of the block that a reader of it
// follows lies inside its byteSize; otherwise a short text naming what does
// not. Blocks of a type without a known layout pass, and so do empty ones
// (absent blocks). The block is read in the
// machine's order and never changed.
const char* CheckDataBlockBytes(uint16_t blockType, const void* data, int32_t byteSize);

// Converts the block by its type (types without a conversion are left alone).
// A block whose counts or offsets would lead the conversion outside it is left
// as it was, with one error report naming the operation; false then.
bool ConvertDataBlockBytes(int32_t mode, uint16_t blockType, void* data, int32_t byteSize, const char* operation);

// The two steps of the cube map index block's conversion: its header words,
// and the body that reads its counts from the header as it stands (so after
// the header for mode 2, before it otherwise). Each bounds what it converts.
bool ConvertIndexBlockHeaderBytes(int32_t mode, void* data, int32_t byteSize, const char* operation);
bool ConvertIndexBlockBodyBytes(int32_t mode, void* data, int32_t byteSize, const char* operation);
