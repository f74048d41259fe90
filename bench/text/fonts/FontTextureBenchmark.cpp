// The dynamic font texture's two hot paths.
//
// Requesting a 1,000-character text whose characters are all in the texture
// (what every frame of shown text costs), against std::map look-ups of the
// same 1,000 keys. Target: at least 2 times faster.
//
// Placing 2,000 glyph rectangles of mixed sizes into the texture the growth
// rules give them, against stb_rect_pack packing the same rectangles into a
// texture of the same size. Target: at most 2 times the peer. Our packer keeps
// its cell, candidate and sliding rules (the texture is split into cells so a
// rebuild can keep the frame's characters together); stb's skyline sees one
// large area.
#include "support/FontBenchWorld.h"
#include "text/fonts/Font.h"
#include "text/fonts/FontTexture.h"

#include <benchmark/benchmark.h>

#define STB_RECT_PACK_IMPLEMENTATION
#include <stb/stb_rect_pack.h>

#include <map>
#include <random>
#include <string>
#include <tuple>
#include <vector>

namespace
{
void BM_RequestPresentCharacters(benchmark::State& state)
{
    Font* font = GetFontBenchWorld().font;
    const std::u16string text = ThousandCharacters();
    const auto* units = reinterpret_cast<const uint16_t*>(text.data());
    FontData& data = font->GetFontData();
    data.RequestCharacters(units, int32_t(text.size()), 0, 1.0f, 0, nullptr, 0);
    for (auto _ : state)
    {
        data.RequestCharacters(units, int32_t(text.size()), 0, 1.0f, 0, nullptr, 0);
        benchmark::ClobberMemory();
    }
    state.counters["glyphs"] = double(data.characterLookup.size());
}
BENCHMARK(BM_RequestPresentCharacters);

void BM_StdMapLookUps(benchmark::State& state)
{
    using Key = std::tuple<int32_t, int32_t, int32_t, float>;
    std::map<Key, GlyphRecord> table;
    for (const GlyphRecord& record : GetFontBenchWorld().font->GetFontData().characterLookup)
        table.emplace(Key{record.index, record.size, record.style, record.scale}, record);
    const std::u16string text = ThousandCharacters();
    for (auto _ : state)
    {
        int32_t found = 0;
        for (char16_t c : text)
        {
            auto it = table.find(Key{int32_t(c), 16, 0, 1.0f});
            if (it != table.end())
            {
                it->second.lastUsedFrame = 1;
                ++found;
            }
        }
        benchmark::DoNotOptimize(found);
    }
    state.counters["glyphs"] = double(table.size());
}
BENCHMARK(BM_StdMapLookUps);

// 2,000 glyph rectangles of sizes 8 to 48 px, padded by one texel per side.
std::vector<std::pair<int32_t, int32_t>> MixedGlyphRects()
{
    std::mt19937 random(191);
    std::uniform_int_distribution<int32_t> size(8, 48);
    std::uniform_real_distribution<float> shape(0.3f, 1.0f);
    std::vector<std::pair<int32_t, int32_t>> rects;
    for (int i = 0; i < 2000; ++i)
    {
        const int32_t s = size(random);
        rects.emplace_back(int32_t(float(s) * shape(random)) + 2, int32_t(float(s) * (shape(random) + 0.2f)) + 2);
    }
    return rects;
}

// The texture size and cell the growth rules reach for the rectangles.
struct PackTarget
{
    int32_t width = 256, height = 256, cell = 1;
};
PackTarget FindPackTarget(FontData& data, const std::vector<std::pair<int32_t, int32_t>>& rects)
{
    data.textureWidth = data.textureHeight = 256;
    data.cellSize = 128;
    for (;;)
    {
        data.cellIndex = 0;
        data.ResetPacking();
        bool all = true;
        for (const auto& [w, h] : rects)
        {
            int32_t x = 0, y = 0;
            if (!data.PlaceRect(w, h, x, y))
            {
                all = false;
                break;
            }
        }
        if (all)
            return {data.textureWidth, data.textureHeight, data.cellSize};
        data.GrowTexture(48);
    }
}

void BM_PlaceGlyphRects(benchmark::State& state)
{
    FontData& data = GetFontBenchWorld().font->GetFontData();
    const auto rects = MixedGlyphRects();
    const PackTarget target = FindPackTarget(data, rects);
    for (auto _ : state)
    {
        data.textureWidth = target.width;
        data.textureHeight = target.height;
        data.cellSize = target.cell;
        data.cellIndex = 0;
        data.ResetPacking();
        int32_t placed = 0;
        for (const auto& [w, h] : rects)
        {
            int32_t x = 0, y = 0;
            placed += data.PlaceRect(w, h, x, y);
        }
        benchmark::DoNotOptimize(placed);
    }
    state.counters["width"] = target.width;
    state.counters["height"] = target.height;
    data.RebuildTexture();
}
BENCHMARK(BM_PlaceGlyphRects)->Unit(benchmark::kMicrosecond);

void BM_StbRectPack(benchmark::State& state)
{
    FontData& data = GetFontBenchWorld().font->GetFontData();
    const auto rects = MixedGlyphRects();
    const PackTarget target = FindPackTarget(data, rects);
    data.RebuildTexture();
    std::vector<stbrp_node> nodes(size_t(target.width));
    std::vector<stbrp_rect> packed(rects.size());
    int32_t placed = 0;
    for (auto _ : state)
    {
        for (size_t i = 0; i < rects.size(); ++i)
            packed[i] = stbrp_rect{int(i), rects[i].first, rects[i].second, 0, 0, 0};
        stbrp_context context;
        stbrp_init_target(&context, target.width, target.height, nodes.data(), int(nodes.size()));
        stbrp_pack_rects(&context, packed.data(), int(packed.size()));
        placed = 0;
        for (const stbrp_rect& r : packed)
            placed += r.was_packed != 0;
        benchmark::DoNotOptimize(placed);
    }
    state.counters["width"] = target.width;
    state.counters["height"] = target.height;
    state.counters["placed"] = placed;
}
BENCHMARK(BM_StbRectPack)->Unit(benchmark::kMicrosecond);
} // namespace
