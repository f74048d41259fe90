/*
 * Builds a mesh through its class's type factory; if that yields null, nothing is registered,
 * reset or woken.
 */
#include "gfx/mesh/MeshInCode.h"

#include "gfx/mesh/Mesh.h"
#include "object/types/TypeRegistry.h"

Mesh* CreateMeshInCode(int32_t wakeMode, MemoryCategory category)
{
    const TypeInfo* type = Mesh::GetClassTypeInfo();
    auto* mesh = static_cast<Mesh*>(type->factory(category, 0));
    if (!mesh)
        return nullptr;
    RegisterNewObject(mesh);
    mesh->Reset();
    mesh->WakeAfterLoad(wakeMode);
    return mesh;
}
