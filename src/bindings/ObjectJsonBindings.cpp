#include "bindings/ObjectJsonBindings.h"

#include "bindings/ScriptBindingSupport.h"
#include "object/managed/ScriptExceptions.h"
#include "object/managed/ScriptMemberLookup.h"
#include "object/managed/ScriptStrings.h"
#include "web/json/scripts/JsonTextEntryPoints.h"

namespace object_json_detail
{
// The runtime's type attribute of classes no object can be made of (interfaces too).
constexpr uint32_t kAbstractClassFlag = 0x80;

String TextOf(ScriptObject* json)
{
    String text;
    if (json)
        ScriptStringArg(json).ToString(text);
    return text;
}
} // namespace object_json_detail

ScriptObject* WriteScriptObjectJson(ScriptObject* object, uint8_t prettyPrint)
{
    if (!object)
        return NewScriptString("");
    if (!IsJsonConvertibleClass(GetScriptObjectClass(object)))
        RaiseArgumentException("%s", kJsonNotScriptComponentMessage);
    String text;
    ToJsonText(object, text, prettyPrint != 0, 0);
    return NewScriptStringWithLength(text);
}

ScriptObject* CreateScriptObjectFromJson(ScriptObject* json, ScriptObject* type)
{
    String text = object_json_detail::TextOf(json);
    if (text.empty())
        return nullptr;
    ScriptClass* klass = type ? ClassFromTypeObject(type) : nullptr;
    if (!klass)
        RaiseArgumentNull("type");
    ScriptClass* engineObject = CoreScriptClasses().EngineObjectClass;
    if ((GetScriptClassFlags(klass) & object_json_detail::kAbstractClassFlag) ||
        (engineObject && ScriptClassIsSubclassOf(klass, engineObject)))
        RaiseArgumentException("Cannot make an object of %s from JSON", GetScriptClassName(klass));
    String error;
    ScriptObject* result = FromJsonTextNew(text.data(), klass, error, 0);
    if (!error.empty())
        RaiseArgumentException(kJsonBindingParseErrorFormat, error.c_str());
    return result;
}

void FillScriptObjectFromJson(ScriptObject* json, ScriptObject* object)
{
    String text = object_json_detail::TextOf(json);
    if (text.empty())
        return;
    if (!object)
        RaiseArgumentNull("objectToOverwrite");
    if (!IsJsonConvertibleClass(GetScriptObjectClass(object)))
        RaiseArgumentException("%s", kJsonNotScriptComponentMessage);
    String error;
    if (!FromJsonTextOverwrite(text.data(), object, error, 0))
        RaiseArgumentException(kJsonBindingParseErrorFormat, error.empty() ? "unreadable text" : error.c_str());
}
