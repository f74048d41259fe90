#include "animation/clips/CompressedRotationCurves.h"

#include "core/log/LogMessage.h"

#include <cstdio>

void CompressRotationCurves(const ClipArray<RotationCurveEntry>& curves, ClipArray<CompressedRotationCurve>& compressed,
                            InstanceId clipId, const char* clipName)
{
    if (!compressed.resize(curves.size()))
    {
        compressed.clear();
        return;
    }
    bool warned = false;
    for (uint32_t i = 0; i < curves.size(); ++i)
    {
        compressed[i].Compress(curves[i]);
        const QuaternionKeyframeCurve& curve = curves[i].curve;
        if (!warned && curve.GetKeyCount() > 0 && curve.GetKey(0).time < kClipEarlyKeyThreshold)
        {
            char text[512];
            std::snprintf(text, sizeof(text),
                          "The clip '%s' has rotation curves with keys before time 0; compressed, they start at 0. "
                          "Move the keys to 0 or later, or store the clip without rotation compression.",
                          clipName ? clipName : "");
            LogMessage(text, 0, __FILE__, kClipEarlyRotationKeyLine, 4, nullptr, clipId);
            warned = true;
        }
    }
}

void DecompressRotationCurves(const ClipArray<CompressedRotationCurve>& compressed,
                              ClipArray<RotationCurveEntry>& curves)
{
    if (!curves.resize(compressed.size()))
        return;
    for (uint32_t i = 0; i < compressed.size(); ++i)
        compressed[i].Decompress(curves[i]);
}
