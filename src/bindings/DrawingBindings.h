#pragma once

#include "gfx/rendertextures/ScriptRenderTargets.h"
#include "math/AABB.h"
#include "math/Matrix4x4.h"
#include "math/Rect.h"
#include "bindings/ScriptBindingSupport.h"

// Drawing for scripts: meshes queued for the cameras, textures drawn on the
// screen, copies between textures, render targets bound from buffers,
// command lists run at once; and questions about frustum planes and bounds.
extern const ScriptBindingTable kDrawingBindings;
void RegisterDrawingBindings();

// What a script asks of a queued mesh draw.
struct DrawMeshRequest
{
    Matrix4x4 matrix;
    int32_t submesh;
    int32_t layer;
    uint8_t castShadows;
    uint8_t padding[3];
    int32_t receiveShadows;
    // Either field, when not 0, overrides the renderable's probe lighting:
    // the usage mode plus one (0 keeps the default), and the anchor object.
    int32_t lightProbeUsage;
    InstanceId probeAnchor;
};

// A texture drawn into a screen rectangle.
struct DrawTextureRequest
{
    Rect screenRect;
    Rect sourceRect;
    int32_t leftBorder;
    int32_t rightBorder;
    int32_t topBorder;
    int32_t bottomBorder;
    uint8_t color[4];
    int32_t pass;
    ScriptObject* texture;
    ScriptObject* material;
};

// Texts and source lines of the family's errors.
extern const char kBoundsOfNullPointsText[];
constexpr int kExecuteNullCommandListLine = 1;
// Planes a frustum has, and the planes the box test reads.
constexpr uint32_t kFrustumPlaneCount = 6;

void DrawingDrawMesh(const DrawMeshRequest* request, ScriptObject* block, ScriptObject* mesh, ScriptObject* material,
                     ScriptObject* camera);
void DrawingDrawTexture(const DrawTextureRequest* request);
void DrawingBlit(ScriptObject* source, ScriptObject* destination);
void DrawingBlitWithMaterial(ScriptObject* source, ScriptObject* destination, ScriptObject* material, int32_t pass);
void DrawingBlitMultiTap(ScriptObject* source, ScriptObject* destination, ScriptObject* material,
                         ScriptObject* offsets);
uint8_t DrawingCopyTexture(ScriptObject* source, ScriptObject* destination);
uint8_t DrawingCopyTextureElement(ScriptObject* source, int32_t sourceElement, int32_t sourceMip,
                                  ScriptObject* destination, int32_t destinationElement, int32_t destinationMip);
uint8_t DrawingCopyTextureRegion(ScriptObject* source, int32_t sourceElement, int32_t sourceMip, int32_t sourceX,
                                 int32_t sourceY, int32_t width, int32_t height, ScriptObject* destination,
                                 int32_t destinationElement, int32_t destinationMip, int32_t destinationX,
                                 int32_t destinationY);
void DrawingSetRenderTargets(ScriptObject* colors, const RenderBuffer* depth, int32_t mip, int32_t face,
                             int32_t slice);
void DrawingSetRenderTargetsWithActions(ScriptObject* colors, const RenderBuffer* depth, int32_t mip, int32_t face,
                                        int32_t slice, ScriptObject* loadActions, ScriptObject* storeActions,
                                        int32_t depthLoad, int32_t depthStore);
void DrawingExecuteCommandList(ScriptObject* list);
void DrawingSetSceneLightProbes(ScriptObject* probes);
// The camera's render-loop switch: while on, its render loop calls none of the
// extra draw nodes' callbacks. Nothing for null or an object that is no camera.
void DrawingSetRenderLoopSkipsNodeCallbacks(uint8_t skip, ScriptObject* camera);
void GeometryCalculateFrustumPlanes(const Matrix4x4* matrix, ScriptObject* planes);
uint8_t GeometryTestPlanesAABB(ScriptObject* planes, const AABB* bounds);
void GeometryBoundsOfPoints(ScriptObject* points, const Matrix4x4* matrix, AABB* out);
