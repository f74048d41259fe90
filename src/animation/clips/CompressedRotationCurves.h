#pragma once

#include "animation/clips/ClipArray.h"
#include "animation/clips/ClipCurveEntries.h"
#include "gfx/mesh/CompressedRotationCurve.h"

#include <cstdint>

// Source line of the early-key warning.
constexpr int kClipEarlyRotationKeyLine = 1;

// Fills compressed (resized to the number of entries) from the rotation curves,
// one record per entry in order. The first curve whose first key lies before
// the early-key threshold gives one warning (mode 4) for the call, naming the
// clip, with its instance id as the context.
void CompressRotationCurves(const ClipArray<RotationCurveEntry>& curves, ClipArray<CompressedRotationCurve>& compressed,
                            InstanceId clipId, const char* clipName);
// Rebuilds the rotation curves (resized to the number of records) from compressed.
void DecompressRotationCurves(const ClipArray<CompressedRotationCurve>& compressed,
                              ClipArray<RotationCurveEntry>& curves);

// Least stored bytes of a record: an empty path, the three empty packed arrays
// (count, byte length and, where present, the bit size padded, range and start)
// and the two wrap modes.
constexpr uint32_t kStoredCompressedRotationCurveMinBytes = 4 + 12 + 8 + 20 + 4 + 4;

// A 32-bit count, then the records. The reference pass has nothing to visit.
template <class Pass>
void TransferCompressedRotationCurveArray(Pass& pass, ClipArray<CompressedRotationCurve>& records, const char* name,
                                          uint32_t metaFlags = 0)
{
    if constexpr (PassTraits<Pass>::kRemapsReferences)
        return;
    TransferArray(pass, records, name, kStoredCompressedRotationCurveMinBytes, metaFlags,
                  [](Pass& p, CompressedRotationCurve& record) { record.Transfer(p, kArrayElementFieldName); });
}
