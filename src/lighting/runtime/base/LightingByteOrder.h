#pragma once

#include <cstdint>

// Each reverses the bytes of every element in place and returns the count.
int32_t SwapBytes16(uint16_t* values, int32_t count);
int32_t SwapBytes32(uint32_t* values, int32_t count);
int32_t SwapBytes64(uint64_t* values, int32_t count);

// Half precision with rounding half away from zero. Infinities and finite
// magnitudes from 65520 up give infinity, NaN a quiet NaN, both with the sign.
// In a namespace of their own: the image kernels have a FloatToHalf of their
// own, table-driven and raising overflow, which the player links too.
namespace LightingRuntime
{
uint16_t FloatBitsToHalf(uint32_t bits);
uint16_t FloatToHalf(float value);
} // namespace LightingRuntime

// The lookup3 word hash (its hashword): the runtime's fingerprint of records.
uint32_t HashWords(const uint32_t* words, uint32_t count, uint32_t initialValue);
