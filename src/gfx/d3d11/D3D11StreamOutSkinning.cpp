/*
 * Skins vertices on the GPU: a point-list draw runs a built-in vertex program over the source and
 * weight streams, and stream output writes the results to a destination buffer. The device's skin
 * entries at the end wrap this. Bone matrices have to be uploaded before the pass that reads them,
 * because the pass only binds the view that the upload made. Programs are looked up by channel
 * mask and bone count and cached as one entry per pair. Passes come in batches that share saved
 * pipeline state: it is captured when none is held yet and put back by the pass flagged as the
 * last.
 */
#include "gfx/d3d11/D3D11StreamOutSkinning.h"

#include "core/log/LogMessage.h"
#include "core/memory/NewTagged.h"
#include "core/text/TextUtilities.h"
#include "gfx/d3d11/D3D11Buffers.h"
#include "gfx/d3d11/D3D11Caps.h"
#include "gfx/d3d11/D3D11DebugNames.h"
#include "gfx/d3d11/D3D11DeviceCreation.h"
#include "gfx/d3d11/D3D11GraphicsDevice.h"
#include "gfx/d3d11/D3D11InputLayouts.h"
#include "gfx/d3d11/D3D11ViewportTypes.h"
#include "gfx/device/GraphicsCaps.h"
#include "math/Matrix4x4.h"
#include "platform/d3d/D3D11Resources.h"
#include "platform/d3d/DxgiApi.h"

#include <cstring>

namespace
{

#include "Skin1Bones1.inc"
#include "Skin1Bones2.inc"
#include "Skin1Bones4.inc"
#include "Skin3Bones1.inc"
#include "Skin3Bones2.inc"
#include "Skin3Bones4.inc"
#include "Skin131Bones1.inc"
#include "Skin131Bones2.inc"
#include "Skin131Bones4.inc"
#include "Skin129Bones1.inc"
#include "Skin129Bones2.inc"
#include "Skin129Bones4.inc"

// The length travels with the pointer because the array's size is lost once it decays to a
// pointer, and Direct3D needs the exact byte count.
struct Program
{
    const uint8_t* bytes;
    size_t size;
};

// Rows: masks 1, 3, 131, 129; columns: 1, 2 and 4 bones.
const Program kPrograms[4][3] = {
    {{kSkin1Bones1Program, sizeof kSkin1Bones1Program},
     {kSkin1Bones2Program, sizeof kSkin1Bones2Program},
     {kSkin1Bones4Program, sizeof kSkin1Bones4Program}},
    {{kSkin3Bones1Program, sizeof kSkin3Bones1Program},
     {kSkin3Bones2Program, sizeof kSkin3Bones2Program},
     {kSkin3Bones4Program, sizeof kSkin3Bones4Program}},
    {{kSkin131Bones1Program, sizeof kSkin131Bones1Program},
     {kSkin131Bones2Program, sizeof kSkin131Bones2Program},
     {kSkin131Bones4Program, sizeof kSkin131Bones4Program}},
    {{kSkin129Bones1Program, sizeof kSkin129Bones1Program},
     {kSkin129Bones2Program, sizeof kSkin129Bones2Program},
     {kSkin129Bones4Program, sizeof kSkin129Bones4Program}},
};

// These bits are tested on the channel mask: 131 is 128 + 2 + 1 and has both, 3 has only the
// normal, 129 only the tangent, and 1 neither.
constexpr uint32_t kNormalBit = 2;
constexpr uint32_t kTangentBit = 128;
// The programs' output semantics: the position, then the normal and the
// tangent under the second name.
constexpr const char* kPositionSemantic = "POSITION";
constexpr const char* kSecondSemantic = "TEXCOORD";

// The caller passes its own line, since __LINE__ used in here would report this helper for every
// error.
void LogSkinningError(const String& text, int line)
{
    LogMessage(text.c_str(), 0, __FILE__, line, 1);
}

} // namespace

// This must match what the weight stream holds. Two bones take 2 x 4 bytes of weights and 2 x 4 of
// indices, 16 in all, and four bones take 32. A single bone needs no weight, which leaves the
// 4-byte index.
uint32_t GetD3D11SkinWeightStride(int32_t bones)
{
    switch (bones)
    {
    case 1: return 4;
    case 2: return 16;
    case 4: return 32;
    default: return 1;
    }
}

// Picks a cell of kPrograms, with the row from the mask and the column from the bone count. On
// false both outputs are left as they were, so the caller must test the result before using them.
bool GetD3D11SkinningProgram(uint32_t channelMask, int32_t bones, const uint8_t*& bytecode, size_t& size)
{
    int row = -1;
    // The row numbers must follow the order of the kPrograms table. Masks are matched whole, so 2
    // or 130 is refused even though its bits are known ones.
    switch (channelMask)
    {
    case 1: row = 0; break;
    case 3: row = 1; break;
    case 131: row = 2; break;
    case 129: row = 3; break;
    default: return false;
    }
    // This check has to come before the column choice, whose last branch would otherwise send 0 or
    // 5 to the four-bone program.
    if (bones < 1 || bones > 4)
        return false;
    const int column = bones == 1 ? 0 : bones == 2 ? 1 : 2;
    bytecode = kPrograms[row][column].bytes;
    size = kPrograms[row][column].size;
    return true;
}

// ---- bone matrices ----

D3D11BoneMatrixBuffer::~D3D11BoneMatrixBuffer()
{
    SafeRelease(view);
    SafeRelease(buffer);
}

// Without a device, a context or matrices it returns early, and the buffer keeps what it held
// before.
void D3D11BoneMatrixBuffer::Update(const Matrix4x4* matrices, int32_t matrixCount)
{
    ID3D11Device* device = GetD3D11Device();
    ID3D11DeviceContext* context = GetD3D11Context();
    if (!device || !context || !matrices || matrixCount <= 0)
        return;
    // The buffer is sized exactly, so fewer bones also cause a rebuild. The count is zeroed first,
    // so a failed creation cannot leave a count that describes a released buffer.
    if (!buffer || count != matrixCount)
    {
        SafeRelease(view);
        SafeRelease(buffer);
        count = 0;
        // For 50 bones this is 50 x 48 = 2400 bytes. Dynamic usage with CPU write access is what
        // allows the map with discard below.
        const D3D11_BUFFER_DESC desc = {UINT(matrixCount) * 48, D3D11_USAGE_DYNAMIC, D3D11_BIND_SHADER_RESOURCE,
                                        D3D11_CPU_ACCESS_WRITE, 0, 0};
        HRESULT result = device->CreateBuffer(&desc, nullptr, &buffer);
        if (result >= 0 && buffer)
        {
            D3D11_SHADER_RESOURCE_VIEW_DESC viewDesc = {};
            viewDesc.format = DXGI_FORMAT_R32G32B32A32_FLOAT;
            viewDesc.viewDimension = D3D11_SRV_DIMENSION_BUFFER;
            // The view counts float4 elements, not bytes: 50 bones give 150 elements of 16 bytes,
            // the same 2400 bytes as the buffer.
            viewDesc.buffer = {0, UINT(matrixCount) * 3};
            result = device->CreateShaderResourceView(buffer, &viewDesc, &view);
        }
        if (result < 0 || !buffer || !view)
        {
            // Nothing is mapped that was not made.
            LogSkinningError(FormatString("Direct3D 11: could not make a bone-matrix buffer of %d bones (result "
                                          "0x%08x)",
                                          matrixCount, uint32_t(result)),
                             __LINE__);
            SafeRelease(view);
            SafeRelease(buffer);
            return;
        }
        SetD3D11DebugName(buffer, "Bone matrices");
        count = matrixCount;
    }
    D3D11_MAPPED_SUBRESOURCE mapped = {};
    // Discard hands out fresh memory, so draws already queued keep the matrices they were issued
    // with. The old contents are not carried over, which is why the loop writes every bone and not
    // just changed ones.
    if (context->Map(buffer, 0, D3D11_MAP_WRITE_DISCARD, 0, &mapped) < 0 || !mapped.data)
        return;
    auto* rows = static_cast<uint8_t*>(mapped.data);
    for (int32_t i = 0; i < matrixCount; ++i)
    {
        // The transpose makes each row contiguous, so the first 48 of the 64 bytes are exactly the
        // three rows wanted. The translation, elements 12 to 14 of a column-major matrix, lands at
        // 3, 7 and 11, the last component of each row.
        Matrix4x4 transposed = matrices[i];
        transposed.Transpose();
        std::memcpy(rows + size_t(i) * 48, &transposed[0], 48);
    }
    context->Unmap(buffer, 0);
}

// ---- the pass ----

D3D11StreamOutSkinning::~D3D11StreamOutSkinning()
{
    ReleasePrograms();
}

// The programs are made again on demand, so the object stays usable after this call.
void D3D11StreamOutSkinning::ReleasePrograms()
{
    // The layouts belong to the input-layout cache.
    for (auto& [key, shaders] : m_Shaders)
    {
        SafeRelease(shaders.geometry);
        SafeRelease(shaders.vertex);
    }
    m_Shaders.clear();
    // This also clears m_LastBound, which would otherwise point into the map that was just
    // emptied.
    ReleaseSaved();
    SafeRelease(m_DepthOff);
}

// The returned pointer stays good until ReleasePrograms, as a std::map does not move its entries
// when others are added. Failures are not cached, so a later call with the same key tries again.
const D3D11SkinningShaders* D3D11StreamOutSkinning::GetD3D11SkinningShaders(D3D11InputLayoutCache& layouts,
                                                                            uint32_t channelMask,
                                                                            int32_t bones)
{
    // The mask sits in the low 16 bits and the bone count above it: mask 131 with 4 bones gives
    // 131 + 262144 = 262275. Three and four bones get separate entries although they share
    // bytecode.
    const uint32_t key = channelMask + uint32_t(bones) * 0x10000u;
    const auto found = m_Shaders.find(key);
    if (found != m_Shaders.end())
        return &found->second;
    const uint8_t* bytecode = nullptr;
    size_t size = 0;
    if (!GetD3D11SkinningProgram(channelMask, bones, bytecode, size))
        return nullptr;
    ID3D11Device* device = GetD3D11Device();
    if (!device)
        return nullptr;

    // Each entry gives stream, semantic name, semantic index, first component, component count and
    // output slot. The entries are packed in order, so the stride must grow with them: mask 1
    // gives 12 bytes, 3 gives 24, 129 gives 28 and 131 gives 12 + 12 + 16 = 40.
    D3D11_SO_DECLARATION_ENTRY entries[3] = {};
    UINT entryCount = 0;
    uint32_t stride = 12;
    entries[entryCount++] = {0, kPositionSemantic, 0, 0, 3, 0};
    if (channelMask & kNormalBit)
    {
        entries[entryCount++] = {0, kSecondSemantic, 0, 0, 3, 0};
        stride += 12;
    }
    if (channelMask & kTangentBit)
    {
        // The tangent has four components and takes the next free index of the second semantic: 1
        // behind a normal, 0 when the mask has none.
        entries[entryCount++] = {0, kSecondSemantic, (channelMask & kNormalBit) ? 1u : 0u, 0, 4, 0};
        stride += 16;
    }

    D3D11SkinningShaders shaders = {nullptr, nullptr, nullptr, stride};
    HRESULT result = device->CreateVertexShader(bytecode, size, nullptr, &shaders.vertex);
    const UINT strides[1] = {stride};
    // Turning off rasterization of the stream needs feature level 11. Below that, the pass relies
    // on its null pixel shader and disabled depth test to keep the points from being rasterized.
    const UINT rasterized =
        GetD3D11FeatureLevelIndex() >= kD3DLevelIndex11_0 ? D3D11_SO_NO_RASTERIZED_STREAM : 0;
    if (result >= 0)
        result = device->CreateGeometryShaderWithStreamOutput(bytecode, size, entries, entryCount, strides, 1,
                                                              rasterized, nullptr, &shaders.geometry);
    if (result < 0 || !shaders.vertex || !shaders.geometry)
    {
        LogSkinningError(FormatString("Direct3D 11: could not make the skinning programs of mask %u with %d bones "
                                      "(result 0x%08x)",
                                      channelMask, bones, uint32_t(result)),
                         __LINE__);
        // One of the two may have been made before the other failed, so both are released.
        SafeRelease(shaders.vertex);
        SafeRelease(shaders.geometry);
        return nullptr;
    }
    // The layout can be null and the entry is cached all the same, so callers have to check it
    // separately from the entry.
    shaders.layout = GetD3D11SkinningInputLayout(layouts, channelMask, bytecode, size, true, uint32_t(bones));
    return &(m_Shaders[key] = shaders);
}

// The getters add a reference to whatever they return, and ReleaseSaved gives those back. Calling
// this twice without a release between would lose the first set, hence the m_Saved test at the
// call.
void D3D11StreamOutSkinning::Save(ID3D11DeviceContext* context)
{
    context->VSGetShader(&m_SavedVertex, nullptr, nullptr);
    context->GSGetShader(&m_SavedGeometry, nullptr, nullptr);
    context->PSGetShader(&m_SavedPixel, nullptr, nullptr);
    context->HSGetShader(&m_SavedHull, nullptr, nullptr);
    context->DSGetShader(&m_SavedDomain, nullptr, nullptr);
    context->IAGetPrimitiveTopology(&m_SavedTopology);
    // Only slot 0 is kept, as it is the only vertex resource slot the pass writes.
    context->VSGetShaderResources(0, 1, &m_SavedView);
    m_Saved = true;
}

// The saved objects are bound before their references are dropped, so they stay alive until the
// context holds its own. A stage that had no shader was saved as null, and setting null empties it
// again.
void D3D11StreamOutSkinning::Restore(ID3D11DeviceContext* context)
{
    context->VSSetShader(m_SavedVertex, nullptr, 0);
    context->GSSetShader(m_SavedGeometry, nullptr, 0);
    context->PSSetShader(m_SavedPixel, nullptr, 0);
    context->HSSetShader(m_SavedHull, nullptr, 0);
    context->DSSetShader(m_SavedDomain, nullptr, 0);
    context->IASetPrimitiveTopology(m_SavedTopology);
    context->VSSetShaderResources(0, 1, &m_SavedView);
    ReleaseSaved();
}

void D3D11StreamOutSkinning::ReleaseSaved()
{
    SafeRelease(m_SavedVertex);
    SafeRelease(m_SavedGeometry);
    SafeRelease(m_SavedPixel);
    SafeRelease(m_SavedHull);
    SafeRelease(m_SavedDomain);
    SafeRelease(m_SavedView);
    m_Saved = false;
    // Other draws may bind their own shaders between batches, so the next batch must not assume
    // its programs are still set.
    m_LastBound = nullptr;
}

void D3D11StreamOutSkinning::RunD3D11StreamOutSkinning(D3D11GraphicsDevice& device, ID3D11Buffer* source,
                                                       uint32_t sourceStride, ID3D11Buffer* weights,
                                                       const D3D11BoneMatrixBuffer& bones,
                                                       ID3D11Buffer* destination, int32_t vertexCount,
                                                       int32_t boneCount, uint32_t channelMask, bool lastPass)
{
    ID3D11DeviceContext* context = GetD3D11Context();
    ID3D11Device* apiDevice = GetD3D11Device();
    if (!context || !apiDevice)
        return;
    const D3D11SkinningShaders* shaders =
        GetD3D11SkinningShaders(device.GetInputLayoutCache(), channelMask, boneCount);
    if (!shaders || !shaders->layout)
    {
        // Bone counts outside the table never index it, and a program the
        // weight stream cannot feed has no layout: such a pass draws nothing.
        if (!m_MissingLogged)
            LogSkinningError(FormatString("Direct3D 11: no skinning program for mask %u with %d bones; the mesh is "
                                          "not skinned",
                                          channelMask, boneCount),
                             __LINE__);
        m_MissingLogged = true;
        // A batch may have begun with a pass that worked. If its last pass ends here, the saved
        // state still has to go back, or later draws would run with the skinning shaders.
        if (lastPass && m_Saved)
            Restore(context);
        return;
    }
    // Offset 0 makes stream output write from the start of the destination rather than append to
    // earlier output.
    const UINT zero = 0;
    context->SOSetTargets(1, &destination, &zero);
    if (!m_Saved)
        Save(context);
    // Consecutive passes of a batch with the same mask and bone count skip the shader calls. Cache
    // entries have stable addresses, so comparing pointers is enough.
    if (shaders != m_LastBound)
    {
        context->VSSetShader(shaders->vertex, nullptr, 0);
        context->GSSetShader(shaders->geometry, nullptr, 0);
        context->PSSetShader(nullptr, nullptr, 0);
        context->HSSetShader(nullptr, nullptr, 0);
        context->DSSetShader(nullptr, nullptr, 0);
        m_LastBound = shaders;
    }
    ID3D11ShaderResourceView* view = bones.view;
    context->VSSetShaderResources(0, 1, &view);
    ID3D11Buffer* buffers[2] = {source, weights};
    const UINT strides[2] = {sourceStride, GetD3D11SkinWeightStride(boneCount)};
    const UINT offsets[2] = {0, 0};
    context->IASetVertexBuffers(0, 2, buffers, strides, offsets);
    device.SetInputLayoutIfChanged(shaders->layout);

    // Made once and kept until ReleasePrograms. The leading 0 of the description turns the depth
    // test off, and the stencil test is off too.
    if (!m_DepthOff)
    {
        const D3D11_DEPTH_STENCILOP_DESC keep = {D3D11_STENCIL_OP_KEEP, D3D11_STENCIL_OP_KEEP, D3D11_STENCIL_OP_KEEP,
                                                 D3D11_COMPARISON_ALWAYS};
        const D3D11_DEPTH_STENCIL_DESC desc = {0, D3D11_DEPTH_WRITE_MASK_ALL, D3D11_COMPARISON_LESS, 0, 0xFF, 0xFF,
                                               keep, keep};
        if (apiDevice->CreateDepthStencilState(&desc, &m_DepthOff) < 0)
            m_DepthOff = nullptr;
    }
    // Depth state is saved and put back around each draw, unlike the shaders, which stay for the
    // batch. The getter adds a reference, released after the restore.
    ID3D11DepthStencilState* savedDepth = nullptr;
    UINT savedReference = 0;
    context->OMGetDepthStencilState(&savedDepth, &savedReference);
    context->OMSetDepthStencilState(m_DepthOff, 0);
    // With points, each source vertex is processed once and in order, so vertex i of the
    // destination matches vertex i of the source and the mesh's indices still fit.
    context->IASetPrimitiveTopology(D3D11_PRIMITIVE_TOPOLOGY_POINTLIST);
    context->Draw(UINT(vertexCount), 0);
    context->OMSetDepthStencilState(savedDepth, savedReference);
    SafeRelease(savedDepth);

    if (lastPass)
        Restore(context);
    // Unbound after each pass, not only the last: Direct3D does not let a buffer be a
    // stream-output target and a vertex input at the same time.
    ID3D11Buffer* none = nullptr;
    context->SOSetTargets(1, &none, &zero);
}

// ---- the device's skin objects ----

DeviceSkinObject* D3D11GraphicsDevice::CreateSkinObject()
{
    // Stream output needs feature level 10. The null handle returned below it is ignored by the
    // matrix upload and the skinning call.
    if (GetD3D11FeatureLevelIndex() < kD3DLevelIndex10_0)
        return nullptr;
    // The handle is the matrix buffer itself under an opaque type, so the entries that take it
    // must cast back to this same class, and deletion must name the same memory category.
    return reinterpret_cast<DeviceSkinObject*>(NewTagged<D3D11BoneMatrixBuffer>(kGraphicsDeviceCategory));
}

void D3D11GraphicsDevice::DeleteSkinObject(DeviceSkinObject* skin)
{
    DeleteTagged(reinterpret_cast<D3D11BoneMatrixBuffer*>(skin), kGraphicsDeviceCategory);
}

void D3D11GraphicsDevice::SetSkinBoneMatrices(DeviceSkinObject* skin, const Matrix4x4* matrices, int32_t count)
{
    if (skin)
        reinterpret_cast<D3D11BoneMatrixBuffer*>(skin)->Update(matrices, count);
}

void D3D11GraphicsDevice::SkinOnGpu(const void* skinBuffer, DeviceBuffer* source, DeviceSkinObject* skin,
                                    DeviceBuffer* destination, int32_t vertexCount, int32_t stride, int32_t bones,
                                    int32_t channelMask, uint8_t lastPass)
{
    auto* matrices = reinterpret_cast<D3D11BoneMatrixBuffer*>(skin);
    // The void pointer goes through DeviceBuffer first because a static_cast from void is only
    // right for the type the pointer had; the step down to the derived class can then adjust the
    // address.
    const auto* weights = static_cast<const D3D11Buffer*>(static_cast<const DeviceBuffer*>(skinBuffer));
    if (!matrices || !m_Skinning || !source || !destination || !weights || vertexCount <= 0)
        return;
    m_Skinning->RunD3D11StreamOutSkinning(*this, static_cast<D3D11Buffer*>(source)->GetBuffer(),
                                          uint32_t(stride), weights->GetBuffer(), *matrices,
                                          static_cast<D3D11Buffer*>(destination)->GetBuffer(), vertexCount,
                                          bones, uint32_t(channelMask), lastPass != 0);
}
