#pragma once

// The one header through which the Direct3D 12 back end sees the API: the
// declarations Debian's vkd3d ships for Direct3D 12 itself, and our own for
// the DXGI interfaces vkd3d does not ship (Dxgi12Api.h). vkd3d's headers are
// included nowhere else outside this folder.
//
// Without explicit aggregate returns, the C++ form of the methods that return
// a structure (GetDesc, GetCPUDescriptorHandleForHeapStart...) does not match
// how the library returns it, and the call crashes.
#ifndef WIDL_EXPLICIT_AGGREGATE_RETURNS
#define WIDL_EXPLICIT_AGGREGATE_RETURNS
#endif
// No min and max macros over the standard library's.
#ifndef NOMINMAX
#define NOMINMAX
#endif
// Text handed to the API is UTF-16, as on Windows.
#ifndef VKD3D_WIN32_WCHAR
#define VKD3D_WIN32_WCHAR
#endif

#include <vkd3d_windows.h>

#include <vkd3d_d3d12.h>
#include <vkd3d_d3d12sdklayers.h>

// vkd3d spells it with typeof, which strict C++ lacks.
#undef __uuidof
#define __uuidof(type) __vkd3d_uuidof<__typeof__(type)>()

#include "platform/d3d12/Dxgi12Api.h"

// vkd3d declares the serializer itself but not its pointer type.
typedef HRESULT(STDMETHODCALLTYPE* PFN_D3D12_SERIALIZE_ROOT_SIGNATURE)(const D3D12_ROOT_SIGNATURE_DESC* desc,
                                                                       D3D_ROOT_SIGNATURE_VERSION version,
                                                                       ID3DBlob** blob, ID3DBlob** errorBlob);

constexpr HRESULT kD3D12Ok = 0;
constexpr HRESULT kD3D12NotImplemented = HRESULT(0x80004001u);
constexpr HRESULT kD3D12NoInterface = HRESULT(0x80004002u);
constexpr HRESULT kD3D12Fail = HRESULT(0x80004005u);
constexpr HRESULT kD3D12Unexpected = HRESULT(0x8000FFFFu);
constexpr HRESULT kD3D12InvalidArgument = HRESULT(0x80070057u);
constexpr HRESULT kD3D12OutOfMemory = HRESULT(0x8007000Eu);
constexpr HRESULT kDXGINotFound = HRESULT(0x887A0002u);

inline bool D3D12Succeeded(HRESULT result)
{
    return result >= 0;
}

// Releases a counted reference and clears the pointer; null is left alone.
template <typename T> inline void ReleaseD3D12Object(T*& object)
{
    if (object)
    {
        object->Release();
        object = nullptr;
    }
}

// The debug layer's message queue. vkd3d ships no declaration (it has no
// debug layer); the methods up to the one the back end calls are declared
// in their published order.
struct D3D12_INFO_QUEUE_FILTER_DESC
{
    UINT NumCategories;
    int* pCategoryList;
    UINT NumSeverities;
    int* pSeverityList;
    UINT NumIDs;
    int* pIDList;
};
struct D3D12_INFO_QUEUE_FILTER
{
    D3D12_INFO_QUEUE_FILTER_DESC AllowList;
    D3D12_INFO_QUEUE_FILTER_DESC DenyList;
};
struct ID3D12InfoQueue : public IUnknown
{
    virtual HRESULT STDMETHODCALLTYPE SetMessageCountLimit(UINT64 limit) = 0;
    virtual void STDMETHODCALLTYPE ClearStoredMessages() = 0;
    virtual HRESULT STDMETHODCALLTYPE GetMessage(UINT64 index, void* message, SIZE_T* length) = 0;
    virtual UINT64 STDMETHODCALLTYPE GetNumMessagesAllowedByStorageFilter() = 0;
    virtual UINT64 STDMETHODCALLTYPE GetNumMessagesDeniedByStorageFilter() = 0;
    virtual UINT64 STDMETHODCALLTYPE GetNumStoredMessages() = 0;
    virtual UINT64 STDMETHODCALLTYPE GetNumStoredMessagesAllowedByRetrievalFilter() = 0;
    virtual UINT64 STDMETHODCALLTYPE GetNumMessagesDiscardedByMessageCountLimit() = 0;
    virtual UINT64 STDMETHODCALLTYPE GetMessageCountLimit() = 0;
    virtual HRESULT STDMETHODCALLTYPE AddStorageFilterEntries(D3D12_INFO_QUEUE_FILTER* filter) = 0;

protected:
    ~ID3D12InfoQueue() = default;
};
__CRT_UUID_DECL(ID3D12InfoQueue, 0x0742a90b, 0xc387, 0x483f, 0xb9, 0x46, 0x30, 0xa7, 0xe4, 0xe6, 0x14, 0x58)
