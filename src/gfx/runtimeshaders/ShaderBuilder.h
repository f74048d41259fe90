#pragma once

#include "gfx/runtimeshaders/Shader.h"

class ParameterSheet;
class RuntimeShader;
class ShaderPass;
struct StoredPass;
struct StoredShader;
struct StoredSubShader;
struct SubShader;

// Turns a shader's parsed form into its run-time shader: sub-shaders, passes
// (own, borrowed from other shaders, grab passes), default property values,
// fall-backs, and what the device cannot run removed. Null, logged unless the
// shader asks to stay quiet, when no sub-shader is left.
RuntimeShader* CreateRuntimeShader(const StoredShader& stored, ShaderDependencyList& dependencies, bool listOnly,
                                   const Shader* shader);
RuntimeShader* BuildRuntimeShaderParts(const StoredShader& stored, ShaderDependencyList& dependencies,
                                       bool listOnly, const Shader* shader);
ParameterSheet* BuildDefaultProperties(const StoredShader& stored);
SubShader* CreateSubShader(const StoredSubShader& stored, ShaderDependencyList& dependencies, bool listOnly,
                           const Shader* shader);
ShaderPass* CreateNormalPass(const StoredPass& stored, const Shader* shader);
ShaderPass* CreateGrabPass(const StoredPass& stored);
// "shader name/pass name": appends every pass of that name in the named
// shader's first sub-shader. False when nothing was found.
bool ResolveUsePass(const String& reference, DynamicArray<ShaderPass*>& out, ShaderDependencyList& dependencies,
                    bool listOnly);
// The shader part and the pass part of a use-pass text, split at the last
// '/'; false without one, or when it is the first character.
bool SplitUsePassName(const String& reference, String& shaderName, String& passName);
