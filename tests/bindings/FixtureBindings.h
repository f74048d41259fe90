#pragma once

// A small binding family built for the tests of the binding conventions: a
// native node with a position, a name, values, children and a kept target,
// bound to the managed class FixtureNode of the engine's main namespace.

#include "core/containers/String.h"
#include "math/Vector3.h"
#include "bindings/ScriptBindingSupport.h"
#include "object/types/SceneObject.h"

#include <vector>

constexpr int32_t kFixtureNodeClassId = 3971;
constexpr const char* kFixtureNodeClassName = "FixtureNode";

class FixtureNode : public SceneObject
{
    GANNET_CLASS(FixtureNode, SceneObject)
public:
    using SceneObject::SceneObject;

    void Reset() override
    {
        SceneObject::Reset();
        resets++;
    }
    void WakeAfterLoad(int32_t mode) override
    {
        SceneObject::WakeAfterLoad(mode);
        wakeMode = mode;
    }

    Vector3 position{};
    String name;
    std::vector<float> values;
    std::vector<SceneObject*> children;
    InstanceId target = 0;
    SceneObject* lastArgument = reinterpret_cast<SceneObject*>(1);
    bool visible = false;
    int32_t resets = 0;
    int32_t wakeMode = -1;
};

// The family's table and registrar.
extern const ScriptBindingTable kFixtureBindings;
void RegisterFixtureBindings();
// Registers the native class.
void RegisterFixtureNodeClass();
// Run while the name binding converts its string: tests unbind the receiver there.
extern void (*g_FixtureDuringConversion)(ScriptObject* self);
// What the callback binding calls when scripting is up.
extern int32_t (*g_FixtureCallback)();
