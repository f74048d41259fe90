#pragma once

#include "math/Vector3.h"
#include "math/Vector4.h"
#include "terrain/wind/VegetationWindParameters.h"

#include <cstdint>
#include <limits>

constexpr int32_t kWindPhaseCount = 10;
constexpr int32_t kWindConstantVectors = 15;
// lastUpdateTime of a state that was never updated: no real time is -infinity.
constexpr double kWindNeverUpdated = -std::numeric_limits<double>::infinity();
// x = s x N indexes the curve samples: the ten samples lie at equal steps over 0..1.
constexpr float kWindCurveIndexScale = 9.0f;
// Below this rate an oscillator's period ratio is published as 0.
constexpr float kWindPeriodRateThreshold = 1.0e-4f;

// What a renderer keeps of the wind animation: its own phases, advanced once
// per manager time.
struct WindPhaseRecord
{
    float time = 0.0f;
    float phases[kWindPhaseCount] = {};

    void Clear() { *this = WindPhaseRecord(); }
};

// The block of 15 vectors that vegetation shaders read.
struct WindShaderConstants
{
    Vector4 vectors[kWindConstantVectors];
};

// Turns wind inputs (unit direction, strength) into shader constants: the
// direction and strength follow their inputs over the change times, the
// curves are sampled at the clamped strength and ten phases advance at rates
// that depend on it. Main thread only.
class VegetationWindState
{
public:
    VegetationWindState() = default;

    // Starts the transitions towards a new direction (x, y, z) or strength (w).
    void SetWindInput(const Vector4& wind);
    void Update(bool active, double time);
    bool IsChanging() const;
    void SetLastUpdateTime(double time) { lastUpdateTime = time; }
    void CopyParameters(const VegetationWindState& source) { parameters = source.parameters; }
    const WindShaderConstants& GetShaderConstants() const { return constants; }
    void AdvancePhases(WindPhaseRecord& record) const;

    VegetationWindParameters parameters;
    float strength = 0.0f;
    Vector3 direction{1.0f, 0.0f, 0.0f};
    double lastUpdateTime = kWindNeverUpdated;
    float targetStrength = 0.0f;
    double strengthStartTime = 0.0;
    double strengthEndTime = 0.0;
    float startStrength = 0.0f;
    Vector3 targetDirection{1.0f, 0.0f, 0.0f};
    Vector3 midDirection{1.0f, 0.0f, 0.0f};
    double directionStartTime = 0.0;
    double directionEndTime = 0.0;
    Vector3 startDirection{1.0f, 0.0f, 0.0f};
    float phaseIncrements[kWindPhaseCount] = {};
    float phases[kWindPhaseCount] = {};
    WindShaderConstants constants{};

private:
    void PublishCalm();
    void Publish(float s, int32_t i0, int32_t i1, float fraction);
};
