/*
 * Turns the engine's blend, depth, stencil and raster descriptions into Direct3D 9 render states.
 * The Create methods intern a description under its raw bytes and return the address of the stored
 * entry as an opaque handle; the Set methods cast that handle back and use the values remembered
 * in m_State to leave out repeated work. Blending has a second shortcut through m_LastBlend, which
 * skips a bind whose values are already applied. Cull mode and depth bias also depend on
 * device-wide settings such as mirrored winding and the bias offsets, whose setters work the
 * result out again.
 */
#include "gfx/d3d9/D3D9RenderStates.h"

#include "gfx/d3d9/D3D9Api.h"
#include "gfx/d3d9/D3D9Caps.h"
#include "gfx/d3d9/D3D9GraphicsDevice.h"
#include "gfx/device/GraphicsCaps.h"

#include <cmath>
#include <cstring>

namespace
{

// The range is tested on the signed code before it indexes the table, so a negative code or one
// past the end yields the fallback. With 11 entries, code 10 reads the last one and code 11 falls
// back.
template <size_t N> DWORD Lookup(const DWORD (&table)[N], int32_t code, DWORD fallback)
{
    return code >= 0 && code < int32_t(N) ? table[code] : fallback;
}

// Float render states travel in a DWORD, so the bit pattern is passed on instead of the converted
// number: 1.0f becomes 0x3F800000, not 1. The memcpy avoids the aliasing rules a pointer cast
// would break.
DWORD FloatBits(float value)
{
    DWORD bits;
    std::memcpy(&bits, &value, sizeof(bits));
    return bits;
}

// Drops the value when there is no device, so callers need no check of their own.
void Send(D3DRENDERSTATETYPE state, DWORD value)
{
    if (IDirect3DDevice9* device = GetD3D9Device())
        device->SetRenderState(state, value);
}

// Undoes the cast made by the Create methods. Handle and Stored must be a matching pair, since
// nothing checks it; null comes back as null, which each binder tests for.
template <class Handle, class Stored> const Stored* AsStored(const Handle* handle)
{
    return reinterpret_cast<const Stored*>(handle);
}

} // namespace

DWORD GetD3D9BlendFactor(int32_t code)
{
    // Zero, one, destination colour, source colour, one minus destination
    // colour, source alpha, one minus source colour, destination alpha, one
    // minus destination alpha, saturated source alpha, one minus source alpha.
    static const DWORD kTable[11] = {D3DBLEND_ZERO, D3DBLEND_ONE, 9, 3, 10, 5, 4, 7, 8, 11, 6};
    return Lookup(kTable, code, D3DBLEND_ONE);
}

DWORD GetD3D9BlendOperation(int32_t code)
{
    static const DWORD kTable[5] = {D3DBLENDOP_ADD, D3DBLENDOP_SUBTRACT, D3DBLENDOP_REVSUBTRACT, D3DBLENDOP_MIN,
                                    D3DBLENDOP_MAX};
    return Lookup(kTable, code, D3DBLENDOP_ADD);
}

DWORD GetD3D9CompareFunction(int32_t code)
{
    // Code 0 (no test) passes everything; 1..8 are never .. always.
    static const DWORD kTable[9] = {8, 1, 2, 3, 4, 5, 6, 7, 8};
    return Lookup(kTable, code, 8);
}

DWORD GetD3D9StencilOperation(int32_t code)
{
    // Keep, zero, replace, increment and decrement saturating, invert,
    // increment and decrement wrapping.
    static const DWORD kTable[8] = {1, 2, 3, 4, 5, 6, 7, 8};
    return Lookup(kTable, code, 1);
}

// Reverses the order of the four channel bits. Red, green and blue without alpha is 8 + 4 + 2 = 14
// for the engine and comes out as 1 + 2 + 4 = 7; higher bits are dropped.
DWORD ConvertD3D9WriteMask(uint8_t mask)
{
    return (mask & 8 ? 1u : 0u) | (mask & 4 ? 2u : 0u) | (mask & 2 ? 4u : 0u) | (mask & 1 ? 8u : 0u);
}

// Interning.

DeviceBlendState* D3D9GraphicsDevice::CreateBlendState(const BlendStateDescription& description)
{
    // try_emplace leaves an existing entry alone, so a repeated description gets the same handle
    // and the conversion below runs once per key. A std::map node keeps its address while others
    // are inserted, which is what lets the address serve as a handle; erasing an entry would leave
    // its handle dangling.
    auto [entry, added] = m_StateObjects.blend.try_emplace(MakeD3D9StateKey(description));
    if (added)
    {
        D3D9BlendState& state = entry->second;
        const BlendStateDescription::Target& target = description.targets[0];
        state.description = description;
        D3D9BlendValues& values = state.values;
        values.colourWriteMask = ConvertD3D9WriteMask(target.writeMask);
        values.sourceColour = GetD3D9BlendFactor(target.sourceColor);
        values.destinationColour = GetD3D9BlendFactor(target.destinationColor);
        values.sourceAlpha = GetD3D9BlendFactor(target.sourceAlpha);
        values.destinationAlpha = GetD3D9BlendFactor(target.destinationAlpha);
        values.colourOperation = GetD3D9BlendOperation(target.colorOperation);
        values.alphaOperation = GetD3D9BlendOperation(target.alphaOperation);
        values.alphaToCoverage = description.alphaToMask != 0 ? 1 : 0;
    }
    return reinterpret_cast<DeviceBlendState*>(&entry->second);
}

DeviceDepthState* D3D9GraphicsDevice::CreateDepthState(const DepthStateDescription& description)
{
    auto [entry, added] = m_StateObjects.depth.try_emplace(MakeD3D9StateKey(description));
    if (added)
    {
        entry->second.description = description;
        // The engine code stays in the description for the cache comparison in SetDepthState,
        // while this converted value is the one sent.
        entry->second.compare = GetD3D9CompareFunction(description.depthFunction);
    }
    return reinterpret_cast<DeviceDepthState*>(&entry->second);
}

DeviceStencilState* D3D9GraphicsDevice::CreateStencilState(const StencilStateDescription& description)
{
    auto [entry, added] = m_StateObjects.stencil.try_emplace(MakeD3D9StateKey(description));
    if (added)
    {
        D3D9StencilState& state = entry->second;
        state.description = description;
        // The index order here must match the one ApplyStencilFaces reads back through
        // m_State.stencil, or values would land in the wrong states.
        const auto fill = [](DWORD (&out)[4], const StencilStateDescription::Face& face) {
            out[0] = GetD3D9CompareFunction(face.function);
            out[1] = GetD3D9StencilOperation(face.failOperation);
            out[2] = GetD3D9StencilOperation(face.depthFailOperation);
            out[3] = GetD3D9StencilOperation(face.passOperation);
        };
        fill(state.front, description.front);
        fill(state.back, description.back);
    }
    return reinterpret_cast<DeviceStencilState*>(&entry->second);
}

DeviceRasterState* D3D9GraphicsDevice::CreateRasterState(const RasterStateDescription& description)
{
    // Nothing is converted here, because cull mode and bias are combined with device-wide settings
    // at bind time.
    auto [entry, added] = m_StateObjects.raster.try_emplace(MakeD3D9StateKey(description));
    if (added)
        entry->second.description = description;
    return reinterpret_cast<DeviceRasterState*>(&entry->second);
}

// Binding.

bool D3D9GraphicsDevice::IsBlendOperationAllowed(DWORD operation) const
{
    const GraphicsCaps& caps = GetGraphicsCaps();
    if (operation == D3DBLENDOP_SUBTRACT || operation == D3DBLENDOP_REVSUBTRACT)
        return caps.supportsBlendSubtract;
    if (operation == D3DBLENDOP_MIN || operation == D3DBLENDOP_MAX)
        return caps.supportsBlendMinMax;
    // GetD3D9BlendOperation yields five values, so what is left here is addition, which needs no
    // capability.
    return true;
}

void D3D9GraphicsDevice::SendAlphaToCoverage(bool on)
{
    const GraphicsCaps& caps = GetGraphicsCaps();
    // The cache holds 0 or 1 after a send. The -1 that ResolveDepthRESZ stores equals neither, so
    // the next call gets past this test.
    if (m_State.alphaToCoverage == (on ? 1 : 0))
        return;
    // Both vendor paths carry their switch in a render state that normally means something else.
    // The ATOC path is tried first and toggles alpha testing together with its code; with neither
    // flag nothing is sent and just the cache moves.
    if (caps.direct3D9.flags[kD3D9HasAlphaToCoverageATOC])
    {
        Send(D3DRS_ALPHATESTENABLE, on ? 1 : 0);
        Send(D3DRS_ADAPTIVETESS_Y, on ? DWORD(kD3D9FormatATOC) : 0);
    }
    else if (caps.direct3D9.flags[kD3D9HasAlphaToCoverageA2M])
        Send(D3DRS_POINTSIZE, on ? kD3D9AlphaToMaskOn : kD3D9AlphaToMaskOff);
    m_State.alphaToCoverage = on ? 1 : 0;
}

void D3D9GraphicsDevice::SetBlendState(const DeviceBlendState* handle)
{
    // SetRenderTargetsDesc clears this field after a changed bind, so that the same handle gets
    // past this test and its write mask is worked out for the new target.
    if (handle == m_State.blendState)
        return;
    // Stored before the null test: binding null sends nothing, but the next real handle is then
    // seen as a change.
    m_State.blendState = handle;
    const D3D9BlendState* state = AsStored<DeviceBlendState, D3D9BlendState>(handle);
    if (!state)
        return;
    // Another handle with the values last applied in full sends nothing: one
    // compare instead of one per render state.
    const DWORD wantedMask = BoundTargetHasColour() ? state->values.colourWriteMask : 0;
    // The flag is needed besides the comparison. It is false after a blend operation was skipped
    // and after ResolveDepthRESZ has overwritten the point size, when equal values do not prove
    // that the device holds them.
    if (m_LastBlendValid && state->values.SameWithMask(wantedMask, m_LastBlend))
        return;
    ApplyBlendValues(*state, wantedMask);
}

// Sends the groups of values that differ from m_State and then records the whole block as the last
// one. The wanted mask replaces the stored one because it is zero when the bound target has no
// colour.
void D3D9GraphicsDevice::ApplyBlendValues(const D3D9BlendState& stored, DWORD wantedMask)
{
    const D3D9BlendState* state = &stored;
    D3D9BlendValues wanted = state->values;
    wanted.colourWriteMask = wantedMask;
    const GraphicsCaps& caps = GetGraphicsCaps();

    const int32_t mask = int32_t(wanted.colourWriteMask);
    if (mask != m_State.colorMask)
    {
        m_State.colorMask = mask;
        Send(D3DRS_COLORWRITEENABLE, DWORD(mask));
        // With independent write masks each target has a mask of its own, so the one engine mask
        // is repeated for targets 1 to 3.
        if (caps.direct3D9.deviceCaps.primitiveMiscCaps & D3DPMISCCAPS_INDEPENDENTWRITEMASKS)
        {
            Send(D3DRS_COLORWRITEENABLE1, DWORD(mask));
            Send(D3DRS_COLORWRITEENABLE2, DWORD(mask));
            Send(D3DRS_COLORWRITEENABLE3, DWORD(mask));
        }
    }

    const int32_t source = int32_t(wanted.sourceColour), destination = int32_t(wanted.destinationColour);
    const int32_t sourceAlpha = int32_t(wanted.sourceAlpha), destinationAlpha = int32_t(wanted.destinationAlpha);
    const int32_t operation = int32_t(wanted.colourOperation), alphaOperation = int32_t(wanted.alphaOperation);
    // Only a bind that left every cached value equal to its input may be
    // taken as applied: a skipped operation is tried again next time.
    bool complete = true;
    // Source times one plus destination times zero, for colour and alpha alike, simply writes the
    // source, so blending can be switched off. The cached factors stay as they are, since the
    // device keeps its factor states while blending is disabled.
    const bool off = source == int32_t(D3DBLEND_ONE) && destination == int32_t(D3DBLEND_ZERO) &&
                     sourceAlpha == source && destinationAlpha == destination &&
                     operation == int32_t(D3DBLENDOP_ADD) && alphaOperation == int32_t(D3DBLENDOP_ADD);
    if (off)
    {
        if (m_State.alphaBlend != 0)
        {
            Send(D3DRS_ALPHABLENDENABLE, 0);
            m_State.alphaBlend = 0;
        }
    }
    else
    {
        if (source != m_State.sourceBlend || destination != m_State.destinationBlend)
        {
            Send(D3DRS_SRCBLEND, DWORD(source));
            Send(D3DRS_DESTBLEND, DWORD(destination));
            m_State.sourceBlend = source;
            m_State.destinationBlend = destination;
        }
        if (operation != m_State.blendOperation && IsBlendOperationAllowed(DWORD(operation)))
        {
            Send(D3DRS_BLENDOP, DWORD(operation));
            m_State.blendOperation = operation;
        }
        // A refused operation leaves the cache at its old value. Wanting minimum (4) while the
        // cache still says add (1) makes this false, so the values are not recorded as applied.
        complete = complete && operation == m_State.blendOperation;
        if (caps.supportsSeparateAlphaBlend &&
            (sourceAlpha != m_State.sourceBlendAlpha || destinationAlpha != m_State.destinationBlendAlpha ||
             alphaOperation != m_State.blendOperationAlpha))
        {
            const bool separate = sourceAlpha != source || destinationAlpha != destination || alphaOperation != operation;
            Send(D3DRS_SEPARATEALPHABLENDENABLE, separate ? 1 : 0);
            Send(D3DRS_SRCBLENDALPHA, DWORD(sourceAlpha));
            Send(D3DRS_DESTBLENDALPHA, DWORD(destinationAlpha));
            m_State.sourceBlendAlpha = sourceAlpha;
            m_State.destinationBlendAlpha = destinationAlpha;
            if (IsBlendOperationAllowed(DWORD(alphaOperation)))
            {
                Send(D3DRS_BLENDOPALPHA, DWORD(alphaOperation));
                m_State.blendOperationAlpha = alphaOperation;
            }
        }
        // Without separate alpha blending the alpha operation is not sent at all, so it must not
        // count as missing.
        complete = complete && (!caps.supportsSeparateAlphaBlend || alphaOperation == m_State.blendOperationAlpha);
        if (m_State.alphaBlend != 1)
        {
            Send(D3DRS_ALPHABLENDENABLE, 1);
            m_State.alphaBlend = 1;
        }
    }
    // Sent outside the branch above, because coverage can be wanted with blending on or off.
    SendAlphaToCoverage(wanted.alphaToCoverage != 0);
    m_LastBlend = wanted;
    m_LastBlendValid = complete;
}

// Resolves a cull index through m_CullTable and sends the mode if it changed. The index is
// remembered before that comparison, so that UpdateCullTable can resolve it again once the table
// entries have traded places. An index outside 0..2 is ignored and leaves the remembered one in
// force.
void D3D9GraphicsDevice::SendCullMode(int32_t cullIndex)
{
    if (cullIndex < 0 || cullIndex > 2)
        return;
    m_State.cullIndex = cullIndex;
    const int32_t mode = int32_t(m_CullTable[cullIndex]);
    if (mode == m_State.d3dCullMode)
        return;
    m_State.d3dCullMode = mode;
    Send(D3DRS_CULLMODE, DWORD(mode));
}

void D3D9GraphicsDevice::SetRasterState(const DeviceRasterState* handle)
{
    // An unchanged handle does not return early here. SetDepthBias calls this again with the bound
    // handle to apply new offsets, and a test like the one in SetDepthState would swallow them.
    m_State.rasterState = handle;
    const D3D9RasterState* state = AsStored<DeviceRasterState, D3D9RasterState>(handle);
    if (!state)
        return;
    const RasterStateDescription& description = state->description;
    SendCullMode(m_ForcedCullMode != -1 ? m_ForcedCullMode : description.cullMode);

    const float slope = m_SlopeBiasOffset + description.slopeScaledDepthBias;
    const float bias = m_DepthBiasOffset + float(description.depthBias);
    // Not-a-number never equals the cache, so it is always sent.
    if (!(bias == m_State.depthBias) || !(slope == m_State.slopeBias))
    {
        m_State.depthBias = bias;
        m_State.slopeBias = slope;
        // The cache holds the unscaled sums; scaling happens on the way out. An offset of 1 and a
        // description bias of 3 are sent as 4 / 16777216, about 2.4e-7, while the slope factor
        // goes out unscaled.
        const uint32_t rasterCaps = GetGraphicsCaps().direct3D9.deviceCaps.rasterCaps;
        if (rasterCaps & D3DPRASTERCAPS_DEPTHBIAS)
            Send(D3DRS_DEPTHBIAS, FloatBits(bias * kD3D9DepthBiasScale));
        if (rasterCaps & D3DPRASTERCAPS_SLOPESCALEDEPTHBIAS)
            Send(D3DRS_SLOPESCALEDEPTHBIAS, FloatBits(slope));
    }
}

void D3D9GraphicsDevice::SetDepthState(const DeviceDepthState* handle)
{
    if (handle == m_State.depthState)
        return;
    m_State.depthState = handle;
    const D3D9DepthState* state = AsStored<DeviceDepthState, D3D9DepthState>(handle);
    if (!state)
        return;
    // The comparison uses engine codes. Codes 0 and 8 both convert to 8, so changing between them
    // costs one redundant send and alters nothing.
    if (state->description.depthFunction != m_State.depthFunction)
    {
        m_State.depthFunction = state->description.depthFunction;
        Send(D3DRS_ZFUNC, state->compare);
    }
    if (state->description.depthWrite != m_State.depthWrite)
    {
        m_State.depthWrite = state->description.depthWrite;
        Send(D3DRS_ZWRITEENABLE, state->description.depthWrite ? 1 : 0);
    }
}

void D3D9GraphicsDevice::SetStencilState(const DeviceStencilState* handle, int32_t reference)
{
    // Both must match, since a new reference under the same handle still has to reach the device.
    if (handle == m_State.stencilState && reference == m_State.stencilReference)
        return;
    m_State.stencilState = handle;
    const D3D9StencilState* state = AsStored<DeviceStencilState, D3D9StencilState>(handle);
    if (!state)
        return;
    const StencilStateDescription& description = state->description;
    Send(D3DRS_STENCILENABLE, description.enabled ? 1 : 0);
    Send(D3DRS_TWOSIDEDSTENCILMODE, 1);
    Send(D3DRS_STENCILMASK, description.readMask);
    Send(D3DRS_STENCILWRITEMASK, description.writeMask);
    Send(D3DRS_STENCILREF, DWORD(reference));
    // The faces are kept in the cache, front in 0..3 and back in 4..7, so that SetMirroredWinding
    // and SetInvertProjectionMatrix can send them again exchanged without looking up the state.
    for (int i = 0; i < 4; ++i)
    {
        m_State.stencil[i] = int32_t(state->front[i]);
        m_State.stencil[4 + i] = int32_t(state->back[i]);
    }
    ApplyStencilFaces();
    m_State.stencilReference = reference;
}

void D3D9GraphicsDevice::SetStencilReference(int32_t reference)
{
    if (reference == m_State.stencilReference)
        return;
    m_State.stencilReference = reference;
    Send(D3DRS_STENCILREF, DWORD(reference));
}

void D3D9GraphicsDevice::ApplyStencilFaces()
{
    // Nothing is known before the first stencil state.
    if (m_State.stencil[0] < 0)
        return;
    const bool flipped = IsCullingFlipped();
    // In two-sided mode the plain states serve clockwise triangles and the CCW ones the rest. When
    // the winding is flipped, front faces arrive counter-clockwise, so the clockwise set starts at
    // index 4 and the other at 0.
    const int32_t* clockwise = m_State.stencil + (flipped ? 4 : 0);
    const int32_t* counterClockwise = m_State.stencil + (flipped ? 0 : 4);
    Send(D3DRS_STENCILFUNC, DWORD(clockwise[0]));
    Send(D3DRS_STENCILFAIL, DWORD(clockwise[1]));
    Send(D3DRS_STENCILZFAIL, DWORD(clockwise[2]));
    Send(D3DRS_STENCILPASS, DWORD(clockwise[3]));
    Send(D3DRS_CCW_STENCILFUNC, DWORD(counterClockwise[0]));
    Send(D3DRS_CCW_STENCILFAIL, DWORD(counterClockwise[1]));
    Send(D3DRS_CCW_STENCILZFAIL, DWORD(counterClockwise[2]));
    Send(D3DRS_CCW_STENCILPASS, DWORD(counterClockwise[3]));
}

// Culling and the fixed toggles.

bool D3D9GraphicsDevice::IsCullingFlipped() const
{
    // Each cause reverses the winding once, so pairs cancel. Inverted projection plus mirrored
    // winding gives 2, not flipped; all three together give 3, flipped.
    return (int(IsInvertProjectionMatrix()) + int(m_InvertCullingFlag) + int(m_FlipWinding)) % 2 == 1;
}

void D3D9GraphicsDevice::UpdateCullTable()
{
    // Entries 1 and 2 trade places with the winding, while entry 0 does not depend on it. The
    // current index is then resolved again, and SendCullMode sends nothing if the mode comes out
    // the same.
    const bool flipped = IsCullingFlipped();
    m_CullTable[1] = flipped ? D3DCULL_CCW : D3DCULL_CW;
    m_CullTable[2] = flipped ? D3DCULL_CW : D3DCULL_CCW;
    if (m_ForcedCullMode != -1)
        m_State.cullIndex = m_ForcedCullMode;
    if (m_State.cullIndex >= 0)
        SendCullMode(m_State.cullIndex);
}

void D3D9GraphicsDevice::ApplyInvertCulling(bool invert)
{
    if (invert == m_InvertCullingFlag)
        return;
    m_InvertCullingFlag = invert;
    UpdateCullTable();
}

void D3D9GraphicsDevice::SetCullMode(int32_t mode)
{
    if (mode == m_ForcedCullMode)
        return;
    m_ForcedCullMode = mode;
    UpdateCullTable();
}

// Culling and the stencil faces both follow the winding, so both are refreshed.
void D3D9GraphicsDevice::SetMirroredWinding(bool mirrored)
{
    if (mirrored == m_FlipWinding)
        return;
    m_FlipWinding = mirrored;
    UpdateCullTable();
    ApplyStencilFaces();
}

void D3D9GraphicsDevice::SetInvertProjectionMatrix(bool invert)
{
    if (invert == IsInvertProjectionMatrix())
        return;
    // The base class call comes first, because IsCullingFlipped reads the setting back through
    // IsInvertProjectionMatrix while the table is rebuilt.
    GraphicsDevice::SetInvertProjectionMatrix(invert);
    UpdateCullTable();
    ApplyStencilFaces();
    MarkMatricesChanged(kProjectionMatrixChanged);
}

void D3D9GraphicsDevice::SetWireframe(bool wireframe)
{
    Send(D3DRS_FILLMODE, wireframe ? D3DFILL_WIREFRAME : D3DFILL_SOLID);
    m_WireframeFlag = wireframe;
    GraphicsDevice::SetWireframe(wireframe);
}

bool D3D9GraphicsDevice::GetWireframe()
{
    return m_WireframeFlag;
}

void D3D9GraphicsDevice::SetDepthBias(float bias, float slope)
{
    // These offsets are added to the bias of each raster state, not put in its place.
    m_DepthBiasOffset = bias;
    m_SlopeBiasOffset = slope;
    // The bound raster state takes the new offsets at once.
    if (m_State.rasterState)
        SetRasterState(static_cast<const DeviceRasterState*>(m_State.rasterState));
}
