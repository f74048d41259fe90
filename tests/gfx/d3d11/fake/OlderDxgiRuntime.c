/* A DXGI runtime that has only the first factory-creation name's fallback
 * and no Direct3D 11 entry at all: it hands the call to the fake runtime
 * already loaded by the test program. */
#include <dlfcn.h>
#include <stddef.h>

typedef int (*NamedFactoryEntry)(const char* entry, const void* iid, void** factory);

__attribute__((visibility("default"))) int CreateDXGIFactory(const void* iid, void** factory)
{
    NamedFactoryEntry entry = (NamedFactoryEntry)dlsym(RTLD_DEFAULT, "FakeD3D11CreateFactoryNamed");
    if (!entry)
        return (int)0x80004005u;
    return entry("CreateDXGIFactory", iid, factory);
}
