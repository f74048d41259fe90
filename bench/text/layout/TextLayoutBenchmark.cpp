// The text layout's hot paths.
//
// Laying out a 1,000-character paragraph with wrapping and two rich-text tags
// (every glyph already in the font texture), against HarfBuzz shaping the
// same text with the same face plus a greedy line breaker over its advances.
// Target: at most 1.0 times the peer (we shape nothing).
//
// A cache hit among 500 cached texts, against std::unordered_map keyed by a
// hash of the same text and settings. Target: at most 1.5 times the peer.
//
// The per-frame sweep over 500 entries of which none expires, against a loop
// over 500 frame stamps in a std::vector. Target: at most 1.5 times the peer.
#include "support/FontBenchWorld.h"
#include "text/layout/CachedTextMesh.h"
#include "text/layout/TextLayouter.h"

#include <benchmark/benchmark.h>
#include <harfbuzz/hb.h>

#include <fstream>
#include <functional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

namespace
{
// Times three text-layout paths, each followed by a simpler peer: laying out a paragraph, finding
// a cached mesh, and sweeping the cache. The paragraph pair starts from one source text and wraps
// at the same width, with the tags going to the engine's layouter alone. The cache rows share a
// static set of 500 labels whose constructor requests every mesh once, so later requests with the
// same settings can hit. The hit row and its map peer walk the labels in the same scattered order.
constexpr int32_t kSize = FontBenchWorld::kFontSize;
constexpr float kWrapWidth = 400.0f;
constexpr const char* kDejaVuSans = "/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf";

std::u16string Paragraph(bool withTags)
{
    std::u16string text = ThousandCharacters();
    if (withTags)
    {
        // Two tags over words, the text staying 1,000 characters long.
        text.replace(100, 10, u"<b>bold</b>");
        text.replace(500, 26, u"<color=red>coloured</color>");
        text.resize(1000);
    }
    return text;
}

void BM_LayOutParagraph(benchmark::State& state)
{
    FontData& data = GetFontBenchWorld().font->GetFontData();
    const std::u16string text = Paragraph(true);
    TextVertexArray vertices(kTextLayoutCategory);
    // Room for four vertices per character and four more, 4,004 for 1,000 characters. The array is
    // sized once and reused, so growing it is not timed.
    vertices.ResizeInitialized(uint32_t(4 * text.size() + 4));
    TextLayoutSettings settings;
    settings.text = reinterpret_cast<const uint16_t*>(text.data());
    settings.length = int32_t(text.size());
    settings.fontData = &data;
    settings.richText = true;
    settings.extents = Vector2(kWrapWidth, kUnboundedTextExtent);
    settings.pixelCorrect = true;
    settings.vertices = &vertices;
    size_t lines = 0;
    for (auto _ : state)
    {
        // A fresh layouter each time puts construction and Prepare() into the measurement. The
        // settings hold pointers to the text and the vertex array, so both must outlive it.
        TextLayouter layouter(settings);
        layouter.Prepare();
        benchmark::DoNotOptimize(layouter.LayOut(nullptr));
        lines = layouter.GetLines().size();
    }
    state.counters["lines"] = double(lines);
}
BENCHMARK(BM_LayOutParagraph)->Unit(benchmark::kMicrosecond);

// Holds one reference to each HarfBuzz object for the length of a run and releases them in its
// destructor, so an instance must not be copied.
struct HarfBuzzFont
{
    HarfBuzzFont()
    {
        blob = hb_blob_create_from_file(kDejaVuSans);
        face = hb_face_create(blob, 0);
        font = hb_font_create(face);
        // Sets the scale to 64 units per pixel, so that dividing an advance by 64 gives pixels at
        // the same size the engine's font uses.
        hb_font_set_scale(font, kSize * 64, kSize * 64);
        buffer = hb_buffer_create();
    }
    ~HarfBuzzFont()
    {
        hb_buffer_destroy(buffer);
        hb_font_destroy(font);
        hb_face_destroy(face);
        hb_blob_destroy(blob);
    }
    hb_blob_t* blob;
    hb_face_t* face;
    hb_font_t* font;
    hb_buffer_t* buffer;
};

void BM_HarfBuzzShapeAndBreak(benchmark::State& state)
{
    HarfBuzzFont hb;
    const std::u16string text = Paragraph(false);
    size_t lines = 0;
    for (auto _ : state)
    {
        hb_buffer_clear_contents(hb.buffer);
        hb_buffer_add_utf16(hb.buffer, reinterpret_cast<const uint16_t*>(text.data()), int(text.size()), 0,
                            int(text.size()));
        // Clearing the buffer also resets its direction, script and language, so they are guessed
        // anew on every pass, after the text is added because the guess reads it.
        hb_buffer_guess_segment_properties(hb.buffer);
        hb_shape(hb.font, hb.buffer, nullptr, 0);
        unsigned int count = 0;
        const hb_glyph_info_t* info = hb_buffer_get_glyph_infos(hb.buffer, &count);
        const hb_glyph_position_t* positions = hb_buffer_get_glyph_positions(hb.buffer, &count);
        // Greedy breaking at blanks over the shaped advances.
        float x = 0.0f, wordStart = 0.0f;
        lines = 1;
        for (unsigned int i = 0; i < count; ++i)
        {
            const float advance = float(positions[i].x_advance) / 64.0f;
            // A cluster is the index of the UTF-16 unit the glyph came from, so this finds blanks
            // even where the glyph count differs from the character count.
            if (text[info[i].cluster] == u' ')
            {
                x += advance;
                wordStart = x;
                continue;
            }
            // Moves the current word to a new line. With wordStart at 380, x at 395 and an advance
            // of 10, 405 exceeds 400, so x becomes 15 and then 25. A wordStart of zero means no
            // blank on this line yet, so an overlong word runs past the edge instead of breaking.
            if (x + advance > kWrapWidth && wordStart > 0.0f)
            {
                x -= wordStart;
                wordStart = 0.0f;
                ++lines;
            }
            x += advance;
        }
        benchmark::DoNotOptimize(x);
    }
    state.counters["lines"] = double(lines);
}
BENCHMARK(BM_HarfBuzzShapeAndBreak)->Unit(benchmark::kMicrosecond);

// 500 texts of a GUI's worth of labels.
std::vector<std::u16string> Labels()
{
    std::vector<std::u16string> labels;
    for (int i = 0; i < 500; ++i)
    {
        std::u16string label = u"Label number ";
        // The multiplier keeps the labels distinct and varies their length: label 3 ends in 23757.
        // The largest product, 3,951,581, fits an int.
        for (char c : std::to_string(i * 7919))
            label.push_back(char16_t(c));
        labels.push_back(label);
    }
    return labels;
}

struct Cache
{
    Cache() : labels(Labels())
    {
        GetFontBenchWorld();
        for (const std::u16string& label : labels)
            Get(label);
    }
    // Const for this struct alone: a miss still adds a mesh to the engine's cache. Filling and
    // lookup both pass the same settings member, so the keys agree.
    CachedTextMesh* Get(const std::u16string& label) const
    {
        return GetCachedTextMesh(reinterpret_cast<const uint16_t*>(label.data()), int32_t(label.size()),
                                 &GetFontBenchWorld().font->GetFontData(), settings);
    }
    std::vector<std::u16string> labels;
    CachedTextSettings settings;
};
Cache& GetCache()
{
    static Cache cache;
    return cache;
}

void BM_CachedTextMeshHit(benchmark::State& state)
{
    const Cache& cache = GetCache();
    size_t next = 0;
    for (auto _ : state)
    {
        benchmark::DoNotOptimize(cache.Get(cache.labels[next]));
        // 193 shares no factor with 500, so the walk 0, 193, 386, 79 and so on reaches every label
        // before one repeats, without going through them in order.
        next = (next + 193) % cache.labels.size();
    }
    state.counters["entries"] = double(GetCachedTextMeshCount());
}
BENCHMARK(BM_CachedTextMeshHit);

struct PeerKey
{
    size_t operator()(const std::pair<std::u16string_view, const CachedTextSettings*>& key) const
    {
        const CachedTextSettings& s = *key.second;
        size_t h = std::hash<std::u16string_view>()(key.first);
        for (float f : {s.wrapWidth, s.tabSize, s.lineSpacing, s.pixelScale})
            h = h * 31 + std::hash<float>()(f);
        // The two flags are cast so that the braced list has a single element type. Unsigned
        // overflow in the mixing simply wraps.
        for (int32_t v : {s.anchor, s.alignment, s.fontSize, s.style, int32_t(s.richText), int32_t(s.pixelCorrect)})
            h = h * 31 + std::hash<int32_t>()(v);
        return h;
    }
};

void BM_UnorderedMapHit(benchmark::State& state)
{
    const Cache& cache = GetCache();
    std::unordered_map<size_t, CachedTextMesh*> map;
    // The key is the hash itself, so a lookup compares numbers and never the texts. Every label
    // must be entered here, because the timed loop uses the result of find() without testing for
    // end().
    for (const std::u16string& label : cache.labels)
        map[PeerKey()({label, &cache.settings})] = cache.Get(label);
    size_t next = 0;
    for (auto _ : state)
    {
        const std::u16string& label = cache.labels[next];
        benchmark::DoNotOptimize(map.find(PeerKey()({label, &cache.settings}))->second);
        next = (next + 193) % cache.labels.size();
    }
}
BENCHMARK(BM_UnorderedMapHit);

void BM_SweepNothingExpires(benchmark::State& state)
{
    GetCache();
    for (auto _ : state)
        SweepCachedTextMeshes();
    // Read after the sweeps: a count below 500 would show that entries had been dropped and the
    // loop had not measured the case it is named for.
    state.counters["entries"] = double(GetCachedTextMeshCount());
}
BENCHMARK(BM_SweepNothingExpires);

void BM_FrameStampLoop(benchmark::State& state)
{
    std::vector<int32_t> stamps(500, 0);
    int32_t frame = 0;
    for (auto _ : state)
    {
        int32_t expired = 0;
        // The comparison is strict, so a stamp exactly kCachedTextMeshLifetime frames old does not
        // count as expired. Here every age is 0.
        for (int32_t stamp : stamps)
            expired += frame - stamp > kCachedTextMeshLifetime;
        benchmark::DoNotOptimize(expired);
        // Makes the compiler assume frame may have changed, so it cannot work out the comparisons
        // once and reuse them for later iterations.
        benchmark::DoNotOptimize(frame);
    }
}
BENCHMARK(BM_FrameStampLoop);
} // namespace
