// The control entries of the test script runtime, one line each:
//
//   TEST_RUNTIME_CONTROL(result, name, (parameters), (argument names))
//
// No include guard, by design.

// Forgets everything a test made: classes and images it declared, objects,
// handles, threads, roots, native methods, start-up records and call counts.
TEST_RUNTIME_CONTROL(void, Reset, (), ())
// Calls of one roster entry, and of all, since the last reset.
TEST_RUNTIME_CONTROL(uint64_t, CallCount, (int32_t entry), (entry))
TEST_RUNTIME_CONTROL(uint64_t, TotalCallCount, (), ())
// The roster entries called, in order (the first 4096).
TEST_RUNTIME_CONTROL(int32_t, CallLogSize, (), ())
TEST_RUNTIME_CONTROL(int32_t, CallLogEntry, (int32_t index), (index))
TEST_RUNTIME_CONTROL(void, ResetCallCounts, (), ())
// While set, InitializeRuntime refuses to start.
TEST_RUNTIME_CONTROL(void, RefuseInitialize, (int32_t refuse), (refuse))
// While set, GetArrayElementAddress answers one byte off.
TEST_RUNTIME_CONTROL(void, MisplaceArrayElements, (int32_t misplace), (misplace))

// What start-up handed over.
TEST_RUNTIME_CONTROL(int32_t, IsInitialized, (), ())
TEST_RUNTIME_CONTROL(ScriptThread*, MainThread, (), ())
TEST_RUNTIME_CONTROL(const char*, FirstSearchFolder, (), ())
TEST_RUNTIME_CONTROL(const char*, ConfigFolder, (), ())
TEST_RUNTIME_CONTROL(const char*, AssemblySearchPath, (), ())
TEST_RUNTIME_CONTROL(int32_t, ArgumentCount, (), ())
// The start-up settings by TestStartupSetting index; -1 for one not given.
TEST_RUNTIME_CONTROL(int32_t, StartupSetting, (int32_t index), (index))
TEST_RUNTIME_CONTROL(const char*, HostNamespace, (), ())
TEST_RUNTIME_CONTROL(const char*, Argument, (int32_t index), (index))

// Declarations. A class takes its parent's fields as they are when it is
// declared; fields are laid out in declaration order.
TEST_RUNTIME_CONTROL(ScriptImage*, DeclareImage, (const char* name), (name))
TEST_RUNTIME_CONTROL(ScriptClass*, DeclareClass, (const TestClassDeclaration* declaration), (declaration))
TEST_RUNTIME_CONTROL(void, AddInterface, (ScriptClass* klass, ScriptClass* interfaceClass), (klass, interfaceClass))
TEST_RUNTIME_CONTROL(ScriptField*, AddField, (ScriptClass* klass, const char* name, ScriptType* type, uint32_t flags),
                     (klass, name, type, flags))
TEST_RUNTIME_CONTROL(ScriptMethod*, AddMethod, (const TestMethodDeclaration* declaration), (declaration))
TEST_RUNTIME_CONTROL(void, AddClassAttribute, (ScriptClass* klass, ScriptClass* attributeClass),
                     (klass, attributeClass))
TEST_RUNTIME_CONTROL(void, AddMethodAttribute, (ScriptMethod* method, ScriptClass* attributeClass),
                     (method, attributeClass))
TEST_RUNTIME_CONTROL(void, AddFieldAttribute, (ScriptField* field, ScriptClass* attributeClass),
                     (field, attributeClass))
// The compiled code of a method (for FindMethodByCodeAddress) and its source.
TEST_RUNTIME_CONTROL(void, SetMethodCode, (ScriptMethod* method, const void* start, uint32_t size),
                     (method, start, size))
TEST_RUNTIME_CONTROL(void, SetMethodSource, (ScriptMethod* method, const char* file, int32_t line),
                     (method, file, line))
TEST_RUNTIME_CONTROL(uint32_t, InvocationCount, (ScriptMethod* method), (method))
// A delegate that calls the method on the target.
TEST_RUNTIME_CONTROL(ScriptObject*, NewDelegate, (ScriptMethod* method, ScriptObject* target), (method, target))
// The message of an exception object; empty for none.
TEST_RUNTIME_CONTROL(const char*, ExceptionMessage, (ScriptObject* exception), (exception))

// Objects the collector and the reachability scans start from, besides strong handles.
TEST_RUNTIME_CONTROL(void, AddRoot, (ScriptObject* object), (object))
TEST_RUNTIME_CONTROL(int32_t, CollectionCount, (), ())
TEST_RUNTIME_CONTROL(int32_t, LiveHandleCount, (), ())

// The (name, function) pairs of RegisterNativeMethod, in order.
TEST_RUNTIME_CONTROL(int32_t, NativeMethodCount, (), ())
TEST_RUNTIME_CONTROL(const char*, NativeMethodName, (int32_t index), (index))
TEST_RUNTIME_CONTROL(const void*, NativeMethodFunction, (int32_t index), (index))
// 1 when the name was registered as a leaf native method.
TEST_RUNTIME_CONTROL(int32_t, IsLeafNativeMethod, (const char* name), (name))
// Null when no function is registered under the name.
TEST_RUNTIME_CONTROL(const void*, FindNativeMethod, (const char* name), (name))
// Runs call(context) as managed code runs a native method: a raise ends it and
// its exception is stored through exception (null otherwise). 1 when raised.
TEST_RUNTIME_CONTROL(int32_t, CallAsManaged, (TestManagedCall call, void* context, ScriptObject** exception),
                     (call, context, exception))
