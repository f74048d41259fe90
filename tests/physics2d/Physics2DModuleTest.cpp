/*
 * Checks that the physics module plugs into the program as a whole: its classes in the type
 * registry, its callbacks in the shared lists, its interface object and the bookkeeping that
 * object holds. The tests call the create and destroy functions directly and then read the same
 * global state that `GetPhysics2DModule` and `Module()` hand out. Tests that tear the interface
 * down therefore build it again before they end.
 */
#include "Physics2DTestSupport.h"

#include "app/ModuleCallbacks.h"

namespace
{

class Physics2DModuleTest : public Physics2DTest
{
};

TEST_F(Physics2DModuleTest, TheInitialiserRegistersTheClassesInOrderAndTheThreeCallbacks)
{
    const std::pair<int32_t, const char*> expected[] = {
        {19, "Physics2DOptions"},     {50, "Body2D"},           {62, "SurfaceMaterial2D"},
        {53, "Collider2D"},           {58, "CircleCollider2D"}, {70, "CapsuleCollider2D"},
        {60, "PolygonCollider2D"},    {61, "BoxCollider2D"},    {68, "EdgeChainCollider2D"},
        {230, "Joint2D"},             {229, "PinnedJoint2D"},   {232, "DistanceJoint2D"},
        {256, "FrictionJoint2D"},     {233, "RevoluteJoint2D"}, {254, "MotorJoint2D"},
        {234, "PrismaticJoint2D"},    {231, "SpringJoint2D"},   {257, "MouseJoint2D"},
        {255, "WeldJoint2D"},         {235, "WheelJoint2D"},    {246, "SteppedBehaviour2D"},
        {247, "ForceApplier2D"},      {248, "ForceArea2D"},     {249, "DirectionalForceArea2D"},
        {253, "BuoyancyArea2D"},      {250, "RadialForceArea2D"}, {251, "OneWayPlatform2D"},
        {252, "SurfaceSpeedArea2D"},
    };
    ASSERT_EQ(std::size(expected), 28u);
    const TypeRegistry* registry = GetTypeRegistry();
    for (auto [id, name] : expected)
    {
        const TypeInfo* type = registry->FindById(id);
        // An ASSERT, as the next check reads through the pointer; a missing class ends the test
        // here with its name.
        ASSERT_NE(type, nullptr) << name;
        EXPECT_STREQ(type->name, name);
    }
    for (int32_t abstractId : {53, 230, 229, 246, 248})
        EXPECT_TRUE(registry->FindById(abstractId)->isAbstract) << abstractId;
    EXPECT_TRUE(registry->FindById(19)->IsDerivedFrom(GlobalManager::GetClassTypeInfo()));
    EXPECT_TRUE(registry->FindById(247)->IsDerivedFrom(registry->FindById(246)));

    // The module's three callbacks sit in the shared lists.
    ModuleCallbacks* callbacks = GetModuleCallbacks();
    // Compares function pointers by address and looks through the whole list, so other modules may
    // have entries before or after.
    auto holds = [](const CallbackList& list, void (*callback)()) {
        for (uint32_t i = 0; i < list.GetCount(); ++i)
            if (list.GetEntry(i).function == callback)
                return true;
        return false;
    };
    EXPECT_TRUE(holds(callbacks->registerBindings, &RegisterPhysics2DScriptBindings));
    EXPECT_TRUE(holds(callbacks->createInterfaces, &CreatePhysics2DModuleInterface));
    EXPECT_TRUE(holds(callbacks->destroyInterfaces, &DestroyPhysics2DModuleInterface));
}

TEST_F(Physics2DModuleTest, TheInterfaceLivesInItsCategoryAndGoesWithTheDestroyCallback)
{
    DestroyPhysics2DModuleInterface();
    EXPECT_EQ(GetPhysics2DModule(), nullptr);
    // Static, because the observer is a plain function pointer and its lambda can capture nothing.
    // The clear drops what an earlier run in the same process left behind.
    static std::vector<uint32_t> categories;
    categories.clear();
    SetAllocationObserver([](uint32_t, MemoryCategory category) { categories.push_back(uint32_t(category)); });
    CreatePhysics2DModuleInterface();
    // Taken off before the first ASSERT, which could return early and leave the observer in place
    // for later tests.
    SetAllocationObserver(nullptr);
    ASSERT_NE(GetPhysics2DModule(), nullptr);
    EXPECT_NE(std::find(categories.begin(), categories.end(), 36u), categories.end());
    // Created twice, it is kept.
    Physics2DModuleInterface* first = GetPhysics2DModule();
    CreatePhysics2DModuleInterface();
    EXPECT_EQ(GetPhysics2DModule(), first);
    // A world owner made anew takes the module that exists.
    Physics2DWorld::Destroy();
    Physics2DWorld::Create();
    EXPECT_EQ(Physics2DWorld::Get()->GetModule(), first);
}

TEST_F(Physics2DModuleTest, TheBodyListsKeepDepthsAndTheIgnoredPairsForgetAGoneCollider)
{
    Entity* e = MakeEntity();
    // 66 children below the first entity put the last one 66 levels down, past the last list index
    // of 63.
    for (int i = 0; i < 66; ++i)
        e = MakeEntity(e);
    auto* deep = Add<Body2D>(e);
    EXPECT_EQ(Module()->bodyLists[63].next, &deep->depthNode) << "deeper than 63 shares list 63";
    Module()->RemoveBody(deep);
    EXPECT_FALSE(deep->depthNode.IsInList());
    // Taking a body out marks the lists as changed, just as the node itself is unlinked.
    EXPECT_TRUE(Module()->bodyListsChanged);

    auto* a = Add<TestCircle2D>(MakeEntity());
    auto* b = Add<TestCircle2D>(MakeEntity());
    auto* c = Add<TestCircle2D>(MakeEntity());
    Module()->SetColliderPairIgnored(a, b, true);
    Module()->SetColliderPairIgnored(b, c, true);
    // Drops a-b and leaves b-c, hence one pair. That one is then asked for as (c, b), since the
    // order of a pair must not matter.
    Module()->ForgetIgnoredCollider(a);
    EXPECT_EQ(Module()->ignoredPairs.size(), 1u);
    EXPECT_TRUE(Module()->IsColliderPairIgnored(c, b));
    EXPECT_FALSE(Module()->IsColliderPairIgnored(a, b));
}

} // namespace
