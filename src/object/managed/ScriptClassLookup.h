#pragma once

#include "object/managed/ScriptClasses.h"

// Classes and methods named by text: an assembly name, a namespace, a class
// path (nested classes as "Outer/Inner") and a method name.

constexpr int kScriptClassLookupLine = 0x2a4;

ScriptClass* FindScriptClassByPath(const char* assembly, const char* nameSpace, const char* classPath);
// The same; a miss logs an error (mode 1) naming assembly, namespace and path.
ScriptClass* FindScriptClassByPathOrLog(const char* assembly, const char* nameSpace, const char* classPath);
// The first method of the name in the class or its bases, any parameter count.
ScriptMethodRef FindScriptMethodOfClass(ScriptClass* klass, const char* methodName);
// A null reference logs an error (mode 1) naming the method, then assembly,
// namespace and path, whether the class or the method was missing.
ScriptMethodRef FindScriptMethodByPath(const char* assembly, const char* nameSpace, const char* classPath,
                                       const char* methodName);
ScriptMethodRef FindScriptMethodByPathQuiet(const char* assembly, const char* nameSpace, const char* classPath,
                                            const char* methodName);
ScriptMethodRef FindScriptMethodByClassName(const char* assembly, const char* nameSpace, const char* className,
                                            const char* methodName);
// The first method that FindScriptMethodByName allows, walking towards the bases.
ScriptMethodRef FindScriptMethodInHierarchy(ScriptClass* klass, const char* methodName, uint32_t flags);
// Each class's own methods only, from the class towards its bases, stopping
// before stopClass.
ScriptMethodRef FindScriptMethodBelow(const char* methodName, ScriptClass* klass, ScriptClass* stopClass);
// The first class from klass towards its bases that is neither a generic
// definition nor a generic instance, or stopClass.
ScriptClass* SkipGenericClasses(ScriptClass* klass, ScriptClass* stopClass);
