// Building the system font table over the installed fonts (the cost of the
// first face look-up), against fontconfig's FcFontList over the same folders
// with family, style, file and index, its configuration and cache loaded per
// run. Target: at most 2 times the peer on a warm cache. We open each face
// through FreeType; fontconfig reads what its cache kept of them.
#include "files/FileSystem.h"
#include "text/fonts/FontFaces.h"
#include "text/fonts/FontSystem.h"

#include <benchmark/benchmark.h>
#include <fontconfig/fontconfig.h>

namespace
{
struct Setup
{
    Setup()
    {
        if (GetFileSystem() == nullptr)
            CreateFileSystem();
        InitFontSystem();
    }
};

void BM_BuildSystemFontTable(benchmark::State& state)
{
    static Setup setup;
    size_t entries = 0;
    for (auto _ : state)
    {
        DestroySystemFontTable();
        CreateSystemFontTable();
        BuildSystemFontTable();
        entries = GetSystemFontTable()->size();
        benchmark::DoNotOptimize(entries);
    }
    state.counters["entries"] = double(entries);
}
BENCHMARK(BM_BuildSystemFontTable)->Unit(benchmark::kMillisecond);

void BM_FcFontList(benchmark::State& state)
{
    size_t fonts = 0;
    for (auto _ : state)
    {
        FcConfig* config = FcInitLoadConfigAndFonts();
        FcPattern* pattern = FcPatternCreate();
        FcObjectSet* objects = FcObjectSetBuild(FC_FAMILY, FC_STYLE, FC_FILE, FC_INDEX, nullptr);
        FcFontSet* set = FcFontList(config, pattern, objects);
        fonts = set != nullptr ? size_t(set->nfont) : 0;
        benchmark::DoNotOptimize(fonts);
        if (set != nullptr)
            FcFontSetDestroy(set);
        FcObjectSetDestroy(objects);
        FcPatternDestroy(pattern);
        FcConfigDestroy(config);
    }
    state.counters["fonts"] = double(fonts);
}
BENCHMARK(BM_FcFontList)->Unit(benchmark::kMillisecond);
} // namespace
