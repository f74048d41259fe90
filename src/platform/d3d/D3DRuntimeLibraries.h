#pragma once

#include "core/containers/String.h"

// Where the Direct3D runtime libraries are looked for and the handles once
// loaded. The handles stay loaded for the life of the process: a device made
// again after a shutdown reuses them.

// d3d11 and dxgi with this platform's library extension.
const char* GetD3D11LibraryName();
const char* GetDXGILibraryName();

// The folder searched for the runtime libraries; empty (the default) means
// the program's own folder.
void SetD3DRuntimeFolder(const String& folder);
String GetD3DRuntimeFolder();

// The library's handle, loading it on first use; null (and the loader's
// reason) when it is not there. A failed load is tried again on the next call.
void* LoadD3D11RuntimeLibrary(String& error);
void* LoadDXGIRuntimeLibrary(String& error);
// The handles already loaded, or null; nothing is loaded.
void* GetLoadedD3D11RuntimeLibrary();
void* GetLoadedDXGIRuntimeLibrary();
void* GetD3DRuntimeExport(void* library, const char* name);

// Drops the kept handles, so that the next load looks again (tests only: a
// running player never unloads the runtime).
void ForgetD3DRuntimeLibraries();
