#pragma once

#include <cstdint>

// The adapter and output look-ups shared by the Direct3D back ends, whatever
// declarations of DXGI they are built on (ours for Direct3D 11, vkd3d's
// calling convention for Direct3D 12). Each answers a reference the caller
// releases, and releases what it skips.

// Item number index of an enumeration (enumerate(i, &item) answering a
// negative result or no item past its end); null when it ends first.
template <typename Item, typename Enumerate> Item* FindNumberedItem(int32_t index, Enumerate&& enumerate)
{
    for (uint32_t i = 0;; ++i)
    {
        Item* item = nullptr;
        if (enumerate(i, &item) < 0 || !item)
            return nullptr;
        if (int32_t(i) == index)
            return item;
        item->Release();
    }
}

// Adapter number index of the factory (0 the first); null for a negative
// index, no factory, or when the adapters run out first.
template <typename Adapter, typename Factory> Adapter* FindFactoryAdapter(int32_t index, Factory* factory)
{
    if (index < 0 || !factory)
        return nullptr;
    return FindNumberedItem<Adapter>(index, [factory](uint32_t i, Adapter** adapter) {
        return factory->EnumAdapters(i, adapter);
    });
}

// Output number index of the adapter, counting from 0. Index 0 itself and an
// index past the outputs give null (output 0 is never chosen explicitly).
template <typename Output, typename Adapter> Output* FindAdapterOutput(int32_t index, Adapter* adapter)
{
    if (index <= 0 || !adapter)
        return nullptr;
    return FindNumberedItem<Output>(index, [adapter](uint32_t i, Output** output) {
        return adapter->EnumOutputs(i, output);
    });
}
