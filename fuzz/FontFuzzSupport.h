#pragma once

// The font classes for the font targets and their seed writer, and the font's
// stored form of version 3 with a legacy character grid, which only the
// versioned reader meets (its users define its transfer entries and register it).
#include "object/Asset.h"
#include "object/ContentObject.h"
#include "object/serialize/LayoutTreeReader.h"
#include "object/serialize/TransferEntries.h"
#include "object/types/TypeRegistry.h"
#include "text/fonts/Font.h"

constexpr int32_t kGridFontFuzzClassId = 3301;

class GridFontV3 : public Asset
{
    GANNET_CLASS(GridFontV3, Asset)
    GANNET_TRANSFER_ENTRIES()
public:
    using Asset::Asset;
    template <class Pass> void Transfer(Pass& pass)
    {
        Super::Transfer(pass);
        pass.SetVersion(3);
        TransferField(pass, lineSpacing, "m_LineSpacing");
        TransferField(pass, fontSize, "m_FontSize", 1);
        TransferField(pass, firstCharacter, "m_FirstCharacter");
        TransferField(pass, grid, "m_GridFont");
        pass.Align();
        TransferField(pass, columns, "m_GridColumns");
        TransferField(pass, rows, "m_GridRows");
        TransferArray(pass, widths, "m_GridWidths", 8, 0,
                      [](Pass& p, LegacyGridWidth& w)
                      {
                          if (!p.BeginComposite(kArrayElementFieldName, kPairTypeName, &w, 0))
                              return;
                          TransferField(p, w.code, kPairFirstFieldName);
                          TransferField(p, w.width, kPairSecondFieldName);
                          p.EndComposite();
                      });
        TransferField(pass, ascent, "m_Ascent", 1);
    }
    float lineSpacing = 16.0f;
    float fontSize = 16.0f;
    int32_t firstCharacter = 32;
    uint8_t grid = 1;
    int32_t columns = 16, rows = 6;
    FontVector<LegacyGridWidth> widths;
    float ascent = 12.0f;
};

inline void RegisterFontFuzzClasses()
{
    InitObjectSystem();
    CreateFormerFieldNameRegistry();
    RegisterContentObjectClass();
    RegisterAssetClass();
    RegisterFontClass();
    GetTypeRegistry()->BuildIdTables();
}
