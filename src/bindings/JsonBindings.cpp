/*
 * Converts managed objects to JSON text and back for scripts. Both directions first check that the
 * class can take JSON, then hand the work to the JSON text functions, and raise script exceptions
 * for whatever is refused. Reading either overwrites a given object or makes a new one, and both
 * ways report trouble through one error string. The functions are paired with their script names
 * in two parallel arrays, which InstallJsonScriptBindings passes to the JSON module.
 */
#include "bindings/JsonBindings.h"

#include "bindings/ScriptBindingSupport.h"
#include "object/managed/ScriptExceptions.h"
#include "object/managed/ScriptMemberLookup.h"
#include "object/managed/ScriptStrings.h"
#include "web/json/scripts/JsonTextEntryPoints.h"
#include "web/json/scripts/JsonTransferPrograms.h"

ScriptObject* JsonToJsonBinding(ScriptObject* object, uint8_t pretty)
{
    // Tested first because the class check below needs an object to take the class from.
    if (!object)
        return NewScriptString("");
    // The check comes before any text is built, so a refused object costs no conversion.
    if (!IsJsonConvertibleClass(GetScriptObjectClass(object)))
        RaiseArgumentException("%s", kJsonNotScriptComponentMessage);
    String text;
    ToJsonText(object, text, pretty != 0, 0);
    return NewScriptStringWithLength(text);
}

ScriptObject* JsonFromJsonBinding(ScriptObject* text, ScriptObject* object, ScriptObject* type)
{
    // A given object decides the class by itself and the type argument is then not looked at; the
    // type counts only when a new object is to be made.
    ScriptClass* klass = object ? GetScriptObjectClass(object) : ClassFromTypeObject(type);
    if (!klass)
        RaiseArgumentNull(kJsonTypeParameterName);
    // A managed constructor makes no native object, and only script components
    // of the engine objects take JSON.
    ScriptClass* engineObject = CoreScriptClasses().EngineObjectClass;
    // Only the making of a new object is refused here; an existing engine object goes on to the
    // next test, which lets convertible classes through. If the engine object class is not loaded,
    // its pointer is null and this test is skipped.
    if (!object && engineObject && ScriptClassIsSubclassOf(klass, engineObject))
        RaiseArgumentException("%s", kJsonNotScriptComponentMessage);
    if (object && !IsJsonConvertibleClass(klass))
        RaiseArgumentException("%s", kJsonNotScriptComponentMessage);
    // The parser is given a bare character pointer, so this buffer has to stay alive and unchanged
    // until the parse call returns.
    String buffer;
    ScriptStringArg(text).ToString(buffer);
    String error;
    // When overwriting, the script gets back the same object it passed in; only the other branch
    // replaces this with a new one.
    ScriptObject* result = object;
    if (object)
        FromJsonTextOverwrite(buffer.data(), object, error, 0);
    else
        result = FromJsonTextNew(buffer.data(), klass, error, 0);
    // Both branches leave a parse failure in error, so one test after them covers the two. An
    // empty string means success.
    if (!error.empty())
        RaiseArgumentException(kJsonBindingParseErrorFormat, error.c_str());
    return result;
}

namespace
{

// Each row ties a script name to its function. Both arrays below are expanded from this one list,
// so a name and its function share an index whatever rows are added or moved.
#define JSON_BINDINGS(X)                                                                                     \
    X("GannetCore.JsonText::ToJsonInternal", JsonToJsonBinding)                                              \
    X("GannetCore.JsonText::FromJsonInternal", JsonFromJsonBinding)

#define JSON_BINDING_NAME(name, function) name,
#define JSON_BINDING_FUNCTION(name, function) ScriptNativeMethod<&function>(),
// The macro leaves a comma after each entry, and the closing nullptr marks the end: the two names
// sit at 0 and 1 and the null at 2, as in the function array.
const char* const kJsonBindingNames[] = {JSON_BINDINGS(JSON_BINDING_NAME) nullptr};
const void* const kJsonBindingFunctions[] = {JSON_BINDINGS(JSON_BINDING_FUNCTION) nullptr};

} // namespace

// A const at namespace scope is private to its source file by default; the extern declaration in
// the included header is what makes this one visible to others.
const ScriptBindingTable kJsonScriptBindings = {kJsonBindingNames, kJsonBindingFunctions};

void InstallJsonScriptBindings()
{
    // Hands over the two arrays separately rather than the table, so they must stay the pair that
    // kJsonScriptBindings holds.
    SetJsonScriptBindingTables(kJsonBindingNames, kJsonBindingFunctions);
}
