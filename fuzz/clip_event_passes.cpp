// Reading a clip's event array with the binary reader, the byte-swapped reader
// and the layout-tree reader. Whatever the input, every event that survives the
// read holds strings no longer than the input, none of the context words is set,
// and the array writes back and reads again to the same events.
#include "FuzzSupport.h"
#include "TransferFuzzSupport.h"
#include "animation/clips/ClipArray.h"
#include "animation/clips/ClipEvent.h"
#include "object/serialize/LayoutTreeReader.h"
#include "object/serialize/TypeLayoutBuilder.h"

#include <cstring>

namespace
{

using EventList = ClipArray<ClipEvent>;

template <class Pass> void TransferEvents(Pass& pass, EventList& events)
{
    TransferClipEventArray(pass, events, "m_Events");
}

const LayoutTree& EventLayout()
{
    static LayoutTree* tree = []
    {
        auto* built = new LayoutTree(MemoryCategory::Default);
        EventList model;
        TypeLayoutBuilder builder(*built, 0, nullptr, 0);
        builder.BeginField(kTransferRootFieldName, "ClipEvents", nullptr, 0);
        TransferEvents(builder, model);
        builder.EndField();
        return built;
    }();
    return *tree;
}

void ReadByLayout(EventList& events, const std::vector<uint8_t>& bytes)
{
    const DynamicArray<uint8_t> data = ToArray(bytes);
    ByteArrayBlockSource source(data);
    LayoutTreeReader reader;
    reader.Init(LayoutTreeIterator(&EventLayout(), 0), 0, data.size(), 0, MemoryCategory::Default);
    reader.OpenStream(&source);
    TransferEvents(reader, events);
    reader.End();
}

bool SameStoredFields(const ClipEvent& a, const ClipEvent& b)
{
    const bool sameTime = std::memcmp(&a.time, &b.time, 4) == 0;
    const bool sameFloat = std::memcmp(&a.floatParameter, &b.floatParameter, 4) == 0;
    return sameTime && sameFloat && a.functionName == b.functionName && a.stringParameter == b.stringParameter &&
           a.objectReference == b.objectReference && a.intParameter == b.intParameter &&
           a.messageOptions == b.messageOptions;
}

void Check(const EventList& events, size_t inputSize)
{
    for (const ClipEvent& event : events)
    {
        FUZZ_CHECK(event.functionName.size() <= inputSize);
        FUZZ_CHECK(event.stringParameter.size() <= inputSize);
        FUZZ_CHECK(!event.legacyState && !event.stateStatus && !event.clipInfo);
    }
    // What was read writes back and reads again unchanged.
    EventList copy = events;
    const std::vector<uint8_t> written = WriteWith([&](auto& w) { TransferEvents(w, copy); });
    EventList again;
    ReadWith(written, [&](auto& r) { TransferEvents(r, again); });
    FUZZ_CHECK(again.size() == events.size());
    for (uint32_t i = 0; i < events.size(); ++i)
        FUZZ_CHECK(SameStoredFields(again[i], events[i]));
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    static const bool ready = []
    {
        QuietFuzzLog();
        return true;
    }();
    FUZZ_CHECK(ready);
    const std::vector<uint8_t> bytes(data, data + size);
    {
        EventList events;
        ReadWith(bytes, [&](auto& r) { TransferEvents(r, events); });
        Check(events, size);
    }
    {
        EventList events;
        ReadWith<SwappedBinaryReader>(bytes, [&](auto& r) { TransferEvents(r, events); }, kTransferSwapBytes);
        Check(events, size);
    }
    {
        EventList events;
        ReadByLayout(events, bytes);
        Check(events, size);
    }
    return 0;
}
