#pragma once

#include <cstdint>

// A runtime data array of a system's surface data: a 32-byte header whose
// bytes 16 to 19 hold the element count, then the elements (colour: four
// bytes, half: four half-precision values, byte: one byte).
constexpr int32_t kLightingOutputArrayHeaderSize = 32;
constexpr int32_t kLightingOutputArrayCountOffset = 16;

// The array's byte size for a system (header included), or -1 when the
// system is null or lacks that kind; the system's data decides.
int32_t GetColourOutputSize(const void* system);
int32_t GetHalfOutputSize(const void* system);
int32_t GetByteOutputSize(const void* system);

// Lay the array out for the system in memory of the matching size; null when
// the system or the memory is missing or the system lacks that kind.
void* InitColourOutputArray(const void* system, void* memory);
void* InitHalfOutputArray(const void* system, void* memory);
void* InitByteOutputArray(const void* system, void* memory);

int32_t OutputArrayCount(const void* array);
inline uint8_t* OutputArrayElements(void* array)
{
    return static_cast<uint8_t*>(array) + kLightingOutputArrayHeaderSize;
}
inline const uint8_t* OutputArrayElements(const void* array)
{
    return static_cast<const uint8_t*>(array) + kLightingOutputArrayHeaderSize;
}
