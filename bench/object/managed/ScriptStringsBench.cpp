#include "core/memory/Allocation.h"
#include "core/sync/ThreadIdentity.h"
#include "object/managed/ScriptStrings.h"

#include <benchmark/benchmark.h>

#include <unicode/ustring.h>

#include <cstring>
#include <vector>

// Managed ASCII strings of script names and keys to UTF-8 Strings: ours (read
// in place, narrowed on the stack) against ICU's u_strToUTF8 of the same units
// into a stack buffer, then the same String. The raw ICU conversion, without
// the String, is shown too. The strings are laid out as the runtime lays them
// out; the short path makes no runtime call, so no runtime is loaded.

namespace
{

struct ManagedString
{
    explicit ManagedString(size_t length) : block(kScriptStringCharsOffset + (length + 1) * 2, 0)
    {
        const int32_t count = int32_t(length);
        std::memcpy(block.data() + kScriptStringLengthOffset, &count, sizeof count);
        for (size_t i = 0; i < length; ++i)
        {
            const uint16_t unit = uint16_t('a' + i % 26);
            std::memcpy(block.data() + kScriptStringCharsOffset + i * 2, &unit, 2);
        }
    }
    ScriptObject* Object() { return reinterpret_cast<ScriptObject*>(block.data()); }
    const UChar* Units() { return reinterpret_cast<const UChar*>(block.data() + kScriptStringCharsOffset); }

    std::vector<char> block;
};

void Setup()
{
    static bool done = false;
    if (done)
        return;
    SetMainThreadId(CurrentThreadId());
    InitMemoryManager();
    done = true;
}

// The peer's conversion; the number of bytes written.
int32_t IcuToUtf8(char (&buffer)[3 * 256 + 1], const UChar* units, int32_t length)
{
    UErrorCode error = U_ZERO_ERROR;
    int32_t written = 0;
    u_strToUTF8(buffer, int32_t(sizeof buffer), &written, units, length, &error);
    return U_SUCCESS(error) ? written : 0;
}

void BM_ScriptStringToStdString(benchmark::State& state)
{
    Setup();
    ManagedString string(size_t(state.range(0)));
    for (auto _ : state)
    {
        String text = ScriptStringToStdString(string.Object());
        benchmark::DoNotOptimize(text.data());
    }
}
BENCHMARK(BM_ScriptStringToStdString)->Arg(8)->Arg(32)->Arg(128)->Arg(256);

void BM_Icu_StrToUtf8_String(benchmark::State& state)
{
    Setup();
    ManagedString string(size_t(state.range(0)));
    const int32_t length = int32_t(state.range(0));
    for (auto _ : state)
    {
        char buffer[3 * 256 + 1];
        String text(buffer, size_t(IcuToUtf8(buffer, string.Units(), length)));
        benchmark::DoNotOptimize(text.data());
    }
}
BENCHMARK(BM_Icu_StrToUtf8_String)->Arg(8)->Arg(32)->Arg(128)->Arg(256);

void BM_Icu_StrToUtf8(benchmark::State& state)
{
    ManagedString string(size_t(state.range(0)));
    const int32_t length = int32_t(state.range(0));
    for (auto _ : state)
    {
        char buffer[3 * 256 + 1];
        benchmark::DoNotOptimize(IcuToUtf8(buffer, string.Units(), length));
        benchmark::ClobberMemory();
    }
}
BENCHMARK(BM_Icu_StrToUtf8)->Arg(8)->Arg(32)->Arg(128)->Arg(256);

} // namespace

namespace
{

// What both sides pay for the String they make, for reading the figures above.
void BM_StringOfAsciiBytes(benchmark::State& state)
{
    Setup();
    const std::vector<char> bytes(size_t(state.range(0)), 'k');
    for (auto _ : state)
    {
        String text(bytes.data(), bytes.size());
        benchmark::DoNotOptimize(text.data());
    }
}
BENCHMARK(BM_StringOfAsciiBytes)->Arg(8)->Arg(32)->Arg(128)->Arg(256);

} // namespace
