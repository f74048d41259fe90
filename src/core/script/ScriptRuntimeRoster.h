// The entry points of the script runtime library that the engine calls, each
// declared once. Including this file with SCRIPT_RUNTIME_ENTRY defined expands
// one line per entry, in table order:
//
//   SCRIPT_RUNTIME_ENTRY(result, name, (parameters), (argument names))
//
// From it come the ScriptRuntimeApi table, the loader's symbol names and the
// exports of every runtime library. Texts are zero-terminated UTF-8 unless
// named otherwise; results that are true or false are 0 or 1. Needs the types
// of core/script/ScriptRuntimeTypes.h. No include guard, by design.

// Start-up, threads and shutdown.
SCRIPT_RUNTIME_ENTRY(void, SetRuntimeFolders, (const char* firstSearchFolder, const char* configFolder),
                     (firstSearchFolder, configFolder))
SCRIPT_RUNTIME_ENTRY(void, SetAssemblySearchPath, (const char* folders), (folders))
SCRIPT_RUNTIME_ENTRY(void, ConfigureStartupA, (int32_t value), (value))
SCRIPT_RUNTIME_ENTRY(void, ConfigureStartupB, (int32_t value), (value))
SCRIPT_RUNTIME_ENTRY(int32_t, GetStartupDefault, (int32_t value), (value))
SCRIPT_RUNTIME_ENTRY(void, ConfigureStartupC, (int32_t first, int32_t value, int32_t last), (first, value, last))
SCRIPT_RUNTIME_ENTRY(void, SetCommandLineArguments, (int32_t count, char** arguments, int32_t flags),
                     (count, arguments, flags))
SCRIPT_RUNTIME_ENTRY(ScriptDomain*, InitializeRuntime, (const char* rootDomainName, const char* version),
                     (rootDomainName, version))
SCRIPT_RUNTIME_ENTRY(void, SetMainThread, (ScriptThread* thread), (thread))
SCRIPT_RUNTIME_ENTRY(void, SetHostNamespace, (const char* nameSpace), (nameSpace))
SCRIPT_RUNTIME_ENTRY(void, ConfigureStartupE, (int32_t value), (value))
SCRIPT_RUNTIME_ENTRY(ScriptDomain*, GetCurrentDomain, (), ())
SCRIPT_RUNTIME_ENTRY(ScriptDomain*, GetRootDomain, (), ())
SCRIPT_RUNTIME_ENTRY(void, CleanupDomain, (ScriptDomain* domain), (domain))
SCRIPT_RUNTIME_ENTRY(void, ShutdownStepOne, (), ())
SCRIPT_RUNTIME_ENTRY(void, ShutdownStepTwo, (), ())
SCRIPT_RUNTIME_ENTRY(void, ShutdownStepThree, (), ())
SCRIPT_RUNTIME_ENTRY(void, ShutdownStepFour, (), ())
SCRIPT_RUNTIME_ENTRY(ScriptThread*, GetCurrentThread, (), ())
SCRIPT_RUNTIME_ENTRY(ScriptThread*, AttachThread, (ScriptDomain* domain), (domain))
SCRIPT_RUNTIME_ENTRY(void, DetachThread, (ScriptThread* thread), (thread))
SCRIPT_RUNTIME_ENTRY(void, PrepareReloadA, (int32_t value), (value))
SCRIPT_RUNTIME_ENTRY(void, PrepareReloadB, (int32_t value), (value))
SCRIPT_RUNTIME_ENTRY(void, PrepareReloadC, (int32_t value), (value))
SCRIPT_RUNTIME_ENTRY(int32_t, GetMaxGeneration, (), ())
SCRIPT_RUNTIME_ENTRY(void, CollectGarbage, (int32_t generation), (generation))
SCRIPT_RUNTIME_ENTRY(void, RegisterNativeMethod, (const char* methodName, const void* function),
                     (methodName, function))

// Hooks.
SCRIPT_RUNTIME_ENTRY(void, SetNativeLibraryHooks,
                     (ScriptOpenLibraryHook open, ScriptFindSymbolHook find, ScriptCloseLibraryHook close,
                      void* reserved),
                     (open, find, close, reserved))
SCRIPT_RUNTIME_ENTRY(void, SetFileNameRemapHook, (ScriptFileNameRemapHook hook), (hook))
SCRIPT_RUNTIME_ENTRY(void, SetUserAssemblyPredicate, (ScriptAssemblyPredicate predicate), (predicate))
SCRIPT_RUNTIME_ENTRY(int32_t, GetClassUserDataOffset, (), ())
SCRIPT_RUNTIME_ENTRY(void, SetClassUserData, (ScriptClass* klass, void* data), (klass, data))

// Assemblies and images.
SCRIPT_RUNTIME_ENTRY(ScriptImage*, OpenImageFromMemory,
                     (const void* data, uint32_t size, int32_t copy, int32_t* status, int32_t reserved,
                      const char* path),
                     (data, size, copy, status, reserved, path))
SCRIPT_RUNTIME_ENTRY(ScriptAssembly*, LoadAssemblyFromImage,
                     (ScriptImage* image, const char* path, int32_t* status, int32_t reserved),
                     (image, path, status, reserved))
SCRIPT_RUNTIME_ENTRY(void, ReleaseImage, (ScriptImage* image), (image))
SCRIPT_RUNTIME_ENTRY(int32_t, ParseAssemblyName, (const char* name, ScriptAssemblyName* record), (name, record))
SCRIPT_RUNTIME_ENTRY(ScriptAssembly*, LoadAssemblyByName, (ScriptAssemblyName* record), (record))
SCRIPT_RUNTIME_ENTRY(ScriptImage*, GetAssemblyImage, (ScriptAssembly* assembly), (assembly))
SCRIPT_RUNTIME_ENTRY(ScriptImage*, GetCoreLibraryImage, (), ())
SCRIPT_RUNTIME_ENTRY(const char*, GetImageName, (ScriptImage* image), (image))

// Classes, types and fields.
SCRIPT_RUNTIME_ENTRY(ScriptClass*, FindClass, (ScriptImage* image, const char* nameSpace, const char* name),
                     (image, nameSpace, name))
SCRIPT_RUNTIME_ENTRY(ScriptClass*, EnumerateNestedClasses, (ScriptClass* klass, void** iterator),
                     (klass, iterator))
SCRIPT_RUNTIME_ENTRY(ScriptClass*, GetDeclaringClass, (ScriptClass* klass), (klass))
SCRIPT_RUNTIME_ENTRY(const char*, GetClassName, (ScriptClass* klass), (klass))
SCRIPT_RUNTIME_ENTRY(const char*, GetClassNamespace, (ScriptClass* klass), (klass))
SCRIPT_RUNTIME_ENTRY(ScriptImage*, GetClassImage, (ScriptClass* klass), (klass))
SCRIPT_RUNTIME_ENTRY(ScriptClass*, GetParentClass, (ScriptClass* klass), (klass))
SCRIPT_RUNTIME_ENTRY(int32_t, ClassIsSubclassOf, (ScriptClass* klass, ScriptClass* base, int32_t interfaces),
                     (klass, base, interfaces))
SCRIPT_RUNTIME_ENTRY(int32_t, ClassIsValueType, (ScriptClass* klass), (klass))
SCRIPT_RUNTIME_ENTRY(int32_t, ClassIsEnum, (ScriptClass* klass), (klass))
SCRIPT_RUNTIME_ENTRY(int32_t, ClassIsInterface, (ScriptClass* klass), (klass))
SCRIPT_RUNTIME_ENTRY(int32_t, ClassIsAbstract, (ScriptClass* klass), (klass))
SCRIPT_RUNTIME_ENTRY(int32_t, ClassIsGenericDefinition, (ScriptClass* klass), (klass))
SCRIPT_RUNTIME_ENTRY(int32_t, ClassIsGenericInstance, (ScriptClass* klass), (klass))
SCRIPT_RUNTIME_ENTRY(uint32_t, GetClassFlags, (ScriptClass* klass), (klass))
SCRIPT_RUNTIME_ENTRY(ScriptType*, GetEnumBaseType, (ScriptClass* klass), (klass))
SCRIPT_RUNTIME_ENTRY(ScriptType*, GetClassType, (ScriptClass* klass), (klass))
SCRIPT_RUNTIME_ENTRY(ScriptClass*, ClassOfType, (ScriptType* type), (type))
SCRIPT_RUNTIME_ENTRY(ScriptClass*, ClassOfNamedType, (ScriptType* type), (type))
SCRIPT_RUNTIME_ENTRY(int32_t, GetTypeKind, (ScriptType* type), (type))
SCRIPT_RUNTIME_ENTRY(char*, GetTypeName, (ScriptType* type), (type))
SCRIPT_RUNTIME_ENTRY(ScriptObject*, GetTypeObject, (ScriptDomain* domain, ScriptType* type), (domain, type))
SCRIPT_RUNTIME_ENTRY(uintptr_t, GetClassRuntimeInfo, (ScriptClass* klass), (klass))
SCRIPT_RUNTIME_ENTRY(ScriptField*, EnumerateFields, (ScriptClass* klass, void** iterator), (klass, iterator))
SCRIPT_RUNTIME_ENTRY(ScriptField*, FindField, (ScriptClass* klass, const char* name), (klass, name))
SCRIPT_RUNTIME_ENTRY(const char*, GetFieldName, (ScriptField* field), (field))
SCRIPT_RUNTIME_ENTRY(ScriptClass*, GetFieldParent, (ScriptField* field), (field))
SCRIPT_RUNTIME_ENTRY(ScriptType*, GetFieldType, (ScriptField* field), (field))
SCRIPT_RUNTIME_ENTRY(uint32_t, GetFieldFlags, (ScriptField* field), (field))
SCRIPT_RUNTIME_ENTRY(uint32_t, GetFieldOffset, (ScriptField* field), (field))

// Methods and signatures.
SCRIPT_RUNTIME_ENTRY(ScriptMethod*, EnumerateMethods, (ScriptClass* klass, void** iterator), (klass, iterator))
SCRIPT_RUNTIME_ENTRY(const char*, GetMethodName, (ScriptMethod* method), (method))
SCRIPT_RUNTIME_ENTRY(char*, GetMethodFullName, (ScriptMethod* method, int32_t withSignature),
                     (method, withSignature))
SCRIPT_RUNTIME_ENTRY(ScriptClass*, GetMethodClass, (ScriptMethod* method), (method))
SCRIPT_RUNTIME_ENTRY(int32_t, MethodIsGeneric, (ScriptMethod* method), (method))
SCRIPT_RUNTIME_ENTRY(int32_t, MethodIsGenericInstance, (ScriptMethod* method), (method))
SCRIPT_RUNTIME_ENTRY(ScriptSignature*, GetMethodSignature, (ScriptMethod* method), (method))
SCRIPT_RUNTIME_ENTRY(ScriptLoadError*, TakeLoaderError, (), ())
SCRIPT_RUNTIME_ENTRY(ScriptObject*, ExceptionFromLoaderError, (ScriptLoadError* error), (error))
SCRIPT_RUNTIME_ENTRY(uint32_t, GetParameterCount, (ScriptSignature* signature), (signature))
SCRIPT_RUNTIME_ENTRY(ScriptType*, NextParameterType, (ScriptSignature* signature, void** iterator),
                     (signature, iterator))
SCRIPT_RUNTIME_ENTRY(ScriptType*, GetReturnType, (ScriptSignature* signature), (signature))
SCRIPT_RUNTIME_ENTRY(int32_t, SignatureHasThis, (ScriptSignature* signature), (signature))
SCRIPT_RUNTIME_ENTRY(ScriptMethod*, GetVirtualMethod, (ScriptObject* object, ScriptMethod* method),
                     (object, method))
SCRIPT_RUNTIME_ENTRY(ScriptObject*, InvokeMethod,
                     (ScriptMethod* method, ScriptObject* target, void** arguments, ScriptObject** exception),
                     (method, target, arguments, exception))
SCRIPT_RUNTIME_ENTRY(ScriptObject*, InvokeDelegate,
                     (ScriptObject* callable, void* argument, void* extra, ScriptObject** exception),
                     (callable, argument, extra, exception))

// Objects, strings and arrays.
SCRIPT_RUNTIME_ENTRY(ScriptObject*, NewObject, (ScriptDomain* domain, ScriptClass* klass), (domain, klass))
SCRIPT_RUNTIME_ENTRY(ScriptClass*, GetObjectClass, (ScriptObject* object), (object))
SCRIPT_RUNTIME_ENTRY(ScriptObject*, NewStringFromUtf8, (const char* text), (text))
SCRIPT_RUNTIME_ENTRY(ScriptObject*, NewStringFromUtf8WithLength,
                     (ScriptDomain* domain, const char* bytes, uint32_t byteCount), (domain, bytes, byteCount))
SCRIPT_RUNTIME_ENTRY(ScriptObject*, NewStringFromUtf16z, (const uint16_t* text), (text))
SCRIPT_RUNTIME_ENTRY(char*, StringToUtf8, (ScriptObject* string), (string))
SCRIPT_RUNTIME_ENTRY(ScriptObject*, NewArray, (ScriptDomain* domain, ScriptClass* elementClass, uintptr_t length),
                     (domain, elementClass, length))
SCRIPT_RUNTIME_ENTRY(ScriptObject*, NewArrayWithBounds,
                     (ScriptDomain* domain, ScriptClass* arrayClass, uintptr_t* lengths, intptr_t* lowerBounds),
                     (domain, arrayClass, lengths, lowerBounds))
SCRIPT_RUNTIME_ENTRY(ScriptClass*, GetArrayClass, (ScriptClass* elementClass, uint32_t rank), (elementClass, rank))
SCRIPT_RUNTIME_ENTRY(ScriptClass*, GetElementClass, (ScriptClass* arrayClass), (arrayClass))
SCRIPT_RUNTIME_ENTRY(int32_t, GetElementSizeOfClass, (ScriptClass* klass), (klass))
SCRIPT_RUNTIME_ENTRY(int32_t, GetArrayElementSize, (ScriptClass* arrayClass), (arrayClass))
SCRIPT_RUNTIME_ENTRY(char*, GetArrayElementAddress, (ScriptObject* array, int32_t elementSize, uintptr_t index),
                     (array, elementSize, index))
SCRIPT_RUNTIME_ENTRY(void, FreeRuntimeMemory, (void* block), (block))
// Stores a reference into a slot of a managed object or array through the
// collector's write barrier, so that a moving or generational collector sees it.
SCRIPT_RUNTIME_ENTRY(void, StoreReference, (ScriptObject** slot, ScriptObject* value), (slot, value))

// Exceptions.
SCRIPT_RUNTIME_ENTRY(ScriptObject*, NewExceptionByName,
                     (ScriptImage* image, const char* nameSpace, const char* name, const char* message),
                     (image, nameSpace, name, message))
SCRIPT_RUNTIME_ENTRY(ScriptObject*, NewNullArgumentException, (const char* argumentName), (argumentName))
SCRIPT_RUNTIME_ENTRY(void, RaiseException, (ScriptObject* exception), (exception))

// Handles, attributes, debugging information and reachability.
SCRIPT_RUNTIME_ENTRY(ScriptHandle, NewStrongHandle, (ScriptObject* object, int32_t pinned), (object, pinned))
SCRIPT_RUNTIME_ENTRY(ScriptHandle, NewWeakHandle, (ScriptObject* object, int32_t trackResurrection),
                     (object, trackResurrection))
SCRIPT_RUNTIME_ENTRY(ScriptObject*, GetHandleTarget, (ScriptHandle handle), (handle))
SCRIPT_RUNTIME_ENTRY(void, FreeHandle, (ScriptHandle handle), (handle))
SCRIPT_RUNTIME_ENTRY(ScriptAttributes*, GetClassAttributes, (ScriptClass* klass), (klass))
SCRIPT_RUNTIME_ENTRY(ScriptAttributes*, GetMethodAttributes, (ScriptMethod* method), (method))
SCRIPT_RUNTIME_ENTRY(ScriptAttributes*, GetFieldAttributes, (ScriptClass* klass, ScriptField* field),
                     (klass, field))
SCRIPT_RUNTIME_ENTRY(int32_t, HasAttribute, (ScriptAttributes* attributes, ScriptClass* attributeClass),
                     (attributes, attributeClass))
SCRIPT_RUNTIME_ENTRY(void, FreeAttributes, (ScriptAttributes* attributes), (attributes))
SCRIPT_RUNTIME_ENTRY(ScriptCodeRecord*, FindMethodByCodeAddress, (ScriptDomain* domain, const void* address),
                     (domain, address))
SCRIPT_RUNTIME_ENTRY(ScriptSourceLocation*, GetSourceLocation,
                     (ScriptMethod* method, uint32_t codeOffset, ScriptDomain* domain), (method, codeOffset, domain))
SCRIPT_RUNTIME_ENTRY(uintptr_t, GetCommonRuntimeValue, (), ())
SCRIPT_RUNTIME_ENTRY(ScriptScanState*, BeginReachabilityScan,
                     (ScriptClass* filterClass, int32_t capacity, ScriptScanCallback callback, void* userData),
                     (filterClass, capacity, callback, userData))
SCRIPT_RUNTIME_ENTRY(void, ScanFromRoots, (ScriptScanState* state), (state))
SCRIPT_RUNTIME_ENTRY(void, ScanFromObject, (ScriptObject* object, ScriptScanState* state), (object, state))
SCRIPT_RUNTIME_ENTRY(void, EndReachabilityScan, (ScriptScanState* state), (state))
// A native method that returns at once, never waits on anything that may run
// managed code, never calls into it and never makes managed objects: the
// runtime may call it without leaving its managed state (the per-vertex calls
// of immediate drawing). Found by name like any other.
SCRIPT_RUNTIME_ENTRY(void, RegisterLeafNativeMethod, (const char* methodName, const void* function),
                     (methodName, function))
