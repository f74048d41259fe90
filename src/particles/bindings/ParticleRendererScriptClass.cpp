/*
 * Bridges script calls to a ParticleBatchRenderer. Each entry point turns the script object into
 * its native renderer through Self, then reads or writes fields there or calls a renderer method.
 * Meshes and the trail material arrive as script objects and are stored by instance id, then
 * turned back into script objects when read. Array transfers are bounded by four mesh slots.
 */
#include "particles/bindings/ParticleRendererScriptClass.h"

#include "particles/system/ParticleBatchRenderer.h"

#include <algorithm>

namespace
{

constexpr uint32_t kRendererMeshSlots = 4;

ParticleBatchRenderer& Self(ScriptObject* self)
{
    return *GetNativeReceiver<ParticleBatchRenderer>(self);
}

} // namespace

int32_t ParticleRendererGetRenderMode(ScriptObject* self)
{
    // Going through uint16_t zero-extends the value, so a stored -1 reads back as 65535 and the
    // result is never negative.
    return int32_t(uint16_t(Self(self).renderMode));
}

void ParticleRendererSetRenderMode(ScriptObject* self, int32_t value)
{
    // Keeps only the low 16 bits: 65537 is stored as 1.
    Self(self).renderMode = int16_t(uint16_t(uint32_t(value)));
}

int32_t ParticleRendererGetSortMode(ScriptObject* self)
{
    return int32_t(uint16_t(Self(self).sortMode));
}

void ParticleRendererSetSortMode(ScriptObject* self, int32_t value)
{
    Self(self).sortMode = int16_t(uint16_t(uint32_t(value)));
}

float ParticleRendererGetVelocityStretch(ScriptObject* self)
{
    return Self(self).velocityStretch;
}

void ParticleRendererSetVelocityStretch(ScriptObject* self, float value)
{
    Self(self).velocityStretch = value;
}

void ParticleRendererSetLengthStretch(ScriptObject* self, float value)
{
    Self(self).lengthStretch = value;
}

void ParticleRendererSetSortDepthOffset(ScriptObject* self, float value)
{
    Self(self).sortDepthOffset = value;
}

int32_t ParticleRendererGetAlignment(ScriptObject* self)
{
    return Self(self).alignment;
}

void ParticleRendererSetAlignment(ScriptObject* self, int32_t value)
{
    Self(self).alignment = value;
}

void ParticleRendererGetPivot(ScriptObject* self, Vector3* out)
{
    // The receiver is resolved and read before the null test, so this happens even when out is
    // null.
    const Vector3 pivot = Self(self).pivot;
    if (out)
        *out = pivot;
}

void ParticleRendererSetPivot(ScriptObject* self, const Vector3* value)
{
    ParticleBatchRenderer& renderer = Self(self);
    if (value)
        renderer.pivot = *value;
}

ScriptObject* ParticleRendererGetMesh(ScriptObject* self)
{
    return ScriptObjectResultById(Self(self).meshRefs[0]);
}

void ParticleRendererSetMesh(ScriptObject* self, ScriptObject* mesh)
{
    ParticleBatchRenderer& renderer = Self(self);
    renderer.meshRefs[0] = GetArgumentInstanceId(mesh);
    renderer.ResolveMeshes();
}

int32_t ParticleRendererGetMeshCount(ScriptObject* self)
{
    return Self(self).CountMeshes();
}

void ParticleRendererSetVertexStreams(ScriptObject* self, int32_t mask, uint8_t enable)
{
    ParticleBatchRenderer& renderer = Self(self);
    renderer.customVertexStreams = true;
    // Bit 0 is masked out, so this call can neither set nor clear it: a mask of 7 changes only
    // bits 1 and 2.
    const int32_t bits = mask & ~1;
    if (ScriptBoolArgument(enable))
        renderer.vertexStreams |= bits;
    else
        renderer.vertexStreams &= ~bits;
}

int32_t ParticleRendererGetVertexStreams(ScriptObject* self, int32_t mask)
{
    return Self(self).vertexStreams & mask;
}

void ParticleRendererSetMeshes(ScriptObject* self, ScriptObject* meshes, int32_t size)
{
    // Resolves the receiver before the array is touched; the result is not kept because the loop
    // resolves it again for each write.
    Self(self);
    // A null array gives n = 0, which clears all the slots. With n = 2, slots 0 and 1 are filled
    // and 2 and 3 become 0.
    const uint32_t n = meshes ? ArrayArgumentCount(meshes, size, kRendererMeshSlots) : 0;
    for (uint32_t i = 0; i < kRendererMeshSlots; ++i)
    {
        // The renderer may go while a mesh's id is looked up.
        const InstanceId id = i < n ? GetArgumentInstanceId(GetScriptArrayElementRef(meshes, i)) : 0;
        Self(self).meshRefs[i] = id;
    }
}

int32_t ParticleRendererGetMeshes(ScriptObject* self, ScriptObject* meshes)
{
    ParticleBatchRenderer& renderer = Self(self);
    // A negative count is raised to 0 before the cast, since -1 would otherwise become a huge
    // unsigned limit.
    const uint32_t n = std::min(GetScriptArrayLength(meshes), uint32_t(std::max(renderer.CountMeshes(), 0)));
    uint32_t written = 0;
    for (uint32_t i = 0; i < kRendererMeshSlots && written < n; ++i)
    {
        SceneObject* mesh = ObjectRef::Get(renderer.meshRefs[i]);
        if (!mesh)
            continue;
        // Advances only for meshes that resolve, so the output has no gaps: meshes in slots 0 and
        // 2 land in elements 0 and 1.
        SetScriptArrayElementRef(meshes, written++, GetOrCreateScriptObject(mesh));
    }
    return int32_t(written);
}

void ParticleRendererSetTrailMaterial(ScriptObject* self, ScriptObject* material)
{
    ParticleBatchRenderer& renderer = Self(self);
    const InstanceId id = GetArgumentInstanceId(material);
    // The trail material lives at index 1, so two entries must exist first; a longer list is not
    // shortened.
    if (renderer.GetMaterialCount() < 2)
        renderer.SetMaterialCount(2);
    renderer.SetMaterialNoNotify(id, 1);
}

int32_t ParticleRendererGetMaterialCount(ScriptObject* self)
{
    return Self(self).GetMaterialCount();
}
