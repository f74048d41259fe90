#pragma once

#include "animation/pose/BindingKey.h"
#include "animation/pose/BodyPose.h"
#include "animation/pose/StoredAnimationRecords.h"
#include "animation/pose/TRSTransform.h"
#include "animation/pose/ValueArray.h"
#include "object/serialize/RelativePointer.h"

#include <cstdint>

// A clip's sampled curves, inside the clip's blob. Curve values are numbered
// stream curves first, then dense curves, then constant curves.
struct SampleStream
{
    RelativeArray<uint32_t> words;
    uint32_t curveCount = 0;
};

// The two rows a dense time falls between and the weight of the second.
struct DenseFrames
{
    int32_t row0 = 0;
    int32_t row1 = 0;
    float fraction = 0.0f;
};

struct DenseSamples
{
    // f = (time - begin time) x rate, its integer part (toward zero) and fraction;
    // rows f and f + 1, each clamped to the frames.
    static DenseFrames FindFrames(const DenseSamples& dense, float time);
    // The curve count floats between the two rows of the time. Samples that do not
    // cover frame count x curve count floats give 0s.
    static void Sample(const DenseSamples& dense, float time, float* out);

    int32_t frameCount = 0;
    uint32_t curveCount = 0;
    float sampleRate = 0.0f;
    float beginTime = 0.0f;
    RelativeArray<float> samples;
};

struct CurveData
{
    SampleStream stream;
    DenseSamples dense;
    // One value per constant curve.
    RelativeArray<float> constants;
    // Names every curve value (id, kind, index).
    RelativePointer<ValueArraySchema> valueDescription;
};

// The record the pose kernels evaluate per clip.
struct alignas(16) ClipData
{
    static constexpr int16_t kVersion = 2;
    static constexpr uint32_t kChannelCount = 155;
    static constexpr uint32_t kFlagCount = 11;
    // Flag numbers (0-based) of the eleven flag bytes.
    enum Flag : uint32_t
    {
        kMirror = 0,
        kLoops = 1,
        kLoopBlend = 2,
        kKeepStartOrientation = 3,
        kKeepStartHeight = 4,
        kKeepStartPosition = 5,
        kSeventhFlag = 6,
        kOrientationRelative = 7,
        kHeightRelative = 8,
        kPositionRelative = 9,
        kHeightFromFeet = 10,
    };

    // The first word of each seven-word channel set (translation x, y, z, rotation x, y, z, w).
    static constexpr uint32_t kMotionSet = 0;
    static constexpr uint32_t kBodySet = 7;
    static constexpr uint32_t kFirstGoalSet = 14;
    static constexpr uint32_t kSecondGoalSet = 21;

    // True when any word of the motion set names a curve value.
    static bool HasMotionCurves(const ClipData& clip);
    static bool HasChannelSet(const ClipData& clip, uint32_t firstWord);
    // The set's transform from the curve values: a missing word reads 0 (the
    // rotation's w 1), the rotation normalised, scale 1.
    static TRSTransform TransformFromValues(const ClipData& clip, const float* values, uint32_t firstWord);
    // The same from the values at the clip's start, respectively its stop.
    static TRSTransform StartTransform(const ClipData& clip, uint32_t firstWord);
    static TRSTransform StopTransform(const ClipData& clip, uint32_t firstWord);

    // Streamed, then dense, then constant curves: the floats of the clip's value buffer.
    static uint32_t CurveValueCount(const CurveData& curves)
    {
        return curves.stream.curveCount + curves.dense.curveCount + curves.constants.count;
    }

    // The body pose of an evaluated value array (one float per curve value) of
    // the clip: a missing channel reads 0, a missing rotation w 1, rotations
    // normalised, the root's scale 1; goal weights, hints and extremity
    // transforms are left as they were.
    static void BodyPoseFromValues(const ClipData& clip, const float* values, BodyPose& pose);
    static void ReferenceBodyPoseFromValues(const ClipData& clip, const float* values, BodyPose& pose);
    // The same from the first float of each pair (the values at the clip's start).
    static void BodyPoseFromStartValues(const ClipData& clip, const FloatPair* pairs, BodyPose& pose);
    static void ReferenceBodyPoseFromStart(const ClipData& clip, const FloatPair* pairs, BodyPose& pose);

    // The body pose stored with the clip: its goal transforms correct the loop.
    BodyPose referencePose;
    TRSTransform startRoot{};
    TRSTransform stopRoot{};
    TRSTransform firstFootOffset{};
    TRSTransform secondFootOffset{};
    Float3 velocity{};
    RelativePointer<CurveData> curves;
    float startTime = 0.0f;
    float stopTime = kDefaultClipLength;
    float orientationOffset = 0.0f;
    float level = 0.0f;
    float cycleOffset = 0.0f;
    float extraValue = 0.0f;
    // Per pose channel, the curve value that drives it (-1: none).
    int32_t channelIndices[kChannelCount];
    // Per curve value, its value at clip start and at clip stop.
    RelativeArray<FloatPair> valueRange;
    // Per curve value, the reference of an additive clip.
    RelativeArray<float> referenceValues;
    uint8_t flags[kFlagCount] = {0, 0, 0, 0, 0, 0, 1, 0, 1, 0, 0};

    ClipData()
    {
        for (int32_t& index : channelIndices)
            index = -1;
    }
};

// ---- transfers --------------------------------------------------------------------------------------

// Words, then the stream's curve count.
template <class Pass> void TransferSampleStream(Pass& pass, SampleStream& stream, const char* name)
{
    if (!pass.BeginComposite(name, kSampleStreamTypeName, &stream, 0))
        return;
    TransferRelativeValueArray(pass, stream.words, kStreamWordsFieldName);
    pass.TransferScalar(stream.curveCount, kStreamCurveCountFieldName, kUInt32TypeName, 0);
    pass.EndComposite();
}

template <class Pass> void TransferDenseSamples(Pass& pass, DenseSamples& dense, const char* name)
{
    if (!pass.BeginComposite(name, kDenseSamplesTypeName, &dense, 0))
        return;
    pass.TransferScalar(dense.frameCount, kDenseFrameCountFieldName, kSInt32TypeName, 0);
    pass.TransferScalar(dense.curveCount, kDenseCurveCountFieldName, kUInt32TypeName, 0);
    pass.TransferScalar(dense.sampleRate, kDenseSampleRateFieldName, kFloatTypeName, 0);
    pass.TransferScalar(dense.beginTime, kDenseBeginTimeFieldName, kFloatTypeName, 0);
    TransferRelativeValueArray(pass, dense.samples, kDenseSamplesFieldName);
    pass.EndComposite();
}

// The sample stream, the dense samples, the constants, the value description.
// No references inside: the reference pass does not visit it.
template <class Pass> void TransferCurveData(Pass& pass, CurveData& data, const char* name)
{
    if constexpr (PassTraits<Pass>::kRemapsReferences)
        return;
    if (!pass.BeginComposite(name, kCurveDataTypeName, &data, 0))
        return;
    TransferSampleStream(pass, data.stream, kCurveStreamFieldName);
    TransferDenseSamples(pass, data.dense, kCurveDenseFieldName);
    TransferRelativeValueArray(pass, data.constants, kCurveConstantsFieldName);
    TransferRelativePointer(pass, data.valueDescription, kCurveValueDescriptionFieldName, kValueArraySchemaTypeName,
                            [](Pass& p, ValueArraySchema& schema, const char* n) { TransferValueArraySchema(p, schema, n); });
    pass.EndComposite();
}

// Version 2. Stored data of version 1 or lower had no separate loop flag: the
// loop-blend flag stood for both.
template <class Pass> void TransferClipData(Pass& pass, ClipData& clip, const char* name, uint32_t metaFlags = 0)
{
    if constexpr (PassTraits<Pass>::kRemapsReferences)
        return;
    if (!pass.BeginComposite(name, kClipDataTypeName, &clip, metaFlags))
        return;
    pass.SetVersion(ClipData::kVersion);
    TransferBodyPose(pass, clip.referencePose, kClipReferencePoseFieldName);
    TransferTRSTransform(pass, clip.startRoot, kClipStartRootFieldName);
    TransferTRSTransform(pass, clip.stopRoot, kClipStopRootFieldName);
    TransferTRSTransform(pass, clip.firstFootOffset, kClipFirstFootFieldName);
    TransferTRSTransform(pass, clip.secondFootOffset, kClipSecondFootFieldName);
    TransferStoredFloat3(pass, clip.velocity, kClipVelocityFieldName);
    TransferRelativePointer(pass, clip.curves, kClipCurvesFieldName, kCurveDataTypeName,
                            [](Pass& p, CurveData& data, const char* n) { TransferCurveData(p, data, n); });
    pass.TransferScalar(clip.startTime, kClipStartTimeFieldName, kFloatTypeName, 0);
    pass.TransferScalar(clip.stopTime, kClipStopTimeFieldName, kFloatTypeName, 0);
    pass.TransferScalar(clip.orientationOffset, kClipOrientationOffsetFieldName, kFloatTypeName, 0);
    pass.TransferScalar(clip.level, kClipLevelFieldName, kFloatTypeName, 0);
    pass.TransferScalar(clip.cycleOffset, kClipCycleOffsetFieldName, kFloatTypeName, 0);
    pass.TransferScalar(clip.extraValue, kClipSixthFloatFieldName, kFloatTypeName, 0);
    TransferFixedValues(pass, clip.channelIndices, ClipData::kChannelCount, kClipIndexTableFieldName);
    TransferFloatPairArray(pass, clip.valueRange, kClipValueRangeFieldName);
    TransferRelativeValueArray(pass, clip.referenceValues, kClipReferenceValuesFieldName);
    for (uint32_t i = 0; i < ClipData::kFlagCount; ++i)
    {
        pass.TransferScalar(clip.flags[i], kClipFlagFieldNames[i], kUInt8TypeName, 0);
        if constexpr (PassTraits<Pass>::kReadsByName)
            if (i == ClipData::kLoopBlend && pass.IsVersionAtMost(1))
                clip.flags[ClipData::kLoops] = clip.flags[ClipData::kLoopBlend];
    }
    pass.Align();
    pass.EndComposite();
}
