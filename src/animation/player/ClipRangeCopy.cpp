#include "animation/player/ClipRangeCopy.h"

#include "animation/clips/ClipAsset.h"
#include "core/log/LogMessage.h"

#include <cmath>
#include <cstdio>
#include <type_traits>
#include <utility>

namespace
{

// The clip numbering's "once": a copied range holds its first and last value
// outside its keys.
constexpr int32_t kCopiedCurveWrapType = 1;
constexpr int kCopyRangeSampleRateLine = 1;

void CopyEntryFields(const RotationCurveEntry& from, RotationCurveEntry& to)
{
    to.path = from.path;
    to.word = from.word;
}
void CopyEntryFields(const VectorCurveEntry& from, VectorCurveEntry& to)
{
    to.path = from.path;
    to.word = from.word;
}
void CopyEntryFields(const FloatCurveEntry& from, FloatCurveEntry& to)
{
    to.path = from.path;
    to.attribute = from.attribute;
    to.classId = from.classId;
    to.script = from.script;
    to.word = from.word;
}

// loopTime is the time of the seam key, or not a number for none.
template <class Entry>
void CopyCurveRange(const ClipArray<Entry>& from, ClipArray<Entry>& to, float start, float end, float loopTime)
{
    // The count is taken first and the source indexed afresh each time, so a
    // clip copied into itself neither sees its own copies nor reads moved records.
    const uint32_t count = from.size();
    for (uint32_t i = 0; i < count; ++i)
    {
        Entry copy;
        const Entry& source = from[i];
        if (!copy.curve.CutRange(source.curve, copy.curve, start, end))
            continue;
        CopyEntryFields(source, copy);
        copy.curve.SetPreWrapMode(kCopiedCurveWrapType);
        copy.curve.SetPostWrapMode(kCopiedCurveWrapType);
        copy.curve.SetRotationOrder(source.curve.GetRotationOrder());
        if (!std::isnan(loopTime))
        {
            copy.curve.CloseLoop(loopTime);
            // The seam repeats the first rotation; it must turn the short way
            // from the key before it.
            if constexpr (std::is_same_v<Entry, RotationCurveEntry>)
                copy.curve.AlignClosingKey();
        }
        to.push_back(copy);
    }
}

// One frame of source; a rate that no clip could be given (a damaged file)
// would put the seam key at an infinite or earlier time, so the default rate
// stands in for it.
double FrameLength(const ClipAsset& source)
{
    float rate = source.GetSampleRate();
    if (!(rate >= kClipMinimumSampleRate) || !std::isfinite(rate))
    {
        char text[200];
        std::snprintf(text, sizeof(text),
                      "The clip's sample rate of %g frames per second is not usable; its loop frame is %g seconds "
                      "long",
                      double(rate), double(kClipFrameLengthNumerator) / double(kClipDefaultSampleRate));
        LogMessage(text, 0, __FILE__, kCopyRangeSampleRateLine, 0x200, &source);
        rate = kClipDefaultSampleRate;
    }
    return double(kClipFrameLengthNumerator) / double(rate);
}

} // namespace

void CopyClipCurveRange(ClipAsset& source, ClipAsset& destination, float start, float end, bool addLoopFrame)
{
    if (start > end)
        std::swap(start, end);
    float loopTime = std::nanf("");
    if (addLoopFrame)
        loopTime = float(double(end) - double(start) + FrameLength(source));
    CopyCurveRange(source.rotationCurves, destination.rotationCurves, start, end, loopTime);
    CopyCurveRange(source.eulerCurves, destination.eulerCurves, start, end, loopTime);
    CopyCurveRange(source.positionCurves, destination.positionCurves, start, end, loopTime);
    CopyCurveRange(source.scaleCurves, destination.scaleCurves, start, end, loopTime);
    CopyCurveRange(source.floatCurves, destination.floatCurves, start, end, loopTime);
    // The range follows the curves just added.
    destination.ResetRange();
}
