// Drawing 500 styled buttons with text in one repaint, every text layout a
// cache hit, against the same 500 bordered backgrounds drawn by
// DrawTextureWithBorders and the same cached text meshes drawn through the
// text material's pass, without resolving states, fonts, tints or layout.
// Target: at most 1.5 times the peer.
#include "support/BenchDrawing.h"
#include "support/FontBenchWorld.h"

#include "gfx/device/MatrixStateScope.h"
#include "gfx/mesh/ImmediateMeshDrawing.h"
#include "gfx/renderers/screen/ScreenQuad.h"
#include "gfx/textures/Texture2D.h"
#include "object/ManagerTable.h"
#include "text/layout/CachedTextMesh.h"
#include "text/layout/TextModule.h"
#include "ui/imgui/GuiControls.h"
#include "ui/imgui/GuiStyle.h"
#include "ui/imgui/GuiStyleDrawing.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <string>
#include <vector>

namespace
{
// 500 buttons in 20 columns make 25 rows; button 499 lands in column 19, row 24, at x = 1216 and y
// = 672.
constexpr int32_t kButtons = 500;
constexpr int32_t kColumns = 20;

// Sets up the global graphics and GUI state and the buttons that both benchmarks draw. The device
// is a member, so it exists before the constructor body registers its address, and the single
// static instance keeps that address valid between benchmarks.
struct GuiStyleBenchWorld
{
    GuiStyleBenchWorld()
    {
        FontBenchWorld& fonts = GetFontBenchWorld();
        EnsureShaderObjectSystem();
        SetMainGraphicsDevice(&device);
        SetThreadGraphicsDevice(&device);
        ShaderGlobalState::Create();
        CreateTextModule();
        options = Make<GraphicsOptions>();
        SetManager(kGraphicsOptionsSlot, options);
        for (const char* name : {kGuiTextureShaderName, kGuiTextShaderName})
        {
            // The table entries are written directly, keyed by the shader's instance id, so the
            // name index has to be rebuilt once both shaders are in.
            Shader* shader = MakeBenchShader(ids, name, {"ForwardBase"});
            options->GetShaderTable().entries[shader->GetInstanceId()] = String(name);
        }
        options->GetShaderTable().RebuildNameIndex();
        background = Make<Texture2D>();
        background->Reset();
        background->InitStorage(16, 16, kTexFormatA8, 0, 0, 1, 1);
        style.states[kStyleNormal].background = background->GetInstanceId();
        // The peer passes the same four border widths of 4 to DrawTextureWithBorders; change both
        // together or the two no longer draw the same backgrounds.
        style.border = {4, 4, 4, 4};
        style.padding = {6, 6, 3, 3};
        style.alignment = 4;
        style.font = fonts.font->GetInstanceId();
        CreateGuiStates();
        state = GetGuiState(0);
        // The event type is set before the clip stack begins its event, because the event itself
        // is passed in.
        state->event->type = kGuiRepaint;
        state->clipStack.BeginEvent(*state->event);
        for (int32_t i = 0; i < kButtons; ++i)
        {
            const std::string label = "Button " + std::to_string(i);
            // Widens each char to one UTF-16 unit, which is correct only because the labels are
            // plain ASCII.
            labels.emplace_back(label.begin(), label.end());
            rects.push_back({float(i % kColumns) * 64.0f, float(i / kColumns) * 28.0f, 60.0f, 24.0f});
        }
        // A separate loop, because each content is built from a pointer into its label. While
        // labels is still growing, a reallocation moves the strings, and characters stored inside
        // a string object would change address.
        for (int32_t i = 0; i < kButtons; ++i)
            contents.push_back(ControlContent{{labels[i].data(), uint32_t(labels[i].size())}, {}, 0});
    }
    DrawCountingDevice device;
    ShaderPropertyIdSet ids;
    GraphicsOptions* options = nullptr;
    Texture2D* background = nullptr;
    ControlStyle style;
    GuiState* state = nullptr;
    std::vector<std::u16string> labels;
    std::vector<GuiRect> rects;
    std::vector<ControlContent> contents;
};

GuiStyleBenchWorld& GetGuiStyleBenchWorld()
{
    static GuiStyleBenchWorld world;
    return world;
}

void Repaint(GuiStyleBenchWorld& world)
{
    for (int32_t i = 0; i < kButtons; ++i)
        DrawGuiStyle(&world.style, *world.state, world.rects[i], world.contents[i], {});
}

void BM_GuiStyleButtons(benchmark::State& state)
{
    GuiStyleBenchWorld& world = GetGuiStyleBenchWorld();
    // An untimed repaint lays out all the labels first, so the loop measures cached text rather
    // than the first layout.
    Repaint(world);
    // Read after the warm-up repaint, so its draws are not counted in the average.
    const int64_t before = world.device.draws;
    for (auto _ : state)
    {
        // One repaint a frame: the frame's start recycles the dynamic buffers.
        world.device.BeginFrame();
        Repaint(world);
    }
    // Average draws per iteration: 5,000 new draws over 10 iterations would give 500. The lower
    // bound of 1 avoids dividing by zero.
    state.counters["draws/frame"] =
        double(world.device.draws - before) / double(std::max<int64_t>(1, int64_t(state.iterations())));
}
BENCHMARK(BM_GuiStyleButtons)->Unit(benchmark::kMicrosecond);

// The same backgrounds and cached meshes, drawn directly.
void BM_GuiStyleButtonsPeer(benchmark::State& state)
{
    GuiStyleBenchWorld& world = GetGuiStyleBenchWorld();
    // Repaints once so that the text meshes looked up below have already been laid out.
    Repaint(world);
    // What one button needs at draw time. The values are worked out before the loop, which keeps
    // the lookups and the anchoring out of the measured time.
    struct Item
    {
        Rect rect;
        Mesh* mesh;
        Vector2 at;
    };
    std::vector<Item> items;
    for (int32_t i = 0; i < kButtons; ++i)
    {
        const GuiRect& r = world.rects[i];
        CachedTextMesh* cached = GetStyleTextMesh(world.style, r, world.contents[i]);
        // Without a mesh the peer would draw less than the styled version, so the benchmark stops
        // with an error instead of reporting a misleading time.
        if (cached == nullptr)
            return state.SkipWithError("a button's text has no cached mesh");
        const GuiRect text = StyleContentRect(world.style, r);
        items.push_back({Rect(r.x, r.y, r.width, r.height), cached->GetMesh(),
                         cached->GetAnchoredPosition(text.x, text.y, text.width, text.height)});
    }
    Material* backgroundMaterial = GetGuiTextureMaterial();
    Material* textMaterial = GetGuiTextMaterial();
    if (backgroundMaterial == nullptr || textMaterial == nullptr)
        return state.SkipWithError("the GUI materials are missing");
    GraphicsDevice& device = world.device;
    ShaderGlobalState* global = GetShaderGlobalState();
    const uint8_t white[4] = {255, 255, 255, 255};
    const int64_t before = world.device.draws;
    for (auto _ : state)
    {
        world.device.BeginFrame();
        for (const Item& item : items)
        {
            DrawTextureWithBorders(item.rect, world.background, 4, 4, 4, 4, white, backgroundMaterial, -1);
            // Lives for one item only: its destructor runs after this button's text and before the
            // next button's background.
            MatrixStateScope matrices(device);
            Matrix4x4 view;
            // The text is placed by translating the view matrix, so the cached mesh is drawn as it
            // is and its vertices are not rewritten for each position.
            view.SetTranslate(Vector3(item.at.x, item.at.y, 0.0f));
            device.SetViewMatrix(view);
            const int32_t passes = textMaterial->GetPassCount();
            // A null result from ApplyPass skips the draw for that pass. The AND leaves only the
            // channels that both the pass and the text mesh binding name.
            for (int32_t p = 0; p < passes; ++p)
                if (const uint32_t* channels = textMaterial->ApplyPass(p, *global, 0, true))
                    DrawMeshImmediate(*channels & GetTextMeshChannelBinding(), *item.mesh, nullptr);
        }
    }
    state.counters["draws/frame"] =
        double(world.device.draws - before) / double(std::max<int64_t>(1, int64_t(state.iterations())));
}
BENCHMARK(BM_GuiStyleButtonsPeer)->Unit(benchmark::kMicrosecond);
} // namespace
