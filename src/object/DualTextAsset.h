#pragma once

#include "core/containers/String.h"
#include "object/Asset.h"

constexpr int32_t kDualTextAssetClassId = 49;

// An asset carrying two texts, the base of the text-holding assets that
// scripts read.
class DualTextAsset : public Asset
{
    GANNET_CLASS(DualTextAsset, Asset)
    GANNET_TRANSFER_ENTRIES()
public:
    using Asset::Asset;

    String& GetFirstText() { return m_FirstText; }
    String& GetSecondText() { return m_SecondText; }

private:
    String m_FirstText;
    String m_SecondText;
};
