/*
 * Times JSON writing, reading and bare parsing on three kinds of data: a flat object of many
 * fields, records of mixed fields and records made up of numbers. The inputs are function-local
 * statics, built once on first use and then shared by the benchmarks that are compared. Reading
 * benchmarks start from a text and fill a vector of records; writing benchmarks start from such a
 * vector and finish with a text whose size is reported. In-place parsers overwrite their input, so
 * they get a new, null-terminated copy in each pass. A field added to a record has to be added to
 * its text and to each of its readers and writers.
 */
#include "core/memory/Allocation.h"
#include "core/sync/ThreadIdentity.h"
#include "web/json/JsonReader.h"
#include "web/json/JsonWriter.h"

#include <benchmark/benchmark.h>
#include <nlohmann/json.hpp>
#include <rapidjson/document.h>
#include <rapidjson/prettywriter.h>
#include <rapidjson/stringbuffer.h>
#include <rapidjson/writer.h>

#include <cstdio>
#include <string>
#include <vector>

// Writing a 10,000-field object (compact and pretty) with JsonWriter, against
// nlohmann-json building and dumping the same document and RapidJSON's own
// writer over a hand-built document (the floor). Reading a 1 MB document of
// records into fields with JsonReader, against nlohmann's parse plus the same
// walk and RapidJSON's in-situ parse plus the walk (the floor); writing the
// same records back, against RapidJSON's DOM (the floor). The reader's parse
// against the same iterative parse without the depth limit.

namespace
{

// As in the program: the memory manager active on the main thread, so the
// documents' temporary blocks come from the thread's own allocators.
const bool kMemoryManagerActive = [] {
    // Runs while the namespace's variables are initialized, ahead of the benchmarks. The main
    // thread's id is set before the memory manager starts. The String objects below sit in
    // function-local statics, so they are made on first use, after this.
    SetMainThreadId(CurrentThreadId());
    InitMemoryManager();
    return true;
}();

// With the kind chosen by i % 3, this gives 3334 integers, 3333 doubles and 3333 texts.
constexpr int kFieldCount = 10000;

std::vector<std::string> FieldNames()
{
    std::vector<std::string> names;
    for (int i = 0; i < kFieldCount; ++i)
        names.push_back("field" + std::to_string(i));
    return names;
}

// Shared by the three field writers, so making the names isn't repeated in each pass.
const std::vector<std::string>& Names()
{
    static const std::vector<std::string> names = FieldNames();
    return names;
}

const String& Text()
{
    static const String text("some field text");
    return text;
}

// Argument 0 asks for compact text and 1 for pretty text. The writer is made and destroyed in each
// pass, so building the document is timed together with turning it into text.
void JsonWriterFields(benchmark::State& state)
{
    const bool pretty = state.range(0) != 0;
    size_t bytes = 0;
    for (auto _ : state)
    {
        JsonWriter writer(0);
        for (int i = 0; i < kFieldCount; ++i)
        {
            const char* name = Names()[size_t(i)].c_str();
            // Field 3 is the integer 21, field 4 the double 1.0 and field 5 the shared text. The
            // two peers use the same rule, so a change here belongs in all three.
            switch (i % 3)
            {
            case 0:
            {
                // WriteField takes the value by address, so the computed number needs a variable
                // of its own.
                const int32_t value = i * 7;
                writer.WriteField(&value, name, 0);
                break;
            }
            case 1:
            {
                const double value = i * 0.25;
                writer.WriteField(&value, name, 0);
                break;
            }
            default:
                writer.WriteField(&Text(), name, 0);
            }
        }
        String out;
        writer.ToText(out, pretty);
        // The size is the same in each pass, so keeping the last one is enough for the counter.
        bytes = out.size();
        benchmark::DoNotOptimize(out.data());
    }
    state.counters["bytes"] = double(bytes);
}
BENCHMARK(JsonWriterFields)->Arg(0)->Arg(1)->Unit(benchmark::kMicrosecond);

// Indexing a missing name inserts it. The default object is a sorted map, so each insertion is a
// search, and the text lists field10 ahead of field2.
void NlohmannFields(benchmark::State& state)
{
    const bool pretty = state.range(0) != 0;
    for (auto _ : state)
    {
        nlohmann::json document = nlohmann::json::object();
        for (int i = 0; i < kFieldCount; ++i)
        {
            const std::string& name = Names()[size_t(i)];
            switch (i % 3)
            {
            case 0:
                document[name] = i * 7;
                break;
            case 1:
                document[name] = i * 0.25;
                break;
            default:
                document[name] = Text().c_str();
            }
        }
        // The argument is the indent width; without it, dump writes a single line.
        std::string out = pretty ? document.dump(4) : document.dump();
        benchmark::DoNotOptimize(out.data());
    }
}
BENCHMARK(NlohmannFields)->Arg(0)->Arg(1)->Unit(benchmark::kMicrosecond);

// AddMember appends without looking for an existing key, so this peer does no search while it
// builds. The names are known to be distinct.
void RapidJsonFloorFields(benchmark::State& state)
{
    const bool pretty = state.range(0) != 0;
    for (auto _ : state)
    {
        rapidjson::Document document;
        document.SetObject();
        auto& allocator = document.GetAllocator();
        for (int i = 0; i < kFieldCount; ++i)
        {
            const std::string& name = Names()[size_t(i)];
            // Passing the allocator copies the characters into the document's pool; the text
            // values below are copied the same way.
            rapidjson::Value key(name.c_str(), rapidjson::SizeType(name.size()), allocator);
            rapidjson::Value value;
            switch (i % 3)
            {
            case 0:
                value.SetInt(i * 7);
                break;
            case 1:
                value.SetDouble(i * 0.25);
                break;
            default:
                value.SetString(Text().c_str(), rapidjson::SizeType(Text().size()), allocator);
            }
            // Moves key and value into the document and leaves both null, which is why they are
            // declared anew for each field.
            document.AddMember(key, value, allocator);
        }
        rapidjson::StringBuffer buffer;
        if (pretty)
        {
            // Indents by four spaces by default, like dump(4) in the nlohmann peer.
            rapidjson::PrettyWriter<rapidjson::StringBuffer> writer(buffer);
            document.Accept(writer);
        }
        else
        {
            rapidjson::Writer<rapidjson::StringBuffer> writer(buffer);
            document.Accept(writer);
        }
        benchmark::DoNotOptimize(buffer.GetString());
    }
}
BENCHMARK(RapidJsonFloorFields)->Arg(0)->Arg(1)->Unit(benchmark::kMicrosecond);

// About 1 MB: records of eight fields each.
const std::string& RecordText()
{
    // Record 3 reads {"id":3,"count":9,"scale":0.003000,"name":"record
    // 3","flag":true,"big":3000009,"ratio":1.500,"tag":"t3"}. The size is tested before a record
    // is added, so the text ends with the record that reaches 1,000,000 bytes.
    static const std::string text = [] {
        std::string t = "{\"records\":[";
        for (int i = 0; t.size() < 1000000; ++i)
        {
            // A record has to fit in here: snprintf cuts off what doesn't, and a cut record would
            // break the JSON.
            char record[256];
            // The comma leads each record but the first, so the closing bracket can follow the
            // last one directly.
            std::snprintf(record, sizeof(record),
                          "%s{\"id\":%d,\"count\":%u,\"scale\":%.6f,\"name\":\"record %d\",\"flag\":%s,"
                          "\"big\":%lld,\"ratio\":%.3f,\"tag\":\"t%d\"}",
                          i ? "," : "", i, unsigned(i) * 3u, i * 0.001, i, i % 2 ? "true" : "false",
                          (long long)i * 1000003LL, i * 0.5, i % 97);
            t += record;
        }
        return t + "]}";
    }();
    return text;
}

// The types follow the values in RecordText. The member big needs 64 bits because i * 1000003
// passes the int32_t range from i = 2148 on.
struct Record
{
    int32_t id;
    uint32_t count;
    float scale;
    String name;
    bool flag;
    int64_t big;
    double ratio;
    String tag;
};

// Our reader over the text's "records" array, one record made from each
// element by read (reader, record); the text is copied afresh each pass, as
// the reader parses in place.
template <class Record, class Read>
void WalkRecordsWithOurReader(benchmark::State& state, const std::string& text, Read read)
{
    // Both vectors live outside the loop and keep their capacity, so later passes mostly avoid
    // growing them.
    std::vector<char> buffer;
    std::vector<Record> records;
    for (auto _ : state)
    {
        // The copy is part of the timed work. The RapidJSON floor makes the same copy, which keeps
        // the two comparable.
        buffer.assign(text.begin(), text.end());
        // The parser gets a pointer and no length, so the text has to end in a zero; assign copies
        // the characters without the string's own terminator.
        buffer.push_back('\0');
        String error;
        JsonReader* reader = ParseJsonText(buffer.data(), 0, error);
        records.clear();
        JsonReader::FieldScope list(*reader, "records", 0, JsonReader::kArrayTypeName);
        // Kept in a variable because the loop makes one element after another the current value,
        // while the search goes on in the array.
        const JsonNode* array = reader->GetCurrentValue();
        // With a null name the loop takes one element per call and ends when null comes back.
        while (const JsonNode* element = reader->FindMember(array, nullptr))
        {
            // ReadField looks names up in the current value, so the element has to be current
            // before read is called.
            reader->SetCurrentValue(element);
            // The reference from emplace_back holds until the vector next grows, so read has to
            // finish with the record here and not keep it.
            read(*reader, records.emplace_back());
        }
        // The last element is still current after the loop; this puts the array back.
        reader->SetCurrentValue(array);
        DestroyJsonReader(reader);
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(text.size()));
}

// The callback fills one Record from the current element. Its names must match those written by
// RecordText.
void JsonReaderWalk(benchmark::State& state)
{
    WalkRecordsWithOurReader<Record>(state, RecordText(), [](JsonReader& reader, Record& r) {
        reader.ReadField(&r.id, "id", 0);
        reader.ReadField(&r.count, "count", 0);
        reader.ReadField(&r.scale, "scale", 0);
        reader.ReadField(&r.name, "name", 0);
        reader.ReadField(&r.flag, "flag", 0);
        reader.ReadField(&r.big, "big", 0);
        reader.ReadField(&r.ratio, "ratio", 0);
        reader.ReadField(&r.tag, "tag", 0);
    });
}
BENCHMARK(JsonReaderWalk)->Unit(benchmark::kMillisecond);

void NlohmannWalk(benchmark::State& state)
{
    std::vector<Record> records;
    for (auto _ : state)
    {
        // Parses from the constant string and leaves it unchanged, so this peer needs no copy of
        // the text.
        nlohmann::json document = nlohmann::json::parse(RecordText());
        records.clear();
        for (const nlohmann::json& element : document["records"])
        {
            Record& r = records.emplace_back();
            r.id = element["id"].get<int32_t>();
            r.count = element["count"].get<uint32_t>();
            r.scale = element["scale"].get<float>();
            // get_ref gives access to the stored string without making a temporary std::string
            // first.
            r.name = element["name"].get_ref<const std::string&>().c_str();
            r.flag = element["flag"].get<bool>();
            r.big = element["big"].get<int64_t>();
            r.ratio = element["ratio"].get<double>();
            r.tag = element["tag"].get_ref<const std::string&>().c_str();
        }
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(RecordText().size()));
}
BENCHMARK(NlohmannWalk)->Unit(benchmark::kMillisecond);

// The records of a parsed document, appended to records.
void ReadRapidJsonRecords(const rapidjson::Document& document, std::vector<Record>& records)
{
    // The typed getters assert the kind of value, so the text must hold what the Record members
    // expect. Records() keeps the result after its buffer is gone, so name and tag must own their
    // characters.
    for (const rapidjson::Value& element : document["records"].GetArray())
    {
        Record& r = records.emplace_back();
        r.id = element["id"].GetInt();
        r.count = element["count"].GetUint();
        // The number is parsed as a double and then narrowed to the float member.
        r.scale = float(element["scale"].GetDouble());
        // The length is passed along, so the characters needn't be counted again.
        r.name.Assign(element["name"].GetString(), element["name"].GetStringLength());
        r.flag = element["flag"].GetBool();
        r.big = element["big"].GetInt64();
        r.ratio = element["ratio"].GetDouble();
        r.tag.Assign(element["tag"].GetString(), element["tag"].GetStringLength());
    }
}

void RapidJsonFloorWalk(benchmark::State& state)
{
    std::vector<char> buffer;
    std::vector<Record> records;
    for (auto _ : state)
    {
        buffer.assign(RecordText().begin(), RecordText().end());
        buffer.push_back('\0');
        rapidjson::Document document;
        // Decodes strings inside the buffer and lets the document point into it. The buffer must
        // therefore outlive the document, and it has to be filled again for the next pass.
        document.ParseInsitu(buffer.data());
        records.clear();
        ReadRapidJsonRecords(document, records);
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(RecordText().size()));
}
BENCHMARK(RapidJsonFloorWalk)->Unit(benchmark::kMillisecond);

// Writing the same records back: JsonWriter (an array field of record
// objects) against RapidJSON's own DOM built and written alike; both texts are
// the same bytes.
const std::vector<Record>& Records()
{
    // Read once from RecordText. Both writers start from these values, so scale has already been
    // rounded to float for both of them.
    static const std::vector<Record> records = [] {
        std::vector<Record> read;
        std::vector<char> buffer(RecordText().begin(), RecordText().end());
        buffer.push_back('\0');
        rapidjson::Document document;
        document.ParseInsitu(buffer.data());
        ReadRapidJsonRecords(document, read);
        return read;
    }();
    return records;
}

void JsonWriterRecords(benchmark::State& state)
{
    size_t bytes = 0;
    for (auto _ : state)
    {
        JsonWriter writer(0);
        {
            // The scope sits in its own block so that the "records" field is closed before ToText
            // is called.
            JsonWriter::FieldScope list(writer, "records", 0);
            // Makes the field's value an array before the first element is written into it.
            writer.SetValueArray();
            for (const Record& r : Records())
            {
                // One scope per record, closed at the end of the loop body, so the next record
                // becomes a sibling and isn't nested in this one.
                JsonWriter::FieldScope element(writer, JsonWriter::kElementName, 0);
                writer.WriteField(&r.id, "id", 0);
                writer.WriteField(&r.count, "count", 0);
                writer.WriteField(&r.scale, "scale", 0);
                writer.WriteField(&r.name, "name", 0);
                writer.WriteField(&r.flag, "flag", 0);
                writer.WriteField(&r.big, "big", 0);
                writer.WriteField(&r.ratio, "ratio", 0);
                writer.WriteField(&r.tag, "tag", 0);
            }
        }
        String out;
        writer.ToText(out, false);
        bytes = out.size();
        benchmark::DoNotOptimize(out.data());
    }
    state.counters["bytes"] = double(bytes);
}
BENCHMARK(JsonWriterRecords)->Unit(benchmark::kMillisecond);

// Builds the whole DOM again in each pass, as JsonWriterRecords does, and takes the fields in the
// same order.
void RapidJsonFloorWriteRecords(benchmark::State& state)
{
    size_t bytes = 0;
    for (auto _ : state)
    {
        rapidjson::Document document;
        document.SetObject();
        auto& allocator = document.GetAllocator();
        rapidjson::Value list(rapidjson::kArrayType);
        for (const Record& r : Records())
        {
            rapidjson::Value element(rapidjson::kObjectType);
            // A literal key is stored as a reference, with no copy; literals last for the whole
            // program, so that holds.
            element.AddMember("id", r.id, allocator);
            element.AddMember("count", r.count, allocator);
            // The float is written as the double it widens to: 0.001 read into a float comes out
            // as 0.0010000000474974513.
            element.AddMember("scale", double(r.scale), allocator);
            element.AddMember("name", rapidjson::Value(r.name.c_str(), rapidjson::SizeType(r.name.size()), allocator),
                              allocator);
            element.AddMember("flag", r.flag, allocator);
            element.AddMember("big", r.big, allocator);
            element.AddMember("ratio", r.ratio, allocator);
            element.AddMember("tag", rapidjson::Value(r.tag.c_str(), rapidjson::SizeType(r.tag.size()), allocator),
                              allocator);
            // Moves the element into the list and leaves it null, so it costs no deep copy.
            list.PushBack(element, allocator);
        }
        document.AddMember("records", list, allocator);
        rapidjson::StringBuffer buffer;
        rapidjson::Writer<rapidjson::StringBuffer> writer(buffer);
        document.Accept(writer);
        // The same measure as the counter in JsonWriterRecords, so a difference between the two
        // shows that the texts have drifted apart.
        bytes = buffer.GetSize();
        benchmark::DoNotOptimize(buffer.GetString());
    }
    state.counters["bytes"] = double(bytes);
}
BENCHMARK(RapidJsonFloorWriteRecords)->Unit(benchmark::kMillisecond);

// The reader's parse (iterative, through the depth limit) against the same
// iterative in-situ parse into the same kind of document without it.
void ParseWithDepthLimit(benchmark::State& state)
{
    // Constructs the reader directly and reads no fields, so what is timed is the copy, the parse
    // and the release of the document.
    std::vector<char> buffer;
    for (auto _ : state)
    {
        buffer.assign(RecordText().begin(), RecordText().end());
        buffer.push_back('\0');
        JsonReader reader(buffer.data(), 0, MemoryCategory::Temporary, true);
        // Uses the parse's result, so the work can't be dropped as unused.
        benchmark::DoNotOptimize(reader.GetParseErrorCode());
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(RecordText().size()));
}
BENCHMARK(ParseWithDepthLimit)->Unit(benchmark::kMillisecond);

void ParseWithoutDepthLimit(benchmark::State& state)
{
    using Document = rapidjson::GenericDocument<rapidjson::UTF8<>, JsonPoolAllocator, JsonAllocator>;
    std::vector<char> buffer;
    // One allocator serves all passes. The pool and the document hold pointers to it, so it is
    // declared first and outlives them.
    JsonAllocator allocator;
    for (auto _ : state)
    {
        buffer.assign(RecordText().begin(), RecordText().end());
        buffer.push_back('\0');
        // New for each pass, and declared before the document, so the document is destroyed while
        // its pool still exists.
        JsonPoolAllocator pool(kJsonPoolChunkSize, &allocator);
        Document document(&pool, 1024, &allocator);
        // The iterative flag makes the parser keep its nesting on an explicit stack instead of
        // recursing. Without it this would be a different algorithm from the one being compared.
        document.ParseInsitu<rapidjson::kParseIterativeFlag>(buffer.data());
        benchmark::DoNotOptimize(document.HasParseError());
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(RecordText().size()));
}
BENCHMARK(ParseWithoutDepthLimit)->Unit(benchmark::kMillisecond);

} // namespace

// ---- number-heavy records -----------------------------------------------------------------------------
//
// About 1 MB of records of 30 numbers each in three nested objects, as the
// program writes its components: two integers, sixteen floats (written as the
// shortest text of the double each one widens to, up to 17 digits) and twelve
// doubles of assorted lengths. Read into fields with JsonReader against
// RapidJSON's in-situ parse plus the same walk, and written back against
// RapidJSON's DOM built and written alike (the floors).

namespace
{

// 2 + 10 + 6 + 12 gives the thirty numbers of a record. The array lengths are repeated in the name
// tables and in the loops that read and write them, so they have to change together.
struct NumberRecord
{
    int32_t id;
    uint32_t frame;
    float pose[10];
    float bounds[6];
    double motion[12];
};

// Name i belongs to element i of the matching array. Readers and writers alike go through these
// tables, so reordering a table alone changes which number goes under which name on both sides.
constexpr const char* kPoseNames[10] = {"px", "py", "pz", "rx", "ry", "rz", "rw", "sx", "sy", "sz"};
constexpr const char* kBoundsNames[6] = {"minx", "miny", "minz", "maxx", "maxy", "maxz"};
constexpr const char* kMotionNames[12] = {"vx", "vy", "vz",   "ax",   "ay",   "az",
                                          "t0", "t1", "mass", "drag", "spin", "bias"};

// Used for making the input text and by the timed RapidJSON writer, so both have the same names
// and order. Sink is the type of the document's allocator, deduced from the call.
template <class Sink> void AddNumberRecord(rapidjson::Value& element, const NumberRecord& r, Sink& allocator)
{
    element.AddMember("id", r.id, allocator);
    element.AddMember("frame", r.frame, allocator);
    rapidjson::Value pose(rapidjson::kObjectType);
    // StringRef stores the pointer without copying, which works because the names are constants
    // that outlive the documents. The float is widened here explicitly.
    for (int i = 0; i < 10; ++i)
        pose.AddMember(rapidjson::StringRef(kPoseNames[i]), double(r.pose[i]), allocator);
    // Moves the finished object in, so pose is null afterwards and must not be filled any further.
    element.AddMember("pose", pose, allocator);
    rapidjson::Value bounds(rapidjson::kObjectType);
    for (int i = 0; i < 6; ++i)
        bounds.AddMember(rapidjson::StringRef(kBoundsNames[i]), double(r.bounds[i]), allocator);
    element.AddMember("bounds", bounds, allocator);
    rapidjson::Value motion(rapidjson::kObjectType);
    for (int i = 0; i < 12; ++i)
        motion.AddMember(rapidjson::StringRef(kMotionNames[i]), r.motion[i], allocator);
    element.AddMember("motion", motion, allocator);
}

// The seed is fixed, so each run gets the same 2000 records.
const std::vector<NumberRecord>& MadeNumberRecords()
{
    static const std::vector<NumberRecord> records = []
    {
        std::vector<NumberRecord> made;
        uint32_t state = 12345;
        auto next = [&state]
        {
            // Unsigned arithmetic wraps modulo 2^32, as the generator needs. Dropping the low 8
            // bits removes the ones that repeat soonest and leaves a value below 2^24.
            state = state * 1664525u + 1013904223u;
            return state >> 8;
        };
        for (int i = 0; i < 2000; ++i)
        {
            NumberRecord r{};
            r.id = i;
            r.frame = uint32_t(i) * 7u;
            // Gives -100 to 99.999 in steps of 0.001. The cast to int comes before the
            // subtraction, which would wrap in unsigned arithmetic. The first draw is 342300,
            // which leaves 142300 after the remainder, then 42300, so px of record 0 is 42.3.
            for (float& v : r.pose)
                v = float(int(next() % 200000) - 100000) / 1000.0f;
            // Quarters from 0 to 1023.75, which a float holds exactly and which make short texts.
            for (float& v : r.bounds)
                v = float(next() % 4096) * 0.25f;
            // Three kinds in turn: halves from 0 to 499.5, fractions below 1 in steps of 1/2^24
            // with long decimal texts, and thousandths from 0 to 99.999. Together they exercise
            // both short and long numbers in the parser and the writer.
            for (int k = 0; k < 12; ++k)
                r.motion[k] = k % 3 == 0   ? double(next() % 1000) * 0.5
                              : k % 3 == 1 ? double(next()) / 16777216.0
                                           : double(next() % 100000) / 1000.0;
            made.push_back(r);
        }
        return made;
    }();
    return records;
}

const std::string& NumberRecordText()
{
    static const std::string text = []
    {
        rapidjson::Document document;
        document.SetObject();
        auto& allocator = document.GetAllocator();
        rapidjson::Value list(rapidjson::kArrayType);
        for (const NumberRecord& r : MadeNumberRecords())
        {
            rapidjson::Value element(rapidjson::kObjectType);
            AddNumberRecord(element, r, allocator);
            list.PushBack(element, allocator);
        }
        document.AddMember("records", list, allocator);
        rapidjson::StringBuffer buffer;
        rapidjson::Writer<rapidjson::StringBuffer> writer(buffer);
        document.Accept(writer);
        // Copies the text out, because the buffer ends with the lambda.
        return std::string(buffer.GetString(), buffer.GetSize());
    }();
    return text;
}

// Uses the same walk as the mixed records, with NumberRecord as the record type and a callback
// that enters three nested objects.
void JsonReaderNumberWalk(benchmark::State& state)
{
    WalkRecordsWithOurReader<NumberRecord>(state, NumberRecordText(), [](JsonReader& reader, NumberRecord& r) {
        reader.ReadField(&r.id, "id", 0);
        reader.ReadField(&r.frame, "frame", 0);
        {
            // The braces close this scope before "bounds" is entered. If it stayed open, the next
            // name would be looked up inside pose.
            JsonReader::FieldScope pose(reader, "pose", 0, kJsonDefaultTypeName);
            for (int i = 0; i < 10; ++i)
                reader.ReadField(&r.pose[i], kPoseNames[i], 0);
        }
        {
            JsonReader::FieldScope bounds(reader, "bounds", 0, kJsonDefaultTypeName);
            for (int i = 0; i < 6; ++i)
                reader.ReadField(&r.bounds[i], kBoundsNames[i], 0);
        }
        {
            JsonReader::FieldScope motion(reader, "motion", 0, kJsonDefaultTypeName);
            for (int i = 0; i < 12; ++i)
                reader.ReadField(&r.motion[i], kMotionNames[i], 0);
        }
    });
}
BENCHMARK(JsonReaderNumberWalk)->Unit(benchmark::kMillisecond);

void RapidJsonFloorNumberWalk(benchmark::State& state)
{
    std::vector<char> buffer;
    std::vector<NumberRecord> records;
    for (auto _ : state)
    {
        buffer.assign(NumberRecordText().begin(), NumberRecordText().end());
        buffer.push_back('\0');
        rapidjson::Document document;
        document.ParseInsitu(buffer.data());
        records.clear();
        for (const rapidjson::Value& element : document["records"].GetArray())
        {
            NumberRecord& r = records.emplace_back();
            r.id = element["id"].GetInt();
            r.frame = element["frame"].GetUint();
            // The nested object is found once per record. By default RapidJSON then finds a member
            // by comparing names from the front, so "sz" is reached after nine others.
            const rapidjson::Value& pose = element["pose"];
            // The text holds the widened double, so narrowing it gives back the float that was
            // written.
            for (int i = 0; i < 10; ++i)
                r.pose[i] = float(pose[kPoseNames[i]].GetDouble());
            const rapidjson::Value& bounds = element["bounds"];
            for (int i = 0; i < 6; ++i)
                r.bounds[i] = float(bounds[kBoundsNames[i]].GetDouble());
            const rapidjson::Value& motion = element["motion"];
            for (int i = 0; i < 12; ++i)
                r.motion[i] = motion[kMotionNames[i]].GetDouble();
        }
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(NumberRecordText().size()));
}
BENCHMARK(RapidJsonFloorNumberWalk)->Unit(benchmark::kMillisecond);

// Writes the same members in the same order as AddNumberRecord, with nested scopes taking the
// place of nested values.
void JsonWriterNumberRecords(benchmark::State& state)
{
    size_t bytes = 0;
    for (auto _ : state)
    {
        JsonWriter writer(0);
        {
            JsonWriter::FieldScope list(writer, "records", 0);
            writer.SetValueArray();
            for (const NumberRecord& r : MadeNumberRecords())
            {
                JsonWriter::FieldScope element(writer, JsonWriter::kElementName, 0);
                writer.WriteField(&r.id, "id", 0);
                writer.WriteField(&r.frame, "frame", 0);
                {
                    // The scope ends with its braces, which makes pose, bounds and motion siblings
                    // within the record.
                    JsonWriter::FieldScope pose(writer, "pose", 0);
                    for (int i = 0; i < 10; ++i)
                        writer.WriteField(&r.pose[i], kPoseNames[i], 0);
                }
                {
                    JsonWriter::FieldScope bounds(writer, "bounds", 0);
                    for (int i = 0; i < 6; ++i)
                        writer.WriteField(&r.bounds[i], kBoundsNames[i], 0);
                }
                {
                    JsonWriter::FieldScope motion(writer, "motion", 0);
                    for (int i = 0; i < 12; ++i)
                        writer.WriteField(&r.motion[i], kMotionNames[i], 0);
                }
            }
        }
        String out;
        writer.ToText(out, false);
        bytes = out.size();
        benchmark::DoNotOptimize(out.data());
    }
    // Reported beside the time, so the size of this text can be held against that of the RapidJSON
    // writer.
    state.counters["bytes"] = double(bytes);
}
BENCHMARK(JsonWriterNumberRecords)->Unit(benchmark::kMillisecond);

void RapidJsonFloorWriteNumberRecords(benchmark::State& state)
{
    size_t bytes = 0;
    for (auto _ : state)
    {
        rapidjson::Document document;
        document.SetObject();
        auto& allocator = document.GetAllocator();
        rapidjson::Value list(rapidjson::kArrayType);
        for (const NumberRecord& r : MadeNumberRecords())
        {
            rapidjson::Value element(rapidjson::kObjectType);
            AddNumberRecord(element, r, allocator);
            // The same helper and the same compact writer made the input text, so this pass
            // produces the bytes of NumberRecordText again.
            list.PushBack(element, allocator);
        }
        document.AddMember("records", list, allocator);
        rapidjson::StringBuffer buffer;
        rapidjson::Writer<rapidjson::StringBuffer> writer(buffer);
        document.Accept(writer);
        bytes = buffer.GetSize();
        benchmark::DoNotOptimize(buffer.GetString());
    }
    state.counters["bytes"] = double(bytes);
}
BENCHMARK(RapidJsonFloorWriteNumberRecords)->Unit(benchmark::kMillisecond);

} // namespace
