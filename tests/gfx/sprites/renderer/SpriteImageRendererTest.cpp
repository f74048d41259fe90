/*
 * Exercises sprite drawing from the renderer's fields down to the vertex and index bytes that
 * reach the device. The fixture installs a recording device and its own settings as globals before
 * each test and clears them afterwards. Drawing tests skip the queue: they build draw nodes by
 * hand, pass them to the static draw functions, and read back the recorded calls and buffers. A
 * node borrows heap-allocated draw data that holds a counted reference to the sprite's geometry,
 * so the references must be returned before that data is deleted. Other tests cover queueing,
 * colour packing, the stored form and the animation binding.
 */
#include "gfx/sprites/renderer/SpriteImageRenderer.h"
#include "../../renderers/base/RendererSupport.h"
#include "app/GlobalJobQueue.h"
#include "app/ModuleInterfaces.h"
#include "app/settings/ApplicationSettings.h"
#include "gfx/device/GraphicsCaps.h"
#include "gfx/textures/Texture.h"
#include "gfx/vertex/VertexFormatCache.h"
#include "gfx/vertex/VertexTransforms.h"
#include "gfx/view/DrawNode.h"
#include "object/Asset.h"
#include "object/ManagerTable.h"
#include "object/serialize/ByteArrayBlockSource.h"
#include "object/serialize/FieldConverters.h"
#include "object/serialize/LayoutTree.h"
#include "object/serialize/LayoutTreeReader.h"
#include "object/serialize/ObjectStore.h"
#include "support/LogCapture.h"
#include "support/RecordingGraphicsDevice.h"

#include <cstring>
#include <vector>

namespace
{

// A channel mask holds one bit per vertex channel, shifted by the channel's number, so the two
// bits can be combined and tested separately.
constexpr uint32_t kNormalBit = 1u << kVertexChannelNormal;
constexpr uint32_t kTangentBit = 1u << kVertexChannelTangent;

class SpriteRendererTest : public RendererFixture
{
protected:
    void RegisterMoreClasses() override
    {
        // The base registration has to stay: this override adds to the classes of the base fixture
        // and does not replace them.
        RendererFixture::RegisterMoreClasses();
        RegisterAssetClass();
        RegisterTextureClass();
        RegisterSpriteClass();
        RegisterClass<SpriteImageRenderer>({kSpriteImageRendererClassId, "SpriteImageRenderer", "", false, true,
                                            &SpriteImageRenderer::InitType});
    }
    void SetUp() override
    {
        // Job queue and device are in place before the base set-up runs. TearDown goes the
        // opposite way, so both still exist while the base cleans up.
        StartDefaultJobQueue();
        SetThreadGraphicsDevice(&device);
        RendererFixture::SetUp();
        ResolveStaticVertexFormats();
        // The slot holds the address of a fixture member, so TearDown has to empty it before the
        // fixture goes away. Tests change the colour space through this same object.
        SetManager(kApplicationSettingsSlot, &settings);
    }
    void TearDown() override
    {
        // Releasing comes before the deletes because the geometry pointer sits inside the draw
        // data. The pointer may be null already: the batch-cutting test returns its references
        // itself and clears them, which prevents a second release here.
        for (DrawNode& node : nodes)
            if (auto* data = static_cast<SpriteDrawData*>(node.customData))
                if (data->geometry)
                    data->geometry->Release();
        // Goes over m_Data and not over the nodes, since a test may have cleared the node list
        // while the draw data of the dropped nodes still has to be freed.
        for (SpriteDrawData* data : m_Data)
            delete data;
        SetManager(kApplicationSettingsSlot, nullptr);
        RendererFixture::TearDown();
        SetThreadGraphicsDevice(nullptr);
        ShutdownDefaultJobQueue();
    }

    // A sprite of the given vertex and index counts (quads of unit size by default).
    Sprite* MakeSprite(uint32_t vertexCount = 4, uint32_t indexCount = 6)
    {
        auto* sprite = Make<Sprite>();
        SpriteGeometry& geometry = sprite->GetRenderData().GetWritableGeometry();
        geometry.vertices.ResizeInitialized(0);
        geometry.indices.ResizeInitialized(0);
        // The low two bits of v pick the corner: 0 to 3 give (0,0), (1,0), (0,1), (1,1), and
        // higher numbers repeat them. Index values wrap the same way below, so the default sprite
        // has 0, 1, 2, 3, 0, 1. These are predictable numbers for the checks, not a proper pair of
        // triangles. vertexCount must not be zero when there are indices.
        for (uint32_t v = 0; v < vertexCount; ++v)
            geometry.vertices.PushBack(SpriteVertex{Vector3(float(v & 1), float(v >> 1 & 1), 0), Vector2(0.25f, 0.75f)});
        for (uint32_t i = 0; i < indexCount; ++i)
            geometry.indices.PushBack(uint16_t(i % vertexCount));
        return sprite;
    }
    // A draw node of the sprite as the node builders make it, at x = offset.
    void AddNode(Sprite* sprite, float offset, bool flipX = false, bool flipY = false)
    {
        DrawNode node;
        // Zeroing the raw bytes gives the fields that are not set below a known value, with
        // pointers null.
        std::memset(static_cast<void*>(&node), 0, sizeof(node));
        node.worldMatrix.SetIdentity();
        // Element 12 is the x translation of the matrix, so an offset of 30 moves vertex x = 1 to
        // 31.
        node.worldMatrix[12] = offset;
        // Each node takes its own reference to the geometry, even when many nodes share one
        // sprite, and each reference needs one Release.
        auto* data = new SpriteDrawData{sprite->GetRenderData().RetainGeometry(), uint8_t(flipX), uint8_t(flipY),
                                        Color(1, 1, 1, 1)};
        m_Data.push_back(data);
        node.customData = data;
        nodes.push_back(node);
    }
    // With the default mask of 0 a vertex has neither normal nor tangent: 3 position, 1 colour and
    // 2 uv words, 24 bytes. The byte offsets in the tests rely on that size.
    void DrawAllBatched(uint32_t channels = 0)
    {
        std::vector<BatchItem> items;
        // An item refers to its node by position in the list, so the nodes must stay in place
        // until the draw returns.
        for (uint32_t i = 0; i < nodes.size(); ++i)
            items.push_back({i, 0});
        BatchDrawRequest request{items.data(), int32_t(items.size()), false, nullptr};
        SpriteImageRenderer::DrawBatch(nodes.data(), request, &channels);
    }
    size_t Draws() { return device.Count("DrawBuffers"); }

    ApplicationSettings settings;
    RecordingGraphicsDevice device;
    std::vector<DrawNode> nodes;
    // Owns the draw data; the nodes keep plain pointers into it.
    std::vector<SpriteDrawData*> m_Data;
};

} // namespace

TEST_F(SpriteRendererTest, ARendererStartsWithoutShadowsOrProbesAndResetsToOneMaterial)
{
    auto* renderer = Make<SpriteImageRenderer>();
    // Shadow and probe values are read before the explicit Reset, material count and colour after
    // it.
    EXPECT_EQ(renderer->GetShadowCastingMode(), 0u);
    EXPECT_FALSE(renderer->GetReceiveShadows());
    EXPECT_EQ(renderer->GetBoxProbeMode(), 0u);
    EXPECT_EQ(renderer->GetProbeUsage(), 0u);
    EXPECT_EQ(renderer->GetRenderableKind(), kSpriteRenderableKind);
    renderer->Reset();
    EXPECT_EQ(renderer->GetMaterialCount(), 1);
    EXPECT_EQ(renderer->GetColor().a, 1.0f);
    DestroySceneObject(renderer);
}

TEST_F(SpriteRendererTest, ASecondMaterialIsAnErrorOnEveryQueueingAndNothingIsDrawn)
{
    auto* renderer = Make<SpriteImageRenderer>();
    MakeNode()->AddComponent(renderer);
    renderer->SetMaterialCount(2);
    DrawNodeQueue queue;
    LogCapture log;
    // Two rounds show that the error is logged again on each attempt and not just the first time.
    // -1 is the result when no node was queued.
    for (int frame = 0; frame < 2; ++frame)
        EXPECT_EQ(renderer->AddToDrawQueue(queue, 0.0f), -1);
    ASSERT_EQ(LogCapture::Records().size(), 2u);
    EXPECT_EQ(LogCapture::Records()[0].mode, kSpriteMaterialErrorMode);
    EXPECT_EQ(LogCapture::Records()[0].context, renderer);
    EXPECT_EQ(queue.GetNodeCount(), 0u);
}

TEST_F(SpriteRendererTest, TheSpriteIsFollowedUntilItIsDestroyedAndTheWorldScaleClassIsNonUniformOnly)
{
    Sprite* sprite = MakeSprite();
    auto* renderer = Make<SpriteImageRenderer>();
    Entity* entity = MakeNode();
    entity->AddComponent(renderer);
    renderer->SetSprite(sprite->GetInstanceId());
    EXPECT_EQ(renderer->GetCachedSprite(), sprite);
    TransformOf(entity)->SetLocalScale(Vector3(-2, 1, 1));
    // Marking comes first so that the update has a change to pick up; the world scale class is
    // read after both.
    renderer->MarkTransformChanged();
    renderer->UpdateTransformData();
    // Bits 0 and 2 are cleared and bit 1 is forced on, whatever class the transform reports: 4
    // becomes 2, and 6 becomes 2 as well. The check of bits 0 and 2 further down holds without
    // relying on the transform's own value.
    const uint32_t expected = (uint32_t(TransformOf(entity)->GetWorldScaleClass()) & ~5u) | 2u;
    EXPECT_EQ(renderer->GetWorldScaleClass(), expected);
    EXPECT_EQ(renderer->GetWorldScaleClass() & 5u, 0u);

    // The job builder hands back a renderer whose transform changed.
    renderer->MarkTransformChanged();
    // No UpdateTransformData follows the second mark, so the change is still pending when the
    // builder reaches the renderer. It lands in handedBack and gets no node in the queue.
    DrawNodeQueue queue;
    DrawNodeFillContext context;
    std::vector<RenderableBase*> renderables{renderer};
    context.renderables = renderables.data();
    context.count = 1;
    context.queue = &queue;
    SpriteImageRenderer::BuildDrawNodesInJob(context);
    EXPECT_EQ(context.handedBack.size(), 1u);
    EXPECT_EQ(queue.GetNodeCount(), 0u);

    // Destroying the sprite also clears the renderer's cached pointer, after which queueing ends
    // in -1 just as it does with a wrong material count.
    DestroySceneObject(sprite);
    EXPECT_EQ(renderer->GetCachedSprite(), nullptr);
    EXPECT_EQ(renderer->AddToDrawQueue(queue, 0.0f), -1);
}

TEST_F(SpriteRendererTest, ColoursPackLinearisedWithAlphaKeptAndBytesSwappedWhenAsked)
{
    const Color half(0.5f, 0.5f, 0.5f, 0.5f);
    settings.colorSpace = 0;
    uint32_t packed = PackSpriteColor(half);
    // Colour space 0 packs the value unconverted: 0.5 * 255 = 127.5, rounded up to 128.
    EXPECT_EQ(packed & 0xFF, 128u);
    settings.colorSpace = 1;
    // Red, green and blue differ so that a mixed-up byte order would show. Blue is 1, which
    // linearising leaves at 1, hence 255; alpha skips the conversion and stays at 128.
    packed = PackSpriteColor(Color(0.5f, 0.25f, 1.0f, 0.5f));
    EXPECT_EQ(packed & 0xFF, uint32_t(FloatToByte(SrgbToLinear(0.5f))));
    EXPECT_EQ(packed >> 8 & 0xFF, uint32_t(FloatToByte(SrgbToLinear(0.25f))));
    EXPECT_EQ(packed >> 16 & 0xFF, 255u);
    EXPECT_EQ(packed >> 24, 128u);
    RecordingDeviceCaps caps = RecordingGraphicsDevice::CurrentCaps();
    caps.swappedColorBytes = true;
    device.ApplyCaps(caps);
    const uint32_t swapped = PackSpriteColor(Color(0.5f, 0.25f, 1.0f, 0.5f));
    // The swap exchanges red and blue: the 255 of blue moves to the lowest byte and linearised red
    // to bits 16 to 23.
    EXPECT_EQ(swapped & 0xFF, 255u);
    EXPECT_EQ(swapped >> 16 & 0xFF, uint32_t(FloatToByte(SrgbToLinear(0.5f))));
}

TEST_F(SpriteRendererTest, TheFourFormatsFollowTheNormalAndTangentBitsAndWriteTheFixedFrame)
{
    EXPECT_EQ(GetSpriteVertexFormat(0).GetChannelMask() & (kNormalBit | kTangentBit), 0u);
    EXPECT_EQ(GetSpriteVertexFormat(kNormalBit).GetChannelMask() & (kNormalBit | kTangentBit), kNormalBit);
    EXPECT_EQ(GetSpriteVertexFormat(kTangentBit).GetChannelMask() & (kNormalBit | kTangentBit), kTangentBit);
    EXPECT_EQ(GetSpriteVertexFormat(kNormalBit | kTangentBit).GetChannelMask() & (kNormalBit | kTangentBit),
              kNormalBit | kTangentBit);

    // position, normal, colour, uv, tangent: 3 + 3 + 1 + 2 + 4 words.
    const float source[5] = {1, 2, 3, 0.25f, 0.75f};
    // The source vertex is just position and uv. Normal and tangent are not read from it but
    // written as constants.
    const uint16_t indices[3] = {0, 0, 0};
    float out[13] = {};
    uint16_t outIndices[3] = {};
    uint8_t* cursor = reinterpret_cast<uint8_t*>(out);
    uint16_t* indexCursor = outIndices;
    Matrix4x4 identity;
    identity.SetIdentity();
    WriteSpriteVertices(cursor, indexCursor, GetSpriteVertexFormat(kNormalBit | kTangentBit).GetChannelMask(),
                        identity, source, 1, indices, 3, 0x11223344u, 7);
    // The cursor is advanced past the one vertex, 13 words or 52 bytes, so a following sprite can
    // continue from there.
    EXPECT_EQ(cursor, reinterpret_cast<uint8_t*>(out + 13));
    EXPECT_EQ(out[0], 1.0f);
    EXPECT_EQ(out[5], -1.0f) << "normal (0, 0, -1)";
    uint32_t color;
    // The packed colour occupies a float's place in the buffer, so its bits are copied out and not
    // converted as a number.
    std::memcpy(&color, &out[6], 4);
    EXPECT_EQ(color, 0x11223344u);
    EXPECT_EQ(out[7], 0.25f);
    EXPECT_EQ(out[9], 1.0f) << "tangent (1, 0, 0, -1)";
    EXPECT_EQ(out[12], -1.0f);
    // The last argument is added to each index: 0 + 7 = 7.
    EXPECT_EQ(outIndices[2], 7);
}

TEST_F(SpriteRendererTest, BatchesAreCutByIndexTotalAndByVertexTotal)
{
    struct Case
    {
        const char* what;
        uint32_t sprites, vertices, indices;
        size_t draws;
    };
    // The index limit falls between 5333 * 6 = 31998 and 5334 * 6 = 32004. For the vertex limit,
    // 21 * 3000 = 63000 still fits and 22 * 3000 = 66000 does not. In each group the other total
    // stays far below its limit, so one rule at a time decides the cut.
    const Case cases[] = {
        {"65 small sprites: two blocks, one chunk", 65, 4, 6, 1},
        {"5333 sprites of 6 indices fit below 32000", 5333, 4, 6, 1},
        {"the 5334th starts a second chunk", 5334, 4, 6, 2},
        {"vertex-heavy sprites stop before 65536 vertices", 22, 3000, 6, 2},
        {"21 of them fit", 21, 3000, 6, 1},
    };
    for (const Case& c : cases)
    {
        nodes.clear();
        Sprite* sprite = MakeSprite(c.vertices, c.indices);
        for (uint32_t i = 0; i < c.sprites; ++i)
            AddNode(sprite, float(i));
        // Drops the calls of the previous case, so the draw count starts from zero.
        device.ClearCalls();
        DrawAllBatched();
        EXPECT_EQ(Draws(), c.draws) << c.what;
        // The next case clears the node list, and with it the way to these references, so they are
        // returned now. Nulling the pointer keeps TearDown from releasing the last case's geometry
        // again.
        for (DrawNode& node : nodes)
        {
            static_cast<SpriteDrawData*>(node.customData)->geometry->Release();
            static_cast<SpriteDrawData*>(node.customData)->geometry = nullptr;
        }
    }
}

TEST_F(SpriteRendererTest, BatchedVerticesAreInWorldSpaceWithFlipsAndIndicesOffsetPerSprite)
{
    Sprite* sprite = MakeSprite();
    // Sprite i stands at x = 10 * i, so a position tells which sprite it came from. Just the last
    // one, number 64, is flipped.
    for (int i = 0; i < 65; ++i)
        AddNode(sprite, float(10 * i), i == 64, i == 64);
    DrawAllBatched();
    ASSERT_EQ(Draws(), 1u);
    EXPECT_EQ(device.Count("SetWorldMatrix"), 1u) << "identity: the vertices are in world space";

    // What the jobs wrote: 260 vertices of 24 bytes in the chunk's vertex
    // buffer, the 390 indices in its index buffer.
    const uint8_t* bytes = LastDynamicVertexBytes(device);
    ASSERT_NE(bytes, nullptr);
    auto PositionOf = [&](int vertex) {
        float p[3];
        std::memcpy(p, bytes + 24 * vertex, 12);
        return Vector3(p[0], p[1], p[2]);
    };
    // Sprite 3 stands at 30 and its vertex 1 is (1, 0), which gives 31.
    EXPECT_EQ(PositionOf(4 * 3 + 1), Vector3(31, 0, 0));
    EXPECT_EQ(PositionOf(4 * 63 + 3), Vector3(631, 1, 0)) << "the second block follows the first";
    // Sprite 64 stands at 640 and its vertex 3 is (1, 1). The flips apply before the translation,
    // so the result is 640 - 1 = 639 and -1, not a mirrored offset.
    EXPECT_EQ(PositionOf(4 * 64 + 3), Vector3(639, -1, 0)) << "both flips: the matrix scaled by (-1, -1, 1)";
    uint16_t indices[6];
    const uint8_t* indexBytes = LastDynamicIndexBytes(device);
    ASSERT_NE(indexBytes, nullptr);
    // Skips 64 sprites of six 2-byte indices, 768 bytes. Sprite 64 starts at vertex 4 * 64 = 256,
    // so its indices 0 and 1 at the two ends become 256 and 257.
    std::memcpy(indices, indexBytes + 2 * 6 * 64, sizeof(indices));
    EXPECT_EQ(indices[0], 256);
    EXPECT_EQ(indices[5], 257);
}

TEST_F(SpriteRendererTest, TheSingleDrawMirrorsAroundTheOrigin)
{
    Sprite* sprite = MakeSprite();
    AddNode(sprite, 100.0f, true, true);
    const uint32_t channels = 0;
    SpriteImageRenderer::DrawSingle(nodes.data(), 0, &channels, 0);
    ASSERT_EQ(Draws(), 1u);
    const uint8_t* bytes = LastDynamicVertexBytes(device);
    ASSERT_NE(bytes, nullptr);
    float p[3];
    // Vertex 3 is (1, 1) and comes out as (-1, -1). The node's offset of 100 is not in the buffer,
    // whereas the batched path would have written 99.
    std::memcpy(p, bytes + 24 * 3, 12);
    EXPECT_EQ(Vector3(p[0], p[1], p[2]), Vector3(-1, -1, 0)) << "the identity scaled by (-1, -1, 1)";
}

TEST_F(SpriteRendererTest, TheStoredFormIsTheRendererThenSpriteColourAndTwoFlipBytes)
{
    Sprite* sprite = MakeSprite();
    auto* renderer = Make<SpriteImageRenderer>();
    renderer->Reset();
    renderer->SetSprite(sprite->GetInstanceId());
    // These fractions are exact in binary, so the values read back can be compared for equality.
    renderer->SetColor(Color(0.5f, 0.25f, 1, 0.75f));
    renderer->SetFlip(false, true);
    DynamicArray<uint8_t> bytes(MemoryCategory::Default);
    ASSERT_TRUE(WriteObjectToMemory(bytes, *renderer, kTransferKeepOwner));
    auto* copy = Make<SpriteImageRenderer>();
    copy->Reset();
    ASSERT_TRUE(ReadObjectFromMemory(*copy, bytes, kTransferKeepOwner));
    EXPECT_EQ(copy->GetSpriteRef(), sprite->GetInstanceId());
    EXPECT_EQ(copy->GetColor().g, 0.25f);
    EXPECT_FALSE(copy->GetFlipX());
    EXPECT_TRUE(copy->GetFlipY());
    // The last eight bytes: the flips, then alignment to 4 (after 16 colour bytes).
    ASSERT_GE(bytes.size(), 20u);
    // Counting back from the end: two padding bytes, the y flip at -3, the x flip at -4, and
    // before them the four bytes of alpha, the last colour component.
    const uint8_t* end = bytes.data() + bytes.size();
    EXPECT_EQ(end[-4], 0);
    EXPECT_EQ(end[-3], 1);
    float alpha;
    std::memcpy(&alpha, end - 8, 4);
    EXPECT_EQ(alpha, 0.75f);
    DestroySceneObject(copy);
    DestroySceneObject(renderer);
}

TEST_F(SpriteRendererTest, ByNameTheFlipsReadOnlyFromStoredFlipsWhileTheColourConverts)
{
    auto* stored = Make<SpriteImageRenderer>();
    stored->Reset();
    stored->SetColor(Color(0.5f, 0.25f, 1, 0.75f));
    stored->SetFlip(true, true);
    DynamicArray<uint8_t> bytes(MemoryCategory::Default);
    ASSERT_TRUE(WriteObjectToMemory(bytes, *stored, 0));
    LayoutTree tree(MemoryCategory::Default);
    // The tree is built from the same object and with the same flags as the bytes, so it describes
    // their layout. The loop below changes a type name in the tree and leaves the data alone.
    BuildLayoutTree(*stored, tree, 0);
    // The x flip stored as another one-byte type, for which a converter exists.
    for (int32_t i = 0; i < tree.GetNodeCount(); ++i)
        if (std::strcmp(LayoutTreeIterator(&tree, i).Name(), kSpriteRendererFlipXField) == 0)
            tree.SetTypeName(i, "UInt8");
    RegisterBuiltinFieldConverters();
    // Proves that a conversion would be possible, so an unread x flip cannot be put down to a
    // missing converter.
    ASSERT_NE(FindFieldConverter(kUInt8TypeName, kBoolTypeName), nullptr);
    auto* copy = Make<SpriteImageRenderer>();
    copy->Reset();
    ByteArrayBlockSource source(bytes);
    LayoutTreeReader reader;
    reader.Init(LayoutTreeIterator(&tree, 0), 0, bytes.size(), 0, MemoryCategory::Default);
    reader.OpenStream(&source);
    copy->TransferLayoutTreeRead(reader);
    reader.End();
    // The converter table is global, so it is emptied again for the tests that follow.
    ClearFieldConverters();
    EXPECT_FALSE(reader.HasError());
    // The stored x flip was true, so false means the copy kept its value from Reset. The y flip
    // behind it still reads as true, which shows that the mismatched byte was stepped over.
    EXPECT_FALSE(copy->GetFlipX()) << "another type keeps the value";
    EXPECT_TRUE(copy->GetFlipY());
    EXPECT_EQ(copy->GetColor().a, 0.75f);
    DestroySceneObject(copy);
    DestroySceneObject(stored);
}

namespace
{

// Stands in for the animation module and remembers the last registration. The hook is dropped just
// when class and kind both match, so a null hook after cleanup shows that the same pair was passed
// both times.
struct SpriteBindingRecorder : AnimationModuleInterface
{
    void RegisterBinding(int32_t classId, int32_t kind, AnimatedPropertyHook* handler) override
    {
        registered = {classId, kind};
        hook = handler;
    }
    void UnregisterBinding(int32_t classId, int32_t kind) override
    {
        if (registered == std::pair<int32_t, int32_t>{classId, kind})
            hook = nullptr;
    }
    std::pair<int32_t, int32_t> registered{};
    AnimatedPropertyHook* hook = nullptr;
};

// With the animation module present the class binds its sprite field for
// object-reference curves: a curve swaps the renderer's sprite and reads it back.
TEST_F(SpriteRendererTest, ObjectReferenceCurvesOfTheSpriteFieldSwapTheSprite)
{
    SpriteBindingRecorder animation;
    // The module must be set before InitClass, which registers through it, and stay until
    // CleanupClass has unregistered. It is a local object, so the global pointer is cleared at the
    // end.
    SetAnimationModule(&animation);
    SpriteImageRenderer::InitClass();
    ASSERT_NE(animation.hook, nullptr);
    EXPECT_EQ(animation.registered, (std::pair<int32_t, int32_t>{kSpriteImageRendererClassId, 23}));
    AnimatedPropertyHook& hook = *animation.hook;

    auto* renderer = Make<SpriteImageRenderer>();
    MakeNode()->AddComponent(renderer);
    Sprite* first = MakeSprite();
    Sprite* second = MakeSprite();
    renderer->SetSprite(first->GetInstanceId());
    AnimatedPropertyBinding binding;
    // A non-zero start value, so that the 0 written by a successful Bind can be seen.
    binding.key = 9;
    binding.target = renderer;
    EXPECT_FALSE(hook.MatchesPropertyName(kSpriteRendererSpriteField, false, nullptr)) << "not as a float";
    EXPECT_EQ(hook.Bind(renderer, nullptr, &binding), -1);
    EXPECT_FALSE(hook.MatchesPropertyName("m_Color", true, nullptr));
    // Bind returns -1 even for the right renderer until a name match has succeeded, so this call
    // has to come before the next two. A successful Bind returns the class of the objects the
    // curve refers to.
    ASSERT_TRUE(hook.MatchesPropertyName(kSpriteRendererSpriteField, true, nullptr));
    EXPECT_EQ(hook.Bind(MakeNode(), nullptr, &binding), -1) << "an entity is no sprite renderer";
    EXPECT_EQ(hook.Bind(renderer, nullptr, &binding), kSpriteClassId);
    EXPECT_EQ(binding.key, 0u);

    EXPECT_EQ(hook.ReadReference(binding), first->GetInstanceId());
    // Writing through the hook updates both the stored reference and the cached sprite pointer, as
    // SetSprite does.
    hook.WriteReference(binding, second->GetInstanceId());
    EXPECT_EQ(renderer->GetSpriteRef(), second->GetInstanceId());
    EXPECT_EQ(renderer->GetCachedSprite(), second);
    EXPECT_EQ(hook.ReadReference(binding), second->GetInstanceId());

    SpriteImageRenderer::CleanupClass();
    EXPECT_EQ(animation.hook, nullptr);
    SetAnimationModule(nullptr);
}

} // namespace
