/*
 * Translates the engine's render state descriptions into Direct3D 11 state objects and sets them
 * on the context. The Create functions store a description once per key and return the address of
 * the stored entry as a handle, so the Set functions can detect a change by comparing pointers.
 * Blend objects are made at once and bound in SetBlendState. Raster and depth-stencil setters only
 * record values and mark the applied object as out of date; the Apply functions later merge the
 * description with the device's flags into a second key and find or create the object for it.
 * ReleaseRenderStateObjects empties these caches.
 */
#include "gfx/d3d11/D3D11RenderStates.h"

#include "core/log/LogMessage.h"
#include "core/text/TextUtilities.h"
#include "gfx/d3d11/D3D11DeviceCreation.h"
#include "gfx/d3d11/D3D11GraphicsDevice.h"
#include "gfx/device/GraphicsCaps.h"

namespace
{

// Render-texture formats 0 (8-bit RGBA, the back buffer's) and 2 (half-float RGBA).
constexpr int32_t kD3D11DefaultColorFormat = 0;
constexpr int32_t kD3D11DefaultHighRangeFormat = 2;

// The sign is tested before the cast, since a negative code would become a large index. For a
// table of 11, codes 0 to 10 are read and -1 or 11 gives the fallback.
template <class T, size_t N> T Lookup(const T (&table)[N], int32_t code, T fallback)
{
    return code >= 0 && size_t(code) < N ? table[code] : fallback;
}

// Accepts null, so callers can pass on the result of a failed creation without a check. The length
// is given without the terminating zero.
void NameObject(ID3D11DeviceChild* object, const String& name)
{
    if (object)
        object->SetPrivateData(WKPDID_D3DDebugObjectName, UINT(name.size()), name.c_str());
}

// Factors 1 and 0 with operation 0 mean source * 1 + destination * 0, which is the source itself.
// Turning blending off gives the same picture, so the target is then created with it disabled.
bool IsBlendingOff(const BlendStateDescription::Target& target)
{
    return target.sourceColor == 1 && target.destinationColor == 0 && target.sourceAlpha == 1 &&
           target.destinationAlpha == 0 && target.colorOperation == 0 && target.alphaOperation == 0;
}

// Alpha to coverage is requested only from feature level 10_0 up; below that, or without a device,
// the description's wish is dropped.
bool AlphaToCoverage(const BlendStateDescription& description)
{
    ID3D11Device* device = GetD3D11Device();
    return description.alphaToMask && device && device->GetFeatureLevel() >= D3D_FEATURE_LEVEL_10_0;
}

// Returns null without a device or when the runtime refuses the description. CreateBlendState
// stores that null too, and binding it selects the default blending.
ID3D11BlendState* CreateBlendObject(const BlendStateDescription& description)
{
    ID3D11Device* device = GetD3D11Device();
    if (!device)
        return nullptr;
    const GraphicsCaps& caps = GetGraphicsCaps();
    const BlendStateDescription::Target& first = description.targets[0];
    ID3D11Device1* device1 = GetD3D11Device1();
    ID3D11BlendState* state = nullptr;
    // Colour operations 5 to 20 are logic operations and need the 11.1 interface. If support is
    // missing or the targets are separate, the code falls through to ordinary blending, where
    // GetD3D11BlendOperation turns it into ADD.
    if (first.colorOperation >= 5 && first.colorOperation <= 20 && !description.separateTargets &&
        caps.supportsLogicBlendOps && device1)
    {
        D3D11_BLEND_DESC1 desc = {};
        desc.alphaToCoverageEnable = AlphaToCoverage(description);
        desc.independentBlendEnable = 0;
        D3D11_RENDER_TARGET_BLEND_DESC1& target = desc.renderTarget[0];
        // Direct3D does not accept blending and a logic operation enabled together, nor a logic
        // operation with independent targets, so both are off here.
        target.blendEnable = 0;
        target.logicOpEnable = 1;
        target.srcBlend = target.srcBlendAlpha = D3D11_BLEND_ONE;
        target.destBlend = target.destBlendAlpha = D3D11_BLEND_ZERO;
        target.blendOp = target.blendOpAlpha = D3D11_BLEND_OP_ADD;
        target.logicOp = GetD3D11LogicOperation(first.colorOperation);
        target.renderTargetWriteMask = ConvertD3D11WriteMask(first.writeMask);
        ID3D11BlendState1* state1 = nullptr;
        if (!Succeeded(device1->CreateBlendState1(&desc, &state1)))
            state1 = nullptr;
        state = state1;
    }
    else
    {
        D3D11_BLEND_DESC desc = {};
        desc.alphaToCoverageEnable = AlphaToCoverage(description);
        desc.independentBlendEnable = description.separateTargets && caps.supportsIndependentBlend;
        // Without independent blending the runtime reads only the first target and applies it to
        // the others, so the remaining seven can stay zero.
        const int targets = desc.independentBlendEnable ? 8 : 1;
        for (int i = 0; i < targets; ++i)
        {
            const BlendStateDescription::Target& in = description.targets[i];
            D3D11_RENDER_TARGET_BLEND_DESC& out = desc.renderTarget[i];
            out.blendEnable = !IsBlendingOff(in);
            out.srcBlend = GetD3D11ColorBlendFactor(in.sourceColor);
            out.destBlend = GetD3D11ColorBlendFactor(in.destinationColor);
            out.srcBlendAlpha = GetD3D11AlphaBlendFactor(in.sourceAlpha);
            out.destBlendAlpha = GetD3D11AlphaBlendFactor(in.destinationAlpha);
            out.blendOp = GetD3D11BlendOperation(in.colorOperation);
            out.blendOpAlpha = GetD3D11BlendOperation(in.alphaOperation);
            out.renderTargetWriteMask = ConvertD3D11WriteMask(in.writeMask);
        }
        if (!Succeeded(device->CreateBlendState(&desc, &state)))
            state = nullptr;
    }
    NameObject(state, FormatString("BlendState-%08x", uint32_t(uintptr_t(&description))));
    return state;
}

} // namespace

// The code is the index, so the order of the entries is fixed by the engine's numbering: 5 gives
// SRC_ALPHA, 10 gives INV_SRC_ALPHA. A code outside 0 to 10 gives ONE.
D3D11_BLEND GetD3D11ColorBlendFactor(int32_t code)
{
    static const D3D11_BLEND kTable[11] = {D3D11_BLEND_ZERO,           D3D11_BLEND_ONE,
                                           D3D11_BLEND_DEST_COLOR,     D3D11_BLEND_SRC_COLOR,
                                           D3D11_BLEND_INV_DEST_COLOR, D3D11_BLEND_SRC_ALPHA,
                                           D3D11_BLEND_INV_SRC_COLOR,  D3D11_BLEND_DEST_ALPHA,
                                           D3D11_BLEND_INV_DEST_ALPHA, D3D11_BLEND_SRC_ALPHA_SAT,
                                           D3D11_BLEND_INV_SRC_ALPHA};
    return Lookup(kTable, code, D3D11_BLEND_ONE);
}

// Uses the same codes as the colour table and must stay in step with it. Code 2, for instance, is
// DEST_COLOR there and DEST_ALPHA here.
D3D11_BLEND GetD3D11AlphaBlendFactor(int32_t code)
{
    // The alpha factors cannot name colours; each colour factor reads alpha.
    static const D3D11_BLEND kTable[11] = {D3D11_BLEND_ZERO,           D3D11_BLEND_ONE,
                                           D3D11_BLEND_DEST_ALPHA,     D3D11_BLEND_SRC_ALPHA,
                                           D3D11_BLEND_INV_DEST_ALPHA, D3D11_BLEND_SRC_ALPHA,
                                           D3D11_BLEND_INV_SRC_ALPHA,  D3D11_BLEND_DEST_ALPHA,
                                           D3D11_BLEND_INV_DEST_ALPHA, D3D11_BLEND_SRC_ALPHA_SAT,
                                           D3D11_BLEND_INV_SRC_ALPHA};
    return Lookup(kTable, code, D3D11_BLEND_ONE);
}

D3D11_BLEND_OP GetD3D11BlendOperation(int32_t code)
{
    static const D3D11_BLEND_OP kTable[5] = {D3D11_BLEND_OP_ADD, D3D11_BLEND_OP_SUBTRACT,
                                             D3D11_BLEND_OP_REV_SUBTRACT, D3D11_BLEND_OP_MIN,
                                             D3D11_BLEND_OP_MAX};
    return Lookup(kTable, code, D3D11_BLEND_OP_ADD);
}

// Code 5 becomes 0 (CLEAR) and code 20 becomes 15; a code outside that range becomes 2, COPY,
// which writes the source unchanged.
D3D11_LOGIC_OP GetD3D11LogicOperation(int32_t code)
{
    // The engine numbers the sixteen operations in Direct3D's order from 5.
    return code >= 5 && code <= 20 ? D3D11_LOGIC_OP(code - 5) : D3D11_LOGIC_OP(2);
}

D3D11_COMPARISON_FUNC GetD3D11CompareFunction(int32_t code)
{
    // Code 0 (no test) passes everything.
    static const D3D11_COMPARISON_FUNC kTable[9] = {
        D3D11_COMPARISON_ALWAYS,    D3D11_COMPARISON_NEVER,         D3D11_COMPARISON_LESS,
        D3D11_COMPARISON_EQUAL,     D3D11_COMPARISON_LESS_EQUAL,    D3D11_COMPARISON_GREATER,
        D3D11_COMPARISON_NOT_EQUAL, D3D11_COMPARISON_GREATER_EQUAL, D3D11_COMPARISON_ALWAYS};
    return Lookup(kTable, code, D3D11_COMPARISON_ALWAYS);
}

// Codes 3 and 4 stop at the ends of the value range, while 6 and 7 wrap around. An unknown code
// keeps the stored stencil value.
D3D11_STENCIL_OP GetD3D11StencilOperation(int32_t code)
{
    static const D3D11_STENCIL_OP kTable[8] = {D3D11_STENCIL_OP_KEEP,     D3D11_STENCIL_OP_ZERO,
                                               D3D11_STENCIL_OP_REPLACE,  D3D11_STENCIL_OP_INCR_SAT,
                                               D3D11_STENCIL_OP_DECR_SAT, D3D11_STENCIL_OP_INVERT,
                                               D3D11_STENCIL_OP_INCR,     D3D11_STENCIL_OP_DECR};
    return Lookup(kTable, code, D3D11_STENCIL_OP_KEEP);
}

// The engine's bits run the other way round from Direct3D's, with red at 8 and alpha at 1. Mask 14
// (8 + 4 + 2) therefore becomes 7, which writes red, green and blue but not alpha.
uint8_t ConvertD3D11WriteMask(uint8_t mask)
{
    return uint8_t(
        (mask & 8 ? D3D11_COLOR_WRITE_ENABLE_RED : 0) | (mask & 4 ? D3D11_COLOR_WRITE_ENABLE_GREEN : 0) |
        (mask & 2 ? D3D11_COLOR_WRITE_ENABLE_BLUE : 0) | (mask & 1 ? D3D11_COLOR_WRITE_ENABLE_ALPHA : 0));
}

// Swaps LESS (2) with GREATER (5) and LESS_EQUAL (4) with GREATER_EQUAL (7), as a reversed depth
// buffer stores nearer points as larger values. Equality tests and the constant results do not
// depend on direction and stay.
uint8_t MirrorD3D11DepthCompare(uint8_t code)
{
    switch (code)
    {
    case 2:
        return 5;
    case 5:
        return 2;
    case 4:
        return 7;
    case 7:
        return 4;
    default:
        return code;
    }
}

// The object is created only when the key is new. A failed creation is stored as well, so asking
// again with the same description returns the same entry and does not try again.
DeviceBlendState* D3D11GraphicsDevice::CreateBlendState(const BlendStateDescription& description)
{
    auto [entry, added] = m_StateObjects.blend.try_emplace(MakeD3D11StateKey(description));
    if (added)
    {
        entry->second.description = description;
        entry->second.state = CreateBlendObject(description);
    }
    // The handle is the address of the stored entry and is cast back in SetBlendState, so entries
    // must not move while handles are in use.
    return reinterpret_cast<DeviceBlendState*>(&entry->second);
}

// No API object is made yet: Direct3D 11 joins depth and stencil in one object, so it can only be
// built in ApplyDepthStencilState, when both halves are known.
DeviceDepthState* D3D11GraphicsDevice::CreateDepthState(const DepthStateDescription& description)
{
    auto entry = m_StateObjects.depth.try_emplace(MakeD3D11StateKey(description), description).first;
    return reinterpret_cast<DeviceDepthState*>(&entry->second);
}

DeviceStencilState* D3D11GraphicsDevice::CreateStencilState(const StencilStateDescription& description)
{
    auto entry = m_StateObjects.stencil.try_emplace(MakeD3D11StateKey(description), description).first;
    return reinterpret_cast<DeviceStencilState*>(&entry->second);
}

// Only the description is kept, because the final object also depends on bias, winding, wireframe
// and scissor values that may change before ApplyRasterState runs.
DeviceRasterState* D3D11GraphicsDevice::CreateRasterState(const RasterStateDescription& description)
{
    auto entry = m_StateObjects.raster.try_emplace(MakeD3D11StateKey(description), description).first;
    return reinterpret_cast<DeviceRasterState*>(&entry->second);
}

void D3D11GraphicsDevice::SetBlendState(const DeviceBlendState* state)
{
    const auto* entry = reinterpret_cast<const D3D11BlendEntry*>(state);
    if (entry == m_CurrentBlend)
        return;
    m_CurrentBlend = entry;
    m_AppliedBlend = entry ? entry->state : nullptr;
    // A null state selects the default blending. The null factor stands for ones in all four
    // channels, and the full mask lets every sample be written.
    if (ID3D11DeviceContext* context = GetD3D11Context())
        context->OMSetBlendState(m_AppliedBlend, nullptr, 0xFFFFFFFFu);
}

void D3D11GraphicsDevice::SetRasterState(const DeviceRasterState* state)
{
    const auto* description = reinterpret_cast<const RasterStateDescription*>(state);
    if (description == m_CurrentRaster)
        return;
    m_CurrentRaster = description;
    // Null means that nothing valid is applied; ApplyRasterState returns early as long as this
    // pointer is set, so each change that affects the raster key has to clear it.
    m_AppliedRaster = nullptr;
}

void D3D11GraphicsDevice::SetDepthState(const DeviceDepthState* state)
{
    const auto* description = reinterpret_cast<const DepthStateDescription*>(state);
    if (description == m_CurrentDepth)
        return;
    m_CurrentDepth = description;
    ForgetAppliedDepthStencil();
}

// Storing is enough here. ApplyDepthStencilState compares the reference with the one last applied
// and sets the same object again if only this value differs.
void D3D11GraphicsDevice::SetStencilReference(int32_t reference)
{
    m_StencilReference = reference;
}

int32_t D3D11GraphicsDevice::GetDefaultRenderTextureFormat()
{
    return kD3D11DefaultColorFormat;
}

int32_t D3D11GraphicsDevice::GetDefaultHDRRenderTextureFormat()
{
    // Falls back to format 0 when the device cannot render to half-float textures.
    return GetGraphicsCaps().renderTextureFormatSupported[kD3D11DefaultHighRangeFormat] ? kD3D11DefaultHighRangeFormat
                                                                                        : kD3D11DefaultColorFormat;
}

void D3D11GraphicsDevice::SetStencilState(const DeviceStencilState* state, int32_t reference)
{
    const auto* description = reinterpret_cast<const StencilStateDescription*>(state);
    // Stored before the early return, so the same stencil state with a new reference still takes
    // effect at the next apply.
    m_StencilReference = reference;
    if (description == m_CurrentStencil)
        return;
    m_CurrentStencil = description;
    ForgetAppliedDepthStencil();
}

void D3D11GraphicsDevice::SetDepthBias(float bias, float slope)
{
    m_ExtraDepthBias = bias;
    m_ExtraSlopeBias = slope;
    m_AppliedRaster = nullptr;
}

// Front and back change places for stencil as well as for culling, so both objects have to be
// chosen anew.
void D3D11GraphicsDevice::ApplyInvertCulling(bool invert)
{
    if (invert == m_InvertCulling)
        return;
    m_InvertCulling = invert;
    m_AppliedRaster = nullptr;
    ForgetAppliedDepthStencil();
}

// Works against m_InvertCulling: the faces are swapped only when exactly one of the two flags is
// set, so setting both gives the normal winding again.
void D3D11GraphicsDevice::SetMirroredWinding(bool mirrored)
{
    if (mirrored == m_FlipWinding)
        return;
    m_FlipWinding = mirrored;
    m_AppliedRaster = nullptr;
    ForgetAppliedDepthStencil();
}

// A mode of -1 hands the choice back to the raster description. The stencil faces do not depend on
// the cull mode, so the depth-stencil state is left alone.
void D3D11GraphicsDevice::SetCullMode(int32_t mode)
{
    if (mode == m_ForcedCullMode)
        return;
    m_ForcedCullMode = mode;
    m_AppliedRaster = nullptr;
}

void D3D11GraphicsDevice::SetWireframe(bool wireframe)
{
    if (wireframe == m_Wireframe)
        return;
    m_Wireframe = wireframe;
    m_AppliedRaster = nullptr;
}

bool D3D11GraphicsDevice::GetWireframe()
{
    return m_Wireframe;
}

void D3D11GraphicsDevice::DisableScissor()
{
    // The base class is told even if the flag here is already off; only the raster object is
    // spared in that case.
    GraphicsDevice::DisableScissor();
    if (!m_ScissorEnabled)
        return;
    m_ScissorEnabled = false;
    m_AppliedRaster = nullptr;
}

bool D3D11GraphicsDevice::IsScissorEnabled()
{
    return m_ScissorEnabled;
}

void D3D11GraphicsDevice::ApplyDepthStencilState()
{
    ID3D11DeviceContext* context = GetD3D11Context();
    if (!context)
        return;
    // While the applied state is still valid, the key and the lookup are skipped and only a
    // changed stencil reference can lead to another call.
    ID3D11DepthStencilState* state = m_AppliedDepthStencil;
    if (!m_DepthStencilApplied)
    {
        D3D11DepthStencilKey key = {};
        if (m_CurrentStencil)
            std::memcpy(key.stencil, m_CurrentStencil, sizeof key.stencil);
        if (m_CurrentDepth)
        {
            key.depth[0] = m_CurrentDepth->depthWrite;
            key.depth[1] = m_CurrentDepth->depthFunction;
            // Mirrored before the key is made, so the key holds the comparison that Direct3D will
            // really use: code 4 is stored as 7 on a device with reversed depth.
            if (GetGraphicsCaps().usesReversedDepth)
                key.depth[1] = MirrorD3D11DepthCompare(key.depth[1]);
        }
        // Part of the key because the same two descriptions need a second object, with front and
        // back stencil operations exchanged, when the winding is flipped.
        key.flippedStencilFaces = m_FlipWinding != m_InvertCulling;
        auto [entry, added] = m_StateObjects.depthStencils.try_emplace(MakeD3D11StateKey(key), nullptr);
        if (added)
        {
            D3D11_DEPTH_STENCIL_DESC desc = {};
            if (m_CurrentDepth)
            {
                desc.depthEnable = 1;
                desc.depthWriteMask = key.depth[0] ? D3D11_DEPTH_WRITE_MASK_ALL : D3D11_DEPTH_WRITE_MASK_ZERO;
                desc.depthFunc = GetD3D11CompareFunction(key.depth[1]);
            }
            if (m_CurrentStencil)
            {
                const StencilStateDescription& stencil = *m_CurrentStencil;
                desc.stencilEnable = stencil.enabled;
                desc.stencilReadMask = stencil.readMask;
                desc.stencilWriteMask = stencil.writeMask;
                const auto face = [](const StencilStateDescription::Face& in)
                {
                    return D3D11_DEPTH_STENCILOP_DESC{GetD3D11StencilOperation(in.failOperation),
                                                      GetD3D11StencilOperation(in.depthFailOperation),
                                                      GetD3D11StencilOperation(in.passOperation),
                                                      GetD3D11CompareFunction(in.function)};
                };
                desc.frontFace = face(key.flippedStencilFaces ? stencil.back : stencil.front);
                desc.backFace = face(key.flippedStencilFaces ? stencil.front : stencil.back);
            }
            // A null result is kept under the key, so a refused description is not sent to the
            // runtime again on later calls.
            ID3D11DepthStencilState* created = nullptr;
            if (ID3D11Device* device = GetD3D11Device();
                !device || !Succeeded(device->CreateDepthStencilState(&desc, &created)))
                created = nullptr;
            NameObject(created,
                       FormatString("DepthStencilState-%u", uint32_t(m_StateObjects.depthStencils.size())));
            entry->second = created;
        }
        state = entry->second;
    }
    // A null state stands for the context's default behaviour and is set like
    // any other; the reference decides on its own as well.
    if (state != m_AppliedDepthStencil || m_StencilReference != m_AppliedStencilReference ||
        !m_DepthStencilApplied)
    {
        context->OMSetDepthStencilState(state, UINT(m_StencilReference));
        m_AppliedDepthStencil = state;
        m_AppliedStencilReference = m_StencilReference;
        m_DepthStencilApplied = true;
    }
}

// Needs a context and a current description. Leaves at once if a raster object is still valid;
// otherwise it builds the key from the description and the device's overrides.
void D3D11GraphicsDevice::ApplyRasterState()
{
    ID3D11DeviceContext* context = GetD3D11Context();
    if (!context || !m_CurrentRaster)
        return;
    if (m_AppliedRaster)
        return;
    const RasterStateDescription& description = *m_CurrentRaster;
    const bool reversed = GetGraphicsCaps().usesReversedDepth;
    D3D11RasterizerKey key = {};
    key.cullMode = m_ForcedCullMode != -1 ? m_ForcedCullMode : description.cullMode;
    // The sum is made in floating point and then cut towards zero: a bias of 1 with an extra 0.75
    // gives 1.75 and is stored as 1.
    key.depthBias = int32_t(float(description.depthBias) + m_ExtraDepthBias);
    key.slopeScaledDepthBias = description.slopeScaledDepthBias + m_ExtraSlopeBias;
    // With culling off the winding changes nothing, so the flag stays false and both windings
    // share one object.
    key.flippedWinding = key.cullMode != 0 && m_FlipWinding != m_InvertCulling;
    key.frontCounterClockwise = IsInvertProjectionMatrix();
    key.wireframe = m_Wireframe;
    key.scissor = m_ScissorEnabled;
    // Comes after the extra bias has been added, so both parts are turned round together. A total
    // bias of 3 becomes -3, since moving away from the viewer means smaller values in reversed
    // depth.
    if (reversed)
    {
        key.depthBias = -key.depthBias;
        key.slopeScaledDepthBias *= kD3D11ReversedSlopeFactor;
    }
    auto [entry, added] = m_StateObjects.rasterizers.try_emplace(MakeD3D11StateKey(key), nullptr);
    if (added)
    {
        D3D11_RASTERIZER_DESC desc = {};
        desc.fillMode = key.wireframe ? D3D11_FILL_WIREFRAME : D3D11_FILL_SOLID;
        switch (key.cullMode)
        {
        case 0:
            desc.cullMode = D3D11_CULL_NONE;
            break;
        case 1:
            // A flipped winding is handled by culling the opposite face; frontCounterClockwise is
            // left to the inverted projection alone.
            desc.cullMode = key.flippedWinding ? D3D11_CULL_BACK : D3D11_CULL_FRONT;
            break;
        case 2:
            desc.cullMode = key.flippedWinding ? D3D11_CULL_FRONT : D3D11_CULL_BACK;
            break;
        default:
            // Left at 0, which the runtime refuses; the null result is kept.
            LogMessage(FormatString("Unknown cull mode %d in a raster state.", key.cullMode).c_str(), 0,
                       __FILE__, __LINE__, 1);
            break;
        }
        desc.frontCounterClockwise = key.frontCounterClockwise;
        desc.depthBias = key.depthBias;
        desc.depthBiasClamp = 0.0f;
        desc.slopeScaledDepthBias = key.slopeScaledDepthBias;
        desc.depthClipEnable = 1;
        desc.scissorEnable = key.scissor;
        desc.multisampleEnable = 1;
        desc.antialiasedLineEnable = 0;
        ID3D11RasterizerState* created = nullptr;
        if (ID3D11Device* device = GetD3D11Device();
            !device || !Succeeded(device->CreateRasterizerState(&desc, &created)))
            created = nullptr;
        // The new entry is already counted, so the first object is named RasterizerState-1.
        NameObject(created, FormatString("RasterizerState-%u", uint32_t(m_StateObjects.rasterizers.size())));
        entry->second = created;
    }
    // A null state equals "none applied": the one set last stays in force.
    ID3D11RasterizerState* state = entry->second;
    if (state && state != m_AppliedRaster)
    {
        context->RSSetState(state);
        m_AppliedRaster = state;
    }
}

// Null entries come from failed creations and are skipped. Replacing the maps also drops the
// stored descriptions, so handles returned by the Create functions end here and must be requested
// again.
void D3D11GraphicsDevice::ReleaseRenderStateObjects()
{
    for (auto& [key, entry] : m_StateObjects.blend)
        if (entry.state)
            entry.state->Release();
    for (auto& [key, state] : m_StateObjects.rasterizers)
        if (state)
            state->Release();
    for (auto& [key, state] : m_StateObjects.depthStencils)
        if (state)
            state->Release();
    m_StateObjects = D3D11RenderStateObjects();
}
