// Reading a light (every stored version: the layout-tree reader is given the
// input as the stored data of the layout the input's first word picks), its
// shadow settings and light probe data from the same input with the binary
// reader, the byte-swapped reader and the layout-tree reader, each object
// writing again. Read probe data is checked and then asked for a probe cell
// and the group and object runs: whatever indices the input holds, the walk
// stays inside the cells and ends, and every answer lies inside the arrays.
// A read probe volume is validated and then sized without an entity: its
// limits hold whatever the stored size and density.
#include "FuzzSupport.h"
#include "ObjectFuzzSupport.h"
#include "TransferFuzzSupport.h"
#include "gfx/lighting/LightProbeData.h"
#include "gfx/lights/Light.h"
#include "gfx/renderers/base/ProbeVolume.h"

#include <cstring>
#include <vector>

namespace
{

template <class T, class Check> void ReadEveryPass(const std::vector<uint8_t>& bytes, Check&& check)
{
    ReadCheckAndWrite<T>([&](T& o) { ReadWith(bytes, [&](auto& r) { o.Transfer(r); }); }, check);
    ReadCheckAndWrite<T>(
        [&](T& o)
        {
            ReadWith<SwappedBinaryReader>(
                bytes, [&](auto& r) { o.Transfer(r); }, kTransferSwapBytes);
        },
        check);
    ReadCheckAndWrite<T>([&](T& o) { ReadByName(o, bytes, 0); }, check);
}

void CheckLight(Light& light)
{
    FUZZ_CHECK(light.GetSettings().GetRefCount() == 1);
    light.CheckConsistency();
    const LightSettings& s = light.GetSettings();
    FUZZ_CHECK(s.type >= 0 && s.type <= 3);
    FUZZ_CHECK(s.bakeMode == 1 || s.bakeMode == 2 || s.bakeMode == 4);
}

void CheckProbes(LightProbeData& data)
{
    const ProbeCellData& cells = data.GetCells();
    if (data.IsValid())
    {
        for (const ProbeObjectEntry& entry : cells.objectEntries)
            FUZZ_CHECK(entry.groupIndex >= 0 && uint32_t(entry.groupIndex) < cells.groups.size());
    }
    int32_t cell = 0;
    float weights[4];
    float t = 0;
    if (data.FindProbeCell(Vector3(0.25f, 0.5f, 0.75f), cell, weights, t))
        FUZZ_CHECK(uint32_t(cell) < cells.mesh.tetrahedra.size());
    data.BuildGroupLookup();
    for (const ProbeGroupRecord& group : cells.groups)
        (void)data.FindGroupFirstProbe(group.key);
    for (const ProbeObjectEntry& entry : cells.objectEntries)
    {
        const std::pair<int32_t, int32_t> range = data.FindObjectProbeRange(entry.key);
        if (range.first >= 0)
            FUZZ_CHECK(int64_t(range.first) + range.second <= int64_t(data.GetCoefficients().size()));
    }
}

void CheckProbeVolume(ProbeVolume& volume)
{
    volume.CheckConsistency();
    for (uint32_t r : volume.customResolution)
        FUZZ_CHECK(r >= 1 && r <= kProbeVolumeMaxCustomResolution);
    FUZZ_CHECK(volume.cellsPerUnit > kProbeVolumeDensityLowerBound && volume.cellsPerUnit <= kProbeVolumeMaxDensity);
    volume.UpdateBounds();
    volume.UpdateResolution();
    for (int axis = 0; axis < 3; ++axis)
        FUZZ_CHECK(volume.GetResolution()[axis] >= 1 && volume.GetResolution()[axis] <= kProbeVolumeMaxResolution);
    (void)volume.GetSamplingBounds();
}

// The light's current layout with the stored class version set to version
// (1 to 7), so that every older-version branch of the by-name read runs.
void ReadLightAsVersion(Light& light, const std::vector<uint8_t>& data, int16_t version)
{
    static LayoutTree* trees[kLightVersion + 1] = {};
    if (!trees[version])
    {
        auto* built = new LayoutTree(MemoryCategory::Default);
        Light* model = MakeFuzzObject<Light>();
        BuildLayoutTree(*model, *built, 0);
        DestroySceneObject(model);
        built->GetNode(0).version = version;
        trees[version] = built;
    }
    const DynamicArray<uint8_t> bytes = ToArray(data);
    ByteArrayBlockSource source(bytes);
    LayoutTreeReader reader;
    reader.Init(LayoutTreeIterator(trees[version], 0), 0, bytes.size(), 0, MemoryCategory::Default);
    reader.OpenStream(&source);
    light.TransferLayoutTreeRead(reader);
    reader.End();
}

struct FuzzShadowHolder
{
    ShadowSettings shadows;
    template <class Pass> void Transfer(Pass& pass) { shadows.Transfer(pass, kLightShadowsField); }
};

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    SetUpStoredObjectClasses();
    const std::vector<uint8_t> bytes(data, data + size);
    ReadEveryPass<Light>(bytes, [](Light& light) { CheckLight(light); });
    const int16_t version = int16_t(1 + (size > 0 ? data[0] % kLightVersion : 0));
    ReadCheckAndWrite<Light>([&](Light& o) { ReadLightAsVersion(o, bytes, version); },
                             [](Light& light) { CheckLight(light); });
    ReadEveryPass<LightProbeData>(bytes, [](LightProbeData& d) { CheckProbes(d); });
    ReadEveryPass<ProbeVolume>(bytes, [](ProbeVolume& v) { CheckProbeVolume(v); });
    FuzzShadowHolder holder;
    ReadWith(bytes, [&](auto& r) { holder.Transfer(r); });
    ReadWith<SwappedBinaryReader>(
        bytes, [&](auto& r) { holder.Transfer(r); }, kTransferSwapBytes);
    return 0;
}
