#pragma once

#include "object/managed/ScriptClasses.h"
#include "script/manager/ScriptTransferSteps.h"

#include <cstdint>

class JsonReader;
class JsonWriter;
struct ScriptClassRecord;

// The JSON passes' programs for managed objects: builders registered with the
// script bridge for the writer (pass kind 8) and the reader (pass kind 9), one
// command per serialized field, nested objects and arrays followed by their
// own commands.

// The module initialiser: the script bindings, and the builders' registration
// when the module interfaces are made (and removal when they are destroyed).
void RegisterModule_JsonTransfer();
// The module's script methods, from the tables the bindings install.
void RegisterJsonScriptBindings();
void SetJsonScriptBindingTables(const char* const* names, const void* const* functions);
void CreateJsonTransferModule();
void DestroyJsonTransferModule();

// The builders: the class's program of their pass added to the cache.
void BuildJsonWriteProgramForClass(ScriptClass* klass, ScriptTransferCache& cache, void* flags);
void BuildJsonReadProgramForClass(ScriptClass* klass, ScriptTransferCache& cache, void* flags);

// The commands of one class appended to list; nested: a base class (no
// callback commands of its own).
void BuildJsonWriteProgram(ScriptClass* klass, ScriptTransferStepList& list, bool nested,
                           const ScriptFieldDescriptor* parent, int32_t depth);
void BuildJsonReadProgram(ScriptClass* klass, ScriptTransferStepList& list, bool nested,
                          const ScriptFieldDescriptor* parent, int32_t depth);

// Serializable (type attribute 0x2000), neither abstract nor an interface, not
// from the core library, and from one of the script manager's assemblies.
bool IsSerializableNestedType(ScriptClass* klass);

// The object's fields through the class's cached program of the pass, or a
// program built for this run when there is no record.
void RunJsonWriteProgram(JsonWriter& writer, ScriptObject* object, ScriptClass* klass, ScriptClassRecord* record);
void RunJsonReadProgram(JsonReader& reader, ScriptObject* object, ScriptClass* klass, ScriptClassRecord* record);
