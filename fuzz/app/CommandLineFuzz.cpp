// Fuzz target: a command-line text split into the argument vector, stored,
// and the options' values looked up, for names taken from the input itself.
#include "app/CommandLineOptions.h"

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    std::vector<char> text(data, data + size);
    text.push_back(0);
    const char* const begin = text.data();
    const char* const end = begin + text.size();

    DynamicArray<const char*> arguments(MemoryCategory::Temporary);
    SplitCommandLineText(text.data(), arguments);
    // Entry 0 is the empty text; every other argument is a non-empty text
    // inside the buffer.
    if (arguments.size() == 0 || arguments[0][0] != 0)
        std::abort();
    for (uint32_t i = 1; i < arguments.size(); ++i)
    {
        if (arguments[i] < begin || arguments[i] >= end || arguments[i][0] == 0)
            std::abort();
    }

    StoreCommandLine(int(arguments.size()), arguments.data());
    const char* fixedNames[] = {"", "-", "logfile", "screen-width", "no-window", "log-stack-details"};
    for (const char* name : fixedNames)
        (void)GetCommandLineOptionValues(name);
    for (uint32_t i = 1; i < arguments.size(); ++i)
    {
        if (arguments[i][0] != '-')
            continue;
        const StringArray values = GetCommandLineOptionValues(arguments[i] + 1);
        // Values never include a following option.
        for (const String& value : values)
        {
            if (value.size() > 1 && value[0] == '-')
                std::abort();
        }
        (void)GetCommandLineOptionValue(arguments[i] + 1);
        (void)HasCommandLineOption(arguments[i] + 1);
    }
    StoreCommandLine(0, nullptr);
    arguments.Free();
    return 0;
}
