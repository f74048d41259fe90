#pragma once

#include "app/SharedOperations.h"
#include "core/memory/Allocation.h"
#include "core/sync/ThreadIdentity.h"
#include "gfx/camera/Camera.h"
#include "gfx/view/CameraManager.h"
#include "object/Behaviour.h"
#include "object/Entity.h"
#include "object/MessageRegistry.h"
#include "object/serialize/LayoutTreeReader.h"
#include "object/serialize/ObjectStore.h"
#include "object/types/TypeRegistry.h"
#include "scene/transform/Transform.h"
#include "support/BenchDisplay.h"

// The object system with entities, transforms and cameras registered, the
// camera manager and the benchmarks' display: what a benchmark of cameras
// in a scene starts from. Once per process.
inline void StartCameraBenchWorld()
{
    static const bool started = []
    {
        SetMainThreadId(CurrentThreadId());
        InitMemoryManager();
        InitObjectSystem();
        static BenchDisplay display;
        SetDisplayManager(&display);
        CreateCameraManager();
        CreateFormerFieldNameRegistry();
        RegisterContentObjectClass();
        RegisterComponentClass();
        RegisterEntityClass();
        RegisterTransformClass();
        RegisterBehaviourClass();
        RegisterClass<Camera>({kCameraClassId, "Camera", "", false, false, &Camera::InitClass, nullptr, nullptr});
        GetTypeRegistry()->BuildIdTables();
        GetMessageRegistry().Init(GetTypeRegistry(), SceneObject::GetClassTypeInfo());
        GetTypeRegistry()->CallInitHooks();
        GetTypeRegistry()->CallPostInitHooks();
        GetMessageRegistry().BuildHandlerBits();
        return true;
    }();
    (void)started;
}
