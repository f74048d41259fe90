#pragma once

#include "core/script/ScriptRuntimeTypes.h"

// The managed struct classes of the cloth bindings' arrays: the 8-byte vertex
// constraint and the sphere pair of two collider references.
struct ClothScriptClasses
{
    ScriptClass* vertexConstraint;
    ScriptClass* spherePair;
};

constexpr const char* kClothVertexConstraintScriptClass = "ClothSkinningCoefficient";
constexpr const char* kClothSpherePairScriptClass = "ClothSphereColliderPair";

// Looked up in the engine assembly the first time it is asked for, rebuilt
// after every script load and freed before the scripts unload. Null only when
// its block could not be had.
const ClothScriptClasses* GetClothScriptClasses();
const ClothScriptClasses* PeekClothScriptClasses();
void BuildClothScriptClasses();
void FreeClothScriptClasses();
