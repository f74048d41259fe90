#pragma once

#include "particles/modules/ParticleCurve.h"
#include "particles/modules/ParticleModule.h"
#include "particles/modules/ParticleModuleLimits.h"
#include "particles/modules/ParticleModuleTransfers.h"
#include "particles/store/ParticleArrays.h"
#include "particles/store/ParticleGeometryJob.h"

#include <cmath>
#include <cstdint>

// Just below 1, so the last tile is reached but never passed: the default
// scalar of the sheet position and the bound of both curve scalars.
constexpr float kSpriteSheetFrameScale = 0.9999f;
// The curve time at which the start frame is read.
constexpr float kSpriteSheetStartFrameTime = 0.0f;
// Meta values of the stored fields: the 4-byte ones and the row flag.
constexpr uint32_t kSpriteSheetWordMeta = 4;
constexpr uint32_t kSpriteSheetRowFlagMeta = 1;

// Stored field names.
namespace SpriteSheetFieldNames {
inline constexpr const char* kFrameOverTime = "frameOverTime";
inline constexpr const char* kStartFrame = "startFrame";
inline constexpr const char* kTilesX = "tilesX";
inline constexpr const char* kTilesY = "tilesY";
inline constexpr const char* kAnimationType = "animationType";
inline constexpr const char* kRowIndex = "rowIndex";
inline constexpr const char* kCycleCount = "cycles";
inline constexpr const char* kUVChannelMask = "uvChannelMask";
inline constexpr const char* kFlipU = "flipU";
inline constexpr const char* kFlipV = "flipV";
inline constexpr const char* kRandomRow = "randomRow";
} // namespace SpriteSheetFieldNames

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

    template <class Pass> void Transfer(Pass& pass);

    // One sheet position in [0, 1) per particle, the padding slots up to the
    // next group of four included: the share of the sheet, read row by row,
    // at which the particle's tile lies.
    void ComputeFrames(const ParticleArrays& particles, float* out) const;
    // The same through the keyframe curves in every mode, without the fast
    // forms: the loop of curves whose forms could not be built.
    void ComputeFramesGeneral(const ParticleArrays& particles, float* out) const;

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

template <class Pass> void SpriteSheetModule::Transfer(Pass& pass)
{
    namespace N = SpriteSheetFieldNames;
    if constexpr (PassTraits<Pass>::kRemapsReferences)
        return;
    TransferBase(pass);
    frameOverTime.Transfer(pass, N::kFrameOverTime);
    startFrame.Transfer(pass, N::kStartFrame);
    pass.TransferScalar(tilesX, N::kTilesX, kSInt32TypeName, kSpriteSheetWordMeta);
    pass.TransferScalar(tilesY, N::kTilesY, kSInt32TypeName, kSpriteSheetWordMeta);
    pass.TransferScalar(animationType, N::kAnimationType, kSInt32TypeName, kSpriteSheetWordMeta);
    pass.TransferScalar(rowIndex, N::kRowIndex, kSInt32TypeName, kSpriteSheetWordMeta);
    pass.TransferScalar(cycleCount, N::kCycleCount, kFloatTypeName, kSpriteSheetWordMeta);
    pass.TransferScalar(uvChannelMask, N::kUVChannelMask, kSInt32TypeName, kSpriteSheetWordMeta);
    pass.TransferScalar(flipUChance, N::kFlipU, kFloatTypeName, kSpriteSheetWordMeta);
    pass.TransferScalar(flipVChance, N::kFlipV, kFloatTypeName, kSpriteSheetWordMeta);
    pass.TransferScalar(randomRow, N::kRandomRow, kBoolTypeName, kSpriteSheetRowFlagMeta);
    pass.Align();
}
