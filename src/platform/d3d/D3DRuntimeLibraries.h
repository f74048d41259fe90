#pragma once

#include "core/containers/String.h"

// Where the Direct3D runtime libraries are looked for and the handles once
// loaded. The handles stay loaded for the life of the process: a device made
// again after a shutdown reuses them.

// d3d11, dxgi and d3d9 with this platform's library extension.
const char* GetD3D11LibraryName();
const char* GetDXGILibraryName();
const char* GetD3D9LibraryName();

// The folder searched for the runtime libraries; empty (the default) means
// the program's own folder.
void SetD3DRuntimeFolder(const String& folder);
String GetD3DRuntimeFolder();

// The library's handle, loading it on first use; null (and the loader's
// reason) when it is not there. A failed load is tried again on the next call.
void* LoadD3D11RuntimeLibrary(String& error);
void* LoadDXGIRuntimeLibrary(String& error);
// Direct3D 9 is loaded for each device and unloaded again when the device
// goes or its start-up fails.
void* LoadD3D9RuntimeLibrary(String& error);
void FreeD3D9RuntimeLibrary();
// The handles already loaded, or null; nothing is loaded.
void* GetLoadedD3D11RuntimeLibrary();
void* GetLoadedDXGIRuntimeLibrary();
void* GetLoadedD3D9RuntimeLibrary();
void* GetD3DRuntimeExport(void* library, const char* name);

// Drops the kept handles, so that the next load looks again (tests only: a
// running player never unloads the runtime).
void ForgetD3DRuntimeLibraries();
