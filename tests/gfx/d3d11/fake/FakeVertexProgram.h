#pragma once

// Runs a shader-model-4 vertex program on one vertex, as the fake runtime's
// stream-output draws do: the instructions the built-in programs use (moves,
// float and integer arithmetic, dot products, loads from float4 buffers).

#include <cstdint>
#include <string>
#include <vector>

struct FakeRegisters
{
    uint32_t v[32][4] = {};
    uint32_t o[32][4] = {};
};

// The float4 elements of the buffer bound at each texture slot (null: none).
using FakeBufferSlots = const std::vector<uint8_t>* [8];

// False (with what went wrong) for a token the runner does not know.
bool RunFakeVertexProgram(const uint32_t* tokens, size_t count, FakeRegisters& registers,
                          const FakeBufferSlots& buffers, std::string& error);
