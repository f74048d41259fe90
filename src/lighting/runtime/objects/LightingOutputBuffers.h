#pragma once

#include <cstdint>

// The host's surface data of one system: three per-element source arrays
// (runtime data arrays: colour, emission, weight; null when absent) and the
// callback told after every update.
struct LightingOutputSource
{
    void (*callback)(void* userData);
    void* userData;
    const void* colour;
    const void* emission;
    const void* weight;
    uint32_t flags;
};

// Override values: the colour every channel takes, the emission constant, and
// the range emission values are clamped to.
constexpr float kLightingOverrideColour = 1.0f;
constexpr float kLightingOverrideEmission = 0.0f;
constexpr float kLightingEmissionMinimum = 0.0f;
constexpr float kLightingEmissionMaximum = 65504.0f;
// The 8-bit conversions of the weight bytes.
constexpr float kLightingByteScale = 255.0f;
constexpr float kLightingByteRounding = 0.5f;

class LightingOutputs
{
public:
    LightingOutputs() = default;
    LightingOutputs(const LightingOutputs&) = delete;
    LightingOutputs& operator=(const LightingOutputs&) = delete;
    virtual ~LightingOutputs() = default;

    // Copies the record, marks the sources changed and makes the missing arrays.
    virtual void SetSource(const LightingOutputSource& source, const void* system);
    virtual void EnsureBuffers(const void* system) = 0;
    virtual bool HasColourInputs() const;
    virtual void Refresh(const void* system, bool override) = 0;
    virtual void NotifyChanged(const void* system);

    void Update(const void* system, bool override)
    {
        Refresh(system, override);
        NotifyChanged(system);
    }

    const LightingOutputSource& Source() const { return m_Source; }
    bool Changed() const { return m_Changed; }

protected:
    LightingOutputSource m_Source{};
    bool m_Changed = true;
};

// The runtime's own copies of a system's source arrays, made on first need
// and refilled when the sources or the override mode change.
class LightingOutputBuffers : public LightingOutputs
{
public:
    LightingOutputBuffers() = default;
    ~LightingOutputBuffers() override;

    void EnsureBuffers(const void* system) override;
    void Refresh(const void* system, bool override) override;

    void* ColourArray() const { return m_Colour; }
    void* EmissionArray() const { return m_Emission; }
    void* WeightArray() const { return m_Weight; }
    bool OverrideMode() const { return m_Override; }

private:
    void* m_Colour = nullptr;
    void* m_Emission = nullptr;
    void* m_Weight = nullptr;
    bool m_Override = false;
};
