/*
 * Converts the same text of about 4 KiB over and over with three converters, each writing into a
 * buffer allocated before the timed loop. Throughput is counted in UTF-8 input bytes, so the three
 * rates compare directly.
 */
#include "core/text/UnicodeConversion.h"

#include <benchmark/benchmark.h>

#include <iconv.h>
#include <unicode/ustring.h>

#include <string>
#include <vector>

// UTF-8 to UTF-16 of a mixed text (ASCII with two- and three-byte characters)
// into a buffer that is large enough: ours against glibc iconv and ICU.

namespace {

std::string MixedText()
{
    std::string text;
    // Appends whole phrases of 46 bytes, so no character is cut: 90 of them give 4140 bytes. The
    // literal is split after some escapes because a following "e" or "c" would be read as another
    // hex digit.
    while (text.size() < 4096)
        text += "Gr\xC3\xBC\xC3\x9F""e aus der Datei \xE2\x80\x9C" "caf\xC3\xA9\xE2\x80\x9D, 12,50 \xE2\x82\xAC; ";
    return text;
}

void SetBytes(benchmark::State& state, const std::string& text)
{
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(text.size()));
}

void BM_Utf8ToUtf16Buffer(benchmark::State& state)
{
    const std::string text = MixedText();
    // One unit per input byte is enough: one to three UTF-8 bytes give one UTF-16 unit, and four
    // give two.
    std::vector<uint16_t> out(text.size());
    for (auto _ : state)
    {
        uint32_t count = 0;
        bool ok = Utf8ToUtf16Buffer(text.data(), static_cast<uint32_t>(text.size()), out.data(), count);
        benchmark::DoNotOptimize(ok);
        benchmark::DoNotOptimize(count);
        benchmark::ClobberMemory();
    }
    SetBytes(state, text);
}
BENCHMARK(BM_Utf8ToUtf16Buffer);

void BM_Iconv_Utf8ToUtf16(benchmark::State& state)
{
    std::string text = MixedText();
    std::vector<uint16_t> out(text.size());
    // Naming the byte order keeps iconv from writing a byte order mark first.
    iconv_t converter = iconv_open("UTF-16LE", "UTF-8");
    if (converter == reinterpret_cast<iconv_t>(-1))
    {
        state.SkipWithError("iconv_open failed");
        return;
    }
    for (auto _ : state)
    {
        // iconv advances both pointers and counts down both sizes, so all four are set afresh for
        // each pass.
        char* in = text.data();
        size_t inLeft = text.size();
        char* target = reinterpret_cast<char*>(out.data());
        size_t outLeft = out.size() * sizeof(uint16_t);
        size_t result = iconv(converter, &in, &inLeft, &target, &outLeft);
        benchmark::DoNotOptimize(result);
        benchmark::ClobberMemory();
    }
    iconv_close(converter);
    SetBytes(state, text);
}
BENCHMARK(BM_Iconv_Utf8ToUtf16);

void BM_Icu_StrFromUtf8(benchmark::State& state)
{
    const std::string text = MixedText();
    std::vector<UChar> out(text.size());
    for (auto _ : state)
    {
        // Reset each pass, since ICU functions return at once when handed an error code that
        // already holds a failure.
        UErrorCode error = U_ZERO_ERROR;
        int32_t length = 0;
        u_strFromUTF8(out.data(), static_cast<int32_t>(out.size()), &length, text.data(),
                      static_cast<int32_t>(text.size()), &error);
        benchmark::DoNotOptimize(length);
        benchmark::DoNotOptimize(error);
        benchmark::ClobberMemory();
    }
    SetBytes(state, text);
}
BENCHMARK(BM_Icu_StrFromUtf8);

} // namespace
