#include "app/DeferredRelease.h"
#include "resources/objects/ComponentCreation.h"
#include "resources/objects/EntityServices.h"
#include "resources/objects/ObjectDestruction.h"
#include "object/ComponentRules.h"
#include "object/EntityTestSupport.h"
#include "object/managed/ScriptArrays.h"
#include "object/managed/ScriptObjects.h"
#include "scene/script/ScriptComponent.h"
#include "support/LogCapture.h"
#include "support/ScriptTestRuntime.h"

#include <algorithm>
#include <cstring>
#include <map>
#include <string>
#include <vector>

namespace
{

// A component class registered under a fixed persistent id.
template <int Id, class Parent> class RuleClass : public Parent
{
    // The template's Id only makes the C++ type distinct. The id the rules see is the one passed
    // to RegisterClass, so the two numbers have to be kept equal by hand.
    GANNET_CLASS(RuleClass, Parent)
public:
    using Parent::Parent;
};

using Renderer = RuleClass<25, Component>;
using StreakRenderer = RuleClass<96, Renderer>;
using Collider = RuleClass<56, Component>;
using MultipleCollider = RuleClass<65, Collider>;
using SingleCollider = RuleClass<143, Collider>;
using Body2D = RuleClass<50, Component>;
using Light = RuleClass<108, Component>;
using Joint2D = RuleClass<247, Component>;
using ForceArea2D = RuleClass<248, Component>;
using AreaA = RuleClass<249, ForceArea2D>;
using AreaB = RuleClass<250, ForceArea2D>;
using Body3D = RuleClass<54, Component>;
using KinematicBody3D = RuleClass<330, Body3D>;
using Joint3D = RuleClass<57, Component>;
using Cloth = RuleClass<230, Component>;
using EffectorBase = RuleClass<180, Component>;
using PointEffector = RuleClass<331, EffectorBase>;
using SurfaceEffector = RuleClass<332, EffectorBase>;
using Buoyancy = RuleClass<169, Component>;

// Records the object steps that ResetAndWakeObject runs.
class ResetProbe : public ProbeComponent
{
    GANNET_CLASS(ResetProbe, ProbeComponent)
public:
    using ProbeComponent::ProbeComponent;
    // The matching wake entry is written by ProbeComponent, into the same event list, so the order
    // of the three steps can be compared.
    void Reset() override { ProbeEvents().push_back("reset"); }
    void AfterReset() override { ProbeEvents().push_back("after reset"); }
};

// Destroys itself, through the checked path, when it is first deactivated.
class SelfDestroyingComponent : public ProbeComponent
{
    GANNET_CLASS(SelfDestroyingComponent, ProbeComponent)
public:
    using ProbeComponent::ProbeComponent;
    void Deactivate(int32_t) override
    {
        // Counted before the nested destruction, which deactivates the component again: the second
        // call sees 2 and does not recurse. The counter is static so that it can be read after the
        // component is gone, and nothing here touches the object after it has destroyed itself.
        ++deactivations;
        if (deactivations == 1)
            DestroyObjectWithChecks(this, false);
    }
    static inline int deactivations = 0;
};

class ComponentRulesTest : public EntityFixture
{
protected:
    void RegisterMoreClasses() override
    {
        // The tables spread each rule over the derived classes that are registered, so tables left
        // from another set of classes would give wrong answers. They are dropped before the
        // classes change, and again in TearDown.
        DestroyComponentRuleTables();
        // The trailing true marks a class as abstract. Such a class cannot be added itself, and a
        // requirement that names it is met by a derived class.
        RegisterClass<Renderer>({25, "Renderer", "", true});
        RegisterClass<StreakRenderer>({96, "StreakRenderer"});
        RegisterClass<Collider>({56, "Collider", "", true});
        RegisterClass<MultipleCollider>({65, "MultipleCollider"});
        RegisterClass<SingleCollider>({143, "SingleCollider"});
        RegisterClass<Body2D>({50, "Body2D"});
        RegisterClass<Light>({108, "Light"});
        RegisterClass<Joint2D>({247, "Joint2D"});
        RegisterClass<ForceArea2D>({248, "ForceArea2D", "", true});
        RegisterClass<AreaA>({249, "AreaA"});
        RegisterClass<AreaB>({250, "AreaB"});
        RegisterClass<Body3D>({54, "Body3D"});
        RegisterClass<KinematicBody3D>({330, "KinematicBody3D"});
        RegisterClass<Joint3D>({57, "Joint3D"});
        RegisterClass<Cloth>({230, "Cloth"});
        RegisterClass<EffectorBase>({180, "EffectorBase", "", true});
        RegisterClass<PointEffector>({331, "PointEffector"});
        RegisterClass<SurfaceEffector>({332, "SurfaceEffector"});
        RegisterClass<Buoyancy>({169, "Buoyancy"});
        RegisterClass<ResetProbe>({320, "ResetProbe"});
        RegisterClass<SelfDestroyingComponent>({321, "SelfDestroyingComponent"});
        RegisterScriptComponentClass();
    }
    void TearDown() override
    {
        // Done here for the derived script fixtures too, so no test leaves callbacks behind that
        // return classes of a runtime that has ended.
        SetScriptClassServices(nullptr);
        EntityFixture::TearDown();
        DestroyComponentRuleTables();
    }
    template <class T> T* AddTo(Entity* entity)
    {
        // Adds without planning: requirements are not created and conflicts are not looked at.
        // Tests use this to build entities that the checked path would refuse, such as a Joint3D
        // without a body.
        T* component = Make<T>();
        entity->AddComponent(component);
        return component;
    }
};

std::vector<int32_t> Ids(const DynamicArray<int32_t>& ids)
{
    // Copied to a std::vector so that the comparison goes by content and a failure prints the ids.
    return std::vector<int32_t>(ids.begin(), ids.end());
}

TEST_F(ComponentRulesTest, TablesReachDerivedClassesAndAnswerEmptyForOthers)
{
    // One row holds the expected answers for a class id. Classes without rules, and ids that are
    // not registered, must give empty lists and false instead of failing.
    struct Case
    {
        int32_t classId;
        std::vector<int32_t> required;
        std::vector<int32_t> conflicts;
        bool multiple;
    };
    const Case cases[] = {
        {96, {4}, {}, false},              // derived from Renderer, which alone was named
        {65, {4}, {50, 53, 230}, true},    // a collider in the multiple-instances set
        {143, {4}, {50, 53, 230}, false},  // a collider that is not
        {50, {4}, {54, 56, 57, 75}, false},
        {249, {}, {54, 56, 248}, false},   // area effectors conflict with each other
        {114, {}, {}, true},
        {999, {}, {}, false},              // not registered
    };
    for (const Case& c : cases)
    {
        // The comparison includes the order, so the expected lists have to name their ids in the
        // order in which the tables return them.
        EXPECT_EQ(Ids(GetRequiredComponentClasses(c.classId)), c.required) << c.classId;
        EXPECT_EQ(Ids(GetConflictingComponentClasses(c.classId)), c.conflicts) << c.classId;
        EXPECT_EQ(AllowsMultipleComponents(c.classId), c.multiple) << c.classId;
    }
    EXPECT_TRUE(IsTransformClass(4));
    // 224 is the anchored transform, which takes the place of the plain one with id 4, so both
    // count as transforms.
    EXPECT_TRUE(IsTransformClass(224));
    EXPECT_FALSE(IsTransformClass(1));
}

TEST_F(ComponentRulesTest, CanAddComponentOfClass)
{
    Entity* lit = MakeEntity("lit");
    AddTo<Light>(lit);
    // Light allows one instance, and the entity has it. A collider neither conflicts with Light
    // nor is there yet, so 65 is allowed.
    EXPECT_FALSE(CanAddComponentOfClass(lit, 108));
    EXPECT_TRUE(CanAddComponentOfClass(lit, 65));

    Entity* colliders = MakeEntity("colliders");
    AddTo<MultipleCollider>(colliders);
    EXPECT_TRUE(CanAddComponentOfClass(colliders, 65));
    EXPECT_FALSE(CanAddComponentOfClass(colliders, 50)) << "a collider subclass conflicts with Body2D";
    AddTo<SingleCollider>(colliders);
    // The single collider is refused because one is already there, not because of the
    // MultipleCollider beside it, which did not keep the first one from being added.
    EXPECT_FALSE(CanAddComponentOfClass(colliders, 143));
    // Counting goes by is-a: one MultipleCollider and one SingleCollider make 2 for their parent
    // 56.
    EXPECT_EQ(colliders->CountComponentsOfClass(56), 2);
    // Slot 0 holds the transform, so slot 1 is the first collider, and the first component in
    // conflict is the one returned.
    EXPECT_EQ(colliders->FindConflictingComponent(50), colliders->GetComponentAtIndex(1));

    Entity* area = MakeEntity("area");
    AddTo<AreaA>(area);
    // AreaB was never on the entity. It is refused because AreaA derives from 248, and 248 is in
    // the conflict list that both areas share.
    EXPECT_FALSE(CanAddComponentOfClass(area, 250));
    EXPECT_TRUE(CanAddComponentOfClass(area, 96));
}

TEST_F(ComponentRulesTest, PendingListsTestIsA)
{
    PendingComponentList pending(MemoryCategory::Default);
    // An entry pairs a class id with a script class, which is null for a native component. The id
    // 65 matches its parent 56 and itself, but not its sibling 143, and an unregistered id matches
    // nothing.
    pending.PushBack({65, nullptr});
    EXPECT_TRUE(PendingListHasSubclassOf(pending, 56));
    EXPECT_TRUE(PendingListHasSubclassOf(pending, 65));
    EXPECT_FALSE(PendingListHasSubclassOf(pending, 143));
    EXPECT_FALSE(PendingListHasSubclassOf(pending, 999));
    pending.Free();
}

// Managed classes of the test script runtime: Governing <- Base <- Player, Other
// apart, and the core class that stands for Light. Governing rules every class
// but Other.
class ComponentScriptRulesTest : public ComponentRulesTest
{
protected:
    void SetUp() override
    {
        ComponentRulesTest::SetUp();
        // The script classes below need a running runtime. A failed ASSERT in SetUp makes
        // GoogleTest skip the test body, so the tests can rely on the class pointers.
        ASSERT_TRUE(runtime.Start());
        ScriptImage* game = runtime.Image("Game");
        s_Governing = runtime.Class(game, "Game", "Governing", runtime.EngineObjectClass());
        s_Base = runtime.Class(game, "Game", "Base", s_Governing);
        s_Derived = runtime.Class(game, "Game", "Player", s_Base);
        s_Other = runtime.Class(game, "Game", "Other", runtime.EngineObjectClass());
        s_CoreLight = runtime.Class(game, kEngineScriptNamespace, "Light", runtime.EngineObjectClass());
        // Installed after the classes are made, since the callbacks hand out the static pointers
        // set above.
        SetScriptClassServices(&kServices);
    }

    static inline ScriptClass* s_Governing = nullptr;
    static inline ScriptClass* s_Base = nullptr;
    static inline ScriptClass* s_Derived = nullptr;
    static inline ScriptClass* s_Other = nullptr;
    static inline ScriptClass* s_CoreLight = nullptr;
    // The callbacks are plain function pointers and cannot capture, which is why the classes they
    // return are static. The first maps a native class index to its script class, here for Light
    // alone. The second names the class that governs a script class, or null when there is none.
    static inline const ScriptClassServices kServices = {
        [](int32_t classIndex) -> ScriptClass* {
            return classIndex == Light::GetClassTypeInfo()->classIndex ? s_CoreLight : nullptr;
        },
        [](ScriptClass* klass) -> ScriptClass* { return klass == s_Other ? nullptr : s_Governing; },
        nullptr,
        nullptr,
    };
    ScriptTestRuntime runtime{GANNET_SCRIPT_RUNTIME_LIBRARY};
};

TEST_F(ComponentScriptRulesTest, ScriptClassMatching)
{
    Entity* entity = MakeEntity("scripted");
    Light* light = AddTo<Light>(entity);
    ScriptComponent* other = AddTo<ScriptComponent>(entity);
    other->SetScriptObject(NewScriptObject(s_Other));
    ScriptComponent* derived = AddTo<ScriptComponent>(entity);
    derived->SetScriptObject(NewScriptObject(s_Derived));

    EXPECT_EQ(GetComponentOfClassOrScript(entity, 114, s_Base), derived);
    // The script with Other sits before the one with Player, so the Base lookup above has to step
    // over a script component whose class does not fit instead of stopping at the first 114.
    EXPECT_EQ(GetComponentOfClassOrScript(entity, 114, s_Other), other);
    // For a script component the class id alone is not enough: without a script class nothing
    // matches. A native class such as 108 is found by its id.
    EXPECT_EQ(GetComponentOfClassOrScript(entity, 114, nullptr), nullptr);
    EXPECT_EQ(GetComponentOfClassOrScript(entity, 108, nullptr), light);
    // By class id the script class must be the component's own.
    EXPECT_EQ(GetComponentByClassId(entity, 114, s_Base), nullptr);
    EXPECT_EQ(GetComponentByClassId(entity, 114, s_Derived), derived);
    EXPECT_EQ(GetComponentByClassId(entity, 114, nullptr), nullptr);
    // The script class is ignored for a native component, so even an unrelated one does not stop
    // the match.
    EXPECT_EQ(GetComponentByClassId(entity, 108, s_Other), light);
    EXPECT_EQ(GetComponentByClassId(nullptr, 108, nullptr), nullptr);

    EXPECT_TRUE(ComponentMatchesScriptClass(derived, s_Base));
    EXPECT_FALSE(ComponentMatchesScriptClass(other, s_Base));
    // A native component matches through the services: Light's class index gives the core class,
    // which is then compared.
    EXPECT_TRUE(ComponentMatchesScriptClass(light, s_CoreLight));
    EXPECT_FALSE(ComponentMatchesScriptClass(light, nullptr));

    PendingComponentList pending(MemoryCategory::Default);
    pending.PushBack({108, nullptr});
    // A planned native entry is matched through the same mapping, before any component exists.
    // Base is found only after the Player entry goes in, because Player derives from it.
    EXPECT_TRUE(PendingListHasScriptClass(pending, s_CoreLight));
    EXPECT_FALSE(PendingListHasScriptClass(pending, s_Base));
    pending.PushBack({114, s_Derived});
    EXPECT_TRUE(PendingListHasScriptClass(pending, s_Base));
    pending.Free();

    ScriptClass* governing = nullptr;
    ScriptClass* clash = nullptr;
    // Base is not on the entity, but its governing class is also a base of Player. That makes
    // Player the clash, although Base and Player are different classes.
    EXPECT_FALSE(CheckScriptClassUnique(entity, s_Base, governing, clash));
    EXPECT_EQ(governing, s_Governing);
    EXPECT_EQ(clash, s_Derived);
    EXPECT_TRUE(CheckScriptClassUnique(entity, s_Other, governing, clash));
    // The output is set to null when no class governs, so the value left by the call before does
    // not survive.
    EXPECT_EQ(governing, nullptr);

    // Without the core class table no class governs.
    SetScriptClassServices(nullptr);
    EXPECT_TRUE(CheckScriptClassUnique(entity, s_Base, governing, clash));
    // The script objects are let go here, before the fixture destroys the components that hold
    // them.
    other->SetScriptObject(nullptr);
    derived->SetScriptObject(nullptr);
}

TEST_F(ComponentRulesTest, LookUpsThroughTheHierarchy)
{
    Entity* grandparent = MakeEntity("grandparent");
    Entity* parent = MakeEntity("parent");
    Entity* child = MakeEntity("child");
    Parent(grandparent, parent);
    Parent(parent, child);
    MultipleCollider* collider = AddTo<MultipleCollider>(grandparent);

    EXPECT_EQ(FindComponentInParents(child, 56), collider);
    EXPECT_EQ(FindComponentInParentsExact(child, 65), collider);
    // The exact lookup compares the component's own class id, so the parent id 56 finds nothing
    // although the is-a lookup above does.
    EXPECT_EQ(FindComponentInParentsExact(child, 56), nullptr);
    // An unregistered class and an entity without a transform, which has no way up to a parent,
    // both answer null.
    EXPECT_EQ(FindComponentInParents(child, 999), nullptr);
    EXPECT_EQ(FindComponentInParents(MakeEntity("bare", false), 56), nullptr);

    EXPECT_EQ(GetTransformOf(collider), grandparent->GetTransform());
    EXPECT_EQ(GetTransformOf(child), child->GetTransform());
    EXPECT_EQ(GetTransformOf(MakeLoose<ProbeTexture>()), nullptr);
    // A loose component belongs to no entity and so has no transform to give. Objects that are
    // neither entity nor component, and null, answer the same way.
    EXPECT_EQ(GetTransformOf(MakeLoose<ProbeComponent>()), nullptr);
    EXPECT_EQ(GetTransformOf(nullptr), nullptr);

    parent->SetTag(7);
    child->SetTag(8);
    // Children first: an entity under an inactive parent is not effectively active, so the
    // hierarchy comes alive when the grandparent follows last.
    for (Entity* entity : {child, parent, grandparent})
        entity->Activate();
    EXPECT_EQ(FindEntityWithTag(7), parent);
    EXPECT_EQ(FindEntityWithTag(8), child);
    // The grandparent is the one entity here whose tag was never set, so tag 0 finds it.
    EXPECT_EQ(FindEntityWithTag(0), grandparent);
    EXPECT_EQ(FindEntityWithTag(9), nullptr);
}

TEST_F(ComponentRulesTest, HierarchyQueriesPathsAndTags)
{
    Entity* root = MakeEntity("root");
    Entity* middle = MakeEntity("middle");
    Entity* leaf = MakeEntity("leaf");
    Parent(root, middle);
    Parent(middle, leaf);
    MultipleCollider* top = AddTo<MultipleCollider>(root);
    SingleCollider* bottom = AddTo<SingleCollider>(leaf);
    AddTo<Light>(middle);

    // Is-a the class, the entity first and then down the children.
    DynamicArray<Component*> found(MemoryCategory::Temporary);
    GetComponentsOfClassIdInChildren(root, 56, found);
    EXPECT_EQ(std::vector<Component*>(found.begin(), found.end()), (std::vector<Component*>{top, bottom}));
    // The array is emptied between queries, so that the sizes checked below count the results of
    // one query alone.
    found.ResizeUninitialized(0);
    GetComponentsOfClassId(root, 65, found);
    // Without the children only the root's own collider is found; the one on the leaf does not
    // count.
    EXPECT_EQ(found.size(), 1u);

    // Nothing is active yet: only include-inactive sees the hierarchy.
    found.ResizeUninitialized(0);
    GetComponentsInChildren(root, false, Collider::GetClassTypeInfo(), found);
    EXPECT_TRUE(found.empty());
    GetComponentsInChildren(root, true, Collider::GetClassTypeInfo(), found);
    EXPECT_EQ(found.size(), 2u);

    EXPECT_STREQ(GetEntityPath(root).c_str(), "root");
    // A component gives the path of its entity, and an object without an entity gives an empty
    // one.
    EXPECT_STREQ(GetEntityPath(bottom).c_str(), "root/middle/leaf");
    EXPECT_STREQ(GetEntityPath(MakeLoose<ProbeTexture>()).c_str(), "");
    EXPECT_STREQ(GetEntityPathForMessage(nullptr).c_str(), "");
    // The variant for messages brings its own line break and label, and is empty for null, so it
    // can be appended to a text without a check.
    EXPECT_STREQ(GetEntityPathForMessage(leaf).c_str(), "\nIn the entity path: 'root/middle/leaf'");

    middle->SetTag(7);
    leaf->SetTag(7);
    // Only active entities are found by tag, so the hierarchy is activated before the search.
    for (Entity* entity : {leaf, middle, root})
        entity->Activate();
    DynamicArray<Entity*> tagged(MemoryCategory::Temporary);
    FindEntitiesWithTag(7, tagged);
    EXPECT_EQ(tagged.size(), 2u);
    tagged.ResizeUninitialized(0);
    FindEntitiesWithTag(9, tagged);
    EXPECT_TRUE(tagged.empty());
    found.ResizeUninitialized(0);
    GetComponentsInChildren(root, false, Collider::GetClassTypeInfo(), found);
    // The query that found nothing while the hierarchy was inactive now returns both colliders
    // without include-inactive.
    EXPECT_EQ(found.size(), 2u);
}

TEST_F(ComponentRulesTest, CheckedDestructionRefusesInItsOrder)
{
    Entity* entity = MakeEntity("entity");
    Light* light = AddTo<Light>(entity);
    // The id is taken while the object lives. Afterwards the lookup by id is the way to ask
    // whether it is gone, since the pointer may no longer be read.
    const InstanceId lightId = light->GetInstanceId();
    LogCapture log;

    DestroyObjectWithChecks(nullptr, false);
    EXPECT_TRUE(LogCapture::Records().empty());

    // Inside a callback batch nothing goes at once.
    const int32_t mode = ExchangeActivationMode(1);
    DestroyObjectWithChecks(light, false);
    DestroyObjectWithChecks(entity, false);
    // The mode is put back before the later steps, which would otherwise be refused for being
    // inside a callback batch. Each refusal has its own line, one for a component and one for an
    // entity.
    ExchangeActivationMode(mode);
    ASSERT_EQ(LogCapture::Records().size(), 2u);
    EXPECT_EQ(LogCapture::Records()[0].line, kDestroyDuringCallbackLine);
    EXPECT_EQ(LogCapture::Records()[1].line, kDestroyEntityDuringCallbackLine);
    EXPECT_EQ(FindLiveObject(lightId), light);

    // A transform goes only with its entity.
    DestroyObjectWithChecks(entity->GetTransform(), true);
    ASSERT_EQ(LogCapture::Records().size(), 3u);
    EXPECT_EQ(LogCapture::Records()[2].line, kDestroyTransformLine);
    EXPECT_NE(entity->GetTransform(), nullptr);

    // Otherwise the component leaves its entity and is destroyed.
    DestroyObjectWithChecks(light, false);
    EXPECT_EQ(FindLiveObject(lightId), nullptr);
    // The transform is what remains.
    EXPECT_EQ(entity->GetComponentCount(), 1u);

    // A loose component is destroyed directly.
    Light* loose = Make<Light>();
    const InstanceId looseId = loose->GetInstanceId();
    DestroyObjectWithChecks(loose, false);
    EXPECT_EQ(FindLiveObject(looseId), nullptr);
    // Still 3: neither of the two successful destructions logged anything.
    EXPECT_EQ(LogCapture::Records().size(), 3u);
}

TEST_F(ComponentRulesTest, CanRemoveComponentKeepsRequirements)
{
    Entity* entity = MakeEntity("entity");
    Body2D* first = AddTo<Body2D>(entity);
    AddTo<Joint2D>(entity);
    AddTo<Joint2D>(entity);
    String message;
    // Both joints need the only body, so the message lists each of them, even with the same name
    // twice. The -1 says that no other class will take the component's place.
    EXPECT_FALSE(CanRemoveComponent(first, -1, &message));
    EXPECT_STREQ(message.c_str(), "Cannot remove Body2D: Joint2D, Joint2D depends on it.");

    // With a second body either one can go.
    Body2D* second = AddTo<Body2D>(entity);
    EXPECT_TRUE(CanRemoveComponent(second, -1, &message));
    // The message is emptied on success, so the text of the refusal before it does not linger.
    EXPECT_STREQ(message.c_str(), "");

    EXPECT_FALSE(CanRemoveComponent(entity->GetTransform(), -1, &message));
    // A transform cannot be removed while its entity lives, and this message quotes the entity's
    // name. A component without an entity is refused as well.
    EXPECT_NE(std::string(message.c_str()).find("\"entity\""), std::string::npos) << message.c_str();
    EXPECT_FALSE(CanRemoveComponent(MakeLoose<Light>(), -1, &message));

    // The checked destruction logs the refusal and keeps the component.
    DestroySceneObject(entity->TakeComponentAtIndex(entity->IndexOfComponent(second)));
    // The second body is gone again, which makes the first one the joints' only provider once
    // more. Capturing starts here, so the records hold just the two refusals.
    LogCapture log;
    DestroyObjectWithChecks(first, false);
    DestroyObjectWithChecks(entity->GetTransform(), false);
    ASSERT_EQ(LogCapture::Records().size(), 2u);
    EXPECT_EQ(LogCapture::Records()[0].line, kRemoveRequiredComponentLine);
    EXPECT_EQ(LogCapture::Records()[1].line, kRemoveRequiredComponentLine);
    EXPECT_EQ(entity->IndexOfComponent(first), 1);
}

TEST_F(ComponentRulesTest, AComponentThatDestroysItselfWhileDeactivatedGoesOnce)
{
    Entity* entity = MakeEntity("entity");
    SelfDestroyingComponent::deactivations = 0;
    SelfDestroyingComponent* component = AddTo<SelfDestroyingComponent>(entity);
    const InstanceId id = component->GetInstanceId();
    entity->Activate();
    // The outer call deactivates the component (1), which destroys itself through a nested call,
    // which deactivates it again (2) and deletes it. The outer call then has to notice that the
    // object is gone and must not delete it a second time.
    DestroyObjectWithChecks(component, false);
    EXPECT_EQ(FindLiveObject(id), nullptr);
    EXPECT_EQ(entity->GetComponentCount(), 1u);
    EXPECT_EQ(SelfDestroyingComponent::deactivations, 2);
}

// Global because the deactivation callback below is a plain function pointer and cannot capture a
// counter.
int32_t g_Counter = 0;

TEST_F(ComponentRulesTest, MarkHierarchyForDestruction)
{
    Entity* root = MakeEntity("root");
    Entity* first = MakeEntity("first");
    Entity* second = MakeEntity("second");
    Parent(root, first);
    Parent(root, second);
    AddTo<Light>(first);
    // Static for the same reason as above: the hook cannot capture. It is cleared because a static
    // keeps its content when the test is repeated.
    static std::vector<Entity*> s_Destroyed;
    s_Destroyed.clear();
    SetEntityDestroyHook([](Entity* entity) { s_Destroyed.push_back(entity); });
    int32_t counter = 0;
    MarkHierarchyForDestruction(root, counter);
    // The entity and its components are counted: root and transform make 2, first with its
    // transform and Light 3, second 2, so 7 in all. The hook sees a parent before its children.
    EXPECT_EQ(counter, 2 + 3 + 2);
    EXPECT_EQ(s_Destroyed, (std::vector<Entity*>{root, first, second}));
    EXPECT_EQ(second->GetActivationState(), kBeingDestroyed);
}

TEST_F(ComponentRulesTest, MarkingAnEntityInsideAnActivationPassIsRefused)
{
    Entity* parent = MakeEntity("parent");
    Entity* child = MakeEntity("child");
    Parent(parent, child);
    auto* probe = AddTo<ProbeComponent>(parent);
    probe->onDeactivate = [](ProbeComponent* self) { MarkHierarchyForDestruction(self->GetEntity(), g_Counter); };
    parent->Activate();
    // Set to 0 after the activation, so that the check at the end sees what the deactivation alone
    // did.
    g_Counter = 0;
    LogCapture log;
    parent->Deactivate(0);
    ASSERT_EQ(LogCapture::Records().size(), 1u);
    EXPECT_EQ(LogCapture::Records()[0].line, kMarkWhileActivatingLine);
    EXPECT_EQ(LogCapture::Records()[0].mode, 1u);
    // The refusal comes before anything is counted, and it holds for the whole subtree: the child
    // was not inside the callback itself, yet it stays unmarked.
    EXPECT_EQ(g_Counter, 0);
    EXPECT_NE(child->GetActivationState(), kBeingDestroyed);
}

TEST_F(ComponentRulesTest, ResetAndWakeObjectRunsTheStepsInOrder)
{
    ResetProbe* probe = MakeLoose<ResetProbe>();
    // The label is set before the call because the wake entry contains it, and older events are
    // dropped so that the list holds this call's steps alone.
    ProbeEvents().clear();
    probe->label = "probe";
    ResetAndWakeObject(probe);
    EXPECT_EQ(ProbeEvents(), (std::vector<std::string>{"reset", "after reset", "wake probe"}));
    // An object reset this way is woken with mode 0, unlike a component made in code, which gets
    // kMadeInCodeWakeMode.
    EXPECT_EQ(probe->wakeModes, std::vector<int32_t>{0});
}

// What the release batches did: the objects unregistered under each hold of the
// object lock, and the activation state each entity had then.
struct ReleaseRecord
{
    // One inner vector per hold of the lock, in the order of unregistration. This shows both how
    // large a batch was and who went before whom.
    std::vector<std::vector<SceneObject*>> batches;
    std::map<SceneObject*, uint32_t> entityStates;
    bool locked = false;
};
// The release operations are function pointers without a user argument, so they reach the record
// through this. It must be set for as long as the recording operations are installed.
ReleaseRecord* g_Release = nullptr;

const ObjectReleaseOperations kRecordingOperations{
    [] {
        // The lock is taken before the record changes and is given back after the flag is cleared,
        // so the record is guarded by the same lock as the registry.
        LockObjectRegistry();
        g_Release->locked = true;
        g_Release->batches.emplace_back();
    },
    [] {
        g_Release->locked = false;
        UnlockObjectRegistry();
    },
    [](SceneObject* object) {
        // An object unregistered outside a batch is left out of the batches, but the state of an
        // entity is noted in either case.
        if (g_Release->locked)
            g_Release->batches.back().push_back(object);
        // The state is read before UnregisterObject, while the entity is still registered.
        if (object->IsDerivedFrom(Entity::GetClassTypeInfo()))
            g_Release->entityStates[object] = static_cast<Entity*>(object)->GetActivationState();
        UnregisterObject(object);
    },
    DeleteSceneObject, FindLiveObject};

// Swaps the release operations for recording ones around each test. The order matters: the record
// and the operations are in place before the release thread starts, and the thread is stopped
// before they are taken away.
class HierarchyReleaseTest : public ComponentRulesTest
{
protected:
    void SetUp() override
    {
        ComponentRulesTest::SetUp();
        g_Release = &record;
        SetObjectReleaseOperations(kRecordingOperations);
        StartDeferredReleaseThread();
    }
    void TearDown() override
    {
        // The tests stop the thread themselves in order to read the record, so this call has to
        // cope with a thread that has already stopped.
        StopDeferredReleaseThread();
        SetObjectReleaseOperations(
            ObjectReleaseOperations{LockObjectRegistry, UnlockObjectRegistry, UnregisterObject, DeleteSceneObject,
                                    FindLiveObject});
        // Cleared after the standard operations are back, so no recording callback can run with a
        // null record.
        g_Release = nullptr;
        ComponentRulesTest::TearDown();
    }
    // The test destroys it; the fixture must not.
    void Released(Entity* entity) { std::erase(m_Entities, entity); }
    ReleaseRecord record;
};

TEST_F(HierarchyReleaseTest, SixHundredObjectsLeaveInBatchesChildrenFirst)
{
    // A root, 13 children of it and 22 grandchildren under each: 300 entities
    // with a transform each.
    Entity* root = MakeEntity("root");
    // A parent always enters the list before its children, which the activation below relies on
    // when it walks backwards.
    std::vector<Entity*> all{root};
    std::map<SceneObject*, SceneObject*> parentOf;
    for (int i = 0; i < 13; ++i)
    {
        Entity* child = MakeEntity("child");
        Parent(root, child);
        parentOf[child] = root;
        all.push_back(child);
        for (int j = 0; j < 22; ++j)
        {
            Entity* grandchild = MakeEntity("grandchild");
            Parent(child, grandchild);
            parentOf[grandchild] = child;
            all.push_back(grandchild);
        }
    }
    // 1 + 13 + 13 * 22 = 300.
    ASSERT_EQ(all.size(), 300u);
    // From the last made to the first, so that children are activated before their parent and the
    // root comes last.
    for (auto it = all.rbegin(); it != all.rend(); ++it)
        (*it)->Activate();
    DestroyObjectWithChecks(root, false);
    // Stopping the thread finishes the queued releases, so the record can be read without the lock
    // from here on.
    StopDeferredReleaseThread();
    // The pointers are dangling by now. They serve as values to compare, and none of them is
    // followed again.
    for (Entity* entity : all)
        Released(entity);

    std::vector<size_t> sizes;
    std::vector<SceneObject*> order;
    for (const auto& batch : record.batches)
    {
        sizes.push_back(batch.size());
        order.insert(order.end(), batch.begin(), batch.end());
    }
    // 300 entities and 300 transforms are 600 objects. The lock is given back after 256 of them,
    // so two full batches leave 88 for the third.
    EXPECT_EQ(sizes, (std::vector<size_t>{256, 256, 88}));
    ASSERT_EQ(order.size(), 600u);
    std::map<SceneObject*, size_t> position;
    for (size_t i = 0; i < order.size(); ++i)
        position[order[i]] = i;
    // Compares entities alone, and across batches too, since the positions run on from one batch
    // to the next.
    for (const auto& [child, parent] : parentOf)
        EXPECT_LT(position[child], position[parent]) << "children go before their parents";
    // The map holds entities and no transforms, hence 300 and not 600.
    ASSERT_EQ(record.entityStates.size(), 300u);
    for (const auto& [entity, state] : record.entityStates)
        EXPECT_EQ(state, kBeingDestroyed);
}

TEST_F(HierarchyReleaseTest, ProtectedObjectsGoWithTheirHierarchy)
{
    Entity* root = MakeEntity("root");
    Entity* child = MakeEntity("child");
    Parent(root, child);
    Light* light = AddTo<Light>(child);
    light->SetVisibilityFlags(kProtectedVisibilityBit);
    const InstanceId lightId = light->GetInstanceId();
    LogCapture log;
    DestroyObjectWithChecks(root, false);
    StopDeferredReleaseThread();
    // Both entities went with the root, so both leave the fixture's list, or it would destroy them
    // again.
    Released(root);
    Released(child);
    // The protected bit causes one log line and no more: the component still goes, because its
    // entity does.
    ASSERT_EQ(LogCapture::Records().size(), 1u);
    EXPECT_EQ(LogCapture::Records()[0].line, kProtectedObjectLine);
    EXPECT_EQ(FindLiveObject(lightId), nullptr);
}

TEST_F(HierarchyReleaseTest, AnEntityInsideAnActivationPassIsKeptWithItsSubtree)
{
    Entity* root = MakeEntity("root");
    Entity* middle = MakeEntity("middle");
    Entity* leaf = MakeEntity("leaf");
    Parent(root, middle);
    Parent(middle, leaf);
    // Static, since the callback cannot capture and its own entity is the middle one, not the root
    // it has to destroy.
    static Entity* s_Root = nullptr;
    s_Root = root;
    auto* probe = AddTo<ProbeComponent>(middle);
    probe->onDeactivate = [](ProbeComponent*) { DestroyEntityHierarchy(s_Root); };
    for (Entity* entity : {leaf, middle, root})
        entity->Activate();
    const InstanceId rootId = root->GetInstanceId();
    LogCapture log;
    // The pass starts on the middle entity, and its probe destroys the root from within. The steps
    // of that destruction meet the middle one while its pass is still running, and each refuses it
    // in turn with a line of its own.
    middle->Deactivate(0);
    StopDeferredReleaseThread();
    // Only the root is struck from the fixture's list. The middle entity and the leaf survive, and
    // the fixture still has to destroy them.
    Released(root);

    std::vector<int> lines;
    for (const auto& entry : LogCapture::Records())
        lines.push_back(entry.line);
    // The root's own deactivation refuses the running pass below it (179).
    EXPECT_EQ(lines, (std::vector<int>{kActivationPassRefusedLine, kMarkWhileActivatingLine,
                                       kReleaseWhileActivatingLine}));
    EXPECT_EQ(FindLiveObject(rootId), nullptr);
    EXPECT_NE(FindLiveObject(middle->GetInstanceId()), nullptr);
    EXPECT_NE(FindLiveObject(leaf->GetInstanceId()), nullptr);
    EXPECT_NE(leaf->GetActivationState(), kBeingDestroyed);
    EXPECT_EQ(middle->GetTransform()->GetParentTransform(), nullptr) << "no link to the released parent";
}

TEST_F(ComponentRulesTest, AScriptInItsTeardownIsNotDestroyedAgain)
{
    Entity* entity = MakeEntity("entity");
    ScriptComponent* script = AddTo<ScriptComponent>(entity);
    // The flag alone brings the refusal; nothing has to be running. The script stays in slot 1,
    // behind the transform.
    script->SetTearingDown(true);
    LogCapture log;
    DestroyObjectWithChecks(script, false);
    ASSERT_EQ(LogCapture::Records().size(), 1u);
    EXPECT_EQ(LogCapture::Records()[0].line, kScriptTeardownRunningLine);
    EXPECT_EQ(entity->IndexOfComponent(script), 1);
}

// The classes of the entity's components, in slot order.
std::vector<int32_t> ClassesOf(const Entity* entity)
{
    // Reads the persistent ids, so the result can be compared with the numbers used at
    // registration. The order matters to the callers, because it shows which component was made
    // first.
    std::vector<int32_t> ids;
    for (uint32_t i = 0; i < entity->GetComponentCount(); ++i)
        ids.push_back(entity->GetComponentAtIndex(i)->GetTypeInfo()->persistentClassId);
    return ids;
}

TEST_F(ComponentRulesTest, RequirementsAreCreatedFirstAndOnlyOnce)
{
    // Joint3D requires Body3D, which requires Transform: made third, second, first.
    Entity* bare = MakeEntity("bare", false);
    String message;
    // The component that was asked for is returned, although it is created last and sits behind
    // its requirements. Passing false to MakeEntity leaves out the transform, so the plan has to
    // supply that as well.
    Component* joint = AddComponentWithRequirements(bare, 57, nullptr, &message);
    ASSERT_NE(joint, nullptr) << message.c_str();
    EXPECT_EQ(joint->GetTypeInfo()->persistentClassId, 57);
    EXPECT_EQ(ClassesOf(bare), (std::vector<int32_t>{4, 54, 57}));
    // Run-time ids count down, so earlier objects have higher ids.
    EXPECT_GT(bare->GetComponentAtIndex(0)->GetInstanceId(), bare->GetComponentAtIndex(1)->GetInstanceId());
    EXPECT_GT(bare->GetComponentAtIndex(1)->GetInstanceId(), joint->GetInstanceId());

    // Cloth requires Transform and Body2D, which requires Transform again: it is
    // planned once.
    Entity* other = MakeEntity("other", false);
    ASSERT_NE(AddComponentWithRequirements(other, 230, nullptr, &message), nullptr) << message.c_str();
    // The order again follows the dependencies: the transform, then the body that needs it, then
    // Cloth, with no second 4.
    EXPECT_EQ(ClassesOf(other), (std::vector<int32_t>{4, 50, 230}));

    // A derived class already satisfies the requirement.
    Entity* kinematic = MakeEntity("kinematic");
    AddTo<KinematicBody3D>(kinematic);
    ASSERT_NE(AddComponentWithRequirements(kinematic, 57, nullptr, &message), nullptr);
    // KinematicBody3D (330) is a Body3D (54), so no plain body is added beside it.
    EXPECT_EQ(ClassesOf(kinematic), (std::vector<int32_t>{4, 330, 57}));
}

TEST_F(ComponentRulesTest, RefusedAdditionsCreateNothing)
{
    Entity* single = MakeEntity("single", false);
    // The entity has the joint but neither a transform nor a body. If the limit of one were
    // checked after the requirements were made, the refusal would leave 4 and 54 behind.
    AddTo<Joint3D>(single);
    Entity* dying = MakeEntity("dying");
    // Puts the entity in the state of being destroyed without deleting it, so the refusal can be
    // tested on a live pointer.
    dying->NotifyComponentsRemoved();
    Entity* effected = MakeEntity("effected");
    Entity* stored = MakeEntity("stored");
    stored->SetPersistent(true);
    stored->SetVisibilityFlags(kFixedComponentsVisibilityBit);
    struct Case
    {
        Entity* entity;
        int32_t classId;
        const char* messagePart;
    };
    const Case cases[] = {
        {single, 57, "can carry only one"},      // before its Transform and Body3D are made
        {dying, 108, "being destroyed"},
        {effected, 169, "'PointEffector' or 'SurfaceEffector'"}, // an abstract requirement
        {effected, 180, "abstract"},
        {effected, kProbeTextureId, "not a component"},
        {effected, 53, "not a component"},        // not registered
        {effected, 4, "can carry only one"},     // a second transform
        {effected, 33, "not a component"},
        {stored, 108, "cannot be changed"},
    };
    for (const Case& c : cases)
    {
        // Taken before the call, so that equality afterwards proves that a refusal creates no part
        // of the plan.
        const std::vector<int32_t> before = ClassesOf(c.entity);
        String message;
        EXPECT_EQ(AddComponentWithRequirements(c.entity, c.classId, nullptr, &message), nullptr) << c.classId;
        EXPECT_NE(std::string(message.c_str()).find(c.messagePart), std::string::npos)
            << c.classId << ": " << message.c_str();
        EXPECT_EQ(ClassesOf(c.entity), before) << c.classId;
        // The message is optional: the same refusal has to work with a null pointer in its place.
        EXPECT_EQ(AddComponentWithRequirements(c.entity, c.classId, nullptr, nullptr), nullptr);
    }
    // Undone before the fixture's own teardown reaches the entity.
    stored->SetPersistent(false);
    // A conflict with a component already there, and with one planned.
    Entity* body = MakeEntity("body");
    AddTo<Body2D>(body);
    String message;
    // Body3D lists no trouble with the transform but conflicts with the Body2D already there, and
    // the message names that component.
    EXPECT_EQ(AddComponentWithRequirements(body, 54, nullptr, &message), nullptr);
    EXPECT_NE(std::string(message.c_str()).find("conflicts with the 'Body2D'"), std::string::npos) << message.c_str();
}

TEST_F(ComponentRulesTest, AnAnchoredTransformReplacesTheTransform)
{
    Entity* entity = MakeEntity("entity");
    AddTo<Light>(entity);
    // Noted beforehand, since the replacement destroys the old transform.
    const InstanceId oldId = entity->GetTransform()->GetInstanceId();
    Component* anchored = AddComponentWithRequirements(entity, kAnchoredTransformClassId, nullptr, nullptr);
    ASSERT_NE(anchored, nullptr);
    EXPECT_EQ(entity->GetTransform(), anchored);
    // The new transform takes over slot 0 and is not appended behind the Light, so the transform
    // stays the first component.
    EXPECT_EQ(ClassesOf(entity), (std::vector<int32_t>{224, 108}));
    EXPECT_EQ(FindLiveObject(oldId), nullptr);
}

TEST_F(ComponentRulesTest, ComponentsByNameAndEntitiesMadeWithThem)
{
    Entity* entity = MakeEntity("entity");
    String message;
    Component* light = AddComponentByName(entity, "GannetCore.Light", &message);
    ASSERT_NE(light, nullptr) << message.c_str();
    EXPECT_EQ(light->GetTypeInfo()->persistentClassId, 108);
    // The name works with and without its namespace and leads to the same class.
    EXPECT_EQ(AddComponentByName(entity, "Light", &message), nullptr) << "the same class, and only one is allowed";
    EXPECT_EQ(AddComponentByName(entity, "Nothing", &message), nullptr);
    EXPECT_STREQ(message.c_str(), "There is no component class named 'Nothing'.");
    EXPECT_EQ(AddComponentByName(entity, "ProbeTexture", &message), nullptr);
    EXPECT_STREQ(message.c_str(), "'ProbeTexture' is not a component class.");

    // Made in code: woken with mode 4.
    auto* probe = static_cast<ProbeComponent*>(CreateAndAttachComponent(nullptr, kProbeComponentId, entity, nullptr));
    ASSERT_NE(probe, nullptr);
    EXPECT_EQ(probe->wakeModes, std::vector<int32_t>{kMadeInCodeWakeMode});
    // With null for the first argument the component is made on the spot from the class id, and it
    // comes back already attached.
    EXPECT_EQ(probe->GetEntity(), entity);

    LogCapture log;
    // The list of further names ends at the null, which therefore has to be there.
    const char* const further[] = {"Joint3D", "Nothing", nullptr};
    Entity* made = CreateEntityWithComponents("made", "Missing", further);
    ASSERT_NE(made, nullptr);
    // This entity was not made by MakeEntity, so it is handed to the fixture, which destroys what
    // is in this list.
    m_Entities.push_back(made);
    EXPECT_STREQ(made->GetName(), "made");
    EXPECT_TRUE(made->IsEffectivelyActive());
    // A name that fails does not stop the rest. "Missing" and "Nothing" cost one log line each,
    // while Joint3D between them is added together with its transform and body.
    EXPECT_EQ(ClassesOf(made), (std::vector<int32_t>{4, 54, 57}));
    ASSERT_EQ(LogCapture::Records().size(), 2u);
    EXPECT_EQ(LogCapture::Records()[0].line, kAddFirstComponentFailedLine);
    EXPECT_EQ(LogCapture::Records()[1].line, kAddFurtherComponentFailedLine);

    Entity* hidden = CreateEntityWithComponentsEx("hidden", false, 61, "Transform", nullptr);
    m_Entities.push_back(hidden);
    EXPECT_FALSE(hidden->IsEffectivelyActive());
    EXPECT_EQ(hidden->GetVisibilityFlags(), 61u);
    // Asking for the transform by name gives exactly one, with no second transform made on the
    // side.
    EXPECT_EQ(ClassesOf(hidden), (std::vector<int32_t>{4}));
}

TEST_F(ComponentScriptRulesTest, ScriptsCarriedOnceAndTheirNamesInMessages)
{
    Entity* entity = MakeEntity("scripted");
    ScriptComponent* derived = AddTo<ScriptComponent>(entity);
    // Until a script object is set there is no script class to name, so the native class name
    // stands in. Later the same component reads "Player (Script)".
    EXPECT_STREQ(DescribeComponent(derived).c_str(), "ScriptComponent") << "no script instance yet";
    derived->SetScriptObject(NewScriptObject(s_Derived));
    // The governing class of both is already there in a derived script.
    String message;
    EXPECT_EQ(AddComponentWithRequirements(entity, 114, s_Derived, &message), nullptr);
    EXPECT_NE(std::string(message.c_str()).find("only once"), std::string::npos) << message.c_str();
    EXPECT_NE(std::string(message.c_str()).find("'scripted'"), std::string::npos) << message.c_str();
    EXPECT_NE(std::string(message.c_str()).find("'Player'"), std::string::npos) << message.c_str();
    // The transform and the first script: the refused one left nothing behind.
    EXPECT_EQ(entity->GetComponentCount(), 2u);
    EXPECT_STREQ(DescribeComponent(derived).c_str(), "Player (Script)");
    derived->SetScriptObject(nullptr);
}

MessageDescriptor kProbeBroadcast = {"ProbeBroadcast", 0, kNoMessageId, nullptr, 0};
// A global object, so its constructor adds the descriptor before main runs. The descriptor is
// defined above it in the same file and is therefore initialized first.
struct ProbeBroadcastAtStartup
{
    ProbeBroadcastAtStartup() { AddMessageDescriptor(&kProbeBroadcast); }
} s_ProbeBroadcastAtStartup;

std::vector<std::string> g_Received;
// Shared with the message handler, which has no user argument. A slot becomes null once its entity
// has been destroyed.
Entity* g_Pair[2] = {};

// Each receiver destroys the other entity of the pair while it still lives.
void DestroyTheOther(SceneObject* component, int32_t, MessageData*)
{
    Entity* self = static_cast<Component*>(component)->GetEntity();
    // The receiver's name is noted before the other entity is destroyed, so the list shows who was
    // reached and in what order.
    g_Received.push_back(self->GetName());
    // Picks the slot that does not hold the receiver. That slot is set to null after the
    // destruction, so another message could not destroy the same entity twice.
    Entity* other = g_Pair[0] == self ? g_Pair[1] : g_Pair[0];
    if (other)
        DestroyObjectWithChecks(other, false);
    (g_Pair[0] == self ? g_Pair[1] : g_Pair[0]) = nullptr;
}

class BroadcastTest : public EntityFixture
{
protected:
    // The base fixture would build the handler bits before this class has added its handler.
    // Returning false puts that off until SetUp has registered it.
    bool BuildBitsAtSetUp() const override { return false; }
    void SetUp() override
    {
        EntityFixture::SetUp();
        GetMessageRegistry().RegisterHandler(ProbeComponent::GetClassTypeInfo(), kProbeBroadcast, DestroyTheOther,
                                             nullptr);
        // Has to follow the registration, or the bits would not show that ProbeComponent handles
        // the message.
        BuildBits();
    }
};

TEST_F(BroadcastTest, AnEntityDestroyedByAnEarlierReceiverIsSkipped)
{
    g_Received.clear();
    for (int i = 0; i < 2; ++i)
    {
        g_Pair[i] = MakeEntity(i == 0 ? "first" : "second");
        g_Pair[i]->AddComponent(Make<ProbeComponent>());
        g_Pair[i]->Activate();
    }
    Entity* inactive = MakeEntity("inactive");
    inactive->AddComponent(Make<ProbeComponent>());
    // A copy of the pair, because the handler sets one slot to null. It is needed to strike the
    // destroyed entity from the fixture's list, and that pointer is compared but not followed.
    std::vector<Entity*> both{g_Pair[0], g_Pair[1]};
    MessageData data;
    SendMessageToAllEntities(kProbeBroadcast, data);
    ASSERT_EQ(g_Received.size(), 1u) << "the inactive entity is not asked either";
    // The receiver destroyed the other one.
    std::erase(m_Entities, g_Received[0] == "first" ? both[1] : both[0]);
}

// The repair of an entity without its transform adds one component as it is:
// attached, reset and woken as made in code, with no planning.
TEST_F(ComponentRulesTest, APlainAdditionResetsAndWakesTheOneComponent)
{
    InstallComponentCreation();
    // Taken through the installed function, the way other code would reach it, and then checked to
    // be the plain variant.
    AddComponentFunction add = GetAddComponentFunction();
    ASSERT_EQ(add, &AddComponentPlain);
    Entity* entity = MakeEntity("plain", false);
    ProbeEvents().clear();
    auto* probe = static_cast<ResetProbe*>(add(entity, 320));
    ASSERT_NE(probe, nullptr);
    EXPECT_EQ(probe->GetEntity(), entity);
    // No "after reset" here, unlike in ResetAndWakeObject. The label was not set, so nothing
    // follows "wake ".
    EXPECT_EQ(ProbeEvents(), (std::vector<std::string>{"reset", "wake "}));
    EXPECT_EQ(probe->wakeModes, std::vector<int32_t>{kMadeInCodeWakeMode});
    EXPECT_EQ(ClassesOf(entity), std::vector<int32_t>{320}) << "no requirement is planned";
    // An id that no class has and a class that is not a component are both refused, and so is a
    // null entity.
    for (int32_t refused : {-5, kEntityClassId})
        EXPECT_EQ(AddComponentPlain(entity, refused), nullptr) << refused;
    EXPECT_EQ(AddComponentPlain(nullptr, 320), nullptr);
}

} // namespace

// Script classes that declare required types through the engine assembly's
// attribute helper, and records kept by a table of the test's own: a record
// is any object the table knows, with the status and flag given here.
class ScriptRequirementsTest : public ComponentRulesTest
{
protected:
    // What the table knows of one script: its class, the two values that validation reads, and the
    // name that messages quote.
    struct Record
    {
        ScriptClass* klass;
        int32_t status;
        uint8_t flag;
        std::string name;
    };

    void SetUp() override
    {
        ComponentRulesTest::SetUp();
        ASSERT_TRUE(runtime.Start());
        // The callback for the required types is static and needs the runtime to build its array,
        // so it is reached through this pointer.
        s_Runtime = &runtime;
        ScriptImage* engine = runtime.Image("GannetEngine");
        ScriptClass* attribute = runtime.Class(engine, kEngineScriptNamespace, "RequireComponent");
        // Gives the managed helper method a native body. It takes a type object and returns an
        // array of types, so the tests can choose the requirements of a class through
        // s_Requirements.
        runtime.Method(attribute, kRequiredScriptTypesMethodName, {runtime.CoreType("Object")}, &RequiredTypes,
                       nullptr, kTestMethodStatic, runtime.CoreType("Object"));
        EditCoreScriptClasses().RequireComponentAttribute = attribute;
        ScriptImage* game = runtime.Image("Game");
        s_CoreLight = runtime.Class(game, kEngineScriptNamespace, "Light", runtime.EngineObjectClass());
        SetScriptClassServices(&kServices);
        SetComponentScriptRecordHooks(&kHooks);
    }
    void TearDown() override
    {
        // The hooks go before the records are cleared, because they search that map and would no
        // longer find what they are asked for.
        SetComponentScriptRecordHooks(nullptr);
        s_Requirements.clear();
        s_Records.clear();
        FreeCoreScriptClasses();
        s_Runtime = nullptr;
        ComponentRulesTest::TearDown();
    }

    ScriptClass* Script(const char* nameSpace, const char* name, std::vector<ScriptClass*> required = {})
    {
        ScriptClass* klass = runtime.Class(runtime.Image("Game"), nameSpace, name, runtime.EngineObjectClass());
        // The requirements are stored under the class and read at the time of the query, so a test
        // can still change them after the class is made.
        s_Requirements[klass] = std::move(required);
        return klass;
    }
    SceneObject* AddRecord(ScriptClass* klass, int32_t status = 0, uint8_t flag = 0)
    {
        // The entity serves as an object with an instance id and nothing else, hence no transform.
        // The fixture owns it like the other entities.
        SceneObject* record = MakeEntity("record", false);
        s_Records[record] = {klass, status, flag, std::string("Game.") + GetScriptClassName(klass)};
        return record;
    }

    static ScriptObject* RequiredTypes(ScriptObject*, void** arguments, void*, ScriptObject**)
    {
        // The argument is a type object, so it is turned back into its class before the lookup.
        const auto found = s_Requirements.find(ClassFromTypeObject(static_cast<ScriptObject*>(arguments[0])));
        // A class that requires nothing gives null and no empty array, so the caller has to accept
        // both forms.
        if (found == s_Requirements.end() || found->second.empty())
            return nullptr;
        ScriptObject* array = NewScriptArray(s_Runtime->CoreClass("Object"), kScriptReferenceSize,
                                             uint32_t(found->second.size()));
        // A null in the list is passed on as a null element, which lets a test check that the
        // planning skips it.
        for (uint32_t i = 0; i < found->second.size(); ++i)
            *ScriptArrayElementRefAddress(array, i) = found->second[i] ? GetScriptTypeObject(found->second[i]) : nullptr;
        return array;
    }
    static const Record* RecordOf(SceneObject* object)
    {
        const auto found = s_Records.find(object);
        return found == s_Records.end() ? nullptr : &found->second;
    }

    static inline ScriptTestRuntime* s_Runtime = nullptr;
    static inline ScriptClass* s_CoreLight = nullptr;
    static inline std::map<ScriptClass*, std::vector<ScriptClass*>> s_Requirements;
    static inline std::map<SceneObject*, Record> s_Records;
    // Without the second callback no class governs, so several scripts of one class may sit on an
    // entity in these tests.
    static inline const ScriptClassServices kServices = {
        [](int32_t classIndex) -> ScriptClass* {
            return classIndex == Light::GetClassTypeInfo()->classIndex ? s_CoreLight : nullptr;
        },
        nullptr,
        nullptr,
        nullptr,
    };
    // The first two hooks search by class and by bare name, without the namespace, and return null
    // if nothing fits. The other four read the record without a check, so they may be called only
    // with an object that is in the table.
    static inline const ComponentScriptRecordHooks kHooks = {
        [](ScriptClass* klass) -> SceneObject* {
            // The map is ordered by address, so with two records for one class or name the one
            // returned would be a matter of chance. The tests give each name one record.
            for (auto& [object, record] : s_Records)
                if (record.klass == klass)
                    return object;
            return nullptr;
        },
        [](const char* name) -> SceneObject* {
            for (auto& [object, record] : s_Records)
                if (std::strcmp(GetScriptClassName(record.klass), name) == 0)
                    return object;
            return nullptr;
        },
        [](SceneObject* object) { return RecordOf(object)->klass; },
        [](SceneObject* object) { return RecordOf(object)->status; },
        [](SceneObject* object) { return RecordOf(object)->flag; },
        [](SceneObject* object) { return String(RecordOf(object)->name.c_str()); },
    };
    ScriptTestRuntime runtime{GANNET_SCRIPT_RUNTIME_LIBRARY};
};

TEST_F(ScriptRequirementsTest, RequiredTypesArePlannedBeforeTheScript)
{
    // Needy requires a native class through an engine-namespace class of another
    // case, a recorded script, a script without a record (ignored) and a null entry.
    ScriptClass* helper = Script("Game", "Helper");
    ScriptClass* unrecorded = Script("Game", "Unrecorded");
    // Differs from the engine's namespace in case, and still has to lead to the native Light and
    // not to a script.
    ScriptClass* light = Script("gannetCORE", "Light");
    ScriptClass* needy = Script("Game", "Needy", {light, helper, unrecorded, nullptr});
    SceneObject* helperRecord = AddRecord(helper);
    SceneObject* needyRecord = AddRecord(needy);

    Entity* entity = MakeEntity("needy");
    String message;
    Component* added = AddComponentWithRequirements(entity, 114, needy, &message);
    ASSERT_NE(added, nullptr) << message.c_str();
    // From four requirements come two components: Light (108) and Helper (114). The unrecorded
    // class and the null add nothing, and Needy follows last.
    EXPECT_EQ(ClassesOf(entity), (std::vector<int32_t>{4, 108, 114, 114}));
    EXPECT_EQ(static_cast<ScriptComponent*>(entity->GetComponentAtIndex(2))->GetScript(),
              helperRecord->GetInstanceId());
    EXPECT_EQ(added, entity->GetComponentAtIndex(3));
    EXPECT_EQ(static_cast<ScriptComponent*>(added)->GetScript(), needyRecord->GetInstanceId());

    // The Light already there satisfies the engine's own class of it; a cycle
    // of script requirements ends at the visited entry.
    ScriptClass* first = Script("Game", "First");
    ScriptClass* second = Script("Game", "Second", {first, s_CoreLight});
    // Set afterwards because each class of the cycle needs the other to exist first.
    s_Requirements[first] = {second};
    AddRecord(first);
    AddRecord(second);
    ASSERT_NE(AddComponentByName(entity, "First", &message), nullptr) << message.c_str();
    // First requires Second, and Second requires First again, which is already in the plan. So two
    // scripts are added to the four components, and no second Light.
    EXPECT_EQ(ClassesOf(entity), (std::vector<int32_t>{4, 108, 114, 114, 114, 114}));

    // An abstract native requirement names the classes that would do; nothing is made.
    ScriptClass* wantsCollider = Script("Game", "WantsCollider", {Script(kEngineScriptNamespace, "Collider")});
    // The record makes the script itself acceptable, so the refusal has to come from its abstract
    // Collider requirement.
    AddRecord(wantsCollider);
    Entity* plain = MakeEntity("plain");
    EXPECT_EQ(AddComponentWithRequirements(plain, 114, wantsCollider, &message), nullptr);
    EXPECT_NE(std::string(message.c_str()).find("'MultipleCollider'"), std::string::npos) << message.c_str();
    EXPECT_EQ(ClassesOf(plain), (std::vector<int32_t>{4}));
}

TEST_F(ScriptRequirementsTest, AScriptKeepsWhatItRequires)
{
    ScriptClass* helper = Script("Game", "Helper");
    ScriptClass* needy = Script("Game", "Needy", {s_CoreLight, helper});
    Entity* entity = MakeEntity("needy");
    std::vector<ScriptComponent*> scripts;
    // Scripts are placed without planning, so the test decides which providers are there. They are
    // also collected, so that their script objects can be let go at the end.
    auto addScript = [&](ScriptClass* klass) {
        scripts.push_back(AddTo<ScriptComponent>(entity));
        scripts.back()->SetScriptObject(NewScriptObject(klass));
        return scripts.back();
    };
    Light* light = AddTo<Light>(entity);
    ScriptComponent* helperScript = addScript(helper);
    ScriptComponent* needyScript = addScript(needy);

    // The only provider of a required type stays, unless its replacement provides it too.
    String message;
    EXPECT_FALSE(CanRemoveComponent(light, -1, &message));
    EXPECT_STREQ(message.c_str(), "Cannot remove Light: Needy (Script) depends on it.");
    // The second argument names the class that will take the place of the removed one. A new Light
    // provides what Needy requires, so the old one may go, while -1 promises no replacement.
    EXPECT_TRUE(CanRemoveComponent(light, Light::GetClassTypeInfo()->persistentClassId, &message));
    EXPECT_FALSE(CanRemoveComponent(helperScript, -1, &message));
    EXPECT_STREQ(message.c_str(), "Cannot remove Helper (Script): Needy (Script) depends on it.");
    // No script requires Needy, so nothing holds it back, although it has requirements of its own.
    EXPECT_TRUE(CanRemoveComponent(needyScript, -1, &message));

    // A second script of the same class provides it as well; another script class does not.
    addScript(Script("Game", "Unrelated"));
    EXPECT_FALSE(CanRemoveComponent(helperScript, -1, &message));
    // Now two Helpers are there, and either can go because the other still serves Needy.
    addScript(helper);
    EXPECT_TRUE(CanRemoveComponent(helperScript, -1, &message)) << message.c_str();

    LogCapture log;
    DestroyObjectWithChecks(light, false);
    ASSERT_EQ(LogCapture::Records().size(), 1u);
    EXPECT_EQ(LogCapture::Records()[0].line, kRemoveRequiredComponentLine);
    // Slot 1 as before: the refused destruction neither removed the component nor moved it.
    EXPECT_EQ(entity->IndexOfComponent(light), 1);
    for (ScriptComponent* script : scripts)
        script->SetScriptObject(nullptr);
}

TEST_F(ScriptRequirementsTest, RecordsAreValidatedByStatusAndFlag)
{
    // A null record is refused, and the missing message must not be written to.
    EXPECT_FALSE(ValidateScriptRecord(nullptr, nullptr));
    String message;
    EXPECT_FALSE(ValidateScriptRecord(nullptr, &message));
    EXPECT_FALSE(message.empty());

    struct Case
    {
        int32_t status;
        uint8_t flag;
        const char* words;
    };
    // Status 0 passes with either flag. For -1 the flag picks the wording: 1 speaks of authoring
    // tools, 0 says the script has not been looked at. Values without a text of their own, such as
    // 1 and -2, share the last message.
    const Case cases[] = {
        {0, 0, nullptr},          {0, 1, nullptr},         {-3, 1, "could not be loaded"},
        {-1, 1, "authoring tools"}, {-1, 0, "looked at"}, {-4, 0, "abstract"},
        {-5, 0, "does not match"}, {-6, 0, "generic"},      {1, 0, "not a component script"},
        {-2, 0, "not a component script"},
    };
    ScriptClass* klass = Script("Game", "Checked");
    SceneObject* record = AddRecord(klass);
    for (const Case& c : cases)
    {
        // The table is edited in place. The hooks read it at each call, so the next validation
        // sees the new values without a new record.
        s_Records[record].status = c.status;
        s_Records[record].flag = c.flag;
        // Emptied so that words left from the previous case cannot satisfy the search.
        message = "";
        EXPECT_EQ(ValidateScriptRecord(record, &message), c.words == nullptr) << c.status << " " << int(c.flag);
        if (c.words)
        {
            EXPECT_NE(std::string(message.c_str()).find(c.words), std::string::npos) << message.c_str();
            EXPECT_NE(std::string(message.c_str()).find("'Game.Checked'"), std::string::npos) << message.c_str();
        }
    }

    // The planning refuses a script whose record fails, before anything is made.
    s_Records[record].status = -4;
    Entity* entity = MakeEntity("checked");
    // The name is found, because the record still exists; it is the status -4 that stops the
    // planning. The entity keeps just its transform.
    EXPECT_EQ(AddComponentByName(entity, "Checked", &message), nullptr);
    EXPECT_NE(std::string(message.c_str()).find("abstract"), std::string::npos) << message.c_str();
    EXPECT_EQ(ClassesOf(entity), (std::vector<int32_t>{4}));
    // An unknown name is neither a native nor a script class.
    EXPECT_EQ(AddComponentByName(entity, "Nowhere", &message), nullptr);
    EXPECT_STREQ(message.c_str(), "There is no component class named 'Nowhere'.");
}
