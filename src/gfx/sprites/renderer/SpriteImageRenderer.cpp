/*
 * Keeps a renderer tied to the sprite it shows and draws that sprite's mesh through the device's
 * dynamic vertex buffer. Setting or loading a sprite refreshes the property sheet, the cached
 * pointer and the link in the sprite's dependents list. The node builders then copy flips and
 * colour and take a geometry reference into per-node draw data, so the draw callbacks work from
 * the node and not from the component. DrawSingle writes one mesh, while DrawBatch packs many into
 * chunks that jobs fill. ReleaseDrawData returns the geometry reference at the end. InitClass
 * registers all this and must run before the node builders can be found.
 */
#include "gfx/sprites/renderer/SpriteImageRenderer.h"

#include "app/settings/ApplicationSettings.h"
#include "core/log/LogMessage.h"
#include "app/ModuleInterfaces.h"
#include "core/memory/Allocation.h"
#include "core/memory/NewTagged.h"
#include "gfx/camera/culling/DrawNodePreparation.h"
#include "gfx/device/DeviceDrawRecords.h"
#include "gfx/device/GraphicsCaps.h"
#include "gfx/device/GraphicsDevice.h"
#include "gfx/device/VertexFormat.h"
#include "gfx/materials/Material.h"
#include "gfx/shaders/ParameterSheet.h"
#include "gfx/textures/Texture.h"
#include "gfx/vertex/VertexFormatCache.h"
#include "gfx/vertex/VertexLayouts.h"
#include "gfx/vertex/VertexTransforms.h"
#include "gfx/view/DrawNode.h"
#include "gfx/view/RendererRegistry.h"
#include "math/Color.h"
#include "object/Entity.h"
#include "scene/effects/ShaderSettings.h"
#include "gfx/renderers/base/RendererDrawNodes.h"
#include "scene/transform/Transform.h"

#include <cstdio>
#include <cstring>
#include <new>

GANNET_DEFINE_TRANSFER_ENTRIES(SpriteImageRenderer)

namespace
{

constexpr uint32_t kPosition = 1u << kVertexChannelPosition;
constexpr uint32_t kNormal = 1u << kVertexChannelNormal;
constexpr uint32_t kColor = 1u << kVertexChannelColor;
constexpr uint32_t kTexCoord0 = 1u << kVertexChannelTexCoord0;
constexpr uint32_t kTangent = 1u << kVertexChannelTangent;
constexpr uint32_t kSpriteBaseChannels = kPosition | kColor | kTexCoord0;

// Indexed by (normal ? 1 : 0) + (tangent ? 2 : 0); made at static
// construction so that start-up resolves them with the others.
StaticVertexFormatHandle s_SpriteFormats[4] = {
    StaticVertexFormatHandle(kSpriteBaseChannels),
    StaticVertexFormatHandle(kSpriteBaseChannels | kNormal),
    StaticVertexFormatHandle(kSpriteBaseChannels | kTangent),
    StaticVertexFormatHandle(kSpriteBaseChannels | kNormal | kTangent),
};

// An id of an object of another class gives null just as an id without an object does; the type
// check has to come before the cast.
Sprite* ResolveSprite(InstanceId id)
{
    SceneObject* object = ObjectRef::Get(id);
    return object && object->IsDerivedFrom(Sprite::GetClassTypeInfo()) ? static_cast<Sprite*>(object) : nullptr;
}

// The anchored transform's native size: the sprite's rectangle in units and
// the lower corner of its unflipped box.
bool SpriteSizeForAnchoredTransform(Entity& entity, bool& hasSprite, Vector2& size, Vector2& boundsMin)
{
    // The return value tells whether the entity has this renderer at all; hasSprite tells whether
    // size and boundsMin were filled in.
    const auto* renderer = entity.GetComponent<SpriteImageRenderer>();
    if (!renderer)
        return false;
    const Sprite* sprite = ResolveSprite(renderer->GetSpriteRef());
    // A scale of zero counts as no sprite because it is the divisor below. At 100 pixels per unit
    // a 200 x 50 rectangle is 2 x 0.5 units.
    hasSprite = sprite && sprite->GetPixelsToUnits() != 0.0f;
    if (hasSprite)
    {
        const float perUnit = sprite->GetPixelsToUnits();
        size = Vector2(sprite->GetRect().width / perUnit, sprite->GetRect().height / perUnit);
        const AABB box = sprite->GetBounds(0, 0, false, false);
        boundsMin = Vector2(box.GetMin().x, box.GetMin().y);
    }
    return true;
}

// Lets object-reference curves swap the renderer's sprite.
constexpr int32_t kSpriteBindingKind = 23;
constexpr MemoryCategory kSpriteBindingCategory = MemoryCategory(25);

SpriteImageRenderer* AsSpriteRenderer(SceneObject* object)
{
    return object && object->IsDerivedFrom(SpriteImageRenderer::GetClassTypeInfo())
               ? static_cast<SpriteImageRenderer*>(object)
               : nullptr;
}

// Matching and binding are two steps joined by m_Matched: Bind accepts a target only if the last
// property name asked about was the sprite field as an object reference, so the two calls must
// come in that order. The float accessors do nothing because the property holds a reference.
class SpriteBindingHandler final : public AnimatedPropertyHook
{
public:
    bool MatchesPropertyName(const char* attribute, bool objectReference, void*) override
    {
        m_Matched = objectReference && attribute && std::strcmp(attribute, kSpriteRendererSpriteField) == 0;
        return m_Matched;
    }
    int32_t Bind(SceneObject* target, void*, AnimatedPropertyBinding* binding) override
    {
        // Bind answers -1 to refuse, else the class id of Sprite.
        if (!m_Matched || !AsSpriteRenderer(target))
            return -1;
        binding->key = 0;
        return kSpriteClassId;
    }
    float ReadValue(const AnimatedPropertyBinding&) override { return 0.0f; }
    void WriteValue(const AnimatedPropertyBinding&, float) override {}
    void WriteReference(const AnimatedPropertyBinding& binding, int32_t id) override
    {
        // Goes through SetSprite so that the property sheet and the dependents list follow the
        // curve. A key that repeats the current sprite costs only a comparison there.
        if (SpriteImageRenderer* renderer = AsSpriteRenderer(binding.target))
            renderer->SetSprite(id);
    }
    int32_t ReadReference(const AnimatedPropertyBinding& binding) override
    {
        const SpriteImageRenderer* renderer = AsSpriteRenderer(binding.target);
        return renderer ? renderer->GetSpriteRef() : 0;
    }

private:
    bool m_Matched = false;
};

// Null until InitClass finds an animation module, and again after CleanupClass.
SpriteBindingHandler* g_SpriteBinding = nullptr;

Texture* ResolveTexture(InstanceId id)
{
    SceneObject* object = ObjectRef::Get(id);
    return object && object->IsDerivedFrom(Texture::GetClassTypeInfo()) ? static_cast<Texture*>(object) : nullptr;
}

uint32_t StrideOf(uint32_t mask)
{
    uint32_t offsets[kVertexChannelCount];
    return ComputeInterleavedOffsets(mask, DefaultChannelFormats, offsets);
}

bool HasDrawableGeometry(const SpriteGeometry* geometry)
{
    return geometry && !geometry->vertices.empty() && !geometry->indices.empty();
}

// Hands the vertices on as plain floats, position first and then uv. A change to the members of
// SpriteVertex therefore also affects WriteSpriteVertices, which gets no type to check against.
const float* VertexFloats(const SpriteGeometry& geometry)
{
    return reinterpret_cast<const float*>(geometry.vertices.begin());
}

// The node's property sheet flattened for the device; nothing without one.
void SendNodeSheet(GraphicsDevice& device, const DrawNode& node)
{
    if (auto* sheet = static_cast<ParameterSheet*>(const_cast<void*>(node.propertyBlock)))
        SendSheetForDraw(device, *sheet);
}

// Negates the images of the x and y axes and leaves the translation alone, so the sprite mirrors
// around its own pivot. With an x axis of (2, 0, 0) and a translation of 5, a vertex at x = 1
// lands on 7 unflipped and on 3 flipped.
Matrix4x4 FlippedMatrix(const Matrix4x4& matrix, bool flipX, bool flipY)
{
    Matrix4x4 out = matrix;
    for (int row = 0; row < 3; ++row)
    {
        if (flipX)
            out[row] = -out[row];
        if (flipY)
            out[4 + row] = -out[4 + row];
    }
    return out;
}

} // namespace

StaticVertexFormatHandle& GetSpriteVertexFormat(uint32_t requestedChannels)
{
    // Gives 0 for neither channel, 1 for normals, 2 for tangents and 3 for both, which must stay
    // the order of s_SpriteFormats. Other requested channels do not affect the choice.
    const int index = ((requestedChannels & kNormal) ? 1 : 0) + ((requestedChannels & kTangent) ? 2 : 0);
    return s_SpriteFormats[index];
}

uint32_t PackSpriteColor(const Color& color)
{
    Color c = color;
    // Only red, green and blue are converted, since alpha is not a gamma-encoded value. An sRGB
    // 0.5 becomes about 0.21.
    if (GetColorSpace() == 1)
    {
        c.r = SrgbToLinear(c.r);
        c.g = SrgbToLinear(c.g);
        c.b = SrgbToLinear(c.b);
    }
    uint8_t bytes[4] = {uint8_t(FloatToByte(c.r)), uint8_t(FloatToByte(c.g)), uint8_t(FloatToByte(c.b)),
                        uint8_t(FloatToByte(c.a))};
    // Opaque red, 255 0 0 255, is stored as 0 0 255 255 on such devices. The bytes are then copied
    // rather than shifted together, so their order in memory does not depend on the processor.
    if (GetGraphicsCaps().vertexColorsBlueFirst)
        std::swap(bytes[0], bytes[2]);
    uint32_t packed;
    std::memcpy(&packed, bytes, 4);
    return packed;
}

SpriteImageRenderer::SpriteImageRenderer(MemoryCategory category, int32_t creationMode)
    : Renderer(kSpriteRenderableKind, category, creationMode)
{
    // A sprite casts and receives no shadows and uses no probes unless asked to.
    SetShadowCastingMode(0);
    SetReceiveShadows(false);
    SetBoxProbeMode(0);
    SetProbeUsage(0);
}

SpriteImageRenderer::~SpriteImageRenderer()
{
    SpriteDependent::Unlink();
    ReleasePropertySheet();
}

void SpriteImageRenderer::AboutToDestroy()
{
    // Leaves the sprite's list before the base class tears down, so a sprite that goes away
    // meanwhile no longer reaches this component through DropSprite.
    SpriteDependent::Unlink();
    Super::AboutToDestroy();
}

void SpriteImageRenderer::Reset()
{
    Super::Reset();
    // One slot is what AddToDrawQueue accepts; it refuses to draw with more.
    SetMaterialCount(1);
    const ShaderSettings* settings = GetShaderSettings();
    // Without shader settings the slot gets the null reference.
    SetMaterialNoNotify(settings ? settings->GetDefaultMaterialReference(0) : 0, 0);
}

void SpriteImageRenderer::WakeAfterLoad(int32_t mode)
{
    Super::WakeAfterLoad(mode);
    // Loading fills in the sprite reference without passing through SetSprite, so the same three
    // steps are repeated here.
    MarkRegistryEntryDirty();
    UpdateMaterialProperties();
    RefreshSprite();
}

void SpriteImageRenderer::SetSprite(InstanceId id)
{
    if (id == m_Sprite)
        return;
    m_Sprite = id;
    MarkRegistryEntryDirty();
    // Looks the sprite up by its id and not through m_CachedSprite, so it may run before
    // RefreshSprite has updated that pointer.
    UpdateMaterialProperties();
    RefreshSprite();
}

void SpriteImageRenderer::RefreshSprite()
{
    Sprite* sprite = ResolveSprite(m_Sprite);
    // The same object as before means the dependents link is still right, and nothing is marked
    // dirty.
    if (sprite == m_CachedSprite)
        return;
    m_CachedSprite = sprite;
    m_TransformChanged = 1;
    MarkRegistryEntryDirty();
    // The renderer has a single list node, so it must leave the old sprite's list before it can
    // join the new one. With no new sprite it stays unlinked.
    SpriteDependent::Unlink();
    if (sprite)
        sprite->AddDependent(*this);
}

void SpriteImageRenderer::UpdateMaterialProperties()
{
    Sprite* sprite = ResolveSprite(m_Sprite);
    // Without a sprite the sheet keeps the values it had.
    if (!sprite)
        return;
    ParameterSheet* sheet = GetUniquePropertySheet();
    if (!sheet)
        return;
    sheet->Reserve(4);
    const SpriteRenderData& data = sprite->GetRenderData();
    Texture* texture = ResolveTexture(data.texture);
    // x and y come from GetTexelSize, z and w are the texture's data size; all four stay zero when
    // there is no texture.
    Vector4 texel(0, 0, 0, 0);
    if (texture)
    {
        texture->GetTexelSize(texel.x, texel.y);
        texel.z = float(texture->GetDataWidth());
        texel.w = float(texture->GetDataHeight());
    }
    sheet->SetTexture(ShaderPropertyName(GetShaderPropertyId(kSpriteMainTextureName)),
                      texture ? texture->GetTextureId() : 0, kTexDim2D, 0);
    sheet->SetVector(ShaderPropertyName(GetShaderPropertyId(kSpriteTexelSizeName)), texel);
    Texture* alpha = data.alphaTexture != 0 ? ResolveTexture(data.alphaTexture) : nullptr;
    if (alpha)
        sheet->SetTexture(ShaderPropertyName(GetShaderPropertyId(kSpriteAlphaTextureName)), alpha->GetTextureId(),
                          kTexDim2D, 0);
    // Follows the last value set, so the hash covers the sheet's final contents.
    sheet->UpdateHash();
    // The keyword is switched on the material object itself, unlike the textures above, which go
    // into this renderer's own sheet. Entries that resolve to no material are passed over.
    for (InstanceId id : GetMaterials())
    {
        // An object already in memory is preferred; loading from storage is the fallback.
        SceneObject* object = FindLiveObject(id);
        if (!object)
            object = LoadStoredObject(id);
        if (!object || !object->IsDerivedFrom(Material::GetClassTypeInfo()))
            continue;
        auto* material = static_cast<Material*>(object);
        if (data.alphaTexture != 0)
            material->EnableKeyword(kSpriteAlphaKeyword);
        else
            material->DisableKeyword(kSpriteAlphaKeyword);
    }
}

AABB SpriteImageRenderer::GetSpriteBounds() const
{
    Sprite* sprite = ResolveSprite(m_Sprite);
    // Position zero makes the box local to the renderer, and the flips are included because they
    // move the mesh around the pivot. Without a sprite the box is a point at the origin.
    return sprite ? sprite->GetBounds(0, 0, m_FlipX != 0, m_FlipY != 0) : AABB(Vector3(0, 0, 0), Vector3(0, 0, 0));
}

void SpriteImageRenderer::UpdateLocalBounds()
{
    m_LocalAABB = GetSpriteBounds();
}

void SpriteImageRenderer::UpdateTransformData()
{
    // This reads the two dirty flags but does not clear them; BuildNodes does that after the call.
    // Without a transform the previous matrix stays in use.
    Transform* transform = GetDrawTransform();
    if (m_TransformChanged && transform)
    {
        transform->CopyWorldMatrix(m_WorldMatrix);
        // Drawn as non-uniformly scaled and never as mirrored: the flips are in the vertices.
        m_WorldScaleClass = (uint32_t(transform->GetWorldScaleClass()) & ~5u) | 2u;
    }
    // The local box has to be current before the world box is made from it in the next step.
    if (m_BoundsDirty)
        UpdateLocalBounds();
    TransformAABBByCorners(m_LocalAABB, m_WorldMatrix, m_WorldAABB);
}

void SpriteImageRenderer::CompleteNode(DrawNodeQueue& queue, DrawNode& node)
{
    // Needs a non-null m_CachedSprite, which both callers check. The data lives in the queue's
    // chunk memory, so only the geometry reference inside it has to be given back.
    auto* data = static_cast<SpriteDrawData*>(queue.AllocateChunkMemory(uint32_t(sizeof(SpriteDrawData))));
    const SpriteRenderData& render = m_CachedSprite->GetRenderData();
    const SpriteGeometry& geometry = render.GetGeometry();
    // The reference keeps the mesh alive and unchanged for drawing: a sprite that edits its mesh
    // meanwhile gets a private copy from UnshareGeometry. An empty mesh gives null, and both draw
    // callbacks skip such a node.
    data->geometry = HasDrawableGeometry(&geometry) ? render.RetainGeometry() : nullptr;
    data->flipX = m_FlipX;
    data->flipY = m_FlipY;
    data->color = m_Color;
    node.customData = data;
    node.drawCallback = &SpriteImageRenderer::DrawSingle;
    node.customCallback = &SpriteImageRenderer::DrawSingle;
    node.batchCallback = &SpriteImageRenderer::DrawBatch;
    node.cleanupCallback = &SpriteImageRenderer::ReleaseDrawData;
    node.drawFlags |= kDrawNodeCombinable | kDrawNodeNotStaticBatched;
}

int32_t SpriteImageRenderer::AddToDrawQueue(DrawNodeQueue& queue, float lodFade)
{
    // Only more than one material is refused here, with a log entry; a count of zero passes this
    // test.
    if (GetMaterialCount() > 1)
    {
        char message[256];
        std::snprintf(message, sizeof(message), "%s draws with exactly one material; it is not drawn",
                      GetTypeInfo()->name ? GetTypeInfo()->name : "SpriteImageRenderer");
        LogMessage(message, 0, __FILE__, __LINE__, kSpriteMaterialErrorMode, this);
        return -1;
    }
    if (!m_CachedSprite)
        return -1;
    const int32_t index = ::FillDrawNode(queue, *this, lodFade);
    // The draw data is attached only to a node that was really added; otherwise there would be no
    // valid index to look up.
    if (index < 0)
        return -1;
    CompleteNode(queue, queue.GetNode(uint32_t(index)));
    return index;
}

template <bool InJob> void SpriteImageRenderer::BuildNodes(DrawNodeFillContext& context)
{
    DrawNodeQueue& queue = *context.queue;
    // The position is a reference into the context, so the caller sees where this run of sprites
    // ended. The loop stops without consuming the first renderable of another kind.
    for (uint32_t& position = context.position; position < context.count; ++position)
    {
        RenderableBase* renderable = context.renderables[position];
        if (renderable->GetRenderableKind() != kSpriteRenderableKind)
            break;
        auto* renderer = static_cast<SpriteImageRenderer*>(renderable);
        Sprite* sprite = renderer->m_CachedSprite;
        if (!sprite)
            continue;
        if constexpr (InJob)
        {
            // In a job the renderer's cached state is not brought up to date. One with a stale
            // transform, bounds or texture coordinates is handed back and gets no node in this
            // pass.
            if (renderer->IsTransformChanged() || renderer->IsBoundsDirty() || sprite->GetRenderData().IsUvDirty())
            {
                HandBackRenderer(context);
                continue;
            }
        }
        else
        {
            // The flags are cleared only after UpdateTransformData, which reads them to decide
            // what to recompute.
            if (renderer->IsTransformChanged() || renderer->IsBoundsDirty())
            {
                renderer->UpdateTransformData();
                renderer->m_TransformChanged = 0;
                renderer->m_BoundsDirty = 0;
            }
        }
        const uint32_t index = queue.AppendNode();
        DrawNode& node = queue.GetNode(index);
        FillNodeTransform(*renderer, context.lodFades ? context.lodFades[position] : 0.0f, node);
        if (!FillNodeMaterials(*renderer, queue, node, InJob))
        {
            // Takes back the node just appended: if its index was 7, the list has 7 entries again.
            // This must happen before CompleteNode, since a geometry reference held by a removed
            // node would never be released.
            queue.nodes.ResizeUninitialized(index);
            HandBackRenderer(context);
            continue;
        }
        renderer->CompleteNode(queue, node);
    }
}

void SpriteImageRenderer::BuildDrawNodes(DrawNodeFillContext& context)
{
    // This variant updates stale transforms and bounds itself instead of handing the renderer
    // back.
    BuildNodes<false>(context);
}

void SpriteImageRenderer::BuildDrawNodesInJob(DrawNodeFillContext& context)
{
    BuildNodes<true>(context);
}

void SpriteImageRenderer::ReleaseDrawData(DrawNodeQueue& queue, uint32_t nodeIndex)
{
    DrawNode& node = queue.GetNode(nodeIndex);
    if (auto* data = static_cast<SpriteDrawData*>(node.customData))
    {
        if (data->geometry)
            data->geometry->Release();
        // Cleared so that a second cleanup of the same node would not release the geometry twice.
        data->geometry = nullptr;
    }
    // Outside the test above, because a node can hold materials without having sprite draw data.
    ReleaseNodeMaterials(node);
}

void SpriteImageRenderer::DrawSingle(const DrawNode* nodes, uint32_t nodeIndex, const uint32_t* binding, uint32_t)
{
    const DrawNode& node = nodes[nodeIndex];
    const auto* data = static_cast<const SpriteDrawData*>(node.customData);
    if (!data || !data->geometry)
        return;
    // No binding means no extra channels, which selects the format with position, colour and
    // texture coordinate only.
    const uint32_t requested = binding ? *binding : 0;
    StaticVertexFormatHandle& handle = GetSpriteVertexFormat(requested);
    VertexFormat* format = handle.GetFormat();
    GraphicsDevice* device = GetGraphicsDevice();
    DynamicVertexBuffer* buffer = device ? device->GetDynamicVertexBuffer() : nullptr;
    if (!format || !buffer)
        return;
    const uint32_t mask = handle.GetChannelMask();
    const uint32_t stride = StrideOf(mask);
    const SpriteGeometry& geometry = *data->geometry;
    const uint32_t vertexCount = geometry.vertices.size();
    const uint32_t indexCount = geometry.indices.size();
    DynamicVertexChunk chunk;
    if (!buffer->GetChunk(int32_t(stride), int32_t(vertexCount), int32_t(indexCount), kPrimitiveTriangles, chunk) ||
        !chunk.vertexData)
        return;
    Matrix4x4 identity;
    identity.SetIdentity();
    // Only the flips are baked into the vertices; they stay in the sprite's local space, whereas
    // DrawBatch writes them in world space.
    const Matrix4x4 matrix = FlippedMatrix(identity, data->flipX != 0, data->flipY != 0);
    auto* vertices = static_cast<uint8_t*>(chunk.vertexData);
    auto* indices = static_cast<uint16_t*>(chunk.indexData);
    // The final 0 is the number added to the indices: this mesh is alone in its chunk, so they are
    // used as stored.
    WriteSpriteVertices(vertices, indices, mask, matrix, VertexFloats(geometry), vertexCount,
                        geometry.indices.begin(), indexCount, PackSpriteColor(data->color), 0);
    // The chunk is handed back with the counts really written before it is drawn, and the sheet is
    // sent before the draw so that its values apply to it.
    buffer->ReleaseChunk(chunk, int32_t(vertexCount), int32_t(indexCount));
    SendNodeSheet(*device, node);
    DeviceVertexDeclaration* declaration = format->GetDeviceDeclaration(*device, requested);
    buffer->DrawChunk(chunk, format->GetAvailableChannels(), format->GetLayout(), declaration, 0, 0);
}

// Job body for one block of a batch. It works only on the record and block with its own index, so
// the blocks do not depend on the order in which they are written.
void SpriteImageRenderer::WriteBatchBlock(void* chunkData, uint32_t blockIndex)
{
    auto* chunk = static_cast<SpriteBatchChunk*>(chunkData);
    const SpriteBatchRecord& record = chunk->records[blockIndex];
    const SpriteBatchBlock& block = chunk->blocks[blockIndex];
    // No memory was provided for this block, so there is nothing to fill.
    if (!record.vertexData)
        return;
    auto* vertices = static_cast<uint8_t*>(record.vertexData);
    auto* indices = static_cast<uint16_t*>(record.indexData);
    // Indices are stored per mesh and must be shifted to their place in the merged chunk. A block
    // starting at vertex 100 with meshes of 4 and 6 vertices uses the bases 100 and 104.
    uint32_t firstVertex = uint32_t(block.firstVertex);
    for (int32_t s = 0; s < block.count; ++s)
    {
        const SpriteGeometry& geometry = *block.geometry[s];
        const uint32_t count = geometry.vertices.size();
        // The two write pointers are not advanced in this loop, so it relies on the call to move
        // them past what it wrote.
        WriteSpriteVertices(vertices, indices, block.channelMasks[s], block.matrices[s], VertexFloats(geometry), count,
                            geometry.indices.begin(), geometry.indices.size(), PackSpriteColor(block.colors[s]),
                            firstVertex);
        firstVertex += count;
    }
}

void SpriteImageRenderer::FreeBatchChunk(void* chunk)
{
    auto* typed = static_cast<SpriteBatchChunk*>(chunk);
    // The chunk was built by placement new in DrawBatch, so its destructor is called by hand and
    // the memory freed under the category it was allocated with. The geometries are not released
    // here, because the nodes hold those references.
    typed->~SpriteBatchChunk();
    FreeTagged(typed, kSpriteChunkCategory);
}

void SpriteImageRenderer::DrawBatch(const DrawNode* nodes, const BatchDrawRequest& request, const uint32_t* binding)
{
    GraphicsDevice* device = GetGraphicsDevice();
    const uint32_t requested = binding ? *binding : 0;
    StaticVertexFormatHandle& handle = GetSpriteVertexFormat(requested);
    VertexFormat* format = handle.GetFormat();
    DynamicVertexBuffer* buffer = device ? device->GetDynamicVertexBuffer() : nullptr;
    if (!format || !buffer || request.count <= 0)
        return;
    // The vertices are written in world space.
    Matrix4x4 identity;
    identity.SetIdentity();
    device->SetWorldMatrix(identity);
    const uint32_t mask = handle.GetChannelMask();
    const int32_t stride = int32_t(StrideOf(mask));
    DeviceVertexDeclaration* declaration = format->GetDeviceDeclaration(*device, requested);

    // Carries over from chunk to chunk: each round of the outer loop starts at the first item the
    // previous one did not take.
    int32_t next = 0;
    while (next < request.count)
    {
        void* block = AllocateTagged(uint32_t(sizeof(SpriteBatchChunk)), kSpriteChunkCategory, 16, __FILE__, __LINE__);
        // Stops the batch here; chunks drawn in earlier rounds stay drawn.
        if (!block)
            return;
        auto* chunk = new (block) SpriteBatchChunk;
        // The header points into the chunk itself, so the chunk must stay at this address until it
        // is freed.
        chunk->header.requests = chunk->records;
        chunk->header.jobHandle = 0;
        chunk->blockCount = 0;
        chunk->vertexTotal = 0;
        chunk->indexTotal = 0;
        SpriteBatchBlock* open = nullptr;
        SpriteBatchRecord* openRecord = nullptr;
        const DrawNode* first = nullptr;
        // Ends the open block and must be called only while there is one. The data pointers start
        // out null, which WriteBatchBlock takes as nothing to write.
        auto closeBlock = [&] {
            openRecord->vertexData = nullptr;
            openRecord->indexData = nullptr;
            openRecord->vertexStride = stride;
            open = nullptr;
            openRecord = nullptr;
        };
        for (; next < request.count; ++next)
        {
            const DrawNode& node = nodes[request.items[next].nodeIndex];
            const auto* data = static_cast<const SpriteDrawData*>(node.customData);
            if (!data || !data->geometry)
                continue;
            // The limits below count only once the chunk holds vertices. A mesh that exceeds them
            // by itself is therefore still accepted as the first one, instead of being put off in
            // every round without end.
            const int32_t vertices = int32_t(data->geometry->vertices.size());
            const int32_t indices = int32_t(data->geometry->indices.size());
            // A chunk with sprites in it stays below the index limit, and below
            // the vertex count that 16-bit indices can reach.
            if (chunk->vertexTotal > 0 && (chunk->indexTotal + indices >= kSpriteChunkIndexLimit ||
                                           chunk->vertexTotal + vertices > kSpriteChunkVertexLimit))
                break;
            if (!open)
            {
                // Leaves the loop without advancing next, so this sprite becomes the first of the
                // following chunk.
                if (chunk->blockCount == kSpriteChunkBlockCapacity)
                    break;
                open = &chunk->blocks[chunk->blockCount];
                openRecord = &chunk->records[chunk->blockCount];
                ++chunk->blockCount;
                open->firstVertex = chunk->vertexTotal;
                open->count = 0;
                openRecord->vertexCount = 0;
                openRecord->indexCount = 0;
            }
            // The property sheet of this node serves the whole chunk, so batched nodes need to
            // agree on it.
            if (!first)
                first = &node;
            const int32_t s = open->count++;
            // Borrowed from the node without a further reference. This holds because the jobs
            // finish inside this function, before the node is cleaned up.
            open->geometry[s] = data->geometry;
            open->colors[s] = data->color;
            open->channelMasks[s] = mask;
            open->matrices[s] = FlippedMatrix(node.worldMatrix, data->flipX != 0, data->flipY != 0);
            // Counted twice on purpose: the record describes its own block, while the chunk totals
            // place the next block and test the limits.
            openRecord->vertexCount += vertices;
            openRecord->indexCount += indices;
            chunk->vertexTotal += vertices;
            chunk->indexTotal += indices;
            if (open->count == kSpriteBlockCapacity)
                closeBlock();
        }
        if (open)
            closeBlock();
        // Happens only when all remaining items had no geometry, so next has reached the end and
        // the continue also ends the outer loop.
        if (chunk->blockCount == 0)
        {
            FreeBatchChunk(chunk);
            continue;
        }
        // Copied out before scheduling, because the chunk is freed through FreeBatchChunk once the
        // jobs are through with it; it must not be touched after the schedule call.
        const int32_t vertexTotal = chunk->vertexTotal;
        const int32_t indexTotal = chunk->indexTotal;
        chunk->header.jobHandle = device->GetGeometryJobHandles().Allocate();
        const uint32_t handleValue = chunk->header.jobHandle;
        DynamicVertexChunk mapped;
        device->ScheduleDynamicGeometryJobs(&SpriteImageRenderer::WriteBatchBlock, &SpriteImageRenderer::FreeBatchChunk,
                                            &chunk->header, chunk->blockCount, kPrimitiveTriangles, mapped);
        // The jobs are done and the range handed back once the handle is released.
        device->EndGeometryJob(handleValue);
        if (first)
            SendNodeSheet(*device, *first);
        // If no vertex memory was mapped, this chunk is skipped and the loop goes on with the next
        // one.
        if (mapped.vertexData && vertexTotal > 0)
            buffer->DrawChunk(mapped, format->GetAvailableChannels(), format->GetLayout(), declaration, 0, 0);
        (void)indexTotal;
    }
}

void SpriteImageRenderer::InitClass()
{
    GetAnchoredNativeSizeHooks().spriteSizeOf = &SpriteSizeForAnchoredTransform;
    // The test of g_SpriteBinding keeps a repeated call from creating and registering a second
    // handler.
    if (AnimationModuleInterface* animation = GetAnimationModule(); animation && !g_SpriteBinding)
    {
        g_SpriteBinding = NewTagged<SpriteBindingHandler>(kSpriteBindingCategory);
        if (g_SpriteBinding)
            animation->RegisterBinding(kSpriteImageRendererClassId, kSpriteBindingKind, g_SpriteBinding);
    }
    // Two fillers are registered: the first updates stale renderers in place, the second is the
    // job variant that hands them back.
    GetRendererRegistry().RegisterNodeFillers(kSpriteRenderableKind, &SpriteImageRenderer::BuildDrawNodes,
                                              &SpriteImageRenderer::BuildDrawNodesInJob);
    // Sprite nodes are filled on the preparation jobs, as rigid meshes are.
    RegisterRendererTypeCallbacks(kSpriteRenderableKind, nullptr, &CollectNodesOnJob, nullptr, nullptr);
}

void SpriteImageRenderer::CleanupClass()
{
    if (!g_SpriteBinding)
        return;
    // Unregistering comes before the delete, so the animation module is not left with a pointer to
    // a destroyed handler. If the module is gone already, only the delete remains to be done.
    if (AnimationModuleInterface* animation = GetAnimationModule())
        animation->UnregisterBinding(kSpriteImageRendererClassId, kSpriteBindingKind);
    DeleteTagged(g_SpriteBinding, kSpriteBindingCategory);
    g_SpriteBinding = nullptr;
}
