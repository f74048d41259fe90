/*
 * Measures loading a stored shader and packing its names, each beside a plainer equivalent.
 * StoredShaderWorkload builds the input once: a parsed form, a compressed program blob and the
 * serialised bytes. The load benchmark transfers a new shader from those bytes, while its peer
 * only decompresses the blob and copies the bytes. The packing benchmarks work in place on the
 * shared parsed form, turning names and keywords into indices and back, so each iteration leaves
 * the names ready for the next.
 */
#include "../../../tests/gfx/shaders/ShaderFileFixture.h"

#include "support/BenchScale.h"

#include <benchmark/benchmark.h>
#include <lz4.h>

#include <cstdio>
#include <cstring>
#include <map>
#include <random>
#include <string>
#include <vector>

// Reading a stored shader (3 sub-shaders, 12 passes, 2,000 variants, a 4 MiB
// compressed program blob) from memory beside decompressing the same blob and
// copying the stored bytes; and the name packing of those variants beside the
// same interning through std::map and std::vector.

namespace
{

constexpr int kSubShaders = 3;
constexpr int kPassesPerSubShader = 4;

StoredVectorParam Vector(const std::string& name, int32_t index)
{
    StoredVectorParam param;
    param.name = name.c_str();
    param.index = index;
    return param;
}

// The parsed form with its variants spread over the passes; names and
// keywords repeat the way real programs repeat them.
void FillParsedForm(StoredShader& parsed, int variantCount)
{
    static const char* const keywords[] = {"FOG_ON", "SHADOWS_SOFT", "LIGHTMAP_ON", "DIRLIGHT", "POINT", "SPOT",
                                           "INSTANCING_ON", "ALPHA_TEST"};
    const int passCount = kSubShaders * kPassesPerSubShader;
    for (int s = 0; s < kSubShaders; ++s)
    {
        StoredSubShader subShader;
        subShader.lod = 100 * s;
        for (int p = 0; p < kPassesPerSubShader; ++p)
        {
            StoredPass pass;
            // Bits 1 and 2, matching the two program lists filled below: even v goes to
            // programs[1], odd v to programs[2]. The peer's loops skip a kind whose bit is clear,
            // so a list filled without its bit would go unvisited.
            pass.programMask = 0x6;
            pass.state.name = "PASS";
            const int n = s * kPassesPerSubShader + p;
            // Spreads the remainder over the first passes. 2000 / 12 is 166 with 8 left over, so
            // passes 0 to 7 get 167 variants and passes 8 to 11 get 166, which makes 2000 again.
            const int variants = variantCount / passCount + (n < variantCount % passCount);
            for (int v = 0; v < variants; ++v)
            {
                StoredProgramVariant variant;
                variant.blobIndex = uint32_t(v);
                // A sliding window over 24 names: variant 23 uses _Vector23, then _Vector0 to
                // _Vector4. Neighbouring variants share most of their names, so interning mostly
                // meets texts it has seen.
                for (int i = 0; i < 6; ++i)
                    variant.vectorParams.push_back(Vector("_Vector" + std::to_string((v + i) % 24), i));
                for (int i = 0; i < 2; ++i)
                {
                    StoredMatrixParam matrix;
                    matrix.name = i ? "_ObjectToWorld" : "_MatrixViewProjection";
                    variant.matrixParams.push_back(matrix);
                }
                for (int i = 0; i < 3; ++i)
                {
                    StoredTextureParam texture;
                    texture.name = ("_Texture" + std::to_string((v + i) % 8)).c_str();
                    variant.textureParams.push_back(texture);
                }
                StoredConstantBuffer buffer;
                buffer.name = "Globals";
                for (int i = 0; i < 4; ++i)
                    buffer.vectorParams.push_back(Vector("_Buffer" + std::to_string(i), i));
                variant.constantBuffers.push_back(buffer);
                // Offsets 0, 3 and 6 stay distinct modulo 8, so every variant has three different
                // keywords. Variant 0 gets FOG_ON, DIRLIGHT and INSTANCING_ON.
                for (int k = 0; k < 3; ++k)
                    variant.keywords.Enable(GetKeywordIndex(keywords[(v + k * 3) % 8]));
                pass.programs[1 + (v & 1)].push_back(variant);
            }
            subShader.passes.push_back(pass);
        }
        parsed.subShaders.push_back(subShader);
    }
}

// The order of the constructor matters: the parsed form and the platform's programs must both be
// in the file before Write() serialises it. The packing benchmarks change the parsed form later,
// but bytes has been made by then.
struct StoredShaderWorkload
{
    StoredShaderWorkload()
    {
        SetUpShaderClasses();
        FillParsedForm(file.parsed, 2000);
        // Program data of which every other 64-byte run repeats an earlier
        // one: half of it compresses away, leaving about 4 MiB.
        std::mt19937 random(7);
        std::vector<uint8_t> programs(BenchSize<size_t>(8u << 20, 64u << 10));
        for (size_t run = 0; run < programs.size() / 64; ++run)
        {
            // Between 1 and 32 whole runs back, at most 2048 bytes. It is drawn for even runs too,
            // and the fixed seed makes the data the same on every start.
            const size_t back = 64 * (1 + random() % 32);
            // Only odd runs from 65 on are copies. Starting that late keeps i - back from going
            // below zero: run 65 reaches back to run 33 at the furthest.
            for (size_t i = run * 64; i < run * 64 + 64; ++i)
                programs[i] = (run & 1) && run > 64 ? programs[i - back] : uint8_t(random());
        }
        decompressedSize = programs.size();
        file.AddPlatform(kShaderPlatformNone, programs);
        bytes = ToArray(file.Write());
        std::printf("stored shader: %u bytes, program blob %u bytes compressed, %zu decompressed\n", bytes.size(),
                    file.programs.compressedSizes[0], decompressedSize);
    }
    ShaderFile file;
    DynamicArray<uint8_t> bytes{MemoryCategory::Default};
    size_t decompressedSize = 0;
};

StoredShaderWorkload& Workload()
{
    static StoredShaderWorkload workload;
    return workload;
}

void BM_ReadStoredShader(benchmark::State& state)
{
    StoredShaderWorkload& workload = Workload();
    ByteArrayBlockSource source(workload.bytes);
    for (auto _ : state)
    {
        // A new shader per iteration, so creating and destroying it are part of the measured time.
        Shader* shader = MakeShader();
        BinaryReader reader(0);
        reader.Init(&source, 0, workload.bytes.size());
        shader->Transfer(reader);
        reader.End();
        benchmark::DoNotOptimize(shader->GetProgramBlob().size());
        DestroySceneObject(shader);
    }
    // Counts stored bytes, not decompressed ones. The peer counts the same number, so the two
    // rates compare directly.
    state.SetBytesProcessed(int64_t(state.iterations()) * workload.bytes.size());
}
BENCHMARK(BM_ReadStoredShader)->Unit(benchmark::kMillisecond);

void BM_DecompressAndCopyPeer(benchmark::State& state)
{
    StoredShaderWorkload& workload = Workload();
    const ShaderProgramData& programs = workload.file.programs;
    // Both buffers are allocated ahead of the loop, leaving just the decompression and the copy to
    // be timed.
    std::vector<char> decompressed(workload.decompressedSize);
    std::vector<uint8_t> copy(workload.bytes.size());
    for (auto _ : state)
    {
        const int produced = LZ4_decompress_safe(reinterpret_cast<const char*>(programs.blob.data()),
                                                 decompressed.data(), int(programs.compressedSizes[0]),
                                                 int(decompressed.size()));
        std::memcpy(copy.data(), workload.bytes.data(), copy.size());
        benchmark::DoNotOptimize(produced);
        benchmark::DoNotOptimize(copy.data());
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * workload.bytes.size());
}
BENCHMARK(BM_DecompressAndCopyPeer)->Unit(benchmark::kMillisecond);

void BM_PackAndUnpackNames(benchmark::State& state)
{
    StoredShader& parsed = Workload().file.parsed;
    for (auto _ : state)
    {
        for (StoredSubShader& subShader : parsed.subShaders)
            for (StoredPass& pass : subShader.passes)
            {
                // Unpacking straight after packing gives the next iteration names to pack again.
                PackProgramVariantNames(pass);
                UnpackProgramVariantNames(pass);
            }
    }
    state.SetItemsProcessed(int64_t(state.iterations()) * 2000);
}
BENCHMARK(BM_PackAndUnpackNames)->Unit(benchmark::kMicrosecond);

// The same two conversions with the standard containers.
template <class Visit> void ForEachRecord(StoredProgramVariant& variant, Visit&& visit)
{
    // The visiting order decides the numbering, since an index is handed out when a text is first
    // met. The visitor gets both fields by reference, so the same walk serves to fill the indices
    // and later to write the names back.
    for (auto& p : variant.vectorParams)
        visit(p.name, p.nameIndex);
    for (auto& p : variant.matrixParams)
        visit(p.name, p.nameIndex);
    for (auto& p : variant.textureParams)
        visit(p.name, p.nameIndex);
    for (auto& p : variant.bufferParams)
        visit(p.name, p.nameIndex);
    for (auto& b : variant.constantBuffers)
    {
        visit(b.name, b.nameIndex);
        for (auto& p : b.vectorParams)
            visit(p.name, p.nameIndex);
        for (auto& p : b.matrixParams)
            visit(p.name, p.nameIndex);
    }
    for (auto& p : variant.constantBufferBindings)
        visit(p.name, p.nameIndex);
    for (auto& p : variant.indexedParams)
        visit(p.name, p.nameIndex);
}

void BM_StdMapVectorPeer(benchmark::State& state)
{
    StoredShader& parsed = Workload().file.parsed;
    for (auto _ : state)
    {
        for (StoredSubShader& subShader : parsed.subShaders)
            for (StoredPass& pass : subShader.passes)
            {
                std::map<std::string, int> table;
                // The size is taken before the insertion, so a new text gets the next free index,
                // and emplace leaves a known text with its first one. In the first variant
                // _Vector0 to _Vector5 get 0 to 5 and the two matrices 6 and 7.
                const auto intern = [&table](const char* text)
                { return table.emplace(text, int(table.size())).first->second; };
                for (int kind = 0; kind < kProgramKindCount; ++kind)
                    if (pass.programMask & (1u << kind))
                        for (StoredProgramVariant& variant : pass.programs[kind])
                            ForEachRecord(variant, [&](String& name, int32_t& index) { index = intern(name.c_str()); });
                // A second walk, so keywords are numbered after all parameter names. With the full
                // 2000 variants a pass has 39 distinct parameter names, 0 to 38, and its 8
                // keywords take 39 to 46.
                for (int kind = 0; kind < kProgramKindCount; ++kind)
                    if (pass.programMask & (1u << kind))
                        for (StoredProgramVariant& variant : pass.programs[kind])
                        {
                            // The variants are reused by every iteration, so without this the
                            // indices of earlier rounds would pile up.
                            variant.keywordIndices.Free();
                            for (int32_t k = 0; k < KeywordSet::kBitCount; ++k)
                                if (variant.keywords.IsEnabled(k))
                                    variant.keywordIndices.PushBack(uint16_t(intern(GetKeywordName(k))));
                        }
                // Turns the table round, from text to index into index to text. The map iterates
                // in text order, not index order, so the vector needs its full size before it is
                // filled.
                std::vector<std::string> names(table.size());
                for (const auto& [text, index] : table)
                    names[size_t(index)] = text;
                for (int kind = 0; kind < kProgramKindCount; ++kind)
                    if (pass.programMask & (1u << kind))
                        for (StoredProgramVariant& variant : pass.programs[kind])
                        {
                            ForEachRecord(variant, [&](String& name, int32_t& index)
                                          { name = names[size_t(index)].c_str(); });
                            // Cleared first so that the set is rebuilt from the indices alone.
                            variant.keywords.Clear();
                            for (uint16_t index : variant.keywordIndices)
                                variant.keywords.Enable(GetKeywordIndex(names[index].c_str()));
                        }
            }
    }
    // Must match the variant count given to FillParsedForm.
    state.SetItemsProcessed(int64_t(state.iterations()) * 2000);
}
BENCHMARK(BM_StdMapVectorPeer)->Unit(benchmark::kMicrosecond);

} // namespace
