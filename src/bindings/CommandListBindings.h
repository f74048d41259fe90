/*
 * Gives scripts native entry points for building a render command list: making and freeing it,
 * then recording draws, target changes, copies, clears and global shader values into it. Each
 * CommandList function takes the managed list's wrapper as its first argument, so no list is held
 * between calls at this level. Managed objects cross as ScriptObject pointers, matrices, vectors
 * and target ids as pointers to native structs, and choices such as topology or filter as 32-bit
 * integers.
 */
#pragma once

#include "gfx/camera/RenderCommandList.h"
#include "math/Matrix4x4.h"
#include "math/Vector4.h"
#include "bindings/ScriptBindingSupport.h"

// Render command lists for scripts: the managed list owns one native list
// through its reference count; every other binding appends one command.
// Recording never touches the device.
extern const ScriptBindingTable kCommandListBindings;
void RegisterCommandListBindings();

// The texts the family raises and logs.
extern const char kCommandListUnusableText[];
extern const char kCommandListMissingMeshText[];
extern const char kCommandListMissingRendererText[];
// Source lines of the family's logged errors.
constexpr int kCommandListTargetCountLine = 1;
constexpr int kCommandListInstanceCountLine = 2;

// Returns nothing because the wrapper already exists when this is called; the new native list can
// reach the script only through self.
void CommandListCreate(ScriptObject* self);
void CommandListRelease(ScriptObject* self);
ScriptObject* CommandListGetName(ScriptObject* self);
void CommandListSetName(ScriptObject* self, ScriptObject* name);
int32_t CommandListGetSizeInBytes(ScriptObject* self);
void CommandListClear(ScriptObject* self);
void CommandListDrawMesh(ScriptObject* self, ScriptObject* mesh, const Matrix4x4* matrix, ScriptObject* material,
                         int32_t submesh, int32_t pass, ScriptObject* block);
void CommandListDrawRenderer(ScriptObject* self, ScriptObject* renderer, ScriptObject* material, int32_t submesh,
                             int32_t pass);
void CommandListDrawProcedural(ScriptObject* self, const Matrix4x4* matrix, ScriptObject* material, int32_t pass,
                               int32_t topology, int32_t vertexCount, int32_t instanceCount, ScriptObject* block);
// Takes a buffer and an offset where CommandListDrawProcedural takes a vertex count and an
// instance count.
void CommandListDrawProceduralIndirect(ScriptObject* self, const Matrix4x4* matrix, ScriptObject* material,
                                       int32_t pass, int32_t topology, ScriptObject* buffer, int32_t offset,
                                       ScriptObject* block);
// The count travels apart from the matrices object, so the two have to be kept in step by whoever
// calls this.
void CommandListDrawMeshInstanced(ScriptObject* self, ScriptObject* mesh, int32_t submesh, ScriptObject* material,
                                  int32_t pass, ScriptObject* matrices, int32_t count, ScriptObject* block);
void CommandListSetTarget(ScriptObject* self, const RenderTargetId* target, int32_t mip, int32_t face,
                          int32_t slice);
void CommandListSetColorDepthTargets(ScriptObject* self, const RenderTargetId* color, const RenderTargetId* depth,
                                     int32_t mip, int32_t face, int32_t slice);
// All colour targets arrive in one managed object, and unlike the two setters above there is no
// mip, face or slice to choose.
void CommandListSetColorTargets(ScriptObject* self, ScriptObject* colors, const RenderTargetId* depth);
// The source here is a managed object, while CommandListCopyTarget takes a target id; the rest of
// the two signatures is the same.
void CommandListCopyTexture(ScriptObject* self, ScriptObject* source, const RenderTargetId* destination,
                            ScriptObject* material, int32_t pass);
void CommandListCopyTarget(ScriptObject* self, const RenderTargetId* source, const RenderTargetId* destination,
                           ScriptObject* material, int32_t pass);
// Nothing is returned: the id passed in is the caller's only name for the temporary, and the same
// id goes to CommandListReleaseTemporary.
void CommandListGetTemporary(ScriptObject* self, int32_t id, int32_t width, int32_t height, int32_t depthBits,
                             int32_t filter, int32_t format, int32_t readWrite, int32_t antiAliasing);
void CommandListReleaseTemporary(ScriptObject* self, int32_t id);
void CommandListClearTarget(ScriptObject* self, uint8_t clearDepth, uint8_t clearColor, const Vector4* color,
                            float depth);
void CommandListSetGlobalFloat(ScriptObject* self, int32_t id, float value);
void CommandListSetGlobalVector(ScriptObject* self, int32_t id, const Vector4* value);
void CommandListSetGlobalMatrix(ScriptObject* self, int32_t id, const Matrix4x4* value);
void CommandListSetGlobalTexture(ScriptObject* self, int32_t id, const RenderTargetId* target);
void CommandListSetGlobalBuffer(ScriptObject* self, int32_t id, ScriptObject* buffer);
// The three list setters and the three array setters share one signature, so the compiler cannot
// notice a list function used where an array function is meant.
void CommandListSetGlobalFloatList(ScriptObject* self, int32_t id, ScriptObject* list);
void CommandListSetGlobalVectorList(ScriptObject* self, int32_t id, ScriptObject* list);
void CommandListSetGlobalMatrixList(ScriptObject* self, int32_t id, ScriptObject* list);
void CommandListSetGlobalFloatArray(ScriptObject* self, int32_t id, ScriptObject* array);
void CommandListSetGlobalVectorArray(ScriptObject* self, int32_t id, ScriptObject* array);
void CommandListSetGlobalMatrixArray(ScriptObject* self, int32_t id, ScriptObject* array);
void CommandListSetTargetOption(ScriptObject* self, const RenderTargetId* target, int32_t option);
void CommandListDeviceCall(ScriptObject* self, int32_t first, int32_t second);
