#pragma once

#include "bindings/ScriptBindingSupport.h"

// The animation node kinds scripts build and steer by handle: one table per
// kind (mixer, layer mixer, clip, controller, offset), in that order.
extern const ScriptBindingTable kMixerNodeScriptBindings;
extern const ScriptBindingTable kLayerMixerNodeScriptBindings;
extern const ScriptBindingTable kClipNodeScriptBindings;
extern const ScriptBindingTable kControllerNodeScriptBindings;
extern const ScriptBindingTable kOffsetNodeScriptBindings;

struct WeakHandle;
class ScriptObject;
// The constructors: the new node's handle through out.
void ScriptControllerNodeCreate(ScriptObject* controller, WeakHandle* out);
void ScriptClipNodeCreate(ScriptObject* clip, WeakHandle* out);
void ScriptMixerNodeCreate(WeakHandle* out);
void ScriptLayerMixerNodeCreate(WeakHandle* out);
void ScriptOffsetNodeCreate(WeakHandle* out);
