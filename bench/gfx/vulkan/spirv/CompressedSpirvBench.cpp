// Decoding a compressed fragment module of about 40 KB, beside copying the
// decoded bytes (the floor) and parsing the same module with the SPIR-V
// tools' binary parser.
#include "gfx/vulkan/spirv/CompressedSpirv.h"

#include "CompressedSpirvEncoder.h"

#include <benchmark/benchmark.h>

#include <cstring>
#include <string>
#include <vector>

#if GANNET_HAVE_SPIRV_TOOLS
#include <spirv-tools/libspirv.h>
#endif

namespace
{
const std::vector<uint32_t>& Module()
{
    // The static local is filled on the first call, so the file is read once and the benchmarks
    // share the same words.
    static const std::vector<uint32_t> words =
        spirv_test::ReadSpirvFile((std::string(GANNET_VULKAN_TEST_SHADER_DIR) + "/large.frag.spv").c_str());
    return words;
}

void BM_DecodeCompressedSpirv(benchmark::State& state)
{
    // Encoding happens before the loop, so only decoding is timed.
    const std::vector<uint8_t> container = spirv_test::Encode(Module());
    std::vector<uint32_t> out(Module().size());
    for (auto _ : state)
    {
        // The decoder takes its output capacity in bytes, hence the word count times 4.
        const bool ok = DecodeCompressedSpirv(container.data(), container.size(), out.data(), out.size() * 4);
        benchmark::DoNotOptimize(ok);
        // Marks memory as observed, so the compiler can't drop the writes to out as dead stores.
        benchmark::ClobberMemory();
    }
    // The rate counts decoded bytes, not container bytes, which lets it stand beside the memcpy
    // and parser figures.
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(out.size() * 4));
    state.counters["module_bytes"] = double(out.size() * 4);
    state.counters["container_bytes"] = double(container.size());
}
BENCHMARK(BM_DecodeCompressedSpirv);

void BM_MemcpyDecodedSize(benchmark::State& state)
{
    const std::vector<uint32_t>& module = Module();
    std::vector<uint32_t> out(module.size());
    for (auto _ : state)
    {
        std::memcpy(out.data(), module.data(), module.size() * 4);
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(module.size() * 4));
}
BENCHMARK(BM_MemcpyDecodedSize);

#if GANNET_HAVE_SPIRV_TOOLS
void BM_SpirvToolsBinaryParse(benchmark::State& state)
{
    const std::vector<uint32_t>& module = Module();
    spv_context context = spvContextCreate(SPV_ENV_VULKAN_1_0);
    uint64_t instructions = 0;
    for (auto _ : state)
    {
        // Reset in each pass, so the count is that of one parse and not a running total.
        instructions = 0;
        spvBinaryParse(
            context, &instructions, module.data(), module.size(), nullptr,
            [](void* user, const spv_parsed_instruction_t*) -> spv_result_t {
                // user is the address of instructions, handed to spvBinaryParse above. Returning
                // SPV_SUCCESS lets the parse go on; another code would end it early and shorten
                // the measured work.
                ++*static_cast<uint64_t*>(user);
                return SPV_SUCCESS;
            },
            nullptr);
        benchmark::DoNotOptimize(instructions);
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(module.size() * 4));
    spvContextDestroy(context);
}
BENCHMARK(BM_SpirvToolsBinaryParse);
#endif
} // namespace
