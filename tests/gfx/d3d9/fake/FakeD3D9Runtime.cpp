/*
 * Plays the part of the Direct3D 9 runtime for tests: Direct3DCreate9 hands out a fake object
 * whose CreateDevice makes a fake device, and the device makes surfaces, textures, buffers, swap
 * chains and queries backed by ordinary memory. All of them share the one FakeState behind
 * State(), which holds the scripted answers, the live-object counts, the bindings and the text
 * record of calls. A test resets that state first, fills in the scripts, runs the code under test,
 * then reads the record, the counts or the bytes back through the FakeD3D9 functions. Nothing is
 * drawn; clears and copies do change pixel bytes so that read-back has content.
 */
#include "FakeD3D9Runtime.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <utility>

namespace
{

// The default values here are what a test starts from, because FakeD3D9Reset assigns a fresh
// FakeState over the old one. A new field needs a default that suits every test, or a line in
// FakeD3D9Reset that sets it.
struct FakeState
{
    FakeD3D9Script script;
    FakeD3D9DeviceScript device;
    int queriesMade = 0;
    // The live counts are held by reference inside the counted objects, so they keep working
    // across a reset, but a reset sets them to zero. An object made before a reset and released
    // after it takes its count to -1, so release everything first.
    int liveQueries = 0;
    int getDataCalls = 0;
    size_t presentIndex = 0;
    int liveSurfaces = 0;
    int liveTextures = 0;
    int liveBuffers = 0;
    int liveSwapChains = 0;
    int swapChainsMade = 0;
    int buffersMade = 0;
    // Maps the interface pointer a caller holds to the buffer's name, so that SetStreamSource and
    // SetIndices can record "vertexBuffer1" and not an address that changes from run to run.
    std::map<void*, std::string> bufferNames;
    // What the device has bound (no references held: a surface leaving
    // clears its own slot).
    void* targets[8] = {};
    // Stored as the pointer the caller passed, after its conversion from IDirect3DSurface9*.
    // FakeSurface's destructor compares against the same conversion, so the two must stay alike.
    void* depth = nullptr;
    // The presentation parameters of the last create or reset.
    UINT backBufferWidth = 0;
    // GetRenderTarget builds its back buffer surface from these four values when no target is
    // bound to slot 0.
    UINT backBufferHeight = 0;
    D3DFORMAT backBufferFormat = D3DFMT_X8R8G8B8;
    D3DMULTISAMPLE_TYPE backBufferSamples = 0;
    std::vector<std::string> calls;
    // Stops the text record alone: bindings, counts, scripted results and pixel bytes go on
    // changing while it is false.
    bool recording = true;
    // Stays at -1 until Direct3DCreate9 succeeds, which tells "not created since the reset" apart
    // from 0, "created and fully released".
    int refs = -1;
    UINT sdkVersion = 0;
};

// The static is built on first use, so it is ready whichever caller comes first, and it keeps one
// address for the life of the process. FakeCounted depends on that address, since it keeps
// references to the counters inside.
FakeState& State()
{
    static FakeState state;
    return state;
}

// The text pushed here is what tests compare, so a change to the wording or argument order of a
// recorded call changes what they see. Methods record before they check arguments or scripted
// failures, which is why refused calls show up too.
void Record(const std::string& call)
{
    if (State().recording)
        State().calls.push_back(call);
}

HRESULT Answer(bool accepted)
{
    return accepted ? D3D_OK : D3DERR_NOTAVAILABLE;
}

// There is a single static instance, so Release lowers the count in FakeState without deleting
// anything, and a count of 0 leaves the object usable for the next Direct3DCreate9.
class FakeDirect3D9 final : public IDirect3D9
{
public:
    HRESULT QueryInterface(const GUID&, void** object) override
    {
        *object = nullptr;
        return E_NOINTERFACE;
    }
    uint32_t AddRef() override { return uint32_t(++State().refs); }
    uint32_t Release() override
    {
        Record("d3d.Release");
        return uint32_t(--State().refs);
    }
    HRESULT RegisterSoftwareDevice(void*) override { return E_NOTIMPL; }
    UINT GetAdapterCount() override { return State().script.adapterCount; }
    HRESULT GetAdapterIdentifier(UINT adapter, DWORD flags, D3DADAPTER_IDENTIFIER9* identifier) override
    {
        Record("d3d.GetAdapterIdentifier(" + std::to_string(adapter) + "," + std::to_string(flags) + ")");
        *identifier = State().script.identifier;
        return D3D_OK;
    }
    // A format the script does not list counts as having no modes, the same rule EnumAdapterModes
    // follows, so a caller that loops up to this count gets a valid mode at each index.
    UINT GetAdapterModeCount(UINT, D3DFORMAT format) override
    {
        const auto& modes = State().script.modes;
        const auto found = modes.find(format);
        return found == modes.end() ? 0 : UINT(found->second.size());
    }
    HRESULT EnumAdapterModes(UINT, D3DFORMAT format, UINT mode, D3DDISPLAYMODE* out) override
    {
        const auto& modes = State().script.modes;
        const auto found = modes.find(format);
        // Modes are numbered from zero: with three modes listed, 0 to 2 succeed and 3 is refused.
        // The format is tested first because found may be the end iterator.
        if (found == modes.end() || mode >= found->second.size())
            return D3DERR_INVALIDCALL;
        *out = found->second[mode];
        return D3D_OK;
    }
    HRESULT GetAdapterDisplayMode(UINT adapter, D3DDISPLAYMODE* mode) override
    {
        Record("d3d.GetAdapterDisplayMode(" + std::to_string(adapter) + ")");
        *mode = State().script.displayMode;
        // The mode is filled in whatever the scripted result says, so a test can script a failure
        // without losing the mode it set. GetDeviceCaps works the same way with its caps.
        return State().script.displayModeResult;
    }
    HRESULT CheckDeviceType(UINT adapter, D3DDEVTYPE type, D3DFORMAT display, D3DFORMAT backBuffer,
                            BOOL windowed) override
    {
        Record("d3d.CheckDeviceType(" + std::to_string(adapter) + "," + std::to_string(type) + "," +
               std::to_string(display) + "," + std::to_string(backBuffer) + "," + std::to_string(windowed) + ")");
        // A check that the script leaves unset accepts everything, so a test scripts just the
        // combinations it wants refused. The format and depth-match queries below share this rule.
        const auto& check = State().script.deviceType;
        return Answer(!check || check(type, display, backBuffer, windowed));
    }
    HRESULT CheckDeviceFormat(UINT, D3DDEVTYPE, D3DFORMAT display, DWORD usage, D3DRESOURCETYPE type,
                              D3DFORMAT format) override
    {
        const auto& check = State().script.deviceFormat;
        return Answer(!check || check(display, usage, type, format));
    }
    HRESULT CheckDeviceMultiSampleType(UINT, D3DDEVTYPE, D3DFORMAT surface, BOOL windowed, D3DMULTISAMPLE_TYPE type,
                                       DWORD* quality) override
    {
        if (quality)
            *quality = 1;
        const auto& check = State().script.multiSample;
        // Multisampling is the exception to the accept-by-default rule: with no scripted check,
        // types 2 and 4 are accepted and others, such as 8, are refused. The quality count is
        // written as 1 even on a refusal.
        return Answer(check ? check(surface, windowed, type) : type == 2 || type == 4);
    }
    HRESULT CheckDepthStencilMatch(UINT, D3DDEVTYPE, D3DFORMAT display, D3DFORMAT backBuffer,
                                   D3DFORMAT depth) override
    {
        const auto& check = State().script.depthStencilMatch;
        return Answer(!check || check(display, backBuffer, depth));
    }
    HRESULT CheckDeviceFormatConversion(UINT, D3DDEVTYPE, D3DFORMAT, D3DFORMAT) override { return D3D_OK; }
    HRESULT GetDeviceCaps(UINT adapter, D3DDEVTYPE type, D3DCAPS9* caps) override
    {
        Record("d3d.GetDeviceCaps(" + std::to_string(adapter) + "," + std::to_string(type) + ")");
        *caps = State().script.caps;
        return State().script.capsResult;
    }
    void* GetAdapterMonitor(UINT) override { return State().script.monitor; }
    HRESULT CreateDevice(UINT adapter, D3DDEVTYPE type, void* window, DWORD flags, D3DPRESENT_PARAMETERS* p,
                         IDirect3DDevice9** device) override;
};

FakeDirect3D9 s_Object;

#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wunused-parameter"
// Result() gives the zero value of the return type: D3D_OK for an HRESULT, 0 for a number, null
// for a pointer. Output parameters stay untouched, so a method whose callers read an output needs
// a real override in FakeDevice. The parameters are named but unused, hence the silenced warning
// around the expansions.
#define FAKE_DEFAULT_METHOD(Result, Name, Parameters) \
    Result Name Parameters override { return Result(); }

// Shortens the six decimals of std::to_string so that recorded numbers read naturally: 1 comes as
// "1.000000" and leaves as "1", while 0.5 becomes "0.5". Differences beyond the sixth decimal are
// lost, so 0.0000001 is recorded as "0".
std::string Number(double value)
{
    std::string text = std::to_string(value);
    while (!text.empty() && text.back() == '0')
        text.pop_back();
    // The point stops the loop above, so zeros before it survive: "100.000000" shrinks to "100."
    // and then to "100".
    if (!text.empty() && text.back() == '.')
        text.pop_back();
    return text;
}

// An object the runtime hands out with one reference: the last release
// counts it gone in its live count and records "name.Release".
template <typename Interface>
class FakeCounted : public Interface
{
public:
    // Counts the object as live from construction. The counter must outlive the object, which
    // holds for the fields of the static FakeState.
    FakeCounted(std::string name, int& live) : m_Name(std::move(name)), m_Live(live) { ++m_Live; }
    // Release deletes through this class, so the destructor has to be virtual for the derived ones
    // to run: they free child surfaces, clear bindings and drop buffer names.
    virtual ~FakeCounted() = default;
    const std::string& Name() const { return m_Name; }
    HRESULT QueryInterface(const GUID&, void** object) override
    {
        *object = nullptr;
        return E_NOINTERFACE;
    }
    uint32_t AddRef() override { return uint32_t(++m_Refs); }
    uint32_t Release() override
    {
        // Kept in a local because the object may be gone by the time the count is returned.
        const int left = --m_Refs;
        if (left == 0)
        {
            // The count and the record come before the delete, since m_Live and m_Name belong to
            // the object. For a texture this also fixes the order of the record: its own release
            // first, then those of its levels, which its destructor releases.
            --m_Live;
            Record(m_Name + ".Release");
            delete this;
        }
        return uint32_t(left);
    }

private:
    std::string m_Name;
    int& m_Live;
    int m_Refs = 1;
};

class FakeQuery final : public FakeCounted<IDirect3DQuery9>
{
public:
    FakeQuery() : FakeCounted("query", State().liveQueries) {}
    HRESULT GetDevice(IDirect3DDevice9**) override { return E_NOTIMPL; }
    D3DQUERYTYPE GetType() override { return D3DQUERYTYPE_EVENT; }
    DWORD GetDataSize() override { return 0; }
    HRESULT Issue(DWORD flags) override
    {
        Record("query.Issue(" + std::to_string(flags) + ")");
        return State().device.issueFails ? D3DERR_INVALIDCALL : D3D_OK;
    }
    HRESULT GetData(void*, DWORD size, DWORD flags) override
    {
        ++State().getDataCalls;
        // Wrong arguments are noted in the record but the poll goes on as usual, so a test finds
        // them by looking for this line and not by a failed result.
        if (size != 0 || flags != D3DGETDATA_FLUSH)
            Record("query.GetData(bad arguments)");
        // With pollsBeforeDone at 2, the first two calls return S_FALSE and the third returns
        // D3D_OK; at 0 the first call is done. A negative value keeps the query pending for good,
        // which lets a test exercise a wait that gives up.
        const int limit = State().device.pollsBeforeDone;
        if (limit < 0 || m_Polls++ < limit)
            return S_FALSE;
        return D3D_OK;
    }

private:
    // Counts over the whole life of the query; Issue does not set it back to zero.
    int m_Polls = 0;
};

// The resource methods every fake resource answers alike.
template <typename Interface>
class FakeResource : public FakeCounted<Interface>
{
public:
    FakeResource(std::string name, int& live, D3DRESOURCETYPE type)
        : FakeCounted<Interface>(std::move(name), live), m_Type(type)
    {
    }
    HRESULT GetDevice(IDirect3DDevice9**) override { return E_NOTIMPL; }
    HRESULT SetPrivateData(const GUID&, const void*, DWORD, DWORD) override { return E_NOTIMPL; }
    HRESULT GetPrivateData(const GUID&, void*, DWORD*) override { return E_NOTIMPL; }
    HRESULT FreePrivateData(const GUID&) override { return E_NOTIMPL; }
    DWORD SetPriority(DWORD) override { return 0; }
    DWORD GetPriority() override { return 0; }
    void PreLoad() override {}
    D3DRESOURCETYPE GetType() override { return m_Type; }

private:
    D3DRESOURCETYPE m_Type;
};

// A surface with bytes of its own, in the layout of its format.
class FakeSurface final : public FakeResource<IDirect3DSurface9>
{
public:
    explicit FakeSurface(std::string name, UINT width = 0, UINT height = 0, D3DFORMAT format = D3DFMT_X8R8G8B8,
                         D3DPOOL pool = D3DPOOL_DEFAULT, D3DMULTISAMPLE_TYPE samples = 0, DWORD usage = 0,
                         bool lockable = false)
        : FakeResource(std::move(name), State().liveSurfaces, D3DRTYPE_SURFACE), m_Lockable(lockable)
    {
        m_Desc = {format, D3DRTYPE_SURFACE, usage, pool, samples, 0, width, height};
        // A block size above 0 marks a compressed format, whose rows are rows of 4x4 blocks. The
        // sides round up to whole blocks: a 10x10 DXT1 surface has (10+3)/4 = 3 blocks across, a
        // pitch of 3*8 = 24 and 3 rows, 72 bytes in all.
        const int block = FakeD3D9FormatBlockBytes(format);
        if (block > 0)
        {
            m_Pitch = int32_t(std::max<UINT>(1, (width + 3) / 4)) * block;
            m_Rows = std::max<UINT>(1, (height + 3) / 4);
        }
        else
        {
            // Rows are packed with no padding: 5 pixels of 4 bytes give a pitch of 20. A width of
            // 0, or a format of 0 bytes per pixel, gives an empty byte store, which Clear and
            // StretchRect test for before touching pixels.
            m_Pitch = int32_t(width) * FakeD3D9FormatBytes(format);
            m_Rows = height;
        }
        m_Bytes.assign(size_t(m_Pitch) * m_Rows, 0);
    }
    // Bindings hold no reference, so a dying surface must take itself out of the target slots and
    // the depth slot; otherwise GetRenderTarget would later add a reference to freed memory.
    ~FakeSurface() override
    {
        for (void*& target : State().targets)
            if (target == static_cast<IDirect3DSurface9*>(this))
                target = nullptr;
        if (State().depth == static_cast<IDirect3DSurface9*>(this))
            State().depth = nullptr;
    }
    HRESULT GetContainer(const GUID&, void**) override { return E_NOTIMPL; }
    HRESULT GetDesc(D3DSURFACE_DESC* desc) override
    {
        *desc = m_Desc;
        return D3D_OK;
    }
    HRESULT LockRect(D3DLOCKED_RECT* locked, const RECT* rect, DWORD flags) override
    {
        Record(Name() + ".LockRect(" + (rect ? std::to_string(rect->left) + "," + std::to_string(rect->top) + "," +
                                                   std::to_string(rect->right) + "," + std::to_string(rect->bottom)
                                             : std::string("whole")) +
               "," + std::to_string(flags) + ")");
        // Only memory the processor can reach locks: a default-pool target
        // made without the lockable flag does not.
        if (m_Locked || (m_Desc.pool == D3DPOOL_DEFAULT && !m_Lockable) || m_Desc.multiSampleType > 1)
            return D3DERR_INVALIDCALL;
        // The right and bottom edges are exclusive, as in Win32 rectangles: on a 16x16 surface
        // {0,0,16,16} is accepted, {0,0,17,16} and the empty {4,4,4,8} are not. The offset
        // arithmetic below relies on this check.
        if (rect && (rect->left < 0 || rect->top < 0 || rect->right > int32_t(m_Desc.width) ||
                     rect->bottom > int32_t(m_Desc.height) || rect->left >= rect->right || rect->top >= rect->bottom))
            return D3DERR_INVALIDCALL;
        // One lock at a time: a second LockRect fails until UnlockRect, and this is set after the
        // checks so that a refused lock leaves the surface unlocked.
        m_Locked = true;
        locked->pitch = m_Pitch;
        uint8_t* bits = m_Bytes.data();
        if (rect)
        {
            // Moves the pointer to the rectangle's first pixel, or to its first block. In a
            // 16-wide DXT1 surface the pitch is 32, so left 8, top 4 gives 1*32 + 2*8 = 48. In a
            // 10-wide surface of 4-byte pixels the pitch is 40, so left 3, top 2 gives 2*40 + 3*4
            // = 92. Corners inside a block round down to its start.
            const int block = FakeD3D9FormatBlockBytes(m_Desc.format);
            if (block > 0)
                bits += size_t(rect->top / 4) * size_t(m_Pitch) + size_t(rect->left / 4) * size_t(block);
            else
                bits += size_t(rect->top) * size_t(m_Pitch) +
                        size_t(rect->left) * size_t(FakeD3D9FormatBytes(m_Desc.format));
        }
        locked->bits = bits;
        return D3D_OK;
    }
    HRESULT UnlockRect() override
    {
        if (!m_Locked)
            return D3DERR_INVALIDCALL;
        m_Locked = false;
        return D3D_OK;
    }
    HRESULT GetDC(void**) override { return E_NOTIMPL; }
    HRESULT ReleaseDC(void*) override { return E_NOTIMPL; }

    const D3DSURFACE_DESC& Desc() const { return m_Desc; }
    // Gives direct access past the lock rules, which is how clears, copies and the test views
    // reach default-pool surfaces that LockRect refuses.
    std::vector<uint8_t>& Bytes() { return m_Bytes; }
    int32_t Pitch() const { return m_Pitch; }
    bool Locked() const { return m_Locked; }

private:
    D3DSURFACE_DESC m_Desc = {};
    std::vector<uint8_t> m_Bytes;
    int32_t m_Pitch = 0;
    UINT m_Rows = 0;
    bool m_Lockable = false;
    bool m_Locked = false;
};

// The pointer must have been an IDirect3DSurface9* when it turned into void*, and must come from
// this fake. That is why the create methods cast to the interface before they store into a void**
// output. Null passes through as null.
FakeSurface* AsSurface(void* surface)
{
    return surface ? static_cast<FakeSurface*>(static_cast<IDirect3DSurface9*>(surface)) : nullptr;
}

std::string SurfaceName(void* surface)
{
    return surface ? AsSurface(surface)->Name() : std::string("null");
}

// A side halves per level, rounds down and stops at 1: a side of 5 gives 5, 2, 1, 1.
UINT MipSide(UINT side, UINT level)
{
    return std::max<UINT>(1, side >> level);
}

// The larger side decides the length, so 256x64 has 9 levels: the short side reaches 1 at level 6
// while the long one goes on to level 8.
UINT FullChain(UINT width, UINT height)
{
    UINT levels = 1;
    for (UINT side = std::max(width, height); side > 1; side >>= 1)
        ++levels;
    return levels;
}

// The level surfaces of a texture, each holding one reference of the
// texture's; faces one after another for a cube.
template <typename Interface>
class FakeTextureBase : public FakeResource<Interface>
{
public:
    FakeTextureBase(std::string name, D3DRESOURCETYPE type, UINT width, UINT height, UINT levels, UINT faces,
                    DWORD usage, D3DFORMAT format, D3DPOOL pool)
        : FakeResource<Interface>(name, State().liveTextures, type)
    {
        // A level count of 0 asks for the full mip chain, as in Direct3D 9. The name parameter is
        // copied to the base and not moved, because the loops below still build level names from
        // it.
        m_Levels = levels == 0 ? FullChain(width, height) : levels;
        // Builds face by face, each with its levels in a row, the order Level() computes with.
        // Each level is a counted surface, so a plain texture of four levels raises the live
        // textures by 1 and the live surfaces by 4. Levels outside the default pool are made
        // lockable.
        for (UINT face = 0; face < faces; ++face)
            for (UINT level = 0; level < m_Levels; ++level)
                m_Surfaces.push_back(new FakeSurface(
                    name + (faces > 1 ? ".face" + std::to_string(face) : std::string()) + ".level" +
                        std::to_string(level),
                    MipSide(width, level), MipSide(height, level), format, pool, 0, usage & ~D3DUSAGE_AUTOGENMIPMAP,
                    pool != D3DPOOL_DEFAULT));
    }
    ~FakeTextureBase() override
    {
        // Gives up just the texture's own reference, so a level surface that a caller still holds
        // outlives the texture.
        for (FakeSurface* surface : m_Surfaces)
            surface->Release();
    }
    DWORD SetLOD(DWORD) override { return 0; }
    DWORD GetLOD() override { return 0; }
    DWORD GetLevelCount() override { return m_Levels; }
    HRESULT SetAutoGenFilterType(uint32_t) override { return D3D_OK; }
    uint32_t GetAutoGenFilterType() override { return D3DTEXF_LINEAR; }
    void GenerateMipSubLevels() override {}

protected:
    FakeSurface* Level(UINT face, UINT level)
    {
        // With 3 levels per face, face 2, level 1 is entry 2*3+1 = 7. The level needs its own
        // check beside the index: level 3 of face 0 would otherwise land on entry 3, which is
        // level 0 of face 1.
        const size_t index = size_t(face) * m_Levels + level;
        return level < m_Levels && index < m_Surfaces.size() ? m_Surfaces[index] : nullptr;
    }
    HRESULT Describe(UINT level, D3DSURFACE_DESC* desc)
    {
        FakeSurface* surface = Level(0, level);
        return surface ? surface->GetDesc(desc) : D3DERR_INVALIDCALL;
    }
    // Adds a reference for the caller, who must release it. The output is written in both cases,
    // so a missing level leaves null there along with the error.
    HRESULT Hand(FakeSurface* surface, IDirect3DSurface9** out)
    {
        *out = surface;
        if (!surface)
            return D3DERR_INVALIDCALL;
        surface->AddRef();
        return D3D_OK;
    }

private:
    UINT m_Levels = 1;
    std::vector<FakeSurface*> m_Surfaces;
};

class FakeTexture final : public FakeTextureBase<IDirect3DTexture9>
{
public:
    FakeTexture(std::string name, UINT width, UINT height, UINT levels, DWORD usage, D3DFORMAT format, D3DPOOL pool)
        : FakeTextureBase(std::move(name), D3DRTYPE_TEXTURE, width, height, levels, 1, usage, format, pool)
    {
    }
    HRESULT GetLevelDesc(UINT level, D3DSURFACE_DESC* desc) override { return Describe(level, desc); }
    HRESULT GetSurfaceLevel(UINT level, IDirect3DSurface9** surface) override { return Hand(Level(0, level), surface); }
    HRESULT LockRect(UINT level, D3DLOCKED_RECT* locked, const RECT* rect, DWORD flags) override
    {
        // The lock is done and recorded by the level surface, so the record reads
        // "texture64x64.level0.LockRect(...)". Each level has its own lock flag, and two levels
        // can be locked together.
        FakeSurface* surface = Level(0, level);
        return surface ? surface->LockRect(locked, rect, flags) : D3DERR_INVALIDCALL;
    }
    HRESULT UnlockRect(UINT level) override
    {
        FakeSurface* surface = Level(0, level);
        return surface ? surface->UnlockRect() : D3DERR_INVALIDCALL;
    }
    HRESULT AddDirtyRect(const RECT*) override { return D3D_OK; }
};

class FakeCubeTexture final : public FakeTextureBase<IDirect3DCubeTexture9>
{
public:
    FakeCubeTexture(std::string name, UINT edge, UINT levels, DWORD usage, D3DFORMAT format, D3DPOOL pool)
        : FakeTextureBase(std::move(name), D3DRTYPE_CUBETEXTURE, edge, edge, levels, 6, usage, format, pool)
    {
    }
    HRESULT GetLevelDesc(UINT level, D3DSURFACE_DESC* desc) override { return Describe(level, desc); }
    HRESULT GetCubeMapSurface(D3DCUBEMAP_FACES face, UINT level, IDirect3DSurface9** surface) override
    {
        // Recorded here although FakeTexture::GetSurfaceLevel is not, so a test can tell which
        // face and level were asked for.
        Record(Name() + ".GetCubeMapSurface(" + std::to_string(face) + "," + std::to_string(level) + ")");
        return Hand(face < 6 ? Level(face, level) : nullptr, surface);
    }
    HRESULT LockRect(D3DCUBEMAP_FACES face, UINT level, D3DLOCKED_RECT* locked, const RECT* rect,
                     DWORD flags) override
    {
        FakeSurface* surface = face < 6 ? Level(face, level) : nullptr;
        return surface ? surface->LockRect(locked, rect, flags) : D3DERR_INVALIDCALL;
    }
    HRESULT UnlockRect(D3DCUBEMAP_FACES face, UINT level) override
    {
        FakeSurface* surface = face < 6 ? Level(face, level) : nullptr;
        return surface ? surface->UnlockRect() : D3DERR_INVALIDCALL;
    }
    HRESULT AddDirtyRect(D3DCUBEMAP_FACES, const RECT*) override { return D3D_OK; }
};

// A vertex or index buffer with bytes of its own.
template <typename Interface>
class FakeBuffer final : public FakeResource<Interface>
{
public:
    FakeBuffer(std::string name, UINT length, D3DRESOURCETYPE type)
        : FakeResource<Interface>(name, State().liveBuffers, type), m_Bytes(length, 0)
    {
        // Entered under the interface pointer that CreateVertexBuffer or CreateIndexBuffer
        // returns, because ResourceName looks up exactly what the caller passes back. The base
        // gets a copy of the name, which keeps it intact for this line.
        State().bufferNames[static_cast<Interface*>(this)] = name;
    }
    // Without this, a freed address would still be recorded under the old buffer's name.
    ~FakeBuffer() override { State().bufferNames.erase(static_cast<Interface*>(this)); }
    HRESULT Lock(UINT offset, UINT size, void** data, DWORD flags) override
    {
        Record(this->Name() + ".Lock(" + std::to_string(offset) + "," + std::to_string(size) + "," +
               std::to_string(flags) + ")");
        *data = nullptr;
        // Subtracting, and not adding offset and size, keeps large values from wrapping round. Of
        // 100 bytes with offset 60, 40 are left: a size of 40 passes and 50 is refused. The offset
        // must be tested first so that the subtraction cannot go below zero.
        if (m_Locked || offset > m_Bytes.size() || size > m_Bytes.size() - offset)
            return D3DERR_INVALIDCALL;
        m_Locked = true;
        *data = m_Bytes.data() + offset;
        return D3D_OK;
    }
    HRESULT Unlock() override
    {
        if (!m_Locked)
            return D3DERR_INVALIDCALL;
        m_Locked = false;
        return D3D_OK;
    }
    HRESULT GetDesc(void*) override { return E_NOTIMPL; }

private:
    std::vector<uint8_t> m_Bytes;
    bool m_Locked = false;
};

class FakeDeclaration final : public FakeCounted<IDirect3DVertexDeclaration9>
{
public:
    // Declarations are counted with the buffers, so FakeD3D9LiveBuffers returns to zero only once
    // the vertex declarations are released as well.
    FakeDeclaration() : FakeCounted("declaration", State().liveBuffers) {}
    HRESULT GetDevice(IDirect3DDevice9**) override { return E_NOTIMPL; }
    HRESULT GetDeclaration(D3DVERTEXELEMENT9*, UINT*) override { return E_NOTIMPL; }
};

// Gives the buffer's name, "null" for no buffer, or "unknown" for a pointer that is not a live
// buffer, such as one already released. The pointer is compared and not followed, so a stale one
// does no harm here.
std::string ResourceName(void* resource)
{
    const auto found = State().bufferNames.find(resource);
    return found != State().bufferNames.end() ? found->second : std::string(resource ? "unknown" : "null");
}

// An additional swap chain with a back buffer of its parameters' size.
class FakeSwapChain final : public FakeCounted<IDirect3DSwapChain9>
{
public:
    FakeSwapChain(std::string name, const D3DPRESENT_PARAMETERS& p)
        : FakeCounted(name, State().liveSwapChains),
          m_BackBuffer(new FakeSurface(name + "BackBuffer", p.backBufferWidth, p.backBufferHeight,
                                       p.backBufferFormat ? p.backBufferFormat : D3DFMT_A8R8G8B8, D3DPOOL_DEFAULT,
                                       p.multiSampleType))
    {
    }
    // Drops the chain's own reference; a caller that took the back buffer through GetBackBuffer
    // keeps it alive past the chain.
    ~FakeSwapChain() override { m_BackBuffer->Release(); }
    HRESULT Present(const RECT*, const RECT*, void*, const void*, DWORD) override
    {
        Record(Name() + ".Present");
        return State().device.swapChainPresentResult;
    }
    HRESULT GetFrontBufferData(void*) override { return E_NOTIMPL; }
    HRESULT GetBackBuffer(UINT, uint32_t, IDirect3DSurface9** surface) override
    {
        // Each call hands out the same surface, whatever index is asked for, with a reference the
        // caller must release. This differs from the device's implicit back buffer, which is made
        // anew on each GetRenderTarget.
        m_BackBuffer->AddRef();
        *surface = m_BackBuffer;
        return D3D_OK;
    }
    HRESULT GetRasterStatus(void*) override { return E_NOTIMPL; }
    HRESULT GetDisplayMode(D3DDISPLAYMODE*) override { return E_NOTIMPL; }
    HRESULT GetDevice(IDirect3DDevice9**) override { return E_NOTIMPL; }
    HRESULT GetPresentParameters(D3DPRESENT_PARAMETERS*) override { return E_NOTIMPL; }

private:
    FakeSurface* m_BackBuffer;
};

// A volume texture whose levels are plain byte blocks, slice after slice.
class FakeVolumeTexture final : public FakeResource<IDirect3DVolumeTexture9>
{
public:
    FakeVolumeTexture(std::string name, UINT width, UINT height, UINT depth, UINT levels, D3DFORMAT format,
                      DWORD usage, D3DPOOL pool)
        : FakeResource(std::move(name), State().liveTextures, D3DRTYPE_VOLUMETEXTURE), m_Width(width),
          m_Height(height), m_Depth(depth), m_Format(format), m_Usage(usage), m_Pool(pool)
    {
        // A level count of 0 makes one level here, not the full chain a 2D or cube texture gets.
        for (UINT level = 0; level < std::max<UINT>(levels, 1); ++level)
        {
            Level made;
            // An 8x4x2 volume of 4-byte pixels has a row pitch of 32, a slice pitch of 128 and 256
            // bytes at level 0; level 1 is 4x2x1 with 16, 32 and 32 bytes.
            made.rowPitch = int32_t(MipSide(width, level)) * FakeD3D9FormatBytes(format);
            made.slicePitch = made.rowPitch * int32_t(MipSide(height, level));
            made.bytes.assign(size_t(made.slicePitch) * MipSide(depth, level), 0);
            m_Levels.push_back(std::move(made));
        }
    }
    DWORD SetLOD(DWORD) override { return 0; }
    DWORD GetLOD() override { return 0; }
    DWORD GetLevelCount() override { return DWORD(m_Levels.size()); }
    HRESULT SetAutoGenFilterType(uint32_t) override { return D3D_OK; }
    uint32_t GetAutoGenFilterType() override { return D3DTEXF_LINEAR; }
    void GenerateMipSubLevels() override {}
    HRESULT GetLevelDesc(UINT level, D3DVOLUME_DESC* desc) override
    {
        if (level >= m_Levels.size())
            return D3DERR_INVALIDCALL;
        *desc = {m_Format,
                 D3DRTYPE_VOLUME,
                 m_Usage,
                 m_Pool,
                 MipSide(m_Width, level),
                 MipSide(m_Height, level),
                 MipSide(m_Depth, level)};
        return D3D_OK;
    }
    HRESULT GetVolumeLevel(UINT, void**) override { return E_NOTIMPL; }
    HRESULT LockBox(UINT level, D3DLOCKED_BOX* locked, const D3DBOX* box, DWORD) override
    {
        Record(Name() + ".LockBox(" + std::to_string(level) + ")");
        // Locks cover a whole level, so a box is refused. No lock state is kept: locking twice
        // succeeds, and UnlockBox checks nothing but the level number.
        if (level >= m_Levels.size() || box)
            return D3DERR_INVALIDCALL;
        locked->rowPitch = m_Levels[level].rowPitch;
        locked->slicePitch = m_Levels[level].slicePitch;
        locked->bits = m_Levels[level].bytes.data();
        return D3D_OK;
    }
    HRESULT UnlockBox(UINT level) override { return level < m_Levels.size() ? D3D_OK : D3DERR_INVALIDCALL; }
    HRESULT AddDirtyBox(const D3DBOX*) override { return D3D_OK; }

    struct Level
    {
        int32_t rowPitch = 0;
        int32_t slicePitch = 0;
        std::vector<uint8_t> bytes;
    };
    UINT m_Width;
    UINT m_Height;
    UINT m_Depth;
    D3DFORMAT m_Format;
    DWORD m_Usage;
    D3DPOOL m_Pool;
    std::vector<Level> m_Levels;
};

// Rebuilds a 32-bit float as a 16-bit one by moving the exponent from a bias of 127 to one of 15
// and keeping the top 10 fraction bits. For 1.0 the exponent is 127-127+15 = 15, which gives
// 15<<10 = 0x3c00. Fractions are cut and not rounded, so 0.2 becomes 0x3266.
uint16_t FloatToHalfBits(float value)
{
    uint32_t bits;
    std::memcpy(&bits, &value, sizeof(bits));
    const uint32_t sign = (bits >> 16) & 0x8000;
    const int exponent = int((bits >> 23) & 0xff) - 127 + 15;
    // Values too small for a normal half become zero with the sign kept, with no denormals, and
    // the next test turns those too large into infinity. Colours from 0 to 1 in steps of 1/255
    // reach just the zero case, for 0 itself.
    if (exponent <= 0)
        return uint16_t(sign);
    if (exponent >= 31)
        return uint16_t(sign | 0x7c00);
    return uint16_t(sign | (uint32_t(exponent) << 10) | ((bits >> 13) & 0x3ff));
}

// Writes one colour (bytes 0..255) into a pixel of the format.
void StoreColour(uint8_t* pixel, D3DFORMAT format, D3DCOLOR colour)
{
    const uint32_t a = colour >> 24, r = (colour >> 16) & 0xff, g = (colour >> 8) & 0xff, b = colour & 0xff;
    switch (format)
    {
    case D3DFMT_A8R8G8B8:
    case D3DFMT_X8R8G8B8:
        std::memcpy(pixel, &colour, 4);
        break;
    case D3DFMT_R5G6B5:
    {
        // Keeps the top 5, 6 and 5 bits of the channels. Colour 0xffff8000 has red 255, green 128
        // and blue 0, so it gives 31<<11 | 32<<5 | 0 = 0xfc00.
        const uint16_t value = uint16_t(((r >> 3) << 11) | ((g >> 2) << 5) | (b >> 3));
        std::memcpy(pixel, &value, 2);
        break;
    }
    case D3DFMT_X1R5G5B5:
    case D3DFMT_A1R5G5B5:
    {
        // Alpha shrinks to one bit, set from 0x80 upwards. Colour 0xffff8000 gives 0x8000 | 31<<10
        // | 16<<5 = 0xfe00. The X1 format gets the same top bit, though it has no alpha meaning
        // there.
        const uint16_t value = uint16_t((a >= 0x80 ? 0x8000 : 0) | ((r >> 3) << 10) | ((g >> 3) << 5) | (b >> 3));
        std::memcpy(pixel, &value, 2);
        break;
    }
    case D3DFMT_A16B16G16R16F:
    {
        // The float formats store red first, unlike the packed integer formats above, and scale
        // 0..255 to 0..1.
        const uint16_t values[4] = {FloatToHalfBits(float(r) / 255.0f), FloatToHalfBits(float(g) / 255.0f),
                                    FloatToHalfBits(float(b) / 255.0f), FloatToHalfBits(float(a) / 255.0f)};
        std::memcpy(pixel, values, 8);
        break;
    }
    case D3DFMT_A32B32G32R32F:
    {
        const float values[4] = {float(r) / 255.0f, float(g) / 255.0f, float(b) / 255.0f, float(a) / 255.0f};
        std::memcpy(pixel, values, 16);
        break;
    }
    // Formats not listed keep their old bytes, so a clear of such a target is recorded but cannot
    // be seen in a read-back.
    default:
        break;
    }
}

// A point-sampled copy between two rectangles of surfaces of one format.
HRESULT CopyRect(FakeSurface& source, const RECT& from, FakeSurface& destination, const RECT& to)
{
    // Pixels are copied as raw bytes, so the formats must match, and compressed formats are
    // refused because a single pixel has no bytes of its own. Bounds are not checked here:
    // StretchRect does that first with InsideSurface.
    if (source.Desc().format != destination.Desc().format || FakeD3D9FormatBlockBytes(source.Desc().format) > 0)
        return D3DERR_INVALIDCALL;
    const int bytes = FakeD3D9FormatBytes(source.Desc().format);
    const int32_t width = to.right - to.left, height = to.bottom - to.top;
    const int32_t fromWidth = from.right - from.left, fromHeight = from.bottom - from.top;
    if (width <= 0 || height <= 0 || fromWidth <= 0 || fromHeight <= 0)
        return D3DERR_INVALIDCALL;
    for (int32_t y = 0; y < height; ++y)
        for (int32_t x = 0; x < width; ++x)
        {
            // Maps each destination pixel back to a source pixel with a rounding-down division.
            // Stretching 2 pixels to 4 reads columns 0, 0, 1, 1; shrinking 4 to 2 reads 0 and 2.
            // As x stays below width, the result stays inside the source rectangle.
            const int32_t sx = from.left + x * fromWidth / width, sy = from.top + y * fromHeight / height;
            std::memcpy(destination.Bytes().data() + size_t(to.top + y) * size_t(destination.Pitch()) +
                            size_t(to.left + x) * size_t(bytes),
                        source.Bytes().data() + size_t(sy) * size_t(source.Pitch()) + size_t(sx) * size_t(bytes),
                        size_t(bytes));
        }
    return D3D_OK;
}

RECT WholeRect(const FakeSurface& surface)
{
    return {0, 0, int32_t(surface.Desc().width), int32_t(surface.Desc().height)};
}

// Edges may touch the surface's right and bottom, but an empty or reversed rectangle fails, which
// also keeps CopyRect from dividing by zero.
bool InsideSurface(const RECT& rect, const FakeSurface& surface)
{
    return rect.left >= 0 && rect.top >= 0 && rect.right <= int32_t(surface.Desc().width) &&
           rect.bottom <= int32_t(surface.Desc().height) && rect.left < rect.right && rect.top < rect.bottom;
}

// Shared by CreateDevice and a successful Reset, so that the implicit back buffer follows the
// latest accepted parameters. A format of 0 becomes X8R8G8B8; sizes are kept as given, 0 included.
void KeepPresentation(const D3DPRESENT_PARAMETERS& p)
{
    FakeState& state = State();
    state.backBufferWidth = p.backBufferWidth;
    state.backBufferHeight = p.backBufferHeight;
    state.backBufferFormat = p.backBufferFormat ? p.backBufferFormat : D3DFMT_X8R8G8B8;
    state.backBufferSamples = p.multiSampleType;
}

// Takes scripted results from the front, one per call, then answers D3D_OK once the list is empty.
// A list of two failures therefore makes the first two calls fail and the third succeed. The
// script itself shrinks as it is used.
HRESULT NextResult(std::vector<HRESULT>& results)
{
    if (results.empty())
        return D3D_OK;
    const HRESULT result = results.front();
    results.erase(results.begin());
    return result;
}

// Every method answers a zero value; FakeDevice overrides what it records.
class FakeDeviceDefaults : public IDirect3DDevice9
{
public:
    IDIRECT3DDEVICE9_METHODS(FAKE_DEFAULT_METHOD)
};

#pragma GCC diagnostic pop

// Bindings, scripts and counts live in FakeState and not in the device, so two fake devices alive
// at once would share them.
class FakeDevice final : public FakeDeviceDefaults
{
public:
    HRESULT QueryInterface(const GUID&, void** object) override
    {
        *object = nullptr;
        return E_NOINTERFACE;
    }
    uint32_t AddRef() override { return uint32_t(++m_Refs); }
    uint32_t Release() override
    {
        // Each release of the device is recorded, not just the last one as with the FakeCounted
        // objects, so a test can count them. There is no live count for devices.
        Record("device.Release");
        const int left = --m_Refs;
        if (left == 0)
            delete this;
        return uint32_t(left);
    }
    HRESULT Present(const RECT* source, const RECT* destination, void* window, const void* dirty) override
    {
        Record(std::string("device.Present(") + (source || destination || window || dirty ? "rects" : "") + ")");
        FakeState& state = State();
        // Walks the list with an index and leaves the script intact, unlike NextResult. Past the
        // end of the list each Present succeeds.
        if (state.presentIndex < state.device.presentResults.size())
            return state.device.presentResults[state.presentIndex++];
        return D3D_OK;
    }
    HRESULT TestCooperativeLevel() override
    {
        Record("device.TestCooperativeLevel");
        return NextResult(State().device.cooperativeResults);
    }
    HRESULT Reset(D3DPRESENT_PARAMETERS* p) override
    {
        Record("device.Reset(" + std::to_string(p->backBufferWidth) + "," + std::to_string(p->backBufferHeight) +
               "," + std::to_string(p->windowed) + ")");
        const HRESULT result = NextResult(State().device.resetResults);
        // A failed reset leaves the old back buffer description in place, so a later
        // GetRenderTarget still shows the size from before.
        if (result == D3D_OK)
            KeepPresentation(*p);
        return result;
    }
    HRESULT GetRenderTarget(DWORD index, void** surface) override
    {
        Record("device.GetRenderTarget(" + std::to_string(index) + ")");
        *surface = nullptr;
        FakeState& state = State();
        if (index < 8 && state.targets[index])
        {
            // The caller gets its own reference and must release it, even though the binding
            // itself holds none.
            AsSurface(state.targets[index])->AddRef();
            *surface = state.targets[index];
            return D3D_OK;
        }
        // An empty slot other than 0 has no target. Slot 0 falls back to the implicit back buffer,
        // a new surface per call that belongs wholly to the caller: two calls return different
        // objects with separate bytes.
        if (index != 0 || state.device.noRenderTarget)
            return D3DERR_NOTFOUND;
        *surface = static_cast<IDirect3DSurface9*>(new FakeSurface(
            "backBuffer", state.backBufferWidth, state.backBufferHeight, state.backBufferFormat, D3DPOOL_DEFAULT,
            state.backBufferSamples));
        return D3D_OK;
    }
    HRESULT CreateDepthStencilSurface(UINT w, UINT h, D3DFORMAT format, D3DMULTISAMPLE_TYPE samples, DWORD quality,
                                      BOOL discard, void** surface, void**) override
    {
        Record("device.CreateDepthStencilSurface(" + std::to_string(w) + "," + std::to_string(h) + "," +
               std::to_string(format) + "," + std::to_string(samples) + "," + std::to_string(quality) + "," +
               std::to_string(discard) + ")");
        if (State().device.failSurfaceCreation)
            return D3DERR_OUTOFVIDEOMEMORY;
        *surface = static_cast<IDirect3DSurface9*>(new FakeSurface("depth", w, h, format, D3DPOOL_DEFAULT, samples,
                                                                   D3DUSAGE_DEPTHSTENCIL));
        return D3D_OK;
    }
    HRESULT CreateRenderTarget(UINT w, UINT h, D3DFORMAT format, D3DMULTISAMPLE_TYPE samples, DWORD quality,
                               BOOL lockable, void** surface, void**) override
    {
        // The size and sample count go into the name, so a 64x64 target with 4 samples appears as
        // "target64x64s4" in later copy and release lines.
        const std::string size = std::to_string(w) + "x" + std::to_string(h);
        Record("device.CreateRenderTarget(" + size + "," + std::to_string(format) + "," + std::to_string(samples) +
               "," + std::to_string(quality) + "," + std::to_string(lockable) + ")");
        if (State().device.failSurfaceCreation)
            return D3DERR_OUTOFVIDEOMEMORY;
        *surface = static_cast<IDirect3DSurface9*>(new FakeSurface("target" + size + "s" + std::to_string(samples), w,
                                                                   h, format, D3DPOOL_DEFAULT, samples,
                                                                   D3DUSAGE_RENDERTARGET, lockable != 0));
        return D3D_OK;
    }
    HRESULT StretchRect(void* source, const RECT* sourceRect, void* destination, const RECT* destinationRect,
                        uint32_t filter) override
    {
        const auto name = [](void* surface) { return SurfaceName(surface); };
        const auto rect = [](const RECT* r) {
            return r ? "[" + std::to_string(r->left) + "," + std::to_string(r->top) + "," + std::to_string(r->right) +
                           "," + std::to_string(r->bottom) + "]"
                     : std::string("whole");
        };
        Record("device.StretchRect(" + name(source) + rect(sourceRect) + "->" + name(destination) +
               rect(destinationRect) + "," + std::to_string(filter) + ")");
        FakeSurface* from = AsSurface(source);
        FakeSurface* to = AsSurface(destination);
        if (!from || !to)
            return D3DERR_INVALIDCALL;
        const RECT fromRect = sourceRect ? *sourceRect : WholeRect(*from);
        const RECT toRect = destinationRect ? *destinationRect : WholeRect(*to);
        // Both rectangles are checked against their surfaces before any bytes are addressed, and a
        // failure comes after the call has been recorded.
        if (!InsideSurface(fromRect, *from) || !InsideSurface(toRect, *to))
            return D3DERR_INVALIDCALL;
        // Surfaces without sizes (made by hand) only record.
        if (from->Bytes().empty() || to->Bytes().empty())
            return D3D_OK;
        // The filter is recorded but has no effect on the pixels. Sample counts do not change a
        // surface's byte layout, so resolving a multisampled target is a plain copy.
        return CopyRect(*from, fromRect, *to, toRect);
    }
    HRESULT GetRenderTargetData(void* renderTarget, void* destination) override
    {
        Record("device.GetRenderTargetData(" + SurfaceName(renderTarget) + "->" + SurfaceName(destination) + ")");
        FakeSurface* from = AsSurface(renderTarget);
        FakeSurface* to = AsSurface(destination);
        // The runtime refuses a multisampled source and any mismatch.
        if (!from || !to || from->Desc().multiSampleType > 1 || to->Desc().pool != D3DPOOL_SYSTEMMEM ||
            from->Desc().width != to->Desc().width || from->Desc().height != to->Desc().height ||
            from->Desc().format != to->Desc().format)
            return D3DERR_INVALIDCALL;
        // Equal size and format mean equal pitch, so the whole byte store can be copied at once.
        // The destination's bytes are replaced even if they were locked, so a pointer from an
        // earlier lock should not be relied on.
        to->Bytes() = from->Bytes();
        return D3D_OK;
    }
    HRESULT CreateOffscreenPlainSurface(UINT w, UINT h, D3DFORMAT format, uint32_t pool, void** surface,
                                        void**) override
    {
        Record("device.CreateOffscreenPlainSurface(" + std::to_string(w) + "x" + std::to_string(h) + "," +
               std::to_string(format) + "," + std::to_string(pool) + ")");
        *surface = static_cast<IDirect3DSurface9*>(new FakeSurface("plain", w, h, format, pool));
        return D3D_OK;
    }
    HRESULT CreateTexture(UINT w, UINT h, UINT levels, DWORD usage, D3DFORMAT format, uint32_t pool, void** texture,
                          void**) override
    {
        const std::string size = std::to_string(w) + "x" + std::to_string(h);
        Record("device.CreateTexture(" + size + "," + std::to_string(levels) + "," + std::to_string(usage) + "," +
               std::to_string(format) + "," + std::to_string(pool) + ")");
        *texture = nullptr;
        if (State().device.failTextureCreation)
            return D3DERR_OUTOFVIDEOMEMORY;
        *texture = static_cast<IDirect3DTexture9*>(new FakeTexture("texture" + size, w, h, levels, usage, format, pool));
        return D3D_OK;
    }
    HRESULT CreateVolumeTexture(UINT w, UINT h, UINT d, UINT levels, DWORD usage, D3DFORMAT format, uint32_t pool,
                                void** texture, void**) override
    {
        const std::string size = std::to_string(w) + "x" + std::to_string(h) + "x" + std::to_string(d);
        Record("device.CreateVolumeTexture(" + size + "," + std::to_string(levels) + "," + std::to_string(usage) +
               "," + std::to_string(format) + "," + std::to_string(pool) + ")");
        *texture = static_cast<IDirect3DVolumeTexture9*>(
            new FakeVolumeTexture("volume" + size, w, h, d, levels, format, usage, D3DPOOL(pool)));
        return D3D_OK;
    }
    HRESULT CreateCubeTexture(UINT edge, UINT levels, DWORD usage, D3DFORMAT format, uint32_t pool, void** texture,
                              void**) override
    {
        Record("device.CreateCubeTexture(" + std::to_string(edge) + "," + std::to_string(levels) + "," +
               std::to_string(usage) + "," + std::to_string(format) + "," + std::to_string(pool) + ")");
        *texture = nullptr;
        if (State().device.failTextureCreation)
            return D3DERR_OUTOFVIDEOMEMORY;
        *texture = static_cast<IDirect3DCubeTexture9*>(
            new FakeCubeTexture("cube" + std::to_string(edge), edge, levels, usage, format, pool));
        return D3D_OK;
    }
    HRESULT SetTexture(DWORD stage, void* texture) override
    {
        // Stages are recorded and not remembered: no reference is taken, and there is no slot to
        // clear when the texture goes.
        Record("device.SetTexture(" + std::to_string(stage) + (texture ? ",texture)" : ",null)"));
        return D3D_OK;
    }
    HRESULT CreateAdditionalSwapChain(D3DPRESENT_PARAMETERS* p, void** swapChain) override
    {
        // The window is written as "window" or "null" and not as an address, which keeps the
        // record the same from run to run.
        Record("device.CreateAdditionalSwapChain(" + std::to_string(p->backBufferWidth) + "x" +
               std::to_string(p->backBufferHeight) + "," + (p->deviceWindow ? "window" : "null") + "," +
               std::to_string(p->windowed) + ")");
        *swapChain = nullptr;
        if (State().device.failSwapChainCreation)
            return D3DERR_INVALIDCALL;
        *swapChain = static_cast<IDirect3DSwapChain9*>(
            new FakeSwapChain("swapChain" + std::to_string(++State().swapChainsMade), *p));
        return D3D_OK;
    }
    HRESULT CreateVertexBuffer(UINT length, DWORD usage, DWORD fvf, uint32_t pool, void** buffer, void**) override
    {
        Record("device.CreateVertexBuffer(" + std::to_string(length) + "," + std::to_string(usage) + "," +
               std::to_string(fvf) + "," + std::to_string(pool) + ")");
        *buffer = nullptr;
        // Vertex and index buffers share one counter, raised after this check: a vertex buffer
        // followed by an index buffer gives "vertexBuffer1" and "indexBuffer2", and a scripted
        // failure uses up no number.
        if (State().device.failBufferCreation)
            return D3DERR_OUTOFVIDEOMEMORY;
        *buffer = static_cast<IDirect3DVertexBuffer9*>(new FakeBuffer<IDirect3DVertexBuffer9>(
            "vertexBuffer" + std::to_string(++State().buffersMade), length, 6));
        return D3D_OK;
    }
    HRESULT CreateIndexBuffer(UINT length, DWORD usage, D3DFORMAT format, uint32_t pool, void** buffer,
                              void**) override
    {
        Record("device.CreateIndexBuffer(" + std::to_string(length) + "," + std::to_string(usage) + "," +
               std::to_string(format) + "," + std::to_string(pool) + ")");
        *buffer = nullptr;
        if (State().device.failBufferCreation)
            return D3DERR_OUTOFVIDEOMEMORY;
        *buffer = static_cast<IDirect3DIndexBuffer9*>(new FakeBuffer<IDirect3DIndexBuffer9>(
            "indexBuffer" + std::to_string(++State().buffersMade), length, 7));
        return D3D_OK;
    }
    HRESULT CreateVertexDeclaration(const void* elements, void** declaration) override
    {
        std::string text = "device.CreateVertexDeclaration(";
        // Runs up to and including the end marker, whose stream is 0xff, so the array must carry
        // one. Elements are written as stream:offset:type:usage:index, and a single float3
        // position gives "0:0:2:0:0,255:0:17:0:0".
        for (const auto* e = static_cast<const D3DVERTEXELEMENT9*>(elements);; ++e)
        {
            text += std::to_string(e->stream) + ":" + std::to_string(e->offset) + ":" + std::to_string(e->type) +
                    ":" + std::to_string(e->usage) + ":" + std::to_string(e->usageIndex);
            if (e->stream == 0xff)
                break;
            text += ",";
        }
        Record(text + ")");
        *declaration = static_cast<IDirect3DVertexDeclaration9*>(new FakeDeclaration());
        return D3D_OK;
    }
    HRESULT SetVertexDeclaration(void* declaration) override
    {
        Record(std::string("device.SetVertexDeclaration(") + (declaration ? "declaration" : "null") + ")");
        return D3D_OK;
    }
    HRESULT SetStreamSource(UINT stream, void* buffer, UINT offset, UINT stride) override
    {
        Record("device.SetStreamSource(" + std::to_string(stream) + "," + ResourceName(buffer) + "," +
               std::to_string(offset) + "," + std::to_string(stride) + ")");
        return D3D_OK;
    }
    HRESULT SetIndices(void* buffer) override
    {
        Record("device.SetIndices(" + ResourceName(buffer) + ")");
        return D3D_OK;
    }
    HRESULT DrawPrimitive(uint32_t type, UINT start, UINT count) override
    {
        Record("device.DrawPrimitive(" + std::to_string(type) + "," + std::to_string(start) + "," +
               std::to_string(count) + ")");
        return D3D_OK;
    }
    HRESULT DrawIndexedPrimitive(uint32_t type, int base, UINT minIndex, UINT vertices, UINT start,
                                 UINT count) override
    {
        Record("device.DrawIndexedPrimitive(" + std::to_string(type) + "," + std::to_string(base) + "," +
               std::to_string(minIndex) + "," + std::to_string(vertices) + "," + std::to_string(start) + "," +
               std::to_string(count) + ")");
        return D3D_OK;
    }
    HRESULT SetSamplerState(DWORD sampler, uint32_t type, DWORD value) override
    {
        Record("device.SetSamplerState(" + std::to_string(sampler) + "," + std::to_string(type) + "," +
               std::to_string(value) + ")");
        return D3D_OK;
    }
    HRESULT DrawPrimitiveUP(uint32_t type, UINT count, const void* data, UINT stride) override
    {
        Record("device.DrawPrimitiveUP(" + std::to_string(type) + "," + std::to_string(count) + "," +
               std::to_string(stride) + (data ? ")" : ",null)"));
        return D3D_OK;
    }
    HRESULT SetRenderTarget(DWORD index, void* surface) override
    {
        Record("device.SetRenderTarget(" + std::to_string(index) + (surface ? ",surface)" : ",null)"));
        // Slot 0 cannot be emptied, as in Direct3D 9; the other slots take null to unbind. A
        // refused call is in the record but leaves the bindings alone.
        if (index >= 8 || (index == 0 && !surface))
            return D3DERR_INVALIDCALL;
        // No reference is added. The surface's destructor clears the slot, so a bound surface may
        // be released by its owner before it is unbound.
        State().targets[index] = surface;
        return D3D_OK;
    }
    HRESULT SetDepthStencilSurface(void* surface) override
    {
        Record(std::string("device.SetDepthStencilSurface(") + (surface ? "surface)" : "null)"));
        State().depth = surface;
        return D3D_OK;
    }
    HRESULT BeginScene() override
    {
        Record("device.BeginScene");
        return D3D_OK;
    }
    HRESULT EndScene() override
    {
        Record("device.EndScene");
        return D3D_OK;
    }
    HRESULT Clear(DWORD count, const D3DRECT*, DWORD flags, D3DCOLOR color, float z, DWORD stencil) override
    {
        char text[96];
        // The colour is written as eight hex digits, while the other whole numbers are decimal.
        // snprintf cuts the line at the buffer size, so a longer format needs a larger buffer.
        std::snprintf(text, sizeof(text), "device.Clear(%u,%u,%08x,%s,%u)", count, flags, color, Number(z).c_str(),
                      stencil);
        Record(text);
        // Render targets take the colour, so that read-back has something
        // to read.
        FakeSurface* target = AsSurface(State().targets[0]);
        // Fills the target bound to slot 0 and no other. The rectangles, viewport and scissor are
        // not applied: a clear that names a part still colours the whole surface. With no target
        // bound, the implicit back buffer has no lasting bytes to colour and the call is just
        // recorded.
        if ((flags & D3DCLEAR_TARGET) && target && !target->Bytes().empty() &&
            FakeD3D9FormatBlockBytes(target->Desc().format) == 0)
        {
            const int bytes = FakeD3D9FormatBytes(target->Desc().format);
            for (UINT y = 0; y < target->Desc().height; ++y)
                for (UINT x = 0; x < target->Desc().width; ++x)
                    StoreColour(target->Bytes().data() + size_t(y) * size_t(target->Pitch()) + size_t(x) * size_t(bytes),
                                target->Desc().format, color);
        }
        return D3D_OK;
    }
    HRESULT SetViewport(const D3DVIEWPORT9* v) override
    {
        Record("device.SetViewport(" + std::to_string(v->x) + "," + std::to_string(v->y) + "," +
               std::to_string(v->width) + "," + std::to_string(v->height) + "," + Number(v->minZ) + "," +
               Number(v->maxZ) + ")");
        return D3D_OK;
    }
    HRESULT SetScissorRect(const RECT* r) override
    {
        Record("device.SetScissorRect(" + std::to_string(r->left) + "," + std::to_string(r->top) + "," +
               std::to_string(r->right) + "," + std::to_string(r->bottom) + ")");
        return D3D_OK;
    }
    HRESULT SetRenderState(D3DRENDERSTATETYPE state, DWORD value) override
    {
        Record("device.SetRenderState(" + std::to_string(state) + "," + std::to_string(value) + ")");
        return D3D_OK;
    }
    HRESULT SetVertexShader(void* shader) override
    {
        Record(std::string("device.SetVertexShader(") + (shader ? "shader" : "null") + ")");
        return D3D_OK;
    }
    HRESULT SetPixelShader(void* shader) override
    {
        Record(std::string("device.SetPixelShader(") + (shader ? "shader" : "null") + ")");
        return D3D_OK;
    }
    HRESULT CreateVertexShader(const DWORD* function, void** shader) override
    {
        // Records the first word of the bytecode, or 0 for null, enough to tell test shaders
        // apart. The shader object is a surface without size: it counts among the live surfaces
        // until released and then records "vertexShader.Release". Pixel shaders work alike.
        Record("device.CreateVertexShader(" + std::to_string(function ? function[0] : 0) + ")");
        *shader = nullptr;
        if (State().device.failShaderCreation)
            return D3DERR_INVALIDCALL;
        *shader = static_cast<IUnknown*>(new FakeSurface("vertexShader"));
        return D3D_OK;
    }
    HRESULT CreatePixelShader(const DWORD* function, void** shader) override
    {
        Record("device.CreatePixelShader(" + std::to_string(function ? function[0] : 0) + ")");
        *shader = nullptr;
        if (State().device.failShaderCreation)
            return D3DERR_INVALIDCALL;
        *shader = static_cast<IUnknown*>(new FakeSurface("pixelShader"));
        return D3D_OK;
    }
    HRESULT SetPixelShaderConstantF(UINT start, const float* data, UINT count) override
    {
        std::string text = "device.SetPixelShaderConstantF(" + std::to_string(start) + "," + std::to_string(count);
        // A float register has four components, so a count of 2 reads and records 8 values; data
        // must hold that many.
        for (UINT i = 0; i < count * 4; ++i)
            text += "," + Number(data[i]);
        Record(text + ")");
        return D3D_OK;
    }
    static std::string Integers(const char* name, UINT start, const int* data, UINT count)
    {
        std::string text = std::string("device.") + name + "(" + std::to_string(start) + "," + std::to_string(count);
        for (UINT i = 0; i < count * 4; ++i)
            text += "," + std::to_string(data[i]);
        return text + ")";
    }
    HRESULT SetVertexShaderConstantI(UINT start, const int* data, UINT count) override
    {
        Record(Integers("SetVertexShaderConstantI", start, data, count));
        return D3D_OK;
    }
    HRESULT SetVertexShaderConstantB(UINT start, const BOOL* data, UINT count) override
    {
        Record(Integers("SetVertexShaderConstantB", start, data, count));
        return D3D_OK;
    }
    HRESULT SetPixelShaderConstantI(UINT start, const int* data, UINT count) override
    {
        Record(Integers("SetPixelShaderConstantI", start, data, count));
        return D3D_OK;
    }
    HRESULT SetPixelShaderConstantB(UINT start, const BOOL* data, UINT count) override
    {
        Record(Integers("SetPixelShaderConstantB", start, data, count));
        return D3D_OK;
    }
    HRESULT SetVertexShaderConstantF(UINT start, const float* data, UINT count) override
    {
        std::string text = "device.SetVertexShaderConstantF(" + std::to_string(start) + "," + std::to_string(count);
        for (UINT i = 0; i < count * 4; ++i)
            text += "," + Number(data[i]);
        Record(text + ")");
        return D3D_OK;
    }
    HRESULT CreateQuery(D3DQUERYTYPE type, IDirect3DQuery9** query) override
    {
        Record("device.CreateQuery(" + std::to_string(type) + ")");
        // A null output asks whether the type is supported, as in Direct3D 9. It creates nothing,
        // leaves queriesMade alone and depends on missingQueryType, whereas a real creation
        // depends on createQueryFails; a test can thus make the probe pass and the creation fail.
        if (!query)
            return type == State().device.missingQueryType ? D3DERR_NOTAVAILABLE : D3D_OK;
        *query = nullptr;
        if (State().device.createQueryFails)
            return D3DERR_NOTAVAILABLE;
        ++State().queriesMade;
        *query = new FakeQuery();
        return D3D_OK;
    }

private:
    int m_Refs = 1;
};

HRESULT FakeDirect3D9::CreateDevice(UINT adapter, D3DDEVTYPE type, void* window, DWORD flags,
                                    D3DPRESENT_PARAMETERS* p, IDirect3DDevice9** device)
{
    Record("d3d.CreateDevice(" + std::to_string(adapter) + "," + std::to_string(type) + "," +
           (window ? "window" : "null") + "," + std::to_string(flags) + "," + std::to_string(p->backBufferWidth) +
           "x" + std::to_string(p->backBufferHeight) + "," + std::to_string(p->backBufferFormat) + "," +
           std::to_string(p->windowed) + "," + std::to_string(p->presentationInterval) + "," +
           std::to_string(p->multiSampleType) + ")");
    *device = nullptr;
    if (State().script.createDeviceResult != D3D_OK)
        return State().script.createDeviceResult;
    // Kept before the device exists so that its first GetRenderTarget already sees the right back
    // buffer, and after the scripted failure so that a refused creation changes nothing.
    KeepPresentation(*p);
    *device = new FakeDevice();
    return D3D_OK;
}

} // namespace

// C linkage and default visibility keep the entry point exported under its plain name, so that
// code which loads the library at run time can look it up.
extern "C" __attribute__((visibility("default"))) IDirect3D9* Direct3DCreate9(UINT sdkVersion)
{
    FakeState& state = State();
    state.sdkVersion = sdkVersion;
    Record("Direct3DCreate9(" + std::to_string(sdkVersion) + ")");
    // The version and the record line are stored before this, so a test can inspect a failed
    // creation too; the reference count keeps its former value.
    if (state.script.createFails)
        return nullptr;
    // Set and not raised: each successful creation starts the shared object again at one
    // reference.
    state.refs = 1;
    return &s_Object;
}

// Returns the live script. The reference stays valid across FakeD3D9Reset, but its contents go
// back to the defaults, so fill it in after the reset and before the calls it should affect.
FakeD3D9Script& FakeD3D9GetScript()
{
    return State().script;
}

FakeD3D9DeviceScript& FakeD3D9GetDeviceScript()
{
    return State().device;
}

// Skips CreateDevice, so nothing is recorded and the back buffer description is not set; call
// FakeD3D9SetBackBuffer if the test needs a back buffer with a size. The caller owns the one
// reference.
IDirect3DDevice9* FakeD3D9MakeDevice()
{
    return new FakeDevice();
}

int FakeD3D9QueriesMade()
{
    return State().queriesMade;
}

int FakeD3D9LiveQueries()
{
    return State().liveQueries;
}

// Lets a test put its own events into the same sequence as the device calls, so that their order
// can be compared. Lines are dropped while recording is off.
void FakeD3D9Note(const std::string& line)
{
    Record(line);
}

// Includes texture levels, swap chain back buffers and shader objects, since all of them are
// FakeSurface instances.
int FakeD3D9LiveSurfaces()
{
    return State().liveSurfaces;
}

int FakeD3D9LiveTextures()
{
    return State().liveTextures;
}

int FakeD3D9LiveBuffers()
{
    return State().liveBuffers;
}

int FakeD3D9LiveSwapChains()
{
    return State().liveSwapChains;
}

// Bytes per pixel. Formats not listed count as 4, and that includes the compressed ones, so ask
// FakeD3D9FormatBlockBytes first when a format may be compressed.
int FakeD3D9FormatBytes(D3DFORMAT format)
{
    switch (format)
    {
    case D3DFMT_R8G8B8:
        return 3;
    case D3DFMT_A8:
    case D3DFMT_L8:
        return 1;
    case D3DFMT_R5G6B5:
    case D3DFMT_X1R5G5B5:
    case D3DFMT_A1R5G5B5:
    case D3DFMT_A4R4G4B4:
    case D3DFMT_X4R4G4B4:
    case D3DFMT_A8L8:
    case D3DFMT_L16:
    case D3DFMT_D16:
    case D3DFMT_D16_LOCKABLE:
    case D3DFMT_D15S1:
    case D3DFMT_R16F:
    case kD3D9FormatDF16:
        return 2;
    case D3DFMT_A16B16G16R16F:
    case D3DFMT_G32R32F:
        return 8;
    case D3DFMT_A32B32G32R32F:
        return 16;
    case kD3D9FormatNULL:
        // Gives such surfaces a size but no bytes, so clears and copies skip their pixels.
        return 0;
    default:
        return 4;
    }
}

// Bytes per 4x4 block, or 0 for a format that is not compressed; callers use the 0 to choose the
// per-pixel path.
int FakeD3D9FormatBlockBytes(D3DFORMAT format)
{
    if (format == D3DFMT_DXT1)
        return 8;
    if (format == D3DFMT_DXT3 || format == D3DFMT_DXT5 || format == MakeD3D9FourCC('A', 'T', 'I', '2'))
        return 16;
    return 0;
}

// The pointer must be a volume texture of this fake, not null and not another kind of texture, as
// the casts check nothing. A level past the end gives null. The result points into the texture and
// lasts as long as it does.
const std::vector<uint8_t>* FakeD3D9VolumeLevel(void* texture, UINT level)
{
    auto* volume = static_cast<FakeVolumeTexture*>(static_cast<IDirect3DVolumeTexture9*>(texture));
    return level < volume->m_Levels.size() ? &volume->m_Levels[level].bytes : nullptr;
}

FakeD3D9SurfaceView FakeD3D9Surface(void* surface)
{
    // The surface must not be null, since the result is used at once. The byte pointer refers to
    // the surface's own memory, so it shows later clears and copies and ends with the surface.
    FakeSurface* fake = AsSurface(surface);
    return {&fake->Bytes(), fake->Pitch(), fake->Desc()};
}

// Sets what KeepPresentation would have taken from the presentation parameters, but stores the
// format as given, with no fallback for 0.
void FakeD3D9SetBackBuffer(UINT width, UINT height, D3DFORMAT format, D3DMULTISAMPLE_TYPE samples)
{
    FakeState& state = State();
    state.backBufferWidth = width;
    state.backBufferHeight = height;
    state.backBufferFormat = format;
    state.backBufferSamples = samples;
}

// Adds no reference, so the pointer is for comparing or for use while the surface's owner keeps
// it. An index outside 0..7 gives null, like an empty slot.
void* FakeD3D9BoundTarget(int index)
{
    return index >= 0 && index < 8 ? State().targets[index] : nullptr;
}

void* FakeD3D9BoundDepth()
{
    return State().depth;
}

int FakeD3D9GetDataCalls()
{
    return State().getDataCalls;
}

void FakeD3D9SetRecording(bool on)
{
    State().recording = on;
}

void FakeD3D9Reset()
{
    // Assigns into the same object, so references to the state stay valid while scripts, record,
    // counts, bindings and back buffer all start over, with recording on again. Set up scripts
    // after this call, as anything set before it is lost.
    State() = FakeState{};
    FakeD3D9Script& script = State().script;
    script.caps.presentationIntervals = D3DPRESENT_INTERVAL_ONE | D3DPRESENT_INTERVAL_IMMEDIATE;
    script.caps.maxTextureWidth = script.caps.maxTextureHeight = 4096;
    script.caps.pixelShaderVersion = 0xffff0300;
    script.caps.vertexShaderVersion = 0xfffe0300;
    script.caps.maxSimultaneousTextures = 8;
    script.caps.simultaneousRenderTargets = 4;
    // Copied into the identifier's fixed-size arrays without a length check, so a longer text must
    // still fit them.
    std::strcpy(script.identifier.description, "Fake Direct3D 9 Adapter");
    std::strcpy(script.identifier.driver, "fake9.dll");
    script.identifier.vendorId = 0x8086;
    script.identifier.deviceId = 0x42;
    // Widened to 64 bits before the shift, because shifting a 32-bit int by 32 is undefined.
    script.identifier.driverVersion = (int64_t(0x0008000F) << 32) | 0x000B0001;
}

// Refers to the live record, which grows with later calls and empties on a reset. Keep an index
// into it and not an iterator, since growth may move the elements.
const std::vector<std::string>& FakeD3D9Calls()
{
    return State().calls;
}

// Reads -1 before the first successful creation after a reset, and 0 once the references are
// balanced, so a leak test expects 0.
int FakeD3D9ObjectRefs()
{
    return State().refs;
}

UINT FakeD3D9SdkVersion()
{
    return State().sdkVersion;
}
