// Editing a legacy clip's curves with texts from stored clips and scripts: one
// byte picks the class id (and whether the clip is legacy), then a path and a
// property name, then up to eight key times and values. Setting, setting again
// and removing keep at most one transform entry per path, never touch a
// non-legacy clip, and leave a clip whose range can be computed.
#include "FuzzSupport.h"

#include "animation/clips/ClipAsset.h"
#include "object/Asset.h"
#include "object/types/TypeRegistry.h"

#include <cstring>

namespace
{
template <class Entries> bool OneEntryPerPath(const Entries& entries)
{
    for (uint32_t i = 0; i < entries.size(); ++i)
        for (uint32_t j = i + 1; j < entries.size(); ++j)
            if (std::strcmp(entries[i].path.c_str(), entries[j].path.c_str()) == 0)
                return false;
    return true;
}

uint32_t CurveCount(const ClipAsset& clip)
{
    return clip.rotationCurves.size() + clip.eulerCurves.size() + clip.positionCurves.size() +
           clip.scaleCurves.size() + clip.floatCurves.size();
}
} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    static const bool ready = []
    {
        QuietFuzzLog();
        InitObjectSystem();
        RegisterContentObjectClass();
        RegisterAssetClass();
        RegisterClipAssetBaseClass();
        RegisterClipAssetClass();
        GetTypeRegistry()->BuildIdTables();
        return true;
    }();
    FUZZ_CHECK(ready);
    FuzzInput input(data, size);
    const uint8_t selector = input.Byte();
    const std::string path = input.Text();
    const std::string property = input.Text();
    std::vector<Keyframe> keys;
    while (input.Left() >= 8 && keys.size() < 8)
    {
        const uint32_t t = input.Word(), v = input.Word();
        float time, value;
        std::memcpy(&time, &t, 4);
        std::memcpy(&value, &v, 4);
        keys.push_back(Keyframe(time, value));
    }
    const int32_t classIds[] = {4, 224, 1, 114, -1, 21, 95, 25};
    const int32_t classId = classIds[selector & 7];

    auto* clip =
        static_cast<ClipAsset*>(CreateObjectOfType(ClipAsset::GetClassTypeInfo(), 0, MemoryCategory::Default, 0));
    clip->SetLegacy((selector & 0x80) == 0);
    KeyframeCurve curve;
    curve.SetKeys(keys.data(), uint32_t(keys.size()));
    clip->SetCurve(path.c_str(), classId, 0, property.c_str(), &curve, true);
    clip->SetCurve(path.c_str(), classId, 0, property.c_str(), &curve, true);
    if (!clip->IsLegacy() || classId == -1)
        FUZZ_CHECK(CurveCount(*clip) == 0);
    FUZZ_CHECK(CurveCount(*clip) <= 1);
    FUZZ_CHECK(OneEntryPerPath(clip->rotationCurves) && OneEntryPerPath(clip->eulerCurves) &&
               OneEntryPerPath(clip->positionCurves) && OneEntryPerPath(clip->scaleCurves));
    const ClipRange range = clip->GetRange();
    (void)range;
    clip->SetCurve(path.c_str(), classId, 0, property.c_str(), nullptr, true);
    clip->EnsureQuaternionContinuity();
    ClipEvent event;
    event.time = keys.empty() ? 0.0f : keys[0].time;
    clip->AddEvent(event);
    clip->SetEvents(clip->events.data(), clip->events.size());
    clip->ClearCurves();
    FUZZ_CHECK(CurveCount(*clip) == 0 && clip->events.size() == 1);
    DestroySceneObject(clip);
    return 0;
}
