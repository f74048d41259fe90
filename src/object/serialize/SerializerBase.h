#pragma once

#include "core/memory/Allocation.h"
#include "object/serialize/BlobAllocator.h"

#include <cstdint>

// Transfer flags: fixed for one pass and handed unchanged to every class body.
// Object references are stored as a (file id, path id) pair through the object store.
constexpr uint32_t kTransferObjectRefs = 0x1;
// The layout pass gives no index to nodes whose meta flags carry kMetaNoIndex.
constexpr uint32_t kTransferSkipIndexOfMarked = 0x20;
// The data is in the other byte order.
constexpr uint32_t kTransferSwapBytes = 0x200;
// A layout built to be compared with a stored tree; no effect inside the passes.
constexpr uint32_t kTransferForComparison = 0x2000;
// Bodies leave out the reference to the owning entity.
constexpr uint32_t kTransferKeepOwner = 0x4000;
// Object references read with kTransferObjectRefs resolve thread-safely.
constexpr uint32_t kTransferThreadedResolve = 0x800000;
// File-level flags carried into every pass of a file.
constexpr uint32_t kTransferFileFlag = 0x1000000;
constexpr uint32_t kTransferFileFlagLow = 0x100;
// Bodies may leave optional fields out of the walk.
constexpr uint32_t kTransferSkipOptional = 0x2000000;

// Meta flags of a field, inherited by the fields inside it (except kMetaContainsAlign).
// A reference the dependency walk follows; an owner reference carries 0x41.
constexpr uint32_t kMetaDependency = 0x40;
constexpr uint32_t kMetaNoIndex = 0x1000;
// The field is followed by padding to a multiple of 4.
constexpr uint32_t kMetaAlignAfter = 0x4000;
// Some field inside carries kMetaAlignAfter.
constexpr uint32_t kMetaContainsAlign = 0x8000;
// A fixed tuple of floats (vectors, colour, quaternion).
constexpr uint32_t kMetaFloatTuple = 0x200000;

// Names shared by every layout tree; all are texts of the common-string block.
inline constexpr const char* kTransferRootFieldName = "Base";
inline constexpr const char* kArraySizeFieldName = "size";
inline constexpr const char* kArrayElementFieldName = "data";
inline constexpr const char* kArrayTypeName = "Array";
inline constexpr const char* kInt32TypeName = "int";

// The head of every serialization pass.
class SerializerBase
{
public:
    SerializerBase(uint32_t transferFlags, void* context, MemoryCategory memoryCategory)
        : m_TransferFlags(transferFlags), m_Context(context), m_MemoryCategory(memoryCategory)
    {
    }

    uint32_t GetTransferFlags() const { return m_TransferFlags; }
    bool HasTransferFlag(uint32_t flag) const { return (m_TransferFlags & flag) != 0; }
    void* GetContext() const { return m_Context; }
    // Given to a container a reading pass allocates while filling an empty field.
    MemoryCategory GetMemoryCategory() const { return m_MemoryCategory; }
    void SetMemoryCategory(MemoryCategory category) { m_MemoryCategory = category; }
    // The allocator of the relocatable blob being transferred: reading passes take
    // the blocks of its relative arrays and pointer targets from it. Null outside blobs.
    BlobAllocator* GetBlobAllocator() const { return m_BlobAllocator; }
    void SetBlobAllocator(BlobAllocator* allocator) { m_BlobAllocator = allocator; }
    // A reading pass could not place stored data (its blob allocator gave no
    // memory): the readers' HasError answers true from then on.
    void SetReadFailed() { m_ReadFailed = true; }
    bool HasReadFailed() const { return m_ReadFailed; }

protected:
    uint32_t m_TransferFlags;
    void* m_Context;
    MemoryCategory m_MemoryCategory;
    BlobAllocator* m_BlobAllocator = nullptr;
    bool m_ReadFailed = false;
};
