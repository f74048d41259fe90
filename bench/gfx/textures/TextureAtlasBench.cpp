#define STB_RECT_PACK_IMPLEMENTATION
#include <stb/stb_rect_pack.h>

#include "gfx/textures/TextureAtlas.h"

#include <benchmark/benchmark.h>

#include <vector>

// The packing step of BuildTextureAtlas (the split tree with its growth and
// shrink rounds) on 256 and 2,000 rectangles of 4..68 pixels, beside
// stb_rect_pack's skyline packer placing the same rectangles into the atlas
// size the split tree ended with.

namespace {

std::vector<AtlasPlacement> MakeSizes(int32_t count)
{
    std::vector<AtlasPlacement> sizes(static_cast<size_t>(count));
    uint32_t seed = 7;
    for (AtlasPlacement& p : sizes)
    {
        seed = seed * 1664525u + 1013904223u;
        p.width = 4 + int32_t((seed >> 8) % 65);
        p.height = 4 + int32_t((seed >> 20) % 65);
    }
    return sizes;
}

void BM_AtlasSplitTree(benchmark::State& state)
{
    const std::vector<AtlasPlacement> sizes = MakeSizes(int32_t(state.range(0)));
    std::vector<int32_t> order(sizes.size());
    int32_t width = 0, height = 0;
    for (auto _ : state)
    {
        std::vector<AtlasPlacement> items = sizes;
        int32_t mode = kAtlasPixelCopy;
        AtlasNode* root = nullptr;
        const bool packed = PackAtlasPlacements(4096, 0, mode, int32_t(items.size()), items.data(), order.data(),
                                                width, height, root);
        benchmark::DoNotOptimize(packed);
        AtlasNode::Delete(root);
    }
    state.counters["atlas"] = double(width) * 10000.0 + double(height);
}
BENCHMARK(BM_AtlasSplitTree)->Arg(256)->Arg(2000)->Unit(benchmark::kMicrosecond);

void BM_StbRectPack(benchmark::State& state)
{
    const std::vector<AtlasPlacement> sizes = MakeSizes(int32_t(state.range(0)));
    // The size our packer settles on, so both fill the same area.
    std::vector<AtlasPlacement> items = sizes;
    std::vector<int32_t> order(sizes.size());
    int32_t width = 0, height = 0, mode = kAtlasPixelCopy;
    AtlasNode* root = nullptr;
    PackAtlasPlacements(4096, 0, mode, int32_t(items.size()), items.data(), order.data(), width, height, root);
    AtlasNode::Delete(root);
    std::vector<stbrp_node> nodes(static_cast<size_t>(width));
    std::vector<stbrp_rect> rects(sizes.size());
    int allPacked = 1;
    for (auto _ : state)
    {
        for (size_t i = 0; i < sizes.size(); ++i)
            rects[i] = {int(i), sizes[i].width, sizes[i].height, 0, 0, 0};
        stbrp_context context;
        stbrp_init_target(&context, width, height, nodes.data(), int(nodes.size()));
        allPacked = stbrp_pack_rects(&context, rects.data(), int(rects.size()));
        benchmark::DoNotOptimize(rects.data());
    }
    state.counters["all_packed"] = allPacked;
}
BENCHMARK(BM_StbRectPack)->Arg(256)->Arg(2000)->Unit(benchmark::kMicrosecond);

} // namespace
