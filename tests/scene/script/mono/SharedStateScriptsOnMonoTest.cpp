// State scripts of an animation controller on Mono: the animation module's
// start-up names the engine assembly's shared state-script class, so that
// every controller node of the controller uses the one instance of a shared
// script, and copies a plain one for itself.

#include "MonoScriptFixture.h"

#include "animation/controller/AnimationController.h"
#include "animation/controller/ControllerNode.h"
#include "animation/definitions/BlendTree.h"
#include "animation/definitions/HashParameterName.h"
#include "animation/definitions/StateMachineRecords.h"
#include "animation/graph/NodeBlobAllocator.h"
#include "animation/module/AnimationModule.h"

namespace
{

// Builds a one-state animation controller in memory, gives it a shared and a plain state script,
// and lets two controller nodes prepare their behaviours from it. FillOneStateController places
// the definition records in the controller's arena with NewRecord, and StateScript makes the
// scripts without an entity. The result is judged by instance ids: equal ids mean one shared
// instance, differing ids mean copies.
template <class T> T* NewRecord(BlobAllocator& allocator)
{
    return new (allocator.Allocate(uint32_t(sizeof(T)), 4)) T();
}

// One layer, one machine, one state playing the controller's first clip slot.
bool FillOneStateController(AnimationController& controller)
{
    // Every record below comes from the controller's own arena, so none of them is freed
    // separately.
    BlobAllocator& arena = controller.GetArena();
    ValueArraySchema* schema = NewRecord<ValueArraySchema>(arena);
    // The values are laid out from the schema, so the schema comes first; it is empty here, as the
    // controller has no parameters.
    ValueArray* values = CreateValueArray(*schema, arena);
    const BlendTreeDef* trees[] = {BlendTree::CreateSingleClip(0, arena)};
    StateDescription description;
    description.blendTrees = trees;
    description.trackSlotCount = 1;
    description.nameId = HashParameterName("Idle");
    description.fullPathId = HashParameterName("Base Layer.Idle");
    const StateDef* states[] = {CreateStateDefinition(description, arena)};
    // One state in the machine; each null list goes with a count of 0.
    const StateMachineDef* machines[] = {CreateStateMachineDefinition(states, 1, 0, nullptr, 0, nullptr, 0, 1, arena)};
    LayerDef* layer = LayerDef::Create(0, 0, arena);
    layer->initialWeight = 1.0f;
    const LayerDef* layers[] = {layer};
    ControllerDef* def = ControllerDef::Create(1, layers, 1, machines, schema, values, arena);
    // On failure the controller is left without a definition, and the caller stops the test on the
    // false result.
    if (!def)
        return false;
    controller.SetControllerDef(def, 4096);
    return true;
}

class SharedStateScriptsOnMonoTest : public MonoScriptFixture
{
protected:
    // The component belongs to no entity, so nothing else removes it: the test destroys each one
    // it gets.
    ScriptComponent* StateScript(const char* className)
    {
        ScriptClass* klass = manager->FindClass(String(kScriptsAssemblyName), String("GameTests"), String(className));
        EXPECT_NE(klass, nullptr) << className;
        auto* state = static_cast<ScriptComponent*>(
            CreateObjectOfType(ScriptComponent::GetClassTypeInfo(), 0, MemoryCategory::Default, 0));
        state->SetScriptClass(klass, nullptr);
        return state;
    }
};

TEST_F(SharedStateScriptsOnMonoTest, ASharedStateScriptKeepsOneInstanceAndAPlainOneIsCopiedPerNode)
{
    // The animation module's initialiser, which the player runs once its
    // classes are in; this fixture started Mono before them.
    RegisterModule_Animation();
    ScriptComponent* shared = StateScript("SharedStateCounter");
    ScriptComponent* plain = StateScript("PlainStateCounter");
    auto* controller = static_cast<AnimationController*>(
        CreateObjectOfType(FindTypeById(kAnimationControllerClassId), 0, MemoryCategory::Default, 0));
    ASSERT_NE(controller, nullptr);
    ASSERT_TRUE(FillOneStateController(*controller));
    // The order matters below: index 0 of a node's behaviours is the shared script, index 1 the
    // plain one.
    controller->EditBehaviourRefs().PushBack(shared->GetInstanceId());
    controller->EditBehaviourRefs().PushBack(plain->GetInstanceId());

    // Both nodes are allocated here, so the allocator has to outlive them and is handed back to
    // DestroyTree at the end.
    NodeBlobAllocator graphs{MemoryCategory(25)};
    ControllerNode* nodes[2] = {CreateAnimationNode<ControllerNode>(graphs), CreateAnimationNode<ControllerNode>(graphs)};
    for (ControllerNode* node : nodes)
    {
        // The controller must be set before the behaviours are prepared, since the node takes the
        // script ids from it.
        node->SetController(controller);
        ASSERT_TRUE(node->IsReady());
        EXPECT_TRUE(node->PrepareBehaviours(entity));
        ASSERT_EQ(node->GetBehaviours().size(), 2u);
    }
    EXPECT_EQ(nodes[0]->GetBehaviours()[0], shared->GetInstanceId()) << "the shared script is kept by its id";
    EXPECT_EQ(nodes[1]->GetBehaviours()[0], shared->GetInstanceId());
    // Copied out because the ids are still needed after the nodes have destroyed their behaviours.
    const InstanceId copies[2] = {nodes[0]->GetBehaviours()[1], nodes[1]->GetBehaviours()[1]};
    for (InstanceId copy : copies)
    {
        // An id of 0 refers to no object, so it would mean that no copy was made.
        EXPECT_NE(copy, 0);
        EXPECT_NE(copy, plain->GetInstanceId()) << "each node copies the plain script";
    }
    EXPECT_NE(copies[0], copies[1]);

    // A node's end destroys its copies, never the shared instance.
    nodes[0]->DestroyStateBehaviours();
    EXPECT_EQ(ObjectRef::Get(copies[0]), nullptr);
    EXPECT_EQ(ObjectRef::Get(shared->GetInstanceId()), shared);
    // The second node's copy survives the first node's clean-up, so each node destroys just its
    // own.
    EXPECT_NE(ObjectRef::Get(copies[1]), nullptr);
    nodes[1]->DestroyStateBehaviours();
    EXPECT_EQ(ObjectRef::Get(shared->GetInstanceId()), shared);
    // The plain script itself is only the source of the copies and stays alive as well.
    EXPECT_EQ(ObjectRef::Get(plain->GetInstanceId()), plain);

    for (ControllerNode* node : nodes)
    {
        // The nodes are released and destroyed before the controller and scripts they were
        // prepared from.
        node->ReleaseRecursive();
        node->DestroyTree(graphs);
    }
    DestroySceneObject(controller);
    DestroySceneObject(shared);
    DestroySceneObject(plain);
}

} // namespace
