// The screen and world texts' hot paths.
//
// Drawing 200 screen texts a frame, every layout a cache hit, against drawing
// the same 200 cached meshes through the device's immediate mesh draw with
// the same matrices and material pass, without the element layer. Target: at
// most 1.2 times the peer.
//
// A world text's rebuild of a 100-character text on a cache hit (the copy
// through the matrix), against Mesh::CopyTransformedFrom of the same cached
// mesh alone. Target: at most 1.2 times the peer.
#include "support/BenchDrawing.h"
#include "support/FontBenchWorld.h"

#include "gfx/device/MatrixStateScope.h"
#include "gfx/mesh/ImmediateMeshDrawing.h"
#include "gfx/mesh/Mesh.h"
#include "gfx/vertex/VertexFormatCache.h"
#include "object/Entity.h"
#include "scene/transform/Transform.h"
#include "text/layout/CachedTextMesh.h"
#include "text/layout/ScreenText.h"
#include "text/layout/WorldText.h"

#include <benchmark/benchmark.h>

#include <cmath>
#include <string>
#include <vector>

namespace
{
// Times two pairs of loops, each setting an element-layer path beside the bare engine calls it is
// held against. A static world, built on first use, supplies a draw-counting device, a material
// and 200 screen texts on one shared font. The direct-draw row takes its meshes and block offsets
// from those same texts, and the copy row looks up its mesh with the same hundred characters the
// world text shows, so each pair works on matching content. The world must exist before a
// benchmark asks for the global shader state or relies on the font's default material, since its
// constructor sets both.
constexpr int32_t kScreenTexts = 200;
const Rect kCamera(0, 0, 1280, 720);

struct TextElementBenchWorld
{
    TextElementBenchWorld()
    {
        FontBenchWorld& fonts = GetFontBenchWorld();
        if (!ShaderPropertyNamesExist())
            InitShaderPropertyNames();
        if (!ShaderTagRegistry::Exists())
            InitShaderModule();
        SetMainGraphicsDevice(&device);
        SetThreadGraphicsDevice(&device);
        ShaderGlobalState::Create();
        Shader* shader = MakeBenchShader(ids, "Bench/Text", {"ForwardBase"});
        material = Make<Material>();
        material->Reset();
        material->SetShaderReference(shader);
        // No text here is given a material of its own. Putting this one on the font lets the
        // direct row apply the same material through world.material.
        fonts.font->defaultMaterial = material->GetInstanceId();
        for (int32_t i = 0; i < kScreenTexts; ++i)
        {
            Entity* entity = Make<Entity>();
            // The transform goes in before GetTransform() is called below, whose result is cast
            // and used without a null check.
            entity->AddComponent(Make<Transform>());
            entity->Activate();
            // Positions are fractions of the camera's rectangle, ten texts to a row and twenty
            // rows: text 57 gets (0.7, 0.25), and the last row sits at y = 0.95.
            static_cast<Transform*>(entity->GetTransform())
                ->SetLocalPosition(Vector3(float(i % 10) / 10.0f, float(i / 10) / 20.0f, 0.0f));
            ScreenText* text = Make<ScreenText>();
            text->Reset();
            entity->AddComponent(text);
            text->SetFont(fonts.font->GetInstanceId());
            // The number makes each string different, "Score 1000" to "Score 1199", so the 200
            // texts cannot share one layout.
            text->SetText(String(("Score " + std::to_string(1000 + i)).c_str()));
            texts.push_back(text);
        }
    }
    DrawCountingDevice device;
    ShaderPropertyIdSet ids;
    Material* material = nullptr;
    std::vector<ScreenText*> texts;
};

TextElementBenchWorld& GetTextElementBenchWorld()
{
    // The global device pointers refer to a member of this object, so it has to keep one address;
    // a function-local static does, and is built once for all four benchmarks.
    static TextElementBenchWorld world;
    return world;
}

void BM_DrawScreenTexts(benchmark::State& state)
{
    TextElementBenchWorld& world = GetTextElementBenchWorld();
    ShaderGlobalState* global = GetShaderGlobalState();
    for (ScreenText* text : world.texts)
        text->Draw(kCamera, global);
    // Read after the untimed pass above, which fills the layout cache, so the warm-up draws are
    // left out of the counter.
    const int64_t before = world.device.draws;
    for (auto _ : state)
        for (ScreenText* text : world.texts)
            text->Draw(kCamera, global);
    state.counters["draws/frame"] =
        double(world.device.draws - before) / double(std::max<int64_t>(1, int64_t(state.iterations())));
}
BENCHMARK(BM_DrawScreenTexts)->Unit(benchmark::kMicrosecond);

// The same meshes with the same matrices and pass, drawn directly.
void BM_DrawCachedMeshesDirectly(benchmark::State& state)
{
    TextElementBenchWorld& world = GetTextElementBenchWorld();
    Font* font = GetFontBenchWorld().font;
    struct Item
    {
        Mesh* mesh;
        Matrix4x4 world;
    };
    // The mesh pointers are borrowed from the text cache, so the cached meshes must stay alive
    // until the timed loop ends.
    std::vector<Item> items;
    for (ScreenText* text : world.texts)
    {
        Vector2 block;
        CachedTextMesh* cached = text->RequestLayout(*font, block);
        const Vector3 p = static_cast<Transform*>(text->GetEntity()->GetTransform())->GetWorldPosition();
        Matrix4x4 m;
        // Turns the fraction into pixels and rounds to the nearest whole one: text 57 at (0.7,
        // 0.25) on 1280 x 720 lands at (896, 180). The scale that follows flips y, which is why
        // the block's y offset is negated.
        m.SetTranslate(
            Vector3(std::floor(kCamera.width * p.x + 0.5f), std::floor(kCamera.height * p.y + 0.5f), 0));
        m.Scale(Vector3(1, -1, 1));
        m.Translate(Vector3(block.x, -block.y, 0));
        items.push_back({cached->GetMesh(), m});
    }
    GraphicsDevice& device = world.device;
    ShaderGlobalState* global = GetShaderGlobalState();
    Matrix4x4 projection, identity;
    // One unit is one pixel across the camera's rectangle. All matrices are built before the loop,
    // so the timing covers setting them but not computing them.
    projection.SetOrtho(0, kCamera.width, 0, kCamera.height, -100.0f, 100.0f);
    identity.SetIdentity();
    const int64_t before = world.device.draws;
    for (auto _ : state)
        for (const Item& item : items)
        {
            MatrixStateScope matrices(device);
            device.SetProjectionMatrix(projection);
            device.SetViewMatrix(identity);
            device.SetWorldMatrix(item.world);
            const int32_t passes = world.material->GetPassCount();
            // A pass for which ApplyPass returns null is skipped. Otherwise the channels it
            // reports are masked to those the text mesh binding has.
            for (int32_t i = 0; i < passes; ++i)
                if (const uint32_t* channels = world.material->ApplyPass(i, *global, 0, true))
                    DrawMeshImmediate(*channels & GetTextMeshChannelBinding(), *item.mesh, nullptr);
        }
    state.counters["draws/frame"] =
        double(world.device.draws - before) / double(std::max<int64_t>(1, int64_t(state.iterations())));
}
BENCHMARK(BM_DrawCachedMeshesDirectly)->Unit(benchmark::kMicrosecond);

std::string HundredCharacters()
{
    // Narrows each UTF-16 unit to a char, which keeps the text intact only for ASCII, and needs at
    // least 100 units in the source.
    std::u16string units = ThousandCharacters();
    return std::string(units.begin(), units.begin() + 100);
}

void BM_WorldTextRebuild(benchmark::State& state)
{
    // Called for its side effects: the device and the font's default material must be in place
    // before the text is made.
    GetTextElementBenchWorld();
    WorldText* text = Make<WorldText>();
    text->Reset();
    text->SetFont(GetFontBenchWorld().font->GetInstanceId());
    text->SetText(String(HundredCharacters().c_str()));
    for (auto _ : state)
        text->Rebuild();
    state.counters["vertices"] = double(text->GetMesh()->GetVertexCount());
}
BENCHMARK(BM_WorldTextRebuild)->Unit(benchmark::kMicrosecond);

void BM_CopyTransformedCachedMesh(benchmark::State& state)
{
    GetTextElementBenchWorld();
    FontData& data = GetFontBenchWorld().font->GetFontData();
    const std::string ascii = HundredCharacters();
    std::u16string units(ascii.begin(), ascii.end());
    CachedTextSettings settings;
    settings.tabSize = kDefaultTextTabSize;
    settings.richText = true;
    // The lookup happens once, outside the loop, so this row times the copy alone while Rebuild
    // also pays for finding its mesh.
    CachedTextMesh* cached = GetCachedTextMesh(reinterpret_cast<const uint16_t*>(units.data()),
                                               int32_t(units.size()), &data, settings);
    Mesh* target = Make<Mesh>();
    target->Reset();
    Matrix4x4 m;
    m.SetTranslate(Vector3(0.5f, 0.25f, 0));
    m.Scale(Vector3(0.1f, -0.1f, 0.1f));
    for (auto _ : state)
        target->CopyTransformedFrom(*cached->GetMesh(), m);
    state.counters["vertices"] = double(target->GetVertexCount());
}
BENCHMARK(BM_CopyTransformedCachedMesh)->Unit(benchmark::kMicrosecond);
} // namespace
