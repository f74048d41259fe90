/*
 * Copies a controller workspace, or a frame output, into one contiguous image whose links lead to
 * targets inside that image. One build routine per record type describes what to copy, and it runs
 * twice: first on a builder without a target to get the size, then on one that writes to a
 * MemoryWriter or a block. The source must not change between the two passes, or the measured size
 * no longer fits. FixedBufferAllocator lets such an image land in a buffer the caller provides.
 */
#include "animation/controller/WorkspaceSnapshot.h"

#include "animation/pose/BlobImageBuilder.h"
#include "files/MemoryWriter.h"

#include <cstdint>
#include <cstring>

namespace
{

// The arrays hold plain values without links of their own, so no nested build step is needed.
void BuildValues(BlobImageBuilder& b, uint32_t at, const ValueArray& v)
{
    b.FollowPlain(at, &v, v.positions.data, v.positions.count);
    b.FollowPlain(at, &v, v.quaternions.data, v.quaternions.count);
    b.FollowPlain(at, &v, v.scales.data, v.scales.count);
    b.FollowPlain(at, &v, v.floats.data, v.floats.count);
    b.FollowPlain(at, &v, v.integers.data, v.integers.count);
    b.FollowPlain(at, &v, v.booleans.data, v.booleans.count);
}

// The frame output links nothing: its image is the record itself.
void BuildOutputRoot(BlobImageBuilder& b, const RigRootState& output)
{
    b.Place(&output, uint32_t(sizeof(RigRootState)), 16);
}

void BuildWorkspace(BlobImageBuilder& b, const ControllerRunData& w)
{
    // Placed first so that the image begins with the workspace record; a reader can then cast the
    // block's start to ControllerRunData, as the frame ring's Seek does.
    const uint32_t at = b.Place(&w, uint32_t(sizeof(ControllerRunData)), 16);
    // Two levels of links: the outer step copies the array of links, the inner one the machine
    // record behind each link, and then that record's weights.
    b.Follow(at, &w, w.stateMachines.data, w.stateMachines.count,
             [&b](uint32_t o, const RelativePointer<StateMachineRunData>& link) {
                 b.Follow(o, &link, link, 1, [&b](uint32_t r, const StateMachineRunData& run) {
                     b.FollowPlain(r, &run, run.motionSetWeights.data, run.motionSetWeights.count);
                 });
             });
    b.FollowPlain(at, &w, w.layerWeights.data, w.layerWeights.count);
    b.Follow(at, &w, w.values, 1, [&b](uint32_t o, const ValueArray& v) { BuildValues(b, o, v); });
}

// The image needs a start on a 16-byte boundary: position 32 is accepted, 40 is refused because 40
// & 15 is 8. A refusal comes before any of the image is written.
template <class T, class Build> bool WriteImage(const T& root, MemoryWriter& writer, Build&& build)
{
    BlobImageBuilder measure;
    build(measure, root);
    // Links are patched in the buffer after their targets were written, so it must not move meanwhile.
    if ((writer.GetPosition() & 15u) != 0 || !writer.Reserve(writer.GetPosition() + measure.Size()))
        return false;
    BlobImageBuilder builder(&writer);
    build(builder, root);
    return !builder.Failed();
}

// Measured first, so the image goes straight into a block of its size; a
// block of that size that the caller gives up is written over instead.
template <class T, class Build>
void* ImageToBlock(const T& root, BlobAllocator& allocator, void* reuse, uint32_t reuseSize, uint32_t& outSize,
                   Build&& build)
{
    // Zeroed first so that a failure reports size 0. reuseSize is a copy, so a caller may pass the
    // same variable for both.
    outSize = 0;
    BlobImageBuilder measure;
    build(measure, root);
    auto* block = static_cast<unsigned char*>(reuse);
    // Only an exact match is reused; a 256-byte block is given up for a 240-byte image. After a
    // null result the old block is gone as well, so the caller must drop its pointer.
    if (!block || reuseSize != measure.Size())
    {
        allocator.Deallocate(reuse);
        block = measure.Size() != 0 ? static_cast<unsigned char*>(allocator.Allocate(measure.Size(), 16)) : nullptr;
        if (!block)
            return nullptr;
    }
    BlobImageBuilder builder(block);
    build(builder, root);
    outSize = measure.Size();
    return block;
}

} // namespace

uint32_t MeasureWorkspaceSnapshot(const ControllerRunData& workspace)
{
    BlobImageBuilder builder;
    BuildWorkspace(builder, workspace);
    return builder.Size();
}

bool WriteWorkspaceSnapshot(const ControllerRunData& workspace, MemoryWriter& writer)
{
    return WriteImage(workspace, writer, BuildWorkspace);
}

void* SnapshotToBlock(const ControllerRunData& workspace, BlobAllocator& allocator, uint32_t& outSize)
{
    return ImageToBlock(workspace, allocator, nullptr, 0, outSize, BuildWorkspace);
}

void* SnapshotOutputToBlock(const RigRootState& output, BlobAllocator& allocator, uint32_t& outSize)
{
    return ImageToBlock(output, allocator, nullptr, 0, outSize, BuildOutputRoot);
}

void* SnapshotIntoBlock(const ControllerRunData& workspace, BlobAllocator& allocator, void* reuse,
                        uint32_t reuseSize, uint32_t& outSize)
{
    return ImageToBlock(workspace, allocator, reuse, reuseSize, outSize, BuildWorkspace);
}

void* SnapshotOutputIntoBlock(const RigRootState& output, BlobAllocator& allocator, void* reuse, uint32_t reuseSize,
                              uint32_t& outSize)
{
    return ImageToBlock(output, allocator, reuse, reuseSize, outSize, BuildOutputRoot);
}

// Serves one block at a time, always the whole buffer. The mask test expects a power of two: for
// 16, an address ending in hex 8 is refused; 0 skips the test.
void* FixedBufferAllocator::Allocate(uint32_t size, uint32_t alignment)
{
    const bool aligned = alignment == 0 || (reinterpret_cast<uintptr_t>(m_Buffer) & (alignment - 1)) == 0;
    if (m_Taken || !m_Buffer || size > m_Size || !aligned)
        return nullptr;
    m_Taken = true;
    return m_Buffer;
}

// Other pointers are ignored. Giving the buffer back makes it available again, which ImageToBlock
// relies on when it frees a block of another size before allocating.
void FixedBufferAllocator::Deallocate(void* block)
{
    if (block && block == m_Buffer)
        m_Taken = false;
}
