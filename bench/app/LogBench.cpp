#include "app/LogOutput.h"
#include "app/settings/ApplicationSettings.h"
#include "core/log/LogMessage.h"

#include <benchmark/benchmark.h>

#include <cstdio>
#include <filesystem>
#include <string>

// Lines per second into a log file: LogMessage with the standard output
// reopened on the file, against a plain fprintf and fflush loop on a file.

namespace
{

std::string LogPath(const char* name)
{
    return (std::filesystem::temp_directory_path() / name).string();
}

void BM_LogMessageToLogFile(benchmark::State& state)
{
    const std::string path = LogPath("gannet-bench-log.txt");
    InstallLogOutput();
    ApplicationSettings settings;
    settings.writeLogFile = true;
    SetManager(kApplicationSettingsSlot, &settings);
    SetLogFilePath(path.c_str());
    LogFormat("log file opened\n");
    for (auto _ : state)
        LogMessage("Loaded 42 objects from the scene file in 3.5 ms", 0, "", 120, 4);
    // The standard output comes back before the benchmark prints its results.
    CloseLog();
    SetManager(kApplicationSettingsSlot, nullptr);
    SetLogRecordOutput(nullptr);
    SetLogStreamWriter(nullptr);
    std::filesystem::remove(path);
    state.SetItemsProcessed(int64_t(state.iterations()));
}
BENCHMARK(BM_LogMessageToLogFile);

void BM_FprintfFflushToFile(benchmark::State& state)
{
    const std::string path = LogPath("gannet-bench-fprintf.txt");
    FILE* file = std::fopen(path.c_str(), "w");
    for (auto _ : state)
    {
        std::fprintf(file, "%s\n", "Loaded 42 objects from the scene file in 3.5 ms");
        std::fflush(file);
    }
    std::fclose(file);
    std::filesystem::remove(path);
    state.SetItemsProcessed(int64_t(state.iterations()));
}
BENCHMARK(BM_FprintfFflushToFile);

} // namespace
