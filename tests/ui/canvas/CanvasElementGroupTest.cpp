// Element groups: the accumulated alpha of elements and canvases, the
// clamped setters and when the subtree hears of a change, the stored form and
// the module's registration.

#include "CanvasTestSupport.h"

#include "../../object/serialize/BinaryTestSupport.h"
#include "app/ModuleCallbacks.h"
#include "ui/canvas/CanvasElementGroup.h"
#include "ui/canvas/CanvasModule.h"

#include <limits>

namespace
{
class CanvasElementGroupTest : public CanvasTest
{
protected:
    // canvas > grand > parent > element
    void SetUp() override
    {
        CanvasTest::SetUp();
        canvasNode = MakeNode("canvas");
        canvas = AddCanvas(canvasNode);
        grand = MakeNode("grand", canvasNode);
        parent = MakeNode("parent", grand);
        element = AddImage(MakeNode("element", parent), MakeQuadMesh(0, 0, 10, 10), MakeMaterial());
        grandGroup = Add<CanvasElementGroup>(grand);
        parentGroup = Add<CanvasElementGroup>(parent);
        Sync();
    }
    void Sync()
    {
        canvas->RebuildRenderList();
        GetCanvasManager()->FlushDirty(canvas);
    }
    // Whether the element heard of a group change since the last sync.
    bool Heard()
    {
        const bool heard = (element->GetDirtyBits() & kElementGroupAlphaChanged) != 0;
        Sync();
        return heard;
    }
    float ItemAlpha()
    {
        Sync();
        return canvas->GetRenderList().GetItem(element->GetSlot(0).itemIndex).groupAlpha;
    }
    static Transform* TransformOf(Entity* entity) { return static_cast<Transform*>(entity->GetTransform()); }

    Entity* canvasNode = nullptr;
    Canvas* canvas = nullptr;
    Entity* grand = nullptr;
    Entity* parent = nullptr;
    CanvasElementRenderer* element = nullptr;
    CanvasElementGroup* grandGroup = nullptr;
    CanvasElementGroup* parentGroup = nullptr;
};
} // namespace

TEST_F(CanvasElementGroupTest, ElementsTakeTheProductOfTheGroupsUpToTheirCanvas)
{
    grandGroup->SetAlpha(0.5f);
    parentGroup->SetAlpha(0.4f);
    EXPECT_FLOAT_EQ(ItemAlpha(), 0.2f);
    EXPECT_FLOAT_EQ(GetGroupAlpha(TransformOf(element->GetEntity()), TransformOf(canvasNode), 0.5f), 0.1f)
        << "the initial value comes last";

    // Stopping at the parent: its alpha alone, without the initial value.
    parentGroup->SetStopsAlphaInheritance(true);
    EXPECT_FLOAT_EQ(ItemAlpha(), 0.4f);
    EXPECT_FLOAT_EQ(GetGroupAlpha(TransformOf(element->GetEntity()), TransformOf(canvasNode), 0.5f), 0.4f);
    // A disabled group counts for nothing, its stop included.
    parentGroup->SetEnabled(false);
    EXPECT_FLOAT_EQ(ItemAlpha(), 0.5f);
    // So does the group of an inactive entity.
    parentGroup->SetEnabled(true);
    parentGroup->SetStopsAlphaInheritance(false);
    grand->Deactivate(0);
    grand->Activate();
    EXPECT_FLOAT_EQ(ItemAlpha(), 0.2f);
}

TEST_F(CanvasElementGroupTest, AGroupOnACanvasEntersTheCanvasAlphaNotTheElements)
{
    CanvasElementGroup* own = Add<CanvasElementGroup>(canvasNode);
    own->SetAlpha(0.5f);
    EXPECT_FLOAT_EQ(canvas->GetAlpha(), 0.5f);
    EXPECT_FLOAT_EQ(ItemAlpha(), 1.0f);
    // A nested canvas: the groups between it and its parent times the parent's alpha.
    Entity* nestedNode = MakeNode("nested", parent);
    Canvas* nested = AddCanvas(nestedNode);
    grandGroup->SetAlpha(0.5f);
    EXPECT_FLOAT_EQ(nested->GetAlpha(), 0.25f);
}

TEST_F(CanvasElementGroupTest, SettersClampAndTellTheSubtreeOnlyOfChanges)
{
    struct Case
    {
        float value;
        float stored;
        bool heard;
    };
    const float nan = std::numeric_limits<float>::quiet_NaN();
    // Compared before clamping: 2 on a stored 1 stores 1 and still tells.
    for (const Case& c : {Case{2.0f, 1.0f, true}, Case{-1.0f, 0.0f, true}, Case{nan, 0.0f, false},
                          Case{0.3f, 0.3f, true}, Case{0.3f, 0.3f, false}, Case{nan, 0.0f, true}})
    {
        parentGroup->SetAlpha(c.value);
        EXPECT_EQ(parentGroup->GetAlpha(), c.stored) << c.value;
        EXPECT_EQ(Heard(), c.heard) << c.value;
    }
    EXPECT_EQ(parentGroup->GetFirstFlag(), true);
    parentGroup->SetFirstFlag(true);
    parentGroup->SetSecondFlag(true);
    parentGroup->SetStopsAlphaInheritance(false);
    EXPECT_FALSE(Heard()) << "every flag set to what it was";
    parentGroup->SetSecondFlag(false);
    EXPECT_TRUE(Heard());

    // Switching the group off tells the subtree; a disabled group then keeps quiet.
    parentGroup->SetEnabled(false);
    EXPECT_TRUE(Heard());
    parentGroup->SetAlpha(0.7f);
    EXPECT_FALSE(Heard());
    parentGroup->SetEnabled(true);
    EXPECT_TRUE(Heard());

    // A new child below the group: the group tells its whole subtree again.
    MakeNode("sibling", parent);
    EXPECT_TRUE(Heard());
}

TEST_F(CanvasElementGroupTest, StoredFormIsTheFourFieldsAlignedAndValidateClamps)
{
    parentGroup->SetAlpha(0.25f);
    parentGroup->SetFirstFlag(false);
    parentGroup->SetStopsAlphaInheritance(true);
    StoredBytes expected;
    expected.data = WriteWith([&](auto& pass) { parentGroup->Behaviour::Transfer(pass); });
    expected.Put(0.25f).Put(uint8_t(0)).Put(uint8_t(1)).Put(uint8_t(1)).Pad();
    const std::vector<uint8_t> image = WriteWith([&](auto& pass) { parentGroup->Transfer(pass); });
    EXPECT_EQ(image, expected.data);

    // An alpha out of range in stored data is clamped by the consistency check.
    std::vector<uint8_t> damaged = image;
    const float high = 3.0f;
    std::memcpy(damaged.data() + expected.data.size() - 8, &high, 4);
    CanvasElementGroup* read = MakeLoose<CanvasElementGroup>();
    ReadWith(damaged, [&](auto& pass) { read->Transfer(pass); });
    EXPECT_EQ(read->GetAlpha(), 3.0f);
    read->CheckConsistency();
    EXPECT_EQ(read->GetAlpha(), 1.0f);
    EXPECT_FALSE(read->GetFirstFlag());
    EXPECT_TRUE(read->GetSecondFlag());
    EXPECT_TRUE(read->GetStopsAlphaInheritance());
    // The read copy took the stored entity reference of the original's entity,
    // which it was never added to: it lets go before that entity goes.
    read->SetEntity(nullptr);
}

TEST_F(CanvasElementGroupTest, TheModuleRegistersItsThreeClassesConcreteAndItsCallbacksOnce)
{
    const TypeInfo* renderer = FindTypeById(kCanvasElementRendererClassId);
    const TypeInfo* group = FindTypeById(kCanvasElementGroupClassId);
    const TypeInfo* canvasType = FindTypeById(kCanvasClassId);
    ASSERT_TRUE(renderer && group && canvasType);
    EXPECT_EQ(renderer->parent, Component::GetClassTypeInfo());
    EXPECT_EQ(group->parent, Behaviour::GetClassTypeInfo());
    EXPECT_EQ(canvasType->parent, Behaviour::GetClassTypeInfo());
    EXPECT_FALSE(group->isAbstract);
    // Registering again adds nothing.
    ModuleCallbacks* callbacks = GetModuleCallbacks();
    const uint32_t bindings = callbacks->registerBindings.GetCount();
    RegisterModule_UiCanvas();
    RegisterModule_UiCanvas();
    EXPECT_EQ(callbacks->registerBindings.GetCount(), bindings);
    EXPECT_EQ(FindTypeById(kCanvasElementGroupClassId), group);
}
