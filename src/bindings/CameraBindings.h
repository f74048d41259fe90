/*
 * Lets scripts drive a native Camera through free functions that a binding table can point at. A
 * function on one camera takes its managed object as self; the registry functions take none,
 * except CameraSetUpCurrent, which is given the camera. Vectors, matrices, rays and rectangles
 * travel by pointer, const when read and as an out parameter when handed back, while managed
 * objects and arrays travel as ScriptObject pointers. A signature here has to change together with
 * its managed declaration, because C++ checks neither against the other.
 */
#pragma once

#include "gfx/camera/Camera.h"
#include "math/Ray.h"
#include "math/Vector4.h"
#include "bindings/ScriptBindingSupport.h"

// Cameras to scripts: projection and clipping, clearing, viewport and targets,
// matrices (single view and per eye), conversions between world, screen and
// viewport points, rendering now, replacement shaders, command lists of the
// camera's events, picking through the physics modules and the camera list.
extern const ScriptBindingTable kCameraBindings;
void RegisterCameraBindings();

// Picking: a shorter distance or direction finds nothing.
constexpr float kCameraPickMinimumDistance = 1.0e-6f;
// A zero vector has no direction to cast along, and a distance of 0 falls under the limit above in
// the same way.
constexpr float kCameraPickMinimumDirection = 1.0e-6f;
// The layer picking never hits.
constexpr uint32_t kCameraPickIgnoredLayer = 2;
constexpr uint32_t kCameraRenderNowMode = 4;
constexpr uint32_t kCameraRenderNowSecondMode = 20;
constexpr int kCameraBindingErrorLine = 1;
// Declared without a size, so each text has one definition elsewhere and sizeof cannot be used on
// it here.
extern const char kCameraCommandListMissingText[];
extern const char kCameraCopyFromNullText[];
extern const char kCameraCubeMapNullText[];

// Registry and current camera.
ScriptObject* CameraGetMain();
ScriptObject* CameraGetCurrent();
// Lets a caller size the array that CameraGetAllInto takes; CameraGetAll needs none, as it returns
// its own.
int32_t CameraGetCount();
ScriptObject* CameraGetAll();
int32_t CameraGetAllInto(ScriptObject* array);
void CameraSetUpCurrent(ScriptObject* camera);

// Projection and clipping.
float CameraGetFieldOfView(ScriptObject* self);
// Four setters of this section return a flag: field of view, near clip, far clip and aspect. The
// others return void.
uint8_t CameraSetFieldOfView(ScriptObject* self, float value);
void CameraResetFieldOfView(ScriptObject* self);
float CameraGetNearClip(ScriptObject* self);
uint8_t CameraSetNearClip(ScriptObject* self, float value);
float CameraGetFarClip(ScriptObject* self);
uint8_t CameraSetFarClip(ScriptObject* self, float value);
float CameraGetOrthographicSize(ScriptObject* self);
void CameraSetOrthographicSize(ScriptObject* self, float value);
// A uint8_t instead of bool fixes the flag at one byte, whatever size the C++ compiler gives bool.
uint8_t CameraGetOrthographic(ScriptObject* self);
void CameraSetOrthographic(ScriptObject* self, uint8_t value);
float CameraGetAspect(ScriptObject* self);
uint8_t CameraSetAspect(ScriptObject* self, float value);
void CameraResetAspect(ScriptObject* self);
float CameraGetDepth(ScriptObject* self);
void CameraSetDepth(ScriptObject* self, float value);
int32_t CameraGetRenderPath(ScriptObject* self);
void CameraSetRenderPath(ScriptObject* self, int32_t value);
// Separate from CameraGetRenderPath, which pairs with the setter: the path in effect can be read
// but not set.
int32_t CameraGetEffectiveRenderPath(ScriptObject* self);
void CameraSetHighDynamicRange(ScriptObject* self, uint8_t value);
// Only the effective value can be read here, so a script cannot expect to get back what it passed
// to CameraSetHighDynamicRange.
uint8_t CameraGetEffectiveHighDynamicRange(ScriptObject* self);
ScriptObject* CameraGetWarnings(ScriptObject* self);

// Clearing, layers, viewport and targets.
int32_t CameraGetClearMode(ScriptObject* self);
void CameraSetClearMode(ScriptObject* self, int32_t value);
// Written through out, so the call does not depend on how a compiler returns a struct by value.
void CameraGetBackground(ScriptObject* self, Color* out);
void CameraSetBackground(ScriptObject* self, const Color* value);
uint32_t CameraGetVisibleLayers(ScriptObject* self);
void CameraSetVisibleLayers(ScriptObject* self, uint32_t value);
// Picking needs a layer in both masks. Visible 0x37 and event 0x25 share 0x25; taking out layer 2,
// the bit 0x4, leaves 0x21, so only layers 0 and 5 can be hit.
uint32_t CameraGetEventLayers(ScriptObject* self);
void CameraSetEventLayers(ScriptObject* self, uint32_t value);
void CameraGetViewport(ScriptObject* self, Rect* out);
void CameraSetViewport(ScriptObject* self, const Rect* value);
// The same Rect type as the viewport, so the compiler cannot catch one being passed for the other.
void CameraGetPixelRect(ScriptObject* self, Rect* out);
void CameraSetPixelRect(ScriptObject* self, const Rect* value);
int32_t CameraGetPixelWidth(ScriptObject* self);
int32_t CameraGetPixelHeight(ScriptObject* self);
ScriptObject* CameraGetTargetTexture(ScriptObject* self);
void CameraSetTargetTexture(ScriptObject* self, ScriptObject* texture);
void CameraSetTargetBuffers(ScriptObject* self, const RenderBuffer* color, const RenderBuffer* depth);
int32_t CameraGetTargetDisplay(ScriptObject* self);
void CameraSetTargetDisplay(ScriptObject* self, int32_t value);
ScriptObject* CameraGetLayerCullDistances(ScriptObject* self);
uint32_t CameraGetDepthTextureMode(ScriptObject* self);
void CameraSetDepthTextureMode(ScriptObject* self, uint32_t value);
void CameraCopyFrom(ScriptObject* self, ScriptObject* other);

// The raw settings.
int32_t CameraGetKind(ScriptObject* self);
void CameraSetKind(ScriptObject* self, int32_t value);
int32_t CameraGetTransparencySort(ScriptObject* self);
void CameraSetTransparencySort(ScriptObject* self, int32_t value);
int32_t CameraGetOpaqueSort(ScriptObject* self);
void CameraSetOpaqueSort(ScriptObject* self, int32_t value);
uint8_t CameraGetDrawFlag(ScriptObject* self);
void CameraSetDrawFlag(ScriptObject* self, uint8_t value);
uint8_t CameraGetScriptFlag(ScriptObject* self);
void CameraSetScriptFlag(ScriptObject* self, uint8_t value);
uint8_t CameraGetSphericalCulling(ScriptObject* self);
void CameraSetSphericalCulling(ScriptObject* self, uint8_t value);
uint8_t CameraGetOcclusionCulling(ScriptObject* self);
void CameraSetOcclusionCulling(ScriptObject* self, uint8_t value);
uint8_t CameraGetClearStencil(ScriptObject* self);
void CameraSetClearStencil(ScriptObject* self, uint8_t value);

// Matrices.
void CameraGetWorldToCamera(ScriptObject* self, Matrix4x4* out);
// An override that CameraResetWorldToCamera takes back. The projection, the culling matrix and the
// stereo matrices have such a reset too; the unjittered projection has a setter but no reset of
// its own, and camera-to-world can only be read.
void CameraSetWorldToCamera(ScriptObject* self, const Matrix4x4* m);
void CameraResetWorldToCamera(ScriptObject* self);
void CameraGetCameraToWorld(ScriptObject* self, Matrix4x4* out);
void CameraGetProjection(ScriptObject* self, Matrix4x4* out);
void CameraSetProjection(ScriptObject* self, const Matrix4x4* m);
void CameraResetProjection(ScriptObject* self);
void CameraGetUnjitteredProjection(ScriptObject* self, Matrix4x4* out);
void CameraSetUnjitteredProjection(ScriptObject* self, const Matrix4x4* m);
void CameraGetCullingMatrix(ScriptObject* self, Matrix4x4* out);
void CameraSetCullingMatrix(ScriptObject* self, const Matrix4x4* m);
void CameraResetCullingMatrix(ScriptObject* self);
// The matrix goes to out; a script that wants to render with it passes it on to
// CameraSetProjection.
void CameraGetObliqueProjection(ScriptObject* self, const Vector4* plane, Matrix4x4* out);
ScriptObject* CameraGetStereoViews(ScriptObject* self);
void CameraGetStereoView(ScriptObject* self, int32_t eye, Matrix4x4* out);
void CameraSetStereoViews(ScriptObject* self, const Matrix4x4* left, const Matrix4x4* right);
// Changes one eye, chosen by index, where CameraSetStereoViews takes both matrices at once. The
// projections below follow the same pattern.
void CameraSetStereoView(ScriptObject* self, int32_t eye, const Matrix4x4* m);
void CameraResetStereoViews(ScriptObject* self);
ScriptObject* CameraGetStereoProjections(ScriptObject* self);
void CameraGetStereoProjection(ScriptObject* self, int32_t eye, Matrix4x4* out);
void CameraSetStereoProjections(ScriptObject* self, const Matrix4x4* left, const Matrix4x4* right);
void CameraSetStereoProjection(ScriptObject* self, int32_t eye, const Matrix4x4* m);
void CameraResetStereoProjections(ScriptObject* self);
uint8_t CameraGetRendersStereo(ScriptObject* self);
int32_t CameraGetActiveEye(ScriptObject* self);
float CameraGetStereoSeparation(ScriptObject* self);
void CameraSetStereoSeparation(ScriptObject* self, float value);
float CameraGetStereoConvergence(ScriptObject* self);
void CameraSetStereoConvergence(ScriptObject* self, float value);

// Conversions.
void CameraWorldToScreenPoint(ScriptObject* self, const Vector3* p, Vector3* out);
// World, screen and viewport points are all plain Vector3, so only the function's name says which
// space p is in and which space out receives.
void CameraWorldToViewportPoint(ScriptObject* self, const Vector3* p, Vector3* out);
void CameraViewportToWorldPoint(ScriptObject* self, const Vector3* p, Vector3* out);
void CameraScreenToWorldPoint(ScriptObject* self, const Vector3* p, Vector3* out);
void CameraScreenToViewportPoint(ScriptObject* self, const Vector3* p, Vector3* out);
void CameraViewportToScreenPoint(ScriptObject* self, const Vector3* p, Vector3* out);
void CameraScreenPointToRay(ScriptObject* self, const Vector3* p, Ray* out);
void CameraViewportPointToRay(ScriptObject* self, const Vector3* p, Ray* out);
// The caller brings the corners array, since nothing is returned; viewport, distance and eye
// select what is measured.
void CameraFrustumCorners(ScriptObject* self, const Rect* viewport, float distance, int32_t eye,
                          ScriptObject* corners);

// Rendering now.
void CameraRender(ScriptObject* self);
void CameraRenderSecondMode(ScriptObject* self);
void CameraRenderWithShader(ScriptObject* self, ScriptObject* shader, ScriptObject* tag);
// Leaves a replacement in place until CameraResetReplacementShader, whereas CameraRenderWithShader
// takes its shader and tag for that one call.
void CameraSetReplacementShader(ScriptObject* self, ScriptObject* shader, ScriptObject* tag);
void CameraResetReplacementShader(ScriptObject* self);
uint8_t CameraRenderToCubeTexture(ScriptObject* self, ScriptObject* cube, int32_t faceMask);
// A cube texture and a render texture both arrive as ScriptObject pointers, so overloading could
// not tell them apart; hence two names.
uint8_t CameraRenderToCubeRenderTexture(ScriptObject* self, ScriptObject* target, int32_t faceMask);

// Command lists of the camera's events.
void CameraAddCommandList(ScriptObject* self, int32_t event, ScriptObject* list);
void CameraRemoveCommandList(ScriptObject* self, int32_t event, ScriptObject* list);
// The middle of three widths of removal: one list at one event, all lists at one event, or all
// lists at all events.
void CameraRemoveCommandListsAt(ScriptObject* self, int32_t event);
void CameraRemoveAllCommandLists(ScriptObject* self);
ScriptObject* CameraGetCommandLists(ScriptObject* self, int32_t event);
// Takes no event, unlike CameraGetCommandLists, so it is not the length of what one such call
// returns.
int32_t CameraGetCommandListCount(ScriptObject* self);

// Picking.
ScriptObject* CameraPick3D(ScriptObject* self, const Ray* ray, float distance, int32_t mask, int32_t option);
// The mask is signed, as scripts pass it, while CameraPickLayers is unsigned: with layer 31 set
// the mask arrives negative and has to be converted, not compared, before the two are combined.
ScriptObject* CameraPick2D(ScriptObject* self, const Ray* ray, float distance, int32_t mask, int32_t option);
// The layers picking casts against: visible AND event layers, without layer 2.
uint32_t CameraPickLayers(const Camera& camera);
