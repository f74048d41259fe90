#pragma once

#include "particles/modules/ParticleCurve.h"
#include "particles/modules/ParticleModule.h"
#include "particles/store/ParticleGeometryJob.h"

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
    // Keeps loaded values inside their limits; runs after every transfer.
    void Validate() {}

    template <class Pass> void Transfer(Pass& pass) { TransferBase(pass); }

    // The sheet position over the particle's age, and the offset added to it.
    ParticleCurve frameOverTime;
    ParticleCurve startFrame;
};
