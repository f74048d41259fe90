#pragma once

#include "animation/definitions/EvaluationRecords.h"
#include "animation/pose/ValueArray.h"
#include "object/serialize/BlobAllocator.h"

#include <cstdint>

class MemoryWriter;

// Copies of a controller's run-time records as single self-contained blocks,
// for recording frames and for putting a recorded state back.

// The bytes WriteWorkspaceSnapshot writes for the workspace.
uint32_t MeasureWorkspaceSnapshot(const ControllerRunData& workspace);
// Appends the workspace with every record it links (machine records, layer
// weights, parameter values) as one image; the writer's position must be a
// multiple of 16. False when the writer could not hold it.
bool WriteWorkspaceSnapshot(const ControllerRunData& workspace, MemoryWriter& writer);

// The workspace's image in one block of the allocator (alignment 16), its size
// in outSize; null (outSize 0) when the image or the block could not be had.
void* SnapshotToBlock(const ControllerRunData& workspace, BlobAllocator& allocator, uint32_t& outSize);
// The twin for an animator's frame output (its root record).
void* SnapshotOutputToBlock(const RigRootState& output, BlobAllocator& allocator, uint32_t& outSize);
// The same into a block the caller gives up (null for none): written over when
// it has the image's size, else freed through the allocator and a new one made.
void* SnapshotIntoBlock(const ControllerRunData& workspace, BlobAllocator& allocator, void* reuse,
                        uint32_t reuseSize, uint32_t& outSize);
void* SnapshotOutputIntoBlock(const RigRootState& output, BlobAllocator& allocator, void* reuse, uint32_t reuseSize,
                              uint32_t& outSize);

// Serves one request from a buffer it is given, and fails when the request
// does not fit or the buffer is taken: a snapshot written through it lands in
// place. Freeing gives the buffer back.
class FixedBufferAllocator final : public BlobAllocator
{
public:
    FixedBufferAllocator(void* buffer, uint32_t size) : m_Buffer(buffer), m_Size(size) {}
    void* Allocate(uint32_t size, uint32_t alignment) override;
    void Deallocate(void* block) override;

private:
    void* m_Buffer;
    uint32_t m_Size;
    bool m_Taken = false;
};
