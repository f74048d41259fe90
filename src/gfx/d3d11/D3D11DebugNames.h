#pragma once

#include "platform/d3d/D3D11Api.h"

#include <cstring>

// Names an object for graphics debuggers (the API keeps the text as private
// data under the debug-name key). The old name is cleared first, since the
// runtime warns when a name is set over another; a null object is skipped.
inline void SetD3D11DebugName(ID3D11DeviceChild* object, const char* name)
{
    if (!object)
        return;
    object->SetPrivateData(WKPDID_D3DDebugObjectName, 0, nullptr);
    if (name)
        object->SetPrivateData(WKPDID_D3DDebugObjectName, UINT(std::strlen(name)), name);
}
