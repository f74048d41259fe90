// The anchored transform's bindings on transforms reached through wrappers of
// the engine's managed object class, on the test script runtime.
#include "bindings/AnchoredTransformBindings.h"
#include "gfx/probes/EnvironmentProbeManager.h"
#include "math/Rect.h"
#include "math/Vector2.h"
#include "object/Entity.h"
#include "resources/objects/ObjectDestruction.h"
#include "object/managed/ScriptExceptions.h"
#include "object/managed/ScriptObjects.h"
#include "object/types/TypeRegistry.h"
#include "registration/RegisterAllTypes.h"
#include "scene/script/ScriptWrappers.h"
#include "scene/transform/Transform.h"
#include "support/ScriptTestRuntime.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

namespace
{

// Calls the binding functions as script would, with wrapper objects as receivers, and checks the
// results on the native transforms behind them. The fixture builds a parent and a child, each on
// its own entity, and wraps both once the script runtime is up. Setters are probed with values a
// few float steps from the stored one; this helper makes them by adding to the value's bit
// pattern, which moves it away from zero for either sign. Other tests follow a parent's resize
// into the child and check what a null receiver raises.
float UnitsAbove(float value, int32_t units)
{
    int32_t bits;
    std::memcpy(&bits, &value, 4);
    bits += units;
    std::memcpy(&value, &bits, 4);
    return value;
}

class AnchoredTransformBindingsTest : public ::testing::Test
{
protected:
    // Shutting down first gives a fresh object system whatever ran before. The types must be
    // registered before the id tables are built and objects made, the runtime must run before
    // anything is wrapped, and the parent must exist before the child is attached to it.
    void SetUp() override
    {
        ShutdownObjectSystem();
        InitObjectSystem();
        RegisterAllTypes();
        GetTypeRegistry()->BuildIdTables();
        ASSERT_TRUE(runtime.Start());
        parent = MakeAnchored(nullptr);
        child = MakeAnchored(parent);
        parentSelf = Wrap(parent);
        childSelf = Wrap(child);
    }
    void TearDown() override
    {
        // The child goes first: destroying the parent would take it along.
        for (auto it = entities.rbegin(); it != entities.rend(); ++it)
            DestroyEntityWithComponents(*it);
        // The probe manager can have been made by a test's query, so it goes before the object
        // system shuts down.
        EnvironmentProbeManager::Destroy();
        ShutdownObjectSystem();
    }

    // Reset gives the transform its default settings, which the tests rely on for the starting
    // size and pivot. The entity is remembered for teardown; a null parent leaves the transform as
    // a root.
    AnchoredTransform* MakeAnchored(Transform* under)
    {
        auto* entity =
            static_cast<Entity*>(CreateObjectOfType(Entity::GetClassTypeInfo(), 0, MemoryCategory::Default, 0));
        auto* anchored = static_cast<AnchoredTransform*>(
            CreateObjectOfType(AnchoredTransform::GetClassTypeInfo(), 0, MemoryCategory::Default, 0));
        anchored->Reset();
        entity->AddComponent(anchored);
        entities.push_back(entity);
        if (under)
            under->AppendChild(anchored);
        return anchored;
    }
    // Makes a new managed object and ties it to the native one, so that a binding given the
    // wrapper can find its transform.
    ScriptObject* Wrap(SceneObject* object)
    {
        return BindScriptObject(NewScriptObject(runtime.EngineObjectClass()), object);
    }
    // Returns the raised exception's class name, or an empty string if the call came back
    // normally. Exceptions of other types pass through and fail the test.
    static std::string Raised(const std::function<void()>& call)
    {
        try
        {
            call();
        }
        catch (const ScriptRaise& raise)
        {
            return std::string(raise.className);
        }
        return std::string();
    }
    static Rect RectOf(ScriptObject* self)
    {
        Rect r;
        AnchoredTransform_GetRect(self, &r);
        return r;
    }

    ScriptTestRuntime runtime{GANNET_SCRIPT_RUNTIME_LIBRARY};
    std::vector<Entity*> entities;
    AnchoredTransform* parent = nullptr;
    AnchoredTransform* child = nullptr;
    ScriptObject* parentSelf = nullptr;
    ScriptObject* childSelf = nullptr;
};

using Getter = void (*)(ScriptObject*, Vector2*);
using Setter = void (*)(ScriptObject*, const Vector2*);

// Each setting round-trips and lays the rectangle out again; a value within ten
// units in the last place of the stored one, or a zero of the other sign, is
// the same value and leaves the layout alone.
TEST_F(AnchoredTransformBindingsTest, SettersStoreChangedValuesAndIgnoreNearlyEqualOnes)
{
    struct Case
    {
        const char* name;
        Getter get;
        Setter set;
        Vector2 value;
    };
    // The zero components are deliberate inputs: anchor min has a zero y for the signed zero
    // check, and the pivot a zero x, where a few units are tiny denormal numbers.
    const Case cases[] = {
        {"anchor min", AnchoredTransform_GetAnchorMin, AnchoredTransform_SetAnchorMin, Vector2(0.25f, 0.0f)},
        {"anchor max", AnchoredTransform_GetAnchorMax, AnchoredTransform_SetAnchorMax, Vector2(0.75f, 1.0f)},
        {"anchored position", AnchoredTransform_GetAnchoredPosition, AnchoredTransform_SetAnchoredPosition,
         Vector2(3.0f, -4.0f)},
        {"pivot", AnchoredTransform_GetPivot, AnchoredTransform_SetPivot, Vector2(0.0f, 1.0f)},
    };
    for (const Case& c : cases)
    {
        // Taken anew for each case, because the settings of earlier cases stay in force.
        const Rect before = RectOf(childSelf);
        c.set(childSelf, &c.value);
        Vector2 read;
        c.get(childSelf, &read);
        EXPECT_EQ(read, c.value) << c.name;
        EXPECT_FALSE(child->IsRectDirty()) << c.name << ": laid out at once";
        const Rect after = RectOf(childSelf);
        // Some settings move the child without changing its rectangle, so this fails only if the
        // rectangle is unchanged and the local position is still zero.
        EXPECT_FALSE(after == before && child->GetLocalPosition() == Vector3()) << c.name;

        // Five units above, and -0 for the stored +0: neither is a change.
        const Vector2 near(UnitsAbove(c.value.x, 5), c.value.y == 0.0f ? -0.0f : UnitsAbove(c.value.y, 5));
        c.set(childSelf, &near);
        c.get(childSelf, &read);
        // Compared as bytes because == takes -0 and +0 as equal and would miss a replaced zero.
        EXPECT_EQ(std::memcmp(&read, &c.value, sizeof read), 0) << c.name << ": the stored bits stay";
        // Eleven units away is a change.
        const Vector2 far(UnitsAbove(c.value.x, 11), c.value.y);
        c.set(childSelf, &far);
        c.get(childSelf, &read);
        EXPECT_EQ(read.x, far.x) << c.name;
    }
    const Vector2 size(10.0f, 20.0f);
    AnchoredTransform_SetSizeDelta(childSelf, &size);
    EXPECT_EQ(child->GetSizeDelta(), size);
}

TEST_F(AnchoredTransformBindingsTest, TheRectangleFollowsAChangeOfTheParentsSize)
{
    // The child stretches over its whole parent, with no size offset of its own.
    const Vector2 zero(0.0f, 0.0f), one(1.0f, 1.0f);
    AnchoredTransform_SetAnchorMin(childSelf, &zero);
    AnchoredTransform_SetAnchorMax(childSelf, &one);
    AnchoredTransform_SetSizeDelta(childSelf, &zero);
    Rect r = RectOf(childSelf);
    // With anchors at 0 and 1 and no size offset the child has its parent's size, here the 100 by
    // 100 that Reset gave.
    EXPECT_FLOAT_EQ(r.width, 100.0f);
    EXPECT_FLOAT_EQ(r.height, 100.0f);

    const Vector2 wide(300.0f, 40.0f);
    // The parent is a root, so its size delta is its whole size. The child is not touched, so its
    // new rectangle must come from the parent's change.
    AnchoredTransform_SetSizeDelta(parentSelf, &wide);
    r = RectOf(childSelf);
    // The rectangle is measured from the pivot, at the centre by default: -0.5 times 300 is -150,
    // and -0.5 times 40 is -20.
    EXPECT_FLOAT_EQ(r.x, -150.0f);
    EXPECT_FLOAT_EQ(r.y, -20.0f);
    EXPECT_FLOAT_EQ(r.width, 300.0f);
    EXPECT_FLOAT_EQ(r.height, 40.0f);
}

TEST_F(AnchoredTransformBindingsTest, InertMembersProbeLimitsAndAMissingReceiver)
{
    EXPECT_EQ(AnchoredTransform_GetDrivenBy(childSelf), nullptr);
    // The setters accept a value and drop it, so the getters go on returning null and zero.
    AnchoredTransform_SetDrivenBy(childSelf, parentSelf);
    EXPECT_EQ(AnchoredTransform_GetDrivenBy(childSelf), nullptr);
    AnchoredTransform_SetDrivenProperties(childSelf, 0x7F);
    EXPECT_EQ(AnchoredTransform_GetDrivenProperties(childSelf), 0);

    // Removes any existing manager, so the one found after the query must have been made by it.
    EnvironmentProbeManager::Destroy();
    EXPECT_EQ(EnvironmentProbe_GetMinBakedResolution(), 16);
    EXPECT_NE(GetEnvironmentProbeManager(), nullptr) << "asking for a limit makes the probe manager";
    EXPECT_EQ(EnvironmentProbe_GetMaxBakedResolution(), 2048);

    Rect r;
    Vector2 v(1.0f, 1.0f);
    // If a call raised nothing, Raised gives an empty string and the search fails. Searching
    // within the name also accepts one with a namespace in front.
    for (const auto& call : std::vector<std::function<void()>>{
             [&] { AnchoredTransform_GetRect(nullptr, &r); },
             [&] { AnchoredTransform_SetPivot(nullptr, &v); },
             [&] { AnchoredTransform_GetDrivenBy(nullptr); },
             [&] { AnchoredTransform_SetDrivenProperties(nullptr, 1); },
         })
        EXPECT_NE(Raised(call).find("NullReferenceException"), std::string::npos);
}

} // namespace
