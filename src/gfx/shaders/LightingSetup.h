#pragma once

#include "core/memory/DynamicArray.h"
#include "gfx/shaders/ParameterSheet.h"

#include <cstdint>

class GraphicsDevice;
struct SphericalHarmonics9;

// A parameter sheet with one further array of its own category, used on the
// stack by the lighting set-ups of single draws (the sky, probe-lit draws).
class ExtendedParameterSheet : public ParameterSheet
{
public:
    explicit ExtendedParameterSheet(MemoryCategory category) : ParameterSheet(category), m_Extra(category) {}

    bool HasExtra() const { return m_Extra.capacity() != 0; }
    DynamicArray<uint8_t, 16>& GetExtra() { return m_Extra; }

private:
    DynamicArray<uint8_t, 16> m_Extra;
};

// Built-in vector ids of the seven ambient harmonics vectors.
constexpr int32_t kAmbientHarmonicsPropertyFirst = 0x4000003F;
constexpr int32_t kAmbientHarmonicsPropertyCount = 7;

// The lighting values of one draw: written into a sheet bound to a device,
// handed to the device when applied.
class LightingSetup
{
public:
    void Init(ParameterSheet& sheet, GraphicsDevice& device);
    // The 27 coefficients as the seven shader vectors: into the device's
    // ambient constants and the sheet's built-in ambient properties.
    void SetAmbient(const SphericalHarmonics9& harmonics);
    bool HasAnythingToApply() const { return m_Pending; }
    void Apply();

private:
    ParameterSheet* m_Sheet = nullptr;
    GraphicsDevice* m_Device = nullptr;
    bool m_Pending = false;
};
