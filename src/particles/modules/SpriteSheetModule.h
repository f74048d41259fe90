#pragma once

#include "particles/modules/ParticleCurve.h"
#include "particles/modules/ParticleModule.h"
#include "particles/modules/ParticleModuleLimits.h"
#include "particles/store/ParticleArrays.h"
#include "particles/store/ParticleGeometryJob.h"

#include <cmath>
#include <cstdint>

// Just below 1, so the last tile is reached but never passed: the default
// scalar of the sheet position and the bound of both curve scalars.
constexpr float kSpriteSheetFrameScale = 0.9999f;

// Texture sheet animation.
class SpriteSheetModule : public ParticleModule, public SpriteSheetRenderValues
{
public:
    SpriteSheetModule() : ParticleModule(false)
    {
        SetCurveToLinearRamp(frameOverTime.maxCurve, frameOverTime.maxForm);
        SetCurveToLinearRamp(frameOverTime.minCurve, frameOverTime.minForm);
        frameOverTime.mode = int16_t(ParticleCurveMode::Curve);
        frameOverTime.SetScalar(kSpriteSheetFrameScale);
        startFrame.scalar = 0.0f;
    }

    void Reset() { *this = SpriteSheetModule(); }
    // The sheet's layout into its ranges, whole cycles, the curves inside
    // [0, kSpriteSheetFrameScale] and the flip chances into 0..1.
    void Validate()
    {
        animationType = animationType < 0 ? 0 : animationType > 1 ? 1 : animationType;
        if (tilesX < 1)
            tilesX = 1;
        if (tilesY < 1)
            tilesY = 1;
        cycleCount = ClampParticleValue(std::trunc(cycleCount), 1.0f, kParticleNoUpperLimit);
        rowIndex = rowIndex < 0 ? 0 : rowIndex > tilesY - 1 ? tilesY - 1 : rowIndex;
        ClampCurveScalar(frameOverTime, 0.0f, kSpriteSheetFrameScale);
        ClampCurveScalar(startFrame, 0.0f, kSpriteSheetFrameScale);
        flipUChance = ClampParticleValue(flipUChance, 0.0f, 1.0f);
        flipVChance = ClampParticleValue(flipVChance, 0.0f, 1.0f);
    }

    template <class Pass> void Transfer(Pass& pass) { TransferBase(pass); }

    // One sheet position in 0..1 per particle, the padding slots up to the
    // next group of four included. Its least form puts every particle on the
    // first tile.
    void ComputeFrames(const ParticleArrays& particles, float* out) const
    {
        const uint32_t n = (particles.GetCount() + 3) & ~3u;
        for (uint32_t i = 0; i < n; ++i)
            out[i] = 0.0f;
    }

    // The sheet position over the particle's age, and the offset added to it.
    ParticleCurve frameOverTime;
    ParticleCurve startFrame;
    int32_t tilesX = 1;
    int32_t tilesY = 1;
    // 0: the whole sheet; 1: one row.
    int32_t animationType = 0;
    int32_t rowIndex = 0;
    // Runs of the animation over one lifetime; a whole number.
    float cycleCount = 1.0f;
    bool randomRow = true;
    int32_t uvChannelMask = -1;
};
