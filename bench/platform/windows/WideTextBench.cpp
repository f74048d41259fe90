/*
 * Measures conversion between UTF-8 and UTF-16 in both directions over one shared text. MixedText
 * builds the UTF-8 form once, and MixedWide derives the UTF-16 form from it with Utf8ToWide, so
 * the return direction depends on that conversion. All four benchmarks count their rate in UTF-8
 * bytes, which makes the two directions comparable.
 */
#include "app/SharedOperations.h"
#include "platform/windows/WideTextConversion.h"

#include <benchmark/benchmark.h>

#include <iconv.h>

#include <string>
#include <vector>

// UTF-8 to UTF-16 and back over 1 MiB of mixed text (ASCII with two- and
// three-byte characters): the program's conversions, which size their output
// exactly first, against glibc iconv into a buffer that is large enough.

namespace
{

const std::string& MixedText()
{
    static const std::string text = []
    {
        std::string t;
        // Each round adds 46 bytes, so 22,796 rounds give 1,048,616 bytes, 40 more than 1 MiB, and
        // no character is cut. The literal is split after some escapes because a hex escape takes
        // in all hex digits that follow, and the next letter, e or c, would count as one.
        while (t.size() < (1u << 20))
            t += "Gr\xC3\xBC\xC3\x9F"
                 "e aus der Datei \xE2\x80\x9C"
                 "caf\xC3\xA9\xE2\x80\x9D, 12,50 \xE2\x82\xAC; ";
        return t;
    }();
    return text;
}

const Utf16Array& MixedWide()
{
    static const Utf16Array wide = []
    {
        Utf16Array w(MemoryCategory::Default);
        Utf8ToWide(MixedText().data(), uint32_t(MixedText().size()), w);
        return w;
    }();
    return wide;
}

void BM_Utf8ToWide(benchmark::State& state)
{
    const std::string& text = MixedText();
    Utf16Array out(MemoryCategory::Default);
    for (auto _ : state)
    {
        Utf8ToWide(text.data(), uint32_t(text.size()), out);
        benchmark::DoNotOptimize(out.data());
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(text.size()));
}
BENCHMARK(BM_Utf8ToWide);

void BM_IconvUtf8ToUtf16(benchmark::State& state)
{
    const std::string& text = MixedText();
    // A UTF-8 byte yields at most one UTF-16 unit, so two bytes of output per input byte are
    // enough.
    std::vector<char> out(text.size() * 2 + 16);
    // Naming the byte order keeps iconv from writing a byte order mark.
    iconv_t cd = iconv_open("UTF-16LE", "UTF-8");
    for (auto _ : state)
    {
        // iconv moves the pointers and lowers the counts as it goes, so all four are set again for
        // each pass.
        char* in = const_cast<char*>(text.data());
        size_t inLeft = text.size();
        char* o = out.data();
        size_t outLeft = out.size();
        iconv(cd, &in, &inLeft, &o, &outLeft);
        benchmark::DoNotOptimize(o);
    }
    iconv_close(cd);
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(text.size()));
}
BENCHMARK(BM_IconvUtf8ToUtf16);

void BM_WideToMultiByte(benchmark::State& state)
{
    const Utf16Array& wide = MixedWide();
    String out;
    for (auto _ : state)
    {
        WideToMultiByte(wide.data(), wide.size(), out, kCodePageUtf8);
        benchmark::DoNotOptimize(out.data());
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(MixedText().size()));
}
BENCHMARK(BM_WideToMultiByte);

void BM_IconvUtf16ToUtf8(benchmark::State& state)
{
    const Utf16Array& wide = MixedWide();
    // One UTF-16 unit needs at most three UTF-8 bytes; a surrogate pair needs four for its two
    // units.
    std::vector<char> out(size_t(wide.size()) * 3 + 16);
    iconv_t cd = iconv_open("UTF-8", "UTF-16LE");
    for (auto _ : state)
    {
        char* in = reinterpret_cast<char*>(const_cast<uint16_t*>(wide.data()));
        size_t inLeft = size_t(wide.size()) * 2;
        char* o = out.data();
        size_t outLeft = out.size();
        iconv(cd, &in, &inLeft, &o, &outLeft);
        benchmark::DoNotOptimize(o);
    }
    iconv_close(cd);
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(MixedText().size()));
}
BENCHMARK(BM_IconvUtf16ToUtf8);

} // namespace
