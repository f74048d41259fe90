/*
 * Converts managed objects to JSON text and back by running the transfer programs over a writer or
 * reader made for the one call. On the read side parsing comes first, so bad text is reported
 * before any object is made or changed.
 */
#include "web/json/scripts/JsonTextEntryPoints.h"

#include "object/managed/ScriptMemberLookup.h"
#include "object/managed/ScriptObjects.h"
#include "object/serialize/ObjectFile.h"
#include "object/types/TypeInfo.h"
#include "script/manager/ScriptObjectWrappers.h"
#include "web/json/JsonReader.h"
#include "web/json/JsonWriter.h"
#include "web/json/scripts/JsonTransferPrograms.h"

void ToJsonText(ScriptObject* object, String& out, bool pretty, uint32_t transferFlags)
{
    if (!object)
        return;
    JsonWriter writer(transferFlags | kJsonTransferKeepOwner);
    RunJsonWriteProgram(writer, object, GetScriptObjectClass(object), nullptr);
    writer.ToText(out, pretty);
}

ScriptObject* FromJsonTextNew(char* text, ScriptClass* klass, String& error, uint32_t transferFlags)
{
    JsonReader* reader = ParseJsonText(text, transferFlags, error);
    if (!reader)
        return nullptr;
    ScriptObject* object = NewScriptObjectWithConstructor(klass);
    RunJsonReadProgram(*reader, object, klass, nullptr);
    // The reader belongs to this function once parsing has succeeded, and the program must be
    // finished with it before it goes.
    DestroyJsonReader(reader);
    return object;
}

bool FromJsonTextOverwrite(char* text, ScriptObject* object, String& error, uint32_t transferFlags)
{
    ScriptClass* klass = object ? GetScriptObjectClass(object) : nullptr;
    JsonReader* reader = ParseJsonText(text, transferFlags, error);
    if (!reader)
        return false;
    // With a null object the text is still parsed and the program does nothing, so the result
    // tells only whether the text could be parsed.
    RunJsonReadProgram(*reader, object, klass, nullptr);
    DestroyJsonReader(reader);
    return true;
}

bool IsJsonConvertibleClass(ScriptClass* klass)
{
    ScriptClass* engineObject = CoreScriptClasses().EngineObjectClass;
    if (!klass || !engineObject || !ScriptClassIsSubclassOf(klass, engineObject))
        return true;
    const TypeInfo* native = FindNativeTypeForScriptClass(klass);
    return native && native->persistentClassId == kScriptComponentClassId;
}
