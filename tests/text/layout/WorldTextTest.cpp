/*
 * Checks a text component that builds its own mesh: how it is stored, when it rebuilds, where its
 * vertices lie and how its mesh and font material reach a renderer on the same entity. The fixture
 * puts a short text on an entity, and the tests then watch it from outside through the rebuild
 * count, the mesh bounds and the references the renderer holds. Setters, waking and the font hook
 * all end in a rebuild, so most tests take the count first and compare the difference afterwards.
 */
#include "TextElementTestSupport.h"

#include "../../object/serialize/BinaryTestSupport.h"
#include "object/serialize/ReferenceRemapper.h"
#include "object/serialize/SwappedBinaryReader.h"
#include "support/LayoutTreeRead.h"
#include "text/fonts/FontTexture.h"
#include "text/layout/TextModule.h"
#include "text/layout/WorldTextRebuild.h"

#include <functional>

namespace
{

// Layout scales font units by factors such as 0.1 that have no exact float form, so positions are
// compared within this tolerance.
constexpr float kNear = 1e-5f;

class WorldTextTest : public TextElementTest
{
protected:
    // "AB" in the grid font (12 x 10 font units, grid scale 0.1) on an
    // active entity, with or without a renderer of one empty slot.
    WorldText* Text(bool withRenderer, Entity** entityOut = nullptr)
    {
        Entity* entity = MakeNode();
        // The renderer goes on before the text, because adding the text to an active entity wakes
        // it and waking is when it looks for a renderer to attach to.
        if (withRenderer)
            Add<RigidMeshRenderer>(entity)->SetMaterialCount(1);
        WorldText* text = Add<WorldText>(entity);
        font = MakeGridFontWithMaterial();
        text->SetFont(font->GetInstanceId());
        text->SetText(String("AB"));
        if (entityOut)
            *entityOut = entity;
        return text;
    }
    static void ExpectBounds(const WorldText& text, Vector3 min, Vector3 max)
    {
        // An ASSERT here leaves only this helper; the calling test runs on after the failure.
        ASSERT_NE(text.GetMesh(), nullptr);
        const AABB& bounds = text.GetMesh()->GetBounds();
        for (int i = 0; i < 3; ++i)
        {
            EXPECT_NEAR(bounds.GetMin()[i], min[i], kNear) << "min " << i;
            EXPECT_NEAR(bounds.GetMax()[i], max[i], kNear) << "max " << i;
        }
    }

    // Holds the font of the latest Text() call. A test that calls Text() twice must compare
    // against the first font before the second call replaces it.
    Font* font = nullptr;
};

TEST_F(WorldTextTest, StoredFormIsByteExactAndReadsBackThroughEveryPass)
{
    WorldText* text = Make<WorldText>();
    text->Reset();
    EXPECT_EQ(text->GetOffsetZ(), 0.0f);
    EXPECT_EQ(text->GetCharacterSize(), kTextUnit);
    EXPECT_EQ(text->GetLineSpacing(), kTextUnit);
    EXPECT_EQ(text->GetTabSize(), kDefaultTextTabSize);
    EXPECT_EQ(text->GetAlignment(), 0);
    EXPECT_EQ(text->GetAnchor(), 0);
    EXPECT_TRUE(text->GetRichText());
    EXPECT_EQ(text->GetColor(), PackedColor(255, 255, 255, 255));

    // Anchor 5 and alignment 1 are stored side by side in the same width, so they differ here to
    // make a swap of the two visible.
    text->SetText(String("Hello"));
    text->SetOffsetZ(-0.5f);
    text->SetCharacterSize(2.0f);
    text->SetLineSpacing(1.5f);
    text->SetAnchor(5);
    text->SetAlignment(1);
    text->SetTabSize(6.0f);
    text->SetFontSize(18);
    text->SetFontStyle(2);
    text->SetRichText(false);
    text->SetFont(41);
    text->SetColor(PackedColor(9, 8, 7, 6));
    StoredBytes expected;
    // A reference is written as an int32 followed by an int64. Both are zero because this text was
    // made without an entity.
    expected.Put<int32_t>(0).Put<int64_t>(0);
    // The string is its length, then its characters with no terminator, then padding before the
    // floats.
    expected.Put<uint32_t>(5).Put('H').Put('e').Put('l').Put('l').Put('o').Pad();
    // Anchor and alignment take two bytes each and fill four together, so the tab size follows
    // without padding.
    expected.Put(-0.5f).Put(2.0f).Put(1.5f).Put<int16_t>(5).Put<int16_t>(1).Put(6.0f);
    // Rich text is a single byte, which is why padding is needed before the font reference.
    expected.Put<int32_t>(18).Put<int32_t>(2).Put<uint8_t>(0).Pad();
    expected.Put<int32_t>(41).Put<int64_t>(0);
    expected.Put<uint8_t>(9).Put<uint8_t>(8).Put<uint8_t>(7).Put<uint8_t>(6);
    const std::vector<uint8_t> bytes = WriteWith([&](auto& pass) { text->Transfer(pass); });
    ASSERT_EQ(bytes, expected.data);

    // Compares with literals rather than with the source object, so a pass that altered the source
    // could not hide its own mistake. Exact float comparison works because values such as -0.5 and
    // 1.5 are exact in binary.
    auto check = [](WorldText& back, const char* pass)
    {
        SCOPED_TRACE(pass);
        EXPECT_EQ(back.GetText(), String("Hello"));
        EXPECT_EQ(back.GetOffsetZ(), -0.5f);
        EXPECT_EQ(back.GetCharacterSize(), 2.0f);
        EXPECT_EQ(back.GetLineSpacing(), 1.5f);
        EXPECT_EQ(back.GetAnchor(), 5);
        EXPECT_EQ(back.GetAlignment(), 1);
        EXPECT_EQ(back.GetTabSize(), 6.0f);
        EXPECT_EQ(back.GetFontSize(), 18);
        EXPECT_EQ(back.GetFontStyle(), 2);
        EXPECT_FALSE(back.GetRichText());
        EXPECT_EQ(back.GetFontRef(), 41);
        EXPECT_EQ(back.GetColor(), PackedColor(9, 8, 7, 6));
    };
    WorldText* plain = Make<WorldText>();
    // The number of bytes consumed must match too: a pass that stopped short or read past the end
    // could still fill the fields correctly.
    EXPECT_EQ(ReadWith(bytes, [&](auto& pass) { plain->Transfer(pass); }), bytes.size());
    check(*plain, "binary");
    WorldText* swapped = Make<WorldText>();
    const std::vector<uint8_t> mirrored =
        WriteWith<MirroredWriter>([&](auto& pass) { text->Transfer(pass); });
    // Mirroring reorders bytes within a value but keeps its size, so the plain form's length
    // applies here as well.
    EXPECT_EQ(ReadWith<SwappedBinaryReader>(mirrored, [&](auto& pass) { swapped->Transfer(pass); }),
              bytes.size());
    check(*swapped, "swapped");
    WorldText* tree = Make<WorldText>();
    ReadThroughLayoutTree(*text, *tree);
    check(*tree, "layout tree");

    Entity* entity = MakeNode();
    WorldText* owned = Add<WorldText>(entity);
    owned->SetFont(43);
    RecordingRemap remap;
    ReferenceRemapper pass(0, false);
    pass.SetFunction(&remap);
    owned->Transfer(pass);
    // The entity is visited before the font, the same order as in the stored bytes. The font id 43
    // is passed on as a plain number.
    EXPECT_EQ(remap.seen, (std::vector<InstanceId>{entity->GetInstanceId(), 43}));
}

TEST_F(WorldTextTest, SettersRebuildOnlyWhenTheValueChanges)
{
    WorldText* text = Text(false);
    using Step = std::function<void(WorldText&)>;
    struct Case
    {
        const char* name;
        // The first step must set exactly what Text() left behind, and the second something else;
        // a changed default makes the first expectation of its case fail.
        Step same, changed;
    } cases[] = {
        {"text", [](WorldText& t) { t.SetText(String("AB")); },
         [](WorldText& t) { t.SetText(String("AC")); }},
        {"font", [id = text->GetFontRef()](WorldText& t) { t.SetFont(id); },
         [](WorldText& t) { t.SetFont(0); }},
        {"font size", [](WorldText& t) { t.SetFontSize(0); }, [](WorldText& t) { t.SetFontSize(3); }},
        {"style", [](WorldText& t) { t.SetFontStyle(0); }, [](WorldText& t) { t.SetFontStyle(1); }},
        {"alignment", [](WorldText& t) { t.SetAlignment(0); }, [](WorldText& t) { t.SetAlignment(2); }},
        {"offset z", [](WorldText& t) { t.SetOffsetZ(0.0f); }, [](WorldText& t) { t.SetOffsetZ(1.0f); }},
        {"anchor", [](WorldText& t) { t.SetAnchor(0); }, [](WorldText& t) { t.SetAnchor(4); }},
        {"character size", [](WorldText& t) { t.SetCharacterSize(1.0f); },
         [](WorldText& t) { t.SetCharacterSize(1.5f); }},
        {"line spacing", [](WorldText& t) { t.SetLineSpacing(1.0f); },
         [](WorldText& t) { t.SetLineSpacing(2.0f); }},
        {"tab size", [](WorldText& t) { t.SetTabSize(kDefaultTextTabSize); },
         [](WorldText& t) { t.SetTabSize(2.0f); }},
        {"rich text", [](WorldText& t) { t.SetRichText(true); }, [](WorldText& t) { t.SetRichText(false); }},
        {"colour", [](WorldText& t) { t.SetColor(PackedColor(255, 255, 255, 255)); },
         [](WorldText& t) { t.SetColor(PackedColor(255, 255, 254, 255)); }},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        const uint32_t before = text->GetRebuildCount();
        c.same(*text);
        EXPECT_EQ(text->GetRebuildCount(), before);
        c.changed(*text);
        EXPECT_EQ(text->GetRebuildCount(), before + 1);
        // Going back is itself a change, so the count reaches before + 2. It also restores the
        // starting state for the next case, for example "AB" to "AC" to "AB".
        c.same(*text);
        EXPECT_EQ(text->GetRebuildCount(), before + 2);
    }
}

TEST_F(WorldTextTest, TheMeshIsTheLayoutTurnedUprightInSceneUnitsWithTheAnchorAtTheOrigin)
{
    WorldText* text = Text(false);
    Mesh* mesh = text->GetMesh();
    ASSERT_NE(mesh, nullptr);
    // Two quads and the layouter's closing one.
    EXPECT_EQ(mesh->GetVertexCount(), 12u);
    // The expected box below is 12 x 10 font units times 0.1, which gives 1.2 wide and 1.0 high.
    EXPECT_EQ(mesh->GetMemoryCategory(), kTextMeshCategory);
    EXPECT_EQ(mesh->GetVisibilityFlags(), kTextMeshVisibilityFlags);
    // Upper left at the origin: the text hangs below it.
    ExpectBounds(*text, Vector3(0, -1.0f, 0), Vector3(1.2f, 0, 0));
    // Character size 2 doubles both sides, the z offset stays as it is.
    text->SetOffsetZ(0.25f);
    text->SetCharacterSize(2.0f);
    ExpectBounds(*text, Vector3(0, -2.0f, 0.25f), Vector3(2.4f, 0, 0.25f));
    // Rebuilds refill the same mesh object, so a renderer's reference to it stays valid.
    EXPECT_EQ(text->GetMesh(), mesh) << "made once";
    // Size and offset return to their defaults so that the anchor checks can use the 1.2 x 1.0 box
    // again.
    text->SetCharacterSize(1.0f);
    text->SetOffsetZ(0.0f);
    // Lower right at the origin.
    text->SetAnchor(8);
    ExpectBounds(*text, Vector3(-1.2f, 0, 0), Vector3(0, 1.0f, 0));
    // Right-aligned with the upper-left anchor: the block still starts at the origin.
    text->SetAnchor(0);
    text->SetAlignment(2);
    ExpectBounds(*text, Vector3(0, -1.0f, 0), Vector3(1.2f, 0, 0));
    // The first quad's corners went through the same matrix: 'A' starts at x 0.
    const StridedPointer positions = mesh->GetPositionBegin();
    float minX = 1e9f;
    // Vertices 0 to 3 are the first quad. Positions are reached by stride because other channels
    // may lie between them.
    for (uint32_t i = 0; i < 4; ++i)
        minX = std::min(minX, reinterpret_cast<const Vector3*>(positions.pointer + i * positions.stride)->x);
    EXPECT_NEAR(minX, 0.0f, kNear);

    // The id is taken now, since the mesh pointer must not be used once the entity is destroyed.
    const InstanceId meshId = mesh->GetInstanceId();
    Entity* entity = text->GetEntity();
    // The entity leaves the fixture's list first because the test destroys it itself.
    m_Entities.erase(entity);
    DestroyEntityWithComponents(entity);
    EXPECT_EQ(FindLiveObject(meshId), nullptr) << "the mesh goes with its component";
}

TEST_F(WorldTextTest, ARendererAddedLaterShowsTheTextWithTheFontsMaterialInAnEmptyFirstSlot)
{
    Entity* entity = nullptr;
    WorldText* text = Text(false, &entity);
    ASSERT_NE(text->GetMesh(), nullptr) << "built without a renderer too";
    auto* renderer = Add<RigidMeshRenderer>(entity);
    // The slot must exist before the notification, or there would be no empty one for the font's
    // material to fill.
    renderer->SetMaterialCount(1);
    const uint32_t rebuilds = text->GetRebuildCount();
    SendComponentAdded(entity, renderer);
    EXPECT_EQ(renderer->GetMeshRef(), text->GetMesh()->GetInstanceId());
    EXPECT_EQ(renderer->GetMaterialRef(0), font->GetMaterial());
    EXPECT_EQ(text->GetRebuildCount(), rebuilds) << "attaching does not rebuild";

    // A first material of its own is kept; a renderer without slots gets none.
    Entity* second = nullptr;
    WorldText* other = Text(false, &second);
    auto* kept = Add<RigidMeshRenderer>(second);
    kept->SetMaterialCount(2);
    const InstanceId own = MakeMaterial()->GetInstanceId();
    // With slot 0 taken and slot 1 empty, the text must leave both alone: only the first slot is
    // considered, not the first empty one.
    kept->SetMaterialNoNotify(own, 0);
    SendComponentAdded(second, kept);
    EXPECT_EQ(kept->GetMaterialRef(0), own);
    EXPECT_EQ(kept->GetMaterialRef(1), 0);
    EXPECT_EQ(kept->GetMeshRef(), other->GetMesh()->GetInstanceId());
}

TEST_F(WorldTextTest, WakingAttachesAndRebuildsOnlyOnAnActiveEntity)
{
    Entity* inactive = MakeNode(false);
    auto* renderer = Add<RigidMeshRenderer>(inactive);
    renderer->SetMaterialCount(1);
    WorldText* text = Add<WorldText>(inactive);
    text->WakeAfterLoad(0);
    EXPECT_EQ(text->GetRebuildCount(), 0u);
    EXPECT_EQ(renderer->GetMeshRef(), 0);
    // Attaching directly is refused on an inactive entity as well, so the check does not depend on
    // going through waking.
    text->AttachMeshToRenderer();
    EXPECT_EQ(renderer->GetMeshRef(), 0);

    Entity* active = MakeNode();
    auto* shown = Add<RigidMeshRenderer>(active);
    shown->SetMaterialCount(1);
    // Adding a component wakes it.
    WorldText* woken = Add<WorldText>(active);
    // Exactly one build, although neither font nor text has been set; the mesh exists already and
    // the renderer refers to it.
    EXPECT_EQ(woken->GetRebuildCount(), 1u);
    EXPECT_EQ(shown->GetMeshRef(), woken->GetMesh()->GetInstanceId());
}

TEST_F(WorldTextTest, AFontRebuildRebuildsEveryLiveWorldText)
{
    // One text has a renderer and the other has none, which shows that the rebuild goes by live
    // texts and not by renderers.
    WorldText* first = Text(true);
    WorldText* second = Text(false);
    const uint32_t a = first->GetRebuildCount(), b = second->GetRebuildCount();
    CreateTextModule();
    // Creating the module must have installed the hook. The ASSERT stops the test before the next
    // line would call a null or different function.
    ASSERT_EQ(GetFontTextHooks().rebuildWorldTexts, &RebuildAllWorldTexts);
    GetFontTextHooks().rebuildWorldTexts();
    EXPECT_EQ(first->GetRebuildCount(), a + 1);
    EXPECT_EQ(second->GetRebuildCount(), b + 1);
    DestroyTextModule();
}
} // namespace
