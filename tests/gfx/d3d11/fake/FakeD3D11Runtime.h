#pragma once

// A fake Direct3D 11 and DXGI runtime, built as a shared library that the
// back end loads by name like the real one. It records the calls it gets,
// counts the references of every object it hands out, checks the arguments
// the runtime checks, and does what the test's script says: which adapters
// and outputs exist, the feature levels it makes, the optional interfaces,
// the format and quality answers, and which call fails.

#include "platform/d3d/D3D11Api.h"

#include <map>
#include <set>
#include <string>
#include <vector>

struct FakeAdapterScript
{
    std::u16string description = u"Fake Adapter";
    UINT vendorId = 0x10de;
    UINT deviceId = 0x1234;
    SIZE_T dedicatedVideoMemory = SIZE_T(1024) << 20;
    SIZE_T dedicatedSystemMemory = 0;
    SIZE_T sharedSystemMemory = SIZE_T(2048) << 20;
    LUID luid = {0x100, 0};
    int outputCount = 1;
};

// The container checksum (of the bytes from offset 20), given by the test so
// that shader creation checks it as the runtime does; null skips the check.
using FakeDxbcChecksum = void (*)(const void* data, size_t length, uint8_t out[16]);

struct FakeD3D11Script
{
    FakeDxbcChecksum dxbcChecksum = nullptr;
    std::vector<FakeAdapterScript> adapters = {FakeAdapterScript{}};
    // The software rasterizer's adapter, reported by a WARP device.
    FakeAdapterScript warpAdapter = {u"Software Rasterizer", 0x1414, 0x8c, 0, 0, SIZE_T(256) << 20, {0x999, 0}, 0};
    bool hasFactory2 = true;
    bool windowedStereo = false;
    bool hasDevice1 = true;
    bool hasDevice2 = true;
    bool hasContext2 = true;
    bool hardwareAvailable = true;
    bool warpAvailable = true;
    // The highest level the hardware makes; a WARP device makes up to 11.0.
    D3D_FEATURE_LEVEL maxLevel = D3D_FEATURE_LEVEL_11_1;
    // A runtime that does not know 11.1 refuses any list naming it.
    bool knowsLevel11_1 = true;
    // Non-zero: the level a device reports, whatever it was made with.
    D3D_FEATURE_LEVEL reportedLevel = 0;
    // CheckFormatSupport: bits per format, else the default; 0 fails the query.
    std::map<DXGI_FORMAT, UINT> formatSupport;
    UINT defaultFormatSupport = D3D11_FORMAT_SUPPORT_TEXTURE2D;
    // CheckMultisampleQualityLevels: levels per {format, samples}, else 1 for
    // 1, 2, 4 and 8 samples and 0 otherwise.
    std::map<std::pair<DXGI_FORMAT, UINT>, UINT> qualityLevels;
    std::set<DXGI_FORMAT> qualityQueryFails;
    BOOL outputMergerLogicOp = 1;
    D3D11_TILED_RESOURCES_TIER tiledResourcesTier = 0;
    // Query kinds whose creation fails.
    std::set<D3D11_QUERY> failingQueries;
    // Entry points that fail: "D3D11CreateDevice", "CreateDXGIFactory" (both
    // names), "CheckFeatureSupport", "CreateBuffer", "Map",
    // "CreateDepthStencilState", "CreateTexture2D", "CreateShaderResourceView",
    // "CreateSamplerState", "CreateVertexShader" (and the other stages'
    // names), "CreateInputLayout".
    std::set<std::string> failingCalls;
    // False: the stage binding, input-assembly, draw and query calls are
    // not recorded (benchmarks bind and draw millions of times).
    bool recordBindings = true;
    // Event queries answer S_FALSE to this many polls, then S_OK; -1 never
    // completes them.
    int queryPollsUntilDone = 0;
    // What IDXGISwapChain::Present answers.
    HRESULT presentResult = S_OK;
};

struct FakeCreateDeviceCall
{
    // -1 for no adapter, else the number of the adapter passed.
    int adapterIndex;
    D3D_DRIVER_TYPE driverType;
    UINT flags;
    std::vector<D3D_FEATURE_LEVEL> levels;
    UINT sdkVersion;
    HRESULT result;
};

struct FakeObjectState
{
    std::string name;
    int refs;
};

// The script of the next calls; FakeD3D11Reset starts a fresh one and drops
// every object and record.
FakeD3D11Script& FakeD3D11GetScript();
void FakeD3D11Reset();
// Every call in order, "object.Method(arguments)".
const std::vector<std::string>& FakeD3D11Calls();
const std::vector<FakeCreateDeviceCall>& FakeD3D11CreateDeviceCalls();
// Every object handed out so far with its reference count.
std::vector<FakeObjectState> FakeD3D11Objects();
int FakeD3D11RefCount(const void* object);
// Name given to an object at creation ("factory", "adapter1", "output0.2",
// "device", "context", "query0.1"); empty when it is not one of ours.
std::string FakeD3D11ObjectName(const void* object);
// Releases past a count of zero (a fault of the caller).
int FakeD3D11OverReleases();
// Which factory-creation name was called last.
const std::string& FakeD3D11FactoryEntryUsed();

// Buffers and state objects: the description each was made with (a blend
// state made through the 11.1 entry reports version1), the bytes a buffer's
// last map left, and the debug name set on an object.
bool FakeD3D11GetBufferDesc(const void* buffer, D3D11_BUFFER_DESC& out);
std::vector<uint8_t> FakeD3D11BufferContents(const void* buffer);
bool FakeD3D11GetBlendDesc(const void* state, D3D11_BLEND_DESC1& out, bool& version1);
bool FakeD3D11GetDepthStencilDesc(const void* state, D3D11_DEPTH_STENCIL_DESC& out);
bool FakeD3D11GetRasterizerDesc(const void* state, D3D11_RASTERIZER_DESC& out);
std::string FakeD3D11DebugName(const void* object);

// A swap chain as it stands: its description (buffer count, size, format,
// samples, stereo, swap effect), its window, whether it is in full screen,
// and its buffer 0.
struct FakeSwapChainState
{
    DXGI_SWAP_CHAIN_DESC1 desc;
    void* window;
    bool fullScreen;
    const void* buffer;
};
bool FakeD3D11GetSwapChain(const void* swapChain, FakeSwapChainState& out);

// The bytes of a fake texture's subresource (mips of slice 0 first), at the
// format's own pitch; empty for an unknown object or subresource.
std::vector<uint8_t> FakeD3D11ReadSubresource(const void* resource, UINT subresource);
// A tiled texture's tiles: the pool tile one is mapped to (-1 none, -2 for
// no such tile), and the 64 KiB a read of it sees (empty when unmapped).
int FakeD3D11TileMapping(const void* resource, UINT subresource, UINT x, UINT y);
std::vector<uint8_t> FakeD3D11ReadTile(const void* resource, UINT subresource, UINT x, UINT y);
// The sizes of the debug-name private data set on an object, in order (0
// for a clear).
std::vector<UINT> FakeD3D11DebugNameSizes(const void* object);
// Calls the runtime would refuse or whose result is undefined (a map without
// CPU access, a box outside its subresource), as recorded.
const std::vector<std::string>& FakeD3D11InvalidCalls();

// A shader's bytecode as it was created; false for an object that is not one.
bool FakeD3D11GetShaderBytecode(const void* shader, std::vector<uint8_t>& out);
// A geometry shader made with stream output: its declaration entries
// ("SEMANTICindex:first+count"), its stride and its rasterized stream.
bool FakeD3D11GetStreamOutput(const void* shader, std::vector<std::string>& entries, UINT& stride,
                              UINT& rasterizedStream);
// An input layout's elements with their semantic names.
bool FakeD3D11GetInputLayout(const void* layout, std::vector<D3D11_INPUT_ELEMENT_DESC>& elements,
                             std::vector<std::string>& names);
