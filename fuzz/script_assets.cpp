// The stored forms of the text asset and the script asset: each input read
// with the binary readers, with the layout-tree reader against the classes'
// current layouts, and against the first script asset form, whose assembly
// name is converted. Whatever the input, the objects hold their texts and
// write back to bytes that read the same again; a converted name carries the old form's prefix and suffix or
// one of the two new names.
#include "../tests/script/manager/ScriptAssetStoredForms.h"

#include "ObjectFuzzSupport.h"
#include "TransferFuzzSupport.h"

#include "object/serialize/LayoutTreeReader.h"

#include <cstring>

namespace
{

void SetUp()
{
    static const bool done = []
    {
        QuietFuzzLog();
        InitObjectSystem();
        RegisterAllTypes();
        RegisterStoredFirstScriptAssetClass();
        GetTypeRegistry()->BuildIdTables();
        return true;
    }();
    (void)done;
}

// What an object holds writes and reads back to the same bytes.
template <class T> void CheckRoundTrip(T& object)
{
    const std::vector<uint8_t> written = WriteWith([&object](auto& writer) { object.Transfer(writer); });
    T* again = MakeFuzzObject<T>();
    ReadWith(written, [again](auto& reader) { again->Transfer(reader); });
    FUZZ_CHECK(WriteWith([again](auto& writer) { again->Transfer(writer); }) == written);
    FUZZ_CHECK(again->GetText() == object.GetText());
    DestroySceneObject(again);
}

bool StartsWith(const String& text, const char* prefix)
{
    return text.size() >= std::strlen(prefix) && std::memcmp(text.data(), prefix, std::strlen(prefix)) == 0;
}

// The first form's layout, built once.
const LayoutTree& FirstFormTree()
{
    static LayoutTree* tree = []
    {
        auto* built = new LayoutTree(MemoryCategory::Default);
        StoredFirstScriptAsset* model = MakeFuzzObject<StoredFirstScriptAsset>();
        BuildLayoutTree(*model, *built, 0);
        DestroySceneObject(model);
        return built;
    }();
    return *tree;
}

template <class T> void ReadEveryPass(const std::vector<uint8_t>& bytes)
{
    for (uint32_t flags : {0u, uint32_t(kTransferSkipOptional)})
        ReadCheckAndWrite<T>([&](T& object) { ReadWith(bytes, [&object](auto& reader) { object.Transfer(reader); }, flags); },
                             [](T& object) { CheckRoundTrip(object); });
    ReadCheckAndWrite<T>(
        [&](T& object) {
            ReadWith<SwappedBinaryReader>(bytes, [&object](auto& reader) { object.Transfer(reader); },
                                          kTransferSwapBytes);
        },
        [](T& object) { CheckRoundTrip(object); });
    ReadCheckAndWrite<T>([&](T& object) { ReadByName(object, bytes, 0); }, [](T& object) { CheckRoundTrip(object); });
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    SetUp();
    const std::vector<uint8_t> bytes(data, data + size);
    ReadEveryPass<DualTextAsset>(bytes);
    ReadEveryPass<ScriptAsset>(bytes);

    ReadCheckAndWrite<ScriptAsset>(
        [&](ScriptAsset& asset) {
            const DynamicArray<uint8_t> array = ToArray(bytes);
            ByteArrayBlockSource source(array);
            LayoutTreeReader reader;
            reader.Init(LayoutTreeIterator(&FirstFormTree(), 0), 0, array.size(), 0, MemoryCategory::Default);
            reader.OpenStream(&source);
            asset.TransferLayoutTreeRead(reader);
            reader.End();
        },
        [](ScriptAsset& asset) {
            const String& assembly = asset.GetAssemblyName();
            FUZZ_CHECK(assembly == kScriptsAssemblyName || assembly == kPluginsAssemblyName ||
                       (StartsWith(assembly, kOldAssemblyPrefix) &&
                        assembly.size() >= std::strlen(kOldAssemblyPrefix) + std::strlen(kOldAssemblySuffix)));
            CheckRoundTrip(asset);
        });
    return 0;
}
