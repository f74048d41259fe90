#pragma once

#include "lighting/kernels/SystemInputBuffers.h"

#include <cstdint>

// Constant emission colours chosen by up to three identifiers: an object
// instance, a sub-object of it and a leaf part of the sub-object (any may be
// the empty, all-zero id). A selection becomes a list of entry keys and a
// match mask over the keys of the emission entries.
//
// The instance table (little-endian words, offsets from its start):
//   0 instance count, 4 instance records, 8 group count, 12 group records,
//   16 sub-object count, 20 sub-object records, 24 leaf count, 28 leaf
//   records, 32 the largest number of keys a selection yields.
// Records: instance (24 bytes: id, i32 group, u16 number), group (8 bytes:
// i32 sub-object count, i32 first sub-object), sub-object (32 bytes: id, i32
// group, i32 leaf count, i32 first leaf, u16 number), leaf (24 bytes: id, i32
// key value). Instances, each group's sub-objects and each sub-object's
// leaves are sorted in identifier order (the first 8 bytes as an unsigned
// little-endian number, then the last 8).

namespace lighting_kernels
{
// The largest constant colour channel kept, and the change below which a new
// colour counts as the one held.
constexpr float kConstantColourMaxMC = kHalfFloatMax;
constexpr float kConstantColourEpsilon = 1.0e-5f;
} // namespace lighting_kernels

constexpr uint32_t kInstanceTableHeaderBytes = 36;

struct InputId128
{
    uint64_t low = 0;
    uint64_t high = 0;
    bool IsEmpty() const { return low == 0 && high == 0; }
};

struct InputEntryKey
{
    uint32_t leafKey;
    // Instance number in the high 16 bits, sub-object number in the low.
    uint32_t owner;
};

struct InputKeyMask
{
    uint32_t m0 = 0;
    uint32_t m1 = 0;
};

// The load-time check of an instance table of byteSize bytes: every record
// array inside the block, every group, sub-object and leaf index inside its
// array, fewer than 65536 sub-objects a group, and the key count of word 8
// at least the largest selection the records allow.
bool CheckSystemInstanceTable(const void* table, uint32_t byteSize);
// The key count a selection needs room for (word 8).
uint32_t GetInstanceTableKeyCapacity(const void* table);

// Record look-ups; null for the empty id and for an id that is not there.
const uint8_t* FindInstanceRecord(const void* table, const InputId128& id);
// group < 0: every group in order, the first hit.
const uint8_t* FindSubObjectRecord(const void* table, int32_t group, const InputId128& id);
const uint8_t* FindLeafRecord(const void* table, const uint8_t* subObject, const InputId128& id);

// The keys (at most the table's key capacity) and mask a selection gives;
// false when an identifier names nothing. The count is written only on
// success.
bool SelectInputEntryKeys(const void* table, const InputId128& instance, const InputId128& subObject,
                          const InputId128& leaf, InputEntryKey* keys, uint32_t* keyCount,
                          InputKeyMask* mask);

// Over the emission entries of a colour table whose keys are in the sampling
// data: mark the matching ones constant (bit 1 of the emission flags for each
// that was not), or give them a colour clamped to [0, M_C] (bit 1 for an
// entry that is not constant, bit 0 for one that is, when the colour moved
// by at least the threshold). True when some entry matched.
bool MarkMatchingEmissionEntries(const void* samplingData, const void* instanceTable,
                                 const InputId128& instance, const InputId128& subObject,
                                 const InputId128& leaf, InputEntryKey* keys, void* colourTable);
bool SetMatchingEmissionColour(const void* samplingData, const void* instanceTable,
                               const InputId128& instance, const InputId128& subObject,
                               const InputId128& leaf, InputEntryKey* keys, const float colour[4],
                               void* colourTable);

// The entries: false for a null key array or colour table (no report) and
// for missing sampling data or instance table (reported, kind 16); otherwise
// the operation above, and true whatever it found.
bool MarkConstantEmission(void* colourTable, const void* samplingData, const void* instanceTable,
                          const InputId128& instance, const InputId128& subObject, const InputId128& leaf,
                          InputEntryKey* keys);
bool SetConstantEmissionColour(void* colourTable, const void* samplingData, const void* instanceTable,
                               const InputId128& instance, const InputId128& subObject,
                               const InputId128& leaf, const float colour[4], InputEntryKey* keys);

// A system input's instance table (its third or fourth block of type 26):
// null when the input is null, has no such block or it is shorter than its
// header.
const void* GetInputInstanceTable(const SystemInputData* input);

// Over a system input's sampling data and instance table: false for a null
// table, input or key array (no report); an input its validator refuses, one
// without sampling data or instance table, and a colour table laid out for
// another entry count are reported and give false.
bool MarkConstantEmission(void* colourTable, const SystemInputData* input, const InputId128& instance,
                          const InputId128& subObject, const InputId128& leaf, InputEntryKey* keys);
bool SetConstantEmissionColour(void* colourTable, const SystemInputData* input, const InputId128& instance,
                               const InputId128& subObject, const InputId128& leaf, const float colour[4],
                               InputEntryKey* keys);
