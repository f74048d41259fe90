// Reading a sound mixer's constant data with the binary reader, the byte-swapped
// reader and the layout-tree reader (under the current layout), through the
// mixer's data allocator. Whatever the stored counts say, no array holds more
// elements than the input could carry; a block whose repeated counts disagree
// or whose indices leave their arrays is refused; a block that passes has its
// group tree, names and tables walked by the runtime's look-ups; every block
// goes back to the allocator.
#include "../tests/object/serialize/BinaryTestSupport.h"

#include "FuzzSupport.h"
#include "audio/mixer/MixerConstantData.h"
#include "audio/mixer/MixerRuntime.h"
#include "object/serialize/LayoutTreeReader.h"
#include "object/serialize/SwappedBinaryReader.h"
#include "object/serialize/TypeLayoutBuilder.h"

#include <type_traits>
#include <vector>

namespace
{

template <class T> void CheckArray(uint32_t count, const RelativePointer<T>& data, size_t inputSize, uint32_t bytes)
{
    FUZZ_CHECK(uint64_t(count) * bytes <= inputSize);
    FUZZ_CHECK(count == 0 || !data.IsNull());
}

void CheckBlock(const MixerConstantData& d, size_t inputSize)
{
    CheckArray(d.groupCount, d.groups, inputSize, 16);
    CheckArray(d.effectCount, d.effects, inputSize, 28);
    CheckArray(d.snapshotCount, d.snapshotRecords, inputSize, 16);
    CheckArray(d.groupNamesSize, d.groupNames, inputSize, 1);
    CheckArray(d.exposedCount, d.exposedNameHashes, inputSize, 4);
    std::vector<MixerId> ids;
    MixerRuntime::FindGroupsByPath(d, "", ids);
    FUZZ_CHECK(ids.size() <= d.groupCount);
    MixerRuntime::FindSnapshot(d, "Snapshot");
    MixerRuntime::FindExposedParameter(d, "Volume");
    for (uint32_t i = 0; i < d.effectCount; ++i)
        if (d.effects[i].effectType >= kMixerEffectPluginBase)
            FUZZ_CHECK(MixerNameAt(d.pluginNames.Get(), d.pluginNamesSize,
                                   uint32_t(d.effects[i].effectType - kMixerEffectPluginBase)) != nullptr);
}

template <class Reader> void ReadOne(const std::vector<uint8_t>& bytes, const LayoutTree& tree)
{
    MixerDataAllocator& allocator = GetMixerDataAllocator();
    const uint64_t before = allocator.GetLiveBytes();
    DynamicArray<uint8_t> array = ToArray(bytes);
    ByteArrayBlockSource source(array);
    MixerConstantData* root = AllocateMixerConstantData(allocator);
    bool agree = true;
    bool failed = false;
    auto run = [&](auto& reader)
    {
        reader.SetBlobAllocator(&allocator);
        if constexpr (std::is_same_v<std::decay_t<decltype(reader)>, LayoutTreeReader>)
        {
            reader.Init(LayoutTreeIterator(&tree, 0), 0, array.size(), 0, MemoryCategory::Default);
            reader.OpenStream(&source);
            reader.BeginField(kTransferRootFieldName, "Root", nullptr, true);
            TransferMixerConstantData(reader, *root, "m_MixerConstant", agree);
            reader.EndField();
        }
        else
        {
            reader.Init(&source, 0, array.size());
            TransferMixerConstantData(reader, *root, "m_MixerConstant", agree);
        }
        failed = reader.HasError();
        reader.End();
    };
    if constexpr (std::is_same_v<Reader, LayoutTreeReader>)
    {
        LayoutTreeReader reader;
        run(reader);
    }
    else
    {
        Reader reader(std::is_same_v<Reader, SwappedBinaryReader> ? kTransferSwapBytes : 0u);
        run(reader);
    }
    if (agree && !failed && FindMixerConstantDataFault(*root) == nullptr)
        CheckBlock(*root, bytes.size());
    FreeMixerConstantData(root, allocator);
    FUZZ_CHECK(allocator.GetLiveBytes() == before);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    QuietFuzzLog();
    const std::vector<uint8_t> bytes(data, data + size);
    LayoutTree tree(MemoryCategory::Default);
    {
        MixerConstantData empty;
        bool agree = true;
        TypeLayoutBuilder builder(tree, 0, nullptr, 0);
        builder.BeginField(kTransferRootFieldName, "Root", nullptr, 0);
        TransferMixerConstantData(builder, empty, "m_MixerConstant", agree);
        builder.EndField();
    }
    ReadOne<BinaryReader>(bytes, tree);
    ReadOne<SwappedBinaryReader>(bytes, tree);
    ReadOne<LayoutTreeReader>(bytes, tree);
    return 0;
}
