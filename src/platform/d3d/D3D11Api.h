/*
 * Declares the binary interface of Direct3D 11: constants, descriptor structs, abstract COM
 * interfaces and their identifiers. The methods of an interface sit in an X-macro list, and its
 * struct expands that list with GANNET_COM_PURE_METHOD. Calls reach the runtime by a method's
 * position in the object's table, so list order, base classes, and field order and width are part
 * of the contract, and a mistake in them often still compiles. In use, PFN_D3D11_CREATE_DEVICE
 * yields a device and its context; the device creates resources and state objects, and the context
 * binds them and draws.
 */
#pragma once

// Our own declarations of the Direct3D 11 interfaces, in the published method
// order, with the published numbers; see DxgiApi.h for how the lists are
// written. Descriptions that no code reads yet are declared without a body.

#include "platform/d3d/DxgiApi.h"

using D3D_FEATURE_LEVEL = uint32_t;
// The top hex digit is the major version and the next one the minor: 0x9300 is 9.3, 0xa100 is
// 10.1, 0xb000 is 11.0. Newer levels are larger numbers, so a plain >= tests for a minimum level.
constexpr D3D_FEATURE_LEVEL D3D_FEATURE_LEVEL_9_1 = 0x9100;
constexpr D3D_FEATURE_LEVEL D3D_FEATURE_LEVEL_9_2 = 0x9200;
constexpr D3D_FEATURE_LEVEL D3D_FEATURE_LEVEL_9_3 = 0x9300;
constexpr D3D_FEATURE_LEVEL D3D_FEATURE_LEVEL_10_0 = 0xa000;
constexpr D3D_FEATURE_LEVEL D3D_FEATURE_LEVEL_10_1 = 0xa100;
constexpr D3D_FEATURE_LEVEL D3D_FEATURE_LEVEL_11_0 = 0xb000;
// The runtime tries a level list in order, so this one belongs first. A runtime that knows just
// 11.0 rejects a list that names it, and the caller then has to retry without it.
constexpr D3D_FEATURE_LEVEL D3D_FEATURE_LEVEL_11_1 = 0xb100;

using D3D_DRIVER_TYPE = uint32_t;
// The kind to pass together with a specific adapter; a null adapter goes with one of the kinds
// below.
constexpr D3D_DRIVER_TYPE D3D_DRIVER_TYPE_UNKNOWN = 0;
constexpr D3D_DRIVER_TYPE D3D_DRIVER_TYPE_HARDWARE = 1;
constexpr D3D_DRIVER_TYPE D3D_DRIVER_TYPE_REFERENCE = 2;
constexpr D3D_DRIVER_TYPE D3D_DRIVER_TYPE_NULL = 3;
// The kind that uses the software argument of PFN_D3D11_CREATE_DEVICE, a handle to a rasteriser
// module.
constexpr D3D_DRIVER_TYPE D3D_DRIVER_TYPE_SOFTWARE = 4;
// The system's built-in software rasteriser: it needs no module handle and can serve where no
// usable GPU is present.
constexpr D3D_DRIVER_TYPE D3D_DRIVER_TYPE_WARP = 5;

// Creation flags are single bits joined with |, so 0x1 | 0x2 = 0x3 asks for a single-threaded
// debug device. This bit drops the device's own locking, and the caller must then keep calls from
// overlapping.
constexpr UINT D3D11_CREATE_DEVICE_SINGLETHREADED = 0x1;
// Needs the debug layer to be installed. Where it is not, device creation fails and has to be
// repeated without this bit.
constexpr UINT D3D11_CREATE_DEVICE_DEBUG = 0x2;
constexpr UINT D3D11_CREATE_DEVICE_SWITCH_TO_REF = 0x4;
constexpr UINT D3D11_CREATE_DEVICE_PREVENT_INTERNAL_THREADING_OPTIMIZATIONS = 0x8;
// Goes into the sdkVersion argument. It is a fixed handshake with the runtime and does not rise
// with the feature level or the interface version.
constexpr UINT D3D11_SDK_VERSION = 7;

// One bit of the mask that CheckFormatSupport fills. A format reports several uses at once, so
// test with & and not with ==: a mask of 0x30 contains this bit, 0x10 does not.
constexpr UINT D3D11_FORMAT_SUPPORT_TEXTURE2D = 0x20;

using D3D11_FEATURE = uint32_t;
// A feature number decides which struct CheckFeatureSupport writes through its void pointer. The
// compiler cannot check the pairing, so number, struct and size have to be matched by hand.
constexpr D3D11_FEATURE D3D11_FEATURE_THREADING = 0;
// Goes with D3D11_FEATURE_DATA_D3D11_OPTIONS and a size of 56.
constexpr D3D11_FEATURE D3D11_FEATURE_D3D11_OPTIONS = 5;
// Goes with D3D11_FEATURE_DATA_D3D11_OPTIONS1 and a size of 16. A runtime that does not know the
// number fails the call, so look at the result before reading the struct.
constexpr D3D11_FEATURE D3D11_FEATURE_D3D11_OPTIONS1 = 10;

// The Direct3D 11.1 options: fourteen BOOLs, 56 bytes.
struct D3D11_FEATURE_DATA_D3D11_OPTIONS
{
    // Has to be true before a D3D11_RENDER_TARGET_BLEND_DESC1 may turn logicOpEnable on.
    BOOL outputMergerLogicOp;
    BOOL uavOnlyRenderingForcedSampleCount;
    BOOL discardAPIsSeenByDriver;
    BOOL flagsForUpdateAndCopySeenByDriver;
    BOOL clearView;
    BOOL copyWithOverlap;
    BOOL constantBufferPartialUpdate;
    // Tells whether the SetConstantBuffers1 methods may bind a part of a buffer through
    // firstConstants and constantCounts.
    BOOL constantBufferOffsetting;
    // Allows D3D11_MAP_WRITE_NO_OVERWRITE on a dynamic constant buffer. Without it such a buffer
    // is mapped with D3D11_MAP_WRITE_DISCARD.
    BOOL mapNoOverwriteOnDynamicConstantBuffer;
    // The same permission for dynamic buffers that are read through a shader resource view.
    BOOL mapNoOverwriteOnDynamicBufferSRV;
    BOOL multisampleRTVWithForcedSampleCountOne;
    BOOL sadInstructions;
    BOOL extendedDoublesShaderInstructions;
    BOOL extendedResourceSharing;
};
// 14 fields of 4 bytes. CheckFeatureSupport refuses a size it does not expect, and this turns a
// lost or widened field into a compile error instead.
static_assert(sizeof(D3D11_FEATURE_DATA_D3D11_OPTIONS) == 56);

using D3D11_TILED_RESOURCES_TIER = uint32_t;
// The Direct3D 11.2 options: 16 bytes.
struct D3D11_FEATURE_DATA_D3D11_OPTIONS1
{
    // 0 means no tiled resources. A higher tier includes the lower ones, so compare with >=.
    D3D11_TILED_RESOURCES_TIER tiledResourcesTier;
    BOOL minMaxFiltering;
    BOOL clearViewAlsoSupportsDepthOnlyFormats;
    // When true, a buffer of D3D11_USAGE_DEFAULT may be created with CPU access flags and mapped
    // directly, without a staging copy.
    BOOL mapOnDefaultBuffers;
};
// 4 fields of 4 bytes; the tier alias is a uint32_t and so as wide as a BOOL.
static_assert(sizeof(D3D11_FEATURE_DATA_D3D11_OPTIONS1) == 16);

using D3D11_QUERY = uint32_t;
// Becomes ready when the GPU has finished the work issued before End. It takes no Begin, and
// neither does a timestamp.
constexpr D3D11_QUERY D3D11_QUERY_EVENT = 0;
// Counts the samples that pass the depth and stencil tests between Begin and End, as a 64-bit
// number.
constexpr D3D11_QUERY D3D11_QUERY_OCCLUSION = 1;
// A tick count taken at End. Two of them give a time through the frequency of the disjoint query
// around them: 50000 ticks at 25000000 per second are 2 ms.
constexpr D3D11_QUERY D3D11_QUERY_TIMESTAMP = 2;
// Begin and End enclose the timestamps. The result holds the tick frequency and a flag; when the
// flag is set, differences between the enclosed timestamps mean nothing.
constexpr D3D11_QUERY D3D11_QUERY_TIMESTAMP_DISJOINT = 3;
// Serves in both directions: input to CreateQuery and CreatePredicate, output of ID3D11Query's
// GetDesc.
struct D3D11_QUERY_DESC
{
    D3D11_QUERY query;
    // 0 for ordinary queries.
    UINT miscFlags;
};

using D3D11_PRIMITIVE_TOPOLOGY = uint32_t;
using D3D11_COUNTER_TYPE = uint32_t;
using D3D11_MAP = uint32_t;
using D3D11_DEVICE_CONTEXT_TYPE = uint32_t;

// The method lists name these types behind pointers, for which a declaration is enough. Those with
// fields further down can be filled after that point; for the others sizeof and member access do
// not compile.
struct D3D11_BOX;
struct D3D11_VIEWPORT;
struct D3D11_RECT;
struct D3D11_MAPPED_SUBRESOURCE;
struct D3D11_BUFFER_DESC;
struct D3D11_TEXTURE1D_DESC;
struct D3D11_TEXTURE2D_DESC;
struct D3D11_TEXTURE3D_DESC;
struct D3D11_SUBRESOURCE_DATA;
struct D3D11_SHADER_RESOURCE_VIEW_DESC;
struct D3D11_UNORDERED_ACCESS_VIEW_DESC;
struct D3D11_RENDER_TARGET_VIEW_DESC;
struct D3D11_DEPTH_STENCIL_VIEW_DESC;
struct D3D11_INPUT_ELEMENT_DESC;
struct D3D11_SO_DECLARATION_ENTRY;
struct D3D11_BLEND_DESC;
struct D3D11_BLEND_DESC1;
struct D3D11_DEPTH_STENCIL_DESC;
struct D3D11_RASTERIZER_DESC;
struct D3D11_RASTERIZER_DESC1;
struct D3D11_SAMPLER_DESC;
struct D3D11_COUNTER_DESC;
struct D3D11_COUNTER_INFO;
struct D3D11_PACKED_MIP_DESC;
struct D3D11_TILE_SHAPE;
struct D3D11_SUBRESOURCE_TILING;
struct D3D11_TILED_RESOURCE_COORDINATE;
struct D3D11_TILE_REGION_SIZE;

// Until a body has been seen the compiler knows no base class. An ID3D11Buffer* therefore converts
// to ID3D11Resource* after the definitions below, while a pointer to a type left without a body
// here, such as ID3D11Texture2D, does not convert implicitly.
struct ID3D11Device;
struct ID3D11DeviceContext;
struct ID3D11DeviceContext1;
struct ID3D11DeviceContext2;
struct ID3D11Resource;
struct ID3D11Buffer;
struct ID3D11Texture1D;
struct ID3D11Texture2D;
struct ID3D11Texture3D;
struct ID3D11View;
struct ID3D11ShaderResourceView;
struct ID3D11UnorderedAccessView;
struct ID3D11RenderTargetView;
struct ID3D11DepthStencilView;
struct ID3D11InputLayout;
struct ID3D11VertexShader;
struct ID3D11GeometryShader;
struct ID3D11PixelShader;
struct ID3D11HullShader;
struct ID3D11DomainShader;
struct ID3D11ComputeShader;
struct ID3D11ClassLinkage;
struct ID3D11ClassInstance;
struct ID3D11BlendState;
struct ID3D11BlendState1;
struct ID3D11DepthStencilState;
struct ID3D11RasterizerState;
struct ID3D11RasterizerState1;
struct ID3D11SamplerState;
struct ID3D11Asynchronous;
struct ID3D11Query;
struct ID3D11Predicate;
struct ID3D11Counter;
struct ID3D11CommandList;
struct ID3DDeviceContextState;

// X receives a return type, a name and a parenthesised parameter list; the parentheses keep the
// commas inside from splitting the list into more macro arguments. After the three methods of
// COM's IUnknown in slots 0 to 2, these four take slots 3 to 6, so the first method of a derived
// interface is slot 7.
#define ID3D11DEVICECHILD_METHODS(X)                                                 \
    X(void, GetDevice, (ID3D11Device * *device))                                    \
    X(HRESULT, GetPrivateData, (const GUID& name, UINT* size, void* data))          \
    X(HRESULT, SetPrivateData, (const GUID& name, UINT size, const void* data))     \
    X(HRESULT, SetPrivateDataInterface, (const GUID& name, const IUnknown* object))

// Slot 7. The answer is the number of bytes GetData writes for the object, for example 8 for an
// occlusion count.
#define ID3D11ASYNCHRONOUS_METHODS(X) X(UINT, GetDataSize, ())
// Slot 8, behind the single method of ID3D11Asynchronous.
#define ID3D11QUERY_METHODS(X) X(void, GetDesc, (D3D11_QUERY_DESC * desc))

// 40 methods in slots 3 to 42. The three private-data methods are listed again because a device
// derives from IUnknown and not from ID3D11DeviceChild. Dropping or swapping a line still
// compiles, but calls to the methods after it then land on other functions. Objects returned
// through the out parameters, and the context from GetImmediateContext, carry a reference the
// caller has to release.
#define ID3D11DEVICE_METHODS(X)                                                                                      \
    X(HRESULT, CreateBuffer, (const D3D11_BUFFER_DESC* desc, const D3D11_SUBRESOURCE_DATA* data, ID3D11Buffer** out)) \
    X(HRESULT, CreateTexture1D,                                                                                      \
      (const D3D11_TEXTURE1D_DESC* desc, const D3D11_SUBRESOURCE_DATA* data, ID3D11Texture1D** out))                \
    X(HRESULT, CreateTexture2D,                                                                                      \
      (const D3D11_TEXTURE2D_DESC* desc, const D3D11_SUBRESOURCE_DATA* data, ID3D11Texture2D** out))                \
    X(HRESULT, CreateTexture3D,                                                                                      \
      (const D3D11_TEXTURE3D_DESC* desc, const D3D11_SUBRESOURCE_DATA* data, ID3D11Texture3D** out))                \
    X(HRESULT, CreateShaderResourceView,                                                                             \
      (ID3D11Resource * resource, const D3D11_SHADER_RESOURCE_VIEW_DESC* desc, ID3D11ShaderResourceView** out))     \
    X(HRESULT, CreateUnorderedAccessView,                                                                            \
      (ID3D11Resource * resource, const D3D11_UNORDERED_ACCESS_VIEW_DESC* desc, ID3D11UnorderedAccessView** out))   \
    X(HRESULT, CreateRenderTargetView,                                                                               \
      (ID3D11Resource * resource, const D3D11_RENDER_TARGET_VIEW_DESC* desc, ID3D11RenderTargetView** out))         \
    X(HRESULT, CreateDepthStencilView,                                                                               \
      (ID3D11Resource * resource, const D3D11_DEPTH_STENCIL_VIEW_DESC* desc, ID3D11DepthStencilView** out))         \
    X(HRESULT, CreateInputLayout,                                                                                    \
      (const D3D11_INPUT_ELEMENT_DESC* elements, UINT count, const void* bytecode, SIZE_T length,                   \
       ID3D11InputLayout** out))                                                                                     \
    X(HRESULT, CreateVertexShader,                                                                                   \
      (const void* bytecode, SIZE_T length, ID3D11ClassLinkage* linkage, ID3D11VertexShader** out))                 \
    X(HRESULT, CreateGeometryShader,                                                                                 \
      (const void* bytecode, SIZE_T length, ID3D11ClassLinkage* linkage, ID3D11GeometryShader** out))               \
    X(HRESULT, CreateGeometryShaderWithStreamOutput,                                                                 \
      (const void* bytecode, SIZE_T length, const D3D11_SO_DECLARATION_ENTRY* entries, UINT entryCount,             \
       const UINT* strides, UINT strideCount, UINT rasterizedStream, ID3D11ClassLinkage* linkage,                   \
       ID3D11GeometryShader** out))                                                                                  \
    X(HRESULT, CreatePixelShader,                                                                                    \
      (const void* bytecode, SIZE_T length, ID3D11ClassLinkage* linkage, ID3D11PixelShader** out))                  \
    X(HRESULT, CreateHullShader,                                                                                     \
      (const void* bytecode, SIZE_T length, ID3D11ClassLinkage* linkage, ID3D11HullShader** out))                   \
    X(HRESULT, CreateDomainShader,                                                                                   \
      (const void* bytecode, SIZE_T length, ID3D11ClassLinkage* linkage, ID3D11DomainShader** out))                 \
    X(HRESULT, CreateComputeShader,                                                                                  \
      (const void* bytecode, SIZE_T length, ID3D11ClassLinkage* linkage, ID3D11ComputeShader** out))                \
    X(HRESULT, CreateClassLinkage, (ID3D11ClassLinkage * *out))                                                      \
    X(HRESULT, CreateBlendState, (const D3D11_BLEND_DESC* desc, ID3D11BlendState** out))                             \
    X(HRESULT, CreateDepthStencilState, (const D3D11_DEPTH_STENCIL_DESC* desc, ID3D11DepthStencilState** out))       \
    X(HRESULT, CreateRasterizerState, (const D3D11_RASTERIZER_DESC* desc, ID3D11RasterizerState** out))              \
    X(HRESULT, CreateSamplerState, (const D3D11_SAMPLER_DESC* desc, ID3D11SamplerState** out))                       \
    X(HRESULT, CreateQuery, (const D3D11_QUERY_DESC* desc, ID3D11Query** out))                                       \
    X(HRESULT, CreatePredicate, (const D3D11_QUERY_DESC* desc, ID3D11Predicate** out))                               \
    X(HRESULT, CreateCounter, (const D3D11_COUNTER_DESC* desc, ID3D11Counter** out))                                 \
    X(HRESULT, CreateDeferredContext, (UINT flags, ID3D11DeviceContext** out))                                       \
    X(HRESULT, OpenSharedResource, (void* handle, const GUID& iid, void** resource))                                 \
    X(HRESULT, CheckFormatSupport, (DXGI_FORMAT format, UINT * support))                                             \
    X(HRESULT, CheckMultisampleQualityLevels, (DXGI_FORMAT format, UINT sampleCount, UINT * levels))                 \
    X(void, CheckCounterInfo, (D3D11_COUNTER_INFO * info))                                                           \
    X(HRESULT, CheckCounter,                                                                                         \
      (const D3D11_COUNTER_DESC* desc, D3D11_COUNTER_TYPE* type, UINT* activeCounters, char* name,                  \
       UINT* nameLength, char* units, UINT* unitsLength, char* description, UINT* descriptionLength))               \
    X(HRESULT, CheckFeatureSupport, (D3D11_FEATURE feature, void* data, UINT size))                                  \
    X(HRESULT, GetPrivateData, (const GUID& name, UINT* size, void* data))                                           \
    X(HRESULT, SetPrivateData, (const GUID& name, UINT size, const void* data))                                      \
    X(HRESULT, SetPrivateDataInterface, (const GUID& name, const IUnknown* object))                                  \
    X(D3D_FEATURE_LEVEL, GetFeatureLevel, ())                                                                        \
    X(UINT, GetCreationFlags, ())                                                                                    \
    X(HRESULT, GetDeviceRemovedReason, ())                                                                           \
    X(void, GetImmediateContext, (ID3D11DeviceContext * *context))                                                   \
    X(HRESULT, SetExceptionMode, (UINT flags))                                                                       \
    X(UINT, GetExceptionMode, ())

// Slots 43 to 49, right behind GetExceptionMode. Call them on a pointer obtained with
// IID_ID3D11Device1: a cast ID3D11Device* may have a table that ends at slot 42.
#define ID3D11DEVICE1_METHODS(X)                                                                                     \
    X(void, GetImmediateContext1, (ID3D11DeviceContext1 * *context))                                                 \
    X(HRESULT, CreateDeferredContext1, (UINT flags, ID3D11DeviceContext1** context))                                 \
    X(HRESULT, CreateBlendState1, (const D3D11_BLEND_DESC1* desc, ID3D11BlendState1** out))                          \
    X(HRESULT, CreateRasterizerState1, (const D3D11_RASTERIZER_DESC1* desc, ID3D11RasterizerState1** out))           \
    X(HRESULT, CreateDeviceContextState,                                                                             \
      (UINT flags, const D3D_FEATURE_LEVEL* levels, UINT levelCount, UINT sdkVersion, const GUID& emulatedInterface, \
       D3D_FEATURE_LEVEL* chosenLevel, ID3DDeviceContextState** state))                                              \
    X(HRESULT, OpenSharedResource1, (void* handle, const GUID& iid, void** resource))                                \
    X(HRESULT, OpenSharedResourceByName, (const WCHAR* name, uint32_t access, const GUID& iid, void** resource))

// Slots 50 to 53, to be reached through IID_ID3D11Device2.
#define ID3D11DEVICE2_METHODS(X)                                                                                     \
    X(void, GetImmediateContext2, (ID3D11DeviceContext2 * *context))                                                 \
    X(HRESULT, CreateDeferredContext2, (UINT flags, ID3D11DeviceContext2** context))                                 \
    X(void, GetResourceTiling,                                                                                       \
      (ID3D11Resource * resource, UINT * tileCount, D3D11_PACKED_MIP_DESC * packedMips,                              \
       D3D11_TILE_SHAPE * tileShape, UINT * subresourceTilingCount, UINT firstSubresource,                           \
       D3D11_SUBRESOURCE_TILING * subresourceTilings))                                                               \
    X(HRESULT, CheckMultisampleQualityLevels1, (DXGI_FORMAT format, UINT sampleCount, UINT flags, UINT * levels))

// The stage-binding methods repeat per stage; these lists keep their order.
#define D3D11_SET_STAGE_RESOURCES(X, S)                                                                              \
    X(void, S##SetShaderResources, (UINT start, UINT count, ID3D11ShaderResourceView* const* views))
// The ## pastes the stage prefix onto the name, so PS gives PSSetSamplers. A call touches count
// slots from start: start 2 and count 3 replace slots 2, 3 and 4 and leave the others bound, and a
// null entry unbinds its slot.
#define D3D11_SET_STAGE_SAMPLERS(X, S)                                                                               \
    X(void, S##SetSamplers, (UINT start, UINT count, ID3D11SamplerState* const* samplers))
// Binds whole buffers; D3D11_SET_STAGE_CONSTANTS1 is the form that takes a range within each one.
#define D3D11_SET_STAGE_CONSTANTS(X, S)                                                                              \
    X(void, S##SetConstantBuffers, (UINT start, UINT count, ID3D11Buffer* const* buffers))
// The pointers handed back have had a reference added, so the caller releases each one that is not
// null. Otherwise saving and restoring state leaks views.
#define D3D11_GET_STAGE_RESOURCES(X, S)                                                                              \
    X(void, S##GetShaderResources, (UINT start, UINT count, ID3D11ShaderResourceView** views))
// Slots with nothing bound come back as null, so check an entry before releasing it.
#define D3D11_GET_STAGE_SAMPLERS(X, S)                                                                               \
    X(void, S##GetSamplers, (UINT start, UINT count, ID3D11SamplerState** samplers))
#define D3D11_GET_STAGE_CONSTANTS(X, S)                                                                              \
    X(void, S##GetConstantBuffers, (UINT start, UINT count, ID3D11Buffer** buffers))
// Type ties the stage to its shader interface: PSSetShader does not accept an ID3D11VertexShader*.
// A null shader switches the stage off, and a caller without class instances passes null and 0.
#define D3D11_SET_SHADER(X, S, Type)                                                                                 \
    X(void, S##SetShader, (Type * shader, ID3D11ClassInstance* const* instances, UINT instanceCount))
// instanceCount goes both ways: the capacity of the instances array on the way in, the number of
// instances on the way out.
#define D3D11_GET_SHADER(X, S, Type)                                                                                 \
    X(void, S##GetShader, (Type * *shader, ID3D11ClassInstance** instances, UINT* instanceCount))

// 108 methods in slots 7 to 114, setters and work calls first and the getters from slot 72. The
// stages do not follow a regular pattern: VS constants are slot 7, PS constants 16 and VS
// resources 25. That is why there is one macro per kind of binding and not one block per stage;
// grouping the lines by stage would move the slots.
#define ID3D11DEVICECONTEXT_METHODS(X)                                                                               \
    D3D11_SET_STAGE_CONSTANTS(X, VS)                                                                                 \
    D3D11_SET_STAGE_RESOURCES(X, PS)                                                                                 \
    D3D11_SET_SHADER(X, PS, ID3D11PixelShader)                                                                       \
    D3D11_SET_STAGE_SAMPLERS(X, PS)                                                                                  \
    D3D11_SET_SHADER(X, VS, ID3D11VertexShader)                                                                      \
    X(void, DrawIndexed, (UINT indexCount, UINT startIndex, int32_t baseVertex))                                     \
    X(void, Draw, (UINT vertexCount, UINT startVertex))                                                              \
    X(HRESULT, Map,                                                                                                  \
      (ID3D11Resource * resource, UINT subresource, D3D11_MAP type, UINT flags, D3D11_MAPPED_SUBRESOURCE * mapped))  \
    X(void, Unmap, (ID3D11Resource * resource, UINT subresource))                                                    \
    D3D11_SET_STAGE_CONSTANTS(X, PS)                                                                                 \
    X(void, IASetInputLayout, (ID3D11InputLayout * layout))                                                          \
    X(void, IASetVertexBuffers,                                                                                      \
      (UINT start, UINT count, ID3D11Buffer* const* buffers, const UINT* strides, const UINT* offsets))              \
    X(void, IASetIndexBuffer, (ID3D11Buffer * buffer, DXGI_FORMAT format, UINT offset))                              \
    X(void, DrawIndexedInstanced,                                                                                    \
      (UINT indexCount, UINT instanceCount, UINT startIndex, int32_t baseVertex, UINT startInstance))                \
    X(void, DrawInstanced, (UINT vertexCount, UINT instanceCount, UINT startVertex, UINT startInstance))            \
    D3D11_SET_STAGE_CONSTANTS(X, GS)                                                                                 \
    D3D11_SET_SHADER(X, GS, ID3D11GeometryShader)                                                                    \
    X(void, IASetPrimitiveTopology, (D3D11_PRIMITIVE_TOPOLOGY topology))                                             \
    D3D11_SET_STAGE_RESOURCES(X, VS)                                                                                 \
    D3D11_SET_STAGE_SAMPLERS(X, VS)                                                                                  \
    X(void, Begin, (ID3D11Asynchronous * async))                                                                     \
    X(void, End, (ID3D11Asynchronous * async))                                                                       \
    X(HRESULT, GetData, (ID3D11Asynchronous * async, void* data, UINT size, UINT flags))                             \
    X(void, SetPredication, (ID3D11Predicate * predicate, BOOL value))                                               \
    D3D11_SET_STAGE_RESOURCES(X, GS)                                                                                 \
    D3D11_SET_STAGE_SAMPLERS(X, GS)                                                                                  \
    X(void, OMSetRenderTargets,                                                                                      \
      (UINT count, ID3D11RenderTargetView* const* views, ID3D11DepthStencilView* depth))                             \
    X(void, OMSetRenderTargetsAndUnorderedAccessViews,                                                               \
      (UINT count, ID3D11RenderTargetView* const* views, ID3D11DepthStencilView* depth, UINT uavStart,              \
       UINT uavCount, ID3D11UnorderedAccessView* const* uavs, const UINT* initialCounts))                           \
    X(void, OMSetBlendState, (ID3D11BlendState * state, const float factor[4], UINT sampleMask))                     \
    X(void, OMSetDepthStencilState, (ID3D11DepthStencilState * state, UINT reference))                               \
    X(void, SOSetTargets, (UINT count, ID3D11Buffer* const* targets, const UINT* offsets))                           \
    X(void, DrawAuto, ())                                                                                            \
    X(void, DrawIndexedInstancedIndirect, (ID3D11Buffer * args, UINT offset))                                        \
    X(void, DrawInstancedIndirect, (ID3D11Buffer * args, UINT offset))                                               \
    X(void, Dispatch, (UINT x, UINT y, UINT z))                                                                      \
    X(void, DispatchIndirect, (ID3D11Buffer * args, UINT offset))                                                    \
    X(void, RSSetState, (ID3D11RasterizerState * state))                                                             \
    X(void, RSSetViewports, (UINT count, const D3D11_VIEWPORT* viewports))                                           \
    X(void, RSSetScissorRects, (UINT count, const D3D11_RECT* rects))                                                \
    X(void, CopySubresourceRegion,                                                                                   \
      (ID3D11Resource * destination, UINT destinationSubresource, UINT x, UINT y, UINT z, ID3D11Resource* source,   \
       UINT sourceSubresource, const D3D11_BOX* box))                                                                \
    X(void, CopyResource, (ID3D11Resource * destination, ID3D11Resource* source))                                    \
    X(void, UpdateSubresource,                                                                                       \
      (ID3D11Resource * destination, UINT subresource, const D3D11_BOX* box, const void* data, UINT rowPitch,       \
       UINT depthPitch))                                                                                             \
    X(void, CopyStructureCount, (ID3D11Buffer * destination, UINT offset, ID3D11UnorderedAccessView* source))        \
    X(void, ClearRenderTargetView, (ID3D11RenderTargetView * view, const float color[4]))                            \
    X(void, ClearUnorderedAccessViewUint, (ID3D11UnorderedAccessView * view, const UINT values[4]))                  \
    X(void, ClearUnorderedAccessViewFloat, (ID3D11UnorderedAccessView * view, const float values[4]))                \
    X(void, ClearDepthStencilView, (ID3D11DepthStencilView * view, UINT flags, float depth, uint8_t stencil))        \
    X(void, GenerateMips, (ID3D11ShaderResourceView * view))                                                         \
    X(void, SetResourceMinLOD, (ID3D11Resource * resource, float minLod))                                            \
    X(float, GetResourceMinLOD, (ID3D11Resource * resource))                                                         \
    X(void, ResolveSubresource,                                                                                      \
      (ID3D11Resource * destination, UINT destinationSubresource, ID3D11Resource* source, UINT sourceSubresource,   \
       DXGI_FORMAT format))                                                                                          \
    X(void, ExecuteCommandList, (ID3D11CommandList * list, BOOL restoreState))                                       \
    D3D11_SET_STAGE_RESOURCES(X, HS)                                                                                 \
    D3D11_SET_SHADER(X, HS, ID3D11HullShader)                                                                        \
    D3D11_SET_STAGE_SAMPLERS(X, HS)                                                                                  \
    D3D11_SET_STAGE_CONSTANTS(X, HS)                                                                                 \
    D3D11_SET_STAGE_RESOURCES(X, DS)                                                                                 \
    D3D11_SET_SHADER(X, DS, ID3D11DomainShader)                                                                      \
    D3D11_SET_STAGE_SAMPLERS(X, DS)                                                                                  \
    D3D11_SET_STAGE_CONSTANTS(X, DS)                                                                                 \
    D3D11_SET_STAGE_RESOURCES(X, CS)                                                                                 \
    X(void, CSSetUnorderedAccessViews,                                                                               \
      (UINT start, UINT count, ID3D11UnorderedAccessView* const* views, const UINT* initialCounts))                 \
    D3D11_SET_SHADER(X, CS, ID3D11ComputeShader)                                                                     \
    D3D11_SET_STAGE_SAMPLERS(X, CS)                                                                                  \
    D3D11_SET_STAGE_CONSTANTS(X, CS)                                                                                 \
    D3D11_GET_STAGE_CONSTANTS(X, VS)                                                                                 \
    D3D11_GET_STAGE_RESOURCES(X, PS)                                                                                 \
    D3D11_GET_SHADER(X, PS, ID3D11PixelShader)                                                                       \
    D3D11_GET_STAGE_SAMPLERS(X, PS)                                                                                  \
    D3D11_GET_SHADER(X, VS, ID3D11VertexShader)                                                                      \
    D3D11_GET_STAGE_CONSTANTS(X, PS)                                                                                 \
    X(void, IAGetInputLayout, (ID3D11InputLayout * *layout))                                                         \
    X(void, IAGetVertexBuffers, (UINT start, UINT count, ID3D11Buffer** buffers, UINT* strides, UINT* offsets))     \
    X(void, IAGetIndexBuffer, (ID3D11Buffer * *buffer, DXGI_FORMAT * format, UINT * offset))                         \
    D3D11_GET_STAGE_CONSTANTS(X, GS)                                                                                 \
    D3D11_GET_SHADER(X, GS, ID3D11GeometryShader)                                                                    \
    X(void, IAGetPrimitiveTopology, (D3D11_PRIMITIVE_TOPOLOGY * topology))                                           \
    D3D11_GET_STAGE_RESOURCES(X, VS)                                                                                 \
    D3D11_GET_STAGE_SAMPLERS(X, VS)                                                                                  \
    X(void, GetPredication, (ID3D11Predicate * *predicate, BOOL * value))                                            \
    D3D11_GET_STAGE_RESOURCES(X, GS)                                                                                 \
    D3D11_GET_STAGE_SAMPLERS(X, GS)                                                                                  \
    X(void, OMGetRenderTargets, (UINT count, ID3D11RenderTargetView** views, ID3D11DepthStencilView** depth))        \
    X(void, OMGetRenderTargetsAndUnorderedAccessViews,                                                               \
      (UINT count, ID3D11RenderTargetView** views, ID3D11DepthStencilView** depth, UINT uavStart, UINT uavCount,     \
       ID3D11UnorderedAccessView** uavs))                                                                            \
    X(void, OMGetBlendState, (ID3D11BlendState * *state, float factor[4], UINT* sampleMask))                         \
    X(void, OMGetDepthStencilState, (ID3D11DepthStencilState * *state, UINT * reference))                            \
    X(void, SOGetTargets, (UINT count, ID3D11Buffer * *targets))                                                     \
    X(void, RSGetState, (ID3D11RasterizerState * *state))                                                            \
    X(void, RSGetViewports, (UINT * count, D3D11_VIEWPORT * viewports))                                              \
    X(void, RSGetScissorRects, (UINT * count, D3D11_RECT * rects))                                                   \
    D3D11_GET_STAGE_RESOURCES(X, HS)                                                                                 \
    D3D11_GET_SHADER(X, HS, ID3D11HullShader)                                                                        \
    D3D11_GET_STAGE_SAMPLERS(X, HS)                                                                                  \
    D3D11_GET_STAGE_CONSTANTS(X, HS)                                                                                 \
    D3D11_GET_STAGE_RESOURCES(X, DS)                                                                                 \
    D3D11_GET_SHADER(X, DS, ID3D11DomainShader)                                                                      \
    D3D11_GET_STAGE_SAMPLERS(X, DS)                                                                                  \
    D3D11_GET_STAGE_CONSTANTS(X, DS)                                                                                 \
    D3D11_GET_STAGE_RESOURCES(X, CS)                                                                                 \
    X(void, CSGetUnorderedAccessViews, (UINT start, UINT count, ID3D11UnorderedAccessView** views))                  \
    D3D11_GET_SHADER(X, CS, ID3D11ComputeShader)                                                                     \
    D3D11_GET_STAGE_SAMPLERS(X, CS)                                                                                  \
    D3D11_GET_STAGE_CONSTANTS(X, CS)                                                                                 \
    X(void, ClearState, ())                                                                                          \
    X(void, Flush, ())                                                                                               \
    X(D3D11_DEVICE_CONTEXT_TYPE, GetType, ())                                                                        \
    X(UINT, GetContextFlags, ())                                                                                     \
    X(HRESULT, FinishCommandList, (BOOL restoreState, ID3D11CommandList** list))

// Offsets and counts are in shader constants of 16 bytes and must be multiples of 16 constants,
// which is 256 bytes. A 256-byte block at byte 512 is first constant 32 and count 16.
#define D3D11_SET_STAGE_CONSTANTS1(X, S)                                                                             \
    X(void, S##SetConstantBuffers1,                                                                                  \
      (UINT start, UINT count, ID3D11Buffer* const* buffers, const UINT* firstConstants, const UINT* constantCounts))
// The getter form: the three arrays are outputs with room for count entries, and the buffers come
// back with a reference added.
#define D3D11_GET_STAGE_CONSTANTS1(X, S)                                                                             \
    X(void, S##GetConstantBuffers1,                                                                                  \
      (UINT start, UINT count, ID3D11Buffer** buffers, UINT* firstConstants, UINT* constantCounts))

// 19 methods in slots 115 to 133. Here the stages do follow one order, VS, HS, DS, GS, PS, CS,
// with the six setters ahead of the six getters.
#define ID3D11DEVICECONTEXT1_METHODS(X)                                                                              \
    X(void, CopySubresourceRegion1,                                                                                  \
      (ID3D11Resource * destination, UINT destinationSubresource, UINT x, UINT y, UINT z, ID3D11Resource* source,   \
       UINT sourceSubresource, const D3D11_BOX* box, UINT flags))                                                    \
    X(void, UpdateSubresource1,                                                                                      \
      (ID3D11Resource * destination, UINT subresource, const D3D11_BOX* box, const void* data, UINT rowPitch,       \
       UINT depthPitch, UINT flags))                                                                                 \
    X(void, DiscardResource, (ID3D11Resource * resource))                                                            \
    X(void, DiscardView, (ID3D11View * view))                                                                        \
    D3D11_SET_STAGE_CONSTANTS1(X, VS)                                                                                \
    D3D11_SET_STAGE_CONSTANTS1(X, HS)                                                                                \
    D3D11_SET_STAGE_CONSTANTS1(X, DS)                                                                                \
    D3D11_SET_STAGE_CONSTANTS1(X, GS)                                                                                \
    D3D11_SET_STAGE_CONSTANTS1(X, PS)                                                                                \
    D3D11_SET_STAGE_CONSTANTS1(X, CS)                                                                                \
    D3D11_GET_STAGE_CONSTANTS1(X, VS)                                                                                \
    D3D11_GET_STAGE_CONSTANTS1(X, HS)                                                                                \
    D3D11_GET_STAGE_CONSTANTS1(X, DS)                                                                                \
    D3D11_GET_STAGE_CONSTANTS1(X, GS)                                                                                \
    D3D11_GET_STAGE_CONSTANTS1(X, PS)                                                                                \
    D3D11_GET_STAGE_CONSTANTS1(X, CS)                                                                                \
    X(void, SwapDeviceContextState, (ID3DDeviceContextState * state, ID3DDeviceContextState** previous))            \
    X(void, ClearView, (ID3D11View * view, const float color[4], const D3D11_RECT* rects, UINT rectCount))           \
    X(void, DiscardView1, (ID3D11View * view, const D3D11_RECT* rects, UINT rectCount))

// 10 methods in slots 134 to 143. TiledResourceBarrier names ID3D11DeviceChild, which is not
// declared above. That works because a macro's names are looked up where it is expanded, and the
// struct is defined by then.
#define ID3D11DEVICECONTEXT2_METHODS(X)                                                                              \
    X(HRESULT, UpdateTileMappings,                                                                                   \
      (ID3D11Resource * resource, UINT regionCount, const D3D11_TILED_RESOURCE_COORDINATE* coordinates,             \
       const D3D11_TILE_REGION_SIZE* sizes, ID3D11Buffer* pool, UINT rangeCount, const UINT* rangeFlags,            \
       const UINT* poolStartOffsets, const UINT* rangeTileCounts, UINT flags))                                      \
    X(HRESULT, CopyTileMappings,                                                                                     \
      (ID3D11Resource * destination, const D3D11_TILED_RESOURCE_COORDINATE* destinationStart,                       \
       ID3D11Resource* source, const D3D11_TILED_RESOURCE_COORDINATE* sourceStart,                                  \
       const D3D11_TILE_REGION_SIZE* size, UINT flags))                                                              \
    X(void, CopyTiles,                                                                                               \
      (ID3D11Resource * resource, const D3D11_TILED_RESOURCE_COORDINATE* start, const D3D11_TILE_REGION_SIZE* size, \
       ID3D11Buffer* buffer, uint64_t bufferOffset, UINT flags))                                                     \
    X(void, UpdateTiles,                                                                                             \
      (ID3D11Resource * resource, const D3D11_TILED_RESOURCE_COORDINATE* start, const D3D11_TILE_REGION_SIZE* size, \
       const void* data, UINT flags))                                                                                \
    X(HRESULT, ResizeTilePool, (ID3D11Buffer * pool, uint64_t size))                                                 \
    X(void, TiledResourceBarrier, (ID3D11DeviceChild * before, ID3D11DeviceChild* after))                            \
    X(BOOL, IsAnnotationEnabled, ())                                                                                 \
    X(void, SetMarkerInt, (const WCHAR* label, int32_t data))                                                        \
    X(void, BeginEventInt, (const WCHAR* label, int32_t data))                                                       \
    X(void, EndEvent, ())

// Common base of the objects a device creates, its contexts included. Such an object belongs to
// the device that GetDevice returns and must not be passed to another one.
struct ID3D11DeviceChild : IUnknown
{
    // Expands the list in order, which gives the compiler the table layout.
    ID3D11DEVICECHILD_METHODS(GANNET_COM_PURE_METHOD)
protected:
    // Protected, so that delete through an interface pointer does not compile; a COM object ends
    // with its last Release. A class implementing the interface can still destroy this base part.
    ~ID3D11DeviceChild() = default;
};
// The type that Begin, End and GetData of the context accept, which lets the three serve different
// kinds of query through one signature.
struct ID3D11Asynchronous : ID3D11DeviceChild
{
    ID3D11ASYNCHRONOUS_METHODS(GANNET_COM_PURE_METHOD)
protected:
    ~ID3D11Asynchronous() = default;
};
// Created with CreateQuery, enclosed by Begin and End or just ended, depending on its kind, and
// then polled with GetData. While the result is pending GetData answers S_FALSE, which counts as
// success, so compare with S_OK before using the data.
struct ID3D11Query : ID3D11Asynchronous
{
    ID3D11QUERY_METHODS(GANNET_COM_PURE_METHOD)
protected:
    ~ID3D11Query() = default;
};
// Creates objects but records no drawing. Several threads may call it unless it was created with
// D3D11_CREATE_DEVICE_SINGLETHREADED; its contexts do not have that freedom.
struct ID3D11Device : IUnknown
{
    ID3D11DEVICE_METHODS(GANNET_COM_PURE_METHOD)
protected:
    ~ID3D11Device() = default;
};
// Single inheritance keeps one table, so this pointer also serves as an ID3D11Device*. The other
// direction needs QueryInterface, which may refuse.
struct ID3D11Device1 : ID3D11Device
{
    ID3D11DEVICE1_METHODS(GANNET_COM_PURE_METHOD)
protected:
    ~ID3D11Device1() = default;
};
// Adds the 11.2 methods at the end of the same table, leaving slots 3 to 49 as they are in the
// bases.
struct ID3D11Device2 : ID3D11Device1
{
    ID3D11DEVICE2_METHODS(GANNET_COM_PURE_METHOD)
protected:
    ~ID3D11Device2() = default;
};
// A context is itself a device child, so its own list begins at slot 7 and not at 3 as for the
// device. One thread at a time may use a given context.
struct ID3D11DeviceContext : ID3D11DeviceChild
{
    ID3D11DEVICECONTEXT_METHODS(GANNET_COM_PURE_METHOD)
protected:
    ~ID3D11DeviceContext() = default;
};
// QueryInterface on an existing context and GetImmediateContext1 both lead here, each with a
// reference to release.
struct ID3D11DeviceContext1 : ID3D11DeviceContext
{
    ID3D11DEVICECONTEXT1_METHODS(GANNET_COM_PURE_METHOD)
protected:
    ~ID3D11DeviceContext1() = default;
};
// Its annotation calls sit in the same list as the tile calls, so a capture tool's markers need
// this interface too. IsAnnotationEnabled tells whether a tool is listening.
struct ID3D11DeviceContext2 : ID3D11DeviceContext1
{
    ID3D11DEVICECONTEXT2_METHODS(GANNET_COM_PURE_METHOD)
protected:
    ~ID3D11DeviceContext2() = default;
};

// QueryInterface compares identifiers by value. A wrong byte here still compiles and shows up at
// run time as a refused interface. The constexpr gives each source file a copy of its own, so
// compare contents and not addresses.
constexpr GUID IID_ID3D11Device = {0xdb6f6ddb, 0xac77, 0x4e88, {0x82, 0x53, 0x81, 0x9d, 0xf9, 0xbb, 0xf1, 0x40}};
constexpr GUID IID_ID3D11Device1 = {0xa04bfb29, 0x08ef, 0x43d6, {0xa4, 0x9c, 0xa9, 0xbd, 0xbd, 0xcb, 0xe6, 0x86}};
// An older runtime refuses this one; a caller can then go on with ID3D11Device1 or the base
// device.
constexpr GUID IID_ID3D11Device2 = {0x9d06dffa, 0xd1e5, 0x4d07, {0x83, 0xa8, 0x1b, 0xb1, 0x23, 0xf2, 0xf8, 0x41}};
// The context identifiers are separate from the device's: a device that answers to ID3D11Device1
// is not itself one of these, and the context has to be asked on its own.
constexpr GUID IID_ID3D11DeviceContext = {0xc0bfa96c, 0xe089, 0x44fb, {0x8e, 0xaf, 0x26, 0xf8, 0x79, 0x61, 0x90, 0xda}};
constexpr GUID IID_ID3D11DeviceContext1 = {0xbb2c6faa, 0xb5fb, 0x4082, {0x8e, 0x6b, 0x38, 0x8b, 0x8c, 0xfa, 0x90, 0xe1}};
constexpr GUID IID_ID3D11DeviceContext2 = {0x420d5b32, 0xb90c, 0x4da4, {0xbe, 0xf0, 0x35, 0x9f, 0x6a, 0x24, 0xa8, 0x3a}};

using PFN_D3D11_CREATE_DEVICE = HRESULT (*)(IDXGIAdapter* adapter, D3D_DRIVER_TYPE driverType, void* software,
                                            UINT flags, const D3D_FEATURE_LEVEL* levels, UINT levelCount,
                                            UINT sdkVersion, ID3D11Device** device, D3D_FEATURE_LEVEL* level,
                                            ID3D11DeviceContext** context);

// Buffers, mapping and the state objects.

using D3D11_USAGE = uint32_t;
// Usage settles who may touch the memory. This one is for the GPU: the CPU fills it with
// UpdateSubresource or through a copy and not through Map, unless mapOnDefaultBuffers allows it.
constexpr D3D11_USAGE D3D11_USAGE_DEFAULT = 0;
// Contents are fixed at creation, so CreateBuffer has to be given its data argument; nothing can
// write them afterwards.
constexpr D3D11_USAGE D3D11_USAGE_IMMUTABLE = 1;
// Written by the CPU and read by the GPU. It needs D3D11_CPU_ACCESS_WRITE and is updated through
// Map with D3D11_MAP_WRITE_DISCARD or D3D11_MAP_WRITE_NO_OVERWRITE.
constexpr D3D11_USAGE D3D11_USAGE_DYNAMIC = 2;
// For copies between GPU and CPU. It cannot be bound to the pipeline, so bindFlags stays 0 and
// cpuAccessFlags must not.
constexpr D3D11_USAGE D3D11_USAGE_STAGING = 3;
// Bind flags may be joined: 0x1 | 0x2 = 0x3 lets one buffer hold vertices and indices.
constexpr UINT D3D11_BIND_VERTEX_BUFFER = 0x1;
constexpr UINT D3D11_BIND_INDEX_BUFFER = 0x2;
// The exception to joining: a constant buffer cannot carry another bind flag.
constexpr UINT D3D11_BIND_CONSTANT_BUFFER = 0x4;
// CPU access and bind flags are both plain UINT, so the compiler does not notice one stored in the
// field of the other.
constexpr UINT D3D11_CPU_ACCESS_WRITE = 0x10000;
// For reading results back from a staging resource. Map waits until the GPU has finished writing
// it, unless the call asks not to wait.
constexpr UINT D3D11_CPU_ACCESS_READ = 0x20000;
// Map returns memory with undefined contents while the GPU keeps reading the old block. The caller
// has to write everything the next draws read, unchanged parts too.
constexpr D3D11_MAP D3D11_MAP_WRITE_DISCARD = 4;

// Six 32-bit fields, 24 bytes, also filled in by ID3D11Buffer's GetDesc.
struct D3D11_BUFFER_DESC
{
    // A constant buffer needs a multiple of 16: 20 bytes of data round up to (20 + 15) & ~15 = 32.
    UINT byteWidth;
    D3D11_USAGE usage;
    UINT bindFlags;
    // 0 for default and immutable buffers in the ordinary case; a dynamic one needs the write flag
    // and a staging one at least one of the two.
    UINT cpuAccessFlags;
    UINT miscFlags;
    // Element size of a structured buffer; 0 for vertex, index and constant buffers.
    UINT structureByteStride;
};

// Filled by Map and valid until Unmap of the same subresource. With the pointer first it takes 16
// bytes in a 64-bit process and 12 in a 32-bit one.
struct D3D11_MAPPED_SUBRESOURCE
{
    void* data;
    // Rows of a texture may be padded, so step by this and not by width times pixel size: at a
    // pitch of 256, row 3 begins at byte 768.
    UINT rowPitch;
    // The same step between the slices of a 3D texture.
    UINT depthPitch;
};

using D3D11_BLEND = uint32_t;
// Factors count from 1, so a zero-filled description names no factor; give the factor fields
// explicit values.
constexpr D3D11_BLEND D3D11_BLEND_ZERO = 1;
constexpr D3D11_BLEND D3D11_BLEND_ONE = 2;
constexpr D3D11_BLEND D3D11_BLEND_SRC_COLOR = 3;
constexpr D3D11_BLEND D3D11_BLEND_INV_SRC_COLOR = 4;
// Ordinary transparency uses this for the source, D3D11_BLEND_INV_SRC_ALPHA for the destination
// and ADD: a source of 0.8 with alpha 0.25 over 0.4 gives 0.8 * 0.25 + 0.4 * 0.75 = 0.5.
constexpr D3D11_BLEND D3D11_BLEND_SRC_ALPHA = 5;
constexpr D3D11_BLEND D3D11_BLEND_INV_SRC_ALPHA = 6;
// The destination factors read what the target already holds, so the result depends on drawing
// order.
constexpr D3D11_BLEND D3D11_BLEND_DEST_ALPHA = 7;
constexpr D3D11_BLEND D3D11_BLEND_INV_DEST_ALPHA = 8;
constexpr D3D11_BLEND D3D11_BLEND_DEST_COLOR = 9;
constexpr D3D11_BLEND D3D11_BLEND_INV_DEST_COLOR = 10;
constexpr D3D11_BLEND D3D11_BLEND_SRC_ALPHA_SAT = 11;
using D3D11_BLEND_OP = uint32_t;
// The operation joins the two products of value and factor. Like the factors it counts from 1, so
// 0 is no valid choice.
constexpr D3D11_BLEND_OP D3D11_BLEND_OP_ADD = 1;
// Source minus destination: 0.6 and 0.2 give 0.4.
constexpr D3D11_BLEND_OP D3D11_BLEND_OP_SUBTRACT = 2;
// Destination minus source: the same pair gives -0.4, which a UNORM target stores as 0.
constexpr D3D11_BLEND_OP D3D11_BLEND_OP_REV_SUBTRACT = 3;
// Minimum and maximum compare the two colours directly and ignore both factors.
constexpr D3D11_BLEND_OP D3D11_BLEND_OP_MIN = 4;
constexpr D3D11_BLEND_OP D3D11_BLEND_OP_MAX = 5;
// Clear, set, copy, copy inverted, no-op, invert, and, nand, or, nor, xor,
// equivalent, and reverse, and inverted, or reverse, or inverted: 0..15.
using D3D11_LOGIC_OP = uint32_t;
// Bits of renderTargetWriteMask: 1 | 2 | 4 | 8 = 15 writes the whole pixel, 7 keeps the target's
// alpha, and 0 leaves the target untouched.
constexpr uint8_t D3D11_COLOR_WRITE_ENABLE_RED = 1;
constexpr uint8_t D3D11_COLOR_WRITE_ENABLE_GREEN = 2;
constexpr uint8_t D3D11_COLOR_WRITE_ENABLE_BLUE = 4;
constexpr uint8_t D3D11_COLOR_WRITE_ENABLE_ALPHA = 8;

// Seven 4-byte fields and one byte make 29, padded to 32 so that the array in D3D11_BLEND_DESC
// stays aligned.
struct D3D11_RENDER_TARGET_BLEND_DESC
{
    BOOL blendEnable;
    D3D11_BLEND srcBlend;
    D3D11_BLEND destBlend;
    D3D11_BLEND_OP blendOp;
    // Alpha is blended with factors of its own. The _COLOR kinds are not valid here; take the
    // matching _ALPHA kind.
    D3D11_BLEND srcBlendAlpha;
    D3D11_BLEND destBlendAlpha;
    D3D11_BLEND_OP blendOpAlpha;
    uint8_t renderTargetWriteMask;
};
struct D3D11_BLEND_DESC
{
    BOOL alphaToCoverageEnable;
    // When false, renderTarget[0] applies to all eight targets and the other entries are ignored.
    BOOL independentBlendEnable;
    D3D11_RENDER_TARGET_BLEND_DESC renderTarget[8];
};
// logicOpEnable is inserted as the second field and not appended, so this struct shares just its
// first field's position with the older one. Convert field by field and not by a cast. Nine 4-byte
// fields and a byte are padded to 40.
struct D3D11_RENDER_TARGET_BLEND_DESC1
{
    BOOL blendEnable;
    // Excludes blendEnable: a description with both turned on is refused.
    BOOL logicOpEnable;
    D3D11_BLEND srcBlend;
    D3D11_BLEND destBlend;
    D3D11_BLEND_OP blendOp;
    D3D11_BLEND srcBlendAlpha;
    D3D11_BLEND destBlendAlpha;
    D3D11_BLEND_OP blendOpAlpha;
    // Counts from 0, unlike the blend enumerations: a zeroed field means clear, and no-op is 4.
    D3D11_LOGIC_OP logicOp;
    uint8_t renderTargetWriteMask;
};
// Input to CreateBlendState1 and output of GetDesc1; CreateBlendState takes the older layout.
struct D3D11_BLEND_DESC1
{
    BOOL alphaToCoverageEnable;
    BOOL independentBlendEnable;
    D3D11_RENDER_TARGET_BLEND_DESC1 renderTarget[8];
};
// 8 + 8 * 32 = 264 and 8 + 8 * 40 = 328; the leading 8 bytes are the two BOOLs.
static_assert(sizeof(D3D11_BLEND_DESC) == 264 && sizeof(D3D11_BLEND_DESC1) == 328);

using D3D11_COMPARISON_FUNC = uint32_t;
// Subtracting 1 leaves three bits: 1 for less, 2 for equal, 4 for greater. LESS_EQUAL is 1 + 2 + 1
// = 4 and NOT_EQUAL is 1 + 4 + 1 = 6. No function has the number 0.
constexpr D3D11_COMPARISON_FUNC D3D11_COMPARISON_NEVER = 1;
constexpr D3D11_COMPARISON_FUNC D3D11_COMPARISON_LESS = 2;
constexpr D3D11_COMPARISON_FUNC D3D11_COMPARISON_EQUAL = 3;
constexpr D3D11_COMPARISON_FUNC D3D11_COMPARISON_LESS_EQUAL = 4;
constexpr D3D11_COMPARISON_FUNC D3D11_COMPARISON_GREATER = 5;
constexpr D3D11_COMPARISON_FUNC D3D11_COMPARISON_NOT_EQUAL = 6;
constexpr D3D11_COMPARISON_FUNC D3D11_COMPARISON_GREATER_EQUAL = 7;
constexpr D3D11_COMPARISON_FUNC D3D11_COMPARISON_ALWAYS = 8;
using D3D11_STENCIL_OP = uint32_t;
// Stencil operations count from 1 as well, so leaving the buffer alone has to be written as KEEP
// and not as 0.
constexpr D3D11_STENCIL_OP D3D11_STENCIL_OP_KEEP = 1;
constexpr D3D11_STENCIL_OP D3D11_STENCIL_OP_ZERO = 2;
// Stores the reference value given to OMSetDepthStencilState, subject to the write mask.
constexpr D3D11_STENCIL_OP D3D11_STENCIL_OP_REPLACE = 3;
// The _SAT pair stops at the ends of the 8-bit range: 255 stays 255 and 0 stays 0.
constexpr D3D11_STENCIL_OP D3D11_STENCIL_OP_INCR_SAT = 4;
constexpr D3D11_STENCIL_OP D3D11_STENCIL_OP_DECR_SAT = 5;
// Flips the stored bits: 0x0f becomes 0xf0.
constexpr D3D11_STENCIL_OP D3D11_STENCIL_OP_INVERT = 6;
// This pair wraps: 255 becomes 0 going up, and 0 becomes 255 going down.
constexpr D3D11_STENCIL_OP D3D11_STENCIL_OP_INCR = 7;
constexpr D3D11_STENCIL_OP D3D11_STENCIL_OP_DECR = 8;
using D3D11_DEPTH_WRITE_MASK = uint32_t;
// An on/off switch rather than a bit mask. Testing with writes off suits transparent surfaces,
// which solid ones should hide but which should not hide each other.
constexpr D3D11_DEPTH_WRITE_MASK D3D11_DEPTH_WRITE_MASK_ZERO = 0;
constexpr D3D11_DEPTH_WRITE_MASK D3D11_DEPTH_WRITE_MASK_ALL = 1;

// One of the three operations runs per sample, chosen by how far the sample gets through the
// stencil and depth tests.
struct D3D11_DEPTH_STENCILOP_DESC
{
    D3D11_STENCIL_OP stencilFailOp;
    // Runs when the stencil test passes and the depth test then fails.
    D3D11_STENCIL_OP stencilDepthFailOp;
    // Runs when both tests pass; a disabled depth test counts as passed.
    D3D11_STENCIL_OP stencilPassOp;
    // Compares the reference value on the left with the stored one on the right, both after the
    // read mask.
    D3D11_COMPARISON_FUNC stencilFunc;
};
// Taken by CreateDepthStencilState. The reference value is not part of it but an argument of
// OMSetDepthStencilState, so one state object serves several reference values.
struct D3D11_DEPTH_STENCIL_DESC
{
    BOOL depthEnable;
    D3D11_DEPTH_WRITE_MASK depthWriteMask;
    D3D11_COMPARISON_FUNC depthFunc;
    BOOL stencilEnable;
    // Limits the bits that are compared: with 0x0f, a reference of 0x13 matches a stored 0x23,
    // since both leave 0x03.
    uint8_t stencilReadMask;
    // Limits the bits an operation may change: writing 0xff over 0x00 with a mask of 0x0f stores
    // 0x0f.
    uint8_t stencilWriteMask;
    // Which triangles count as front-facing is settled by frontCounterClockwise in the rasterizer
    // description.
    D3D11_DEPTH_STENCILOP_DESC frontFace;
    D3D11_DEPTH_STENCILOP_DESC backFace;
};
// Four 4-byte fields, the two mask bytes with 2 bytes of padding, and two faces of 16 bytes: 16 +
// 4 + 32 = 52.
static_assert(sizeof(D3D11_DEPTH_STENCIL_DESC) == 52);

using D3D11_FILL_MODE = uint32_t;
// The numbers begin at 2, so neither 0 nor 1 is a fill mode.
constexpr D3D11_FILL_MODE D3D11_FILL_WIREFRAME = 2;
constexpr D3D11_FILL_MODE D3D11_FILL_SOLID = 3;
using D3D11_CULL_MODE = uint32_t;
// The value to use for two-sided surfaces. Since 0 is not a cull mode, a zeroed description does
// not mean "no culling".
constexpr D3D11_CULL_MODE D3D11_CULL_NONE = 1;
constexpr D3D11_CULL_MODE D3D11_CULL_FRONT = 2;
constexpr D3D11_CULL_MODE D3D11_CULL_BACK = 3;

// Taken by CreateRasterizerState. Viewports and scissor rectangles are not part of it; the context
// sets them on their own.
struct D3D11_RASTERIZER_DESC
{
    D3D11_FILL_MODE fillMode;
    D3D11_CULL_MODE cullMode;
    // Reverses which winding is the front, and with it what FRONT and BACK cull and which stencil
    // face applies.
    BOOL frontCounterClockwise;
    // Counted in steps of the depth format: on a 24-bit UNORM buffer, 100 moves depth by 100 /
    // 16777216, about 0.000006.
    int32_t depthBias;
    // Bounds the total bias, which keeps steep triangles from being pushed too far; 0 means no
    // bound.
    float depthBiasClamp;
    // Multiplied by the triangle's steepest depth slope, so surfaces seen edge-on get more bias
    // than those facing the viewer.
    float slopeScaledDepthBias;
    // False does not reject geometry outside the near and far range but clamps its depth. A zeroed
    // field therefore changes the picture.
    BOOL depthClipEnable;
    // When true, pixels outside the rectangles from RSSetScissorRects are dropped; with no
    // rectangle set, nothing is drawn.
    BOOL scissorEnable;
    BOOL multisampleEnable;
    // Takes effect for lines, and while multisampleEnable is false.
    BOOL antialiasedLineEnable;
};
// Ten 4-byte fields without padding.
static_assert(sizeof(D3D11_RASTERIZER_DESC) == 40);

using D3D11_RESOURCE_DIMENSION = uint32_t;

// Slots 7 to 9, shared by the resource kinds; what a kind adds itself starts at slot 10.
#define ID3D11RESOURCE_METHODS(X)                                  \
    X(void, GetType, (D3D11_RESOURCE_DIMENSION * dimension))      \
    X(void, SetEvictionPriority, (UINT priority))                 \
    X(UINT, GetEvictionPriority, ())
// Slot 10, behind the resource methods.
#define ID3D11BUFFER_METHODS(X) X(void, GetDesc, (D3D11_BUFFER_DESC * desc))
// Slot 7: state objects derive from ID3D11DeviceChild directly, without the resource methods
// between.
#define ID3D11BLENDSTATE_METHODS(X) X(void, GetDesc, (D3D11_BLEND_DESC * desc))
// Slot 8. The name has to differ from GetDesc: a method of the same name in the derived struct
// would hide the base's.
#define ID3D11BLENDSTATE1_METHODS(X) X(void, GetDesc1, (D3D11_BLEND_DESC1 * desc))
#define ID3D11DEPTHSTENCILSTATE_METHODS(X) X(void, GetDesc, (D3D11_DEPTH_STENCIL_DESC * desc))
#define ID3D11RASTERIZERSTATE_METHODS(X) X(void, GetDesc, (D3D11_RASTERIZER_DESC * desc))

// The type copies, Map and view creation accept. It has a body here so that an ID3D11Buffer*
// converts to it without a cast.
struct ID3D11Resource : ID3D11DeviceChild
{
    ID3D11RESOURCE_METHODS(GANNET_COM_PURE_METHOD)
protected:
    ~ID3D11Resource() = default;
};
// Created by CreateBuffer. Binding it to the context does not replace the caller's own reference,
// which still has to be released.
struct ID3D11Buffer : ID3D11Resource
{
    ID3D11BUFFER_METHODS(GANNET_COM_PURE_METHOD)
protected:
    ~ID3D11Buffer() = default;
};
// Immutable once created: a different setting means another object, bound with OMSetBlendState.
struct ID3D11BlendState : ID3D11DeviceChild
{
    ID3D11BLENDSTATE_METHODS(GANNET_COM_PURE_METHOD)
protected:
    ~ID3D11BlendState() = default;
};
// Derives from the older state, so OMSetBlendState of the base context accepts it and no second
// bind method is needed.
struct ID3D11BlendState1 : ID3D11BlendState
{
    ID3D11BLENDSTATE1_METHODS(GANNET_COM_PURE_METHOD)
protected:
    ~ID3D11BlendState1() = default;
};
// Bound with OMSetDepthStencilState; a null state there restores the default behaviour.
struct ID3D11DepthStencilState : ID3D11DeviceChild
{
    ID3D11DEPTHSTENCILSTATE_METHODS(GANNET_COM_PURE_METHOD)
protected:
    ~ID3D11DepthStencilState() = default;
};
// Bound with RSSetState, where null likewise means the default state.
struct ID3D11RasterizerState : ID3D11DeviceChild
{
    ID3D11RASTERIZERSTATE_METHODS(GANNET_COM_PURE_METHOD)
protected:
    ~ID3D11RasterizerState() = default;
};

// Shaders and input layouts: objects without methods of their own.
#define GANNET_D3D11_PLAIN_CHILD(Name)            \
    struct Name : ID3D11DeviceChild               \
    {                                             \
    protected:                                    \
        ~Name() = default;                        \
    };
// Each line defines a struct with the seven inherited slots and nothing more. They are equal in
// layout but separate types, so the compiler still rejects a pixel shader handed to VSSetShader.
GANNET_D3D11_PLAIN_CHILD(ID3D11VertexShader)
GANNET_D3D11_PLAIN_CHILD(ID3D11PixelShader)
GANNET_D3D11_PLAIN_CHILD(ID3D11GeometryShader)
GANNET_D3D11_PLAIN_CHILD(ID3D11HullShader)
GANNET_D3D11_PLAIN_CHILD(ID3D11DomainShader)
GANNET_D3D11_PLAIN_CHILD(ID3D11ComputeShader)
GANNET_D3D11_PLAIN_CHILD(ID3D11InputLayout)
#undef GANNET_D3D11_PLAIN_CHILD

constexpr UINT D3D11_BIND_STREAM_OUTPUT = 0x10;
// A promise not to touch bytes the GPU may still read, which suits appending. With 65536 bytes and
// a cursor at 60000, 4000 more fit and use this mode; 8000 would end at 68000, so writing restarts
// at 0 with D3D11_MAP_WRITE_DISCARD.
constexpr D3D11_MAP D3D11_MAP_WRITE_NO_OVERWRITE = 5;

using D3D11_INPUT_CLASSIFICATION = uint32_t;
// The element advances with each vertex, and instanceDataStepRate must be 0.
constexpr D3D11_INPUT_CLASSIFICATION D3D11_INPUT_PER_VERTEX_DATA = 0;
// The element advances by instance, at the pace set in instanceDataStepRate.
constexpr D3D11_INPUT_CLASSIFICATION D3D11_INPUT_PER_INSTANCE_DATA = 1;

// 32 bytes with 64-bit pointers (28 in a 32-bit process).
struct D3D11_INPUT_ELEMENT_DESC
{
    // Matched against the vertex shader's input signature without the trailing number: TEXCOORD1
    // is the name TEXCOORD with semanticIndex 1.
    const char* semanticName;
    UINT semanticIndex;
    DXGI_FORMAT format;
    // The vertex buffer slot given to IASetVertexBuffers. Elements with the same slot share one
    // buffer and its stride.
    UINT inputSlot;
    // Bytes from the start of the vertex: a three-float position at 0 puts a two-float coordinate
    // at 12, and the stride is 20. The stride itself is passed to IASetVertexBuffers.
    UINT alignedByteOffset;
    D3D11_INPUT_CLASSIFICATION inputSlotClass;
    // Instances drawn before the element moves on: with 2, instances 0 and 1 read entry 0 and
    // instance 2 reads entry 1.
    UINT instanceDataStepRate;
};

// The private-data name under which tools read an object's debug name.
constexpr GUID WKPDID_D3DDebugObjectName = {0x429b8c22, 0x9188, 0x4b0c, {0x87, 0x42, 0xac, 0xb0, 0xbf, 0x85, 0xc2, 0x00}};
