#include "animation/clips/ClipAsset.h"
#include "animation/player/ClipPlayer.h"
#include "animation/player/LegacyAnimationState.h"
#include "object/Behaviour.h"
#include "object/ContentObject.h"
#include "object/Entity.h"
#include "object/MessageRegistry.h"
#include "object/types/TypeRegistry.h"
#include "scene/transform/Transform.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <string>
#include <vector>

// One frame of ClipPlayer::Update with sampling for 1000 players, each over a
// root with 60 child transforms and three playing states of clips with a
// rotation and a position curve per transform: a loop cross-fading into a
// second loop (a fade that lasts the whole run) on layer 0 and a third clip
// blended at half weight on layer 1. The budget is 5 ms a frame for the 1000
// players; the counters give the time per player and the share of the budget.
// While the curve bindings are the placeholder that binds nothing, the figure
// is that of playback alone (state advance, queue, fades), not of sampling.

namespace
{

constexpr int kPlayers = 1000;
constexpr int kTransforms = 60;
constexpr double kFrame = 1.0 / 60.0;
constexpr double kBudgetSeconds = 0.005;

template <class T> T* Make()
{
    return static_cast<T*>(CreateObjectOfType(T::GetClassTypeInfo(), 0, MemoryCategory::Default, 0));
}

void InitClasses()
{
    static const bool ready = []
    {
        InitObjectSystem();
        RegisterContentObjectClass();
        RegisterComponentClass();
        RegisterAssetClass();
        RegisterEntityClass();
        RegisterBehaviourClass();
        RegisterTransformClass();
        RegisterClipAssetBaseClass();
        RegisterClipAssetClass();
        RegisterClass<ClipPlayer>({kClipPlayerClassId, kClipPlayerTypeName});
        GetTypeRegistry()->BuildIdTables();
        GetMessageRegistry().Init(GetTypeRegistry(), SceneObject::GetClassTypeInfo());
        GetTypeRegistry()->CallInitHooks();
        GetTypeRegistry()->CallPostInitHooks();
        GetMessageRegistry().BuildHandlerBits();
        return true;
    }();
    (void)ready;
}

// A legacy clip of one rotation and one position curve per child transform.
ClipAsset* MakeClip(const char* name, float phase)
{
    ClipAsset* clip = Make<ClipAsset>();
    clip->SetName(name);
    clip->SetLegacy(true);
    clip->SetSampleRate(30.0f);
    clip->SetWrapMode(2);
    constexpr uint32_t kKeys = 31;
    std::vector<QuaternionKeyframe> q(kKeys);
    std::vector<VectorKeyframe> v(kKeys);
    for (uint32_t k = 0; k < kKeys; ++k)
    {
        const float t = float(k) / 30.0f;
        q[k].time = v[k].time = t;
        q[k].value = Quaternion(0, std::sin((t + phase) * 0.5f), 0, std::cos((t + phase) * 0.5f));
        v[k].value = Vector3(t, std::sin(t + phase), 0);
    }
    clip->rotationCurves.resize(kTransforms);
    clip->positionCurves.resize(kTransforms);
    for (uint32_t i = 0; i < kTransforms; ++i)
    {
        const std::string path = "b" + std::to_string(i);
        clip->rotationCurves[i].path = path.c_str();
        clip->rotationCurves[i].curve.SetKeys(q.data(), kKeys);
        clip->positionCurves[i].path = path.c_str();
        clip->positionCurves[i].curve.SetKeys(v.data(), kKeys);
    }
    clip->ResetRange();
    return clip;
}

ClipPlayer* MakePlayer(ClipAsset* walk, ClipAsset* run, ClipAsset* wave)
{
    Entity* root = Make<Entity>();
    root->AddComponent(Make<Transform>());
    auto* rootTransform = static_cast<Transform*>(root->GetTransform());
    for (int i = 0; i < kTransforms; ++i)
    {
        Entity* child = Make<Entity>();
        child->SetName(("b" + std::to_string(i)).c_str());
        child->AddComponent(Make<Transform>());
        rootTransform->AppendChild(static_cast<Transform*>(child->GetTransform()));
    }
    ClipPlayer* player = Make<ClipPlayer>();
    root->AddComponent(player);
    root->Activate();
    for (ClipAsset* clip : {walk, run, wave})
        player->AddClip(clip, clip->GetName());
    player->FindState("wave")->SetLayer(1);
    player->Play("walk", 0);
    player->CrossFade("run", 1.0e6f, 0);
    player->Blend("wave", 0.5f, 0.0f);
    return player;
}

void BM_ClipPlayerUpdateFrame(benchmark::State& state)
{
    InitClasses();
    ClipAsset* walk = MakeClip("walk", 0.0f);
    ClipAsset* run = MakeClip("run", 0.3f);
    ClipAsset* wave = MakeClip("wave", 0.7f);
    std::vector<ClipPlayer*> players;
    for (int i = 0; i < kPlayers; ++i)
        players.push_back(MakePlayer(walk, run, wave));
    double time = 0.0;
    // The first update builds the bindings; frames after it only validate them.
    for (ClipPlayer* player : players)
        player->Update(time);
    const auto start = std::chrono::steady_clock::now();
    for (auto _ : state)
    {
        time += kFrame;
        for (ClipPlayer* player : players)
            player->Update(time);
    }
    const double elapsed = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    benchmark::DoNotOptimize(players.front()->FindState("run")->GetWeight());
    const double frames = double(std::max<benchmark::IterationCount>(state.iterations(), 1));
    state.counters["per_player_ns"] = elapsed / frames / kPlayers * 1e9;
    // The frame's time over the 5 ms budget: below 1 meets it.
    state.counters["of_budget"] = elapsed / frames / kBudgetSeconds;
    state.counters["bindings_placeholder"] = kClipPlayerBindingsPlaceholder ? 1 : 0;
}
BENCHMARK(BM_ClipPlayerUpdateFrame)->Unit(benchmark::kMillisecond);

} // namespace
