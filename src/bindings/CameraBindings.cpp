/*
 * Static functions that script calls on a camera land in, each taking the script object, resolving
 * it to the native camera and forwarding to the camera, the camera registry or a physics module.
 * Structs travel through pointers and booleans as bytes, while objects and arrays are turned into
 * script objects on the way out. A single macro list pairs script names with these functions and
 * is expanded into two parallel arrays. RegisterCameraBindings publishes those arrays after it has
 * set the class hook that the main-camera lookup relies on. Settings live in the camera itself, so
 * nothing is cached here between calls.
 */
#include "bindings/CameraBindings.h"

#include "app/ModuleInterfaces.h"
#include "app/PhysicsQueryRecords.h"
#include "app/Physics2DQueryRecords.h"
#include "core/log/LogMessage.h"
#include "gfx/device/GraphicsDevice.h"
#include "gfx/rendertextures/RenderTexture.h"
#include "gfx/runtimeshaders/Shader.h"
#include "gfx/shaders/ParameterSheet.h"
#include "gfx/view/CameraManager.h"
#include "object/Entity.h"
#include "bindings/CameraScriptHooks.h"
#include "bindings/LightBindings.h"
#include "bindings/ScriptObjectQueries.h"
#include "object/managed/ScriptClasses.h"
#include "script/manager/ScriptManager.h"

#include <cmath>

// This text is raised as a script exception by RequiredList. The two below are logged instead,
// with the camera as context, and the call then returns without doing its work.
const char kCameraCommandListMissingText[] = "The command list is null.";
const char kCameraCopyFromNullText[] = "A camera cannot copy the settings of a null camera";
const char kCameraCubeMapNullText[] = "A camera cannot render into a null cube map";

namespace
{

// Registration passes the address of this record on, so it has static storage and does not go away
// when RegisterCameraBindings returns.
const CameraLibraryHooks kCameraHooks{Camera::GetClassTypeInfo()};

// Resolves the receiver of an instance call. Callers dereference the result at once with no null
// test, so GetNativeReceiver must either give a usable camera or not return; arguments that may be
// null go through GetNativeArgument and are tested where it matters.
Camera* Self(ScriptObject* self)
{
    return GetNativeReceiver<Camera>(self);
}

// A checked downcast that accepts null. An id taken from the registry may resolve to nothing or to
// an object of another class, and both become null here, so the static_cast runs just on a real
// camera.
Camera* AsCamera(SceneObject* object)
{
    return object && object->IsDerivedFrom(Camera::GetClassTypeInfo()) ? static_cast<Camera*>(object) : nullptr;
}

// Finds a class of the runtime's core library in the System namespace, such as String or Single,
// for use as an array element type. Both entry points of the runtime API are tested before use,
// and if either is absent the result is null.
ScriptClass* CoreLibraryClass(const char* name)
{
    const ScriptRuntimeApi& api = GetScriptRuntimeApi();
    return api.FindClass && api.GetCoreLibraryImage ? api.FindClass(api.GetCoreLibraryImage(), "System", name)
                                                    : nullptr;
}

// The converter is a local that ends with this function, so callers are given a String and not the
// pointer that Get returns.
String TextOf(ScriptObject* string)
{
    ScriptUtf8Text text(string);
    return String(text.Get());
}

// The registry's cameras that still resolve: the render-texture list, then the display list.
uint32_t CollectCameras(Camera** out, uint32_t capacity)
{
    const CameraManager& manager = GetCameraManager();
    uint32_t written = 0;
    for (const DynamicArray<int32_t>* list : {&manager.GetTargetCameras(), &manager.GetScreenCameras()})
    {
        for (int32_t id : *list)
        {
            // The bound is tested before each id is resolved, so out is not overrun even if the
            // lists hold more ids than the caller counted. A capacity of 0 returns 0 at the first
            // id without touching out.
            if (written == capacity)
                return written;
            // An id that resolves to no camera is skipped without leaving a gap: with ids A, B, C
            // and B gone, out holds A and C and the result is 2.
            if (Camera* camera = AsCamera(ObjectRef::Get(id)))
                out[written++] = camera;
        }
    }
    return written;
}

// Used where a command list is mandatory. The text goes in as an argument of "%s" and not as the
// format itself, so a percent sign in it would not be read as a conversion.
RenderCommandList* RequiredList(ScriptObject* list)
{
    auto* native = GetNativeArgument<RenderCommandList>(list);
    if (!native)
        RaiseScriptException("%s", kCameraCommandListMissingText);
    return native;
}

// A ray that may pick: long enough a distance, a direction that normalises.
bool PickRay(const Ray& ray, float distance, Ray& out)
{
    // Both comparisons are written negated so that NaN fails them: NaN >= x is false, and the
    // negation turns that into a refusal. On refusal out is left as it was.
    const float length = ray.m_Direction.Magnitude();
    if (!(distance >= kCameraPickMinimumDistance) || !(length > kCameraPickMinimumDirection))
        return false;
    // The direction gets unit length so that distance is measured in world units along the ray,
    // whatever length the script gave it. A direction of (0, 3, 4) has length 5 and becomes (0,
    // 0.6, 0.8).
    out = Ray(ray.m_Origin, ray.m_Direction / length);
    return true;
}

// Builds a script array of two matrices, left at index 0 and right at index 1, which are the same
// eye numbers the camera's stereo methods take. The local pair puts the two matrices next to each
// other, as the array constructor reads them from one address.
ScriptObject* MatrixPair(const Matrix4x4& left, const Matrix4x4& right)
{
    const Matrix4x4 pair[2] = {left, right};
    return NewScriptValueArray(CoreScriptClasses().Matrix4x4Class, int32_t(sizeof(Matrix4x4)), pair, 2);
}

} // namespace

// ---- registry and current camera ----

ScriptObject* CameraGetMain()
{
    return ScriptObjectResult(FindMainCamera());
}

ScriptObject* CameraGetCurrent()
{
    // The registry keeps the current camera as an id, so a camera that no longer resolves reads as
    // null and not as a stale pointer.
    return ScriptObjectResult(AsCamera(ObjectRef::Get(GetCameraManager().GetCurrentCameraId())));
}

// Counts the ids in the two registry lists without resolving them. The figure is therefore an
// upper limit for what CollectCameras finds, which is how the two array functions below use it to
// size their buffers.
int32_t CameraGetCount()
{
    const CameraManager& manager = GetCameraManager();
    return int32_t(manager.GetTargetCameras().size() + manager.GetScreenCameras().size());
}

// The array's length is the number of listed ids, not of cameras found. With three ids of which
// one no longer resolves, the script gets three elements, two cameras followed by null.
ScriptObject* CameraGetAll()
{
    const uint32_t count = uint32_t(CameraGetCount());
    DynamicArray<Camera*> cameras(MemoryCategory(1));
    // The elements start with indeterminate values. That holds up because CollectCameras fills
    // them from the front and the loop below stops at found.
    cameras.ResizeUninitialized(count);
    const uint32_t found = CollectCameras(cameras.data(), count);
    ScriptObject* array = NewScriptArray(CoreScriptClasses().CameraClass, kScriptReferenceSize, count);
    // Entries past the cameras that resolved stay null.
    for (uint32_t i = 0; array && i < found; ++i)
        SetScriptArrayElementRef(array, i, ScriptObjectResult(cameras[i]));
    return array;
}

// Fills an array the script supplies and returns how many cameras went in. Elements from that
// index on keep what they held: an array of 5 with 2 cameras found has elements 2 to 4 unchanged,
// so the script has to go by the returned count.
int32_t CameraGetAllInto(ScriptObject* array)
{
    RaiseIfNullArgument(array);
    // The length is compared with the number of listed ids before anything is resolved or stored.
    // An array that would just fit the cameras still alive is refused if the lists hold more ids
    // than that.
    const uint32_t count = uint32_t(CameraGetCount());
    const uint32_t length = GetScriptArrayLength(array);
    if (length < count)
        RaiseArgumentException("The array holds %u elements; there are %u cameras.", length, count);
    DynamicArray<Camera*> cameras(MemoryCategory(1));
    cameras.ResizeUninitialized(count);
    const uint32_t found = CollectCameras(cameras.data(), count);
    for (uint32_t i = 0; i < found; ++i)
        SetScriptArrayElementRef(array, i, ScriptObjectResult(cameras[i]));
    return int32_t(found);
}

// Makes a camera current outside the normal rendering. With shader state at hand the camera also
// sets up its rendering state; without it the registry alone is updated, so CameraGetCurrent
// answers correctly in both cases.
void CameraSetUpCurrent(ScriptObject* camera)
{
    if (Camera* native = GetNativeArgument<Camera>(camera))
    {
        if (ShaderGlobalState* state = GetShaderGlobalState())
            native->SetupRenderAsCurrent(*state);
        else
            GetCameraManager().SetCurrentCamera(native);
        return;
    }
    // A null camera clears the current one and binds the null render texture as the target, so
    // drawing does not go on into the target of the camera that was current.
    GetCameraManager().SetCurrentCamera(nullptr);
    RenderTexture::BindAsTarget(nullptr, 0, -1, 0, 0);
}

// ---- projection and clipping ----

float CameraGetFieldOfView(ScriptObject* self)
{
    return Self(self)->GetVerticalFov();
}

// The camera's setter reports a bool, which is passed back to the script as a byte. The clip plane
// and aspect setters below do the same, whereas the setters for orthographic size and depth have
// no result to pass.
uint8_t CameraSetFieldOfView(ScriptObject* self, float value)
{
    return ScriptBoolResult(Self(self)->SetFieldOfView(value));
}

void CameraResetFieldOfView(ScriptObject* self)
{
    Self(self)->ResetFieldOfView();
}

float CameraGetNearClip(ScriptObject* self)
{
    return Self(self)->GetNearClip();
}

uint8_t CameraSetNearClip(ScriptObject* self, float value)
{
    return ScriptBoolResult(Self(self)->SetNearClip(value));
}

float CameraGetFarClip(ScriptObject* self)
{
    return Self(self)->GetFarClip();
}

uint8_t CameraSetFarClip(ScriptObject* self, float value)
{
    return ScriptBoolResult(Self(self)->SetFarClip(value));
}

float CameraGetOrthographicSize(ScriptObject* self)
{
    return Self(self)->GetOrthographicSize();
}

void CameraSetOrthographicSize(ScriptObject* self, float value)
{
    Self(self)->SetOrthographicSize(value);
}

uint8_t CameraGetOrthographic(ScriptObject* self)
{
    return ScriptBoolResult(Self(self)->GetOrthographic());
}

void CameraSetOrthographic(ScriptObject* self, uint8_t value)
{
    Self(self)->SetOrthographic(ScriptBoolArgument(value));
}

float CameraGetAspect(ScriptObject* self)
{
    return Self(self)->GetAspect();
}

uint8_t CameraSetAspect(ScriptObject* self, float value)
{
    return ScriptBoolResult(Self(self)->SetAspect(value));
}

void CameraResetAspect(ScriptObject* self)
{
    Self(self)->ResetAspect();
}

float CameraGetDepth(ScriptObject* self)
{
    return Self(self)->GetDepth();
}

void CameraSetDepth(ScriptObject* self, float value)
{
    Self(self)->SetDepth(value);
}

// Reads the stored setting, the counterpart of CameraSetRenderPath. CameraGetEffectiveRenderPath
// asks a different method, GetRenderPath, so the two calls are not interchangeable even though
// both return a path number.
int32_t CameraGetRenderPath(ScriptObject* self)
{
    return Self(self)->GetRenderPathSetting();
}

void CameraSetRenderPath(ScriptObject* self, int32_t value)
{
    Self(self)->SetRenderPath(value);
}

int32_t CameraGetEffectiveRenderPath(ScriptObject* self)
{
    return Self(self)->GetRenderPath();
}

// Writes the camera's permission flag directly. The getter below does not read that flag but asks
// UsesHighDynamicRange, so a script should not expect to read back the value it has just written.
void CameraSetHighDynamicRange(ScriptObject* self, uint8_t value)
{
    Self(self)->allowHighDynamicRange = ScriptBoolArgument(value);
}

uint8_t CameraGetEffectiveHighDynamicRange(ScriptObject* self)
{
    return ScriptBoolResult(Self(self)->UsesHighDynamicRange());
}

// The camera appends its warnings to a native string array, and each one is then turned into a
// script string. With no warnings an array of length 0 is requested, and the loop is skipped if no
// array could be made.
ScriptObject* CameraGetWarnings(ScriptObject* self)
{
    StringArray warnings;
    Self(self)->GetRenderWarnings(warnings);
    ScriptObject* array = NewScriptArray(CoreLibraryClass("String"), kScriptReferenceSize, warnings.size());
    for (uint32_t i = 0; array && i < warnings.size(); ++i)
        SetScriptArrayElementRef(array, i, ScriptStringResult(warnings[i]));
    return array;
}

// ---- clearing, layers, viewport and targets ----

int32_t CameraGetClearMode(ScriptObject* self)
{
    return int32_t(Self(self)->GetClearMode());
}

void CameraSetClearMode(ScriptObject* self, int32_t value)
{
    Self(self)->SetClearMode(uint32_t(value));
}

// Structs are returned through a pointer that the caller provides, which is what the _ByRef names
// in the binding list stand for. The pointer is written without a null test here and in the other
// getters of this shape.
void CameraGetBackground(ScriptObject* self, Color* out)
{
    *out = Self(self)->GetClearColor();
}

void CameraSetBackground(ScriptObject* self, const Color* value)
{
    Self(self)->SetClearColor(*value);
}

uint32_t CameraGetVisibleLayers(ScriptObject* self)
{
    return Self(self)->GetCullingMask();
}

void CameraSetVisibleLayers(ScriptObject* self, uint32_t value)
{
    Self(self)->SetVisibleLayers(value);
}

// The second layer mask, kept apart from the visible layers. CameraPickLayers combines the two, so
// changing either one alters what a pick can hit.
uint32_t CameraGetEventLayers(ScriptObject* self)
{
    return Self(self)->GetSecondaryLayerMask();
}

void CameraSetEventLayers(ScriptObject* self, uint32_t value)
{
    Self(self)->SetSecondaryLayerMask(value);
}

void CameraGetViewport(ScriptObject* self, Rect* out)
{
    *out = Self(self)->GetViewportFraction();
}

void CameraSetViewport(ScriptObject* self, const Rect* value)
{
    Self(self)->SetViewportFraction(*value);
}

void CameraGetPixelRect(ScriptObject* self, Rect* out)
{
    *out = Self(self)->GetViewportPixels();
}

void CameraSetPixelRect(ScriptObject* self, const Rect* value)
{
    Self(self)->SetViewportPixels(*value);
}

int32_t CameraGetPixelWidth(ScriptObject* self)
{
    // The viewport's pixel size is a float, and the cast drops the fraction: 1279.5 is reported as
    // 1279. CameraGetPixelHeight works the same way, while CameraGetPixelRect hands over the
    // unrounded values.
    return int32_t(Self(self)->GetViewportPixels().width);
}

int32_t CameraGetPixelHeight(ScriptObject* self)
{
    return int32_t(Self(self)->GetViewportPixels().height);
}

ScriptObject* CameraGetTargetTexture(ScriptObject* self)
{
    // The camera holds its target as an id, so the script object is looked up from that id and no
    // native pointer is needed.
    return ScriptObjectResultById(Self(self)->GetTargetTextureId());
}

void CameraSetTargetTexture(ScriptObject* self, ScriptObject* texture)
{
    Camera* camera = Self(self);
    // The argument is fetched as a general SceneObject so that its class can be tested before the
    // static_cast below. Fetching it directly as a render texture would leave no place to refuse
    // another kind of object with a clear message. Null passes the test and reaches
    // BindOutputSurfaces as a null texture.
    SceneObject* object = GetNativeArgument<SceneObject>(texture);
    if (object && !object->IsDerivedFrom(RenderTexture::GetClassTypeInfo()))
        RaiseArgumentException("A camera draws into a render texture only.");
    camera->BindOutputSurfaces(static_cast<RenderTexture*>(object));
}

void CameraSetTargetBuffers(ScriptObject* self, const RenderBuffer* color, const RenderBuffer* depth)
{
    Camera* camera = Self(self);
    // Validation gets the raw pointers and has to come first, since the next line dereferences
    // depth. The 1 is the number of colour buffers, and the same count is given to the camera.
    ValidateRenderTargetArguments(1, color, depth);
    camera->SetTargetBuffers(1, color, *depth);
}

int32_t CameraGetTargetDisplay(ScriptObject* self)
{
    return Self(self)->GetTargetDisplay();
}

void CameraSetTargetDisplay(ScriptObject* self, int32_t value)
{
    Self(self)->SetTargetDisplay(value);
}

ScriptObject* CameraGetLayerCullDistances(ScriptObject* self)
{
    const Camera* camera = Self(self);
    // A new array is made on every call, filled with the camera's 32 floats. Writing to its
    // elements in a script does not change the camera.
    return NewScriptValueArray(CoreLibraryClass("Single"), int32_t(sizeof(float)), camera->layerCullDistances, 32);
}

uint32_t CameraGetDepthTextureMode(ScriptObject* self)
{
    return Self(self)->GetDepthTextureMode();
}

void CameraSetDepthTextureMode(ScriptObject* self, uint32_t value)
{
    Self(self)->SetDepthTextureMode(value);
}

// Copies the settings of another camera into this one. A null source is logged against the
// receiving camera, whose settings stay as they are; no exception is raised, so the script carries
// on after the call.
void CameraCopyFrom(ScriptObject* self, ScriptObject* other)
{
    Camera* camera = Self(self);
    Camera* source = GetNativeArgument<Camera>(other);
    if (!source)
    {
        LogMessage(kCameraCopyFromNullText, 0, __FILE__, kCameraBindingErrorLine, 1, camera, camera->GetInstanceId());
        return;
    }
    camera->CopyFrom(*source);
}

// ---- the raw settings ----

#define CAMERA_RAW_FIELD(Name, field, Type)                                                                     \
    Type CameraGet##Name(ScriptObject* self) { return Type(Self(self)->field); }                               \
    void CameraSet##Name(ScriptObject* self, Type value) { Self(self)->field = value; }
// Each use defines a getter and a setter that touch the field directly: no camera method is
// called, so nothing else is told of the change. The byte flags also skip ScriptBoolArgument,
// unlike occlusion culling below. The script names differ from these in places, for example
// DrawFlag is bound as forceIntoRenderTexture, so look in the binding list before renaming one.
CAMERA_RAW_FIELD(Kind, cameraKind, int32_t)
CAMERA_RAW_FIELD(TransparencySort, transparencySortMode, int32_t)
CAMERA_RAW_FIELD(OpaqueSort, opaqueSortMode, int32_t)
CAMERA_RAW_FIELD(DrawFlag, drawFlag, uint8_t)
CAMERA_RAW_FIELD(ScriptFlag, scriptFlag, uint8_t)
CAMERA_RAW_FIELD(SphericalCulling, sphericalLayerCulling, uint8_t)
CAMERA_RAW_FIELD(ClearStencil, clearStencil, uint8_t)
#undef CAMERA_RAW_FIELD

uint8_t CameraGetOcclusionCulling(ScriptObject* self)
{
    return ScriptBoolResult(Self(self)->occlusionCulling);
}

void CameraSetOcclusionCulling(ScriptObject* self, uint8_t value)
{
    Self(self)->occlusionCulling = ScriptBoolArgument(value);
}

// ---- matrices ----

void CameraGetWorldToCamera(ScriptObject* self, Matrix4x4* out)
{
    *out = Self(self)->GetWorldToViewMatrix();
}

void CameraSetWorldToCamera(ScriptObject* self, const Matrix4x4* m)
{
    Self(self)->SetWorldToViewMatrix(*m);
}

void CameraResetWorldToCamera(ScriptObject* self)
{
    Self(self)->ResetWorldToViewMatrix();
}

void CameraGetCameraToWorld(ScriptObject* self, Matrix4x4* out)
{
    // The camera fills the matrix in place here, where the other matrix getters copy a returned
    // one.
    Self(self)->GetViewToWorldMatrix(*out);
}

void CameraGetProjection(ScriptObject* self, Matrix4x4* out)
{
    *out = Self(self)->GetProjectionMatrix();
}

void CameraSetProjection(ScriptObject* self, const Matrix4x4* m)
{
    Camera* camera = Self(self);
    camera->SetProjectionMatrix(*m);
    // A perspective matrix (no offset in the third row's first two elements,
    // no constant w) is the unjittered one too; an orthographic one has w = 1.
    const Matrix4x4& p = *m;
    // Elements are stored column by column, so indices 2 and 6 are the third row's first two and
    // 15 is the last of the fourth row. A result of CameraGetObliqueProjection for a plane tilted
    // in x or y has a non-zero value at 2 or 6; setting it changes the projection and leaves the
    // override alone.
    if (p.m_Data[2] == 0.0f && p.m_Data[6] == 0.0f && p.m_Data[15] == 0.0f)
        camera->SetOverrideProjection(p);
}

void CameraResetProjection(ScriptObject* self)
{
    Self(self)->ResetProjectionMatrix();
}

void CameraGetUnjitteredProjection(ScriptObject* self, Matrix4x4* out)
{
    *out = Self(self)->GetMotionProjection();
}

// Sets the override by itself, for a script that shifts the projection and wants the unshifted
// matrix kept apart. CameraSetProjection may write the same override, so a script using both
// should call this one last.
void CameraSetUnjitteredProjection(ScriptObject* self, const Matrix4x4* m)
{
    Self(self)->SetOverrideProjection(*m);
}

void CameraGetCullingMatrix(ScriptObject* self, Matrix4x4* out)
{
    *out = Self(self)->GetCullingMatrix();
}

void CameraSetCullingMatrix(ScriptObject* self, const Matrix4x4* m)
{
    Self(self)->SetCullingMatrix(*m);
}

void CameraResetCullingMatrix(ScriptObject* self)
{
    Self(self)->ResetCullingMatrix();
}

// Returns the camera's projection with its near plane moved onto a given view-space plane; the
// camera itself is not changed. The first, second and fourth rows stay as they were, so a point
// keeps its place on the screen and just its depth differs.
void CameraGetObliqueProjection(ScriptObject* self, const Vector4* plane, Matrix4x4* out)
{
    Matrix4x4 m = Self(self)->GetProjectionMatrix();
    Matrix4x4 inverse;
    m.Invert(inverse);
    // The far corner of the clip volume on the plane's side, taken back to view space.
    const float corner[4] = {plane->x < 0.0f ? -1.0f : (plane->x > 0.0f ? 1.0f : 0.0f),
                             plane->y < 0.0f ? -1.0f : (plane->y > 0.0f ? 1.0f : 0.0f), 1.0f, 1.0f};
    // q is the inverse projection times the corner. Take a projection whose third row is (0, 0,
    // -2, -3) and fourth row (0, 0, -1, 0), that is near 1 and far 3, with the plane (0, 0, -1,
    // -2). The corner is (0, 0, 1, 1) and q comes out as (0, 0, -1, 1/3), the point at z = -3 on
    // the far plane. It need not be divided by its last element.
    float q[4];
    for (int row = 0; row < 4; ++row)
    {
        q[row] = 0.0f;
        for (int column = 0; column < 4; ++column)
            q[row] += inverse.m_Data[column * 4 + row] * corner[column];
    }
    // The scale makes the plane's value at q equal 2, so that the corner keeps depth 1 after the
    // change. In the example dot is 1 - 2/3 = 1/3, scale is 6 and c is (0, 0, -6, -12). The new
    // third row is (0, 0, -5, -12): z = -2 gives -2/2 = -1, the near limit, and z = -3 gives 3/3 =
    // 1.
    const float dot = plane->x * q[0] + plane->y * q[1] + plane->z * q[2] + plane->w * q[3];
    // A plane that passes through q would divide by zero. The scale is then 0, and the third row
    // becomes the fourth row negated.
    const float scale = dot != 0.0f ? 2.0f / dot : 0.0f;
    const float c[4] = {plane->x * scale, plane->y * scale, plane->z * scale, plane->w * scale};
    // The third row becomes c minus the fourth row: the near plane is the given one.
    for (int column = 0; column < 4; ++column)
        m.m_Data[column * 4 + 2] = c[column] - m.m_Data[column * 4 + 3];
    *out = m;
}

ScriptObject* CameraGetStereoViews(ScriptObject* self)
{
    const Camera* camera = Self(self);
    return MatrixPair(camera->GetStereoViewMatrix(0), camera->GetStereoViewMatrix(1));
}

void CameraGetStereoView(ScriptObject* self, int32_t eye, Matrix4x4* out)
{
    *out = Self(self)->GetStereoViewMatrix(eye);
}

void CameraSetStereoViews(ScriptObject* self, const Matrix4x4* left, const Matrix4x4* right)
{
    // Eye 0 is left and eye 1 is right, matching the order in which CameraGetStereoViews returns
    // them. The projection setters further down follow the same numbering.
    Camera* camera = Self(self);
    camera->SetStereoViewMatrix(0, *left);
    camera->SetStereoViewMatrix(1, *right);
}

void CameraSetStereoView(ScriptObject* self, int32_t eye, const Matrix4x4* m)
{
    Self(self)->SetStereoViewMatrix(eye, *m);
}

void CameraResetStereoViews(ScriptObject* self)
{
    Self(self)->ResetStereoViewMatrices();
}

ScriptObject* CameraGetStereoProjections(ScriptObject* self)
{
    const Camera* camera = Self(self);
    return MatrixPair(camera->GetStereoProjection(0), camera->GetStereoProjection(1));
}

void CameraGetStereoProjection(ScriptObject* self, int32_t eye, Matrix4x4* out)
{
    *out = Self(self)->GetStereoProjection(eye);
}

void CameraSetStereoProjections(ScriptObject* self, const Matrix4x4* left, const Matrix4x4* right)
{
    Camera* camera = Self(self);
    camera->SetStereoProjectionMatrix(0, *left);
    camera->SetStereoProjectionMatrix(1, *right);
}

void CameraSetStereoProjection(ScriptObject* self, int32_t eye, const Matrix4x4* m)
{
    Self(self)->SetStereoProjectionMatrix(eye, *m);
}

void CameraResetStereoProjections(ScriptObject* self)
{
    Self(self)->ResetStereoProjectionMatrices();
}

uint8_t CameraGetRendersStereo(ScriptObject* self)
{
    return ScriptBoolResult(Self(self)->RendersStereo());
}

int32_t CameraGetActiveEye(ScriptObject* self)
{
    const Camera* camera = Self(self);
    GraphicsDevice* device = GetGraphicsDevice();
    // Without stereo rendering, or with no graphics device, the answer is 2, a value outside the
    // eye numbers 0 and 1 used for the matrices. The device is tested before it is asked, so the
    // call also works when there is none.
    return camera->RendersStereo() && device ? device->GetStereoActiveEye() : 2;
}

float CameraGetStereoSeparation(ScriptObject* self)
{
    return Self(self)->GetStereoSeparation();
}

void CameraSetStereoSeparation(ScriptObject* self, float value)
{
    Self(self)->SetStereoSeparation(value);
}

// Convergence is read and written as a plain field, whereas separation goes through the camera's
// own getter and setter. Logic added to the separation setter will therefore not cover
// convergence.
float CameraGetStereoConvergence(ScriptObject* self)
{
    return Self(self)->stereoConvergence;
}

void CameraSetStereoConvergence(ScriptObject* self, float value)
{
    Self(self)->stereoConvergence = value;
}

// ---- conversions ----

void CameraWorldToScreenPoint(ScriptObject* self, const Vector3* p, Vector3* out)
{
    *out = Self(self)->WorldToScreenPoint(*p);
}

void CameraWorldToViewportPoint(ScriptObject* self, const Vector3* p, Vector3* out)
{
    *out = Self(self)->WorldToViewportPoint(*p);
}

void CameraViewportToWorldPoint(ScriptObject* self, const Vector3* p, Vector3* out)
{
    *out = Self(self)->ViewportToWorldPoint(*p);
}

void CameraScreenToWorldPoint(ScriptObject* self, const Vector3* p, Vector3* out)
{
    *out = Self(self)->ScreenToWorldPoint(*p);
}

void CameraScreenToViewportPoint(ScriptObject* self, const Vector3* p, Vector3* out)
{
    *out = Self(self)->ScreenToViewportPoint(*p);
}

void CameraViewportToScreenPoint(ScriptObject* self, const Vector3* p, Vector3* out)
{
    *out = Self(self)->ViewportToScreenPoint(*p);
}

void CameraScreenPointToRay(ScriptObject* self, const Vector3* p, Ray* out)
{
    // Just x and y of the point are used; z has no effect on the ray. The viewport version below
    // treats its point the same way, and both repack the camera's own ray type into the Ray that
    // scripts receive.
    const CameraRay ray = Self(self)->RayThroughScreenPoint(p->x, p->y);
    *out = Ray(ray.origin, ray.direction);
}

void CameraViewportPointToRay(ScriptObject* self, const Vector3* p, Ray* out)
{
    const CameraRay ray = Self(self)->ViewportPointToRay(p->x, p->y);
    *out = Ray(ray.origin, ray.direction);
}

// Writes the four corners of the frustum's cross-section at a distance into an array the script
// supplies. An array of 3 is refused; in one of 6, elements 4 and 5 keep their values.
void CameraFrustumCorners(ScriptObject* self, const Rect* viewport, float distance, int32_t eye,
                          ScriptObject* corners)
{
    const Camera* camera = Self(self);
    RaiseIfNullArgument(corners);
    // Four corners are written: a shorter array would be written past its end.
    const uint32_t length = GetScriptArrayLength(corners);
    if (length < 4)
        RaiseArgumentException("The corners array holds %u elements; it needs at least 4.", length);
    // The camera writes to a local array first, and the finished block is copied to the script
    // array from element 0. This needs the script's elements to have the size and layout of
    // Vector3, since the copy is by bytes.
    Vector3 out[4];
    camera->CalculateFrustumCorners(*viewport, distance, eye, out);
    std::memcpy(ScriptArrayElementAddress(corners, 0, int32_t(sizeof(Vector3))), out, sizeof out);
}

// ---- rendering now ----

void CameraRender(ScriptObject* self)
{
    // Shares the replacement path with CameraRenderWithShader but passes a null shader and a
    // default String, so one camera method serves each of the immediate renders.
    Self(self)->RenderWithReplacement(kCameraRenderNowMode, nullptr, String());
}

void CameraRenderSecondMode(ScriptObject* self)
{
    // Differs from CameraRender in the mode constant alone. The script name for it is
    // RenderDontRestore.
    Self(self)->RenderWithReplacement(kCameraRenderNowSecondMode, nullptr, String());
}

void CameraRenderWithShader(ScriptObject* self, ScriptObject* shader, ScriptObject* tag)
{
    // The receiver is resolved in a statement of its own, so it is dealt with before the tag and
    // the shader are converted. The shader applies to this one render call;
    // CameraSetReplacementShader is the way to set it on the camera.
    Camera* camera = Self(self);
    const String text = TextOf(tag);
    camera->RenderWithReplacement(kCameraRenderNowMode, GetNativeArgument<Shader>(shader), text);
}

// Hands the shader and its tag to the camera, to be undone with CameraResetReplacementShader. If
// GetNativeArgument yields null, that null is passed on and not refused here.
void CameraSetReplacementShader(ScriptObject* self, ScriptObject* shader, ScriptObject* tag)
{
    Camera* camera = Self(self);
    const String text = TextOf(tag);
    camera->SetReplacementShader(GetNativeArgument<Shader>(shader), text);
}

void CameraResetReplacementShader(ScriptObject* self)
{
    Self(self)->ResetReplacementShader();
}

// Common body of the two cube entry points, which differ in the kind of texture the script
// declares. The result is 0 both for a null target, which is logged here, and when the camera
// reports failure. The face mask keeps its bits in the conversion to unsigned, so -1 arrives as 32
// set bits.
static uint8_t RenderToCubeTarget(ScriptObject* self, ScriptObject* target, int32_t faceMask)
{
    Camera* camera = Self(self);
    SceneObject* native = GetNativeArgument<SceneObject>(target);
    if (!native)
    {
        LogMessage(kCameraCubeMapNullText, 0, __FILE__, kCameraBindingErrorLine, 1, camera, camera->GetInstanceId());
        return 0;
    }
    // The camera refuses, with its own message, a texture that is no cube.
    return ScriptBoolResult(camera->RenderToCubeMap(dynamic_cast<Texture*>(native), uint32_t(faceMask)));
}

uint8_t CameraRenderToCubeTexture(ScriptObject* self, ScriptObject* cube, int32_t faceMask)
{
    return RenderToCubeTarget(self, cube, faceMask);
}

uint8_t CameraRenderToCubeRenderTexture(ScriptObject* self, ScriptObject* target, int32_t faceMask)
{
    return RenderToCubeTarget(self, target, faceMask);
}

// ---- command lists ----

void CameraAddCommandList(ScriptObject* self, int32_t event, ScriptObject* list)
{
    Camera* camera = Self(self);
    // The list is checked through RequiredList while the arguments are being evaluated, so a null
    // list raises its exception before AttachCommandList is entered. Removal below has the same
    // guard.
    AttachCommandList(camera->GetEventCommandLists(), event, RequiredList(list));
}

void CameraRemoveCommandList(ScriptObject* self, int32_t event, ScriptObject* list)
{
    Camera* camera = Self(self);
    DetachCommandList(camera->GetEventCommandLists(), event, RequiredList(list));
}

void CameraRemoveCommandListsAt(ScriptObject* self, int32_t event)
{
    // Releases the lists of one event, while CameraRemoveAllCommandLists passes no event and
    // clears the holder as a whole.
    ReleaseEventCommandLists(Self(self)->GetEventCommandLists(), event);
}

void CameraRemoveAllCommandLists(ScriptObject* self)
{
    ReleaseCommandLists(Self(self)->GetEventCommandLists());
}

ScriptObject* CameraGetCommandLists(ScriptObject* self, int32_t event)
{
    // The holder may be null, and so may the list for the event. Either case ends in an array call
    // with a null pointer and a size of 0, so a script sees no lists and no error.
    const CommandListArray* holder = Self(self)->GetEventCommandLists();
    const CommandListVector* lists = holder ? holder->GetList(event) : nullptr;
    return NewScriptCommandListArray(lists ? lists->data() : nullptr, lists ? lists->size() : 0);
}

// The total over the events, not the count for one; the length of the array from
// CameraGetCommandLists gives the latter. A camera without a holder counts as 0.
int32_t CameraGetCommandListCount(ScriptObject* self)
{
    const CommandListArray* holder = Self(self)->GetEventCommandLists();
    return holder ? int32_t(holder->CountAll()) : 0;
}

// ---- picking ----

uint32_t CameraPickLayers(const Camera& camera)
{
    // A layer can be picked if the camera draws it, its event mask includes it and it is not the
    // ignored layer. With visible layers 1110 and event layers 0111 in binary, 0110 is left, from
    // which the ignored layer's bit is then cleared. The shifted 1 is unsigned so that bit 31
    // would work too.
    return camera.GetCullingMask() & camera.GetSecondaryLayerMask() & ~(1u << kCameraPickIgnoredLayer);
}

// Returns the entity the ray hits first through the 3D physics module, or null. A missing module,
// an unusable ray and a miss all give null, so a script cannot tell them apart. The unnamed
// parameter holds a place in the script's signature; the layers come from the camera.
ScriptObject* CameraPick3D(ScriptObject* self, const Ray* ray, float distance, int32_t, int32_t option)
{
    const Camera* camera = Self(self);
    PhysicsQueryModuleInterface* module = GetPhysicsQueryModule();
    Ray pick;
    if (!module || !PickRay(*ray, distance, pick))
        return nullptr;
    // The hit record is read just after Raycast has reported success, as it is not given values
    // here.
    QueryHit hit;
    if (!module->Raycast(pick, distance, CameraPickLayers(*camera), option, &hit))
        return nullptr;
    return ScriptObjectResult(module->GetHitEntity(hit));
}

// The 2D counterpart, sharing the ray test and the layer rule with CameraPick3D. Neither of the
// last two arguments is used, but both stay so that the two picks can be called with the same
// parameters.
ScriptObject* CameraPick2D(ScriptObject* self, const Ray* ray, float distance, int32_t, int32_t)
{
    const Camera* camera = Self(self);
    Physics2DModuleInterface* module = GetPhysics2DModule();
    Ray pick;
    if (!module || !PickRay(*ray, distance, pick))
        return nullptr;
    QueryHit2D hit{};
    // The origin and the unit direction are passed separately, and the mask goes in as a signed
    // number with its bits unchanged.
    if (!module->RaycastFirstHit3D(pick.m_Origin, pick.m_Direction, distance, int32_t(CameraPickLayers(*camera)),
                                   &hit))
        return nullptr;
    return ScriptObjectResult(module->GetHitEntity(hit));
}

namespace
{

// One line per script method, script name first and native function second. The list is expanded
// once for names and once for functions, so a pair cannot get out of step when lines are added,
// removed or moved. The name has to match what the script side declares, and the function's
// parameters must agree with that declaration in order and type, since a string is all that ties
// them together.
#define CAMERA_BINDINGS(X)                                                                                       \
    X("GannetCore.Camera::get_main", CameraGetMain)                                                             \
    X("GannetCore.Camera::get_current", CameraGetCurrent)                                                       \
    X("GannetCore.Camera::get_allCamerasCount", CameraGetCount)                                                 \
    X("GannetCore.Camera::get_allCameras", CameraGetAll)                                                        \
    X("GannetCore.Camera::GetAllCameras", CameraGetAllInto)                                                     \
    X("GannetCore.Camera::SetupCurrent", CameraSetUpCurrent)                                                    \
    X("GannetCore.Camera::get_fieldOfView", CameraGetFieldOfView)                                               \
    X("GannetCore.Camera::set_fieldOfView", CameraSetFieldOfView)                                               \
    X("GannetCore.Camera::ResetFieldOfView", CameraResetFieldOfView)                                            \
    X("GannetCore.Camera::get_nearClipPlane", CameraGetNearClip)                                                \
    X("GannetCore.Camera::set_nearClipPlane", CameraSetNearClip)                                                \
    X("GannetCore.Camera::get_farClipPlane", CameraGetFarClip)                                                  \
    X("GannetCore.Camera::set_farClipPlane", CameraSetFarClip)                                                  \
    X("GannetCore.Camera::get_orthographicSize", CameraGetOrthographicSize)                                     \
    X("GannetCore.Camera::set_orthographicSize", CameraSetOrthographicSize)                                     \
    X("GannetCore.Camera::get_orthographic", CameraGetOrthographic)                                             \
    X("GannetCore.Camera::set_orthographic", CameraSetOrthographic)                                             \
    X("GannetCore.Camera::get_aspect", CameraGetAspect)                                                         \
    X("GannetCore.Camera::set_aspect", CameraSetAspect)                                                         \
    X("GannetCore.Camera::ResetAspect", CameraResetAspect)                                                      \
    X("GannetCore.Camera::get_depth", CameraGetDepth)                                                           \
    X("GannetCore.Camera::set_depth", CameraSetDepth)                                                           \
    X("GannetCore.Camera::get_renderingPath", CameraGetRenderPath)                                              \
    X("GannetCore.Camera::set_renderingPath", CameraSetRenderPath)                                              \
    X("GannetCore.Camera::get_actualRenderingPath", CameraGetEffectiveRenderPath)                               \
    X("GannetCore.Camera::set_allowHDR", CameraSetHighDynamicRange)                                             \
    X("GannetCore.Camera::get_hdr", CameraGetEffectiveHighDynamicRange)                                         \
    X("GannetCore.Camera::GetConfigurationWarnings", CameraGetWarnings)                                         \
    X("GannetCore.Camera::get_clearFlags", CameraGetClearMode)                                                  \
    X("GannetCore.Camera::set_clearFlags", CameraSetClearMode)                                                  \
    X("GannetCore.Camera::get_backgroundColor_ByRef", CameraGetBackground)                                   \
    X("GannetCore.Camera::set_backgroundColor_ByRef", CameraSetBackground)                                   \
    X("GannetCore.Camera::get_cullingMask", CameraGetVisibleLayers)                                             \
    X("GannetCore.Camera::set_cullingMask", CameraSetVisibleLayers)                                             \
    X("GannetCore.Camera::get_eventMask", CameraGetEventLayers)                                                 \
    X("GannetCore.Camera::set_eventMask", CameraSetEventLayers)                                                 \
    X("GannetCore.Camera::get_rect_ByRef", CameraGetViewport)                                                \
    X("GannetCore.Camera::set_rect_ByRef", CameraSetViewport)                                                \
    X("GannetCore.Camera::get_pixelRect_ByRef", CameraGetPixelRect)                                          \
    X("GannetCore.Camera::set_pixelRect_ByRef", CameraSetPixelRect)                                          \
    X("GannetCore.Camera::get_pixelWidth", CameraGetPixelWidth)                                                 \
    X("GannetCore.Camera::get_pixelHeight", CameraGetPixelHeight)                                               \
    X("GannetCore.Camera::get_targetTexture", CameraGetTargetTexture)                                           \
    X("GannetCore.Camera::set_targetTexture", CameraSetTargetTexture)                                           \
    X("GannetCore.Camera::SetTargetBuffersImpl", CameraSetTargetBuffers)                                        \
    X("GannetCore.Camera::get_targetDisplay", CameraGetTargetDisplay)                                           \
    X("GannetCore.Camera::set_targetDisplay", CameraSetTargetDisplay)                                           \
    X("GannetCore.Camera::get_layerCullDistances", CameraGetLayerCullDistances)                                 \
    X("GannetCore.Camera::get_depthTextureMode", CameraGetDepthTextureMode)                                     \
    X("GannetCore.Camera::set_depthTextureMode", CameraSetDepthTextureMode)                                     \
    X("GannetCore.Camera::CopyFrom", CameraCopyFrom)                                                            \
    X("GannetCore.Camera::get_cameraType", CameraGetKind)                                                       \
    X("GannetCore.Camera::set_cameraType", CameraSetKind)                                                       \
    X("GannetCore.Camera::get_transparencySortMode", CameraGetTransparencySort)                                 \
    X("GannetCore.Camera::set_transparencySortMode", CameraSetTransparencySort)                                 \
    X("GannetCore.Camera::get_opaqueSortMode", CameraGetOpaqueSort)                                             \
    X("GannetCore.Camera::set_opaqueSortMode", CameraSetOpaqueSort)                                             \
    X("GannetCore.Camera::get_forceIntoRenderTexture", CameraGetDrawFlag)                                       \
    X("GannetCore.Camera::set_forceIntoRenderTexture", CameraSetDrawFlag)                                       \
    X("GannetCore.Camera::get_clearStencilAfterLightingPass", CameraGetClearStencil)                            \
    X("GannetCore.Camera::set_clearStencilAfterLightingPass", CameraSetClearStencil)                            \
    X("GannetCore.Camera::get_scriptedEvents", CameraGetScriptFlag)                                             \
    X("GannetCore.Camera::set_scriptedEvents", CameraSetScriptFlag)                                             \
    X("GannetCore.Camera::get_layerCullSpherical", CameraGetSphericalCulling)                                   \
    X("GannetCore.Camera::set_layerCullSpherical", CameraSetSphericalCulling)                                   \
    X("GannetCore.Camera::get_useOcclusionCulling", CameraGetOcclusionCulling)                                  \
    X("GannetCore.Camera::set_useOcclusionCulling", CameraSetOcclusionCulling)                                  \
    X("GannetCore.Camera::get_worldToCameraMatrix_ByRef", CameraGetWorldToCamera)                            \
    X("GannetCore.Camera::set_worldToCameraMatrix_ByRef", CameraSetWorldToCamera)                            \
    X("GannetCore.Camera::ResetWorldToCameraMatrix", CameraResetWorldToCamera)                                  \
    X("GannetCore.Camera::get_cameraToWorldMatrix_ByRef", CameraGetCameraToWorld)                            \
    X("GannetCore.Camera::get_projectionMatrix_ByRef", CameraGetProjection)                                  \
    X("GannetCore.Camera::set_projectionMatrix_ByRef", CameraSetProjection)                                  \
    X("GannetCore.Camera::ResetProjectionMatrix", CameraResetProjection)                                        \
    X("GannetCore.Camera::get_nonJitteredProjectionMatrix_ByRef", CameraGetUnjitteredProjection)             \
    X("GannetCore.Camera::set_nonJitteredProjectionMatrix_ByRef", CameraSetUnjitteredProjection)             \
    X("GannetCore.Camera::get_cullingMatrix_ByRef", CameraGetCullingMatrix)                                  \
    X("GannetCore.Camera::set_cullingMatrix_ByRef", CameraSetCullingMatrix)                                  \
    X("GannetCore.Camera::ResetCullingMatrix", CameraResetCullingMatrix)                                        \
    X("GannetCore.Camera::CalculateObliqueMatrix_ByRef", CameraGetObliqueProjection)                         \
    X("GannetCore.Camera::GetStereoViewMatrices", CameraGetStereoViews)                                         \
    X("GannetCore.Camera::GetStereoViewMatrix_ByRef", CameraGetStereoView)                                   \
    X("GannetCore.Camera::SetStereoViewMatrices_ByRef", CameraSetStereoViews)                                \
    X("GannetCore.Camera::SetStereoViewMatrix_ByRef", CameraSetStereoView)                                   \
    X("GannetCore.Camera::ResetStereoViewMatrices", CameraResetStereoViews)                                     \
    X("GannetCore.Camera::GetStereoProjectionMatrices", CameraGetStereoProjections)                             \
    X("GannetCore.Camera::GetStereoProjectionMatrix_ByRef", CameraGetStereoProjection)                       \
    X("GannetCore.Camera::SetStereoProjectionMatrices_ByRef", CameraSetStereoProjections)                    \
    X("GannetCore.Camera::SetStereoProjectionMatrix_ByRef", CameraSetStereoProjection)                       \
    X("GannetCore.Camera::ResetStereoProjectionMatrices", CameraResetStereoProjections)                         \
    X("GannetCore.Camera::get_stereoEnabled", CameraGetRendersStereo)                                           \
    X("GannetCore.Camera::get_stereoActiveEye", CameraGetActiveEye)                                             \
    X("GannetCore.Camera::get_stereoSeparation", CameraGetStereoSeparation)                                     \
    X("GannetCore.Camera::set_stereoSeparation", CameraSetStereoSeparation)                                     \
    X("GannetCore.Camera::get_stereoConvergence", CameraGetStereoConvergence)                                   \
    X("GannetCore.Camera::set_stereoConvergence", CameraSetStereoConvergence)                                   \
    X("GannetCore.Camera::WorldToScreenPoint_ByRef", CameraWorldToScreenPoint)                               \
    X("GannetCore.Camera::WorldToViewportPoint_ByRef", CameraWorldToViewportPoint)                           \
    X("GannetCore.Camera::ViewportToWorldPoint_ByRef", CameraViewportToWorldPoint)                           \
    X("GannetCore.Camera::ScreenToWorldPoint_ByRef", CameraScreenToWorldPoint)                               \
    X("GannetCore.Camera::ScreenToViewportPoint_ByRef", CameraScreenToViewportPoint)                         \
    X("GannetCore.Camera::ViewportToScreenPoint_ByRef", CameraViewportToScreenPoint)                         \
    X("GannetCore.Camera::ScreenPointToRay_ByRef", CameraScreenPointToRay)                                   \
    X("GannetCore.Camera::ViewportPointToRay_ByRef", CameraViewportPointToRay)                               \
    X("GannetCore.Camera::CalculateFrustumCornersInternal_ByRef", CameraFrustumCorners)                      \
    X("GannetCore.Camera::Render", CameraRender)                                                                \
    X("GannetCore.Camera::RenderDontRestore", CameraRenderSecondMode)                                           \
    X("GannetCore.Camera::RenderWithShader", CameraRenderWithShader)                                            \
    X("GannetCore.Camera::SetReplacementShader", CameraSetReplacementShader)                                    \
    X("GannetCore.Camera::ResetReplacementShader", CameraResetReplacementShader)                                \
    X("GannetCore.Camera::Internal_RenderToCubemapTexture", CameraRenderToCubeTexture)                          \
    X("GannetCore.Camera::Internal_RenderToCubemapRT", CameraRenderToCubeRenderTexture)                         \
    X("GannetCore.Camera::AddCommandBuffer", CameraAddCommandList)                                              \
    X("GannetCore.Camera::RemoveCommandBuffer", CameraRemoveCommandList)                                        \
    X("GannetCore.Camera::RemoveCommandBuffers", CameraRemoveCommandListsAt)                                    \
    X("GannetCore.Camera::RemoveAllCommandBuffers", CameraRemoveAllCommandLists)                                \
    X("GannetCore.Camera::GetCommandBuffers", CameraGetCommandLists)                                            \
    X("GannetCore.Camera::get_commandBufferCount", CameraGetCommandListCount)                                   \
    X("GannetCore.Camera::RaycastTry_ByRef", CameraPick3D)                                                   \
    X("GannetCore.Camera::RaycastTry2D_ByRef", CameraPick2D)

// Each expansion ends in a comma, which is why the arrays below can put nullptr straight after the
// list.
#define BINDING_NAME(name, function) name,
// The function is a template argument, so its name must denote a single function; a second
// overload would make the entry ambiguous.
#define BINDING_FUNCTION(name, function) ScriptNativeMethod<&function>(),
// The table made from these arrays carries two pointers and no count, so the closing null marks
// the end. Index i in one array belongs to index i in the other: entry 0 is get_main here and
// CameraGetMain below.
const char* const kCameraNames[] = {CAMERA_BINDINGS(BINDING_NAME) nullptr};
const void* const kCameraFunctions[] = {CAMERA_BINDINGS(BINDING_FUNCTION) nullptr};

} // namespace

const ScriptBindingTable kCameraBindings = {kCameraNames, kCameraFunctions};

// Connects the camera functions to the script runtime. The class hook is set before the table is
// registered, so that by the time a script can reach get_main the lookup behind it already knows
// which class to search for. The script hooks are installed last.
void RegisterCameraBindings()
{
    // The main-camera query finds cameras of this class.
    SetCameraLibraryHooks(&kCameraHooks);
    RegisterScriptBindingTable(kCameraBindings);
    InstallCameraScriptHooks();
}
