#pragma once

#include "lighting/runtime/base/LightingContainers.h"
#include "lighting/runtime/base/LightingObjectId.h"

#include <cstdint>

// The argument blocks of the world's commands, one per kind; a command hands
// the world the address of its block. 64-bit values sit at multiples of 8,
// the matrix of kind L at a multiple of 16.
struct LightingCommandArgsB
{
    uint32_t value;
};
struct LightingCommandArgsC
{
    uint32_t first;
    uint32_t second;
};
struct LightingCommandArgsD
{
    LightingObjectId id;
};
// Two 32-bit values in one field: the first in the low half.
struct LightingCommandArgsE
{
    LightingObjectId id;
    uint64_t pair;

    uint32_t First() const { return uint32_t(pair); }
    uint32_t Second() const { return uint32_t(pair >> 32); }
};
// The first two values form an id.
struct LightingCommandArgsF
{
    uint64_t values[4];
    uint32_t value;
};
struct LightingCommandArgsG
{
    LightingObjectId id;
    uint64_t first;
    uint64_t second;
    uint32_t value;
};
// Owns its vector: the record's copy constructor copies it, its destructor destroys it.
struct LightingCommandArgsH
{
    LightingVector<uint32_t> values;
};
struct alignas(16) LightingCommandArgsL
{
    alignas(16) LightingObjectId id;
    alignas(16) float matrix[16];
};
