/*
 * Keeps one DXGI factory for the process and answers adapter and output queries through it.
 * Queries that start from the factory create it on first need, so no set-up call has to come
 * first, and they give null or false when that fails. Each search releases what it passes over and
 * hands the reference of its match to the caller.
 */
#include "gfx/d3d/DxgiAdapters.h"

#include "gfx/d3d/DxgiLookups.h"
#include "platform/d3d/D3DRuntimeLibraries.h"

namespace
{

IDXGIFactory* s_Factory = nullptr;

} // namespace

IDXGIFactory* GetDXGIFactory()
{
    return s_Factory;
}

void AdoptDXGIFactory(IDXGIFactory* factory)
{
    // Adopting the factory already held must not reach the release below, which would drop the
    // reference still in use.
    if (factory == s_Factory)
        return;
    SafeRelease(s_Factory);
    s_Factory = factory;
}

void ReleaseDXGIFactory()
{
    SafeRelease(s_Factory);
}

bool EnsureDXGIFactory()
{
    if (s_Factory)
        return true;
    String error;
    void* library = LoadDXGIRuntimeLibrary(error);
    if (!library)
        return false;
    PFN_CREATE_DXGI_FACTORY create = nullptr;
    for (const char* name : kDXGIFactoryEntryNames)
        if ((create = reinterpret_cast<PFN_CREATE_DXGI_FACTORY>(GetD3DRuntimeExport(library, name))))
            break;
    if (!create)
        return false;
    void* factory = nullptr;
    if (!Succeeded(create(IID_IDXGIFactory, &factory)) || !factory)
        return false;
    // Stored only after success, so a failed attempt leaves the pointer null and the next call
    // tries again.
    s_Factory = static_cast<IDXGIFactory*>(factory);
    return true;
}

IDXGIAdapter* FindAdapterByIndex(int32_t index)
{
    if (index < 0 || !EnsureDXGIFactory())
        return nullptr;
    return FindFactoryAdapter<IDXGIAdapter>(index, s_Factory);
}

IDXGIAdapter* FindAdapterByLuid(const LUID& luid)
{
    if (!EnsureDXGIFactory())
        return nullptr;
    for (UINT i = 0;; ++i)
    {
        IDXGIAdapter* adapter = nullptr;
        if (!Succeeded(s_Factory->EnumAdapters(i, &adapter)) || !adapter)
            return nullptr;
        DXGI_ADAPTER_DESC description = {};
        if (Succeeded(adapter->GetDesc(&description)) && description.adapterLuid.lowPart == luid.lowPart &&
            description.adapterLuid.highPart == luid.highPart)
            return adapter;
        adapter->Release();
    }
}

IDXGIOutput* FindOutputByIndex(int32_t index, IDXGIAdapter* adapter)
{
    return FindAdapterOutput<IDXGIOutput>(index, adapter);
}

bool FindAdapterForGlobalOutput(int32_t index, DXGI_OUTPUT_DESC& description, IDXGIAdapter*& adapter)
{
    adapter = nullptr;
    if (index < 0 || !EnsureDXGIFactory())
        return false;
    int32_t counted = 0;
    for (UINT a = 0;; ++a)
    {
        IDXGIAdapter* candidate = nullptr;
        if (!Succeeded(s_Factory->EnumAdapters(a, &candidate)) || !candidate)
            return false;
        for (UINT o = 0;; ++o)
        {
            IDXGIOutput* output = nullptr;
            if (!Succeeded(candidate->EnumOutputs(o, &output)) || !output)
                break;
            // The count runs on across adapters: with two outputs on the first adapter, index 2 is
            // output 0 of the second. The increment comes first in the test, so an output counts
            // whether or not it matches, and only the match is asked for its description.
            const bool found = counted++ == index && Succeeded(output->GetDesc(&description));
            output->Release();
            if (found)
            {
                adapter = candidate;
                return true;
            }
        }
        candidate->Release();
    }
}
