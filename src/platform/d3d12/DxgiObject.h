#pragma once

#include "platform/d3d12/D3D12Api.h"

#include <atomic>

// The counted-reference part every object of the DXGI substitute shares:
// AddRef, Release (the last one deletes it), no private data, and the
// answer of a QueryInterface that hands out this object.
template <typename Base> class ComObject : public Base
{
public:
    ULONG STDMETHODCALLTYPE AddRef() override { return ++m_Count; }
    ULONG STDMETHODCALLTYPE Release() override
    {
        const ULONG left = --m_Count;
        if (left == 0)
            delete this;
        return left;
    }
    HRESULT STDMETHODCALLTYPE SetPrivateData(REFGUID, UINT, const void*) override { return kD3D12NotImplemented; }
    HRESULT STDMETHODCALLTYPE SetPrivateDataInterface(REFGUID, const IUnknown*) override { return kD3D12NotImplemented; }
    HRESULT STDMETHODCALLTYPE GetPrivateData(REFGUID, UINT*, void*) override { return kD3D12NotImplemented; }

protected:
    virtual ~ComObject() = default;
    HRESULT Answer(void** object)
    {
        AddRef();
        *object = static_cast<Base*>(this);
        return kD3D12Ok;
    }

private:
    std::atomic<ULONG> m_Count{1};
};
