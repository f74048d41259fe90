#pragma once

#include "audio/mixer/MixerConstantData.h"

#include <gtest/gtest.h>

// Resizes one array of a mixer block through the mixer data allocator.
template <class T> T* Resize(RelativePointer<T>& p, uint32_t& count, uint32_t n)
{
    RelativeArrayRef<T> ref(p, count, &GetMixerDataAllocator());
    EXPECT_TRUE(ref.Resize(n));
    return ref.Elements();
}
