/*
 * Answers lookups that script-facing code shares: the main camera, the index of a tag, the text
 * that describes an object and the id of a shader property. The camera query depends on the table
 * set through SetCameraLibraryHooks, the one piece of state kept here, and finds nothing until
 * that is set. The two string lookups treat null differently: a tag raises, a shader property
 * gives kNone.
 */
#include "bindings/ScriptObjectQueries.h"

#include "resources/objects/EntityServices.h"
#include "core/containers/FormatToString.h"
#include "gfx/shaders/ShaderPropertyName.h"
#include "object/Behaviour.h"
#include "object/Entity.h"
#include "object/LayerTagManager.h"
#include "platform/windows/WideTextConversion.h"
#include "object/managed/ScriptClasses.h"
#include "object/managed/ScriptExceptions.h"
#include "object/managed/ScriptStrings.h"
#include "scene/script/ScriptComponent.h"

namespace
{
// Borrowed, not copied: the table must stay alive until it is replaced or removed with null.
const CameraLibraryHooks* s_CameraHooks = nullptr;
// Texts shorter than this that are plain ASCII are narrowed on the stack.
constexpr uint32_t kNarrowBufferSize = 256;
} // namespace

void SetCameraLibraryHooks(const CameraLibraryHooks* hooks)
{
    s_CameraHooks = hooks;
}

Behaviour* FindMainCamera()
{
    const TypeInfo* cameraClass = s_CameraHooks ? s_CameraHooks->cameraClass : nullptr;
    if (!cameraClass)
        return nullptr;
    DynamicArray<Entity*> tagged(MemoryCategory::Temporary);
    FindEntitiesWithTag(kMainCameraTag, tagged);
    Behaviour* found = nullptr;
    for (Entity* entity : tagged)
    {
        // An entity with the tag but no camera, or with a disabled one, is passed over and the
        // search goes on.
        auto* camera = static_cast<Behaviour*>(entity->GetComponent(cameraClass));
        if (camera && camera->IsActiveAndEnabled())
        {
            found = camera;
            break;
        }
    }
    tagged.Free();
    return found;
}

int32_t TagIndexFromScriptString(ScriptObject* string)
{
    if (!string)
        RaiseScriptException("%s", kNullTagText);
    const String text = ScriptStringToStdString(string);
    const LayerTagManager* tags = GetLayerTagManager();
    // Without a manager the index is -1 as well, so the tag is then reported as not defined.
    const int32_t index = tags ? tags->GetTagId(text.c_str()) : -1;
    if (index < 0)
        RaiseEngineException("Tag: %s is not defined.", text.c_str());
    return index;
}

String DescribeObjectForScript(SceneObject* object)
{
    if (!object)
        return String(kNullObjectText);
    String text(object->GetName());
    const ScriptComponent* script = AsScriptComponent(object);
    ScriptClass* klass = script ? script->GetScriptClass() : nullptr;
    // An object named Door with script class Hinge in namespace Game gives "Door (Game.Hinge)", or
    // "Door (Hinge)" without a namespace. With no class name the registered type name is used.
    const char* className = GetScriptClassName(klass);
    if (className)
    {
        const char* nameSpace = GetScriptClassNamespace(klass);
        text += " (";
        if (nameSpace && *nameSpace)
        {
            text += nameSpace;
            text += ".";
        }
        text += className;
        text += ")";
        return text;
    }
    text += FormatToString(" (%s)", object->GetTypeName()).CStr();
    return text;
}

int32_t ShaderPropertyIdFromScriptString(ScriptObject* string)
{
    if (!string)
        return ShaderPropertyName::kNone;
    const int32_t count = ScriptStringLength(string);
    char narrow[kNarrowBufferSize];
    // The terminator needs a byte too, so 255 characters is the longest text narrowed here and 256
    // takes the conversion below.
    if (count >= 0 && uint32_t(count) < kNarrowBufferSize &&
        NarrowAsciiUtf16(ScriptStringChars(string), uint32_t(count), narrow))
    {
        narrow[count] = 0;
        return GetShaderPropertyId(narrow);
    }
    // Long or non-ASCII text goes through the runtime's own conversion.
    return GetShaderPropertyId(ScriptStringToStdString(string).c_str());
}
