/*
 * Builds a small controller by hand and places a fresh ControllerNode beside it, so each test
 * decides when the two meet. SetUp makes the machine, the layers and the definition with one
 * builder, hands the definition to the controller and creates the node without a controller. A
 * test then calls SetController, which builds the workspace that Run() reads. The controller
 * answers from plain fields, so tests change its definition or clip set by assignment. TearDown
 * takes the node apart before the clip set's table and the base fixture's objects.
 */
#pragma once

#include "../../object/EntityTestSupport.h"
#include "../../support/LogCapture.h"
#include "../statemachine/StateMachineTestSupport.h"
#include "animation/binding/ClipBindingSet.h"
#include "animation/clips/ClipAsset.h"
#include "animation/clips/ClipAssetBase.h"
#include "animation/controller/AnimationControllerBase.h"
#include "animation/controller/ControllerNode.h"
#include "core/hash/Crc32.h"

#include <gtest/gtest.h>

#include <string>

// A controller over a hand-built definition, names and (optionally) a clip set.
class DefinitionController : public AnimationControllerBase
{
    GANNET_CLASS(DefinitionController, AnimationControllerBase)
public:
    using AnimationControllerBase::AnimationControllerBase;
    // Ignores the argument and answers whatever the field holds, null included, which lets a test
    // play a controller without data.
    const ControllerDef* GetControllerDef(bool) override { return def; }
    const ClipBindingSet* GetClipSet() override { return clipSet; }
    void GetNameForId(int32_t id, String& out) override
    {
        // Only two ids have a name here; 10 answers "speed" and 30 answers "jump".
        out = id == 10 ? "speed" : id == 30 ? "jump" : "";
    }
    bool GetControllerFlag() override { return true; }

    const ControllerDef* def = nullptr;
    const ClipBindingSet* clipSet = nullptr;
};
constexpr int32_t kDefinitionControllerId = 333;

// Parameters: 10 float, 20 integer, 30 trigger, 40 bool. One machine of two
// states (ids 1 and 2, track count 2); 0 -> 1 when the trigger is set. Layer 0
// plays track 0, layer 1 (additive, drives timing) the machine's second track.
class ControllerNodeTest : public EntityFixture
{
protected:
    static constexpr uint32_t kSpeed = 10, kCount = 20, kJump = 30, kGrounded = 40;
    static inline const std::string kLongName = std::string(200, 'x');

    void RegisterMoreClasses() override
    {
        RegisterClipAssetBaseClass();
        RegisterClipAssetClass();
        RegisterAnimationControllerBaseClass();
        RegisterClass<DefinitionController>({kDefinitionControllerId, "DefinitionController"});
    }
    void SetUp() override
    {
        EntityFixture::SetUp();
        b.Parameters({{kSpeed, kValueFloat}, {kCount, kValueInteger}, {kJump, kValueTrigger}, {kGrounded, kValueBoolean}});
        b.SetFloat(kSpeed, 2.5f);
        b.SetInt(kCount, 7);
        b.SetBool(kGrounded, true);
        TransitionDef* jump = b.Transition(1, {b.Condition(kConditionIf, kJump, 0.0f)});
        // The trigger transition hangs on state 1 itself, so it can start only while that state is
        // current.
        machine = b.Machine({b.State(1, {0, 0}, {jump}), b.State(2, {0, 0})}, {}, {}, 0, 2);
        layers[0] = LayerDef::Create(0, 0, b.allocator);
        layers[0]->nameId = CRC32OfString("Base");
        layers[0]->initialWeight = 0.25f;
        layers[1] = LayerDef::Create(0, 1, b.allocator);
        // The hash covers the first 127 of the 200 characters. A look-up with the full name finds
        // this layer only if it cuts the name at the same length.
        layers[1]->nameId = CRC32OfString(kLongName.substr(0, 127).c_str());
        layers[1]->initialWeight = 0.5f;
        layers[1]->drivesTiming = 1;
        layers[1]->mixMode = 1;
        layers[1]->humanoidPartMask[0] = 0x55;
        const LayerDef* layerList[] = {layers[0], layers[1]};
        const StateMachineDef* machines[] = {machine};
        def = ControllerDef::Create(2, layerList, 1, machines, b.schema, b.values, b.allocator);
        controller = MakeLoose<DefinitionController>();
        controller->def = def;
        node = CreateAnimationNode<ControllerNode>(graphAllocator);
    }
    void TearDown() override
    {
        // The node goes first because its workspace and sub-graph were built from the controller
        // and the clip set that are torn down below.
        if (node)
        {
            node->ReleaseRecursive();
            node->DestroyTree(graphAllocator);
        }
        if (clipSet.valueTable)
            BoundValueTable::Destroy(clipSet.valueTable, b.allocator);
        EntityFixture::TearDown();
    }
    // Marks the float parameter as driven by the first float value of the clip set.
    void DriveSpeedByCurve()
    {
        clipSet = {};
        clipSet.valueTable = BoundValueTable::Create(0, 0, b.schema->entries.count, b.allocator);
        clipSet.valueTable->schema = ValueArraySchema::Create(kValueFloat, 1, b.allocator);
        // Slot 0 is the speed parameter, the first one listed in SetUp, and it now takes float
        // value 0 of the evaluated output.
        clipSet.valueTable->indices[0] = 0;
        controller->clipSet = &clipSet;
    }
    // Valid only after SetController has built the workspace; before that there is nothing to
    // dereference.
    StateMachineRunData& Run() { return *node->workspace->stateMachines[0].Get(); }

    MachineBuilder b;
    StateMachineDef* machine = nullptr;
    LayerDef* layers[2] = {};
    ControllerDef* def = nullptr;
    DefinitionController* controller = nullptr;
    ClipBindingSet clipSet{};
    NodeBlobAllocator graphAllocator{MemoryCategory(25)};
    ControllerNode* node = nullptr;
};
