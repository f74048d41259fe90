#pragma once

// The object system as the canvas tests and benchmarks need it: every class of
// the class table, the canvas classes with their message handlers and the
// canvas manager with its hooks. No test framework: the benchmarks include it.

#include "object/ManagerTable.h"
#include "object/MessageRegistry.h"
#include "object/serialize/FieldConverters.h"
#include "object/serialize/LayoutTreeReader.h"
#include "object/types/TypeRegistry.h"
#include "registration/RegisterAllTypes.h"
#include "resources/objects/ComponentCreation.h"
#include "scene/transform/Transform.h"
#include "ui/canvas/Canvas.h"
#include "ui/canvas/CanvasElementGroup.h"
#include "ui/canvas/CanvasElementRenderer.h"
#include "ui/canvas/CanvasModule.h"

inline void SetUpCanvasWorld()
{
    InitObjectSystem();
    CreateFormerFieldNameRegistry();
    RegisterBuiltinFieldConverters();
    RegisterAllTypes();
    RegisterModule_UiCanvas();
    GetTypeRegistry()->BuildIdTables();
    InitManagerSlotTypes();
    GetMessageRegistry().Init(GetTypeRegistry(), SceneObject::GetClassTypeInfo());
    InstallComponentCreation();
    Transform::InitClass();
    AnchoredTransform::InitClass();
    Canvas::InitType();
    CanvasElementRenderer::InitType();
    CanvasElementGroup::InitType();
    GetMessageRegistry().BuildHandlerBits();
}

// After every entity and object of the world is gone.
inline void TearDownCanvasWorld()
{
    Canvas::CleanupType();
    Transform::CleanupClass();
    GetMessageRegistry().Clear();
    UnregisterBuiltinFieldConverters();
    DestroyFormerFieldNameRegistry();
    ShutdownObjectSystem();
}

