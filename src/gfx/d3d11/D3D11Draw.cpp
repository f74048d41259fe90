/*
 * Turns the device's draw requests into Direct3D 11 calls, for ranges over vertex and index
 * buffers as well as for procedural and indirect draws. Programs, textures, layout and topology
 * are shadowed in members, and a call goes to the context when the shadow differs. A draw first
 * runs BeforeDraw, which flushes render state, shaders, built-in matrices and constant buffers in
 * that order, then sets layout and topology and issues the call once, once per eye or with doubled
 * instances, depending on the stereo mode. ResolveBuiltinWrites prepares the list that the matrix
 * step works through, so it has to follow a change of stage programs or parameters.
 */
#include "gfx/d3d11/D3D11Draw.h"

#include "gfx/d3d11/D3D11Buffers.h"
#include "gfx/d3d11/D3D11Caps.h"
#include "gfx/d3d11/D3D11DeviceCreation.h"
#include "gfx/d3d11/D3D11GraphicsDevice.h"
#include "gfx/d3d11/D3D11Programs.h"
#include "gfx/device/GraphicsCaps.h"
#include "gfx/shaders/DeviceProgramParameters.h"

#include <cstring>

namespace
{

// The first row serves plain draws, the second draws with a hull or domain shader, which take
// patches. A 0 marks a kind that cannot be drawn that way: kind 2 has no plain topology but
// becomes a four-point patch when tessellated, and the strips in columns 1 and 4 have no patch
// form.
constexpr D3D11_PRIMITIVE_TOPOLOGY kTopologies[2][6] = {
    {D3D11_PRIMITIVE_TOPOLOGY_TRIANGLELIST, D3D11_PRIMITIVE_TOPOLOGY_TRIANGLESTRIP, 0,
     D3D11_PRIMITIVE_TOPOLOGY_LINELIST, D3D11_PRIMITIVE_TOPOLOGY_LINESTRIP, D3D11_PRIMITIVE_TOPOLOGY_POINTLIST},
    {D3D11_PRIMITIVE_TOPOLOGY_PATCHLIST_3, 0, D3D11_PRIMITIVE_TOPOLOGY_PATCHLIST_4,
     D3D11_PRIMITIVE_TOPOLOGY_PATCHLIST_2, 0, D3D11_PRIMITIVE_TOPOLOGY_PATCHLIST_1},
};

// Feature level 11.0 in the capabilities' numbering.

ID3D11Buffer* ApiBuffer(DeviceBuffer* buffer)
{
    // The cast is unchecked, so the buffer must have been made by this device layer. The pointer
    // returned carries no reference of its own.
    return buffer ? static_cast<D3D11Buffer*>(buffer)->GetBuffer() : nullptr;
}

// The stage's shader-resource call for one view.
void BindStageView(ID3D11DeviceContext* context, int stage, UINT slot, UINT count,
                   ID3D11ShaderResourceView* const* views)
{
    // Stages 1 to 4 are named and any other number lands on the domain stage, so callers must
    // check the range themselves.
    switch (stage)
    {
    case 1: context->VSSetShaderResources(slot, count, views); break;
    case 2: context->PSSetShaderResources(slot, count, views); break;
    case 3: context->GSSetShaderResources(slot, count, views); break;
    case 4: context->HSSetShaderResources(slot, count, views); break;
    default: context->DSSetShaderResources(slot, count, views); break;
    }
}

} // namespace

// Uses the same stage numbers as BindStageView. The casts are unchecked, so the shader must be of
// the stage's own type; a null shader switches the stage off.
void BindD3D11StageShader(ID3D11DeviceContext* context, int stage, ID3D11DeviceChild* shader)
{
    switch (stage)
    {
    case 1: context->VSSetShader(static_cast<ID3D11VertexShader*>(shader), nullptr, 0); break;
    case 2: context->PSSetShader(static_cast<ID3D11PixelShader*>(shader), nullptr, 0); break;
    case 3: context->GSSetShader(static_cast<ID3D11GeometryShader*>(shader), nullptr, 0); break;
    case 4: context->HSSetShader(static_cast<ID3D11HullShader*>(shader), nullptr, 0); break;
    default: context->DSSetShader(static_cast<ID3D11DomainShader*>(shader), nullptr, 0); break;
    }
}

D3D11_PRIMITIVE_TOPOLOGY GetD3D11Topology(int32_t kind, bool tessellated)
{
    // Guards the table lookup. An unknown kind gives the same 0 as a hole in the table, so callers
    // have one value to test.
    if (kind < 0 || kind > 5)
        return 0;
    return kTopologies[tessellated ? 1 : 0][kind];
}

// Counts whole primitives and drops leftover vertices. For 7 vertices it gives 2 triangles, 5 in a
// triangle strip, 2 for quads (one quad counted as two triangles), 3 lines, 6 in a line strip and
// 7 points. The strip cases test the count first, because a subtraction below zero would wrap in
// the unsigned result.
uint32_t CountD3D11Primitives(int32_t kind, int32_t count)
{
    if (count <= 0)
        return 0;
    switch (kind)
    {
    case kPrimitiveTriangles: return uint32_t(count / 3);
    case kPrimitiveTriangleStrip: return count > 2 ? uint32_t(count - 2) : 0;
    case kPrimitiveQuads: return uint32_t(count / 4) * 2;
    case kPrimitiveLines: return uint32_t(count / 2);
    case kPrimitiveLineStrip: return count > 1 ? uint32_t(count - 1) : 0;
    case kPrimitivePoints: return uint32_t(count);
    default: return 0;
    }
}

// ---- texture and buffer tables -------------------------------------------------------------------

void D3D11GraphicsDevice::SetProgramTextures(int32_t stage, int32_t count, const DeviceTextureBinding* bindings)
{
    if (!bindings || stage < 1 || stage >= kD3D11StageCount)
        return;
    // Two tables remember the texture id last set: one by texture slot, the other by sampler slot,
    // since a sampler follows the texture it was set for.
    int32_t* textures = m_BoundTextures[0][stage];
    int32_t* samplers = m_BoundTextures[1][stage];
    for (int32_t i = 0; i < count; ++i)
    {
        const DeviceTextureBinding& binding = bindings[i];
        const int32_t slot = binding.textureUnit;
        const int32_t sampler = binding.samplerUnit;
        // A negative sampler unit is allowed and means the texture is set without one, so just its
        // upper bound is tested. A bad binding is skipped and the rest still go through.
        if (slot < 0 || slot >= kD3D11TextureSlots || sampler >= kD3D11TextureSlots)
            continue;
        // Both tables must agree before the call is skipped. A texture already in its slot but
        // paired with a sampler slot that last served another texture has to be set again. Without
        // a sampler the call is always made.
        if (sampler >= 0 && textures[slot] == binding.textureId && samplers[sampler] == binding.textureId)
            continue;
        if (m_TextureStore.SetTexture(stage, slot, sampler, binding.textureId))
        {
            textures[slot] = binding.textureId;
            if (sampler >= 0)
                samplers[sampler] = binding.textureId;
        }
        else
        {
            // After a failure the slot no longer claims the old texture, so a later request for it
            // is not skipped by mistake.
            textures[slot] = 0;
        }
    }
}

void D3D11GraphicsDevice::SetStageBuffer(int32_t stage, int32_t slot, int32_t bufferId)
{
    if (stage < 1 || stage >= kD3D11StageCount || slot < 0 || slot >= kD3D11TextureSlots)
        return;
    // The id is remembered for the lower slots that GetStageBuffer can report; a slot past that
    // limit is still bound below.
    if (slot < kStageBufferSlots)
        m_StageBuffers[stage][slot] = bufferId;
    // An unknown id gives a null view, which clears the slot rather than leaving the earlier
    // resource bound.
    const D3D11ComputeBufferRecord* buffer = m_TextureStore.FindComputeBuffer(bufferId);
    ID3D11ShaderResourceView* view = buffer ? buffer->shaderView : nullptr;
    if (ID3D11DeviceContext* context = GetD3D11Context())
        BindStageView(context, stage, UINT(slot), 1, &view);
    // A texture bound here next must not look bound already.
    m_BoundTextures[0][stage][slot] = 0;
}

int32_t D3D11GraphicsDevice::GetStageBuffer(int32_t stage, int32_t slot) const
{
    // Out-of-range questions are answered with -1, without touching the table.
    if (stage < 0 || stage >= kD3D11StageCount || slot < 0 || slot >= kStageBufferSlots)
        return -1;
    return m_StageBuffers[stage][slot];
}

void D3D11GraphicsDevice::UnbindAllTextures()
{
    if (ID3D11DeviceContext* context = GetD3D11Context())
    {
        // One call with a full array of nulls empties the stage's whole slot range.
        ID3D11ShaderResourceView* none[kD3D11TextureSlots] = {};
        for (int stage = 1; stage < kD3D11StageCount; ++stage)
            BindStageView(context, stage, 0, kD3D11TextureSlots, none);
    }
    // The sampler table may keep its entries: SetProgramTextures skips a call when both tables
    // match, and the texture side can no longer do so.
    for (auto& stage : m_BoundTextures[0])
        for (int32_t& slot : stage)
            slot = -1;
}

void D3D11GraphicsDevice::UnbindTextureEverywhere(int32_t textureId)
{
    ID3D11DeviceContext* context = GetD3D11Context();
    // A texture may sit in several slots and stages at once, so the search does not stop at the
    // first hit.
    for (int stage = 1; stage < kD3D11StageCount; ++stage)
        for (int slot = 0; slot < kD3D11TextureSlots; ++slot)
        {
            if (m_BoundTextures[0][stage][slot] == textureId)
            {
                m_BoundTextures[0][stage][slot] = -1;
                ID3D11ShaderResourceView* none = nullptr;
                if (context)
                    BindStageView(context, stage, UINT(slot), 1, &none);
            }
            // A sampler slot holds no view: its entry is only forgotten.
            if (m_BoundTextures[1][stage][slot] == textureId)
                m_BoundTextures[1][stage][slot] = -1;
        }
}

// ---- state setters -------------------------------------------------------------------------------

void D3D11GraphicsDevice::SetInputLayoutIfChanged(ID3D11InputLayout* layout)
{
    // The comparison is by pointer, and null is a valid value, used by draws that fetch no vertex
    // data. Code that changes the context's layout by another way must keep m_InputLayout in step,
    // or a needed call is skipped here.
    if (layout == m_InputLayout)
        return;
    if (ID3D11DeviceContext* context = GetD3D11Context())
        context->IASetInputLayout(layout);
    m_InputLayout = layout;
}

bool D3D11GraphicsDevice::SetTopologyForKind(int32_t kind)
{
    // Direct3D 11 requires a patch topology while tessellation shaders are bound, so the same kind
    // maps differently once either stage has a program. The programs must therefore be in place
    // before this is called.
    const bool tessellated = m_StagePrograms[kProgramStageHull] || m_StagePrograms[kProgramStageDomain];
    const D3D11_PRIMITIVE_TOPOLOGY topology = GetD3D11Topology(kind, tessellated);
    // Nothing is changed for a kind that cannot be drawn; the false result tells the caller to
    // leave out the draw.
    if (topology == 0)
        return false;
    if (int32_t(topology) != m_Topology)
    {
        if (ID3D11DeviceContext* context = GetD3D11Context())
            context->IASetPrimitiveTopology(topology);
        m_Topology = int32_t(topology);
    }
    return true;
}

// Indices are always read as 16-bit values from the buffer's start, which is why DrawRanges halves
// its byte offsets. A null buffer unbinds the current one.
void D3D11GraphicsDevice::BindIndexBuffer16(DeviceBuffer* indexBuffer)
{
    if (ID3D11DeviceContext* context = GetD3D11Context())
        context->IASetIndexBuffer(ApiBuffer(indexBuffer), DXGI_FORMAT_R16_UINT, 0);
}

// ---- before the draw -----------------------------------------------------------------------------

void D3D11GraphicsDevice::ResolveBuiltinWrites()
{
    // Starts from nothing each time, so entries of programs no longer bound drop out. The list
    // keeps plain buffer pointers, and must be rebuilt before it is used if those buffers are
    // replaced.
    m_BuiltinWriteCount = 0;
    m_WantedMatrices = 0;
    for (int stage = 1; stage < kD3D11StageCount; ++stage)
    {
        const auto* parameters = static_cast<const DeviceProgramParameters*>(m_StageParameters[stage]);
        if (!m_StagePrograms[stage] || !parameters)
            continue;
        const BuiltinProgramParameterBlock& block = parameters->GetBuiltinParameters();
        for (int i = 0; i < kD3D11CachedMatrixCount; ++i)
        {
            const BuiltinProgramParameter& entry = block.entries[i];
            // An index of -1 means the program does not use this matrix.
            if (entry.index == -1)
                continue;
            // A stage wants the matrix even where its buffer is unknown.
            m_WantedMatrices |= 1u << i;
            // The matrix must fit wholly inside the buffer: 64 bytes at offset 16 need a size of
            // at least 80. The sum is made in 64 bits so that a large offset cannot overflow and
            // slip past the test.
            D3D11ConstantBuffer* buffer = m_ConstantBuffers.Find(uint32_t(entry.bufferDescription));
            if (!buffer || entry.index < 0 || int64_t(entry.index) + int64_t(sizeof(Matrix4x4)) > buffer->size)
                continue;
            m_BuiltinWrites[m_BuiltinWriteCount++] = {i, entry.index, buffer};
        }
    }
}

void D3D11GraphicsDevice::WriteBuiltinMatrices()
{
    const uint32_t wanted = m_WantedMatrices;
    if (wanted == 0)
        return;
    // Model-view-projection, model-view, world, inverse world, transposed
    // model-view, inverse transposed model-view; each once for all stages.
    const Matrix4x4& modelView = GetCombinedMatrix();
    Matrix4x4* matrices = m_CachedMatrices;
    // Bit i of the mask stands for matrices[i], the same index that the write list carries, so
    // bits and array places have to change together. A mask of 5, for example, computes entries 0
    // and 2 and leaves the others as they were.
    if (wanted & 1u)
        Matrix4x4::MultiplySimd(GetDeviceProjectionMatrix(), modelView, matrices[0]);
    if (wanted & 2u)
        matrices[1] = modelView;
    if (wanted & 4u)
        matrices[2] = GetWorldMatrix();
    // A world matrix without an inverse, such as one with a zero scale, gives the identity instead
    // of undefined values.
    if ((wanted & 8u) && !GetWorldMatrix().InvertAffine(matrices[3]))
        matrices[3].SetIdentity();
    if (wanted & 16u)
    {
        matrices[4] = modelView;
        matrices[4].Transpose();
    }
    if (wanted & 32u)
    {
        // Inversion comes first and the transpose is then done in place; the identity used on
        // failure is unchanged by it.
        if (!modelView.Invert(matrices[5]))
            matrices[5].SetIdentity();
        matrices[5].Transpose();
    }
    // Unchanged bytes leave the buffer clean, so they cause no upload.
    for (int32_t i = 0; i < m_BuiltinWriteCount; ++i)
    {
        const BuiltinWrite& write = m_BuiltinWrites[i];
        uint8_t* target = write.buffer->image + write.offset;
        // Several stages can list the same buffer and offset. The second one then finds equal
        // bytes and writes nothing.
        if (std::memcmp(target, &matrices[write.matrix], sizeof(Matrix4x4)) != 0)
        {
            std::memcpy(target, &matrices[write.matrix], sizeof(Matrix4x4));
            write.buffer->dirty = 1;
        }
    }
}

void D3D11GraphicsDevice::BeforeDraw()
{
    ApplySRGBWrite();
    ApplyDepthStencilState();
    ApplyRasterState();
    // The model-view follows world and view changes (and clears their bits).
    GetCombinedMatrix();
    if (ID3D11DeviceContext* context = GetD3D11Context())
        for (int stage = 1; stage < kD3D11StageCount; ++stage)
        {
            // A stage without a program gets a null shader, so one left over from an earlier draw
            // is switched off.
            const auto* program = static_cast<const D3D11GpuProgram*>(m_StagePrograms[stage]);
            ID3D11DeviceChild* shader = program ? program->GetShader() : nullptr;
            if (shader != m_StageShaders[stage])
            {
                BindD3D11StageShader(context, stage, shader);
                m_StageShaders[stage] = shader;
            }
        }
    // This only changes the buffers' memory images and marks them dirty, so it has to run before
    // the uploads below, or the draw would see the previous matrices.
    WriteBuiltinMatrices();
    for (int stage = 1; stage < kD3D11StageCount; ++stage)
    {
        const DynamicArray<D3D11ConstantBuffer*>& buffers = m_StageConstantBuffers[stage];
        if (buffers.size() != 0)
            m_ConstantBuffers.UploadAndBind(buffers.data(), int32_t(buffers.size()), m_EyeSelector, false);
    }
}

// ---- buffer draws --------------------------------------------------------------------------------

void D3D11GraphicsDevice::DrawRanges(DeviceBuffer* indexBuffer, const DeviceDrawRange* ranges, int32_t rangeCount,
                                     bool doubled)
{
    ID3D11DeviceContext* context = GetD3D11Context();
    if (!context)
        return;
    D3D11ConstantBuffer* perDraw = m_BuiltinBuffers[0];
    // Bit 0 of the mask does not count as a stage here: a mask of 1 means unused, a mask of 2 or 6
    // means at least one real stage reads the buffer.
    const bool perDrawUsed = perDraw && (perDraw->stageMask & ~1u) != 0;
    const bool counting = IsFrameStatsEnabled();
    for (int32_t r = 0; r < rangeCount; ++r)
    {
        const DeviceDrawRange& range = ranges[r];
        // A count of 0 or less is taken as one instance. With 3 given and doubling on, 6 are
        // drawn.
        const uint32_t given = range.instanceCount > 0 ? uint32_t(range.instanceCount) : 1u;
        const uint32_t instances = doubled ? given * 2 : given;
        // A range whose kind has no topology is left out; the remaining ranges are still drawn.
        if (!SetTopologyForKind(range.topology))
            continue;
        if (perDrawUsed)
        {
            // The shader receives the start instance and the count before doubling. For a start of
            // 5 and 3 instances the words are {5, 3}, even where the call draws 6.
            const uint32_t words[2] = {uint32_t(range.reserved), given};
            if (std::memcmp(perDraw->image, words, sizeof words) != 0)
            {
                std::memcpy(perDraw->image, words, sizeof words);
                perDraw->dirty = 1;
                // BeforeDraw ran before these words were known, so the buffer is sent again here,
                // between ranges, whenever they change.
                m_ConstantBuffers.UploadAndBind(&perDraw, 1, kD3D11NoEye, false);
            }
        }
        // The start instance shifts per-instance vertex data but not the instance id a shader
        // sees, which still counts from 0.
        const UINT firstInstance = UINT(range.reserved);
        int32_t count;
        if (indexBuffer)
        {
            count = range.indexCount;
            // The range gives its start in bytes while the API counts indices: byte 12 is index 6
            // with 16-bit indices.
            const UINT firstIndex = UINT(range.firstIndex) / 2;
            if (instances > 1)
                context->DrawIndexedInstanced(UINT(count), instances, firstIndex, range.baseVertex, firstInstance);
            else
                context->DrawIndexed(UINT(count), firstIndex, range.baseVertex);
        }
        else
        {
            count = range.vertexCount;
            if (instances > 1)
                context->DrawInstanced(UINT(count), instances, UINT(range.firstVertex), firstInstance);
            else
                context->Draw(UINT(count), UINT(range.firstVertex));
        }
        if (!counting)
            continue;
        int32_t* counters = GetCurrentFrameStats().counterBlock;
        // Two instances of 36 triangle indices count as 2 * 12 = 24 primitives. The count is that
        // of indices or vertices, whichever the draw used.
        const int32_t primitives = int32_t(instances * CountD3D11Primitives(range.topology, count));
        counters[kStatsPrimitives] += primitives;
        counters[kStatsTriangles] += primitives;
        counters[kStatsVertices] += int32_t(instances) * range.vertexCount;
        counters[kStatsDrawCalls] += 1;
        // Draw calls rise with each range that is drawn, the batch count with the first range
        // alone.
        if (r == 0)
            counters[kStatsBatches] += 1;
    }
}

void D3D11GraphicsDevice::DrawBuffers(DeviceBuffer* const* vertexBuffers, int32_t streamCount,
                                      const DeviceVertexStream* streams, int32_t rangeCount,
                                      const DeviceDrawRange* ranges, const VertexChannelLayout* layout, int32_t)
{
    ID3D11DeviceContext* context = GetD3D11Context();
    if (!context || rangeCount <= 0 || !ranges)
        return;
    // An index buffer among the buffers is the draw's index buffer; the
    // others are its vertex streams, in order.
    DeviceBuffer* indexBuffer = nullptr;
    // Stream numbers skip the index buffer, while strides and offsets keep the array's numbering.
    // For {A, index, B}, B goes to stream 1 but takes its stride from streams[2]. A null vertex
    // buffer still uses up its stream number, so later ones keep their places.
    UINT stream = 0;
    for (int32_t i = 0; i < streamCount && vertexBuffers; ++i)
    {
        DeviceBuffer* buffer = vertexBuffers[i];
        if (buffer && buffer->kind == kDeviceBufferIndex)
        {
            indexBuffer = buffer;
            continue;
        }
        if (ID3D11Buffer* api = ApiBuffer(buffer))
        {
            const UINT stride = streams ? UINT(streams[i].stride) : 0;
            const UINT offset = streams ? streams[i].offset : 0;
            context->IASetVertexBuffers(stream, 1, &api, &stride, &offset);
        }
        ++stream;
    }

    BeforeDraw();

    // The same pointer may hold different channels by now, so its contents are compared too. A
    // null layout does not reach memcmp: it either differs from the last pointer or was stored
    // with a null declaration, which ends the test earlier.
    if (layout != m_LastLayout || !m_LastDeclaration ||
        std::memcmp(&m_LastDeclaration->GetChannels(), layout, sizeof(VertexChannelLayout)) != 0)
    {
        m_LastDeclaration = layout ? m_InputLayouts.GetDeclaration(*layout) : nullptr;
        m_LastLayout = layout;
    }
    m_VertexDeclaration = m_LastDeclaration;
    SetInputLayoutIfChanged(m_LastDeclaration ? m_LastDeclaration->GetInputLayout(m_CurrentSignature, false, 0)
                                              : nullptr);
    BindIndexBuffer16(indexBuffer);

    // Mode 1 draws the ranges once per selected eye, mode 2 draws them once with doubled
    // instances, and other modes draw them once as given.
    switch (GetStereoMode())
    {
    case 1: {
        // No eye counts as the right one here.
        const int32_t eye = m_EyeSelector == 0 ? 0 : 1;
        // Eye 0 answers to mask bit 1 and eye 1 to bit 2. Starting on eye 0 with a mask of 3, eye
        // 0 is drawn, NextEye runs and eye 1 follows; with a mask of 2 the first draw is left out.
        if (m_EyeMask & (eye == 0 ? 1u : 2u))
            DrawRanges(indexBuffer, ranges, rangeCount, false);
        if (m_EyeMask & (eye == 0 ? 2u : 1u))
        {
            NextEye();
            DrawRanges(indexBuffer, ranges, rangeCount, false);
        }
        break;
    }
    case 2:
        DrawRanges(indexBuffer, ranges, rangeCount, true);
        break;
    default:
        DrawRanges(indexBuffer, ranges, rangeCount, false);
        break;
    }
}

// ---- procedural draws ----------------------------------------------------------------------------

bool D3D11GraphicsDevice::BeginProceduralDraw(int32_t kind, DeviceBuffer* indexBuffer, bool indexed, bool indirect)
{
    ID3D11DeviceContext* context = GetD3D11Context();
    // An indexed draw needs a real API buffer, and this is tested before any state is changed.
    if (!context || (indexed && !ApiBuffer(indexBuffer)))
        return false;
    // Indirect draws with arguments from a buffer need feature level 11.0.
    if (indirect && GetD3D11FeatureLevelIndex() < kD3DLevelIndex11_0)
        return false;
    ID3D11Buffer* none = nullptr;
    const UINT zero = 0;
    // Procedural vertices come from the shader's vertex id, so stream 0 is emptied and, further
    // down, the input layout too.
    context->IASetVertexBuffers(0, 1, &none, &zero, &zero);
    if (indexed)
        BindIndexBuffer16(indexBuffer);
    BeforeDraw();
    // Going through the cached setter records the null layout, so the next DrawBuffers sees a
    // difference and sets its own again.
    SetInputLayoutIfChanged(nullptr);
    return SetTopologyForKind(kind);
}

// Calls issue once, or once per selected eye in stereo mode 1, starting with the current eye. The
// argument is the factor for the instance count: 2 in mode 2, where one call serves both eyes,
// otherwise 1. BeginProceduralDraw must have succeeded beforehand, as no state is set here apart
// from the eye switch.
template <class Issue> void D3D11GraphicsDevice::RunEyePasses(Issue&& issue)
{
    const bool perEye = GetStereoMode() == 1;
    const int32_t first = m_EyeSelector == 0 ? 0 : 1;
    for (int pass = 0; pass < (perEye ? 2 : 1); ++pass)
    {
        const int32_t eye = pass == 0 ? first : 1 - first;
        if (!IsStereoEyeSelected(eye == 1, m_EyeMask, false))
            continue;
        // The switch happens just before the second eye is drawn, and is left out with it when the
        // mask excludes that eye.
        if (pass == 1)
            NextEye();
        issue(GetStereoMode() == 2 ? 2u : 1u);
    }
    AfterDraw();
}

// Called once after the eye passes, so a stereo draw in mode 1 adds 1 here, while DrawRanges
// counts its ranges again for each eye.
void D3D11GraphicsDevice::AfterDraw()
{
    // The draws with no ranges of their own count once per call.
    if (IsFrameStatsEnabled())
        GetCurrentFrameStats().counterBlock[kStatsDrawCalls] += 1;
}

void D3D11GraphicsDevice::DrawProcedural(int32_t kind, int32_t vertexCount, int32_t instanceCount)
{
    if (!BeginProceduralDraw(kind, nullptr, false, false))
        return;
    ID3D11DeviceContext* context = GetD3D11Context();
    RunEyePasses([&](uint32_t factor) {
        // Two or more instances after scaling take the instanced call: 1 instance with a factor of
        // 2 becomes 2, and 3 become 6. Smaller results take the plain call.
        const uint32_t instances = uint32_t(instanceCount > 0 ? instanceCount : 0) * factor;
        if (instances >= 2)
            context->DrawInstanced(UINT(vertexCount), instances, 0, 0);
        else
            context->Draw(UINT(vertexCount), 0);
    });
}

// Here firstIndex counts indices and goes to the API as it is, unlike the byte offset in a draw
// range.
void D3D11GraphicsDevice::DrawIndexedProcedural(int32_t kind, DeviceBuffer* indexBuffer, int32_t indexCount,
                                                int32_t instanceCount, int32_t firstIndex)
{
    if (!BeginProceduralDraw(kind, indexBuffer, true, false))
        return;
    ID3D11DeviceContext* context = GetD3D11Context();
    RunEyePasses([&](uint32_t factor) {
        const uint32_t instances = uint32_t(instanceCount > 0 ? instanceCount : 0) * factor;
        if (instances >= 2)
            context->DrawIndexedInstanced(UINT(indexCount), instances, UINT(firstIndex), 0, 0);
        else
            context->DrawIndexed(UINT(indexCount), UINT(firstIndex), 0);
    });
}

void D3D11GraphicsDevice::DrawProceduralIndirect(int32_t kind, int32_t argumentBuffer, int32_t byteOffset)
{
    if (ID3D11Buffer* arguments = BeginIndirectDraw(kind, nullptr, false, argumentBuffer, byteOffset))
    {
        ID3D11DeviceContext* context = GetD3D11Context();
        // The instance count is read from the argument buffer by the GPU, so the factor that
        // RunEyePasses supplies is not used.
        RunEyePasses([&](uint32_t) { context->DrawInstancedIndirect(arguments, UINT(byteOffset)); });
    }
}

void D3D11GraphicsDevice::DrawIndexedProceduralIndirect(int32_t kind, DeviceBuffer* indexBuffer,
                                                        int32_t argumentBuffer, int32_t byteOffset)
{
    if (ID3D11Buffer* arguments = BeginIndirectDraw(kind, indexBuffer, true, argumentBuffer, byteOffset))
    {
        ID3D11DeviceContext* context = GetD3D11Context();
        RunEyePasses([&](uint32_t) { context->DrawIndexedInstancedIndirect(arguments, UINT(byteOffset)); });
    }
}

// Prepares state as for other procedural draws and then looks up the argument buffer. Null tells
// the caller not to draw, be it for failed preparation, an unknown buffer id or a negative offset;
// in the last two cases the state has already been set. The pointer is borrowed from the record,
// so callers do not release it.
ID3D11Buffer* D3D11GraphicsDevice::BeginIndirectDraw(int32_t kind, DeviceBuffer* indexBuffer, bool indexed,
                                                     int32_t argumentBuffer, int32_t byteOffset)
{
    if (!BeginProceduralDraw(kind, indexBuffer, indexed, true))
        return nullptr;
    const D3D11ComputeBufferRecord* arguments = m_TextureStore.FindComputeBuffer(argumentBuffer);
    return arguments && byteOffset >= 0 ? arguments->buffer : nullptr;
}
