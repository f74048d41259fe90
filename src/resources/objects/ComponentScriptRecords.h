#pragma once

#include "core/containers/String.h"

#include <cstdint>

class SceneObject;
class ScriptClass;

// The script manager's records of script classes (its script assets), which
// live above this folder; the script manager fills the table at start-up.
// Without it no script class has a record and none is found by name.
struct ComponentScriptRecordHooks
{
    // The record bound to the class; null when none.
    SceneObject* (*findRecord)(ScriptClass* klass);
    // The first record whose class name is exactly the name; null when none.
    SceneObject* (*findRecordByName)(const char* name);
    ScriptClass* (*recordClass)(SceneObject* record);
    // The record's status: 0 for a usable component script.
    int32_t (*recordStatus)(SceneObject* record);
    // Set for a script that belongs to the authoring tools only.
    uint8_t (*recordTypeFlag)(SceneObject* record);
    String (*recordName)(SceneObject* record);
};
// The table stays the caller's; null removes it.
void SetComponentScriptRecordHooks(const ComponentScriptRecordHooks* hooks);
const ComponentScriptRecordHooks* GetComponentScriptRecordHooks();
