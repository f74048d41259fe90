#pragma once

#include "math/curves/KeyframeCurve.h"
#include "core/containers/String.h"
#include "gfx/mesh/PackedArrays.h"
#include "object/serialize/KeyframeCurveTransfer.h"

#include <cstdint>

// Key times are stored as multiples of 1 / kRotationCurveTimeScale.
constexpr float kRotationCurveTimeScale = 100000.0f;
// Bits per slope component.
constexpr int32_t kRotationCurveSlopeBits = 6;

// Source line of the message for a record whose counts do not agree.
constexpr int kCompressedRotationCurveBadLine = 3720;

// The stored names, shared with the sample-project generator.
inline constexpr const char* kCompressedRotationCurveTypeName = "CompressedRotationCurve";
inline constexpr const char* kRotationCurveTimesName = "m_Times";
inline constexpr const char* kRotationCurveValuesName = "m_Values";
inline constexpr const char* kRotationCurveSlopesName = "m_Slopes";
// The wrap modes go under the names of the keyframe curves' wrap modes.
inline constexpr const char* kRotationCurvePreInfinityName = kCurvePreWrapModeFieldName;
inline constexpr const char* kRotationCurvePostInfinityName = kCurvePostWrapModeFieldName;
inline constexpr const char* kRotationCurvePathName = "m_Path";

// A rotation curve of an animated object, by its path.
struct NamedQuaternionCurve
{
    String path;
    QuaternionKeyframeCurve curve;
};

// Key times as quantised deltas from the earlier key (the smallest time, or 0
// when all are later, as the origin). Decoding does not add the origin back: a
// curve that starts before 0 comes back shifted to start at 0.
void PackKeyTimes(PackedIntArray& times, const QuaternionKeyframeCurve& curve);
// Fills the times of keys (times.itemCount of them).
void UnpackKeyTimes(const PackedIntArray& times, QuaternionKeyframe* keys);

struct CompressedRotationCurve
{
    PackedIntArray times;
    PackedQuatArray values;
    // In-slopes of all keys, then, only when any key's slopes differ, out-slopes.
    // A stepped key's marker slopes make the range infinite: they come back as
    // the marker, and the finite slopes of that curve as the smallest of them.
    PackedFloatArray slopes;
    int32_t preInfinity = 0;
    int32_t postInfinity = 0;
    String path;

    void Compress(const NamedQuaternionCurve& source);
    // False, after logging, when the counts of the record do not agree: the
    // curve is then left empty (its path still copied).
    bool Decompress(NamedQuaternionCurve& out) const;

    template <class Pass> void Transfer(Pass& pass, const char* name, uint32_t metaFlags = 0)
    {
        if (!pass.BeginComposite(name, kCompressedRotationCurveTypeName, this, metaFlags))
            return;
        TransferString(pass, path, kRotationCurvePathName);
        times.Transfer(pass, kRotationCurveTimesName);
        values.Transfer(pass, kRotationCurveValuesName);
        slopes.Transfer(pass, kRotationCurveSlopesName, 0, PackedFloatItems::FiniteOrStepped);
        TransferField(pass, preInfinity, kRotationCurvePreInfinityName);
        TransferField(pass, postInfinity, kRotationCurvePostInfinityName);
        pass.EndComposite();
    }
};
