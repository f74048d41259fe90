/*
 * Maps output encodings to surface formats and builds surfaces whose texels sit in runtime memory.
 * The factory methods check a format against the accepted bits, then go through
 * MemoryLightingSurface::Create, which validates the sizes, lays out the levels and allocates the
 * object and its texels separately. Release undoes both allocations. An encoding without a surface
 * format maps to the none code, whose texel size of 0 makes Create refuse it.
 */
#include "lighting/runtime/objects/LightingHostSurface.h"

#include "lighting/runtime/base/LightingReport.h"
#include "lighting/runtime/base/LightingRuntimeAllocator.h"

#include <cstring>
#include <new>

namespace
{
constexpr const char* kMemorySurfaceLabel = "MemoryLightingSurface";
// Texels of one surface stop here: the runtime's allocations are 32-bit.
constexpr uint64_t kMemorySurfaceByteLimit = 0x7FFFFFFFu;
} // namespace

int32_t LightingSurfaceFormatForEncoding(int32_t encoding)
{
    switch (encoding)
    {
    case 0:
        return kLightingSurfaceFormatWide;
    case 2:
    case 6:
        return kLightingSurfaceFormatPacked;
    case 4:
        return kLightingSurfaceFormatPackedB;
    case 5:
        return kLightingSurfaceFormatPackedC;
    default:
        return kLightingSurfaceFormatNone;
    }
}

int32_t LightingSurfaceFormatTexelSize(int32_t format)
{
    switch (format)
    {
    case kLightingSurfaceFormatWide:
        return 8;
    case kLightingSurfaceFormatCoefficients:
    case kLightingSurfaceFormatPacked:
    case kLightingSurfaceFormatSingleCoefficient:
    case kLightingSurfaceFormatPackedB:
    case kLightingSurfaceFormatPackedC:
        return 4;
    default:
        return 0;
    }
}

MemoryLightingSurface* MemoryLightingSurface::Create(int32_t width, int32_t height, int32_t depth, int32_t levels,
                                                     int32_t format)
{
    const int32_t texelSize = LightingSurfaceFormatTexelSize(format);
    // A texel size of 0 turns away formats without texels, and the level limit keeps the loop
    // below inside the offsets array.
    if (texelSize == 0 || width < 1 || height < 1 || depth < 1 || levels < 1 || levels > kMaxLevels)
    {
        LightingReport(ReportSeverity::Error, "MemoryLightingSurface: refused %d x %d x %d, %d levels, format %d",
                       width, height, depth, levels, format);
        return nullptr;
    }
    uint32_t offsets[kMaxLevels] = {};
    uint64_t total = 0;
    // Levels lie one after another, and depth is not halved. For 8 x 4 x 1 with 4-byte texels and
    // 3 levels, the sizes are 128, 32 and 8 bytes, so the offsets are 0, 128 and 160 and the total
    // is 168.
    for (int32_t level = 0, w = width, h = height; level < levels; ++level)
    {
        offsets[level] = uint32_t(total);
        total += uint64_t(w) * uint64_t(h) * uint64_t(depth) * uint64_t(texelSize);
        // Tested after each level, so the next offset and the final allocation size still fit in
        // 32 bits when they are narrowed.
        if (total > kMemorySurfaceByteLimit)
        {
            LightingReport(ReportSeverity::Error, "MemoryLightingSurface: %d x %d x %d is too large", width, height,
                           depth);
            return nullptr;
        }
        w = w > 1 ? w / 2 : 1;
        h = h > 1 ? h / 2 : 1;
    }
    void* block = LightingRuntimeAllocate(uint32_t(sizeof(MemoryLightingSurface)), uint32_t(alignof(MemoryLightingSurface)),
                                          __FILE__, __LINE__, kMemorySurfaceLabel);
    if (!block)
        return nullptr;
    uint8_t* texels = static_cast<uint8_t*>(LightingRuntimeAllocate(uint32_t(total), 16, __FILE__, __LINE__, kMemorySurfaceLabel));
    if (!texels)
    {
        // No object has been constructed in the block yet, so it is freed without a destructor
        // call.
        LightingRuntimeFree(block, __FILE__, __LINE__, kMemorySurfaceLabel);
        return nullptr;
    }
    std::memset(texels, 0, size_t(total));
    MemoryLightingSurface* surface = new (block) MemoryLightingSurface();
    surface->m_Width = width;
    surface->m_Height = height;
    surface->m_Depth = depth;
    surface->m_Levels = levels;
    surface->m_Format = format;
    // Both pitches describe level 0; a width of 8 with 4-byte texels gives a row pitch of 32.
    surface->m_RowPitch = width * texelSize;
    surface->m_SlicePitch = width * height * texelSize;
    surface->m_Texels = texels;
    std::memcpy(surface->m_LevelOffsets, offsets, sizeof(offsets));
    return surface;
}

MemoryLightingSurface::~MemoryLightingSurface()
{
    LightingRuntimeFree(m_Texels, __FILE__, __LINE__, kMemorySurfaceLabel);
}

// Create used placement new, so the destructor is called by hand to free the texels while m_Texels
// can still be read, and only then does the object's own block go.
void MemoryLightingSurface::Release()
{
    this->~MemoryLightingSurface();
    LightingRuntimeFree(this, __FILE__, __LINE__, kMemorySurfaceLabel);
}

void* MemoryLightingSurface::LevelTexels(int32_t level)
{
    if (level < 0 || level >= m_Levels)
        return nullptr;
    return m_Texels + m_LevelOffsets[level];
}

bool MemoryLightingSurfaceFactory::Accepts(int32_t format) const
{
    // The range test comes first because shifting by a negative count or by 32 and more is
    // undefined. Format 3 tests bit value 8.
    return format >= 0 && format < 32 && (m_Accepted & (1u << format)) != 0;
}

LightingHostSurface* MemoryLightingSurfaceFactory::CreateSurface(int32_t width, int32_t height, int32_t format)
{
    if (!Accepts(format))
        return nullptr;
    LightingHostSurface* surface = MemoryLightingSurface::Create(width, height, 1, 1, format);
    // Adds 1 only when a surface was made, so refused formats and failed allocations are not
    // counted.
    created += surface != nullptr;
    return surface;
}

LightingHostSurface* MemoryLightingSurfaceFactory::CreateBufferSurface(int32_t size, int32_t format)
{
    if (!Accepts(format))
        return nullptr;
    // A buffer is a surface one row high, so its row pitch covers all of its texels.
    LightingHostSurface* surface = MemoryLightingSurface::Create(size, 1, 1, 1, format);
    created += surface != nullptr;
    return surface;
}

LightingHostSurface* MemoryLightingSurfaceFactory::CreateVolumeSurface(int32_t x, int32_t y, int32_t z, int32_t format)
{
    if (!Accepts(format))
        return nullptr;
    LightingHostSurface* surface = MemoryLightingSurface::Create(x, y, z, 1, format);
    created += surface != nullptr;
    return surface;
}
