#pragma once

#include "platform/d3d/D3D11Api.h"

#include <cstring>

// Names an object for graphics debuggers (the API keeps the text as private
// data under the debug-name key); a null object is skipped.
inline void SetD3D11DebugName(ID3D11DeviceChild* object, const char* name)
{
    if (object && name)
        object->SetPrivateData(WKPDID_D3DDebugObjectName, UINT(std::strlen(name)), name);
}
