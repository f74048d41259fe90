#pragma once

#include <cstdint>

// The output look-up shared by the Direct3D back ends, whatever declarations
// of DXGI they are built on (ours for Direct3D 11, vkd3d's calling convention
// for Direct3D 12): output number index of the adapter, counting from 0,
// with a reference the caller releases. Index 0 itself and an index past the
// outputs give null (output 0 is never chosen explicitly); skipped outputs
// are released.
template <typename Output, typename Adapter> Output* FindAdapterOutput(int32_t index, Adapter* adapter)
{
    if (index <= 0 || !adapter)
        return nullptr;
    for (uint32_t i = 0;; ++i)
    {
        Output* output = nullptr;
        if (adapter->EnumOutputs(i, &output) < 0 || !output)
            return nullptr;
        if (int32_t(i) == index)
            return output;
        output->Release();
    }
}
