#pragma once

#include "object/DualTextAsset.h"

constexpr int32_t kQuadTextAssetClassId = 109;

// A text asset with two texts more, filled by the code that owns it; it
// stores nothing of its own.
class QuadTextAsset : public DualTextAsset
{
    GANNET_CLASS(QuadTextAsset, DualTextAsset)
    GANNET_TRANSFER_ENTRIES()
public:
    using DualTextAsset::DualTextAsset;

    // In the given category with alignment 16; null when out of memory.
    static QuadTextAsset* Create(MemoryCategory category, int32_t creationMode);
    // Registers the class with no hooks.
    static void Register();

    String& GetThirdText() { return m_ThirdText; }
    String& GetFourthText() { return m_FourthText; }

private:
    String m_ThirdText;
    String m_FourthText;
};

