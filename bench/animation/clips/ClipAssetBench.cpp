/*
 * Builds one large clip in memory, stores it as bytes, and times reading those bytes back against
 * a plain memcpy of them; a third benchmark times event firing on a clip of its own. BigClip
 * builds and stores the clip on first use and keeps the bytes, so both read-side benchmarks work
 * on identical data and the building stays outside their timed loops. NewClip makes sure that the
 * types are registered before it creates a clip.
 */
#include "animation/clips/ClipAsset.h"
#include "object/ContentObject.h"
#include "object/serialize/BinaryReader.h"
#include "object/serialize/BinaryWriter.h"
#include "object/serialize/ByteArrayBlockSource.h"
#include "object/types/TypeRegistry.h"

#include <benchmark/benchmark.h>

#include <cmath>
#include <cstring>
#include <new>
#include <vector>

// The clip's hot paths beside their peers: the binary read of a clip with 100
// rotation, 100 position and 50 float curves of 60 keys and about 200 KB of
// clip data against memcpy of its stored bytes; event firing over 1000 events,
// one 60 Hz frame forward per call.

namespace
{

void InitClasses()
{
    // The static makes the registration run once, on the first call, however many clips are made.
    // The id tables are built last, when all four classes are in the registry.
    static const bool ready = []
    {
        InitObjectSystem();
        RegisterContentObjectClass();
        RegisterAssetClass();
        RegisterClipAssetBaseClass();
        RegisterClipAssetClass();
        GetTypeRegistry()->BuildIdTables();
        return true;
    }();
    (void)ready;
}

ClipAsset* NewClip()
{
    InitClasses();
    return static_cast<ClipAsset*>(CreateObjectOfType(ClipAsset::GetClassTypeInfo(), 0, MemoryCategory::Default, 0));
}

std::vector<uint8_t> StoredBigClip()
{
    ClipAsset* clip = NewClip();
    constexpr uint32_t kKeys = 60;
    clip->rotationCurves.resize(100);
    clip->positionCurves.resize(100);
    clip->floatCurves.resize(50);
    std::vector<QuaternionKeyframe> q(kKeys);
    std::vector<VectorKeyframe> v(kKeys);
    std::vector<Keyframe> f(kKeys);
    for (uint32_t k = 0; k < kKeys; ++k)
    {
        q[k].time = v[k].time = f[k].time = float(k) / 30.0f;
        // Sine and cosine of the same angle give a unit quaternion for each key.
        q[k].value = Quaternion(0, std::sin(k * 0.01f), 0, std::cos(k * 0.01f));
        v[k].value = Vector3(float(k), 0, 0);
        f[k].value = float(k);
    }
    for (uint32_t i = 0; i < 100; ++i)
    {
        clip->rotationCurves[i].path = "root/hips/spine/chest";
        clip->rotationCurves[i].curve.SetKeys(q.data(), kKeys);
        clip->positionCurves[i].path = "root/hips/spine/chest";
        clip->positionCurves[i].curve.SetKeys(v.data(), kKeys);
    }
    for (uint32_t i = 0; i < 50; ++i)
    {
        clip->floatCurves[i].attribute = "m_Intensity";
        clip->floatCurves[i].curve.SetKeys(f.data(), kKeys);
    }
    // 200 KB of clip data: dense samples of 250 curves over 200 frames.
    PagedBlobAllocator& arena = clip->GetArena();
    ClipData* data = new (arena.Allocate(sizeof(ClipData), 16)) ClipData();
    CurveData* curves = NewEmptyCurveData(arena, 16);
    curves->dense.curveCount = 250;
    curves->dense.frameCount = 200;
    RelativeArrayRef<float>(curves->dense.samples, &arena).Resize(250 * 200);
    data->curves.Set(curves);
    RelativeArrayRef<FloatPair>(data->valueRange, &arena).Resize(250);
    // The size is worked out by hand: 250 × 200 floats of 4 bytes make 200,000, and 8,192 more
    // give 208,192. It has to change along with the Resize above.
    clip->SetClipDataRecord(data, 250 * 200 * 4 + 8192);

    DynamicArray<uint8_t> bytes(MemoryCategory::Default);
    {
        // The writer and its cache live in this inner block, so both are finished and gone before
        // the bytes are copied out.
        ByteArrayBlockCache cache(bytes);
        BinaryWriter writer;
        writer.Init(&cache);
        clip->TransferWrite(writer);
        writer.Finish();
    }
    DestroySceneObject(clip);
    return std::vector<uint8_t>(bytes.begin(), bytes.end());
}

const std::vector<uint8_t>& BigClip()
{
    static const std::vector<uint8_t> bytes = StoredBigClip();
    return bytes;
}

void BM_ClipBinaryRead(benchmark::State& state)
{
    DynamicArray<uint8_t> bytes(MemoryCategory::Default);
    for (uint8_t b : BigClip())
        bytes.PushBack(b);
    ClipAsset* clip = NewClip();
    for (auto _ : state)
    {
        // The one clip is reused, so what the last pass read is released first; that release is
        // part of the measured time.
        clip->ReleaseRuntimeData();
        ByteArrayBlockSource source(bytes);
        BinaryReader reader;
        reader.Init(&source, 0, bytes.size());
        clip->TransferRead(reader);
        benchmark::DoNotOptimize(clip->GetClipData());
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * bytes.size());
    DestroySceneObject(clip);
}
BENCHMARK(BM_ClipBinaryRead);

void BM_ClipBytesMemcpyPeer(benchmark::State& state)
{
    const std::vector<uint8_t>& bytes = BigClip();
    std::vector<uint8_t> copy(bytes.size());
    for (auto _ : state)
    {
        std::memcpy(copy.data(), bytes.data(), bytes.size());
        benchmark::DoNotOptimize(copy.data());
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * bytes.size());
}
BENCHMARK(BM_ClipBytesMemcpyPeer);

bool CountDispatch(ClipEvent&, SceneObject*, void*, uintptr_t, uintptr_t)
{
    return true;
}

void BM_FireEvents1000Events60Hz(benchmark::State& state)
{
    ClipAsset* clip = NewClip();
    for (uint32_t i = 0; i < 1000; ++i)
    {
        ClipEvent event;
        event.time = float(i) * 0.01f;
        clip->events.push_back(event);
    }
    SetClipEventDispatchHook(&CountDispatch);
    const float frame = 1.0f / 60.0f;
    float time = 0.0f;
    for (auto _ : state)
    {
        // Each window starts where the last one ended. With an event every 0.01 s, a frame of 1/60
        // s covers 1.67 events on average, and a sweep over all 1000 takes about 600 calls.
        clip->FireEvents(time, time + frame, nullptr, 0, 0, false);
        time += frame;
        if (time > 10.0f)
            time = 0.0f;
    }
    // The hook outlives this function, so it is cleared for whatever runs next in the process.
    SetClipEventDispatchHook(nullptr);
    DestroySceneObject(clip);
}
BENCHMARK(BM_FireEvents1000Events60Hz);

} // namespace
