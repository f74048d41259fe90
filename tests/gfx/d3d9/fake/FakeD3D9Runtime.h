#pragma once

// A fake Direct3D 9 runtime, built as a shared library that the back end
// loads by name like the real one. It records the calls it gets, counts the
// references of its object, and answers as the test's script says: the
// adapters and their modes, the display mode, the device caps and identifier,
// and which format checks succeed.

#include "platform/d3d/D3D9Api.h"

#include <cstdint>
#include <functional>
#include <map>
#include <string>
#include <vector>

struct FakeD3D9Script
{
    // Direct3DCreate9 answers null.
    bool createFails = false;
    UINT adapterCount = 1;
    D3DDISPLAYMODE displayMode = {1024, 768, 60, D3DFMT_X8R8G8B8};
    HRESULT displayModeResult = D3D_OK;
    // The modes EnumAdapterModes walks, per format asked for.
    std::map<D3DFORMAT, std::vector<D3DDISPLAYMODE>> modes = {
        {D3DFMT_X8R8G8B8, {{640, 480, 60, D3DFMT_X8R8G8B8}, {1024, 768, 60, D3DFMT_X8R8G8B8}}}};
    D3DCAPS9 caps = {};
    HRESULT capsResult = D3D_OK;
    D3DADAPTER_IDENTIFIER9 identifier = {};
    void* monitor = reinterpret_cast<void*>(0x1234);
    // The answers of the checks; empty accepts everything.
    std::function<bool(D3DDEVTYPE, D3DFORMAT display, D3DFORMAT backBuffer, BOOL windowed)> deviceType;
    std::function<bool(D3DFORMAT display, DWORD usage, D3DRESOURCETYPE type, D3DFORMAT format)> deviceFormat;
    std::function<bool(D3DFORMAT display, D3DFORMAT backBuffer, D3DFORMAT depth)> depthStencilMatch;
    std::function<bool(D3DFORMAT surface, BOOL windowed, D3DMULTISAMPLE_TYPE type)> multiSample;
    // CreateDevice answers this; a success hands out a fake device.
    HRESULT createDeviceResult = D3D_OK;
};

// The device's answers.
struct FakeD3D9DeviceScript
{
    // Present answers these in turn, then D3D_OK.
    std::vector<HRESULT> presentResults;
    bool createQueryFails = false;
    // CreateQuery without an output answers D3DERR_NOTAVAILABLE for this
    // type (0: none).
    D3DQUERYTYPE missingQueryType = 0;
    bool issueFails = false;
    // GetData answers S_FALSE this many times per query before D3D_OK; -1
    // never completes.
    int pollsBeforeDone = 0;
    // TestCooperativeLevel and Reset take their answers from the front of
    // these, then answer D3D_OK.
    std::vector<HRESULT> cooperativeResults;
    std::vector<HRESULT> resetResults;
    // GetRenderTarget hands out no surface.
    bool noRenderTarget = false;
    // CreateRenderTarget and CreateDepthStencilSurface fail.
    bool failSurfaceCreation = false;
    // CreateTexture and CreateCubeTexture fail.
    bool failTextureCreation = false;
    // CreateAdditionalSwapChain fails; additional swap chains present with
    // this answer.
    bool failSwapChainCreation = false;
    HRESULT swapChainPresentResult = D3D_OK;
    // CreateVertexBuffer and CreateIndexBuffer fail.
    bool failBufferCreation = false;
    // CreateVertexShader and CreatePixelShader fail.
    bool failShaderCreation = false;
};

FakeD3D9Script& FakeD3D9GetScript();
FakeD3D9DeviceScript& FakeD3D9GetDeviceScript();
// A fake device (one reference, owned by the caller), made without the
// creation path; its calls go into the same record.
IDirect3DDevice9* FakeD3D9MakeDevice();
// Queries made so far and those still holding references; GetData calls.
int FakeD3D9QueriesMade();
int FakeD3D9LiveQueries();
int FakeD3D9GetDataCalls();
// Adds a line of the test's own to the record, to show where it falls among
// the runtime's calls.
void FakeD3D9Note(const std::string& line);
// Surfaces handed out that still hold references (texture levels among
// them), and textures.
int FakeD3D9LiveSurfaces();
int FakeD3D9LiveTextures();
// Vertex and index buffers and vertex declarations still held.
int FakeD3D9LiveBuffers();
int FakeD3D9LiveSwapChains();
// Bytes of one pixel of a format the fake stores (0 for "NULL"), and bytes
// of a 4 x 4 block of a block format (0 for every other format).
int FakeD3D9FormatBytes(D3DFORMAT format);
int FakeD3D9FormatBlockBytes(D3DFORMAT format);
// The bytes of a surface the fake made (rows of `pitch` bytes, top row
// first) and its description.
struct FakeD3D9SurfaceView
{
    std::vector<uint8_t>* bytes;
    int32_t pitch;
    D3DSURFACE_DESC desc;
};
FakeD3D9SurfaceView FakeD3D9Surface(void* surface);
// The bytes of a level of a volume texture the fake made, slices one after
// another at tight pitches; null past the last level.
const std::vector<uint8_t>* FakeD3D9VolumeLevel(void* texture, UINT level);
// The swap chain's back buffer that GetRenderTarget hands out while nothing
// is bound (a create or reset sets it from its parameters).
void FakeD3D9SetBackBuffer(UINT width, UINT height, D3DFORMAT format, D3DMULTISAMPLE_TYPE samples);
// What the device has bound, null for none.
void* FakeD3D9BoundTarget(int index);
void* FakeD3D9BoundDepth();
// A fresh script; drops every record.
void FakeD3D9Reset();
// Off, calls are answered as usual but not written to the record (a
// benchmark's millions of calls would fill it).
void FakeD3D9SetRecording(bool on);
// Every call in order, "d3d.Method(arguments)".
const std::vector<std::string>& FakeD3D9Calls();
// The object's reference count: -1 before one was made.
int FakeD3D9ObjectRefs();
// The version Direct3DCreate9 was last called with.
UINT FakeD3D9SdkVersion();
