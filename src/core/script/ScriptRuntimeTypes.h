#pragma once

// What native code and a script runtime library share: the opaque values the
// runtime hands out, the few records either side lays out, the hooks the
// engine installs in the runtime, and the layouts of managed objects that
// native code reads directly. This header stands alone so that the runtime
// libraries, which are not linked with the engine, can include it.

#include <cstdint>

// Everything below is owned by the runtime; native code only passes it back.
class ScriptDomain;
class ScriptAssembly;
class ScriptImage;
class ScriptClass;
class ScriptType;
class ScriptField;
class ScriptMethod;
class ScriptSignature;
// Strings, arrays, exceptions and type objects are managed objects too.
class ScriptObject;
class ScriptThread;
class ScriptAttributes;
class ScriptLoadError;
class ScriptScanState;

// A parsed assembly name: storage of the caller's that the runtime fills.
struct ScriptAssemblyName
{
    alignas(8) unsigned char storage[256];
};

// The managed method whose compiled code holds an address; owned by the runtime.
struct ScriptCodeRecord
{
    ScriptMethod* method;
    void* word;
    const void* codeStart;
};

// One block: the record, then its file text. Freed with FreeRuntimeMemory.
struct ScriptSourceLocation
{
    const char* sourceFile;
    int32_t line;
};

// A handle that keeps or watches a managed object; -1 names none.
using ScriptHandle = int32_t;
constexpr ScriptHandle kNullScriptHandle = -1;

// Hooks the engine installs in the runtime.
using ScriptOpenLibraryHook = void* (*)(const char* name, int32_t report);
using ScriptFindSymbolHook = void* (*)(void* module, const char* symbol, int32_t report);
using ScriptCloseLibraryHook = int32_t (*)(void* module);
using ScriptFileNameRemapHook = const char* (*)(const char* fileName);
using ScriptAssemblyPredicate = int32_t (*)(const char* path);
// A batch of objects the reachability scan reached, with the scan's user data.
using ScriptScanCallback = void (*)(ScriptObject** objects, int32_t count, void* userData);

// The namespace of the runtime's core library classes.
constexpr const char* kCoreScriptNamespace = "System";
// The namespace of the engine's own managed classes.
constexpr const char* kEngineScriptNamespace = "GannetCore";

// Layouts fixed by the runtime, in bytes from the start of a managed object
// (64-bit: two pointer-sized header words).
constexpr uint32_t kScriptObjectHeaderSize = 16;
// A wrapper's native object, null when it has none.
constexpr uint32_t kScriptWrapperNativeOffset = 16;
constexpr uint32_t kScriptStringLengthOffset = 16;
constexpr uint32_t kScriptStringCharsOffset = 20;
// An array: the bounds of multi-dimensional arrays, then the element count
// (a pointer-sized word whose low 32 bits native code reads), then the elements.
constexpr uint32_t kScriptArrayBoundsOffset = 16;
constexpr uint32_t kScriptArrayCountOffset = 24;
constexpr uint32_t kScriptArrayDataOffset = 32;
// A type object holds the runtime's type at its first instance field.
constexpr uint32_t kScriptTypeObjectTypeOffset = 16;
// A reference in an array or a field.
constexpr uint32_t kScriptReferenceSize = 8;

// Element-type codes of GetTypeKind.
enum ScriptTypeKind : int32_t
{
    kScriptTypeVoid = 1,
    kScriptTypeBoolean = 2,
    kScriptTypeChar = 3,
    kScriptTypeInt8 = 4,
    kScriptTypeUInt8 = 5,
    kScriptTypeInt16 = 6,
    kScriptTypeUInt16 = 7,
    kScriptTypeInt32 = 8,
    kScriptTypeUInt32 = 9,
    kScriptTypeInt64 = 10,
    kScriptTypeUInt64 = 11,
    kScriptTypeFloat = 12,
    kScriptTypeDouble = 13,
    kScriptTypeString = 14,
    kScriptTypeValueType = 17,
    kScriptTypeClass = 18,
    kScriptTypeArray = 20,
    kScriptTypeGenericInstance = 21,
    kScriptTypeIntPtr = 24,
    kScriptTypeUIntPtr = 25,
    kScriptTypeObject = 28,
    kScriptTypeSingleDimensionArray = 29,
};

// Field attribute bits of GetFieldFlags.
constexpr uint32_t kScriptFieldStatic = 0x10;
constexpr uint32_t kScriptFieldInitOnly = 0x20;
constexpr uint32_t kScriptFieldNotSerialized = 0x80;
// Type attribute bit of GetClassFlags.
constexpr uint32_t kScriptClassSerializable = 0x2000;
