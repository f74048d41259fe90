/*
 * Calls the impostor bindings with wrapped objects, as managed code would, and checks the native
 * asset, renderer and parameter sheet behind them. One fixture builds assets and renderers; a
 * second, on the camera fixture, covers the parameters that need a real camera. In both, `scripts`
 * turns a native object into the handle that a binding takes. Change notices are observed by a
 * listener linked into the asset's own list, so tests compare a running count around each setter.
 */
#include "SceneValueClasses.h"

#include "gfx/camera/CameraTestSupport.h"
#include "gfx/renderers/impostor/ImpostorTestSupport.h"
#include "gfx/shaders/ParameterSheet.h"
#include "gfx/shaders/ShaderPropertyName.h"
#include "support/LogCapture.h"
#include "bindings/ImpostorBindings.h"

#include <string>

namespace
{

// Counts the asset's change notices.
class CountingListener : public ImpostorAssetListener
{
public:
    // The node is what sits in the asset's list, and `owner` leads from it back to this object, so
    // it is filled in before linking.
    explicit CountingListener(ImpostorAsset& asset)
    {
        node.owner = this;
        asset.LinkListener(node);
    }
    // The node is a member, so an asset that outlives this listener would keep a list entry inside
    // a dead object without the unlink.
    ~CountingListener() { node.Unlink(); }
    void OnAssetDestroyed() override {}
    void OnAssetChanged() override { ++changes; }

    ImpostorListenerNode node;
    // Counts from construction and is not reset, so later expectations in a test include the
    // earlier notices.
    int changes = 0;
};

class ImpostorBindingsTest : public ImpostorFixture
{
protected:
    // Walks the circular list until it is back at the head. The head is a sentinel and is not
    // counted, so an empty list gives 0.
    static int ListenerCount(const ImpostorAsset& asset)
    {
        int count = 0;
        const ListNode& head = asset.GetListenerList();
        for (const ListNode* node = head.next; node != &head; node = node->next)
            ++count;
        return count;
    }

    // Must stay above `values`, which is constructed from it: members are built in declaration
    // order.
    WrappedObjects scripts;
    SceneValueClasses values{scripts};
};

TEST_F(ImpostorBindingsTest, AnEqualSizeNeitherUnsharesNorNotifies)
{
    ImpostorAsset* asset = MakeAsset();
    ScriptObject* self = scripts.Wrap(asset);
    // Set before the listener is linked, so this first change is not in its count.
    ImpostorAssetSetWidth(self, 2.0f);
    CountingListener listener(*asset);
    // The extra reference means the asset is no longer the record's sole holder, so a real change
    // has to go to a copy.
    ImpostorData* shared = asset->RetainData();
    ImpostorAssetSetWidth(self, 2.0f);
    EXPECT_EQ(listener.changes, 0);
    EXPECT_EQ(asset->GetData(), shared);
    // Both values differ from the stored ones, so each gives one notice, 2 in all. The asset has
    // moved to its own record by then, which leaves the retained one with height 0.
    ImpostorAssetSetHeight(self, 3.0f);
    ImpostorAssetSetBottom(self, -1.0f);
    EXPECT_EQ(listener.changes, 2);
    EXPECT_NE(asset->GetData(), shared);
    EXPECT_EQ(shared->quadHeight, 0.0f);
    EXPECT_EQ(ImpostorAssetGetHeight(self), 3.0f);
    EXPECT_EQ(ImpostorAssetGetBottom(self), -1.0f);
    // Pairs with RetainData; the old record is read through `shared` up to here.
    shared->Release();
}

TEST_F(ImpostorBindingsTest, ListsAreFilledInPlaceAndSettingFromOneNotifies)
{
    ImpostorAsset* asset = MakeAsset();
    ScriptObject* self = scripts.Wrap(asset);
    CountingListener listener(*asset);
    const std::vector<Vector4> rects = {{0, 0, 0.5f, 0.5f}, {0.5f, 0, 0.5f, 0.5f}};
    ImpostorAssetSetImageRects(self, values.ListOf(CoreScriptClasses().Vector4Class, rects));
    // One notice for the whole list, not one per rectangle.
    EXPECT_EQ(listener.changes, 1);
    EXPECT_EQ(ImpostorAssetGetImageCount(self), 2);
    EXPECT_EQ(SceneValueClasses::Elements<Vector4>(ImpostorAssetGetImageRects(self)), rects);

    // A long enough items array is kept; only the count and version change.
    ScriptObject* list = values.NewList(CoreScriptClasses().Vector4Class, sizeof(Vector4), 4);
    ScriptObject* items = SceneValueClasses::Items(list);
    const int32_t version = SceneValueClasses::Version(list);
    EXPECT_EQ(ImpostorAssetGetImageRectsIntoList(self, list), 2);
    EXPECT_EQ(SceneValueClasses::Items(list), items);
    EXPECT_EQ(SceneValueClasses::Count(list), 2);
    EXPECT_EQ(SceneValueClasses::Version(list), version + 1);
    // The second rectangle has x 0.5 and the first has 0, so this also shows that the order is
    // kept.
    EXPECT_EQ(static_cast<Vector4*>(ScriptArrayElementAddress(items, 1, sizeof(Vector4)))->x, 0.5f);
    // A short one is replaced.
    ScriptObject* shortList = values.NewList(CoreScriptClasses().Vector4Class, sizeof(Vector4), 1);
    ScriptObject* shortItems = SceneValueClasses::Items(shortList);
    ImpostorAssetGetImageRectsIntoList(self, shortList);
    EXPECT_NE(SceneValueClasses::Items(shortList), shortItems);
    EXPECT_EQ(GetScriptArrayLength(SceneValueClasses::Items(shortList)), 2u);

    // Gives the asset an outline, so that the empty list below has something to clear. Writing to
    // the record directly sends no notice: the count goes from 1 to 2 by the setter alone.
    FillQuadOutline(*asset->GetData());
    ImpostorAssetSetVertices(self, values.ListOf(CoreScriptClasses().Vector2Class, std::vector<Vector2>{}));
    EXPECT_EQ(listener.changes, 2);
    EXPECT_EQ(ImpostorAssetGetVertexCount(self), 0);
    EXPECT_EQ(GetScriptArrayLength(ImpostorAssetGetVertices(self)), 0u);
    // An empty list is valid, but a null one raises. The flag becomes true only for the
    // ArgumentNull kind, so a missing raise and one of another kind both fail.
    bool raisedArgumentNull = false;
    try
    {
        ImpostorAssetSetVertices(self, nullptr);
    }
    catch (const ScriptRaise& raise)
    {
        raisedArgumentNull = raise.kind == ScriptRaiseKind::ArgumentNull;
    }
    EXPECT_TRUE(raisedArgumentNull);
}

TEST_F(ImpostorBindingsTest, IndicesPastTheOutlineAreRefusedWithoutANotice)
{
    ImpostorAsset* asset = MakeAsset();
    ScriptObject* self = scripts.Wrap(asset);
    FillQuadOutline(*asset->GetData());
    CountingListener listener(*asset);
    ScriptClass* ushortClass = scripts.runtime.CoreClass("UInt16");
    {
        LogCapture log;
        // Index 4 lies past the quad's vertices. The list is refused as a whole: 0 and 1 would
        // fit, yet the six old indices stay.
        ImpostorAssetSetIndices(self, values.ListOf(ushortClass, std::vector<uint16_t>{0, 1, 4}));
        EXPECT_EQ(log.Records().size(), 1u);
    }
    EXPECT_EQ(listener.changes, 0);
    EXPECT_EQ(ImpostorAssetGetIndexCount(self), 6);
    ImpostorAssetSetIndices(self, values.ListOf(ushortClass, std::vector<uint16_t>{0, 1, 2}));
    EXPECT_EQ(listener.changes, 1);
    ScriptObject* list = values.NewList(ushortClass, sizeof(uint16_t), 8);
    // The result is the number of indices written, 3, not the list's capacity of 8.
    EXPECT_EQ(ImpostorAssetGetIndicesIntoList(self, list), 3);
    EXPECT_EQ(*static_cast<uint16_t*>(ScriptArrayElementAddress(SceneValueClasses::Items(list), 2, 2)), 2u);
}

TEST_F(ImpostorBindingsTest, ShaderParametersNeedASheetAndACamera)
{
    ImpostorAsset* asset = MakeAsset();
    ScriptObject* self = scripts.Wrap(asset);
    ParameterSheet sheet(MemoryCategory::Default);
    ScriptObject* sheetWrapper = WrappedObjects::WrapPointer(&sheet);
    const std::string prefix = std::string(kNullReferenceRaise) + ": ";
    // The sheet's wrapper also fills the camera's place where the call raises before it needs a
    // camera; any non-null object would do there.
    EXPECT_EQ(WrappedObjects::Raised([&] { ImpostorAssetMakeShaderParameters(self, nullptr, sheetWrapper); }),
              prefix + kImpostorSheetMissingText);
    EXPECT_EQ(WrappedObjects::Raised([&] { ImpostorAssetMakeShaderParameters(self, sheetWrapper, nullptr); }),
              prefix + kImpostorCameraMissingText);
    // A null asset raises the same class but without a text, so only the prefix is expected.
    EXPECT_EQ(WrappedObjects::Raised([&] { ImpostorAssetMakeShaderParameters(nullptr, sheetWrapper, sheetWrapper); }),
              prefix);
}

TEST_F(ImpostorBindingsTest, SettingTheRenderersAssetMovesItsListenerWhenTheAssetChanges)
{
    ImpostorAsset* first = MakeAsset();
    ImpostorAsset* second = MakeAsset();
    auto* renderer = Make<ImpostorRenderer>();
    MakeNode()->AddComponent(renderer);
    ScriptObject* self = scripts.Wrap(renderer);
    EXPECT_EQ(ImpostorRendererGetAsset(self), nullptr);
    ImpostorRendererSetAsset(self, scripts.Wrap(first));
    EXPECT_EQ(ListenerCount(*first), 1);
    // The renderer has to leave the old asset's list as it joins the new one. A leftover entry
    // would go on sending it notices from an asset it no longer shows.
    ImpostorRendererSetAsset(self, scripts.Wrap(second));
    EXPECT_EQ(ListenerCount(*first), 0);
    EXPECT_EQ(ListenerCount(*second), 1);
    EXPECT_EQ(renderer->GetResolvedAsset(), second);
    EXPECT_EQ(ImpostorRendererGetAsset(self), scripts.Wrap(second));
    ImpostorRendererSetAsset(self, nullptr);
    EXPECT_EQ(ListenerCount(*second), 0);
    EXPECT_EQ(renderer->GetResolvedAsset(), nullptr);
}

TEST_F(ImpostorBindingsTest, TheMaterialCrossesAsItsId)
{
    ImpostorAsset* asset = MakeAsset();
    auto* material = Make<StandInMaterial>();
    ScriptObject* self = scripts.Wrap(asset);
    ImpostorAssetSetMaterial(self, scripts.Wrap(material));
    // The asset stores an instance id, not a pointer, and the getter turns it back into the
    // managed object. Id 0 stands for no material and reads back as null.
    EXPECT_EQ(asset->GetMaterial(), material->GetInstanceId());
    EXPECT_EQ(ImpostorAssetGetMaterial(self), scripts.Wrap(material));
    ImpostorAssetSetMaterial(self, nullptr);
    EXPECT_EQ(asset->GetMaterial(), 0);
    EXPECT_EQ(ImpostorAssetGetMaterial(self), nullptr);
}

} // namespace

namespace
{

class ImpostorCameraBindingsTest : public CameraFixture
{
protected:
    // Adds the classes the impostor asset needs to those of the camera fixture, whose own
    // registration must still run.
    void RegisterMoreClasses() override
    {
        CameraFixture::RegisterMoreClasses();
        RegisterAssetClass();
        RegisterImpostorAsset();
    }
    void SetUp() override
    {
        CameraFixture::SetUp();
        // The property names outlive a single test, so they are created only if an earlier one has
        // not done so.
        if (!ShaderPropertyNamesExist())
            InitShaderPropertyNames();
    }

    WrappedObjects scripts;
};

TEST_F(ImpostorCameraBindingsTest, ShaderParametersComeFromTheCamerasPosition)
{
    auto* asset = Make<ImpostorAsset>();
    ScriptObject* self = scripts.Wrap(asset);
    ImpostorAssetSetWidth(self, 2.0f);
    Camera* camera = MakeCamera(Vector3(1, 2, 3));
    ParameterSheet sheet(MemoryCategory::Default);
    // An entry left in the sheet shows that the call clears old content: afterwards its name is
    // not found, which FindPosition reports as a negative position.
    sheet.SetVector(ShaderPropertyName("_Unrelated"), Vector4(1, 1, 1, 1));
    ImpostorAssetMakeShaderParameters(self, WrappedObjects::WrapPointer(&sheet), scripts.Wrap(camera));
    EXPECT_LT(sheet.FindPosition(kPropertyVector, ShaderPropertyName("_Unrelated").index), 0);
    const int32_t at = sheet.FindPosition(kPropertyVector, ShaderPropertyName(kImpostorCameraInfoName).index);
    // Stops the test here if the name is missing, because the position is used to read the vector
    // next.
    ASSERT_GE(at, 0);
    const Vector4 info = sheet.GetVector(at);
    EXPECT_FLOAT_EQ(info.x, 1.0f);
    EXPECT_FLOAT_EQ(info.y, 2.0f);
    EXPECT_FLOAT_EQ(info.z, 3.0f);
    DestroySceneObject(asset);
}

} // namespace
