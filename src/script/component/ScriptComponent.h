#pragma once

#include "object/Behaviour.h"
#include "object/MessageRegistry.h"
#include "script/bridge/ScriptClasses.h"
#include "serialize/ObjectFile.h"

// Attaches a managed script to an entity. So far only its message hook-up
// exists: every message that a default handler may take goes to the script's
// method of the message's name, which needs a script runtime; without one no
// script has such a method.
class ScriptComponent : public Behaviour
{
    GANNET_CLASS(ScriptComponent, Behaviour)
    GANNET_TRANSFER_ENTRIES()
public:
    using Behaviour::Behaviour;

    // The managed class of the component's script instance; null without one.
    ScriptClass* GetScriptClass() const;
    // Lets go of the managed instance before the script domain is reset; so
    // far the component drops its wrapper.
    void UnloadScript() { SetScriptObject(nullptr); }

    // The script asset the component runs; 0 for none.
    InstanceId GetScript() const { return m_Script; }
    void SetScript(InstanceId script) { m_Script = script; }
    // A copy of a component takes the source's script binding before its data
    // arrive: the script, whose class a script runtime resolves when it wakes.
    void CopyScriptFrom(const ScriptComponent& source) { m_Script = source.m_Script; }

    // Set once the removal callbacks into script have started; a second
    // teardown of the component is refused while it is set.
    bool IsTearingDown() const { return m_TearingDown != 0; }
    void SetTearingDown(bool on) { m_TearingDown = on ? 1 : 0; }

private:
    InstanceId m_Script = 0;
    uint8_t m_TearingDown = 0;
};

// The object as a script component; null for any other object and while the
// class is not registered.
ScriptComponent* AsScriptComponent(SceneObject* object);

// Forwards a message to the script's method of its name; a message with flags
// bit 2 only when the script asks for it.
void ScriptComponentDefaultHandler(SceneObject* component, int32_t messageId, MessageData* data);
// Whether the script has a method of the message's name.
uint8_t ScriptComponentHandlesMessage(SceneObject* receiver, int32_t messageId, MessageData* data);

void RegisterScriptComponentClass();
