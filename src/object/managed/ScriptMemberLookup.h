#pragma once

#include "core/containers/String.h"
#include "core/memory/DynamicArray.h"
#include "object/managed/ScriptClasses.h"

#include <cstdint>

// Composite questions about managed classes, built on the runtime's member
// enumerations and the script manager's class look-up.

// Search flags of FindScriptMethodByName.
constexpr uint32_t kScriptMethodInstanceOnly = 1;
constexpr uint32_t kScriptMethodStaticOnly = 2;
constexpr uint32_t kScriptMethodNoParameters = 4;
constexpr uint32_t kScriptMethodThisClassOnly = 8;

// The core library's generic list class.
constexpr const char* kScriptListClassName = "List`1";
// What precedes a source location in a managed stack trace ("... in file:line").
constexpr const char* kScriptSourceLocationMarker = " in ";
// ECMA-335 field access: public.
constexpr uint32_t kScriptFieldAccessMask = 0xF;
constexpr uint32_t kScriptFieldPublic = 6;
constexpr int kScriptMemberLookupLine = 0x2d0;

struct ScriptExceptionDetails
{
    String message;
    // After FormatScriptStackTrace.
    String stackTrace;
    String rawStackTrace;
    int32_t reserved = 0;
    // '/' separators; empty when no location was found.
    String file;
    int32_t line = -1;
};

// Through the script manager; null without one or when nothing matches.
ScriptClass* FindScriptClassByName(const char* assembly, const char* nameSpace, const char* name);
// The class's own members, in the runtime's order, appended.
void CollectScriptMethods(ScriptClass* klass, DynamicArray<ScriptMethodRef>& out);
void CollectScriptFields(ScriptClass* klass, DynamicArray<ScriptField*>& out);
void CollectScriptNestedClasses(ScriptClass* klass, DynamicArray<ScriptClass*>& out);
// A method whose signature does not load logs the runtime's load error as a
// managed exception and gives the null reference.
ScriptMethodRef MakeScriptMethodRef(ScriptMethod* method);
// The first method of the name (parameter count -1: any) that the flags allow,
// walking from the class towards its bases unless flag 8 is set.
ScriptMethodRef FindScriptMethodByName(ScriptClass* klass, const char* name, int32_t parameterCount, uint32_t flags);
ScriptMethodRef FindScriptMethod(ScriptClass* klass, const char* name, int32_t parameterCount);
ScriptMethodRef GetVirtualScriptMethod(ScriptObject* object, ScriptMethodRef method);
bool IsScriptListClass(ScriptClass* klass);
// The item array of a list class; null for any other class.
ScriptField* GetScriptListItemsField(ScriptClass* klass);
bool IsPublicScriptField(uint32_t fieldAttributes);

// Takes a managed exception apart through the engine assembly's splitting
// method. Without the manager or the method the record is filled empty; when
// the method itself throws, that is logged and the record is left as it was.
void GetScriptExceptionDetails(ScriptObject* exception, ScriptExceptionDetails& details);
// The source location to report out of a stack trace: the first one, or when
// that is an absolute path outside the file system's current folder, the next
// relative one (true then, found or not). False without a file system, which
// writes nothing.
bool FindScriptSourceLocation(const char* stackTrace, int32_t& line, String& file);
