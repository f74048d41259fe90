#include "FakeRuntimeFolder.h"

#include "core/memory/NewTagged.h"
#include "gfx/d3d/DxbcContainer.h"
#include "gfx/d3d11/D3D11Buffers.h"
#include "gfx/d3d11/D3D11DeviceCreation.h"
#include "gfx/d3d11/D3D11GraphicsDevice.h"
#include "gfx/d3d11/D3D11Present.h"
#include "gfx/d3d11/D3D11Programs.h"
#include "gfx/shaders/DeviceProgramParameters.h"
#include "gfx/shaders/ShaderPropertyName.h"
#include "tools/dxbc/DxbcAssembler.h"

#include <benchmark/benchmark.h>

#include <cstring>
#include <string>
#include <vector>

// The steady-state draw (one range, nothing changed since the last draw) on
// the fake runtime with its recording off, against the same state compares
// written as a straight loop over plain arrays with the same three context
// calls; and the frame limiter with its queries complete, against a loop of
// the query polls alone.

namespace
{

constexpr const char kVertexProgram[] = "vs_4_0\ninput v0.xyz POSITION\noutput o0 SV_Position\nmov o0, v0\nret\n";
constexpr const char kPixelProgram[] = "ps_5_0\noutput o0 SV_Target0\nmov o0, l(1, 0, 0, 1)\nret\n";

std::vector<uint8_t> ProgramData(const char* text)
{
    DynamicArray<uint8_t> out(MemoryCategory::Temporary);
    std::string error;
    AssembleDxbc(text, out, error);
    // Version 1 and its five resource counts in front of the bytecode.
    std::vector<uint8_t> data(6 + out.size(), 0);
    data[0] = 1;
    if (out.size() != 0)
        std::memcpy(data.data() + 6, out.data(), out.size());
    return data;
}

// Empty value sections for the parameters' buffers, then no bindings.
std::vector<uint8_t> EmptyStream(size_t buffers)
{
    std::vector<uint32_t> words = {0};
    for (size_t i = 0; i <= buffers; ++i)
        words.push_back(kValueBlockEnd);
    words.push_back(0);
    words.push_back(kBufferBlockEnd);
    std::vector<uint8_t> bytes(words.size() * 4);
    std::memcpy(bytes.data(), words.data(), bytes.size());
    return bytes;
}

// A device on the fake runtime with a vertex and a pixel program that read
// the model-view-projection and the per-draw values, and a mesh's buffers.
struct DrawFixture
{
    DrawFixture()
    {
        FakeD3D11GetScript().dxbcChecksum = &ComputeDxbcChecksum;
        if (!ShaderPropertyNamesExist())
            InitShaderPropertyNames();
        device = static_cast<D3D11GraphicsDevice*>(CreateD3D11GraphicsDevice());
        if (!device)
            return;
        SetMainGraphicsDevice(device);
        const std::vector<uint8_t> vertexData = ProgramData(kVertexProgram);
        const std::vector<uint8_t> pixelData = ProgramData(kPixelProgram);
        vertex = NewTagged<D3D11VertexProgram>(kGraphicsDeviceCategory, 16, vertexData.data(), vertexData.size());
        pixel = NewTagged<D3D11GpuProgram>(kGraphicsDeviceCategory, kProgramStageFragment, 18, pixelData.data(),
                                           pixelData.size());
        vertexParameters.AddConstantBuffer("BenchVertexMatrices", 128, 1, kConstantBufferOrdinary);
        vertexParameters.AddMatrixParam("_ProgramMVP", 0, 0, kValueTypeFloat, 4, 4, 0, kValueParameterMatrix, nullptr);
        vertexParameters.AddConstantBuffer(kD3D11PerDrawBufferName, kD3D11PerDrawBufferSize, 2,
                                           kConstantBufferOrdinary);
        vertexParameters.Finalize();
        pixelParameters.AddConstantBuffer("BenchPass", 64, 1, kConstantBufferOrdinary);
        pixelParameters.Finalize();
        vertexStream = EmptyStream(2);
        pixelStream = EmptyStream(1);
        DeviceProgram* programs[6] = {nullptr, vertex, pixel, nullptr, nullptr, nullptr};
        const void* sets[6] = {nullptr, &vertexParameters, &pixelParameters, nullptr, nullptr, nullptr};
        const uint8_t* values[6] = {nullptr, vertexStream.data(), pixelStream.data(), nullptr, nullptr, nullptr};
        device->SetGpuPrograms(programs, sets, values);
        indexBuffer = device->CreateIndexBuffer();
        vertexBuffer = device->CreateVertexBuffer();
        const uint16_t indices[36] = {};
        device->UpdateBuffer(indexBuffer, 0, 0, sizeof indices, indices, 0);
        const float vertices[36 * 3] = {};
        device->UpdateBuffer(vertexBuffer, 0, 0, sizeof vertices, vertices, 0);
        layout.channels[0] = {0, 0, 0, 3};
        Draw();
    }
    ~DrawFixture()
    {
        if (device)
        {
            device->SetGpuPrograms(nullptr, nullptr, nullptr);
            device->DeleteBuffer(indexBuffer);
            device->DeleteBuffer(vertexBuffer);
            DeleteTagged(vertex, kGraphicsDeviceCategory);
            DeleteTagged(pixel, kGraphicsDeviceCategory);
            SetMainGraphicsDevice(nullptr);
            DeleteTagged(device, kGraphicsDeviceCategory);
        }
        ShutdownD3D11();
    }
    void Draw()
    {
        DeviceBuffer* buffers[2] = {vertexBuffer, indexBuffer};
        const DeviceVertexStream streams[2] = {{0, 12}, {0, 0}};
        const DeviceDrawRange range = {kPrimitiveTriangles, 0, 36, 0, 0, 36, 0, 0};
        device->DrawBuffers(buffers, 2, streams, 1, &range, &layout, 0);
    }

    FakeRuntimeFolder runtime{"d3d11-draw"};
    D3D11GraphicsDevice* device = nullptr;
    D3D11VertexProgram* vertex = nullptr;
    D3D11GpuProgram* pixel = nullptr;
    DeviceProgramParameters vertexParameters, pixelParameters;
    std::vector<uint8_t> vertexStream, pixelStream;
    DeviceBuffer* indexBuffer = nullptr;
    DeviceBuffer* vertexBuffer = nullptr;
    VertexChannelLayout layout = {};
};

void BM_D3D11SteadyStateDraw(benchmark::State& state)
{
    DrawFixture fixture;
    if (!fixture.device)
    {
        state.SkipWithError("the fake runtime did not start");
        return;
    }
    for (auto _ : state)
    {
        fixture.Draw();
        benchmark::ClobberMemory();
    }
}
BENCHMARK(BM_D3D11SteadyStateDraw);

// The same decisions over plain arrays: the render-state and shader pointers,
// the matrix product and its compare, the constant buffers' dirty bits and
// bound slots, the layout, topology and per-draw compares, then the same
// three context calls.
struct PlainState
{
    const void* requested[8];
    const void* applied[8];
    ID3D11DeviceChild* shaders[6];
    ID3D11DeviceChild* bound[6];
    Matrix4x4 projection, modelView;
    alignas(16) uint8_t matrixImage[64];
    uint8_t dirty[3];
    ID3D11Buffer* buffers[3];
    ID3D11Buffer* slots[3];
    ID3D11InputLayout* layout;
    ID3D11InputLayout* boundLayout;
    int32_t topology, boundTopology;
    uint32_t perDraw[2];
};

void BM_PlainStateComparesOfADraw(benchmark::State& state)
{
    DrawFixture fixture;
    if (!fixture.device)
    {
        state.SkipWithError("the fake runtime did not start");
        return;
    }
    ID3D11DeviceContext* context = GetD3D11Context();
    static PlainState plain = {};
    plain.projection.SetIdentity();
    plain.modelView.SetIdentity();
    Matrix4x4::MultiplySimd(plain.projection, plain.modelView, *reinterpret_cast<Matrix4x4*>(plain.matrixImage));
    ID3D11Buffer* vertex = static_cast<D3D11Buffer*>(fixture.vertexBuffer)->GetBuffer();
    ID3D11Buffer* index = static_cast<D3D11Buffer*>(fixture.indexBuffer)->GetBuffer();
    const UINT stride = 12, offset = 0;
    for (auto _ : state)
    {
        int sends = 0;
        for (int i = 0; i < 8; ++i)
            sends += plain.requested[i] != plain.applied[i];
        for (int stage = 1; stage < 6; ++stage)
            sends += plain.shaders[stage] != plain.bound[stage];
        Matrix4x4 product;
        Matrix4x4::MultiplySimd(plain.projection, plain.modelView, product);
        sends += std::memcmp(plain.matrixImage, &product, 64) != 0;
        for (int i = 0; i < 3; ++i)
            sends += plain.dirty[i] + (plain.slots[i] != plain.buffers[i]);
        sends += plain.layout != plain.boundLayout;
        sends += plain.topology != plain.boundTopology;
        const uint32_t words[2] = {0, 1};
        sends += std::memcmp(plain.perDraw, words, sizeof words) != 0;
        benchmark::DoNotOptimize(sends);
        context->IASetVertexBuffers(0, 1, &vertex, &stride, &offset);
        context->IASetIndexBuffer(index, DXGI_FORMAT_R16_UINT, 0);
        context->DrawIndexed(36, 0, 0);
        benchmark::ClobberMemory();
    }
}
BENCHMARK(BM_PlainStateComparesOfADraw);

// The limiter after a present, every query already done: one query made,
// issued, polled and released per frame. Bounded iterations: the fake keeps
// every object it made until its reset.
void BM_D3D11FrameLimiterQueriesDone(benchmark::State& state)
{
    DrawFixture fixture;
    if (!fixture.device)
    {
        state.SkipWithError("the fake runtime did not start");
        return;
    }
    fixture.device->SetMaxBufferedFrames(0);
    for (auto _ : state)
    {
        fixture.device->RunFrameLimiter();
        benchmark::ClobberMemory();
    }
}
BENCHMARK(BM_D3D11FrameLimiterQueriesDone)->Iterations(200000);

void BM_QueryPollsAlone(benchmark::State& state)
{
    DrawFixture fixture;
    if (!fixture.device)
    {
        state.SkipWithError("the fake runtime did not start");
        return;
    }
    ID3D11DeviceContext* context = GetD3D11Context();
    const D3D11_QUERY_DESC desc = {D3D11_QUERY_EVENT, 0};
    ID3D11Query* query = nullptr;
    GetD3D11Device()->CreateQuery(&desc, &query);
    context->End(query);
    for (auto _ : state)
    {
        benchmark::DoNotOptimize(context->GetData(query, nullptr, 0, 0));
        benchmark::ClobberMemory();
    }
    query->Release();
}
BENCHMARK(BM_QueryPollsAlone)->Iterations(200000);

} // namespace

namespace
{

// Where the limiter's time goes: the four query calls of a frame alone
// (create, issue, poll, release), without the pending list.
void BM_QueryCallsOfAFrameAlone(benchmark::State& state)
{
    DrawFixture fixture;
    if (!fixture.device)
    {
        state.SkipWithError("the fake runtime did not start");
        return;
    }
    ID3D11Device* device = GetD3D11Device();
    ID3D11DeviceContext* context = GetD3D11Context();
    const D3D11_QUERY_DESC desc = {D3D11_QUERY_EVENT, 0};
    for (auto _ : state)
    {
        ID3D11Query* query = nullptr;
        device->CreateQuery(&desc, &query);
        context->End(query);
        benchmark::DoNotOptimize(context->GetData(query, nullptr, 0, 0));
        query->Release();
        benchmark::ClobberMemory();
    }
}
BENCHMARK(BM_QueryCallsOfAFrameAlone)->Iterations(200000);

} // namespace
