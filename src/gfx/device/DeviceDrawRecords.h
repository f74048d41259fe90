#pragma once

#include "core/memory/Allocation.h"

#include <cstdint>

// The fixed-size records that drawing, blend-state and upload operations pass
// by pointer. Devices that record calls for later copy them as bytes, so each
// is plain data whose size is a multiple of 4.

// Where one vertex stream starts in its buffer and how far apart vertices are.
struct DeviceVertexStream
{
    uint32_t offset;
    int32_t stride;
};

// One draw of a buffer set.
struct DeviceDrawRange
{
    int32_t topology;
    int32_t firstIndex;
    int32_t indexCount;
    int32_t baseVertex;
    int32_t firstVertex;
    int32_t vertexCount;
    int32_t instanceCount;
    int32_t reserved;
};

// Room for one draw's device ranges: on the stack for small batches (about
// 2000 bytes), from temporary memory beyond that; null when that fails.
class DeviceDrawRangeScratch
{
public:
    explicit DeviceDrawRangeScratch(int32_t count)
    {
        if (count > kLocalRanges)
            m_Ranges = static_cast<DeviceDrawRange*>(AllocateTagged(
                uint32_t(count) * uint32_t(sizeof(DeviceDrawRange)), MemoryCategory::Temporary, 16, __FILE__, __LINE__));
    }
    ~DeviceDrawRangeScratch()
    {
        if (m_Ranges && m_Ranges != m_Local)
            FreeTagged(m_Ranges, MemoryCategory::Temporary);
    }
    DeviceDrawRangeScratch(const DeviceDrawRangeScratch&) = delete;
    DeviceDrawRangeScratch& operator=(const DeviceDrawRangeScratch&) = delete;

    DeviceDrawRange* data() { return m_Ranges; }

private:
    static constexpr int32_t kLocalRanges = 2000 / int32_t(sizeof(DeviceDrawRange));
    DeviceDrawRange m_Local[kLocalRanges];
    DeviceDrawRange* m_Ranges = m_Local;
};

// Blend factors and operations of the eight render targets.
struct BlendStateDescription
{
    struct Target
    {
        uint8_t sourceColor;
        uint8_t destinationColor;
        uint8_t sourceAlpha;
        uint8_t destinationAlpha;
        uint8_t colorOperation;
        uint8_t alphaOperation;
        uint8_t writeMask;
        uint8_t enabled;
    };
    Target targets[8];
    uint8_t alphaToMask;
    uint8_t separateTargets;
    uint8_t reserved[2];
};

// Depth test and write.
struct DepthStateDescription
{
    uint8_t depthWrite;
    uint8_t depthFunction;
    uint8_t reserved[2];
};

// Stencil test and operations for front and back faces.
struct StencilStateDescription
{
    struct Face
    {
        uint8_t function;
        uint8_t passOperation;
        uint8_t failOperation;
        uint8_t depthFailOperation;
    };
    uint8_t enabled;
    uint8_t readMask;
    uint8_t writeMask;
    uint8_t reserved;
    Face front;
    Face back;
};

// Culling and depth bias.
struct RasterStateDescription
{
    int32_t cullMode;
    int32_t depthBias;
    float slopeScaledDepthBias;
};

// The head of a texture upload; the pixels travel beside it.
constexpr uint32_t kTextureUploadPixelsByReference = 1;
struct TextureUploadParameters
{
    int32_t format;
    int32_t width;
    int32_t height;
    int32_t depth;
    int32_t mipCount;
    uint32_t uploadFlags;
    uint32_t dataSize;
    int32_t colorSpace;
    int32_t usage;
    int32_t reserved;
};

// A rectangle of one element and mip level copied between device textures;
// every field is one 32-bit word of the recorded command.
struct TextureRegionCopy
{
    int32_t sourceId, sourceElement, sourceMip, sourceMipCount;
    int32_t sourceX, sourceY, width, height;
    int32_t destinationId, destinationElement, destinationMip, destinationMipCount;
    int32_t destinationX, destinationY;
};

// One element at one mip level copied between device textures.
struct TextureElementCopy
{
    int32_t sourceId, sourceElement, sourceMip, sourceMipCount;
    int32_t destinationId, destinationElement, destinationMip, destinationMipCount;
};

// A rectangle of a texture's top level replaced by new pixels: dataSize bytes
// travel beside the record (none for a region that is only cleared).
struct TextureRegionUpdate
{
    int32_t textureId;
    int32_t x, y, width, height;
    uint32_t dataSize;
};

// A parameter sheet in the serialised form a device receives: the head, and
// byteSize bytes of values right behind it.
struct DeviceParameterSheet
{
    uint32_t byteSize;
    uint32_t reserved;
    const uint8_t* GetValues() const { return reinterpret_cast<const uint8_t*>(this + 1); }
};

static_assert(sizeof(TextureRegionCopy) == 56 && sizeof(TextureElementCopy) == 32 &&
                  sizeof(TextureRegionUpdate) == 24 && sizeof(DeviceParameterSheet) == 8,
              "copy record sizes");

static_assert(sizeof(DeviceVertexStream) == 8 && sizeof(DeviceDrawRange) == 32 && sizeof(TextureUploadParameters) == 40 &&
                  sizeof(DepthStateDescription) == 4 && sizeof(StencilStateDescription) == 12 &&
                  sizeof(RasterStateDescription) == 12,
              "record sizes");
