#pragma once

#include <cstdint>

// The host's surfaces as the runtime sees them. The integration implements
// them over engine textures; MemoryLightingSurface below keeps its texels in
// runtime memory and is the least surface a host can start from.
class LightingSurfaceAccessor
{
public:
    virtual ~LightingSurfaceAccessor() = default;
    virtual void* LevelTexels(int32_t level) = 0;
    virtual int32_t RowPitch() = 0;
    virtual int32_t SlicePitch() = 0;
    virtual int32_t LevelCount() = 0;
    virtual void FinishWriting() = 0;
    virtual void BeginWriting() = 0;
    virtual bool CanHoldFormat(int32_t format) = 0;
};

class LightingHostSurface
{
public:
    // Ends the surface; the runtime holds no pointer to it afterwards.
    virtual void Release() = 0;
    virtual LightingSurfaceAccessor* Accessor() = 0;

protected:
    virtual ~LightingHostSurface() = default;
};

class LightingSurfaceFactory
{
public:
    virtual ~LightingSurfaceFactory() = default;
    virtual LightingHostSurface* CreateSurface(int32_t width, int32_t height, int32_t format) = 0;
    virtual LightingHostSurface* CreateBufferSurface(int32_t size, int32_t format) = 0;
    virtual LightingHostSurface* CreateVolumeSurface(int32_t x, int32_t y, int32_t z, int32_t format) = 0;
};

// The runtime's surface format codes.
constexpr int32_t kLightingSurfaceFormatWide = 0;
constexpr int32_t kLightingSurfaceFormatCoefficients = 1;
constexpr int32_t kLightingSurfaceFormatPacked = 3;
constexpr int32_t kLightingSurfaceFormatSingleCoefficient = 8;
constexpr int32_t kLightingSurfaceFormatPackedB = 10;
constexpr int32_t kLightingSurfaceFormatPackedC = 11;
constexpr int32_t kLightingSurfaceFormatNone = 12;

// The surface format that holds an output encoding: 0 -> 0, 2 and 6 -> 3,
// 4 -> 10, 5 -> 11, any other -> 12.
int32_t LightingSurfaceFormatForEncoding(int32_t encoding);
// Bytes of one texel of a surface format, 0 for a format without texels.
int32_t LightingSurfaceFormatTexelSize(int32_t format);

// A surface over runtime memory: levels halve the width and height down to
// 1; its counters tell how often writing began and finished. Made through
// Create (null when the memory cannot be had); Release frees it.
class MemoryLightingSurface : public LightingHostSurface, public LightingSurfaceAccessor
{
public:
    static MemoryLightingSurface* Create(int32_t width, int32_t height, int32_t depth, int32_t levels,
                                         int32_t format);

    void Release() override;
    LightingSurfaceAccessor* Accessor() override { return this; }

    void* LevelTexels(int32_t level) override;
    int32_t RowPitch() override { return m_RowPitch; }
    int32_t SlicePitch() override { return m_SlicePitch; }
    int32_t LevelCount() override { return m_Levels; }
    void FinishWriting() override { ++finishCount; }
    void BeginWriting() override { ++beginCount; }
    bool CanHoldFormat(int32_t format) override { return format == m_Format; }

    int32_t Width() const { return m_Width; }
    int32_t Height() const { return m_Height; }
    int32_t Format() const { return m_Format; }

    int32_t beginCount = 0;
    int32_t finishCount = 0;

protected:
    MemoryLightingSurface() = default;
    ~MemoryLightingSurface() override;

private:
    static constexpr int32_t kMaxLevels = 16;
    int32_t m_Width = 0;
    int32_t m_Height = 0;
    int32_t m_Depth = 0;
    int32_t m_Levels = 0;
    int32_t m_Format = 0;
    int32_t m_RowPitch = 0;
    int32_t m_SlicePitch = 0;
    uint8_t* m_Texels = nullptr;
    uint32_t m_LevelOffsets[kMaxLevels] = {};
};

// Makes memory surfaces of the formats it accepts (a set of format bits).
class MemoryLightingSurfaceFactory : public LightingSurfaceFactory
{
public:
    explicit MemoryLightingSurfaceFactory(uint32_t acceptedFormats = ~0u) : m_Accepted(acceptedFormats) {}

    LightingHostSurface* CreateSurface(int32_t width, int32_t height, int32_t format) override;
    LightingHostSurface* CreateBufferSurface(int32_t size, int32_t format) override;
    LightingHostSurface* CreateVolumeSurface(int32_t x, int32_t y, int32_t z, int32_t format) override;

    int32_t created = 0;

private:
    bool Accepts(int32_t format) const;
    uint32_t m_Accepted;
};
