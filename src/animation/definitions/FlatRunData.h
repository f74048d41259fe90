#pragma once

#include "animation/definitions/EvaluationRecords.h"
#include "object/serialize/RelocatableBlobWriter.h"

#include <cstdint>

// The flat form of the run-time records: the in-memory layout of the blob for
// a target's link width, written as one byte block whose links are offsets
// from the link fields. With 4-byte links and the native byte order a copy
// of the block is the record itself, every link resolving inside the copy.
// Records start at their alignment (16 for those holding four-float vectors,
// else 4); every linked part is a block of its own after its parent's.

struct FlatBlobTarget
{
    // 8-byte links (a 64-bit target).
    bool eightByteLinks = false;
    // Every 4-byte value in the other byte order.
    bool swapBytes = false;
};

// The bytes the writer produces for the record.
uint32_t FlatSize(const ControllerRunData& run, const FlatBlobTarget& target);
uint32_t FlatSize(const StateMachineRunData& run, const FlatBlobTarget& target);
uint32_t FlatSize(const ValueArray& values, const FlatBlobTarget& target);
uint32_t FlatSize(const RigRootState& state, const FlatBlobTarget& target);

// Appends the record's flat form to the writer's output (the writer's own
// flags decide link width and byte order; target must match them).
void WriteFlat(BlobWriter& writer, const ControllerRunData& run, const FlatBlobTarget& target);
void WriteFlat(BlobWriter& writer, const StateMachineRunData& run, const FlatBlobTarget& target);
void WriteFlat(BlobWriter& writer, const ValueArray& values, const FlatBlobTarget& target);
void WriteFlat(BlobWriter& writer, const RigRootState& state, const FlatBlobTarget& target);

// The target platform code of a writer for the target, and its flags.
int32_t FlatBlobPlatform(const FlatBlobTarget& target);
uint32_t FlatBlobFlags(const FlatBlobTarget& target);
