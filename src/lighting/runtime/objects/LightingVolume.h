#pragma once

#include "lighting/runtime/base/LightingContainers.h"
#include "lighting/runtime/base/LightingObjectId.h"
#include "lighting/runtime/objects/LightingHostSurface.h"

#include <cstdint>

// What a volume is made from.
struct LightingVolumeDescription
{
    LightingObjectId id;
    float boxMinimum[4];
    float boxMaximum[4];
    int32_t size[3];
};

// A grid of cells over a box, x fastest, then y, then z; a cell's four words
// are its centre (x, y, z, 1 as floats). Each cell receives
// up to four channels of coefficients, written into owned memory or into up
// to four host 3D surfaces, which the volume owns.
class alignas(16) LightingVolume : public LightingObject
{
public:
    static constexpr int32_t kChannels = 4;
    static constexpr uint8_t kRecordsPerCell = 24;

    // The context's volume factory: null when the allocation fails.
    static LightingVolume* Create(const LightingVolumeDescription& description);

    explicit LightingVolume(const LightingVolumeDescription& description);
    ~LightingVolume() override;

    // The initialising operation: the coefficient counts (channel 3's 0: no
    // fourth channel), then each channel's storage and binding.
    virtual bool ConfigureChannels(LightingSurfaceFactory* factory, int32_t coefficients, int32_t channel3Coefficients,
                                   bool useHostSurfaces);
    // Releases a different old surface, keeps the new one and binds the channel.
    virtual void SetSurface(int32_t channel, LightingHostSurface* surface);
    // Tells every surface's accessor that writing is done (when writing).
    virtual void FinishWriting();

    // Operation 5: the world tells a volume with a listener that a bake ran
    // (the body here does nothing). The listener is not owned.
    virtual void Operation5(int32_t value);
    void SetListener(void* listener) { m_Listener = listener; }
    void* Listener() const { return m_Listener; }

    void BindChannel(int32_t channel);
    // Null when the channel has no base.
    void* TexelAddress(int32_t channel, int32_t x, int32_t y, int32_t z) const;
    void SetWriting(bool writing) { m_Writing = writing ? 1 : 0; }
    bool IsWriting() const { return m_Writing != 0; }

    const LightingObjectId& Id() const { return m_Id; }
    const float* BoxMinimum() const { return m_BoxMinimum; }
    const float* BoxMaximum() const { return m_BoxMaximum; }
    int32_t Size(int32_t axis) const { return m_Size[axis]; }
    int32_t CellCount() const;
    LightingVolumeCell* Cells() const { return m_Cells; }
    LightingCountedRecord* Records() const { return m_Records; }
    const float* Transform() const { return m_Transform; }
    float* MutableTransform() { return m_Transform; }
    LightingHostSurface* Surface(int32_t channel) const { return m_Surfaces[channel]; }
    uint8_t* Base(int32_t channel) const { return m_Bases[channel]; }
    int32_t RowPitch(int32_t channel) const { return m_RowPitches[channel]; }
    int32_t SlicePitch(int32_t channel) const { return m_SlicePitches[channel]; }
    int32_t Coefficients() const { return m_Coefficients; }
    int32_t Channel3Coefficients() const { return m_Channel3Coefficients; }
    bool UsesHostSurfaces() const { return m_UsesHostSurfaces != 0; }

private:
    LightingObjectId m_Id;
    float m_BoxMinimum[4];
    float m_BoxMaximum[4];
    int32_t m_Size[3];
    uint32_t m_Unused[16] = {};
    float m_Transform[16] = {};
    LightingVolumeCell* m_Cells = nullptr;
    LightingCountedRecord* m_Records = nullptr;
    LightingHostSurface* m_Surfaces[kChannels] = {};
    uint8_t* m_Bases[kChannels] = {};
    // Set where the base is owned memory rather than a surface's texels.
    uint8_t* m_Owned[kChannels] = {};
    int32_t m_RowPitches[kChannels] = {};
    int32_t m_SlicePitches[kChannels] = {};
    uint32_t m_ZeroWord = 0;
    int32_t m_Coefficients = 0;
    int32_t m_Channel3Coefficients = 0;
    uint8_t m_Writing = 0;
    uint8_t m_UsesHostSurfaces = 0;
    void* m_Listener = nullptr;
};

// The solver's work block a cube map builds on demand, owned.
class LightingWorkBlockOwner : public LightingObject
{
public:
    LightingWorkBlockOwner(int32_t faceSize, int32_t creationValue) : m_FaceSize(faceSize), m_CreationValue(creationValue)
    {
    }
    ~LightingWorkBlockOwner() override;

    // Frees the block and builds a new one; false when none could be built.
    bool RebuildWorkBlock();
    void* WorkBlock() const { return m_WorkBlock; }
    int32_t FaceSize() const { return m_FaceSize; }
    int32_t CreationValue() const { return m_CreationValue; }

protected:
    void FreeWorkBlock();

    void* m_WorkBlock = nullptr;
    int32_t m_FaceSize;
    int32_t m_CreationValue;
};

// Six faces of a x a texels of 16 bytes, computed from the work block.
class LightingCubeMap : public LightingWorkBlockOwner
{
public:
    // Null when the allocation fails.
    static LightingCubeMap* Create(int32_t faceSize, int32_t creationValue);

    LightingCubeMap(int32_t faceSize, int32_t creationValue);
    ~LightingCubeMap() override;

    // Builds the work block when missing, then solves the faces.
    bool Update();
    LightingFloat4* Texels() const { return m_Texels; }

private:
    LightingFloat4* m_Texels = nullptr;
};
