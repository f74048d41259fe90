#pragma once

#include "core/containers/String.h"

#include <cstdint>

class Behaviour;
class SceneObject;
class ScriptObject;
struct TypeInfo;

// Queries over entities and objects that scripts and modules share: the main
// camera, tag indices and property ids from script strings, and the text that
// names an object to a script.

// The tag of the main camera's entity.
constexpr uint16_t kMainCameraTag = 5;
// What these queries need of the camera component's library, which fills it
// when its classes register. Without it there is no camera.
struct CameraLibraryHooks
{
    // The camera component class.
    const TypeInfo* cameraClass;
};
// The table stays the caller's; null removes it.
void SetCameraLibraryHooks(const CameraLibraryHooks* hooks);

// Among the active entities tagged as main camera, the first whose camera is
// active and enabled; null when none qualifies.
Behaviour* FindMainCamera();

// The layer-and-tag manager's index of the tag the string names. A null string
// raises the null-reference exception, an unknown tag the engine exception.
int32_t TagIndexFromScriptString(ScriptObject* string);
constexpr const char* kNullTagText = "The tag name must not be null.";

// The object's name and its kind (a script's class with its namespace, else the
// registered type name); a fixed text for null.
String DescribeObjectForScript(SceneObject* object);
constexpr const char* kNullObjectText = "null";

// The id of the shader property the string names; -1 for a null string and for
// a text that names no property.
int32_t ShaderPropertyIdFromScriptString(ScriptObject* string);
