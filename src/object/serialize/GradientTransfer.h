#pragma once

#include "math/Gradient.h"
#include "object/serialize/ValueTransfers.h"

#include <cstdint>

// The stored form of a colour gradient (no version of its own): the eight
// packed colour keys, the eight colour-key times and the eight alpha-key times
// (16-bit fractions of 0..65535), the mode, the two key counts, then alignment
// to 4 bytes: 70 bytes and 2 of padding in the binary stream.

inline constexpr const char* kGradientKeyNames[Gradient::kMaxKeys] = {"key0", "key1", "key2", "key3",
                                                                     "key4", "key5", "key6", "key7"};
inline constexpr const char* kGradientColorTimeNames[Gradient::kMaxKeys] = {"ctime0", "ctime1", "ctime2", "ctime3",
                                                                           "ctime4", "ctime5", "ctime6", "ctime7"};
inline constexpr const char* kGradientAlphaTimeNames[Gradient::kMaxKeys] = {"atime0", "atime1", "atime2", "atime3",
                                                                           "atime4", "atime5", "atime6", "atime7"};
inline constexpr const char* kGradientModeFieldName = "m_Mode";
inline constexpr const char* kGradientColorCountFieldName = "m_NumColorKeys";
inline constexpr const char* kGradientAlphaCountFieldName = "m_NumAlphaKeys";

template <class Pass> void TransferGradient(Pass& pass, Gradient& gradient, const char* name, uint32_t metaFlags = 0)
{
    if (!pass.BeginComposite(name, "Gradient", &gradient, metaFlags))
        return;
    if constexpr (PassTraits<Pass>::kMovesBytes)
    {
        // A packed colour has no byte order: the keys are one run of bytes;
        // the times are runs of 16-bit values (each swapped when the pass swaps).
        static_assert(sizeof(gradient.keys) == 32 && sizeof(gradient.colorTimes) == 16);
        pass.TransferArrayElements(reinterpret_cast<uint8_t*>(gradient.keys), 32u, kUInt8TypeName);
        pass.TransferArrayElements(gradient.colorTimes, uint32_t(Gradient::kMaxKeys), kUInt16TypeName);
        pass.TransferArrayElements(gradient.alphaTimes, uint32_t(Gradient::kMaxKeys), kUInt16TypeName);
    }
    else
    {
        for (int i = 0; i < Gradient::kMaxKeys; ++i)
            TransferPackedColor(pass, gradient.keys[i], kGradientKeyNames[i], 1);
        for (int i = 0; i < Gradient::kMaxKeys; ++i)
            pass.TransferScalar(gradient.colorTimes[i], kGradientColorTimeNames[i], kUInt16TypeName, 1);
        for (int i = 0; i < Gradient::kMaxKeys; ++i)
            pass.TransferScalar(gradient.alphaTimes[i], kGradientAlphaTimeNames[i], kUInt16TypeName, 1);
    }
    pass.TransferScalar(gradient.mode, kGradientModeFieldName, kSInt32TypeName, 1);
    pass.TransferScalar(gradient.colorKeyCount, kGradientColorCountFieldName, kUInt8TypeName, 1);
    pass.TransferScalar(gradient.alphaKeyCount, kGradientAlphaCountFieldName, kUInt8TypeName, 1);
    pass.Align();
    pass.EndComposite();
    if constexpr (PassTraits<Pass>::kReads)
    {
        // A stored count above the eight keys would make sampling read past
        // them.
        if (gradient.colorKeyCount > Gradient::kMaxKeys)
            gradient.colorKeyCount = Gradient::kMaxKeys;
        if (gradient.alphaKeyCount > Gradient::kMaxKeys)
            gradient.alphaKeyCount = Gradient::kMaxKeys;
        gradient.EnsureTwoColorKeys();
        gradient.EnsureTwoAlphaKeys();
    }
}
