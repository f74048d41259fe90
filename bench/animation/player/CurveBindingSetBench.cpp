/*
 * Compares the binding key set with the standard one on identical keys, then times the two users
 * of such bindings: a full rebuild and the per-frame sampling. The keys and the scene are built
 * once, on first use, and kept for the whole run. Both player benchmarks resolve their curves by
 * bone name under the same scene root, so the names in the clips have to match the entities made
 * in Scene.
 */
#include "animation/clips/ClipAsset.h"
#include "animation/player/ClipCurveBinding.h"
#include "animation/player/ClipPlayerBindings.h"
#include "animation/player/LegacyAnimationState.h"
#include "object/ContentObject.h"
#include "object/Entity.h"
#include "object/types/TypeRegistry.h"
#include "scene/transform/Transform.h"

#include <benchmark/benchmark.h>

#include <cstring>
#include <string>
#include <unordered_set>
#include <vector>

// The key set of a clip player's binding rebuild: inserting 10^4 keys of
// distinct paths into a fresh set (room for 1024, as each rebuild starts) and
// finding each once, against std::unordered_set over the same keys with the
// same ELF hash and equality. Then the whole rebuild of a player with 20
// clips of 200 curves each over 200 transforms (reported; it runs on change).

namespace
{

constexpr uint32_t kKeys = 10000;

// The keys hold bare pointers into the strings of paths, so paths must outlive them and must not
// change. Moving the whole struct is fine, because a moved vector keeps its elements where they
// are.
struct KeyTexts
{
    std::vector<std::string> paths;
    std::vector<CurveBindingKey> keys;
};

const KeyTexts& Keys()
{
    static const KeyTexts texts = []
    {
        KeyTexts t;
        for (uint32_t i = 0; i < kKeys; ++i)
            t.paths.push_back("Hips/Spine/Chest/node" + std::to_string(i));
        // A separate loop, run after all paths exist: growth of the vector in the first loop can
        // relocate the strings and would leave earlier keys pointing at freed text.
        for (uint32_t i = 0; i < kKeys; ++i)
        {
            // Odd entries ask for rotation and even ones for position, so the equality test meets
            // both attributes.
            const char* attribute = i % 2 ? kCurveRotationAttribute : kCurvePositionAttribute;
            t.keys.push_back({t.paths[i].c_str(), 4, attribute, nullptr,
                              HashCurveBindingKey(t.paths[i].c_str(), attribute), -1});
        }
        return t;
    }();
    return texts;
}

struct KeyHash
{
    // Returns the hash stored when the key was made, so the standard set spends no time hashing
    // text.
    size_t operator()(const CurveBindingKey& key) const { return key.hash; }
};
struct KeyEqual
{
    bool operator()(const CurveBindingKey& a, const CurveBindingKey& b) const { return CurveBindingKeysEqual(a, b); }
};

void BM_CurveBindingSetInsertFind(benchmark::State& state)
{
    const KeyTexts& texts = Keys();
    for (auto _ : state)
    {
        // A fresh set each time, so its growth from the initial room up to 10000 keys is part of
        // the figure.
        CurveBindingSet set;
        set.Init();
        for (const CurveBindingKey& key : texts.keys)
            benchmark::DoNotOptimize(set.Insert(key));
        int64_t found = 0;
        // Dereferenced without a check, which holds because every key looked up was inserted just
        // above.
        for (const CurveBindingKey& key : texts.keys)
            found += set.Find(key)->bindingIndex;
        benchmark::DoNotOptimize(found);
    }
    state.SetItemsProcessed(int64_t(state.iterations()) * kKeys);
}
BENCHMARK(BM_CurveBindingSetInsertFind);

void BM_UnorderedSetInsertFind(benchmark::State& state)
{
    const KeyTexts& texts = Keys();
    for (auto _ : state)
    {
        std::unordered_set<CurveBindingKey, KeyHash, KeyEqual> set;
        // Matches the starting room of the other set, so both have to grow on the way to 10000
        // keys.
        set.reserve(1024);
        int32_t next = 0;
        for (const CurveBindingKey& key : texts.keys)
        {
            // The shared keys are const, so the index goes into a copy.
            CurveBindingKey entry = key;
            entry.bindingIndex = next;
            // The index advances only when the key was new, which keeps the indices dense even
            // with duplicates. All keys here differ, so next ends at 10000.
            if (set.insert(entry).second)
                ++next;
        }
        int64_t found = 0;
        for (const CurveBindingKey& key : texts.keys)
            found += set.find(key)->bindingIndex;
        benchmark::DoNotOptimize(found);
    }
    state.SetItemsProcessed(int64_t(state.iterations()) * kKeys);
}
BENCHMARK(BM_UnorderedSetInsertFind);

// ---- the rebuild ---------------------------------------------------------------------------------------

struct RebuildScene
{
    Transform* root = nullptr;
    std::vector<LegacyAnimationState*> states;
};

// Both player benchmarks go through this function, so the classes are registered once whichever of
// them runs first.
RebuildScene& Scene()
{
    static RebuildScene scene = []
    {
        InitObjectSystem();
        RegisterContentObjectClass();
        RegisterComponentClass();
        RegisterAssetClass();
        RegisterEntityClass();
        RegisterTransformClass();
        RegisterClipAssetBaseClass();
        RegisterClipAssetClass();
        GetTypeRegistry()->BuildIdTables();
        auto make = [](const TypeInfo* type) { return CreateObjectOfType(type, 0, MemoryCategory::Default, 0); };
        constexpr int kTransforms = 200;
        RebuildScene s;
        auto* rootEntity = static_cast<Entity*>(make(Entity::GetClassTypeInfo()));
        s.root = static_cast<Transform*>(make(Transform::GetClassTypeInfo()));
        rootEntity->AddComponent(s.root);
        std::vector<std::string> names;
        for (int i = 0; i < kTransforms; ++i)
        {
            // The same names go to the entities and into the curve paths further down; a curve
            // finds its transform by this text.
            names.push_back("bone" + std::to_string(i));
            auto* entity = static_cast<Entity*>(make(Entity::GetClassTypeInfo()));
            entity->SetName(names.back().c_str());
            auto* transform = static_cast<Transform*>(make(Transform::GetClassTypeInfo()));
            entity->AddComponent(transform);
            s.root->AppendChild(transform);
        }
        KeyframeCurve curve;
        const Keyframe keys[] = {Keyframe(0.0f, 0.0f), Keyframe(1.0f, 1.0f)};
        curve.SetKeys(keys, 2);
        for (int c = 0; c < 20; ++c)
        {
            auto* clip = static_cast<ClipAsset*>(make(ClipAsset::GetClassTypeInfo()));
            clip->SetLegacy(true);
            // 200 curves: position and rotation x on 100 transforms, each clip its own hundred.
            for (int i = 0; i < 100; ++i)
            {
                // Each clip starts 37 bones further on and wraps at 200: clip 0 covers bones 0 to
                // 99, clip 5 covers 185 to 199 and then 0 to 84. The ranges overlap, so the 4000
                // curves name only 400 different pairs of path and property, and the rebuild has
                // to merge many duplicates.
                const char* path = names[size_t((c * 37 + i) % kTransforms)].c_str();
                clip->SetCurve(path, 4, 0, "m_LocalPosition.x", &curve, false);
                clip->SetCurve(path, 4, 0, "m_LocalRotation.x", &curve, false);
            }
            auto* state = new LegacyAnimationState();
            state->Init(String("clip"), clip, 0.0, 2, false);
            s.states.push_back(state);
        }
        return s;
    }();
    return scene;
}

void BM_RebuildTwentyClipsOfTwoHundredCurves(benchmark::State& state)
{
    RebuildScene& scene = Scene();
    // Lives across the iterations, so from the second one on Rebuild also has the previous result
    // to replace.
    ClipPlayerBindings bindings(kCurveBindingCategory);
    for (auto _ : state)
    {
        bindings.Rebuild(*scene.root, scene.states.data(), uint32_t(scene.states.size()));
        benchmark::DoNotOptimize(bindings.GetTargetCount());
    }
    state.counters["targets"] = double(bindings.GetTargetCount());
    // Items are curves, 20 * 200 = 4000 for each rebuild.
    state.SetItemsProcessed(int64_t(state.iterations()) * 20 * 200);
}
BENCHMARK(BM_RebuildTwentyClipsOfTwoHundredCurves)->Unit(benchmark::kMicrosecond);

// One player's sampling: three playing states on one layer (one of them
// fading in against another) over 60 transforms with rotation and position
// curves of 31 keys. Budget: 1000 such players in under 5 ms a frame.
void BM_SampleThreeStatesOverSixtyTransforms(benchmark::State& state)
{
    // Only the root is taken from the shared scene. The clips below address the first 60 of its
    // 200 bones and bring their own states.
    RebuildScene& scene = Scene();
    std::vector<std::string> names;
    for (int i = 0; i < 60; ++i)
        names.push_back("bone" + std::to_string(i));
    auto make = [](const TypeInfo* type) { return CreateObjectOfType(type, 0, MemoryCategory::Default, 0); };
    // One curve for each of four rotation and three position components, shifted in phase by c.
    std::vector<KeyframeCurve> components(7);
    for (int c = 0; c < 7; ++c)
    {
        std::vector<Keyframe> keys;
        // The bound is inclusive, which gives 31 keys from 0 to 1 second.
        for (int k = 0; k <= 30; ++k)
            keys.push_back(Keyframe(float(k) / 30.0f, std::sin(float(k + c) * 0.2f)));
        components[size_t(c)].SetKeys(keys.data(), uint32_t(keys.size()));
        components[size_t(c)].SetLinearTangents();
    }
    const char* properties[7] = {"m_LocalRotation.x", "m_LocalRotation.y", "m_LocalRotation.z", "m_LocalRotation.w",
                                 "m_LocalPosition.x", "m_LocalPosition.y", "m_LocalPosition.z"};
    std::vector<LegacyAnimationState*> states;
    const float weights[3] = {1.0f, 0.6f, 0.4f};
    for (int s = 0; s < 3; ++s)
    {
        auto* clip = static_cast<ClipAsset*>(make(ClipAsset::GetClassTypeInfo()));
        clip->SetLegacy(true);
        // Component (c + s) % 7 rotates the curves from clip to clip: for s = 2, property 6 takes
        // curve 1. The three states therefore disagree on every property and blending has real
        // differences to mix.
        for (const std::string& name : names)
            for (int c = 0; c < 7; ++c)
                clip->SetCurve(name.c_str(), 4, 0, properties[c], &components[size_t((c + s) % 7)], false);
        auto* played = new LegacyAnimationState();
        played->Init(String("clip"), clip, 0.0, 2, false);
        played->SetEnabled(true);
        played->SetWeight(weights[s], false);
        states.push_back(played);
    }
    ClipPlayerBindings bindings(kCurveBindingCategory);
    // Done once, outside the timing. Sample is then given the same states in the same order and
    // count as this call.
    bindings.Rebuild(*scene.root, states.data(), 3);
    float t = 0.0f;
    for (auto _ : state)
    {
        // Steps by roughly a sixtieth of a second and returns to 0 once past 0.97. The highest
        // time sampled is about 0.985, so the clip never reaches its last key at 1.0.
        t = t >= 0.97f ? 0.0f : t + 0.0167f;
        for (LegacyAnimationState* played : states)
            played->SetTime(t);
        bindings.Sample(states.data(), 3, false);
    }
    // One item is one frame of one player, so the budget allows 5 us for each.
    state.SetItemsProcessed(int64_t(state.iterations()));
    for (LegacyAnimationState* played : states)
        delete played;
}
BENCHMARK(BM_SampleThreeStatesOverSixtyTransforms);

} // namespace
