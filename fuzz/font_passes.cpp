// Reading fonts with the binary reader, the byte-swapped reader and the
// layout-tree reader over the current layout and over the version-3 layout
// with a legacy character grid. Whatever the input, the read stays inside the
// bytes, the kerning pairs come out sorted, a grid adds at most 65,536
// records, a static font wakes with a positive grid scale and a look-up of
// every record, and the font writes back.
#include "FontFuzzSupport.h"
#include "FuzzSupport.h"
#include "TransferFuzzSupport.h"

GANNET_DEFINE_TRANSFER_ENTRIES(GridFontV3)

namespace
{
size_t s_InputSize = 0;

void Check(Font& font)
{
    FontData& data = font.GetFontData();
    for (size_t i = 1; i < data.kerningPairs.size(); ++i)
    {
        const KerningPair& a = data.kerningPairs[i - 1];
        const KerningPair& b = data.kerningPairs[i];
        FUZZ_CHECK(a.first < b.first || (a.first == b.first && a.second <= b.second));
    }
    FUZZ_CHECK(data.characters.size() <= s_InputSize / 44 + uint64_t(kLegacyGridMaxCells));
    if (data.IsDynamic())
    {
        FUZZ_CHECK(data.characters.empty());
        return;
    }
    font.WakeAfterLoad(1);
    FUZZ_CHECK(!(data.gridScale < 0.0f));
    FUZZ_CHECK(data.characterLookup.size() == data.characters.size());
}
} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    static const bool ready = []
    {
        QuietFuzzLog();
        RegisterFontFuzzClasses();
        RegisterClass<GridFontV3>({kGridFontFuzzClassId, "GridFontV3"});
        GetTypeRegistry()->BuildIdTables();
        return true;
    }();
    FUZZ_CHECK(ready);
    s_InputSize = size;
    const std::vector<uint8_t> bytes(data, data + size);
    ForEachReadPass<Font>(bytes, [](auto&& read) { ReadCheckAndWrite<Font>(read, Check); });
    ReadCheckAndWrite<Font>([&](Font& f) { ReadThroughLayoutOf<GridFontV3>(f, bytes, 0); }, Check);
    return 0;
}
