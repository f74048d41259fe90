#pragma once

#include "gfx/device/DeviceTypes.h"
#include "gfx/sprites/Sprite.h"
#include "math/Color.h"
#include "math/Matrix4x4.h"
#include "gfx/renderers/base/Renderer.h"
#include "object/serialize/ValueTransfers.h"

#include <cstdint>

class StaticVertexFormatHandle;
struct DrawNodeFillContext;
struct DrawNode;
struct DrawNodeQueue;
struct BatchDrawRequest;

constexpr int32_t kSpriteImageRendererClassId = 212;
constexpr uint32_t kSpriteRenderableKind = 3;
constexpr int32_t kSpriteImageRendererVersion = 1;
// The log mode of the one-material error.
constexpr uint32_t kSpriteMaterialErrorMode = 512;

// Batching: sprites per block, blocks per chunk, and the totals a chunk stays below.
constexpr int32_t kSpriteBlockCapacity = 64;
constexpr int32_t kSpriteChunkBlockCapacity = 128;
constexpr int32_t kSpriteChunkIndexLimit = 32000;
// Indices are 16-bit and offset by the chunk's running first vertex.
constexpr int32_t kSpriteChunkVertexLimit = 65536;
constexpr MemoryCategory kSpriteChunkCategory = MemoryCategory(2);

// Property and keyword names the sprite renderer sets.
inline constexpr const char* kSpriteMainTextureName = "_MainTex";
inline constexpr const char* kSpriteTexelSizeName = "_MainTex_TexelSize";
inline constexpr const char* kSpriteAlphaTextureName = "_AlphaTex";
inline constexpr const char* kSpriteAlphaKeyword = "ETC1_EXTERNAL_ALPHA";

// Stored field names.
inline constexpr const char* kSpriteRendererSpriteField = "m_Sprite";
inline constexpr const char* kSpriteRendererColorField = "m_Color";
inline constexpr const char* kSpriteRendererFlipXField = "m_FlipX";
inline constexpr const char* kSpriteRendererFlipYField = "m_FlipY";

// The record of one draw node, in the frame's node memory.
struct SpriteDrawData
{
    SpriteGeometry* geometry;
    uint8_t flipX;
    uint8_t flipY;
    Color color;
};

// Up to 64 sprites whose vertices one job writes.
struct SpriteBatchBlock
{
    const SpriteGeometry* geometry[kSpriteBlockCapacity];
    Color colors[kSpriteBlockCapacity];
    uint32_t channelMasks[kSpriteBlockCapacity];
    Matrix4x4 matrices[kSpriteBlockCapacity];
    int32_t firstVertex;
    int32_t count;
};

// What the device reads and fills per block: the destination words, the
// counts and the stride.
using SpriteBatchRecord = DynamicGeometryRequest;

// One allocation: the header the device passes to every job, the records and the blocks.
struct SpriteBatchChunk
{
    DynamicGeometryJobData header;
    int32_t blockCount;
    int32_t vertexTotal;
    int32_t indexTotal;
    SpriteBatchRecord records[kSpriteChunkBlockCapacity];
    SpriteBatchBlock blocks[kSpriteChunkBlockCapacity];
};

// The four vertex formats of sprite draws by the normal and tangent bits.
StaticVertexFormatHandle& GetSpriteVertexFormat(uint32_t requestedChannels);

// Linearised in a linear colour space, bytes r, g, b, a (or b, g, r, a when the device asks).
uint32_t PackSpriteColor(const Color& color);

// Draws one sprite, tinted and optionally mirrored, from the sprite's own mesh.
class SpriteImageRenderer : public Renderer, public SpriteDependent
{
    GANNET_CLASS(SpriteImageRenderer, Renderer)
    GANNET_TRANSFER_ENTRIES()
public:
    SpriteImageRenderer(MemoryCategory category, int32_t creationMode);
    ~SpriteImageRenderer() override;

    void Reset() override;
    void WakeAfterLoad(int32_t mode) override;
    void AboutToDestroy() override;
    void UpdateLocalBounds() override;
    void UpdateTransformData() override;
    void DropSprite() override { OnSpriteDestroyed(); }

    void SetSprite(InstanceId id);
    InstanceId GetSpriteRef() const { return m_Sprite; }
    Sprite* GetCachedSprite() const { return m_CachedSprite; }
    void RefreshSprite();
    void UpdateMaterialProperties();
    AABB GetSpriteBounds() const;
    void OnSpriteDestroyed() { m_CachedSprite = nullptr; }
    void SetColor(const Color& color) { m_Color = color; }
    const Color& GetColor() const { return m_Color; }
    void SetFlip(bool x, bool y)
    {
        m_FlipX = x ? 1 : 0;
        m_FlipY = y ? 1 : 0;
        m_BoundsDirty = 1;
    }
    bool GetFlipX() const { return m_FlipX != 0; }
    bool GetFlipY() const { return m_FlipY != 0; }
    uint32_t GetWorldScaleClass() const { return m_WorldScaleClass; }
    const Matrix4x4& GetWorldMatrix() const { return m_WorldMatrix; }

    // One node outside the batched fillers; its index, or -1.
    int32_t AddToDrawQueue(DrawNodeQueue& queue, float lodFade);
    static void BuildDrawNodes(DrawNodeFillContext& context);
    static void BuildDrawNodesInJob(DrawNodeFillContext& context);

    static void DrawSingle(const DrawNode* nodes, uint32_t nodeIndex, const uint32_t* binding, uint32_t subset);
    static void DrawBatch(const DrawNode* nodes, const BatchDrawRequest& request, const uint32_t* binding);
    static void ReleaseDrawData(DrawNodeQueue& queue, uint32_t nodeIndex);
    static void WriteBatchBlock(void* chunk, uint32_t blockIndex);
    static void FreeBatchChunk(void* chunk);

    // The draw-node builders, the anchored transform's native size, and the
    // animation module's binding of the sprite (object-reference curves of
    // the sprite field).
    static void InitClass();
    static void CleanupClass();
    static void InitType() { InitClass(); }
    static void CleanupType() { CleanupClass(); }

    template <class Pass> void Transfer(Pass& pass)
    {
        Super::Transfer(pass);
        pass.SetVersion(kSpriteImageRendererVersion);
        TransferObjectRef(pass, m_Sprite, kSpriteRendererSpriteField, "PPtr<Sprite>");
        if constexpr (PassTraits<Pass>::kRemapsReferences)
            return;
        else
        {
            TransferColor(pass, m_Color, kSpriteRendererColorField);
            pass.Align();
            // By name, the flips read only from stored flips: no conversion.
            if constexpr (PassTraits<Pass>::kReadsByName)
            {
                pass.ReadNamedScalarWithoutConversion(m_FlipX, kSpriteRendererFlipXField, kBoolTypeName);
                pass.ReadNamedScalarWithoutConversion(m_FlipY, kSpriteRendererFlipYField, kBoolTypeName);
            }
            else
            {
                pass.TransferScalar(m_FlipX, kSpriteRendererFlipXField, kBoolTypeName, 0);
                pass.TransferScalar(m_FlipY, kSpriteRendererFlipYField, kBoolTypeName, 0);
            }
            pass.Align();
        }
    }

private:
    template <bool InJob> static void BuildNodes(DrawNodeFillContext& context);
    void CompleteNode(DrawNodeQueue& queue, DrawNode& node);

    InstanceId m_Sprite = 0;
    Color m_Color{1.0f, 1.0f, 1.0f, 1.0f};
    uint8_t m_FlipX = 0;
    uint8_t m_FlipY = 0;
    Sprite* m_CachedSprite = nullptr;
};
