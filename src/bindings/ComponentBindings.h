#pragma once

#include "math/Color.h"
#include "bindings/ScriptBindingSupport.h"

class Entity;

// What every component's wrapper asks of its owner entity: the entity, the
// component look-ups by type and type name, tag comparison and the three
// message sends; and, as a family of its own, the colour-text parser.
extern const ScriptBindingTable kComponentBindings;
extern const ScriptBindingTable kColourTextBindings;
void RegisterComponentBindings();
void RegisterColourTextBindings();

// The operations behind the tables, for the managed side's callers in code.
ScriptObject* ComponentGetEntity(ScriptObject* self);
// The look-up by type whose result is also stored one reference before the
// given address, where the managed caller keeps its result field; null is
// stored there before a missing receiver raises.
ScriptObject* ComponentGetComponentFastPath(ScriptObject* self, ScriptObject* type, void* nextToResult);
ScriptObject* ComponentGetComponentByName(ScriptObject* self, ScriptObject* name);
void ComponentGetComponentsIntoList(ScriptObject* self, ScriptObject* type, ScriptObject* list);
uint8_t ComponentCompareTag(ScriptObject* self, ScriptObject* tag);
void ComponentSendMessage(ScriptObject* self, ScriptObject* methodName, ScriptObject* value, int32_t options);
void ComponentSendMessageUpwards(ScriptObject* self, ScriptObject* methodName, ScriptObject* value, int32_t options);
void ComponentBroadcastMessage(ScriptObject* self, ScriptObject* methodName, ScriptObject* value, int32_t options);
uint8_t ParseColourTextBinding(ScriptObject* text, PackedColor* colour);

// Shared with the entity family: a component by type name on the entity, a
// registered native component class first, else a script component whose
// class has that name.
ScriptObject* GetComponentByTypeName(Entity* entity, ScriptObject* name);
// The class of the project's script asset of that class name; null when none.
ScriptClass* FindScriptClassOfAssetNamed(const String& name);
