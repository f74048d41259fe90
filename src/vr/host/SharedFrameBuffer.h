#pragma once

#include "core/containers/String.h"
#include "core/memory/Allocation.h"
#include "platform/sharedmemory/SharedMemory.h"
#include "vr/host/HostFrameBlock.h"

#include <cstdint>

constexpr MemoryCategory kSharedFrameBufferCategory = MemoryCategory(5);
// The shared-memory namespace and the base name; the exchange number follows.
// A host builds the same name.
constexpr const char* kHostFrameNamePrefix = "/";
constexpr const char* kHostFrameBaseName = "gannet-host-frame-exchange-";

// One open exchange: the named block mapped into this process.
class SharedFrameBuffer
{
public:
    // name: the object's name without the namespace prefix.
    SharedFrameBuffer(const char* name, uint32_t pixelCapacity, bool ownsLock);
    ~SharedFrameBuffer();
    SharedFrameBuffer(const SharedFrameBuffer&) = delete;
    SharedFrameBuffer& operator=(const SharedFrameBuffer&) = delete;

    // Creates or opens the block and maps it; one log line on failure.
    bool Open();
    // Unmaps and closes when mapped; always clears the view and the name.
    void Close();

    bool Lock() { return LockSharedMemory(m_Block); }
    void Unlock() { UnlockSharedMemory(m_Block); }

    bool IsOpen() const { return m_View != nullptr; }
    HostFrameHeader* GetHeader() const { return static_cast<HostFrameHeader*>(m_View); }
    uint8_t* GetPixels() const { return m_Pixels; }
    uint32_t GetPixelCapacity() const { return m_MappingSize - kHostFrameHeaderSize; }
    uint32_t GetMappingSize() const { return m_MappingSize; }
    const String& GetName() const { return m_Name; }

private:
    // The descriptor of the object: -1 while opening or closed.
    int32_t m_Handle = 0;
    uint32_t m_MappingSize;
    String m_Name;
    // The Windows host's own mutex was made by the side that owned it; here
    // the lock is the object itself, so an owner has nothing to make.
    bool m_OwnsLock;
    void* m_View = nullptr;
    uint8_t* m_Pixels = nullptr;
    SharedMemoryBlock m_Block;
};
