/*
 * Brings up the object system for the scene benchmarks and supplies a renderer with a fixed local
 * box. The order is strict: thread id, memory and object system first, then the classes, then the
 * id tables, and last the message registry, which is initialised from the finished type registry.
 */
#pragma once

#include "core/memory/Allocation.h"
#include "core/sync/ThreadIdentity.h"
#include "gfx/lighting/LightProbeData.h"
#include "gfx/textures/VolumeTexture.h"
#include "object/Asset.h"
#include "object/Entity.h"
#include "object/MessageRegistry.h"
#include "gfx/renderers/base/ProbeVolume.h"
#include "gfx/renderers/base/Renderer.h"
#include "scene/transform/Transform.h"
#include "object/types/TypeRegistry.h"

// One object system for every benchmark of this program: the classes of all
// of them are registered before the id tables are built, whichever runs first.

class BenchRenderer : public Renderer
{
    GANNET_CLASS(BenchRenderer, Renderer)
public:
    BenchRenderer(MemoryCategory category, int32_t creationMode) : Renderer(1, category, creationMode) {}
    void UpdateLocalBounds() override
    {
        // Off centre and with three different extents, so a wrong axis or a lost offset would show
        // in the world bounds.
        m_LocalAABB = AABB(Vector3(0.5f, 1.0f, -0.25f), Vector3(1.0f, 2.0f, 0.5f));
    }
};

inline void InitSceneBenchObjects()
{
    // The static of an inline function is shared by the whole program, so the setup runs once
    // however many source files call this.
    static const bool done = []
    {
        SetMainThreadId(CurrentThreadId());
        InitMemoryManager();
        InitObjectSystem();
        RegisterContentObjectClass();
        RegisterComponentClass();
        RegisterEntityClass();
        RegisterTransformClass();
        RegisterRendererClass();
        RegisterClass<BenchRenderer>({410, "BenchRenderer"});
        RegisterAssetClass();
        RegisterTextureClass();
        RegisterVolumeTextureClass();
        RegisterLightProbeDataClass();
        RegisterProbeVolumeClass();
        GetTypeRegistry()->BuildIdTables();
        GetMessageRegistry().Init(GetTypeRegistry(), SceneObject::GetClassTypeInfo());
        GetTypeRegistry()->CallInitHooks();
        GetTypeRegistry()->CallPostInitHooks();
        GetMessageRegistry().BuildHandlerBits();
        return true;
    }();
    (void)done;
}
