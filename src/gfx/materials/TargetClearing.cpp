/*
 * Clears the current render target, either with the device's own clear or by drawing a quad with a
 * built-in material. The viewport and the device's capabilities decide between the two. The
 * material is looked up on first need and kept in file-level state that start-up code can also
 * set.
 */
#include "gfx/materials/TargetClearing.h"

#include "gfx/device/GraphicsCaps.h"
#include "gfx/device/GraphicsDevice.h"
#include "gfx/device/MatrixStateScope.h"
#include "gfx/materials/Material.h"
#include "gfx/runtimeshaders/Shader.h"
#include "resources/BuiltinResources.h"

#include <algorithm>

namespace
{
Material* s_ClearMaterial = nullptr;
bool s_ClearMaterialLooked = false;

int32_t AtMip(int32_t size, int32_t mip)
{
    // Handles shift counts that would be negative or too large for a 32-bit value. Otherwise 1024
    // at mip 3 gives 128, while 5 at mip 3 shifts to 0 and is raised to 1.
    if (mip < 0 || mip >= 31)
        return 1;
    return std::max(size >> mip, 1);
}
} // namespace

Material* GetClearMaterial()
{
    if (!s_ClearMaterial && !s_ClearMaterialLooked)
    {
        // Set before the search, so a failed look-up is not repeated on each clear.
        s_ClearMaterialLooked = true;
        if (const BuiltinResourceTable* table = GetBuiltinResourceTable())
        {
            const InstanceId id = table->FindId(Material::GetClassTypeInfo(), kClearMaterialName);
            SceneObject* object = id ? ObjectRef::Get(id) : nullptr;
            // The type is checked before the cast; an object of another class leaves the material
            // null.
            if (object && object->IsDerivedFrom(Material::GetClassTypeInfo()))
                s_ClearMaterial = static_cast<Material*>(object);
        }
    }
    return s_ClearMaterial;
}

void SetClearMaterial(Material* material)
{
    s_ClearMaterial = material;
    // Passing null also resets the looked flag, so the next GetClearMaterial searches the built-in
    // resources again.
    s_ClearMaterialLooked = material != nullptr;
}

void ClearCurrentTarget(uint32_t flags, const float* color, float depth, int32_t stencil, ShaderGlobalState& state)
{
    GraphicsDevice* device = GetGraphicsDevice();
    if (!device)
        return;
    RectInt viewport;
    device->GetViewport(viewport);
    const int32_t mip = device->GetActiveMipLevel();
    // The viewport is compared with the size of the bound mip, not the full texture: a 1024 by 512
    // target at mip 1 counts as whole with a 512 by 256 viewport at the origin.
    const int32_t width = AtMip(device->GetCurrentTargetWidth(), mip);
    const int32_t height = AtMip(device->GetCurrentTargetHeight(), mip);
    const GraphicsCaps& caps = GetGraphicsCaps();
    const bool whole = viewport.x == 0 && viewport.y == 0 && viewport.width == width && viewport.height == height;
    if ((!caps.clearsSubRectangles && !whole) || caps.alwaysClearByDrawing)
    {
        ClearTargetByDrawing(flags, color, depth, stencil, state);
        return;
    }
    // A null colour clears to zero in all four channels, as the drawing path also does.
    const Color c = color ? Color(color[0], color[1], color[2], color[3]) : Color(0.0f, 0.0f, 0.0f, 0.0f);
    device->Clear(flags, c, depth, stencil);
}

void ClearTargetByDrawing(uint32_t flags, const float* color, float depth, int32_t stencil,
                          ShaderGlobalState& state)
{
    // The clear passes decide what reaches depth and stencil.
    (void)depth;
    (void)stencil;
    GraphicsDevice* device = GetGraphicsDevice();
    Material* material = GetClearMaterial();
    // The exact pass count guarantees that every value of flags AND 7, from 0 to 7, names an
    // existing pass.
    if (!device || !material || material->GetPassCount() != kClearMaterialPassCount)
        return;
    MatrixStateScope matrices(*device);
    // Maps the unit square to the whole viewport, so the corners below can be plain 0 and 1.
    SetUnitOrthoProjection(k2DProjectionNear, k2DProjectionFar, *device);
    if (device->GetStereoMode() != 0)
    {
        Matrix4x4 ortho;
        ortho.SetOrtho(0.0f, 1.0f, 0.0f, 1.0f, k2DProjectionNear, k2DProjectionFar);
        Matrix4x4 identity;
        identity.SetIdentity();
        // Both eyes get the same projection and identity matrices, so the quad covers the same
        // area in each.
        for (int32_t eye = 0; eye < 2; ++eye)
        {
            device->SetStereoMatrix(eye, kStereoProjection, ortho);
            device->SetStereoMatrix(eye, kStereoView, identity);
            device->SetStereoMatrix(eye, 4, identity);
        }
    }
    Shader* shader = material->GetShader();
    const int32_t subShader = shader ? shader->GetActiveSubShaderIndex() : 0;
    // The flags pick the pass directly: colour plus stencil is 1 + 4, so pass 5. A negative
    // sub-shader index is raised to 0. The returned binding goes on to ImmediateBegin, so the pass
    // must be applied first.
    const uint32_t* binding = material->ApplyPass(int32_t(flags & 7u), state, std::max(subShader, 0), true);
    const bool wireframe = device->GetWireframe();
    // In wireframe the quad would draw as lines and leave its inside uncleared. The previous
    // setting is put back after the draw.
    device->SetWireframe(false);
    device->ImmediateBegin(2, binding);
    const float r = color ? color[0] : 0.0f, g = color ? color[1] : 0.0f, b = color ? color[2] : 0.0f,
                a = color ? color[3] : 0.0f;
    // Set once ahead of the vertices so that it applies to all four corners.
    device->ImmediateColor(r, g, b, a);
    device->ImmediateVertex(0.0f, 0.0f, kClearQuadDepth);
    device->ImmediateVertex(0.0f, 1.0f, kClearQuadDepth);
    device->ImmediateVertex(1.0f, 1.0f, kClearQuadDepth);
    device->ImmediateVertex(1.0f, 0.0f, kClearQuadDepth);
    device->ImmediateEnd();
    device->SetWireframe(wireframe);
}
