/*
 * Draws one texture over the camera's picture, placed by the entity's transform and tinted through
 * vertex colours. Setting a texture or loading the element runs Refresh, which builds a private
 * property sheet holding the texture and its scale. Draw compares the texture with the cached
 * sizes and mip reduction, refreshes the sheet if they differ, sets up a pixel projection and
 * hands the computed rectangle to DrawElementQuad. The cached values must be updated before
 * Refresh and BuildVertices, since both read them.
 */
#include "gfx/renderers/screen/ScreenTexture.h"

#include "core/memory/NewTagged.h"
#include "gfx/device/GraphicsDevice.h"
#include "gfx/device/VertexFormat.h"
#include "gfx/device/MatrixStateScope.h"
#include "gfx/materials/Material.h"
#include "gfx/renderers/screen/ScreenQuad.h"
#include "gfx/runtimeshaders/RuntimeShader.h"
#include "gfx/runtimeshaders/Shader.h"
#include "gfx/runtimeshaders/ShaderPass.h"
#include "gfx/runtimeshaders/SubShader.h"
#include "gfx/shaders/ParameterSheet.h"
#include "gfx/textures/Texture.h"
#include "gfx/vertex/VertexFormatCache.h"
#include "math/Color.h"
#include "object/Entity.h"
#include "scene/transform/Transform.h"

#include <cstring>

GANNET_DEFINE_TRANSFER_ENTRIES(ScreenTexture)

ScreenTexture::ScreenTexture(MemoryCategory category, int32_t creationMode) : ScreenElement(category, creationMode)
{
    // A starting value only; SetTexture and Draw replace it with the reduction that applies to the
    // actual texture.
    m_CachedMipReduction = GetGlobalMipLimit();
}

ScreenTexture::~ScreenTexture()
{
    ReleaseSheet();
}

void ScreenTexture::CleanupType()
{
    // The shader and material are shared by all elements, so they are dropped with the type and
    // not in the destructor.
    ForgetScreenMaterial();
}

void ScreenTexture::ReleaseSheet()
{
    // The category must be the one Refresh allocated with. Clearing the pointer makes a repeated
    // call harmless.
    if (m_Sheet)
        m_Sheet->Release(kScreenTextureSheetCategory);
    m_Sheet = nullptr;
}

void ScreenTexture::Reset()
{
    Super::Reset();
    // The sheet and cached sizes are left alone. With no texture id Draw finds no texture to draw,
    // and SetTexture renews them.
    m_BorderLeft = m_BorderRight = m_BorderTop = m_BorderBottom = 0;
    m_Texture = 0;
    m_Color = Color(kScreenTextureNeutralTint, kScreenTextureNeutralTint, kScreenTextureNeutralTint,
                    kScreenTextureNeutralTint);
    m_InsetPixels = Rect();
}

void ScreenTexture::WakeAfterLoad(int32_t mode)
{
    Super::WakeAfterLoad(mode);
    // Loading fills the fields directly, without SetTexture, so the sheet has to be built here.
    // Draw brings the cached sizes up to date.
    Refresh();
}

Texture* ScreenTexture::GetTexture() const
{
    SceneObject* object = ObjectRef::Get(m_Texture);
    // The id may name an object of another class, so the type is checked before the cast; a
    // mismatch counts as no texture.
    return object && object->IsDerivedFrom(Texture::GetClassTypeInfo()) ? static_cast<Texture*>(object) : nullptr;
}

void ScreenTexture::SetTexture(Texture* texture)
{
    m_Texture = texture ? texture->GetInstanceId() : 0;
    // Cached before Refresh, which computes the scale from the mip reduction. For null the old
    // values stay, and Refresh returns early and keeps the old sheet.
    if (texture)
    {
        m_CachedWidth = texture->GetDataWidth();
        m_CachedHeight = texture->GetDataHeight();
        m_CachedMipReduction = GetScreenMipReduction(*texture);
    }
    Refresh();
}

void ScreenTexture::SetColor(const Color& color)
{
    // The tint reaches the picture through the vertices that BuildVertices writes, not through the
    // sheet.
    m_Color = color;
    Refresh();
}

void ScreenTexture::Refresh()
{
    Shader* shader = GetScreenShader();
    // Called for its effect: it makes the shared material on first use.
    GetScreenMaterial();
    Texture* texture = GetTexture();
    if (!texture)
        return;
    ReleaseSheet();
    const RuntimeShader* runtime = shader ? shader->GetRuntimeShader() : nullptr;
    const ParameterSheet* defaults = runtime ? runtime->GetDefaultProperties() : nullptr;
    // Starting from the shader's defaults gives the properties other than the main texture their
    // values. Without a runtime shader the sheet starts empty.
    m_Sheet = defaults ? NewTagged<ParameterSheet>(kScreenTextureSheetCategory, kScreenTextureSheetCategory, *defaults)
                       : NewTagged<ParameterSheet>(kScreenTextureSheetCategory, kScreenTextureSheetCategory);
    if (!m_Sheet)
        return;
    const ShaderPropertyName name(kScreenMainTextureName);
    m_Sheet->SetTextureFromObject(name, texture);
    float scaleX = 1.0f, scaleY = 1.0f;
    ComputeMainTextureScale(*texture, m_CachedMipReduction, scaleX, scaleY);
    m_Sheet->SetTextureScaleOffset(name, scaleX, scaleY, 0.0f, 0.0f);
}

Rect ScreenTexture::ComputeScreenRect(const Rect& cameraRect)
{
    Entity* entity = GetEntity();
    auto* transform = entity ? static_cast<Transform*>(entity->GetTransform()) : nullptr;
    const Vector3 position = transform ? transform->GetWorldPosition() : Vector3(0, 0, 0);
    const Vector3 scale = transform ? transform->GetApproxWorldScale() : Vector3(1, 1, 1);
    const float w = cameraRect.width;
    const float h = cameraRect.height;
    Rect r;
    // For an 800-wide camera, position 0.5 and scale 0.25 span 300 to 500. An inset of x 10 and
    // width 20 moves the left edge to 310 and the right to 530, so the width is 220. cameraRect's
    // own x and y are not added: the result is relative to its corner. With a scale of 0, the
    // inset alone gives the size.
    r.x = (position.x - scale.x / 2) * w + m_InsetPixels.x;
    r.width = ((position.x + scale.x / 2) * w + m_InsetPixels.x + m_InsetPixels.width) - r.x;
    r.y = (position.y - scale.y / 2) * h + m_InsetPixels.y;
    r.height = ((position.y + scale.y / 2) * h + m_InsetPixels.y + m_InsetPixels.height) - r.y;
    return r;
}

void ScreenTexture::BuildVertices(ScreenVertex* out, const Rect& rect) const
{
    uint8_t color[4] = {uint8_t(FloatToByte(m_Color.r)), uint8_t(FloatToByte(m_Color.g)),
                        uint8_t(FloatToByte(m_Color.b)), uint8_t(FloatToByte(m_Color.a))};
    OrderScreenColorBytes(color);
    // Uses the cached size, not the texture's, so Draw must have compared the two beforehand.
    BuildScreenElementGrid(out, rect, m_CachedWidth, m_CachedHeight, m_BorderLeft, m_BorderRight, m_BorderTop,
                           m_BorderBottom, color);
}

void ScreenTexture::Draw(const Rect& cameraRect, ShaderGlobalState* passContext)
{
    Texture* texture = GetTexture();
    if (!texture)
        return;
    const int32_t mipReduction = GetScreenMipReduction(*texture);
    // Catches a texture whose size changed, or a new global mip limit, since the sheet was built;
    // its scale would otherwise be out of date.
    if (texture->GetDataWidth() != m_CachedWidth || texture->GetDataHeight() != m_CachedHeight ||
        mipReduction != m_CachedMipReduction)
    {
        m_CachedWidth = texture->GetDataWidth();
        m_CachedHeight = texture->GetDataHeight();
        m_CachedMipReduction = mipReduction;
        Refresh();
    }
    GraphicsDevice* device = GetGraphicsDevice();
    if (!device)
        return;
    MatrixStateScope matrices(*device);
    Matrix4x4 projection;
    // One unit is one pixel with y growing upward, as ComputeScreenRect counts. The vertices' z of
    // 0 lies inside the depth range.
    projection.SetOrtho(0.0f, cameraRect.width, 0.0f, cameraRect.height, -1.0f, 100.0f);
    device->SetProjectionMatrix(projection);
    Matrix4x4 identity;
    identity.SetIdentity();
    device->SetViewMatrix(identity);
    DrawElementQuad(ComputeScreenRect(cameraRect), passContext);
}

void ScreenTexture::DrawElementQuad(const Rect& rect, ShaderGlobalState* passContext)
{
    Shader* shader = GetScreenShader();
    GraphicsDevice* device = GetGraphicsDevice();
    DynamicVertexBuffer* buffer = device ? device->GetDynamicVertexBuffer() : nullptr;
    if (!buffer)
        return;
    DynamicVertexChunk chunk;
    // The grid is used even when all borders are 0, so the counts are fixed and must match what
    // BuildVertices writes.
    if (!buffer->GetChunk(int32_t(sizeof(ScreenVertex)), kScreenGridVertexCount, kScreenGridIndexCount,
                          kPrimitiveTriangles, chunk) ||
        !chunk.vertexData)
        return;
    BuildVertices(static_cast<ScreenVertex*>(chunk.vertexData), rect);
    if (chunk.indexData)
        std::memcpy(chunk.indexData, kScreenGridIndices, sizeof(kScreenGridIndices));
    buffer->ReleaseChunk(chunk, kScreenGridVertexCount, kScreenGridIndexCount);

    // The caller's state takes precedence; the global one serves when none is given.
    ShaderGlobalState* global = passContext ? passContext : GetShaderGlobalState();
    RuntimeShader* runtime = shader ? shader->GetRuntimeShader() : nullptr;
    SubShader* sub = runtime ? runtime->GetActiveSubShader() : nullptr;
    VertexFormat* format = GetScreenVertexFormat().GetFormat();
    if (!sub || !global || !format)
        return;
    for (uint32_t i = 0; i < sub->passes.size(); ++i)
    {
        // Passes are applied directly with the element's sheet, so elements sharing the shader do
        // not overwrite each other's texture.
        const uint32_t* channels = sub->passes[i]->Apply(0, m_Sheet, *global, shader, 0, nullptr, nullptr);
        // A pass that binds no program has no channels to draw with.
        if (!channels)
            continue;
        DeviceVertexDeclaration* declaration = format->GetDeviceDeclaration(*device, *channels);
        buffer->DrawChunk(chunk, format->GetAvailableChannels(), format->GetLayout(), declaration, 0, 0);
    }
}
