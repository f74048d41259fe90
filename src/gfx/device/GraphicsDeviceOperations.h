// The operations of GraphicsDevice, once, in declaration order (the destructor
// comes first and is declared by the class itself). Every user defines
// GRAPHICS_DEVICE_OPERATION before including this file:
//
//   GRAPHICS_DEVICE_OPERATION(body, threading, command, Result, Name, (parameters), (arguments))
//
// body: BASE when GraphicsDevice.cpp gives a working body, NONE for a default
// that does nothing and answers a zero value.
// threading: how a recording device handles the call: COMMAND (recorded as
// `command` and replayed on the render thread), LOCAL (answered from its own
// state), DIRECT (forwarded to the real device on the caller's thread: the back
// ends answer these from any thread), INHERIT (the base body serves, on the
// client's own state or through other operations) or CUSTOM (a hand-written
// override).
//
// Command numbers 10001 to 10180 are the record format's own. The numbers from
// 10181 up are ours, for operations that the format leaves without a record:
// 10181 AdoptUploadSource, 10182 UploadTextureFromAsyncRead, 10183 to 10186 the
// texture-id operations, 10187 to 10191 the owned queries, 10192 and 10193
// sparse textures, 10194 and 10195 compute buffer handles and loose kernel
// parameters, 10196 to 10199 and 10201 render-surface resolves, mips, names and
// marks, 10200 SetStencilReference, 10202 and 10203 program names and constant
// buffers, 10204 IssuePluginEvent, 10205 DestroyProgram, 10206
// DrawProceduralIndirect, 10240 to 10246 compute buffer contents, counters,
// release and native handles, 10247 to 10249 the per-eye blit set-up and eye
// mask, 10250 a script's device event, 10255 the scripts' inverted culling,
// 10256 the random-write targets of draws, 10260 processor skinning requests (the
// records copied into the command), 10261 to 10263 the shadow-map caster pass
// values and cull mode (10261 stays unused: the shadow maps share the cube-face
// flag), 10269 the cube-face recording flag, 10294 the eyes' viewports, 10295 VR render events. The procedural draw keeps the
// format's number 10046 with a payload of three words: topology, vertex count,
// instance count.
//
// The compute operations that the compute shaders call take the numbers of the
// format's compute records whose payload they match: 10144 the constant-buffer
// creation (three words, reply), 10152 the binding resolution (five words,
// reply), 10153 the constant-buffer release (a counted pointer list), 10155 the
// buffer set-up (four words), 10157 the constant-buffer update (counted groups
// of four words, then streamed data), 10158 the program binding (a pointer),
// 10159 the resource tables (four counted lists), 10160 the dispatch (four
// words) and 10161 the indirect dispatch (three words).
//
// No include guard: the file is meant to be expanded several times.

// Life and cached state.
GRAPHICS_DEVICE_OPERATION(BASE, COMMAND, 10001, void, ForgetCachedState, (), ())
GRAPHICS_DEVICE_OPERATION(BASE, INHERIT, 0, void*, BeginExternalCommands, (), ())
GRAPHICS_DEVICE_OPERATION(BASE, INHERIT, 0, void*, EndExternalCommands, (), ())
GRAPHICS_DEVICE_OPERATION(NONE, DIRECT, 0, int32_t, GetDeviceValueJ, (), ())
GRAPHICS_DEVICE_OPERATION(BASE, INHERIT, 0, int32_t, QueryDeviceValueK, (int32_t value), (value))
GRAPHICS_DEVICE_OPERATION(NONE, COMMAND, 10003, void, SetMaxBufferedFrames, (int32_t count), (count))
// Clearing and fixed state.
GRAPHICS_DEVICE_OPERATION(NONE, COMMAND, 10004, void, Clear,
                          (uint32_t flags, const Color& color, float depth, int32_t stencil),
                          (flags, color, depth, stencil))
GRAPHICS_DEVICE_OPERATION(BASE, COMMAND, 10007, void, SetInvertProjectionMatrix, (bool invert), (invert))
GRAPHICS_DEVICE_OPERATION(NONE, COMMAND, 10008, void, DeviceStepL, (), ())
GRAPHICS_DEVICE_OPERATION(NONE, COMMAND, 10009, DeviceBlendState*, CreateBlendState,
                          (const BlendStateDescription& description), (description))
GRAPHICS_DEVICE_OPERATION(NONE, COMMAND, 10010, DeviceDepthState*, CreateDepthState,
                          (const DepthStateDescription& description), (description))
GRAPHICS_DEVICE_OPERATION(NONE, COMMAND, 10011, DeviceStencilState*, CreateStencilState,
                          (const StencilStateDescription& description), (description))
GRAPHICS_DEVICE_OPERATION(NONE, COMMAND, 10012, DeviceRasterState*, CreateRasterState,
                          (const RasterStateDescription& description), (description))
GRAPHICS_DEVICE_OPERATION(NONE, COMMAND, 10013, void, SetBlendState, (const DeviceBlendState* state), (state))
GRAPHICS_DEVICE_OPERATION(NONE, COMMAND, 10016, void, SetRasterState, (const DeviceRasterState* state), (state))
GRAPHICS_DEVICE_OPERATION(NONE, COMMAND, 10014, void, SetDepthState, (const DeviceDepthState* state), (state))
GRAPHICS_DEVICE_OPERATION(NONE, COMMAND, 10015, void, SetStencilState,
                          (const DeviceStencilState* state, int32_t reference), (state, reference))
// The reference value alone, for passes drawn while the full stencil state is
// left to someone else.
GRAPHICS_DEVICE_OPERATION(NONE, COMMAND, 10200, void, SetStencilReference, (int32_t reference), (reference))
GRAPHICS_DEVICE_OPERATION(BASE, INHERIT, 0, int32_t, SetParameterBlock, (int32_t block), (block))
// Colour writes converted to sRGB; each back end answers through its own state.
GRAPHICS_DEVICE_OPERATION(NONE, COMMAND, 10017, void, SetSRGBWrite, (bool value), (value))
GRAPHICS_DEVICE_OPERATION(NONE, LOCAL, 0, bool, GetSRGBWrite, (), ())
// On while drawing into a render texture that is read back, off afterwards.
GRAPHICS_DEVICE_OPERATION(NONE, COMMAND, 10005, void, SetRenderTextureOrientation, (bool value), (value))
GRAPHICS_DEVICE_OPERATION(NONE, COMMAND, 10006, void, SetDeviceValueC, (int32_t value), (value))
GRAPHICS_DEVICE_OPERATION(NONE, COMMAND, 10107, void, SetDeviceFlagD, (bool value), (value))
GRAPHICS_DEVICE_OPERATION(NONE, LOCAL, 0, bool, GetDeviceFlagD, (), ())
// Matrices.
GRAPHICS_DEVICE_OPERATION(BASE, INHERIT, 0, void, SetWorldMatrixWithKind, (const Matrix4x4& matrix, int32_t kind),
                          (matrix, kind))
GRAPHICS_DEVICE_OPERATION(BASE, COMMAND, 10018, void, SetWorldMatrix, (const Matrix4x4& matrix), (matrix))
GRAPHICS_DEVICE_OPERATION(BASE, COMMAND, 10019, void, SetViewMatrix, (const Matrix4x4& matrix), (matrix))
GRAPHICS_DEVICE_OPERATION(BASE, COMMAND, 10020, void, SetProjectionMatrix, (const Matrix4x4& matrix), (matrix))
GRAPHICS_DEVICE_OPERATION(BASE, COMMAND, 10021, void, UpdateViewProjectionMatrix, (), ())
GRAPHICS_DEVICE_OPERATION(BASE, COMMAND, 10022, void, SetStereoMatrix,
                          (int32_t eye, int32_t kind, const Matrix4x4& matrix), (eye, kind, matrix))
GRAPHICS_DEVICE_OPERATION(BASE, INHERIT, 0, void, GetStereoMatrix, (int32_t eye, int32_t kind, Matrix4x4& out),
                          (eye, kind, out))
GRAPHICS_DEVICE_OPERATION(NONE, COMMAND, 10028, void, SetGlobalVector, (int32_t index, const Vector4& value),
                          (index, value))
GRAPHICS_DEVICE_OPERATION(NONE, COMMAND, 10029, void, SetScissorRectPair, (const RectInt& first, const RectInt& second),
                          (first, second))
GRAPHICS_DEVICE_OPERATION(NONE, COMMAND, 10039, void, SetDeviceRectF, (int32_t a, int32_t b, int32_t c, int32_t d),
                          (a, b, c, d))
GRAPHICS_DEVICE_OPERATION(NONE, COMMAND, 10023, void, SetDeviceValueG, (int32_t value), (value))
GRAPHICS_DEVICE_OPERATION(NONE, COMMAND, 10024, void, DeviceStepH, (), ())
GRAPHICS_DEVICE_OPERATION(NONE, COMMAND, 10025, void, DeviceStepI, (), ())
GRAPHICS_DEVICE_OPERATION(BASE, INHERIT, 0, const Matrix4x4&, GetCombinedMatrix, (), ())
GRAPHICS_DEVICE_OPERATION(BASE, INHERIT, 0, const Matrix4x4&, GetWorldMatrix, (), ())
GRAPHICS_DEVICE_OPERATION(BASE, INHERIT, 0, const Matrix4x4&, GetViewMatrix, (), ())
GRAPHICS_DEVICE_OPERATION(BASE, INHERIT, 0, const Matrix4x4&, GetProjectionMatrix, (), ())
GRAPHICS_DEVICE_OPERATION(BASE, INHERIT, 0, void, ConvertProjectionForDevice,
                          (Matrix4x4& matrix, bool keepConvention, bool invert), (matrix, keepConvention, invert))
GRAPHICS_DEVICE_OPERATION(NONE, COMMAND, 10026, void, SetMirroredWinding, (bool mirrored), (mirrored))
// Single-pass stereo switched off and back on around a step that draws once for
// both eyes (the sky, blits); the device keeps the suspended mode.
GRAPHICS_DEVICE_OPERATION(BASE, INHERIT, 0, void, SuspendStereo, (), ())
GRAPHICS_DEVICE_OPERATION(BASE, INHERIT, 0, void, ResumeStereo, (), ())
GRAPHICS_DEVICE_OPERATION(BASE, INHERIT, 0, void, SetWireframe, (bool wireframe), (wireframe))
GRAPHICS_DEVICE_OPERATION(BASE, INHERIT, 0, bool, GetWireframe, (), ())
// Viewport and scissor.
GRAPHICS_DEVICE_OPERATION(BASE, COMMAND, 10027, void, SetViewport, (const RectInt& rect), (rect))
GRAPHICS_DEVICE_OPERATION(BASE, INHERIT, 0, void, GetViewport, (RectInt& out), (out))
// The base bodies keep the scissor state that the read-back below answers.
GRAPHICS_DEVICE_OPERATION(BASE, COMMAND, 10030, void, SetScissorRect, (const RectInt& rect), (rect))
GRAPHICS_DEVICE_OPERATION(BASE, COMMAND, 10031, void, DisableScissor, (), ())
GRAPHICS_DEVICE_OPERATION(NONE, INHERIT, 0, bool, GetStateFlag, (), ())
GRAPHICS_DEVICE_OPERATION(NONE, INHERIT, 0, void*, GetStateRecord, (void* out), (out))
// Programs and parameters.
GRAPHICS_DEVICE_OPERATION(NONE, COMMAND, 10032, void, SetProgramTextures,
                          (int32_t programKind, int32_t count, const DeviceTextureBinding* bindings),
                          (programKind, count, bindings))
GRAPHICS_DEVICE_OPERATION(NONE, COMMAND, 10033, void, SetTextureSampler,
                          (int32_t textureId, int32_t dimension, int32_t filter, int32_t wrap, int32_t anisotropy,
                           float mipBias, bool hasMipMaps, int32_t colorSpace, int32_t extra),
                          (textureId, dimension, filter, wrap, anisotropy, mipBias, hasMipMaps, colorSpace, extra))
GRAPHICS_DEVICE_OPERATION(NONE, COMMAND, 10034, void, SetGlobalParameterSheet, (const DeviceParameterSheet* sheet),
                          (sheet))
GRAPHICS_DEVICE_OPERATION(NONE, COMMAND, 10035, void, SetDrawParameterSheet, (const DeviceParameterSheet* sheet),
                          (sheet))
GRAPHICS_DEVICE_OPERATION(BASE, CUSTOM, 10173, DeviceProgram*, CreateGpuProgram,
                          (int32_t kind, const uint8_t* bytes, int32_t size), (kind, bytes, size))
GRAPHICS_DEVICE_OPERATION(NONE, INHERIT, 0, bool, IsFormatSupported, (int32_t format), (format))
GRAPHICS_DEVICE_OPERATION(NONE, COMMAND, 10037, void, ReleaseShaderObject, (void* object), (object))
GRAPHICS_DEVICE_OPERATION(NONE, COMMAND, 10167, void, ReleaseShaderProgram, (void* object), (object))
GRAPHICS_DEVICE_OPERATION(NONE, COMMAND, 10038, void, UploadProgramData,
                          (int32_t slot, int32_t size, const uint8_t* bytes), (slot, size, bytes))
// Buffers and drawing.
GRAPHICS_DEVICE_OPERATION(NONE, COMMAND, 10109, DeviceBuffer*, CreateIndexBuffer, (), ())
GRAPHICS_DEVICE_OPERATION(NONE, COMMAND, 10110, DeviceBuffer*, CreateVertexBuffer, (), ())
GRAPHICS_DEVICE_OPERATION(NONE, COMMAND, 10112, void, UpdateBuffer,
                          (DeviceBuffer* buffer, int32_t usage, int32_t offset, int32_t size, const void* bytes,
                           int32_t flags),
                          (buffer, usage, offset, size, bytes, flags))
GRAPHICS_DEVICE_OPERATION(NONE, LOCAL, 0, void*, LockBuffer, (DeviceBuffer* buffer, int32_t offset, int32_t size),
                          (buffer, offset, size))
GRAPHICS_DEVICE_OPERATION(NONE, COMMAND, 10113, void, UnlockBuffer, (DeviceBuffer* buffer, int32_t writtenSize),
                          (buffer, writtenSize))
GRAPHICS_DEVICE_OPERATION(NONE, COMMAND, 10111, void, DeleteBuffer, (DeviceBuffer* buffer), (buffer))
// The back end's own record (back ends lock their cache): a render-thread
// device hands it on unchanged.
GRAPHICS_DEVICE_OPERATION(NONE, DIRECT, 0, DeviceVertexDeclaration*, GetVertexDeclaration,
                          (const VertexChannelLayout& layout), (layout))
// The draw of a buffer set: vertexBuffers holds streamCount buffers, each
// with its stream entry; an index-kind buffer among them is the draw's index
// buffer (its entry unused), the others are the vertex streams in order.
// layout is the device's vertex declaration (GetVertexDeclaration), which
// begins with its channel layout, or a channel layout that outlives the
// draw. A range's first index is a byte offset into the index buffer.
GRAPHICS_DEVICE_OPERATION(NONE, COMMAND, 10115, void, DrawBuffers,
                          (DeviceBuffer* const* vertexBuffers, int32_t streamCount, const DeviceVertexStream* streams,
                           int32_t rangeCount, const DeviceDrawRange* ranges, const VertexChannelLayout* layout,
                           int32_t flags),
                          (vertexBuffers, streamCount, streams, rangeCount, ranges, layout, flags))
GRAPHICS_DEVICE_OPERATION(BASE, INHERIT, 0, void, RunOnDeviceThread,
                          (DeviceCallback callback, void* data, int32_t flags), (callback, data, flags))
GRAPHICS_DEVICE_OPERATION(NONE, INHERIT, 0, void, ReleaseSkinEntry, (int32_t entry), (entry))
GRAPHICS_DEVICE_OPERATION(NONE, INHERIT, 0, void, FinishFrameWork, (), ())
GRAPHICS_DEVICE_OPERATION(NONE, INHERIT, 0, void, FlushCommands, (), ())
GRAPHICS_DEVICE_OPERATION(NONE, COMMAND, 10045, void, DrawImmediateBuffers,
                          (intptr_t a, intptr_t b, intptr_t c, intptr_t d, intptr_t e, intptr_t f, intptr_t g),
                          (a, b, c, d, e, f, g))
// Geometry the programs make from the vertex and instance numbers alone: no
// vertex buffer is bound. The indirect form reads {vertex count, instance
// count, first vertex, first instance} from a compute buffer (its handle) at
// the byte offset.
GRAPHICS_DEVICE_OPERATION(NONE, COMMAND, 10046, void, DrawProcedural,
                          (int32_t topology, int32_t vertexCount, int32_t instanceCount),
                          (topology, vertexCount, instanceCount))
GRAPHICS_DEVICE_OPERATION(NONE, COMMAND, 10206, void, DrawProceduralIndirect,
                          (int32_t topology, int32_t argumentBuffer, int32_t byteOffset),
                          (topology, argumentBuffer, byteOffset))
GRAPHICS_DEVICE_OPERATION(NONE, COMMAND, 10047, void, SetSkinningMode, (int32_t mode), (mode))
GRAPHICS_DEVICE_OPERATION(NONE, COMMAND, 10048, void, BeforeShaderPass, (), ())
GRAPHICS_DEVICE_OPERATION(BASE, COMMAND, 10049, void, ReleaseMeshDataWhenDone, (DeviceSharedData* data), (data))
GRAPHICS_DEVICE_OPERATION(BASE, COMMAND, 10050, void, ReleasePixelStorageWhenDone, (DeviceSharedData* storage),
                          (storage))
GRAPHICS_DEVICE_OPERATION(BASE, COMMAND, 10051, void, ReleaseSharedDataWhenDone, (DeviceSharedData* data), (data))
GRAPHICS_DEVICE_OPERATION(NONE, COMMAND, 10052, DeviceSkinObject*, CreateSkinObject, (), ())
GRAPHICS_DEVICE_OPERATION(NONE, COMMAND, 10053, void, DeleteSkinObject, (DeviceSkinObject* skin), (skin))
GRAPHICS_DEVICE_OPERATION(NONE, COMMAND, 10054, void, SetSkinBoneMatrices,
                          (DeviceSkinObject* skin, const Matrix4x4* matrices, int32_t count), (skin, matrices, count))
GRAPHICS_DEVICE_OPERATION(NONE, COMMAND, 10055, void, SkinOnGpu,
                          (const void* vertexFormat, DeviceBuffer* source, DeviceSkinObject* skin,
                           DeviceBuffer* destination, int32_t a, int32_t b, int32_t c, int32_t d, uint8_t flag),
                          (vertexFormat, source, skin, destination, a, b, c, d, flag))
// Processor skinning requests: each record's output memory goes to the job (its
// first word), the job function runs (on the render thread of a threaded
// device), the buffer is unlocked with the record's size. Request handles come
// from the pool GetGeometryJobHandles and go back by ReleaseRequestHandle.
GRAPHICS_DEVICE_OPERATION(BASE, COMMAND, 10260, void, RunSkinRequests,
                          (JobFunction function, SkinRequestRecord* records, int32_t count),
                          (function, records, count))
GRAPHICS_DEVICE_OPERATION(BASE, INHERIT, 0, void, ReleaseRequestHandle, (uint32_t handle), (handle))
// Render surfaces and targets.
GRAPHICS_DEVICE_OPERATION(BASE, INHERIT, 0, void, MakeColorSurface,
                          (RenderSurface*& out, int32_t textureId, int32_t width, int32_t height, int32_t samples,
                           int32_t depthSlices, int32_t dimension, int32_t format, uint32_t flags),
                          (out, textureId, width, height, samples, depthSlices, dimension, format, flags))
GRAPHICS_DEVICE_OPERATION(BASE, INHERIT, 0, void, MakeDepthSurface,
                          (RenderSurface*& out, int32_t textureId, int32_t width, int32_t height, int32_t samples,
                           int32_t dimension, int32_t depthFormat, uint32_t flags),
                          (out, textureId, width, height, samples, dimension, depthFormat, flags))
GRAPHICS_DEVICE_OPERATION(BASE, INHERIT, 0, void, DestroyRenderSurface, (RenderSurface*& surface), (surface))
GRAPHICS_DEVICE_OPERATION(NONE, COMMAND, 10062, void, SetRenderTargets, (RenderSurface* color, RenderSurface* depth),
                          (color, depth))
GRAPHICS_DEVICE_OPERATION(NONE, COMMAND, 10063, void, SetRenderTargetsPair, (RenderSurface* first, RenderSurface* second),
                          (first, second))
GRAPHICS_DEVICE_OPERATION(NONE, COMMAND, 10060, void, SetRenderTargetsDesc, (const RenderTargetSetup& targets), (targets))
GRAPHICS_DEVICE_OPERATION(BASE, INHERIT, 0, void, GetActiveColorSurface, (RenderSurface*& out, int32_t index),
                          (out, index))
GRAPHICS_DEVICE_OPERATION(BASE, INHERIT, 0, void, GetActiveDepthSurface, (RenderSurface*& out), (out))
GRAPHICS_DEVICE_OPERATION(BASE, INHERIT, 0, int32_t, GetActiveColorSurfaceCount, (), ())
GRAPHICS_DEVICE_OPERATION(NONE, INHERIT, 0, int32_t, GetActiveMipLevel, (), ())
GRAPHICS_DEVICE_OPERATION(BASE, INHERIT, 0, int32_t, GetActiveCubeFace, (), ())
GRAPHICS_DEVICE_OPERATION(BASE, INHERIT, 0, void, GetBackBufferColorSurface, (RenderSurface*& out), (out))
GRAPHICS_DEVICE_OPERATION(BASE, INHERIT, 0, void, GetBackBufferDepthSurface, (RenderSurface*& out), (out))
GRAPHICS_DEVICE_OPERATION(BASE, COMMAND, 10064, void, SetBackBufferSurfaces, (RenderSurface* color, RenderSurface* depth),
                          (color, depth))
GRAPHICS_DEVICE_OPERATION(BASE, INHERIT, 0, int32_t, GetRenderSurfaceSize, (int32_t kind), (kind))
GRAPHICS_DEVICE_OPERATION(BASE, COMMAND, 10127, RenderSurface*, CreateRenderSurfaceProxy, (bool color), (color))
GRAPHICS_DEVICE_OPERATION(BASE, COMMAND, 10129, void, DeleteRenderSurface, (RenderSurface* surface), (surface))
GRAPHICS_DEVICE_OPERATION(NONE, COMMAND, 10056, bool, CreateColorSurface, (RenderSurface* surface, int32_t format),
                          (surface, format))
GRAPHICS_DEVICE_OPERATION(NONE, COMMAND, 10057, bool, CreateDepthSurface, (RenderSurface* surface, int32_t depthFormat),
                          (surface, depthFormat))
GRAPHICS_DEVICE_OPERATION(NONE, COMMAND, 10059, void, DestroySurfaceResources, (RenderSurface* surface), (surface))
GRAPHICS_DEVICE_OPERATION(BASE, COMMAND, 10128, void, ResolveSurface,
                          (RenderSurface* destination, RenderSurface* source), (destination, source))
GRAPHICS_DEVICE_OPERATION(NONE, COMMAND, 10058, void, DiscardSurface, (RenderSurface* surface, int32_t value),
                          (surface, value))
GRAPHICS_DEVICE_OPERATION(NONE, DIRECT, 0, int32_t, GetCurrentTargetId, (), ())
GRAPHICS_DEVICE_OPERATION(NONE, COMMAND, 10065, void, SurfaceOperationA, (RenderSurface* surface, int32_t a, int32_t b),
                          (surface, a, b))
// Texture ids and textures.
GRAPHICS_DEVICE_OPERATION(BASE, INHERIT, 0, int32_t, CreateTextureId, (int32_t* out), (out))
GRAPHICS_DEVICE_OPERATION(BASE, INHERIT, 0, void, RegisterTextureId, (int32_t textureId, void* native), (textureId, native))
GRAPHICS_DEVICE_OPERATION(NONE, COMMAND, 10183, void, ReleaseTextureId, (int32_t textureId), (textureId))
GRAPHICS_DEVICE_OPERATION(NONE, COMMAND, 10184, void*, GetNativeTexturePointer, (int32_t textureId), (textureId))
// An outside native texture becomes the contents of an id, until unregistered.
GRAPHICS_DEVICE_OPERATION(NONE, COMMAND, 10185, void, RegisterExternalTexture,
                          (int32_t textureId, void* native, int32_t dimension), (textureId, native, dimension))
GRAPHICS_DEVICE_OPERATION(NONE, COMMAND, 10186, void, UnregisterExternalTexture, (int32_t textureId), (textureId))
GRAPHICS_DEVICE_OPERATION(NONE, COMMAND, 10067, void, SetTextureParam, (int64_t key, int32_t value), (key, value))
GRAPHICS_DEVICE_OPERATION(NONE, COMMAND, 10068, void, TextureOperationA, (int32_t textureId), (textureId))
GRAPHICS_DEVICE_OPERATION(NONE, COMMAND, 10069, void, UploadTexture2D,
                          (int32_t textureId, const TextureUploadParameters& parameters, const uint8_t* pixels),
                          (textureId, parameters, pixels))
GRAPHICS_DEVICE_OPERATION(NONE, COMMAND, 10070, void, UploadTextureSubImage2D,
                          (int32_t textureId, const TextureUploadParameters& parameters, const uint8_t* pixels),
                          (textureId, parameters, pixels))
GRAPHICS_DEVICE_OPERATION(NONE, COMMAND, 10071, void, UploadCubemap,
                          (int32_t textureId, const uint8_t* pixels, int32_t totalBytes, int32_t faceBytes,
                           int32_t width, int32_t format, int32_t mipCount, uint32_t flags, int32_t colorSpace),
                          (textureId, pixels, totalBytes, faceBytes, width, format, mipCount, flags, colorSpace))
GRAPHICS_DEVICE_OPERATION(NONE, COMMAND, 10072, void, UploadTexture3D,
                          (int32_t textureId, const TextureUploadParameters& parameters, const uint8_t* pixels),
                          (textureId, parameters, pixels))
GRAPHICS_DEVICE_OPERATION(NONE, COMMAND, 10075, void, DeleteTexture, (int32_t textureId), (textureId))
GRAPHICS_DEVICE_OPERATION(NONE, COMMAND, 10073, void, UploadTexture2DArray,
                          (int32_t textureId, const TextureUploadParameters& parameters, const uint8_t* pixels),
                          (textureId, parameters, pixels))
GRAPHICS_DEVICE_OPERATION(NONE, COMMAND, 10074, void, UploadCubemapArray,
                          (int32_t textureId, const uint8_t* pixels, int32_t faceBytes, int32_t faceSize,
                           int32_t cubeCount, int32_t format, int32_t mipCount, int32_t reserved, int32_t colorSpace),
                          (textureId, pixels, faceBytes, faceSize, cubeCount, format, mipCount, reserved, colorSpace))
GRAPHICS_DEVICE_OPERATION(NONE, COMMAND, 10066, void, TextureOperationB, (int32_t textureId), (textureId))
GRAPHICS_DEVICE_OPERATION(NONE, COMMAND, 10080, void, CopyTextureRegion, (const TextureRegionCopy& copy), (copy))
GRAPHICS_DEVICE_OPERATION(NONE, COMMAND, 10079, void, CopyTextureElement, (const TextureElementCopy& copy), (copy))
GRAPHICS_DEVICE_OPERATION(NONE, COMMAND, 10078, void, CopyTexture, (int32_t source, int32_t destination),
                          (source, destination))
GRAPHICS_DEVICE_OPERATION(NONE, COMMAND, 10076, void, ReadbackTexel,
                          (float* result, int32_t a, int32_t b, int32_t c, int32_t d, int32_t e, int32_t f),
                          (result, a, b, c, d, e, f))
GRAPHICS_DEVICE_OPERATION(NONE, COMMAND, 10077, void, UpdateTextureRegion,
                          (const TextureRegionUpdate& update, const uint8_t* data), (update, data))
// Frames.
GRAPHICS_DEVICE_OPERATION(BASE, LOCAL, 0, bool, IsDeviceValid, (), ())
GRAPHICS_DEVICE_OPERATION(NONE, CUSTOM, 0, void, BeforeEndFrame, (), ())
GRAPHICS_DEVICE_OPERATION(NONE, CUSTOM, 10081, void, BeginFrame, (), ())
GRAPHICS_DEVICE_OPERATION(NONE, COMMAND, 10082, void, EndFrame, (), ())
GRAPHICS_DEVICE_OPERATION(NONE, CUSTOM, 10083, void, Present, (uint32_t flags), (flags))
GRAPHICS_DEVICE_OPERATION(NONE, INHERIT, 0, void, PaintWindowFrame, (), ())
GRAPHICS_DEVICE_OPERATION(NONE, COMMAND, 10118, void, MarkFrame, (int32_t frameNumber), (frameNumber))
GRAPHICS_DEVICE_OPERATION(BASE, DIRECT, 0, bool, IsReadyToRender, (), ())
// Brings a lost device back (after the application was paused); false when
// it stays lost.
GRAPHICS_DEVICE_OPERATION(BASE, INHERIT, 0, bool, RecoverLostDevice, (), ())
GRAPHICS_DEVICE_OPERATION(BASE, COMMAND, 10084, bool, TestDeviceReady, (), ())
GRAPHICS_DEVICE_OPERATION(NONE, INHERIT, 0, void, ResetDevice, (), ())
GRAPHICS_DEVICE_OPERATION(NONE, COMMAND, 10085, void, FinishRendering, (), ())
GRAPHICS_DEVICE_OPERATION(NONE, COMMAND, 10086, void, FinishAndWait, (), ())
GRAPHICS_DEVICE_OPERATION(NONE, INHERIT, 0, int32_t, GetVrValueA, (), ())
GRAPHICS_DEVICE_OPERATION(NONE, INHERIT, 0, int32_t, GetVrValueB, (), ())
// Thread ownership.
GRAPHICS_DEVICE_OPERATION(NONE, CUSTOM, 10131, void, AcquireThreadOwnership, (), ())
GRAPHICS_DEVICE_OPERATION(NONE, CUSTOM, 10130, void, ReleaseThreadOwnership, (), ())
// Immediate-mode drawing.
GRAPHICS_DEVICE_OPERATION(BASE, COMMAND, 10088, void, ImmediateVertex, (float x, float y, float z), (x, y, z))
GRAPHICS_DEVICE_OPERATION(BASE, COMMAND, 10089, void, ImmediateNormal, (float x, float y, float z), (x, y, z))
GRAPHICS_DEVICE_OPERATION(BASE, COMMAND, 10090, void, ImmediateColor, (float r, float g, float b, float a),
                          (r, g, b, a))
GRAPHICS_DEVICE_OPERATION(BASE, COMMAND, 10091, void, ImmediateTexCoord, (float x, float y, float z), (x, y, z))
GRAPHICS_DEVICE_OPERATION(BASE, COMMAND, 10092, void, ImmediateMultiTexCoord, (int32_t unit, float x, float y, float z),
                          (unit, x, y, z))
GRAPHICS_DEVICE_OPERATION(BASE, COMMAND, 10093, void, ImmediateBegin, (int32_t primitive, const void* state),
                          (primitive, state))
GRAPHICS_DEVICE_OPERATION(BASE, COMMAND, 10094, void, ImmediateEnd, (), ())
// Read-back and capture. ReadPixels: a points at the ImageRef of the
// destination rectangle; b, c the source corner; d, e the width and height.
GRAPHICS_DEVICE_OPERATION(NONE, COMMAND, 10095, bool, ReadPixels,
                          (intptr_t a, intptr_t b, intptr_t c, intptr_t d, intptr_t e), (a, b, c, d, e))
GRAPHICS_DEVICE_OPERATION(NONE, COMMAND, 10096, bool, CaptureScreen,
                          (intptr_t a, intptr_t b, intptr_t c, intptr_t d, intptr_t e, intptr_t f, intptr_t g),
                          (a, b, c, d, e, f, g))
GRAPHICS_DEVICE_OPERATION(NONE, COMMAND, 10097, void, GrabIntoSurface,
                          (RenderSurface* color, RenderSurface* depth, int32_t a, int32_t b, int32_t c, int32_t d),
                          (color, depth, a, b, c, d))
GRAPHICS_DEVICE_OPERATION(NONE, INHERIT, 0, void, BeforeImmediateEnd, (), ())
GRAPHICS_DEVICE_OPERATION(NONE, COMMAND, 10098, void, RecreateBackBuffer, (int32_t value), (value))
// Frame statistics and timers.
GRAPHICS_DEVICE_OPERATION(BASE, COMMAND, 10099, void, ResetFrameStats, (), ())
GRAPHICS_DEVICE_OPERATION(BASE, COMMAND, 10100, void, BeginFrameTimer, (), ())
GRAPHICS_DEVICE_OPERATION(BASE, COMMAND, 10101, void, EndFrameTimer, (), ())
GRAPHICS_DEVICE_OPERATION(NONE, COMMAND, 10102, void, BeginFrameStats, (), ())
GRAPHICS_DEVICE_OPERATION(NONE, COMMAND, 10103, void, EndFrameStats, (), ())
GRAPHICS_DEVICE_OPERATION(BASE, CUSTOM, 10104, void, GetFrameStats, (GraphicsFrameStats& out), (out))
GRAPHICS_DEVICE_OPERATION(NONE, COMMAND, 10105, void, SetDeviceValueM, (int32_t a, int32_t b), (a, b))
// Debugging names.
GRAPHICS_DEVICE_OPERATION(NONE, COMMAND, 10174, void, SetTextureName, (int32_t textureId, const char* name),
                          (textureId, name))
GRAPHICS_DEVICE_OPERATION(NONE, COMMAND, 10175, void, SetBufferName, (DeviceBuffer* buffer, const char* name),
                          (buffer, name))
GRAPHICS_DEVICE_OPERATION(NONE, COMMAND, 10176, void, SetObjectNameA, (void* object, const char* name), (object, name))
GRAPHICS_DEVICE_OPERATION(NONE, COMMAND, 10177, void, SetObjectNameB, (void* object, const char* name), (object, name))
GRAPHICS_DEVICE_OPERATION(BASE, INHERIT, 0, void, SetBatchKind, (int32_t kind), (kind))
// Default render-texture formats.
GRAPHICS_DEVICE_OPERATION(NONE, DIRECT, 0, int32_t, GetDefaultRenderTextureFormat, (), ())
GRAPHICS_DEVICE_OPERATION(NONE, DIRECT, 0, int32_t, GetDefaultHDRRenderTextureFormat, (), ())
// Queries that the back end answers on the thread that owns it: the recording
// device waits for the render thread's answer.
GRAPHICS_DEVICE_OPERATION(NONE, COMMAND, 10187, int32_t, OwnedQueryA, (), ())
GRAPHICS_DEVICE_OPERATION(NONE, COMMAND, 10188, int32_t, OwnedQueryB, (int32_t value), (value))
GRAPHICS_DEVICE_OPERATION(NONE, COMMAND, 10189, int32_t, OwnedBufferQueryA, (DeviceBuffer* buffer), (buffer))
GRAPHICS_DEVICE_OPERATION(NONE, COMMAND, 10190, int32_t, OwnedBufferQueryB, (DeviceBuffer* buffer), (buffer))
GRAPHICS_DEVICE_OPERATION(NONE, COMMAND, 10191, int32_t, OwnedQueryC, (int32_t value), (value))
// Compute.
GRAPHICS_DEVICE_OPERATION(NONE, COMMAND, 10141, void, ComputeOperationA, (int32_t a), (a))
GRAPHICS_DEVICE_OPERATION(NONE, COMMAND, 10142, void, ComputeOperationB, (int32_t a, int32_t b), (a, b))
GRAPHICS_DEVICE_OPERATION(NONE, COMMAND, 10143, void, ComputeUpload, (int32_t slot, const uint8_t* bytes, int32_t size),
                          (slot, bytes, size))
GRAPHICS_DEVICE_OPERATION(NONE, COMMAND, 10145, void, ComputeOperationC, (int32_t a, int32_t b), (a, b))
GRAPHICS_DEVICE_OPERATION(NONE, COMMAND, 10146, void, ComputeOperationD, (int32_t a, int32_t b, int32_t c), (a, b, c))
GRAPHICS_DEVICE_OPERATION(NONE, COMMAND, 10147, void, ComputeOperationE, (int32_t a, int32_t b), (a, b))
GRAPHICS_DEVICE_OPERATION(NONE, COMMAND, 10148, void, ComputeOperationF, (int32_t a, int32_t b), (a, b))
GRAPHICS_DEVICE_OPERATION(NONE, COMMAND, 10149, void, ComputeOperationG, (), ())
GRAPHICS_DEVICE_OPERATION(NONE, COMMAND, 10150, void*, CreateComputeProgram,
                          (void** result, const uint8_t* bytes, int32_t size), (result, bytes, size))
GRAPHICS_DEVICE_OPERATION(NONE, COMMAND, 10151, void, DeleteComputeProgram, (void* handleBlock), (handleBlock))
GRAPHICS_DEVICE_OPERATION(NONE, COMMAND, 10154, void, ComputeBindListB, (int32_t count, void* const* list),
                          (count, list))
GRAPHICS_DEVICE_OPERATION(NONE, COMMAND, 10156, void, ComputeOperationJ, (int32_t a), (a))
GRAPHICS_DEVICE_OPERATION(NONE, COMMAND, 10162, void, ComputeOperationN, (intptr_t a, intptr_t b, intptr_t c), (a, b, c))
GRAPHICS_DEVICE_OPERATION(NONE, COMMAND, 10163, void, ComputeOperationO, (intptr_t a, intptr_t b, intptr_t c), (a, b, c))
GRAPHICS_DEVICE_OPERATION(NONE, COMMAND, 10164, void, ComputeOperationP,
                          (int32_t a, DeviceBuffer* buffer, int32_t b, int32_t c, int32_t d), (a, buffer, b, c, d))
GRAPHICS_DEVICE_OPERATION(NONE, COMMAND, 10165, void, ComputeOperationQ,
                          (int32_t a, DeviceBuffer* buffer, int32_t b, int32_t c), (a, buffer, b, c))
// Displays and stereo eyes.
GRAPHICS_DEVICE_OPERATION(NONE, COMMAND, 10168, void, SelectStereoEye, (int32_t eye), (eye))
GRAPHICS_DEVICE_OPERATION(NONE, COMMAND, 10169, void, DeviceOperationA, (int32_t a), (a))
GRAPHICS_DEVICE_OPERATION(NONE, COMMAND, 10170, void, DeviceOperationB, (int32_t a, int32_t b), (a, b))
GRAPHICS_DEVICE_OPERATION(NONE, DIRECT, 0, int32_t, DeviceQueryA, (), ())
GRAPHICS_DEVICE_OPERATION(NONE, INHERIT, 0, int32_t, DeviceQueryB, (), ())
GRAPHICS_DEVICE_OPERATION(NONE, INHERIT, 0, bool, OpenDisplay, (int32_t displayDeviceIndex), (displayDeviceIndex))
GRAPHICS_DEVICE_OPERATION(NONE, COMMAND, 10178, void, SetCurrentDisplay, (int32_t display), (display))
// Texture upload steps.
GRAPHICS_DEVICE_OPERATION(BASE, COMMAND, 10179, void, StepTextureUploads,
                          (int32_t timeSliceMs, int32_t stagingMiB, UploadRequest* waitFor),
                          (timeSliceMs, stagingMiB, waitFor))
GRAPHICS_DEVICE_OPERATION(BASE, COMMAND, 10180, void, WaitForTextureUpload,
                          (UploadRequest* request, uint32_t sequence, int32_t timeSliceMs, int32_t stagingMiB),
                          (request, sequence, timeSliceMs, stagingMiB))
// Finishes the queued upload of a texture whose pixels are read from their file: the
// handle's two words, and the staging size (MiB) of the current quality level.
GRAPHICS_DEVICE_OPERATION(BASE, COMMAND, 10182, void, UploadTextureFromAsyncRead,
                          (int32_t textureId, void* command, uint32_t sequence, int32_t stagingMiB),
                          (textureId, command, sequence, stagingMiB))
GRAPHICS_DEVICE_OPERATION(NONE, INHERIT, 0, bool, HandlesFrameMarks, (), ())
// The dynamic vertex buffer, render-target set-up, the render-thread flag.
GRAPHICS_DEVICE_OPERATION(NONE, CUSTOM, 0, DynamicVertexBuffer*, CreateDynamicVertexBuffer, (), ())
GRAPHICS_DEVICE_OPERATION(NONE, INHERIT, 0, void, ApplyRenderTargetDescription,
                          (const RenderTargetDescription& description), (description))
GRAPHICS_DEVICE_OPERATION(BASE, INHERIT, 0, void, SetRenderThreadOwned, (bool owned), (owned))
// Programs with constant data for six stages: the flattened hand-over of a
// pass's programs, for devices that cannot read parameter sheets at draw time
// (WantsFlattenedPrograms).
GRAPHICS_DEVICE_OPERATION(NONE, COMMAND, 10036, void, SetGpuPrograms,
                          (DeviceProgram* const* programs, const void* const* parameters,
                           const uint8_t* const* constantData),
                          (programs, parameters, constantData))
// The six program variants of a pass with the sheets their values come from.
// A recording device cannot keep the sheets, so it asks for the flattened form.
GRAPHICS_DEVICE_OPERATION(NONE, INHERIT, 0, void, SetPrograms,
                          (ProgramVariant* const* variants, const ParameterSheet* material,
                           const ParameterSheet& global),
                          (variants, material, global))
// Jobs and the parent device.
GRAPHICS_DEVICE_OPERATION(BASE, CUSTOM, 0, void, ExecuteDeviceJobs,
                          (int32_t count, DeviceJobFunction function, DeviceJobItem* items, void* userData,
                           JobGroup dependency),
                          (count, function, items, userData, dependency))
GRAPHICS_DEVICE_OPERATION(BASE, COMMAND, 10040, void, EndAllGeometryJobs, (), ())
GRAPHICS_DEVICE_OPERATION(BASE, COMMAND, 10041, void, EndGeometryJob, (uint32_t handle), (handle))
GRAPHICS_DEVICE_OPERATION(BASE, COMMAND, 10042, void, ScheduleGeometryJobs,
                          (GeometryJobFunction function, GeometryJobRequest* requests, int32_t count),
                          (function, requests, count))
GRAPHICS_DEVICE_OPERATION(BASE, COMMAND, 10043, void, ScheduleDynamicGeometryJobs,
                          (JobIterationFunction function, JobFunction combine, DynamicGeometryJobData* data,
                           int32_t count, int32_t topology, DynamicVertexChunk& outChunk),
                          (function, combine, data, count, topology, outChunk))
GRAPHICS_DEVICE_OPERATION(NONE, INHERIT, 0, void, BindToParentDevice, (GraphicsDevice* parent), (parent))
// Programs of the shader code's variants. The base bodies serve every device:
// they reach the back end through CreateGpuProgram and DeleteGpuProgram.
// 0 supported, 2 unsupported (the caller reports it), anything else unsupported
// without a message.
GRAPHICS_DEVICE_OPERATION(BASE, INHERIT, 0, int32_t, CheckProgramType, (int32_t programType), (programType))
GRAPHICS_DEVICE_OPERATION(BASE, INHERIT, 0, DeviceProgram*, CreateProgram,
                          (int32_t programType, const uint8_t* code, int32_t size, ProgramCreateOutput& output),
                          (programType, code, size, output))
GRAPHICS_DEVICE_OPERATION(NONE, COMMAND, 10202, void, SetProgramName, (DeviceProgram* program, const char* name),
                          (program, name))
GRAPHICS_DEVICE_OPERATION(BASE, COMMAND, 10205, void, DestroyProgram, (DeviceProgram* program), (program))
GRAPHICS_DEVICE_OPERATION(BASE, INHERIT, 0, void, DestroyProgramVariant, (ProgramVariant* variant), (variant))
GRAPHICS_DEVICE_OPERATION(NONE, COMMAND, 10203, void, RegisterConstantBuffer,
                          (int32_t propertyId, int32_t byteSize, int32_t flags), (propertyId, byteSize, flags))
// The device keeps a reference to pixels uploads read by reference and drops
// it (release) once the uploads before it are done with them.
GRAPHICS_DEVICE_OPERATION(BASE, COMMAND, 10181, void, AdoptUploadSource,
                          (void* source, UploadSourceRelease release), (source, release))
// Tiled textures: creation answers the tile size; a tile with null data is dropped.
GRAPHICS_DEVICE_OPERATION(NONE, COMMAND, 10192, void, CreateSparseTexture,
                          (int32_t textureId, int32_t width, int32_t height, int32_t format, int32_t mipCount,
                           int32_t colorSpace, int32_t* tileWidth, int32_t* tileHeight),
                          (textureId, width, height, format, mipCount, colorSpace, tileWidth, tileHeight))
GRAPHICS_DEVICE_OPERATION(NONE, COMMAND, 10193, void, UpdateSparseTile,
                          (int32_t textureId, int32_t tileX, int32_t tileY, int32_t mip, const uint8_t* data,
                           int32_t byteSize, int32_t rowPitch),
                          (textureId, tileX, tileY, mip, data, byteSize, rowPitch))
// Recording the state changes of one pass application, so that materials can
// replay them instead of applying the pass again. A device may always decline.
GRAPHICS_DEVICE_OPERATION(NONE, INHERIT, 0, bool, BeginStateRecording, (), ())
GRAPHICS_DEVICE_OPERATION(NONE, INHERIT, 0, bool, EndStateRecording,
                          (RecordedDeviceState*& out, const ParameterSheet* globalSheet), (out, globalSheet))
// Compute buffers and kernels. A program argument is what CreateComputeProgram
// answered. The operations that fill caller memory wait for the render thread.
GRAPHICS_DEVICE_OPERATION(NONE, COMMAND, 10194, int32_t, CreateComputeBufferHandle,
                          (const ComputeBufferDescription& description), (description))
GRAPHICS_DEVICE_OPERATION(NONE, COMMAND, 10155, void, SetUpComputeBuffer,
                          (int32_t handle, int32_t count, int32_t stride, int32_t type), (handle, count, stride, type))
// Fills the list with the kernel's parameters that lie outside the constant buffers.
GRAPHICS_DEVICE_OPERATION(NONE, COMMAND, 10152, void, ResolveComputeProgramBindings,
                          (DeviceComputeProgram * program, const ComputeKernel& kernel,
                           const ComputeConstantBuffer* constantBuffers, int32_t constantBufferCount,
                           ComputeLooseParameterList& looseParameters, uint8_t backEndFlag),
                          (program, kernel, constantBuffers, constantBufferCount, looseParameters, backEndFlag))
GRAPHICS_DEVICE_OPERATION(NONE, COMMAND, 10144, void, CreateComputeConstantBuffers,
                          (int32_t count, const int32_t* byteSizes, void** handles), (count, byteSizes, handles))
GRAPHICS_DEVICE_OPERATION(NONE, COMMAND, 10153, void, DestroyComputeConstantBuffers, (int32_t count, void* const* handles),
                          (count, handles))
// Uploads the dirty buffers that the kernel's slot table uses (slot -1: unused) and binds them.
GRAPHICS_DEVICE_OPERATION(NONE, COMMAND, 10157, void, UpdateComputeConstantBuffers,
                          (int32_t count, void* const* handles, uint32_t dirtyMask, int32_t totalSize,
                           const uint8_t* data, const int32_t* byteSizes, const int32_t* offsets, const int32_t* slots),
                          (count, handles, dirtyMask, totalSize, data, byteSizes, offsets, slots))
GRAPHICS_DEVICE_OPERATION(NONE, COMMAND, 10195, void, SetComputeProgramParameter,
                          (DeviceComputeProgram * program, const ComputeLooseParameter& parameter, int32_t byteCount,
                           const void* data),
                          (program, parameter, byteCount, data))
GRAPHICS_DEVICE_OPERATION(NONE, COMMAND, 10159, void, SetComputeResources, (const ComputeResourceTables& tables), (tables))
GRAPHICS_DEVICE_OPERATION(NONE, COMMAND, 10158, void, SetComputeProgram, (DeviceComputeProgram * program), (program))
GRAPHICS_DEVICE_OPERATION(NONE, COMMAND, 10160, void, DispatchCompute,
                          (DeviceComputeProgram * program, int32_t x, int32_t y, int32_t z), (program, x, y, z))
GRAPHICS_DEVICE_OPERATION(NONE, COMMAND, 10161, void, DispatchComputeIndirect,
                          (DeviceComputeProgram * program, int32_t argumentBuffer, int32_t byteOffset),
                          (program, argumentBuffer, byteOffset))
// A compute buffer's contents, counter and life, by handle. The transfers read
// or fill the caller's bytes, so they wait for the render thread; they answer
// the bytes handed over.
GRAPHICS_DEVICE_OPERATION(NONE, COMMAND, 10240, int32_t, SetComputeBufferBytes,
                          (int32_t handle, const void* data, int32_t size), (handle, data, size))
GRAPHICS_DEVICE_OPERATION(NONE, COMMAND, 10241, int32_t, GetComputeBufferBytes,
                          (int32_t handle, void* destination, int32_t size), (handle, destination, size))
GRAPHICS_DEVICE_OPERATION(NONE, COMMAND, 10242, void, SetComputeBufferCounter, (int32_t handle, uint32_t value),
                          (handle, value))
GRAPHICS_DEVICE_OPERATION(NONE, COMMAND, 10243, void, CopyComputeBufferCounter,
                          (int32_t source, int32_t destination, uint32_t byteOffset), (source, destination, byteOffset))
// Takes the buffer out of every binding of the device, then lets it go.
GRAPHICS_DEVICE_OPERATION(NONE, COMMAND, 10244, void, UnbindComputeBuffer, (int32_t handle), (handle))
GRAPHICS_DEVICE_OPERATION(NONE, COMMAND, 10245, void, ReleaseComputeBuffer, (int32_t handle), (handle))
// The back end's own object for the buffer (a GL buffer name), 0 when none.
GRAPHICS_DEVICE_OPERATION(NONE, COMMAND, 10246, intptr_t, GetComputeBufferNativeHandle, (int32_t handle), (handle))
// Render-texture surfaces. Creation answers null on failure; colour flags: 2 mip
// maps, 4 sRGB, 0x10 random write, 0x40 no texture, 0x80 automatic mips, 0x400
// extra; depth flags: 8 shadow-map texture, 0x20 depth option, 0x40 no texture
// and no depth, 0x1000 no depth buffer.
GRAPHICS_DEVICE_OPERATION(BASE, INHERIT, 0, RenderSurface*, CreateRenderColorSurface,
                          (int32_t textureId, int32_t width, int32_t height, int32_t samples, int32_t depthSlices,
                           int32_t dimension, int32_t format, uint32_t flags),
                          (textureId, width, height, samples, depthSlices, dimension, format, flags))
GRAPHICS_DEVICE_OPERATION(BASE, INHERIT, 0, RenderSurface*, CreateRenderDepthSurface,
                          (int32_t textureId, int32_t width, int32_t height, int32_t samples, int32_t dimension,
                           int32_t depthFormat, uint32_t flags),
                          (textureId, width, height, samples, dimension, depthFormat, flags))
// A new surface handle around a surface made outside (a headset's swap chain).
GRAPHICS_DEVICE_OPERATION(BASE, INHERIT, 0, RenderSurface*, AdoptExternalSurface,
                          (int32_t textureId, RenderSurface* external), (textureId, external))
GRAPHICS_DEVICE_OPERATION(BASE, INHERIT, 0, bool, CanCreateRenderTexture,
                          (int32_t width, int32_t height, int32_t format, int32_t depthFormat),
                          (width, height, format, depthFormat))
GRAPHICS_DEVICE_OPERATION(NONE, COMMAND, 10196, void, ResolveColorSurface, (RenderSurface* color, RenderSurface* resolve),
                          (color, resolve))
GRAPHICS_DEVICE_OPERATION(NONE, COMMAND, 10197, void, GenerateSurfaceMips, (RenderSurface* color), (color))
GRAPHICS_DEVICE_OPERATION(NONE, COMMAND, 10198, void, SetSurfaceName, (RenderSurface* surface, const char* name),
                          (surface, name))
GRAPHICS_DEVICE_OPERATION(NONE, COMMAND, 10199, void, MarkSurface, (RenderSurface* surface), (surface))
GRAPHICS_DEVICE_OPERATION(NONE, COMMAND, 10201, void, SetSurfaceMark, (RenderSurface* surface, int32_t mark, int32_t value),
                          (surface, mark, value))
// Calls the render-event function of every loaded native plug-in that has one,
// bracketed as outside commands, on the thread that owns the device.
GRAPHICS_DEVICE_OPERATION(BASE, COMMAND, 10204, void, IssuePluginEvent, (int32_t eventId), (eventId))
// A VR device's render-thread event, in order with the draws; on the thread
// that owns the device it reaches the loaded VR device.
GRAPHICS_DEVICE_OPERATION(BASE, COMMAND, 10295, void, SendVrEvent, (int32_t event, int32_t value), (event, value))
// The stream of 8-byte vertices that stands in for channels a mesh lacks: slot 0
// white colour and zero texture coordinates, slot 1 normal +z and tangent +x;
// refilled with the next power of two of the count when it holds fewer.
GRAPHICS_DEVICE_OPERATION(BASE, INHERIT, 0, VertexBufferStream, GetDefaultStream, (int32_t slot, int32_t vertexCount),
                          (slot, vertexCount))
// What the back end can do beyond the capabilities record, by feature number
// (4 and 5: strip and quad sections draw from their triangulated copies).
GRAPHICS_DEVICE_OPERATION(NONE, DIRECT, 0, bool, QueryFeature, (int32_t feature), (feature))
// The lighting values of the next draws: the whole block, and the ambient
// harmonics (also kept as built-in vectors).
GRAPHICS_DEVICE_OPERATION(BASE, COMMAND, 10230, void, SetLightValues, (const BuiltinLightValues& values), (values))
GRAPHICS_DEVICE_OPERATION(BASE, COMMAND, 10231, void, SetAmbientHarmonics, (const SphericalHarmonics9& harmonics),
                          (harmonics))
// Blits into two-eye targets: the stereo mode for the blit, the per-eye matrix
// set-up bracket and the eyes the next draws go to (bit 0 left, bit 1 right).
GRAPHICS_DEVICE_OPERATION(BASE, INHERIT, 0, void, SetStereoRenderingMode, (int32_t mode), (mode))
GRAPHICS_DEVICE_OPERATION(NONE, COMMAND, 10247, void, BeginStereoEyeSetup, (), ())
GRAPHICS_DEVICE_OPERATION(NONE, COMMAND, 10248, void, EndStereoEyeSetup, (), ())
GRAPHICS_DEVICE_OPERATION(NONE, COMMAND, 10249, void, SetStereoEyeMask, (uint32_t mask), (mask))
// An eye's viewport in the per-eye stereo modes: kept by the base, and a back
// end that draws with it takes the change at once.
GRAPHICS_DEVICE_OPERATION(BASE, COMMAND, 10294, void, SetStereoViewport, (int32_t eye, const RectInt& viewport),
                          (eye, viewport))
// Back ends that cannot blit into whatever is bound answer true.
GRAPHICS_DEVICE_OPERATION(NONE, INHERIT, 0, bool, NeedsExplicitBlitTarget, (), ())
// A script's device event: two values handed on unchanged.
GRAPHICS_DEVICE_OPERATION(NONE, COMMAND, 10250, void, IssueDeviceEvent, (int32_t first, int32_t second),
                          (first, second))
// The scissor state last set, read back by passes that change it for a while
// and put it back (answered from the device's own copy, so from any client).
GRAPHICS_DEVICE_OPERATION(BASE, INHERIT, 0, bool, IsScissorEnabled, (), ())
GRAPHICS_DEVICE_OPERATION(BASE, INHERIT, 0, void, GetScissorRect, (RectInt& out), (out))
// The deferred paths: copies the bound depth into a texture's surfaces, binds
// a depth surface under the colour target already bound, lets the back end
// forget a surface's contents (flags, then the kinds kept as a negative count)
// and offsets the depth of the following draws (constant, slope).
GRAPHICS_DEVICE_OPERATION(NONE, COMMAND, 10290, void, CopyDepthToTexture, (RenderSurface* color, RenderSurface* depth),
                          (color, depth))
GRAPHICS_DEVICE_OPERATION(NONE, COMMAND, 10291, void, BindDepthSurface, (RenderSurface* depth), (depth))
GRAPHICS_DEVICE_OPERATION(NONE, COMMAND, 10292, void, ReleaseSurfaceContents,
                          (RenderSurface* surface, int32_t flags, int32_t kinds), (surface, flags, kinds))
GRAPHICS_DEVICE_OPERATION(NONE, COMMAND, 10293, void, SetDepthBias, (float bias, float slope), (bias, slope))
// Cube-map faces are being recorded (camera cube renders, point-light shadow
// faces); the flag is answered from the device's own copy, and callers put the
// previous value back.
GRAPHICS_DEVICE_OPERATION(BASE, COMMAND, 10269, void, SetCubeFaceMode, (bool on), (on))
GRAPHICS_DEVICE_OPERATION(BASE, INHERIT, 0, bool, GetCubeFaceMode, (), ())
// Shadow-map drawing: the pass values of caster draws and the face culling
// two-sided casters turn off.
GRAPHICS_DEVICE_OPERATION(NONE, COMMAND, 10262, void, SetShadowPassValues, (int32_t first, int32_t second),
                          (first, second))
GRAPHICS_DEVICE_OPERATION(NONE, COMMAND, 10263, void, SetCullMode, (int32_t mode), (mode))
// The scripts' inverted culling, on top of the winding that mirrored objects
// and flipped targets choose (the device keeps the value scripts read back),
// and a compute buffer (device handle, 0 for none) bound as a draw's
// random-write target at the index.
GRAPHICS_DEVICE_OPERATION(NONE, COMMAND, 10255, void, ApplyInvertCulling, (bool invert), (invert))
GRAPHICS_DEVICE_OPERATION(NONE, COMMAND, 10256, void, SetRandomWriteTarget, (int32_t index, int32_t bufferHandle),
                          (index, bufferHandle))
