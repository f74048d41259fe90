/*
 * Checks the light bindings by comparing what they set and return with each light's native
 * settings record. Lights can share one record, so some tests also look at the partner of a
 * changed light, which must keep its old values. Some setters clamp what they are given, while the
 * mode setters raise and leave the old value. Command lists are followed through their reference
 * counts, with the fixture holding the creator's reference to each list until tear-down.
 */
#include "WrappedObjectsSupport.h"

#include "gfx/camera/CameraCommandLists.h"
#include "gfx/lights/LightTestSupport.h"
#include "bindings/LightBindings.h"

#include <cmath>
#include <limits>

namespace
{

class LightBindingsTest : public LightFixture
{
protected:
    // The base tear-down comes first, so that a light with lists still attached finds them alive.
    // Only then are the creator's references dropped.
    void TearDown() override
    {
        LightFixture::TearDown();
        for (RenderCommandList* list : m_Lists)
            list->Release();
    }
    // A new list starts with one reference, the creator's, which `m_Lists` stands for until
    // TearDown. Callers borrow the pointer and must not release that reference.
    RenderCommandList* NewList()
    {
        m_Lists.push_back(new RenderCommandList());
        return m_Lists.back();
    }

    WrappedObjects scripts;
    std::vector<RenderCommandList*> m_Lists;
};

TEST_F(LightBindingsTest, StrengthIsClampedWithAWarningAndNaNBecomesOne)
{
    Light* light = MakeLight();
    ScriptObject* self = scripts.Wrap(light);
    // The range is 0 to 1, and values inside it, the limit 1 included, pass without a warning. NaN
    // can't be ordered against either limit, so clamping by comparison alone would not settle it;
    // it is stored as 1.
    const struct
    {
        float given;
        float stored;
        bool warns;
    } cases[] = {{1.5f, 1.0f, true}, {std::numeric_limits<float>::quiet_NaN(), 1.0f, true}, {0.5f, 0.5f, false},
                 {-0.25f, 0.0f, true}, {1.0f, 1.0f, false}};
    for (const auto& c : cases)
    {
        LogCapture log;
        LightSetStrength(self, c.given);
        EXPECT_EQ(LightGetStrength(self), c.stored) << c.given;
        // Stops on a wrong count, because the first record is read next.
        ASSERT_EQ(log.Records().size(), c.warns ? 1u : 0u) << c.given;
        if (c.warns)
        {
            EXPECT_EQ(log.Records()[0].mode, 0x200u);
            EXPECT_EQ(log.Records()[0].context, light);
        }
    }
}

TEST_F(LightBindingsTest, AChangeLeavesALightThatSharedTheRecordAlone)
{
    Light* a = MakeLight();
    Light* b = MakeLight();
    // Both lights now use one record, which the assert confirms. Without that, the checks on `b`
    // would prove nothing.
    b->ShareSettingsOf(*a);
    ASSERT_EQ(&a->GetSettings(), &b->GetSettings());
    ScriptObject* self = scripts.Wrap(a);
    // A setter has to give this light its own copy of a shared record before it writes, or the new
    // value would show up in `b` too.
    LightSetSettingE(self, 0.7f);
    LightSetCullingMask(self, 0x10u);
    LightSetModeC(self, 2);
    LightSetRange(self, 4.0f);
    EXPECT_NE(&a->GetSettings(), &b->GetSettings());
    EXPECT_FLOAT_EQ(a->GetSettings().shadows.depthBias, 0.7f);
    EXPECT_EQ(a->GetSettings().affectedLayers, 0x10u);
    // These are the values `b` had before the calls.
    EXPECT_EQ(b->GetSettings().affectedLayers, 0xFFFFFFFFu);
    EXPECT_EQ(b->GetSettings().shadows.mapResolution, -1);
    EXPECT_FLOAT_EQ(b->GetSettings().range, kDefaultLightRange);
    EXPECT_FLOAT_EQ(LightGetRange(self), 4.0f);
}

TEST_F(LightBindingsTest, RangeCheckedModesAndTheRangeLowerBound)
{
    ScriptObject* self = scripts.Wrap(MakeLight());
    // Mode C takes -1 to 3 and mode A 0 to 2, both ends included, so -2, 4, 3 and -1 are the first
    // values outside. Mode B is tried with 2, which it takes, and -1, which it refuses.
    const struct
    {
        void (*set)(ScriptObject*, int32_t);
        int32_t (*get)(ScriptObject*);
        int32_t value;
        bool accepted;
    } cases[] = {{LightSetModeC, LightGetModeC, -1, true}, {LightSetModeC, LightGetModeC, 3, true},
                 {LightSetModeC, LightGetModeC, -2, false}, {LightSetModeC, LightGetModeC, 4, false},
                 {LightSetModeA, LightGetModeA, 0, true},   {LightSetModeA, LightGetModeA, 2, true},
                 {LightSetModeA, LightGetModeA, 3, false},  {LightSetModeA, LightGetModeA, -1, false},
                 {LightSetModeB, LightGetModeB, 2, true},   {LightSetModeB, LightGetModeB, -1, false}};
    for (const auto& c : cases)
    {
        // Read again for each case, since an accepted case before it may have changed the mode.
        const int32_t before = c.get(self);
        const std::string raised = scripts.Raised([&] { c.set(self, c.value); });
        if (c.accepted)
        {
            EXPECT_EQ(raised, "") << c.value;
            EXPECT_EQ(c.get(self), c.value);
        }
        else
        {
            // A search from position 0 backwards can match only at the very start, so the message
            // must begin with the argument raise; the rest is free.
            EXPECT_EQ(raised.rfind(kArgumentRaise, 0), 0u) << c.value << raised;
            EXPECT_EQ(c.get(self), before) << "nothing changes before the raise";
        }
    }
    // A range at the lower bound reads back as 0, and so does one below it, such as -3.
    LightSetRange(self, kLightRangeLowerBound);
    EXPECT_EQ(LightGetRange(self), 0.0f);
    LightSetRange(self, -3.0f);
    EXPECT_EQ(LightGetRange(self), 0.0f);
    // For an area light the getter answers from a separate field, so the same call gives another
    // value once the kind changes.
    LightSetKind(self, kLightArea);
    EXPECT_EQ(LightGetRange(self), WrappedObjects::Native<Light>(self)->GetSettings().areaRange);
}

TEST_F(LightBindingsTest, BakeFlagStoresMinusOneOrMinusTwoAndNeitherIsAnIndex)
{
    ScriptObject* self = scripts.Wrap(MakeLight());
    LightSetBakeIndex(self, 3);
    EXPECT_TRUE(LightHasBakeIndex(self));
    // Flag 1 stores -1 and flag 0 stores -2 in the place of the index, so the 3 set before is
    // lost. Both must count as no index; a test against -1 alone would take -2 for one.
    LightSetBakeFlag(self, 1);
    EXPECT_EQ(LightGetBakeIndex(self), -1);
    EXPECT_FALSE(LightHasBakeIndex(self));
    LightSetBakeFlag(self, 0);
    EXPECT_EQ(LightGetBakeIndex(self), -2);
    EXPECT_FALSE(LightHasBakeIndex(self));
}

TEST_F(LightBindingsTest, LightsOfAKindOnALayerTestTheLayersBit)
{
    Light* top = MakeLight(kLightSpot);
    top->MakeSettingsUnique();
    // Only bit 31 is set here, and the second spot light has the other 31 bits, so each layer
    // finds one of the two. The point light also has bit 31 but is left out for its kind.
    top->GetSettings().affectedLayers = 0x80000000u;
    Light* low = MakeLight(kLightSpot);
    low->GetSettings().affectedLayers = 0x7FFFFFFFu;
    MakeLight(kLightPoint)->GetSettings().affectedLayers = 0x80000000u;
    ScriptObject* array = LightGetLightsOfKind(kLightSpot, 31);
    ASSERT_EQ(GetScriptArrayLength(array), 1u);
    EXPECT_EQ(WrappedObjects::Native<Light>(GetScriptArrayElementRef(array, 0)), top);
    // The layer is taken modulo 32.
    EXPECT_EQ(GetScriptArrayLength(LightGetLightsOfKind(kLightSpot, 63)), 1u);
    // Layer 63 above gives 63 - 32 = 31 and finds one light, while layer 0 finds the one with mask
    // 0x7FFFFFFF.
    EXPECT_EQ(GetScriptArrayLength(LightGetLightsOfKind(kLightSpot, 0)), 1u);
    EXPECT_EQ(GetScriptArrayLength(LightGetEmptyVectorList()), 0u);
}

TEST_F(LightBindingsTest, CommandListsAttachByReferenceAndRequireTheirList)
{
    Light* light = MakeLight();
    ScriptObject* self = scripts.Wrap(light);
    RenderCommandList* first = NewList();
    RenderCommandList* second = NewList();
    LightAddCommandList(self, 1, scripts.WrapPointer(first));
    LightAddCommandList(self, 1, scripts.WrapPointer(second));
    LightAddCommandList(self, 3, scripts.WrapPointer(first));
    // Each attachment takes its own reference, even for a list already attached at another event:
    // the creator's plus two makes 3.
    EXPECT_EQ(first->GetReferenceCount(), 3);
    EXPECT_EQ(LightGetCommandListCount(self), 3);

    ScriptObject* listed = LightGetCommandLists(self, 1);
    ASSERT_EQ(GetScriptArrayLength(listed), 2u);
    EXPECT_EQ(WrappedObjects::Native<RenderCommandList>(GetScriptArrayElementRef(listed, 1)), second);
    EXPECT_EQ(second->GetReferenceCount(), 3) << "each managed list takes a reference";
    EXPECT_EQ(GetScriptArrayLength(LightGetCommandLists(self, 9)), 0u);

    // The unary plus turns each lambda into a plain function pointer, which gives both the same
    // type for the loop. A null argument and an empty wrapper must end in the same message.
    for (auto call : {+[](ScriptObject* s) { LightAddCommandList(s, 0, nullptr); },
                      +[](ScriptObject* s) { LightRemoveCommandList(s, 0, WrappedObjects::EmptyWrapper()); }})
        EXPECT_EQ(scripts.Raised([&] { call(self); }),
                  std::string(kNullReferenceRaise) + ": " + kLightCommandListMissingText);
    EXPECT_EQ(scripts.Raised([] { LightGetCommandListCount(nullptr); }), std::string(kNullReferenceRaise) + ": ");

    // A light sharing the record keeps its lists when this one drops them.
    Light* other = MakeLight();
    other->ShareSettingsOf(*light);
    // Splitting the shared record copies its attachments, so the other light still has 3 when this
    // one is down to 2.
    LightRemoveCommandList(self, 1, scripts.WrapPointer(first));
    EXPECT_EQ(LightGetCommandListCount(self), 2);
    EXPECT_EQ(CountLightCommandLists(other->GetSettings()), 3u);
    LightRemoveCommandListsAt(self, 3);
    EXPECT_EQ(LightGetCommandListCount(self), 1);
    LightRemoveAllCommandLists(self);
    EXPECT_EQ(LightGetCommandListCount(self), 0);
    // What is left: the creator's, the other light's attachments and the managed objects'.
    EXPECT_EQ(first->GetReferenceCount(), 4);
    // For the first list that is 1 + 2 + 1 = 4, for the second 1 + 1 + 1 = 3.
    EXPECT_EQ(second->GetReferenceCount(), 3);
    // The managed objects' references go with them.
    first->Release();
    // One reference each is given up here; the creator's stay for TearDown.
    second->Release();
}

} // namespace
