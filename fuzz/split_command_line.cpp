// A command-line text split into the argument vector in place, the vector
// stored, and the options' values looked up by names taken from the arguments
// themselves: entry 0 is always the empty text, every other argument a
// non-empty text inside the input, and no value is itself an option.
#include "FuzzSupport.h"

#include "app/CommandLineOptions.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    QuietFuzzLog();
    FuzzInput input(data, size);
    std::string text = input.Rest();
    text.push_back(0);
    const char* const begin = text.data();
    const char* const end = begin + text.size();

    DynamicArray<const char*> arguments(MemoryCategory::Temporary);
    SplitCommandLineText(text.data(), arguments);
    FUZZ_CHECK(arguments.size() >= 1 && arguments[0][0] == 0);
    for (uint32_t i = 1; i < arguments.size(); ++i)
        FUZZ_CHECK(arguments[i] >= begin && arguments[i] < end && arguments[i][0] != 0);

    StoreCommandLine(int(arguments.size()), arguments.data());
    for (uint32_t i = 1; i < arguments.size(); ++i)
    {
        if (arguments[i][0] != '-' || arguments[i][1] == 0)
            continue;
        const char* name = arguments[i] + 1;
        FUZZ_CHECK(HasCommandLineOption(name));
        const StringArray values = GetCommandLineOptionValues(name);
        for (const String& value : values)
            FUZZ_CHECK(value.size() < 2 || value[0] != '-');
        const String first = GetCommandLineOptionValue(name);
        FUZZ_CHECK(values.empty() ? first.empty() : first == values.front());
    }
    StoreCommandLine(0, nullptr);
    arguments.Free();
    return 0;
}
