#pragma once

#include <cstdint>

// The names of the 155 channels of a body pose, in the order of a clip's index
// words, and their CRC-32 hashes sorted for look-up: a curve whose attribute
// is one of these names drives that channel. Stored clips name their curves so.
namespace BodyChannelNames
{
constexpr int32_t kCount = 155;
constexpr int32_t kNameBytes = 128;

// Builds the names and the sorted hashes once (later calls do nothing); safe
// from any thread.
void Initialize();
// Name i (0..154), built on first use; null outside the range.
const char* GetName(int32_t index);
// The channel whose name has the hash, -1 when none.
int32_t FindByHash(uint32_t hash);
} // namespace BodyChannelNames

// The name hashes of the built-in animated properties, built once on first use.
namespace BuiltinPropertyHashes
{
constexpr int32_t kCount = 103;
uint32_t HashAt(int32_t index);
const char* NameAt(int32_t index);
} // namespace BuiltinPropertyHashes
