/*
 * Compares building two analytics JSON texts and looking up configuration values with common
 * library counterparts. A Make function supplies one fixed record to both text benchmarks of a
 * pair, which build a fresh text in each pass. The two look-up benchmarks share TableKeys and the
 * rule that even keys hold integers and odd keys hold text, and they add their results to a sum so
 * that the look-ups are used.
 */
#include "web/analytics/AnalyticsEvents.h"
#include "web/analytics/RemoteConfig.h"
#include "web/json/JsonReader.h"

#include <benchmark/benchmark.h>
#include <nlohmann/json.hpp>

#include <map>
#include <mutex>
#include <string>
#include <variant>
#include <vector>

// The session and device records' JSON texts against nlohmann-json dumping
// the same members; the remote configuration table's look-ups of a 100-key
// table under its lock against a std::map of variants under a std::mutex.

namespace
{

// The nlohmann peer has a fixed member list: d1, d2 and d4 from durations 0, 1 and 3. New values
// here that make ToJsonText write other members call for a change to that list too.
SessionTimeEvent MakeSessionBenchEvent()
{
    SessionTimeEvent event(120, 30, 0, 4);
    event.time = 1700000000123ull;
    event.utcOffset = -60;
    return event;
}

// The configuration number comes from the benchmark argument, so 0 and 5 are timed separately.
void SessionEventText(benchmark::State& state)
{
    const SessionTimeEvent event = MakeSessionBenchEvent();
    const int32_t configNumber = int32_t(state.range(0));
    for (auto _ : state)
    {
        String out;
        AnalyticsEvent::ToJsonText(event, out, configNumber, 3);
        benchmark::DoNotOptimize(out.data());
    }
}
BENCHMARK(SessionEventText)->Arg(0)->Arg(5);

void SessionEventTextNlohmann(benchmark::State& state)
{
    const SessionTimeEvent event = MakeSessionBenchEvent();
    for (auto _ : state)
    {
        nlohmann::json root;
        root["type"] = "analytics.3.appRunning.v5";
        // Indexing creates the member as null, and the first assignment through payload turns it
        // into an object. The reference stays good while more members are added to payload.
        nlohmann::json& payload = root["msg"];
        payload["t"] = event.time;
        payload["d1"] = event.durations[0];
        payload["d2"] = event.durations[1];
        payload["d4"] = event.durations[3];
        payload["utcOffset"] = event.utcOffset;
        const std::string out = root.dump();
        benchmark::DoNotOptimize(out.data());
    }
}
BENCHMARK(SessionEventTextNlohmann);

// Fills two of the optional texts, at indexes 3 and 5. The peer names them by one-based position,
// optionalText4 and optionalText6.
BatchDeviceRecord MakeDeviceBenchRecord()
{
    BatchDeviceRecord record;
    record.appKey = "0f1e2d3c-4b5a-6978-8796-a5b4c3d2e1f0";
    record.installId = "7a6b5c4d3e2f10213243546576879809";
    record.sessionId = 0x1234567890ABCDEFull;
    record.platformName = "LinuxPlayer";
    record.platformNumber = 2;
    record.versionLabel = "gannet-2027.1a";
    record.buildFlag12 = true;
    record.optionalTexts[3] = "0f1e2d3c4b5a69788796a5b4c3d2e1f0";
    record.optionalTexts[5] = "d41d8cd98f00b204e9800998ecf8427e";
    return record;
}

void DeviceRecordText(benchmark::State& state)
{
    const BatchDeviceRecord record = MakeDeviceBenchRecord();
    for (auto _ : state)
    {
        String out;
        record.ToJsonText(out);
        benchmark::DoNotOptimize(out.data());
    }
}
BENCHMARK(DeviceRecordText);

void DeviceRecordTextNlohmann(benchmark::State& state)
{
    const BatchDeviceRecord record = MakeDeviceBenchRecord();
    for (auto _ : state)
    {
        // The default nlohmann object keeps its keys sorted, so the text follows the alphabet and
        // not the order of these assignments.
        nlohmann::json root;
        root["appKey"] = record.appKey.c_str();
        root["installId"] = record.installId.c_str();
        root["sessionId"] = record.sessionId;
        root["platformName"] = record.platformName.c_str();
        root["platformNumber"] = record.platformNumber;
        root["versionLabel"] = record.versionLabel.c_str();
        root["buildFlag12"] = true;
        root["optionalText4"] = record.optionalTexts[3].c_str();
        root["optionalText6"] = record.optionalTexts[5].c_str();
        const std::string out = root.dump();
        benchmark::DoNotOptimize(out.data());
    }
}
BENCHMARK(DeviceRecordTextNlohmann);

// Must stay even. The look-up loops choose the value type by the parity of i but the key by i %
// kTableKeys; with 101 keys, i = 101 would ask for text under key 0, which holds an integer.
constexpr int kTableKeys = 100;
// One benchmark iteration covers a million look-ups, so a result of 1 ms means 1 ns per look-up.
constexpr int kLookups = 1000000;

std::vector<std::string> TableKeys()
{
    std::vector<std::string> keys;
    for (int i = 0; i < kTableKeys; ++i)
        keys.push_back("setting.key." + std::to_string(i));
    return keys;
}

// The table is filled from JSON text such as {"settings":{"setting.key.0":0,"setting.key.1":"text
// value",...}}. Parsing and Update stay outside the timed loop.
void RemoteConfigLookups(benchmark::State& state)
{
    const std::vector<std::string> keys = TableKeys();
    std::string document = "{\"settings\":{";
    // A comma goes before each member but the first, so none trails at the end.
    for (int i = 0; i < kTableKeys; ++i)
        document += (i ? ",\"" : "\"") + keys[size_t(i)] + (i % 2 ? "\":\"text value\"" : "\":" + std::to_string(i));
    document += "}}";
    RemoteConfigTable table;
    JsonReader reader(document.data(), 0, kAnalyticsRecordMemory, true);
    table.Update(&reader);
    const String fallback("none");
    for (auto _ : state)
    {
        int64_t sum = 0;
        for (int i = 0; i < kLookups; ++i)
        {
            const char* key = keys[size_t(i % kTableKeys)].c_str();
            // A missed integer would add -1 to the sum, while a missed text would add the length
            // of the fallback.
            if (i % 2 == 0)
                sum += table.GetInt(key, -1);
            else
                sum += int64_t(table.GetString(key, fallback).size());
        }
        benchmark::DoNotOptimize(sum);
    }
}
BENCHMARK(RemoteConfigLookups)->Unit(benchmark::kMillisecond);

void StdMapLookups(benchmark::State& state)
{
    const std::vector<std::string> keys = TableKeys();
    std::map<std::string, std::variant<int32_t, double, bool, std::string>> table;
    for (int i = 0; i < kTableKeys; ++i)
    {
        // The explicit std::string and int32_t pick the variant's alternative. A bare literal
        // could, under the older conversion rules, end up as bool.
        if (i % 2)
            table[keys[size_t(i)]] = std::string("text value");
        else
            table[keys[size_t(i)]] = int32_t(i);
    }
    std::mutex lock;
    const std::string fallback = "none";
    for (auto _ : state)
    {
        int64_t sum = 0;
        for (int i = 0; i < kLookups; ++i)
        {
            const std::string& key = keys[size_t(i % kTableKeys)];
            // Taken for each look-up and held to the end of the loop body, so the copy of the text
            // below is made under the lock as well.
            std::lock_guard<std::mutex> guard(lock);
            auto found = table.find(key);
            // The type is checked before std::get, which would throw on another alternative. In
            // the text case a std::string is copied whether or not the key is found, so a string
            // look-up includes the cost of a copy.
            if (i % 2 == 0)
                sum += found != table.end() && std::holds_alternative<int32_t>(found->second)
                           ? std::get<int32_t>(found->second)
                           : -1;
            else
                sum += int64_t(found != table.end() && std::holds_alternative<std::string>(found->second)
                                   ? std::string(std::get<std::string>(found->second)).size()
                                   : std::string(fallback).size());
        }
        benchmark::DoNotOptimize(sum);
    }
}
BENCHMARK(StdMapLookups)->Unit(benchmark::kMillisecond);

} // namespace
