/*
 * Times writing 1000 records and reading them all back, once through BitStream and once through a
 * byte vector. Neither format stores field tags, so each read loop has to take the fields in
 * exactly the order its write loop put them. Both benchmarks also report bytes_per_record, which
 * sets the size of the two encodings beside their speed.
 */
#include "network/peer/BitStream.h"
#include "network/peer/StringCompressor.h"

#include <arpa/inet.h>
#include <benchmark/benchmark.h>

#include <cstring>
#include <string>
#include <vector>

// A mixed record (integers, floats, booleans and a short name) written and read
// back: our bit stream, which packs the booleans into bits and the name with
// the string compressor, against a plain byte vector with htonl-style swaps.

namespace
{

struct Record
{
    int32_t id;
    int32_t group;
    uint16_t flags;
    float x, y, z;
    bool visible, owned;
    std::string name;
};

const Record kRecord{4242, 7, 0x1234, 1.5f, -2.25f, 1024.0f, true, false, "player_name_42"};
constexpr int kRecordsPerIteration = 1000;

void OursWriteRead(benchmark::State& state)
{
    BitStream stream;
    String name(kRecord.name.c_str());
    for (auto _ : state)
    {
        // Starts each pass from an empty stream, so the byte count taken after the loop covers one
        // pass of 1000 records, not all of them.
        stream.Reset();
        for (int i = 0; i < kRecordsPerIteration; ++i)
        {
            // Adding i makes the records differ: the ids run from 4242 to 5241.
            stream.Write(kRecord.id + i);
            stream.Write(kRecord.group);
            stream.Write(kRecord.flags);
            stream.Write(kRecord.x);
            stream.Write(kRecord.y);
            stream.Write(kRecord.z);
            stream.Write(kRecord.visible);
            stream.Write(kRecord.owned);
            WriteCompressedString(stream, name);
        }
        Record out{};
        String text;
        int64_t sum = 0;
        for (int i = 0; i < kRecordsPerIteration; ++i)
        {
            stream.Read(out.id);
            stream.Read(out.group);
            stream.Read(out.flags);
            stream.Read(out.x);
            stream.Read(out.y);
            stream.Read(out.z);
            stream.Read(out.visible);
            stream.Read(out.owned);
            ReadCompressedString(stream, text);
            // The sum depends on the decoded id and name, and handing it to DoNotOptimize keeps
            // the compiler from dropping that work.
            sum += out.id + int64_t(text.size());
        }
        benchmark::DoNotOptimize(sum);
    }
    state.SetItemsProcessed(int64_t(state.iterations()) * kRecordsPerIteration);
    state.counters["bytes_per_record"] = double(stream.GetBytesUsed()) / kRecordsPerIteration;
}

// Appends the value with its high byte first: 4242 is 0x1092 and becomes 00 00 10 92.
void PutU32(std::vector<uint8_t>& out, uint32_t value)
{
    const uint32_t big = htonl(value);
    const uint8_t* bytes = reinterpret_cast<const uint8_t*>(&big);
    out.insert(out.end(), bytes, bytes + 4);
}

// Moves the caller's pointer on by four, so successive calls walk through the buffer; at least
// four bytes must be left. The copy through memcpy matters because a record takes 42 bytes (10 for
// the integers, 12 for the floats, 2 for the booleans, 4 for the length, 14 for the name), so the
// second one starts at offset 42, which is not aligned for a uint32_t.
uint32_t GetU32(const uint8_t*& in)
{
    uint32_t big;
    std::memcpy(&big, in, 4);
    in += 4;
    return ntohl(big);
}

void PeerWriteRead(benchmark::State& state)
{
    std::vector<uint8_t> out;
    for (auto _ : state)
    {
        // clear keeps the vector's capacity, so passes after the first append without growing the
        // buffer.
        out.clear();
        for (int i = 0; i < kRecordsPerIteration; ++i)
        {
            PutU32(out, uint32_t(kRecord.id + i));
            PutU32(out, uint32_t(kRecord.group));
            const uint16_t flags = htons(kRecord.flags);
            out.insert(out.end(), reinterpret_cast<const uint8_t*>(&flags), reinterpret_cast<const uint8_t*>(&flags) + 2);
            for (float f : {kRecord.x, kRecord.y, kRecord.z})
            {
                uint32_t bits;
                // Copies the float's bit pattern instead of converting its value: 1.5f travels as
                // 0x3FC00000.
                std::memcpy(&bits, &f, 4);
                PutU32(out, bits);
            }
            out.push_back(kRecord.visible);
            out.push_back(kRecord.owned);
            // The length goes ahead of the characters because the reader has no terminator to look
            // for.
            PutU32(out, uint32_t(kRecord.name.size()));
            out.insert(out.end(), kRecord.name.begin(), kRecord.name.end());
        }
        // Taken only once all records are written, since an insert may move the vector's storage.
        const uint8_t* in = out.data();
        Record record{};
        int64_t sum = 0;
        for (int i = 0; i < kRecordsPerIteration; ++i)
        {
            record.id = int32_t(GetU32(in));
            record.group = int32_t(GetU32(in));
            uint16_t flags;
            std::memcpy(&flags, in, 2);
            in += 2;
            record.flags = ntohs(flags);
            for (float* f : {&record.x, &record.y, &record.z})
            {
                const uint32_t bits = GetU32(in);
                std::memcpy(f, &bits, 4);
            }
            record.visible = *in++ != 0;
            record.owned = *in++ != 0;
            const uint32_t length = GetU32(in);
            record.name.assign(reinterpret_cast<const char*>(in), length);
            in += length;
            sum += record.id + int64_t(record.name.size());
        }
        benchmark::DoNotOptimize(sum);
    }
    state.SetItemsProcessed(int64_t(state.iterations()) * kRecordsPerIteration);
    state.counters["bytes_per_record"] = double(out.size()) / kRecordsPerIteration;
}

} // namespace

BENCHMARK(OursWriteRead);
BENCHMARK(PeerWriteRead);
