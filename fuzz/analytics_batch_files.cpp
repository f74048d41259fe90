// An events file of a stored batch, read back in pieces of every size the
// first byte picks, and a response's header text as the analytics request
// parses it. Whatever the bytes: a piece size never changes what is read, a
// file written from the envelopes reads back as the same envelopes, and
// every parsed header name is upper case.
#include "FileFuzzSupport.h"
#include "FuzzSupport.h"

#include "files/FileConveniences.h"
#include "files/FileHandle.h"
#include "web/analytics/EventBatch.h"
#include "web/analytics/HttpRequest.h"

#include <string>
#include <vector>

namespace
{

constexpr const char* kEventsPath = "fuzzbatch:/events";
constexpr const char* kWrittenPath = "fuzzbatch:/written";

struct ReadEnvelopes
{
    bool ok = false;
    std::vector<std::pair<int32_t, std::string>> envelopes;
};

ReadEnvelopes ReadWith(const char* path, uint32_t pieceSize)
{
    ReadEnvelopes read;
    File file;
    if (!file.Open(path, 0, 1))
        return read;
    std::vector<char> buffer(pieceSize);
    EventEnvelopeList list;
    read.ok = list.ReadFile(file, buffer.data(), pieceSize);
    file.Close();
    for (uint32_t i = 0; i < list.Size(); ++i)
        read.envelopes.emplace_back(list[i]->eventClass, list[i]->text.c_str());
    return read;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    QuietFuzzLog();
    SetUpFuzzFiles("fuzzbatch:");
    FuzzInput input(data, size);
    const uint32_t pieceSize = 1 + input.Byte() % 64;
    const std::string headerText = input.Text();
    const std::string file = input.Rest();

    WebHeaderMap headers;
    int32_t status = -1;
    ParseResponseHeaders(String(headerText.data(), headerText.size()), headers, status, nullptr);
    for (const auto& [name, value] : headers)
        for (char c : name)
            FUZZ_CHECK(!(c >= 'a' && c <= 'z'));

    FUZZ_CHECK(WriteBytesToFile(file.data(), file.size(), kEventsPath));
    const ReadEnvelopes small = ReadWith(kEventsPath, pieceSize);
    const ReadEnvelopes whole = ReadWith(kEventsPath, uint32_t(file.size() + 1));
    FUZZ_CHECK(small.ok == whole.ok);
    FUZZ_CHECK(small.envelopes == whole.envelopes);

    EventEnvelopeList list;
    for (const auto& [eventClass, text] : whole.envelopes)
    {
        EventEnvelope* envelope = EventEnvelope::Create();
        envelope->eventClass = eventClass;
        envelope->text = text.c_str();
        list.Append(envelope);
        envelope->Release();
    }
    String lines;
    list.WriteLines(lines);
    FUZZ_CHECK(WriteBytesToFile(lines.data(), lines.size(), kWrittenPath));
    const ReadEnvelopes again = ReadWith(kWrittenPath, pieceSize);
    // Also an empty text and a class-0 text that starts like a class prefix.
    FUZZ_CHECK(again.envelopes == whole.envelopes);
    return 0;
}
