/*
 * Finds, loads and keeps one handle for each of three runtime libraries. A load call goes through
 * its slot: a filled slot is returned at once, an empty one makes the path be built from the
 * current folder. Changing the folder therefore affects later loads, not handles already held.
 */
#include "platform/d3d/D3DRuntimeLibraries.h"

#include "platform/windows/NativeFiles.h"
#include "platform/windows/NativeLibrary.h"

namespace
{

String s_Folder;
void* s_D3D11Library = nullptr;
void* s_DXGILibrary = nullptr;
void* s_D3D9Library = nullptr;

// The Windows names with this platform's extension.
constexpr const char* kD3D11Name = "d3d11.so";
constexpr const char* kDXGIName = "dxgi.so";
constexpr const char* kD3D9Name = "d3d9.so";
static_assert(kNativeLibraryExtension[0] == 's' && kNativeLibraryExtension[1] == 'o' && !kNativeLibraryExtension[2]);

String LibraryPath(const char* name)
{
    // Asked anew for each load; "/opt/game" becomes "/opt/game/d3d9.so".
    String folder = GetD3DRuntimeFolder();
    if (!folder.empty() && folder.back() != '/')
        folder += '/';
    return folder + name;
}

void* Load(void*& slot, const char* name, String& error)
{
    // The slot is taken by reference so that a success is kept. With a filled slot, error is left
    // untouched.
    if (!slot)
        slot = LoadNativeLibrary(LibraryPath(name).c_str(), error);
    return slot;
}

} // namespace

const char* GetD3D11LibraryName()
{
    return kD3D11Name;
}

const char* GetDXGILibraryName()
{
    return kDXGIName;
}

const char* GetD3D9LibraryName()
{
    return kD3D9Name;
}

void SetD3DRuntimeFolder(const String& folder)
{
    s_Folder = folder;
}

String GetD3DRuntimeFolder()
{
    if (!s_Folder.empty())
        return s_Folder;
    const String program = NativeExecutablePath();
    const size_t slash = program.rfind('/');
    // Keeps what precedes the last slash: "/opt/game/player" gives "/opt/game".
    return slash == String::npos ? String(".") : String(program.c_str(), slash);
}

void* LoadD3D11RuntimeLibrary(String& error)
{
    return Load(s_D3D11Library, kD3D11Name, error);
}

void* LoadDXGIRuntimeLibrary(String& error)
{
    return Load(s_DXGILibrary, kDXGIName, error);
}

void* LoadD3D9RuntimeLibrary(String& error)
{
    return Load(s_D3D9Library, kD3D9Name, error);
}

void FreeD3D9RuntimeLibrary()
{
    FreeNativeLibrary(s_D3D9Library);
    // Without this reset the next load would return the freed handle. The slot counts no users, so
    // one call drops it for all of them.
    s_D3D9Library = nullptr;
}

void* GetLoadedD3D9RuntimeLibrary()
{
    return s_D3D9Library;
}

void* GetLoadedD3D11RuntimeLibrary()
{
    return s_D3D11Library;
}

void* GetLoadedDXGIRuntimeLibrary()
{
    return s_DXGILibrary;
}

void* GetD3DRuntimeExport(void* library, const char* name)
{
    return library ? GetNativeLibraryExport(library, name) : nullptr;
}

void ForgetD3DRuntimeLibraries()
{
    FreeNativeLibrary(s_D3D11Library);
    FreeNativeLibrary(s_DXGILibrary);
    FreeD3D9RuntimeLibrary();
    s_D3D11Library = nullptr;
    s_DXGILibrary = nullptr;
}
